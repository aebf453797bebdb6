#pragma once
// One user-interface language: its window texts, its message catalogue, and the translation of
// a window by the names of its components.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

namespace qv {

enum TLanguage : quint8 {
    Lang_EN = 0,
    Lang_FR = 1,
    Lang_GE = 2,
    Lang_JA = 3,
    Lang_KO = 4,
    Lang_RU = 5,
    Lang_SP = 6,
    Lang_TU = 7,
    Lang_CH = 8,
    Lang_HK = 9,
};
inline constexpr int LanguageCount = 10;
inline constexpr bool IsLanguage(qint64 value) {
    return value >= 0 && value < LanguageCount;
}

struct TLanguageInfo {
    QString displayName; // as the settings window lists it
    QString code;        // names the language text, e.g. "EN"
    QString fontName;    // the font the texts were laid out for
    QString fontFamily;  // the font used here: fontName where it exists, a close one otherwise
    int fontSize;        // points
};

// A number outside the table gives the entry of Lang_CH.
const TLanguageInfo& LanguageInfo(int language);
// "" for a number outside the table.
QString LanguageNameOf(int language);
// The last entry with exactly that display name; Lang_EN when none has it.
TLanguage LanguageIndexOf(const QString& displayName);

// The language new windows are translated into.
extern TLanguage g_CurLanguage;

// One parsed line of a window's section.
struct TTransEntry {
    QString component; // the key without its last four characters
    QString suffix;    // "Caption", "Text", "Hint", "Colu", "SBar", "Comb", "Width", "Left", ...
    QString value;     // line breaks and the version already in place
};

// A component of a window, as the translator sees it. Each call returns false when the component
// is not of a kind the call applies to; the translator then simply goes on.
class ITransComponent {
public:
    virtual ~ITransComponent() = default;
    // Column captions of a list, or item captions of a menu bar.
    virtual bool setColumnCaptions(const QStringList& items) = 0;
    virtual bool setPanelTexts(const QStringList& items) = 0; // status-bar panels
    virtual bool setComboItems(const QStringList& items) = 0; // replaces the list
    // Adds amount to "Width" or "Left".
    virtual bool addToGeometry(const QString& property, int amount) = 0;
    // "Caption", "Text", "Hint", or the name of another text property.
    virtual bool setTextProperty(const QString& property, const QString& value) = 0;
    virtual bool setFontFamily(const QString& family) = 0;
};

// A window, as the translator sees it.
class ITransForm {
public:
    virtual ~ITransForm() = default;
    virtual QString formName() const = 0; // names its section
    virtual void setFormFont(const QString& family, int pointSize) = 0;
    virtual void setFormCaption(const QString& text) = 0;
    // The component of that name within the window; null when there is none.
    virtual std::unique_ptr<ITransComponent> findComponent(const QString& name) = 0;
};

class TTransLang {
public:
    // Loads the language text compiled into the program. With loadMessages the catalogue is
    // filled too (and, in a derived class, handed on by that class's own constructor).
    TTransLang(const QString& version, bool loadMessages, TLanguage language);
    // The same over given lines instead of the compiled text.
    TTransLang(const QString& version, bool loadMessages, TLanguage language,
               const QStringList& lines);
    virtual ~TTransLang();
    TTransLang(const TTransLang&) = delete;
    TTransLang& operator=(const TTransLang&) = delete;

    // Copies the catalogue into the program's message variables; nothing here.
    virtual void AssignMessages() {}

    // The lines of the compiled language text with that code; false (and no lines) without one.
    static bool LoadResourceLines(const QString& code, QStringList& lines);
    // Lines of a language text: byte-order mark dropped, split at every line break.
    static QStringList SplitResourceText(const QByteArray& text);
    // The lines after the first "[name]" line up to the next "[End]" (or the end).
    static bool GetSection(const QStringList& lines, const QString& name, QStringList& section);
    // Parses one line of a window section; false for a line without "=".
    static bool ParseFormLine(const QString& line, const QString& version, TTransEntry& entry);

    // Fills the catalogue from the "TranMsg" section. A key given twice refuses the whole
    // catalogue: it stays empty, the result is false and ErrorText() says which key.
    bool LoadMessages();
    // The catalogue text, "" for an unknown key.
    QString GetMessage(const QString& key) const;
    int MessageCount() const { return int(m_messages.size()); }

    // Font of the language, then the lines of the window's section in order. A "Widt" or "Left"
    // value that is not a whole number stops at that line: false, and ErrorText() says why.
    bool TranslateForm(ITransForm& form);

    QString ErrorText() const { return m_errorText; }
    TLanguage Language() const { return m_language; }
    QString Code() const { return m_code; }
    QString Version() const { return m_version; }
    bool HasLines() const { return !m_lines.isEmpty(); }

protected:
    const QStringList& Lines() const { return m_lines; }

private:
    QString m_version;
    TLanguage m_language;
    QString m_code;
    QHash<QString, QString> m_messages;
    QStringList m_lines;
    QString m_errorText;
};

} // namespace qv

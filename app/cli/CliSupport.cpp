/*
 * Gives the command line its shared text handling: reading window labels in the current language,
 * quoting for a POSIX shell, making control characters visible, and normalising line breaks before
 * writing to standard error. WindowText builds a throwaway WindowTexts, whose translator pass
 * fills a name-to-text hash through Component objects that share it. ErrLine runs text through
 * TerminalText, and SayLine adds the program prefix before calling ErrLine. LoadCliLanguage sets
 * g_CurLanguage from the settings, or from the locale on first start, and then loads that
 * language's texts.
 */
#include "app/cli/CliSupport.h"

#include "settings/Obj_IniInfo.h"
#include "settings/Obj_TransLang.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QHash>
#include <exception>
#include <memory>

namespace qv {

namespace {

// The texts of one window's components in the current language, by component name.
class WindowTexts final : public ITransForm {
public:
    explicit WindowTexts(QString name) : m_name(std::move(name)) {
        TTransLang language(kCliVersion, false, g_CurLanguage);
        // The translator is handed this object as the form, and each component it looks up is a
        // Component writing into m_texts, so the hash is complete once the constructor returns.
        language.TranslateForm(*this);
    }
    // An unknown component gives an empty string, which WindowText treats as missing.
    QString Text(const QString& component) const { return m_texts.value(component).trimmed(); }

    QString formName() const override { return m_name; }
    void setFormFont(const QString&, int) override {}
    void setFormCaption(const QString&) override {}
    // A fresh Component is returned for any name, so no lookup fails; only the texts actually set
    // end up in the hash.
    std::unique_ptr<ITransComponent> findComponent(const QString& name) override {
        return std::make_unique<Component>(m_texts, name);
    }

private:
    class Component final : public ITransComponent {
    public:
        Component(QHash<QString, QString>& texts, QString name)
            : m_texts(texts), m_name(std::move(name)) {}
        // Returning false for every property but "Text" keeps captions, fonts and geometry out of
        // the hash.
        bool setColumnCaptions(const QStringList&) override { return false; }
        bool setPanelTexts(const QStringList&) override { return false; }
        bool setComboItems(const QStringList&) override { return false; }
        bool addToGeometry(const QString&, int) override { return false; }
        bool setTextProperty(const QString& property, const QString& value) override {
            if (property != QLatin1String("Text"))
                return false;
            m_texts.insert(m_name, value);
            return true;
        }
        bool setFontFamily(const QString&) override { return false; }

    private:
        // A reference to the owning WindowTexts' hash, so this Component must not outlive it.
        QHash<QString, QString>& m_texts;
        QString m_name;
    };

    QString m_name;
    QHash<QString, QString> m_texts;
};

} // namespace

QString WindowText(const QString& form, const QString& component, const QString& fallback) {
    const QString text = WindowTexts(form).Text(component);
    return text.isEmpty() ? fallback : text;
}

QString ShellQuoted(const QString& text) {
    QString quoted = text;
    // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void SayLine(ICliConsole& console, const QString& text) {
    ErrLine(console, kCliProgram + QLatin1String(": ") + text);
}

QString VisibleText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool control = (u < 0x20 && u != '\n' && u != '\t') || u == 0x7F ||
                             (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
        if (!control)
            out += c;
        else if (u < 0x100)
            out += QLatin1String("\\x") + QString::number(u, 16).toUpper().rightJustified(2, '0');
        else
            out += QLatin1String("\\u") + QString::number(u, 16).toUpper().rightJustified(4, '0');
    }
    return out;
}

QString TerminalText(QString text) {
    // CRLF must become LF before lone CRs are replaced, or it would turn into two line breaks. For
    // example, "a\r\nb\r" gives "a\nb\n" and then "a\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

void ErrLine(ICliConsole& console, const QString& text) {
    // Trailing breaks were stripped above, so exactly one newline ends the text.
    console.WriteErr(TerminalText(text) + QLatin1Char('\n'));
}

void LoadCliLanguage(const Platform& p) {
    try {
        TIniInfo store(*p.files, SettingsFileName(*p.system), QLatin1String(SettingsSection));
        TConfig config(&store, *p.system);
        // The first start takes the language from the locale and keeps it, as an installer
        // would; from then on only the setting counts.
        if (config.HasLanguage()) {
            g_CurLanguage = config.Language();
        } else {
            g_CurLanguage = LanguageFromLocale(MessagesLocale());
            // Storing the locale's choice means a later locale change does not alter the language.
            config.SetLanguage(g_CurLanguage);
        }
    } catch (const std::exception&) {
        // Settings that cannot be opened leave the default language.
    }
    // Only the constructor's work is needed; the object is not used afterwards.
    TMyTransLang language(kCliVersion, true, g_CurLanguage);
}

} // namespace qv

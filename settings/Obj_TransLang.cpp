/*
 * Loads one interface language from the language texts compiled into the program and applies it to
 * windows. The texts are plain lines: a "[name]" line opens a section and "[End]" closes it. The
 * "TranMsg" section becomes the message catalogue, and every other section belongs to one window.
 * The constructor reads the lines, then may fill the catalogue. TranslateForm later walks one
 * window's section, turns each "key=value" line into a TTransEntry, and routes it to the window or
 * to a named component through the ITransForm and ITransComponent interfaces.
 */
#include "settings/Obj_TransLang.h"

#include <QFile>

// The language texts sit in a static library; naming their initialiser makes the linker keep them.
static bool RegisterLanguageTexts() {
    Q_INIT_RESOURCE(qv_lang);
    return true;
}

namespace qv {

TLanguage g_CurLanguage = Lang_EN;

namespace {

// "#$" inside a value stands for a CRLF line break.
const QString kLineBreakToken = QStringLiteral("#$");
const QString kCrLf = QStringLiteral("\r\n");
// In a window line, this token and all text after it are replaced by a space and the program's
// version.
const QString kVersionToken = QStringLiteral("[Version]");
const QString kMessageSection = QStringLiteral("TranMsg");

// The fonts the texts were laid out for are Windows fonts; the families beside them are the
// closest ones a Linux desktop has, and the CJK interfaces get a face with their own glyphs.
const TLanguageInfo kLanguages[LanguageCount] = {
    {QStringLiteral("English"), QStringLiteral("EN"), QStringLiteral("Tahoma"),
     QStringLiteral("DejaVu Sans"), 9},
    {QStringLiteral("Français"), QStringLiteral("FR"), QStringLiteral("Tahoma"),
     QStringLiteral("DejaVu Sans"), 9},
    {QStringLiteral("Deutsch"), QStringLiteral("GE"), QStringLiteral("Tahoma"),
     QStringLiteral("DejaVu Sans"), 9},
    {QStringLiteral("日本語"), QStringLiteral("JA"), QStringLiteral("MS Mincho"),
     QStringLiteral("Noto Sans CJK JP"), 9},
    {QStringLiteral("韓国語"), QStringLiteral("KO"), QStringLiteral("Tahoma"),
     QStringLiteral("Noto Sans CJK KR"), 8},
    {QStringLiteral("русский"), QStringLiteral("RU"), QStringLiteral("Arial Narrow"),
     QStringLiteral("DejaVu Sans"), 9},
    {QStringLiteral("español"), QStringLiteral("SP"), QStringLiteral("Tahoma"),
     QStringLiteral("DejaVu Sans"), 9},
    {QStringLiteral("Türkçe"), QStringLiteral("TU"), QStringLiteral("Tahoma"),
     QStringLiteral("DejaVu Sans"), 9},
    {QStringLiteral("简体中文"), QStringLiteral("CH"), QStringLiteral("Tahoma"),
     QStringLiteral("Noto Sans CJK SC"), 9},
    {QStringLiteral("繁體中文"), QStringLiteral("HK"), QStringLiteral("新細明體"),
     QStringLiteral("Noto Sans CJK TC"), 9},
};

// An out-of-range language falls back to Lang_CH, as LanguageInfo does, not to the Lang_EN default
// of g_CurLanguage.
TLanguage Checked(TLanguage language) {
    return IsLanguage(language) ? language : Lang_CH;
}

// Items of a "|"-terminated list; text after the last "|" is not an item.
QStringList Items(const QString& value) {
    // split always returns at least one element, so removeLast is always valid: "a|b|" gives
    // ["a","b"], "a|b" gives ["a"], and "" gives [].
    QStringList items = value.split(QLatin1Char('|'));
    items.removeLast();
    return items;
}

} // namespace

const TLanguageInfo& LanguageInfo(int language) {
    return kLanguages[IsLanguage(language) ? language : int(Lang_CH)];
}

QString LanguageNameOf(int language) {
    return IsLanguage(language) ? kLanguages[language].displayName : QString();
}

TLanguage LanguageIndexOf(const QString& displayName) {
    // Searching from the end makes the last entry with the name win.
    for (int i = LanguageCount - 1; i >= 0; --i)
        if (kLanguages[i].displayName == displayName)
            return TLanguage(i);
    return Lang_EN;
}

// m_code reads kLanguages[m_language], which relies on m_language being declared before m_code, so
// the checked index is already set; reordering those members would break this.
TTransLang::TTransLang(const QString& version, bool loadMessages, TLanguage language)
    : m_version(version), m_language(Checked(language)), m_code(kLanguages[m_language].code) {
    // The result is not checked: without a text m_lines stays empty and HasLines() is false.
    LoadResourceLines(m_code, m_lines);
    // Inside this constructor the virtual call resolves to TTransLang's own empty AssignMessages,
    // never a derived override. A duplicate message key makes LoadMessages fail, and then nothing
    // is assigned.
    if (loadMessages && LoadMessages())
        AssignMessages();
}

TTransLang::TTransLang(const QString& version, bool loadMessages, TLanguage language,
                       const QStringList& lines)
    : m_version(version), m_language(Checked(language)), m_code(kLanguages[m_language].code),
      m_lines(lines) {
    if (loadMessages && LoadMessages())
        AssignMessages();
}

TTransLang::~TTransLang() = default;

QStringList TTransLang::SplitResourceText(const QByteArray& text) {
    QByteArray bytes = text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString all = QString::fromUtf8(bytes);
    // CRLF is replaced before lone CRs, so "a\r\nb" becomes one break ("a\nb") rather than two.
    all.replace(kCrLf, QStringLiteral("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = all.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not begin another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TTransLang::LoadResourceLines(const QString& code, QStringList& lines) {
    // The static local runs the registration only once, on the first load.
    static const bool registered = RegisterLanguageTexts();
    Q_UNUSED(registered);
    lines.clear();
    if (code.isEmpty())
        return false;
    QFile file(QStringLiteral(":/lang/%1.txt").arg(code));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = SplitResourceText(file.readAll());
    return true;
}

bool TTransLang::GetSection(const QStringList& lines, const QString& name, QStringList& section) {
    const QString header = QLatin1Char('[') + name + QLatin1Char(']');
    // The header must match a whole line exactly, with no surrounding spaces and the same case.
    const qsizetype start = lines.indexOf(header);
    if (start < 0)
        return false;
    // The found lines are appended to section, which is not cleared first, so callers pass an
    // empty list.
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
        if (lines[i] == QLatin1String("[End]"))
            break;
        section.append(lines[i]);
    }
    return true;
}

bool TTransLang::ParseFormLine(const QString& line, const QString& version, TTransEntry& entry) {
    // Only the first "=" splits the line, so a value may itself contain "=".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    const QString key = line.left(eq);
    QString value = line.mid(eq + 1);
    value.replace(kLineBreakToken, kCrLf);
    const qsizetype token = value.indexOf(kVersionToken);
    if (token >= 0)
        value = value.left(token) + QLatin1Char(' ') + version;

    // right(4) returns a key shorter than four characters whole and leaves component empty.
    entry.component = key.left(qMax<qsizetype>(0, key.size() - 4));
    entry.suffix = key.right(4);
    // "lblNameText" becomes component "lblName" with suffix "Caption", while "edtNameText" keeps
    // "Text", and "btnOkWidt" gets "Width".
    if (entry.suffix == QLatin1String("Text")) {
        if (!entry.component.startsWith(QLatin1String("edt")))
            entry.suffix = QStringLiteral("Caption");
    } else if (entry.suffix == QLatin1String("Widt")) {
        entry.suffix = QStringLiteral("Width");
    }
    entry.value = value;
    return true;
}

bool TTransLang::LoadMessages() {
    m_messages.clear();
    m_errorText.clear();
    QStringList section;
    GetSection(m_lines, kMessageSection, section);
    for (QString line : section) {
        // The token is replaced before the "=" is found, so it applies to keys too. Lines without
        // "=", such as blank ones, are skipped.
        line.replace(kLineBreakToken, kCrLf);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        // One duplicate key discards every message loaded so far.
        if (m_messages.contains(key)) {
            m_messages.clear();
            m_errorText = QStringLiteral("Duplicate key \"%1\" in the messages of language %2")
                              .arg(key, m_code);
            return false;
        }
        m_messages.insert(key, line.mid(eq + 1));
    }
    return true;
}

QString TTransLang::GetMessage(const QString& key) const {
    return m_messages.value(key);
}

bool TTransLang::TranslateForm(ITransForm& form) {
    m_errorText.clear();
    const TLanguageInfo& info = kLanguages[m_language];
    // The font is applied even when the window has no section.
    form.setFormFont(info.fontFamily, info.fontSize);

    QStringList section;
    if (!GetSection(m_lines, form.formName(), section))
        return true;
    for (const QString& line : section) {
        TTransEntry entry;
        if (!ParseFormLine(line, m_version, entry))
            continue;
        // Any component name containing "Frm" sets the window caption, whatever its suffix.
        if (entry.component.contains(QLatin1String("Frm"))) {
            form.setFormCaption(entry.value);
            continue;
        }
        // The component is owned only for this line and released at the end of the iteration.
        std::unique_ptr<ITransComponent> component = form.findComponent(entry.component);
        if (!component)
            continue;
        const QString& suffix = entry.suffix;
        if (suffix == QLatin1String("Colu")) {
            // The components' return values are ignored here, so a call that does not apply is
            // simply skipped.
            component->setColumnCaptions(Items(entry.value));
        } else if (suffix == QLatin1String("SBar")) {
            component->setPanelTexts(Items(entry.value));
        } else if (suffix == QLatin1String("Comb")) {
            component->setComboItems(Items(entry.value));
        } else if (suffix == QLatin1String("Width") || suffix == QLatin1String("Left")) {
            bool ok = false;
            const int amount = entry.value.trimmed().toInt(&ok, 10);
            if (!ok) {
                m_errorText = QStringLiteral("'%1' is not a valid integer value").arg(entry.value);
                // Lines before this one have already been applied to the window.
                return false;
            }
            // The amount is added to the current width or left edge, not assigned.
            component->addToGeometry(suffix, amount);
        } else {
            component->setTextProperty(suffix, entry.value);
        }
        // Each component that is found gets the language's font family after its property is set.
        component->setFontFamily(info.fontFamily);
    }
    return true;
}

} // namespace qv

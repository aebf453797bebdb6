/*
 * Looks up the command line's texts by key, loading each language's "CommandLine" section once and
 * falling back to English and then to the key itself.
 */
#include "app/cli/CliTexts.h"

#include "settings/Obj_TransLang.h"

#include <QHash>
#include <array>
#include <optional>

namespace qv {

namespace {

using TextTable = QHash<QString, QString>;

TextTable LoadTable(TLanguage language) {
    TextTable table;
    QStringList lines;
    QStringList section;
    if (!TTransLang::LoadResourceLines(LanguageInfo(language).code, lines) ||
        !TTransLang::GetSection(lines, QStringLiteral("CommandLine"), section))
        return table;
    for (const QString& line : section) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" or with an empty name before it; the key is trimmed but the
        // value keeps its spaces.
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1);
        value.replace(QStringLiteral("#$"), QStringLiteral("\n"));
        // A repeated key replaces the earlier value.
        table.insert(line.left(eq).trimmed(), value);
    }
    return table;
}

// Loaded once per language for the life of the process.
const TextTable& Table(TLanguage language) {
    static std::array<std::optional<TextTable>, LanguageCount> tables;
    // The modulo keeps an out-of-range value inside the array.
    std::optional<TextTable>& table = tables[size_t(language) % tables.size()];
    if (!table)
        table = LoadTable(language);
    return *table;
}

} // namespace

QString CliText(const char* key) {
    const QString name = QString::fromLatin1(key);
    const TLanguage language = IsLanguage(g_CurLanguage) ? g_CurLanguage : Lang_EN;
    auto found = Table(language).constFind(name);
    // An empty translation counts as missing and falls through to English.
    if (found != Table(language).constEnd() && !found->isEmpty())
        return *found;
    found = Table(Lang_EN).constFind(name);
    return found != Table(Lang_EN).constEnd() ? *found : name;
}

} // namespace qv

#include "app/cli/CliSupport.h"

#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <exception>

namespace qv {

QString TerminalText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

void ErrLine(ICliConsole& console, const QString& text) {
    console.WriteErr(TerminalText(text) + QLatin1Char('\n'));
}

void LoadCliLanguage(const Platform& p) {
    try {
        TIniInfo store(*p.files, SettingsFileName(*p.system), QLatin1String(SettingsSection));
        TConfig config(&store, *p.system);
        g_CurLanguage = config.Language();
    } catch (const std::exception&) {
        // Settings that cannot be opened leave the default language.
    }
    TMyTransLang language(kCliVersion, true, g_CurLanguage);
}

} // namespace qv

#include "app/cli/CliSupport.h"

#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <exception>

namespace qv {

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
        // The first start takes the language from the locale and keeps it, as an installer
        // would; from then on only the setting counts.
        if (config.HasLanguage()) {
            g_CurLanguage = config.Language();
        } else {
            g_CurLanguage = LanguageFromLocale(MessagesLocale());
            config.SetLanguage(g_CurLanguage);
        }
    } catch (const std::exception&) {
        // Settings that cannot be opened leave the default language.
    }
    TMyTransLang language(kCliVersion, true, g_CurLanguage);
}

} // namespace qv

#include "app/cli/ProtectedStart.h"

#include "app/cli/CliSupport.h"
#include "app/cli/CliTexts.h"
#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <exception>
#include <memory>

namespace qv {

namespace {

// The unprotect window allows three attempts per run; so does the terminal.
constexpr int kAttempts = 3;

// The settings, when they can be had; a start without them still opens the folder.
class OptionalConfig {
public:
    explicit OptionalConfig(const Platform& p) {
        try {
            m_store = std::make_unique<TIniInfo>(*p.files, SettingsFileName(*p.system),
                                                 QLatin1String(SettingsSection));
            m_config = std::make_unique<TConfig>(m_store.get(), *p.system);
        } catch (const std::exception&) {
            m_config.reset();
        }
    }
    // The mode offered first: the stored one, unless it is Complete, which is never offered.
    int OfferedMode() const {
        return m_config && m_config->Mode() != UM_Temporary ? UM_Explore : UM_Temporary;
    }
    // As the unprotect window keeps it: Complete leaves the stored preference alone.
    void Remember(int mode) {
        if (mode == UM_Complete)
            return;
        Set([&] { m_config->SetMode(quint8(mode)); });
    }
    void OpenedInUnprotectMode() {
        Set([&] { m_config->SetFirstTimeUsed(false); });
    }

private:
    template <class F> void Set(F write) {
        if (!m_config)
            return;
        try {
            write();
        } catch (const std::exception&) {
            // A settings file that cannot be written costs only the preference.
        }
    }

    std::unique_ptr<TIniInfo> m_store;
    std::unique_ptr<TConfig> m_config;
};

struct TModeChoice {
    int mode;
    const char* key;
    const char* component;
    const char* fallback;
};
constexpr TModeChoice kModes[] = {
    {UM_Explore, "i", "RbImage", "Virtual Drive"},
    {UM_Temporary, "t", "RbTemporary", "Temporary"},
    {UM_Complete, "c", "RbComplete", "Complete"},
};

// The mode typed, the offered one for an empty line; false at the end of the input.
bool AskMode(ICliConsole& console, int offered, int& mode) {
    QStringList choices;
    QString offeredKey;
    for (const TModeChoice& m : kModes) {
        choices << QStringLiteral("%1 (%2)").arg(WindowText(QStringLiteral("FrmQVMain"),
                                                            QLatin1String(m.component),
                                                            QLatin1String(m.fallback)),
                                                 QLatin1String(m.key));
        if (m.mode == offered)
            offeredKey = QLatin1String(m.key);
    }
    const QString prompt = choices.join(QStringLiteral(", ")) + QStringLiteral("? [") + offeredKey +
                           QStringLiteral("] ");
    for (;;) {
        QString answer;
        if (!console.ReadLine(prompt, answer))
            return false;
        answer = answer.trimmed().toLower();
        if (answer.isEmpty()) {
            mode = offered;
            return true;
        }
        for (const TModeChoice& m : kModes) {
            if (answer == QLatin1String(m.key)) {
                mode = m.mode;
                return true;
            }
        }
        SayLine(console, CliText("Cli_ModeAgain").arg(offeredKey));
    }
}

} // namespace

int RunWithoutArguments(const Platform& p, ICliConsole& console) {
    // Below app/ nothing writes to the terminal: what the engine shows comes here.
    const MessageSinkScope messages([&console](MessageIcon, const QString& text) {
        if (!text.isEmpty())
            ErrLine(console, text);
    });
    const QString program = p.system->programPath();
    const QString folder = program.isEmpty() ? QString() : ParentFolder(program);
    if (!folder.isEmpty() && IsProtected(p, folder))
        return UnprotectFromTerminal(folder, p, console);
    LoadCliLanguage(p);
    SayLine(console, CliText("Cli_NoWindows").arg(kCliProgram));
    return CliUsage;
}

int UnprotectFromTerminal(const QString& folder, const Platform& p, ICliConsole& console) {
    LoadCliLanguage(p);
    OptionalConfig config(p);
    config.OpenedInUnprotectMode();

    // Read once: the hint and the version come from it for every attempt.
    const TLockInfo info = ReadLockInfo(p, folder);
    const QString hint = info.PswHint.isEmpty() ? Txt_PwdHint_None : info.PswHint;
    ErrLine(console, QStringLiteral("%1: %2").arg(kCliProgram, folder));
    ErrLine(console, TerminalText(Msg_PasswordHint).trimmed() + QLatin1Char(' ') + hint);

    // The record does not change between attempts, so neither does the answer: asked first,
    // nobody types a password in vain.
    const int state = CheckFolderState(p, console, folder, false);
    if (state != CliSuccess)
        return state;

    int mode = UM_Temporary;
    if (!AskMode(console, config.OfferedMode(), mode)) {
        SayLine(console, CliText("Cli_NoAnswer"));
        return CliUsage;
    }
    config.Remember(mode);

    const QString prompt = WindowText(QStringLiteral("FrmQVMain"), QStringLiteral("lblPwd"),
                                      QStringLiteral("Password:")) +
                           QLatin1Char(' ');
    int failures = 0;
    int lastStatus = CliFailure;
    while (failures < kAttempts) {
        QString password;
        if (!console.ReadSecretLine(prompt, password)) {
            if (failures == 0)
                SayLine(console, CliText("Cli_NoPassword"));
            return failures == 0 ? CliUsage : lastStatus;
        }
        // As in the window, an empty password does nothing.
        if (password.isEmpty())
            continue;
        const TCliOutcome outcome = RunUnprotect(p, console, folder, password, mode);
        // A failure that said nothing ends the run as the window closes on it.
        if (outcome.done || !outcome.anyLines)
            return outcome.status;
        lastStatus = outcome.status;
        ++failures;
    }
    return lastStatus;
}

} // namespace qv

#include "app/cli/ProtectedStart.h"

#include "app/cli/CliSupport.h"
#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "settings/Obj_IniInfo.h"
#include "settings/Obj_TransLang.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QHash>
#include <exception>
#include <memory>

namespace qv {

namespace {

// The unprotect window allows three attempts per run; so does the terminal.
constexpr int kAttempts = 3;

// The texts of the unprotect window's controls in the current language, by component name.
class WindowTexts final : public ITransForm {
public:
    explicit WindowTexts(QString name) : m_name(std::move(name)) {
        TTransLang language(kCliVersion, false, g_CurLanguage);
        language.TranslateForm(*this);
    }
    QString Text(const QString& component, const QString& fallback) const {
        const QString text = m_texts.value(component).trimmed();
        return text.isEmpty() ? fallback : text;
    }

    QString formName() const override { return m_name; }
    void setFormFont(const QString&, int) override {}
    void setFormCaption(const QString&) override {}
    std::unique_ptr<ITransComponent> findComponent(const QString& name) override {
        return std::make_unique<Component>(m_texts, name);
    }

private:
    class Component final : public ITransComponent {
    public:
        Component(QHash<QString, QString>& texts, QString name)
            : m_texts(texts), m_name(std::move(name)) {}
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
        QHash<QString, QString>& m_texts;
        QString m_name;
    };

    QString m_name;
    QHash<QString, QString> m_texts;
};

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
    const WindowTexts texts(QStringLiteral("FrmQVMain"));
    QStringList choices;
    QString offeredKey;
    for (const TModeChoice& m : kModes) {
        choices << QStringLiteral("%1 (%2)").arg(
            texts.Text(QLatin1String(m.component), QLatin1String(m.fallback)),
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
        ErrLine(console, QStringLiteral("%1: type i, t or c, or only Enter for %2.")
                             .arg(kCliProgram, offeredKey));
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
    console.WriteErr(QStringLiteral("%1: the windows are not built yet; the commands are listed "
                                    "by \"%1 --help\".\n")
                         .arg(kCliProgram));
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
    if (!VersionAllowsUnprotect(info.Version, kCliVersion)) {
        ErrLine(console, VersionRefusedText(info.Version, kCliVersion));
        return CliRefused;
    }

    int mode = UM_Temporary;
    if (!AskMode(console, config.OfferedMode(), mode)) {
        ErrLine(console, QStringLiteral("%1: no answer; nothing was changed.").arg(kCliProgram));
        return CliUsage;
    }
    config.Remember(mode);

    const QString prompt = TerminalText(Msg_MFun_PleaseEnterPsw) + QLatin1Char(' ');
    int failures = 0;
    int lastStatus = CliFailure;
    while (failures < kAttempts) {
        QString password;
        if (!console.ReadSecretLine(prompt, password)) {
            if (failures == 0)
                ErrLine(console,
                        QStringLiteral("%1: no password; nothing was changed.").arg(kCliProgram));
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

#include "app/cli/CommandLine.h"

#include "app/core/ConsoleIdle.h"
#include "app/core/TerminalProgressView.h"
#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <termios.h>
#include <unistd.h>

namespace qv {

namespace {

// The version the program records in every information file and reports.
const QString kVersion = QStringLiteral("6.21");
const QString kProgram = QStringLiteral("quillvault");
// Capacity of the folder field of both records.
constexpr int kFolderPathCapacity = 250;

struct TOption {
    const char* text;
    int value;
};

constexpr TOption kProtectOptions[] = {{"-n", 0}, {"-h", 1}, {"-x", 2}};
constexpr TOption kUnprotectOptions[] = {
    {"-i", UM_Explore}, {"-t", UM_Temporary}, {"-c", UM_Complete}};

template <size_t N> bool FindOption(const TOption (&options)[N], const QString& text, int& value) {
    for (const TOption& o : options) {
        if (text == QLatin1String(o.text)) {
            value = o.value;
            return true;
        }
    }
    return false;
}

QString UsageHint() {
    return QStringLiteral("Try \"%1 --help\".\n").arg(kProgram);
}

void ParseFolderCommand(const QStringList& args, TCliRequest& r) {
    const bool protect = r.command == CliCommand::Protect;
    const QString options = protect ? QStringLiteral("-n, -h or -x") : QStringLiteral("-c");
    if (args.size() < 2) {
        r.usageError = QStringLiteral("\"%1\" needs an option (%2).").arg(r.name, options);
        return;
    }
    r.option = args.at(1);
    const bool known = protect ? FindOption(kProtectOptions, r.option, r.level)
                               : FindOption(kUnprotectOptions, r.option, r.level);
    if (!known) {
        r.usageError = QStringLiteral("Unknown option \"%1\" for \"%2\" (use %3).")
                           .arg(r.option, r.name, options);
        return;
    }
    if (args.size() < 3) {
        r.usageError = QStringLiteral("\"%1\" needs a password (or \"-\" to read it from standard "
                                      "input) and a folder.")
                           .arg(r.name);
        return;
    }
    r.password = args.at(2);
    if (args.size() < 4 || args.at(3).isEmpty()) {
        r.usageError = QStringLiteral("\"%1\" needs a folder.").arg(r.name);
        return;
    }
    r.folder = args.at(3);
    // A password with a space given without quotes arrives as several arguments; taking the
    // next one as the folder could protect a folder nobody meant.
    if (args.size() > 4)
        r.usageError =
            QStringLiteral("Too many arguments for \"%1\"; put a password with spaces in "
                           "quotes, or give \"-\" and type it.")
                .arg(r.name);
}

// Line breaks of the catalogue and of the engine's lists ("\r\n", "\r") as the terminal wants
// them, without trailing ones.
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

// The texts of the user's language go into the message variables. The settings decide the
// language; the locale does not.
void LoadLanguage(const Platform& p) {
    try {
        TIniInfo store(*p.files, SettingsFileName(*p.system), QLatin1String(SettingsSection));
        TConfig config(&store, *p.system);
        g_CurLanguage = config.Language();
    } catch (const std::exception&) {
        // Settings that cannot be opened leave the default language.
    }
    TMyTransLang language(kVersion, true, g_CurLanguage);
}

// The folder as the records hold it: absolute, links resolved (a link to "/" must meet the
// engine's refusal of "/"), no trailing "/". Empty when it is not an existing folder.
QString ResolveFolder(const Platform& p, const QString& argument) {
    const QString absolute = QDir::current().absoluteFilePath(argument);
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    if (canonical.isEmpty() || !p.files->isFolder(canonical))
        return {};
    return canonical;
}

// Whether text survives the trip through the code page and a record field unchanged.
bool FitsCodePage(const QString& text, int capacity) {
    const QByteArray bytes = ToAnsi(text);
    return bytes.size() <= capacity && FromAnsi(bytes) == text;
}

// Passes everything on to the terminal view and remembers whether the walk may be stopped.
class StopAwareView final : public IProgressView {
public:
    explicit StopAwareView(IProgressView& inner) : m_inner(inner) {}
    void Start(const void* sender) override { m_inner.Start(sender); }
    void Finish(const void* sender) override { m_inner.Finish(sender); }
    void SetFileName(const QString& fileName, qint64 fileSize) override {
        m_inner.SetFileName(fileName, fileSize);
    }
    void SetFilePercent(quint8 percent) override { m_inner.SetFilePercent(percent); }
    void SetTotalPercent(quint8 percent) override { m_inner.SetTotalPercent(percent); }
    void SetStopEnabled(bool enabled) override {
        m_stopEnabled = enabled;
        m_inner.SetStopEnabled(enabled);
    }
    bool StopEnabled() const { return m_stopEnabled; }

private:
    IProgressView& m_inner;
    bool m_stopEnabled = false;
};

// Message boxes of the engine go to the console while a command runs; any of them means the
// operation did not go entirely as asked.
class ConsoleMessages {
public:
    explicit ConsoleMessages(ICliConsole& console) {
        SetMessageSink([this, &console](MessageIcon, const QString& text) {
            m_shown = true;
            if (!text.isEmpty())
                ErrLine(console, text);
        });
    }
    ~ConsoleMessages() { SetMessageSink({}); }
    ConsoleMessages(const ConsoleMessages&) = delete;
    ConsoleMessages& operator=(const ConsoleMessages&) = delete;
    bool Shown() const { return m_shown; }

private:
    bool m_shown = false;
};

int ReadPassword(ICliConsole& console, bool confirm, QString& password) {
    const QString prompt = TerminalText(Msg_MFun_PleaseEnterPsw) + QLatin1Char(' ');
    if (!console.ReadSecretLine(prompt, password))
        password.clear();
    // Typed blind, a mistyped password would lock the folder under a password nobody knows.
    if (confirm && console.InputIsTerminal() && !password.isEmpty()) {
        QString again;
        if (!console.ReadSecretLine(prompt, again) || again != password) {
            ErrLine(console, Msg_MFun_TwoDifferentPsw);
            return CliUsage;
        }
    }
    return CliSuccess;
}

int RunFolderCommand(const TCliRequest& r, const Platform& p, ICliConsole& console) {
    const bool protect = r.command == CliCommand::Protect;
    if (!r.usageError.isEmpty()) {
        console.WriteErr(kProgram + QStringLiteral(": ") + r.usageError + QLatin1Char('\n') +
                         UsageHint());
        return CliUsage;
    }
    if (!protect && !UnprotectModeAvailable(r.level)) {
        ErrLine(console, QStringLiteral("%1: the unprotect mode \"%2\" is not available yet; use "
                                        "\"-c\" (complete).")
                             .arg(kProgram, r.option));
        return CliUsage;
    }

    LoadLanguage(p);

    const QString folder = ResolveFolder(p, r.folder);
    if (folder.isEmpty()) {
        ErrLine(console,
                Msg_MFun_FolderNotExist + QStringLiteral(" (") + r.folder + QLatin1Char(')'));
        return CliUsage;
    }
    if (!FitsCodePage(folder, kFolderPathCapacity)) {
        ErrLine(console, QStringLiteral("%1: the folder path must fit in %2 bytes of the code page "
                                        "%3: %4")
                             .arg(kProgram)
                             .arg(kFolderPathCapacity)
                             .arg(Ansi().name(), folder));
        return CliUsage;
    }

    QString password = r.password;
    if (password == QLatin1String(PasswordFromInput)) {
        const int status = ReadPassword(console, protect, password);
        if (status != CliSuccess)
            return status;
    }
    if (password.isEmpty()) {
        ErrLine(console, Msg_MFun_PleaseEnterPsw);
        return CliUsage;
    }
    if (protect && password.size() > MaxProtectPasswordLength) {
        QString text = Msg_MFun_TooLongPsw;
        ErrLine(console,
                text.replace(QStringLiteral("%d"), QString::number(MaxProtectPasswordLength)));
        return CliUsage;
    }
    // A character the code page cannot hold would be stored as "?", so any other such
    // character would open the folder as well. And a password longer than the unprotect
    // request holds could never be typed back in the unprotect window.
    if (protect && !FitsCodePage(password, MaxPasswordBytes)) {
        ErrLine(console, QStringLiteral("%1: the password must fit in %2 bytes of the code page %3 "
                                        "and hold only characters it can hold.")
                             .arg(kProgram)
                             .arg(MaxPasswordBytes)
                             .arg(Ansi().name()));
        return CliUsage;
    }

    TObjsImp engine(p);
    TerminalProgressView terminal(console.ProgressStream());
    StopAwareView view(terminal);
    ConsoleIdle idle;
    bool stopped = false;
    idle.OnStopRequest = [&] {
        if (view.StopEnabled()) {
            stopped = true;
            engine.StopWork();
        } else {
            ErrLine(console,
                    QStringLiteral("%1: this step cannot be stopped; Ctrl+C once more ends "
                                   "the program at once.")
                        .arg(kProgram));
        }
    };
    engine.SetIdleHook(&idle);
    ConsoleMessages messages(console);

    QStringList errors;
    bool ok = false;
    try {
        if (protect) {
            TLockInfo info;
            info.FolderPath = folder;
            info.PswDigest = password;
            info.Strength = r.level;
            info.FolderIcon = 1;
            info.ProgramCopy = 1;
            info.Version = kVersion;
            ok = engine.Protect(info, errors, &view);
        } else if (!IsProtected(p, folder)) {
            // Nothing to unprotect; the engine's salvage path is for damaged stores only.
            errors << Msg_MFun_ErrorWhenDecrypt;
        } else {
            // The password goes in whole: cut to the request record's 150 bytes, a longer
            // one that a folder was protected with would never match again.
            TUnlockParams request;
            request.FolderPath = folder;
            request.Password = password;
            request.Mode = r.level;
            ok = engine.Unprotect(request, errors, &view);
        }
    } catch (const std::exception& e) {
        errors << QString::fromLocal8Bit(e.what());
        ok = false;
    }
    engine.SetIdleHook(nullptr);

    for (const QString& line : errors)
        ErrLine(console, line);
    if (protect && !ok)
        ErrLine(console, Msg_FailToLock);
    if (stopped)
        ErrLine(console, QStringLiteral("%1: stopped; files not reached stay unencrypted in the "
                                        "protected folder.")
                             .arg(kProgram));
    if (!ok || stopped || !errors.isEmpty() || messages.Shown())
        return CliFailure;
    console.WriteOut(TerminalText(protect ? Msg_LockSucceed : Msg_CompleteUnlock) +
                     QLatin1Char('\n'));
    return CliSuccess;
}

// What a signal that ends the program during a blind read must put back.
int g_echoFd = -1;
termios g_echoSaved;

extern "C" void RestoreEchoAndDie(int sig) {
    if (g_echoFd >= 0)
        tcsetattr(g_echoFd, TCSANOW, &g_echoSaved);
    signal(sig, SIG_DFL);
    raise(sig);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

} // namespace

TCliRequest ParseCommandLine(const QStringList& args) {
    TCliRequest r;
    if (args.isEmpty() || args.at(0).isEmpty())
        return r;
    r.name = args.at(0);
    if (r.name == QLatin1String("--help"))
        r.command = CliCommand::Help;
    else if (r.name == QLatin1String("--version"))
        r.command = CliCommand::Version;
    else if (r.name == QLatin1String("SetNtfs8Dot3"))
        r.command = CliCommand::SetNtfs8Dot3;
    else if (r.name == QLatin1String("Folderlock"))
        r.command = CliCommand::Folderlock;
    else if (r.name == QLatin1String("RightClickMenu"))
        r.command = CliCommand::RightClickMenu;
    else if (r.name == QLatin1String("p"))
        r.command = CliCommand::Protect;
    else if (r.name == QLatin1String("u"))
        r.command = CliCommand::Unprotect;
    else
        r.command = CliCommand::Unknown;
    if (r.command == CliCommand::Protect || r.command == CliCommand::Unprotect)
        ParseFolderCommand(args, r);
    return r;
}

QString HelpText() {
    return QStringLiteral(
               "Usage:\n"
               "  %1 p -n|-h|-x - FOLDER          protect FOLDER at the Normal, High or Highest "
               "level; the password is read from standard input (recommended)\n"
               "  %1 p -n|-h|-x PASSWORD FOLDER   the same, with the password in the arguments, "
               "where every local user can read it\n"
               "  %1 u -c - FOLDER                unprotect FOLDER completely; the password is "
               "read "
               "from standard input (recommended)\n"
               "  %1 u -c PASSWORD FOLDER         the same, with the password in the arguments\n"
               "  %1 SetNtfs8Dot3                 accepted for compatibility; Linux has no setting "
               "to correct\n"
               "  %1 --help                       show this help\n"
               "  %1 --version                    show the version\n"
               "Exit status: 0 done, 1 the operation failed or left work undone, 2 wrong "
               "arguments (nothing changed).\n")
        .arg(kProgram);
}

QString VersionText() {
    return kProgram + QLatin1Char(' ') + kVersion + QLatin1Char('\n');
}

bool UnprotectModeAvailable(int mode) {
    return mode == UM_Complete;
}

void StdConsole::WriteOut(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void StdConsole::WriteErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool StdConsole::ReadSecretLine(const QString& prompt, QString& line) {
    return ReadSecretLineFrom(STDIN_FILENO, stderr, prompt, line);
}

bool StdConsole::InputIsTerminal() const {
    return isatty(STDIN_FILENO) == 1;
}

bool ReadSecretLineFrom(int fd, FILE* promptOut, const QString& prompt, QString& line) {
    line.clear();
    termios saved{};
    const bool terminal = isatty(fd) == 1 && tcgetattr(fd, &saved) == 0;
    struct sigaction previous[std::size(kEndingSignals)];
    if (terminal) {
        g_echoSaved = saved;
        g_echoFd = fd;
        struct sigaction restore {};
        restore.sa_handler = RestoreEchoAndDie;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &restore, &previous[i]);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL; // the Enter key still moves to the next line
        tcsetattr(fd, TCSAFLUSH, &quiet);
        if (promptOut) {
            std::fputs(prompt.toLocal8Bit().constData(), promptOut);
            std::fflush(promptOut);
        }
    }

    // Byte by byte, so nothing after the line is taken from the input.
    QByteArray bytes;
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        bytes.append(c);
    }

    if (terminal) {
        tcsetattr(fd, TCSANOW, &saved);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous[i], nullptr);
        g_echoFd = -1;
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromLocal8Bit(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    return any;
}

int RunCommandLine(const QStringList& args, const Platform& p, ICliConsole& console) {
    const TCliRequest r = ParseCommandLine(args);
    switch (r.command) {
    case CliCommand::None:
        console.WriteErr(
            QStringLiteral("%1: the windows are not built yet; the commands are listed "
                           "by \"%1 --help\".\n")
                .arg(kProgram));
        return CliUsage;
    case CliCommand::Help:
        console.WriteOut(HelpText());
        return CliSuccess;
    case CliCommand::Version:
        console.WriteOut(VersionText());
        return CliSuccess;
    case CliCommand::SetNtfs8Dot3:
        FixShortNameSetting(p);
        return CliSuccess;
    case CliCommand::Folderlock:
    case CliCommand::RightClickMenu:
        console.WriteErr(QStringLiteral("%1: \"%2\" needs the windows, which are not built yet.\n")
                             .arg(kProgram, r.name));
        return CliUsage;
    case CliCommand::Unknown:
        console.WriteErr(QStringLiteral("%1: unknown command \"%2\".\n").arg(kProgram, r.name) +
                         UsageHint());
        return CliUsage;
    case CliCommand::Protect:
    case CliCommand::Unprotect:
        return RunFolderCommand(r, p, console);
    }
    return CliUsage;
}

} // namespace qv

#include "app/cli/CommandLine.h"

#include "app/cli/CliSupport.h"
#include "app/cli/ConsoleIdle.h"
#include "app/cli/ProtectedStart.h"
#include "app/cli/TerminalProgressView.h"
#include "app/cli/TerminalPrompts.h"
#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "platform/Terminal.h"
#include "settings/obj_MyTransLang.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <unistd.h>

namespace qv {

namespace {

const QString& kVersion = kCliVersion;
const QString& kProgram = kCliProgram;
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
    const QString options =
        protect ? QStringLiteral("-n, -h or -x") : QStringLiteral("-c, -t or -i");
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

// The folder as the records hold it: absolute, links resolved (a link to "/" must meet the
// engine's refusal of "/"), no trailing "/". Empty when it is not an existing folder.
QString ResolveFolder(const Platform& p, const QString& argument) {
    const QString absolute = QDir::current().absoluteFilePath(argument);
    const QString canonical = ResolvedPath(absolute);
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
    explicit ConsoleMessages(ICliConsole& console)
        : m_sink([this, &console](MessageIcon, const QString& text) {
              m_shown = true;
              if (!text.isEmpty())
                  ErrLine(console, text);
          }) {}
    ConsoleMessages(const ConsoleMessages&) = delete;
    ConsoleMessages& operator=(const ConsoleMessages&) = delete;
    bool Shown() const { return m_shown; }

private:
    bool m_shown = false;
    MessageSinkScope m_sink; // the command's own sink comes back afterwards
};

// While the re-protect prompt or the folder window waits, Ctrl+C is its answer and nobody
// else's: the walk that follows (the re-protection, the re-encryption) must not take the same
// Ctrl+C for a stop, and a later one must stop it again.
class PromptWait {
public:
    PromptWait(ConsoleIdle& idle, bool& waiting) : m_idle(idle), m_waiting(waiting) {}
    ~PromptWait() { End(); }
    PromptWait(const PromptWait&) = delete;
    PromptWait& operator=(const PromptWait&) = delete;

    void Begin() {
        m_active = true;
        m_waiting = true;
    }
    void End() {
        if (!m_active)
            return;
        m_active = false;
        m_waiting = false;
        if (m_idle.StopRequested())
            m_idle.Reset();
    }

private:
    ConsoleIdle& m_idle;
    bool& m_waiting;
    bool m_active = false;
};

class CliReprotectPrompt final : public IReprotectPrompt {
public:
    CliReprotectPrompt(ConsoleIdle& idle, bool& waiting, int input, FILE* out)
        : m_inner(&idle, input, out), m_wait(idle, waiting) {}
    void Open(const QString& folder) override {
        m_wait.Begin();
        m_inner.Open(folder);
    }
    int ModalResult() const override {
        const int answer = m_inner.ModalResult();
        if (answer != RA_Open)
            m_wait.End();
        return answer;
    }
    void Close() override {
        m_inner.Close();
        m_wait.End();
    }

private:
    TerminalReprotectPrompt m_inner;
    mutable PromptWait m_wait;
};

class CliFolderWindow final : public IFolderWindow {
public:
    CliFolderWindow(ConsoleIdle& idle, bool& waiting, int input, FILE* out)
        : m_inner(&idle, input, out), m_wait(idle, waiting) {}
    bool Open(const QString& drivePath) override {
        m_wait.Begin();
        if (m_inner.Open(drivePath))
            return true;
        m_wait.End();
        return false;
    }
    bool IsOpen() const override {
        const bool open = m_inner.IsOpen();
        if (!open)
            m_wait.End();
        return open;
    }
    void Close() override {
        m_inner.Close();
        m_wait.End();
    }

private:
    TerminalFolderWindow m_inner;
    mutable PromptWait m_wait;
};

struct TOperation {
    bool protect = false;
    QString folder;   // absolute, existing
    QString password; // not empty
    int level = 0;    // Protect: a TEncryptMethod; Unprotect: a TUnprotectMode
};

TCliOutcome RunOperation(const Platform& p, ICliConsole& console, const TOperation& op) {
    const bool opensFolder = !op.protect && op.level != UM_Complete;
    TObjsImp engine(p);
    TerminalProgressView terminal(console.ProgressStream());
    StopAwareView view(terminal);
    ConsoleIdle idle;
    bool stopped = false;
    bool waiting = false;
    idle.OnStopRequest = [&] {
        if (waiting)
            return; // the prompt or the folder window answers it
        if (view.StopEnabled()) {
            stopped = true;
            engine.StopWork();
        } else if (opensFolder) {
            ErrLine(console,
                    QStringLiteral("%1: this step cannot be stopped; the folder is closed again "
                                   "as soon as it is open. Ctrl+C once more ends the program at "
                                   "once.")
                        .arg(kProgram));
        } else {
            ErrLine(console,
                    QStringLiteral("%1: this step cannot be stopped; Ctrl+C once more ends "
                                   "the program at once.")
                        .arg(kProgram));
        }
    };
    engine.SetIdleHook(&idle);
    ConsoleMessages messages(console);

    // Message boxes of the modes go to the console like the engine's own.
    TUnprotectUi ui;
    ui.idle = &idle;
    ui.makeReprotectPrompt = [&]() -> std::unique_ptr<IReprotectPrompt> {
        return std::make_unique<CliReprotectPrompt>(idle, waiting, console.PromptInput(),
                                                    console.PromptStream());
    };
    ui.makeFolderWindow = [&]() -> std::unique_ptr<IFolderWindow> {
        return std::make_unique<CliFolderWindow>(idle, waiting, console.PromptInput(),
                                                 console.PromptStream());
    };
    InstallUnprotectModes(engine, p, ui);
    // While a folder is open, the end of the session or a kill closes it as Ctrl+C does.
    EndingsAsInterrupt endings(opensFolder);

    QStringList errors;
    bool ok = false;
    bool notProtected = false;
    try {
        if (op.protect) {
            TLockInfo info;
            info.FolderPath = op.folder;
            info.PswDigest = op.password;
            info.Strength = op.level;
            info.FolderIcon = 1;
            info.ProgramCopy = 1;
            info.Version = kVersion;
            ok = engine.Protect(info, errors, &view);
        } else if (!IsProtected(p, op.folder)) {
            // Nothing to unprotect; the engine's salvage path is for damaged stores only.
            errors << Msg_MFun_ErrorWhenDecrypt;
            notProtected = true;
        } else {
            // The password goes in whole: cut to the request record's 150 bytes, a longer
            // one that a folder was protected with would never match again.
            TUnlockParams request;
            request.FolderPath = op.folder;
            request.Password = op.password;
            request.Mode = op.level;
            ok = engine.Unprotect(request, errors, &view);
        }
    } catch (const std::exception& e) {
        errors << QString::fromLocal8Bit(e.what());
        ok = false;
    }
    engine.SetIdleHook(nullptr);

    for (const QString& line : errors)
        ErrLine(console, line);
    if (op.protect && !ok)
        ErrLine(console, Msg_FailToLock);
    if (stopped) {
        // How to finish the work: everything out of the store, then protected again whole.
        static const char* const kLevelOptions[] = {"-n", "-h", "-x"};
        const QString level = op.protect && op.level >= 0 && op.level <= 2
                                  ? QString::fromLatin1(kLevelOptions[op.level])
                                  : QStringLiteral("-n|-h|-x");
        ErrLine(console, QStringLiteral("%1: stopped; files not reached stay unencrypted in the "
                                        "protected folder. To finish, run \"%1 u -c - '%2'\", "
                                        "then \"%1 p %3 - '%2'\".")
                             .arg(kProgram, op.folder, level));
    }
    TCliOutcome outcome;
    outcome.done = ok;
    outcome.anyLines = !errors.isEmpty() || messages.Shown();
    if (!ok || stopped || outcome.anyLines) {
        outcome.status = CliFailure;
        if (!ok && !stopped) {
            if (notProtected || engine.LastRefusal() == TObjsImp::TRefusal::FolderState)
                outcome.status = CliRefused;
            else if (engine.LastRefusal() == TObjsImp::TRefusal::WrongPassword)
                outcome.status = CliWrongPassword;
        }
        return outcome;
    }
    // The temporary mode ends protected unless the user left the folder open; the virtual
    // drive always does.
    const bool protectedNow = op.protect || (op.level != UM_Complete && IsProtected(p, op.folder));
    console.WriteOut(TerminalText(protectedNow ? Msg_LockSucceed : Msg_CompleteUnlock) +
                     QLatin1Char('\n'));
    outcome.status = CliSuccess;
    return outcome;
}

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
    LoadCliLanguage(p);

    const QString folder = ResolveFolder(p, r.folder);
    if (folder.isEmpty()) {
        ErrLine(console,
                Msg_MFun_FolderNotExist + QStringLiteral(" (") + r.folder + QLatin1Char(')'));
        return CliRefused;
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

    return RunOperation(p, console, {protect, folder, password, r.level}).status;
}

// One line's bytes without its "\n", byte by byte, so nothing after the line is taken from the
// input. False at the end of the input with nothing read.
bool ReadRawLine(int fd, QByteArray& bytes) {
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
    return any;
}

} // namespace

TCliRequest ParseCommandLine(const QStringList& args) {
    TCliRequest r;
    if (args.isEmpty() || args.at(0).isEmpty())
        return r;
    r.name = args.at(0);
    // "-h" alone is the help that users of every other tool expect; after "p" it means High.
    if (r.name == QLatin1String("--help") || r.name == QLatin1String("-h"))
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
               "  %1 u -t - FOLDER                unprotect FOLDER until you answer r (protect it "
               "again; also Ctrl+C or the end of the input) or c (leave it unprotected)\n"
               "  %1 u -i - FOLDER                show FOLDER's files under a drive folder until "
               "you press Enter, then protect them again; the folder stays protected\n"
               "  %1                              started from a copy inside a protected folder: "
               "asks how to open it (i, t or c) and the password\n"
               "  %1 SetNtfs8Dot3                 accepted for compatibility; Linux has no setting "
               "to correct\n"
               "  %1 --help (or -h)               show this help\n"
               "  %1 --version                    show the version\n"
               "Exit status:\n"
               "  0  done\n"
               "  1  the operation failed or left work undone\n"
               "  2  wrong arguments (nothing changed)\n"
               "  3  wrong password (nothing changed)\n"
               "  4  the folder is missing, not protected, already protected, refused, or its "
               "store is not ours or damaged (nothing changed)\n")
        .arg(kProgram);
}

QString VersionText() {
    return kProgram + QLatin1Char(' ') + kVersion + QLatin1Char('\n');
}

bool UnprotectModeAvailable(int mode) {
    return mode == UM_Complete || mode == UM_Temporary || mode == UM_Explore;
}

TCliOutcome RunUnprotect(const Platform& p, ICliConsole& console, const QString& folder,
                         const QString& password, int mode) {
    return RunOperation(p, console, {false, folder, password, mode});
}

void StdConsole::WriteOut(const QString& text) {
    std::fputs(VisibleText(text).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void StdConsole::WriteErr(const QString& text) {
    std::fputs(VisibleText(text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

bool StdConsole::ReadSecretLine(const QString& prompt, QString& line) {
    return ReadSecretLineFrom(STDIN_FILENO, stderr, prompt, line);
}

bool StdConsole::ReadLine(const QString& prompt, QString& line) {
    return ReadLineFrom(STDIN_FILENO, stderr, prompt, line);
}

bool StdConsole::InputIsTerminal() const {
    return IsTerminal(STDIN_FILENO);
}

int StdConsole::PromptInput() const {
    return STDIN_FILENO;
}

bool ReadSecretLineFrom(int fd, FILE* promptOut, const QString& prompt, QString& line) {
    line.clear();
    QByteArray bytes;
    bool any = false;
    {
        const EchoOff quiet(fd);
        if (quiet.active() && promptOut) {
            std::fputs(prompt.toLocal8Bit().constData(), promptOut);
            std::fflush(promptOut);
        }
        any = ReadRawLine(fd, bytes);
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromLocal8Bit(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    return any;
}

bool ReadLineFrom(int fd, FILE* promptOut, const QString& prompt, QString& line) {
    line.clear();
    if (promptOut && IsTerminal(fd)) {
        std::fputs(prompt.toLocal8Bit().constData(), promptOut);
        std::fflush(promptOut);
    }
    QByteArray bytes;
    const bool any = ReadRawLine(fd, bytes);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromLocal8Bit(bytes);
    return any;
}

int RunCommandLine(const QStringList& args, const Platform& p, ICliConsole& console) {
    // Below app/ nothing writes to the terminal: what the engine shows comes here.
    const MessageSinkScope messages([&console](MessageIcon, const QString& text) {
        if (!text.isEmpty())
            ErrLine(console, text);
    });
    const TCliRequest r = ParseCommandLine(args);
    if ((r.command == CliCommand::Help || r.command == CliCommand::Version) && args.size() > 1) {
        console.WriteErr(QStringLiteral("%1: \"%2\" takes no arguments.\n").arg(kProgram, r.name) +
                         UsageHint());
        return CliUsage;
    }
    switch (r.command) {
    case CliCommand::None:
        return RunWithoutArguments(p, console);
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

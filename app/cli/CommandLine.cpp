#include "app/cli/CommandLine.h"

#include "app/cli/CliSupport.h"
#include "app/cli/CliTexts.h"
#include "app/cli/ConsoleIdle.h"
#include "app/cli/ProtectedStart.h"
#include "app/cli/TerminalProgressView.h"
#include "app/cli/TerminalPrompts.h"
#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "platform/AutoClose.h"
#include "platform/SecretSources.h"
#include "platform/Terminal.h"
#include "settings/Obj_IniInfo.h"
#include "settings/ShellIntegration.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <unistd.h>

namespace qv {

namespace {

const QString& kVersion = kCliVersion;
const QString& kProgram = kCliProgram;
// Capacity of the folder field of both records.
constexpr int kFolderPathCapacity = 250;
// A year; longer would overflow the clock's arithmetic long before it meant anything.
constexpr int kMaxCloseAfter = 365 * 24 * 60;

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
    return CliText("Cli_TryHelp").arg(kProgram) + QLatin1Char('\n');
}

bool IsLongOption(const QString& a, const char* name, QString* value = nullptr) {
    const QLatin1String option(name);
    if (a == option)
        return true;
    if (value && a.startsWith(option + QLatin1Char('='))) {
        *value = a.mid(option.size() + 1);
        return true;
    }
    return false;
}

void ParseFolderCommand(const QStringList& args, TCliRequest& r) {
    const bool protect = r.command == CliCommand::Protect;
    const QString options = protect ? QStringLiteral("-n, -h, -x") : QStringLiteral("-c, -t, -i");
    if (args.size() < 2) {
        r.usageError = CliText("Cli_NeedsOption").arg(r.name, options);
        return;
    }
    r.option = args.at(1);
    const bool known = protect ? FindOption(kProtectOptions, r.option, r.level)
                               : FindOption(kUnprotectOptions, r.option, r.level);
    if (!known) {
        r.usageError = CliText("Cli_UnknownOption").arg(r.option, r.name, options);
        return;
    }
    QStringList positional;
    bool optionsEnded = false;
    bool passfileSeen = false;
    bool extpassSeen = false;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (optionsEnded || a == QLatin1String("-") || !a.startsWith(QLatin1Char('-'))) {
            positional << a;
            continue;
        }
        QString value;
        bool* seen = nullptr;
        QString* target = nullptr;
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (a == QLatin1String("-q") || a == QLatin1String("--quiet")) {
            r.quiet = true;
            continue;
        }
        if (a == QLatin1String("--progress")) {
            r.progressLines = true;
            continue;
        }
        if (IsLongOption(a, "--close-after", &value)) {
            // Only the modes that keep the folder open have anything to close.
            if (protect || r.level == UM_Complete) {
                r.usageError = CliText("Cli_CloseAfterWrongMode");
                return;
            }
            if (!a.contains(QLatin1Char('='))) {
                if (i + 1 >= args.size()) {
                    r.usageError = CliText("Cli_OptionNeedsValue").arg(a);
                    return;
                }
                value = args.at(++i);
            }
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
            const int minutes = digits.match(value).hasMatch() ? value.toInt() : 0;
            if (minutes < 1 || minutes > kMaxCloseAfter) {
                r.usageError =
                    CliText("Cli_CloseAfterNotMinutes").arg(value, QString::number(kMaxCloseAfter));
                return;
            }
            // The last one given counts, as with most tools.
            r.closeAfter = minutes;
            continue;
        }
        if (IsLongOption(a, "--passfile", &value)) {
            seen = &passfileSeen;
            target = &r.passfile;
        } else if (IsLongOption(a, "--extpass", &value)) {
            seen = &extpassSeen;
            target = &r.extpass;
        } else if (a.startsWith(QLatin1String("--"))) {
            // A mistyped option taken for a password would lock the folder with it.
            r.usageError = CliText("Cli_UnknownOption").arg(a, r.name, options);
            return;
        } else {
            // "-secret": a password as users have always given it.
            positional << a;
            continue;
        }
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (!a.contains(QLatin1Char('='))) {
            if (i + 1 >= args.size()) {
                r.usageError = CliText("Cli_OptionNeedsValue").arg(name);
                return;
            }
            value = args.at(++i);
        }
        if (value.isEmpty()) {
            r.usageError = CliText("Cli_OptionNeedsValue").arg(name);
            return;
        }
        if (*seen) {
            r.usageError = CliText("Cli_OnePasswordSource");
            return;
        }
        *seen = true;
        *target = value;
    }
    const bool fromSource = passfileSeen || extpassSeen;
    if (passfileSeen && extpassSeen) {
        r.usageError = CliText("Cli_OnePasswordSource");
        return;
    }
    const qsizetype wanted = fromSource ? 1 : 2;
    if (positional.isEmpty() && !fromSource) {
        r.usageError = CliText("Cli_NeedsPassword").arg(r.name);
        return;
    }
    if (positional.size() > wanted) {
        // With a file or a command, a password given as well is one source too many; without,
        // a password with a space given without quotes arrives as several arguments, and
        // taking the next one as the folder could protect a folder nobody meant.
        r.usageError = fromSource && positional.size() == 2
                           ? CliText("Cli_OnePasswordSource")
                           : CliText("Cli_TooManyArguments").arg(r.name);
        return;
    }
    if (positional.size() < wanted || positional.last().isEmpty()) {
        r.usageError = CliText("Cli_NeedsFolder").arg(r.name);
        return;
    }
    r.folder = positional.last();
    if (!fromSource)
        r.password = positional.first();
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
    void SetTotalSize(quint32 files, qint64 bytes) override { m_inner.SetTotalSize(files, bytes); }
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

// What closes an open folder by itself: the time given, and the session's watch. A request
// that comes while the folder is still being opened closes it as soon as it is open.
class AutoCloser {
public:
    AutoCloser(const TAutoCloseOptions& options, int idleSeconds)
        : m_after(options.closeAfter > 0 ? options.unit * options.closeAfter
                                         : std::chrono::milliseconds::zero()),
          m_watch(options.makeWatch ? options.makeWatch(idleSeconds)
                                    : std::make_unique<TAutoCloseWatch>(idleSeconds)) {
        if (!m_watch)
            return;
        // Direct: the flag is all it sets, and it must not wait for an event loop.
        QObject::connect(m_watch.get(), &TAutoCloseWatch::CloseRequested, [this](TCloseReason why) {
            int none = -1;
            m_reason.compare_exchange_strong(none, int(why));
        });
    }
    AutoCloser(const AutoCloser&) = delete;
    AutoCloser& operator=(const AutoCloser&) = delete;

    // The folder is open: the time runs from now.
    void Start() {
        m_deadline = std::chrono::steady_clock::now() + m_after;
        m_started = true;
    }
    // Why the folder is to close now, if it is.
    std::optional<TCloseReason> Due() const {
        const int reason = m_reason.load();
        if (reason >= 0)
            return TCloseReason(reason);
        if (m_started && m_after > std::chrono::milliseconds::zero() &&
            std::chrono::steady_clock::now() >= m_deadline)
            return TCloseReason::TimeUp;
        return std::nullopt;
    }
    // The folder is safe again: the machine may sleep.
    void Release() {
        if (m_watch)
            m_watch->ReleaseSleepInhibitor();
    }

private:
    std::chrono::milliseconds m_after;
    std::unique_ptr<TAutoCloseWatch> m_watch;
    std::atomic<int> m_reason{-1};
    std::chrono::steady_clock::time_point m_deadline;
    bool m_started = false;
};

class CliReprotectPrompt final : public IReprotectPrompt {
public:
    CliReprotectPrompt(ConsoleIdle& idle, bool& waiting, int input, FILE* out, AutoCloser* closer)
        : m_inner(&idle, input, out), m_wait(idle, waiting), m_closer(closer) {}
    void Open(const QString& folder) override {
        m_wait.Begin();
        m_inner.Open(folder);
        if (m_closer)
            m_closer->Start();
    }
    int ModalResult() const override {
        if (const auto why = m_closer ? m_closer->Due() : std::nullopt)
            m_inner.CloseFor(*why);
        const int answer = m_inner.ModalResult();
        if (answer != RA_Open)
            m_wait.End();
        return answer;
    }
    void Close() override {
        m_inner.Close();
        m_wait.End();
    }
    void StoreLocked() override {
        if (m_closer)
            m_closer->Release();
    }

private:
    mutable TerminalReprotectPrompt m_inner;
    mutable PromptWait m_wait;
    AutoCloser* m_closer;
};

class CliFolderWindow final : public IFolderWindow {
public:
    CliFolderWindow(ConsoleIdle& idle, bool& waiting, int input, FILE* out, AutoCloser* closer)
        : m_inner(&idle, input, out), m_wait(idle, waiting), m_closer(closer) {}
    bool Open(const QString& drivePath) override {
        m_wait.Begin();
        if (m_inner.Open(drivePath)) {
            if (m_closer)
                m_closer->Start();
            return true;
        }
        m_wait.End();
        return false;
    }
    bool IsOpen() const override {
        if (const auto why = m_closer ? m_closer->Due() : std::nullopt)
            m_inner.CloseFor(*why);
        const bool open = m_inner.IsOpen();
        if (!open)
            m_wait.End();
        return open;
    }
    void Close() override {
        m_inner.Close();
        m_wait.End();
    }
    void StoreLocked() override {
        if (m_closer)
            m_closer->Release();
    }

private:
    mutable TerminalFolderWindow m_inner;
    mutable PromptWait m_wait;
    AutoCloser* m_closer;
};

struct TOperation {
    bool protect = false;
    QString folder;   // absolute, existing
    QString password; // not empty
    int level = 0;    // Protect: a TEncryptMethod; Unprotect: a TUnprotectMode
    bool quiet = false;
    bool progressLines = false;
    TAutoCloseOptions autoClose;
};

// The idle time of the user's settings in seconds; 0 where there is none.
int StoredIdleSeconds(const Platform& p) {
    try {
        TIniInfo store(*p.files, SettingsFileName(*p.system), QLatin1String(SettingsSection));
        const TConfig config(&store, *p.system);
        return config.AutoCloseIdleMinutes() * 60;
    } catch (const std::exception&) {
        return 0;
    }
}

// The command that finishes a stopped protection: everything out of the store first, then
// protected again whole.
QString FinishCommands(const TOperation& op, QString& protectAgain) {
    static const char* const kLevelOptions[] = {"-n", "-h", "-x"};
    const QString level = op.protect && op.level >= 0 && op.level <= 2
                              ? QString::fromLatin1(kLevelOptions[op.level])
                              : QStringLiteral("-n|-h|-x");
    const QString folder = ShellQuoted(op.folder);
    protectAgain = QStringLiteral("%1 p %2 - %3").arg(kProgram, level, folder);
    return QStringLiteral("%1 u -c - %2").arg(kProgram, folder);
}

TCliOutcome RunOperation(const Platform& p, ICliConsole& console, const TOperation& op) {
    const bool opensFolder = !op.protect && op.level != UM_Complete;
    TObjsImp engine(p);
    TerminalProgressView terminal(
        console.ProgressStream(),
        ProgressStyleFor(console.ProgressStream(), op.progressLines, op.quiet), !op.protect);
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
        } else {
            SayLine(console, CliText(opensFolder ? "Cli_CannotStopOpening" : "Cli_CannotStop"));
        }
    };
    engine.SetIdleHook(&idle);
    ConsoleMessages messages(console);
    std::unique_ptr<AutoCloser> closer;
    if (opensFolder)
        closer = std::make_unique<AutoCloser>(op.autoClose, StoredIdleSeconds(p));

    // Message boxes of the modes go to the console like the engine's own.
    TUnprotectUi ui;
    ui.idle = &idle;
    ui.makeReprotectPrompt = [&]() -> std::unique_ptr<IReprotectPrompt> {
        return std::make_unique<CliReprotectPrompt>(idle, waiting, console.PromptInput(),
                                                    console.PromptStream(), closer.get());
    };
    ui.makeFolderWindow = [&]() -> std::unique_ptr<IFolderWindow> {
        return std::make_unique<CliFolderWindow>(idle, waiting, console.PromptInput(),
                                                 console.PromptStream(), closer.get());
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
    // The folder is in its store again (or left open on purpose): sleep may go on.
    if (closer)
        closer->Release();
    engine.SetIdleHook(nullptr);

    for (const QString& line : errors)
        ErrLine(console, line);
    if (op.protect && !ok)
        ErrLine(console, Msg_FailToLock);
    if (stopped) {
        QString protectAgain;
        const QString unprotect = FinishCommands(op, protectAgain);
        SayLine(console, CliText("Cli_Stopped").arg(unprotect, protectAgain));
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
    if (!op.quiet)
        console.WriteOut(TerminalText(protectedNow ? Msg_LockSucceed : Msg_CompleteUnlock) +
                         QLatin1Char('\n'));
    outcome.status = CliSuccess;
    return outcome;
}

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The password from the file or the command the request names; CliSuccess or CliUsage.
int PasswordFromSource(const TCliRequest& r, ICliConsole& console, QString& password) {
    const bool fromFile = !r.passfile.isEmpty();
    TFirstLine line = fromFile ? FirstLineOfFile(r.passfile) : FirstLineOfCommand(r.extpass);
    password = QString::fromLocal8Bit(line.line);
    Wipe(line.line);
    if (fromFile && !line.ok) {
        SayLine(console, CliText("Cli_PassfileUnreadable").arg(r.passfile, ErrorText(line.error)));
        return CliUsage;
    }
    if (!fromFile && !line.ok) {
        const QString why = line.error != 0    ? ErrorText(line.error)
                            : line.signal != 0 ? CliText("Cli_EndedBySignal").arg(line.signal)
                                               : CliText("Cli_ExitStatus").arg(line.exitStatus);
        SayLine(console, CliText("Cli_ExtpassFailed").arg(why));
        return CliUsage;
    }
    if (password.isEmpty()) {
        SayLine(console, fromFile ? CliText("Cli_PassfileEmpty").arg(r.passfile)
                                  : CliText("Cli_ExtpassEmpty"));
        return CliUsage;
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

    const QString folder = ResolveFolder(p, r.folder);
    if (folder.isEmpty()) {
        ErrLine(console,
                Msg_MFun_FolderNotExist + QStringLiteral(" (") + r.folder + QLatin1Char(')'));
        return CliRefused;
    }
    if (!FitsCodePage(folder, kFolderPathCapacity)) {
        SayLine(console, CliText("Cli_FolderPathTooLong")
                             .arg(QString::number(kFolderPathCapacity), Ansi().name(), folder));
        return CliUsage;
    }
    // Nobody types a password for a folder that cannot be worked on.
    const int state = CheckFolderState(p, console, folder, protect);
    if (state != CliSuccess)
        return state;

    QString password = r.password;
    int status = CliSuccess;
    if (!r.passfile.isEmpty() || !r.extpass.isEmpty())
        status = PasswordFromSource(r, console, password);
    else if (password == QLatin1String(PasswordFromInput))
        status = AskPassword(console, protect, password);
    if (status != CliSuccess)
        return status;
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
        SayLine(console, CliText("Cli_PasswordOutsideCodePage")
                             .arg(QString::number(MaxPasswordBytes), Ansi().name()));
        return CliUsage;
    }

    TOperation op{protect, folder, password, r.level, r.quiet, r.progressLines, {}};
    op.autoClose.closeAfter = r.closeAfter;
    return RunOperation(p, console, op).status;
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

// A command of the help: its form, then what it does on the next line, indented.
void HelpEntry(QString& help, const QString& form, const char* key) {
    help +=
        QLatin1String("  ") + form + QLatin1String("\n      ") + CliText(key) + QLatin1Char('\n');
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
    const QString folder = CliText("Cli_WordFolder");
    const QString password = CliText("Cli_WordPassword");
    const QString options = QLatin1Char('[') + CliText("Cli_WordOptions") + QLatin1Char(']');
    const QString either = QStringLiteral("-|") + password;
    const auto form = [&](const QString& rest) { return kProgram + QLatin1Char(' ') + rest; };

    QString help = CliText("Cli_HelpUsage") + QLatin1Char('\n');
    HelpEntry(help, form(QStringLiteral("p -n|-h|-x %1 - %2").arg(options, folder)),
              "Cli_HelpProtect");
    HelpEntry(help, form(QStringLiteral("p -n|-h|-x %1 %2 %3").arg(options, password, folder)),
              "Cli_HelpPasswordArgument");
    HelpEntry(help, form(QStringLiteral("u -c %1 %2 %3").arg(options, either, folder)),
              "Cli_HelpUnprotectComplete");
    HelpEntry(help, form(QStringLiteral("u -t %1 %2 %3").arg(options, either, folder)),
              "Cli_HelpUnprotectTemporary");
    HelpEntry(help, form(QStringLiteral("u -i %1 %2 %3").arg(options, either, folder)),
              "Cli_HelpUnprotectDrive");
    HelpEntry(help, kProgram, "Cli_HelpStartFromCopy");
    HelpEntry(help, form(QStringLiteral("SetNtfs8Dot3")), "Cli_HelpShortNames");
    HelpEntry(help, form(QStringLiteral("--help | -h")), "Cli_HelpHelp");
    HelpEntry(help, form(QStringLiteral("--version")), "Cli_HelpVersion");

    help += CliText("Cli_HelpOptions") + QLatin1Char('\n');
    HelpEntry(help, QStringLiteral("--passfile ") + CliText("Cli_WordFile"), "Cli_HelpPassfile");
    HelpEntry(help, QStringLiteral("--extpass ") + CliText("Cli_WordCommand"), "Cli_HelpExtpass");
    HelpEntry(help, QStringLiteral("--progress"), "Cli_HelpProgress");
    HelpEntry(help, QStringLiteral("-q, --quiet"), "Cli_HelpQuiet");
    HelpEntry(help, QStringLiteral("--close-after ") + CliText("Cli_WordMinutes"),
              "Cli_HelpCloseAfter");
    HelpEntry(help, QStringLiteral("--"), "Cli_HelpEndOfOptions");

    help += CliText("Cli_HelpExitStatus") + QLatin1Char('\n');
    const std::pair<int, const char*> statuses[] = {
        {CliSuccess, "Cli_HelpStatusDone"},    {CliFailure, "Cli_HelpStatusFailed"},
        {CliUsage, "Cli_HelpStatusUsage"},     {CliWrongPassword, "Cli_HelpStatusWrongPassword"},
        {CliRefused, "Cli_HelpStatusRefused"},
    };
    for (const auto& [status, key] : statuses)
        help += QStringLiteral("  %1  %2\n").arg(status).arg(CliText(key));
    return help;
}

QString VersionText() {
    return kProgram + QLatin1Char(' ') + kVersion + QLatin1Char('\n');
}

bool UnprotectModeAvailable(int mode) {
    return mode == UM_Complete || mode == UM_Temporary || mode == UM_Explore;
}

TCliOutcome RunUnprotect(const Platform& p, ICliConsole& console, const QString& folder,
                         const QString& password, int mode, const TAutoCloseOptions& autoClose) {
    TOperation op;
    op.folder = folder;
    op.password = password;
    op.level = mode;
    op.autoClose = autoClose;
    return RunOperation(p, console, op);
}

int CheckFolderState(const Platform& p, ICliConsole& console, const QString& folder, bool protect) {
    TObjsImp engine(p);
    QStringList errors;
    bool ok = false;
    try {
        ok = protect ? engine.CheckProtectable(folder, errors)
                     : engine.CheckUnprotectable(folder, errors);
    } catch (const std::exception& e) {
        errors << QString::fromLocal8Bit(e.what());
    }
    if (ok)
        return CliSuccess;
    for (const QString& line : errors)
        ErrLine(console, line);
    if (protect)
        ErrLine(console, Msg_FailToLock);
    return engine.LastRefusal() == TObjsImp::TRefusal::FolderState ? CliRefused : CliFailure;
}

int AskPassword(ICliConsole& console, bool protect, QString& password) {
    const QString form = protect ? QStringLiteral("FrmEncrypt") : QStringLiteral("FrmQVMain");
    const QString prompt =
        WindowText(form, QStringLiteral("lblPwd"), QStringLiteral("Password:")) + QLatin1Char(' ');
    const QString again = WindowText(QStringLiteral("FrmEncrypt"), QStringLiteral("lblRetype"),
                                     QStringLiteral("Re-type:")) +
                          QLatin1Char(' ');
    // Typed blind, a mistyped password would lock the folder under a password nobody knows;
    // piped input has nobody to ask again.
    const bool terminal = console.InputIsTerminal();
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < (terminal ? kTries : 1); ++attempt) {
        if (!console.ReadSecretLine(prompt, password)) {
            password.clear();
            SayLine(console, CliText("Cli_NoPassword"));
            return CliUsage;
        }
        if (password.isEmpty()) {
            ErrLine(console, Msg_MFun_PleaseEnterPsw);
            continue;
        }
        if (!protect || !terminal)
            return CliSuccess;
        QString repeated;
        if (!console.ReadSecretLine(again, repeated)) {
            password.clear();
            SayLine(console, CliText("Cli_NoPassword"));
            return CliUsage;
        }
        if (repeated == password)
            return CliSuccess;
        ErrLine(console, Msg_MFun_TwoDifferentPsw);
    }
    password.clear();
    SayLine(console, CliText(terminal ? "Cli_NoPasswordAfterTries" : "Cli_NoPassword"));
    return CliUsage;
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
            std::fputs(VisibleText(prompt).toLocal8Bit().constData(), promptOut);
            std::fflush(promptOut);
        }
        any = ReadRawLine(fd, bytes);
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = QString::fromLocal8Bit(bytes);
    Wipe(bytes);
    return any;
}

bool ReadLineFrom(int fd, FILE* promptOut, const QString& prompt, QString& line) {
    line.clear();
    if (promptOut && IsTerminal(fd)) {
        std::fputs(VisibleText(prompt).toLocal8Bit().constData(), promptOut);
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
    LoadCliLanguage(p);
    const TCliRequest r = ParseCommandLine(args);
    if ((r.command == CliCommand::Help || r.command == CliCommand::Version) && args.size() > 1) {
        SayLine(console, CliText("Cli_TakesNoArguments").arg(r.name));
        console.WriteErr(UsageHint());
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
        SayLine(console, CliText("Cli_NeedsWindows").arg(r.name));
        return CliUsage;
    case CliCommand::RightClickMenu: {
        // Spaces travel as "##" so that the text stays one argument whoever starts us.
        QString text = args.value(2);
        text.replace(QLatin1String("##"), QLatin1String(" "));
        const bool enable = args.value(1) == QLatin1String("1");
        if (RegisterFolderMenu(p, text, enable))
            return CliSuccess;
        SayLine(console, Msg_Qv_MenuEntryFailed);
        return CliFailure;
    }
    case CliCommand::Unknown:
        SayLine(console, CliText("Cli_UnknownCommand").arg(r.name));
        console.WriteErr(UsageHint());
        return CliUsage;
    case CliCommand::Protect:
    case CliCommand::Unprotect:
        return RunFolderCommand(r, p, console);
    }
    return CliUsage;
}

} // namespace qv

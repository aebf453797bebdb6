#pragma once
// The program's command line: protect or unprotect a folder without any window, with the
// progress on the terminal and the engine's error lines on standard error.
//
// Exit status: 0 when the command did everything it was asked, 1 when the operation failed or
// left work undone, 2 for arguments that cannot be run (nothing is changed then).

#include "platform/Platform.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace qv {

class TAutoCloseWatch;

// 3: the password did not open the folder; 4: the folder is missing, not protected, already
// protected, refused (a system folder), or its store is not ours or its record is damaged.
enum CliExitStatus {
    CliSuccess = 0,
    CliFailure = 1,
    CliUsage = 2,
    CliWrongPassword = 3,
    CliRefused = 4
};

enum class CliCommand {
    None,           // no arguments: the normal start with windows
    Help,           // "--help"
    Version,        // "--version"
    SetNtfs8Dot3,   // nothing to correct on Linux
    Protect,        // "p"
    Unprotect,      // "u"
    Folderlock,     // opens the windows on a folder
    RightClickMenu, // adds or removes the file-manager menu entry
    Unknown,
};

// The command line as read, before anything is looked up on disk.
struct TCliRequest {
    CliCommand command = CliCommand::None;
    QString name;       // the first argument as given
    QString option;     // "-n", "-h", "-x" / "-i", "-t", "-c"
    int level = 0;      // Protect: a TEncryptMethod; Unprotect: a TUnprotectMode
    QString password;   // as given; see PasswordFromInput; empty with a file or a command
    QString passfile;   // "--passfile FILE": the password is the file's first line
    QString extpass;    // "--extpass COMMAND": the password is the first line the command prints
    bool quiet = false; // "-q", "--quiet": errors only
    bool progressLines = false; // "--progress": progress lines also where no terminal shows them
    int closeAfter = 0;         // "--close-after MINUTES" of "u -t" and "u -i"; 0 without
    QString folder;             // as given
    // Set when the arguments of "p" or "u" cannot be run; the status is then CliUsage.
    QString usageError;
};

// The password argument that means "read it from standard input".
inline constexpr const char* PasswordFromInput = "-";
// The longest password "p" accepts: the protect window's limit in characters, and the
// unprotect request's capacity in bytes of the code page, so that every unprotect path can
// still take it whole.
inline constexpr int MaxProtectPasswordLength = 100;
inline constexpr int MaxPasswordBytes = 150;

// args without the program name. Commands are compared exactly, letter case included. After
// the option letter of "p" or "u", "--passfile", "--extpass", "--progress", "-q" and "--quiet"
// ("--close-after" after "u -t" and "u -i" only) may stand anywhere until "--"; any other argument
// starting with "--" is refused, so that a mistyped option never becomes a password. Usage errors
// are in the current language.
TCliRequest ParseCommandLine(const QStringList& args);

// One line per command, ending with a line break.
QString HelpText();
QString VersionText();

// Whether the command line can run this unprotect mode: complete, temporary or virtual drive.
bool UnprotectModeAvailable(int mode);

// Where the command line reads and writes; the real one is StdConsole.
class ICliConsole {
public:
    virtual ~ICliConsole() = default;
    virtual void WriteOut(const QString& text) = 0;
    virtual void WriteErr(const QString& text) = 0;
    // One line of input without its line end. prompt is shown only when the input is a
    // terminal, and the typed text is not echoed then. False at the end of the input with
    // nothing read.
    virtual bool ReadSecretLine(const QString& prompt, QString& line) = 0;
    // The same with the typed text echoed, for answers that are no secret.
    virtual bool ReadLine(const QString& prompt, QString& line) = 0;
    virtual bool InputIsTerminal() const = 0;
    // Where the progress view draws.
    virtual FILE* ProgressStream() = 0;
    // Where the re-protect prompt and the folder window read their answers (without ever
    // waiting on it) and write their texts, while a folder is open.
    virtual int PromptInput() const = 0;
    virtual FILE* PromptStream() = 0;
};

// Standard input, output and error.
class StdConsole final : public ICliConsole {
public:
    void WriteOut(const QString& text) override;
    void WriteErr(const QString& text) override;
    bool ReadSecretLine(const QString& prompt, QString& line) override;
    bool ReadLine(const QString& prompt, QString& line) override;
    bool InputIsTerminal() const override;
    FILE* ProgressStream() override { return stderr; }
    int PromptInput() const override;
    FILE* PromptStream() override { return stderr; }
};

// Reads one line from fd, without echo while fd is a terminal (the terminal's settings come
// back afterwards, also when Ctrl+C ends the program during the read). The prompt goes to
// promptOut when fd is a terminal. The line end ("\n", "\r\n") is not part of line.
bool ReadSecretLineFrom(int fd, FILE* promptOut, const QString& prompt, QString& line);
// One line from fd as it is typed, echoed; the prompt as above.
bool ReadLineFrom(int fd, FILE* promptOut, const QString& prompt, QString& line);

// Runs the command line and returns the exit status. Messages are in the language of the
// user's settings, which are read through p; the virtual-drive mode uses p's drive letters.
// The folder's state is checked before a password is asked or read.
int RunCommandLine(const QStringList& args, const Platform& p, ICliConsole& console);

// How an unprotect of the command line went.
struct TCliOutcome {
    int status = CliUsage; // the exit status it gives
    bool done = false;     // the engine did what was asked
    bool anyLines = false; // the engine or its messages said something
};

// What closes an open folder by itself besides the user.
struct TAutoCloseOptions {
    // The folder closes this many units after it was opened; 0 never.
    int closeAfter = 0;
    std::chrono::milliseconds unit = std::chrono::minutes(1);
    // The watch on the session, made once the folder is about to open, with the idle time of
    // the settings; empty: the session's own.
    std::function<std::unique_ptr<TAutoCloseWatch>(int idleSeconds)> makeWatch;
};

// Unprotects folder (absolute, existing) in mode with password, the progress on the terminal:
// the temporary mode asks on the terminal whether to protect the folder again, the
// virtual-drive mode shows where the drive is and waits for Enter. Ctrl+C, the end of the
// input, SIGTERM and SIGHUP close the folder again, and so does autoClose: the time, a locked
// screen, a coming sleep or the idle time of the settings. The language must be loaded.
TCliOutcome RunUnprotect(const Platform& p, ICliConsole& console, const QString& folder,
                         const QString& password, int mode,
                         const TAutoCloseOptions& autoClose = {});

// The refusals that need no password, with their lines on standard error: CliSuccess when the
// command may go on, else its status.
int CheckFolderState(const Platform& p, ICliConsole& console, const QString& folder, bool protect);

// Asks for the password at the terminal: the protect command asks a second time, and a
// mismatch or an empty entry asks again, three tries in all. Piped input gives one line.
// CliSuccess with a password that is not empty, else CliUsage after saying why.
int AskPassword(ICliConsole& console, bool protect, QString& password);

} // namespace qv

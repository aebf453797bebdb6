#pragma once
// The re-protect prompt and the folder window of the command line. They talk on standard error
// (standard output may be piped elsewhere) and read their answer from standard input without
// ever blocking, so the engine's wait keeps running its idle hook. Where there is no input at
// all (/dev/null, a closed descriptor), they act as a window closed at once: the folder is
// protected again, the drive is closed, and nothing stays open by accident.

#include "app/cli/ConsoleIdle.h"
#include "engine/UnprotectPrompts.h"
#include "platform/AutoClose.h"

#include <QByteArray>
#include <cstdio>
#include <unistd.h>

namespace qv {

enum class TerminalInputKind {
    None,     // nothing to read: closed, /dev/null or another device that is not a terminal
    Terminal, // a terminal
    Piped,    // a pipe, a socket or a file given as input
};
TerminalInputKind ClassifyInput(int fd);

// The key of the line that says why an open folder closes by itself.
const char* CloseReasonKey(TCloseReason why);

// Lines of a descriptor, taken only as far as they are there: never waits, and never reads a
// byte past the line it returns, so that what follows stays for whoever reads next.
class TerminalLineReader {
public:
    enum Status { Pending, Line, End };
    explicit TerminalLineReader(int fd) : m_fd(fd) {}
    // Line: line holds the next line without its end (a last line without one counts);
    // End: nothing more will come; Pending: nothing complete yet.
    Status Next(QByteArray& line);

private:
    int m_fd;
    QByteArray m_partial;
    bool m_ended = false;
};

// "r" protects again, "c" leaves the folder unprotected; the end of the input and Ctrl+C (the
// stop request of idle) protect again.
class TerminalReprotectPrompt final : public IReprotectPrompt {
public:
    // idle may be null (then Ctrl+C is left to whatever handles it); out is where the prompt
    // is written.
    explicit TerminalReprotectPrompt(const ConsoleIdle* idle = nullptr, int inputFd = STDIN_FILENO,
                                     FILE* out = stderr);

    void Open(const QString& folder) override;
    int ModalResult() const override;
    void Close() override;
    // Answers "protect again" while the prompt is open, saying why in one line.
    void CloseFor(TCloseReason why);

private:
    // why: the key of the line that says so, or null.
    void decide(int answer, const char* why) const;

    const ConsoleIdle* m_idle;
    int m_fd;
    FILE* m_out;
    mutable TerminalLineReader m_reader;
    mutable int m_result = RA_Reprotect; // closed until opened
};

// Shows where the drive is and stays open until Enter, the end of the input or Ctrl+C.
class TerminalFolderWindow final : public IFolderWindow {
public:
    explicit TerminalFolderWindow(const ConsoleIdle* idle = nullptr, int inputFd = STDIN_FILENO,
                                  FILE* out = stderr);

    // False, writing nothing, when drivePath is not a folder.
    bool Open(const QString& drivePath) override;
    bool IsOpen() const override;
    void Close() override;
    // Closes the drive while it is open, saying why in one line.
    void CloseFor(TCloseReason why);

private:
    // why: the key of the line that says so.
    void closeWith(const char* why) const;

    const ConsoleIdle* m_idle;
    int m_fd;
    FILE* m_out;
    mutable TerminalLineReader m_reader;
    mutable bool m_open = false;
};

} // namespace qv

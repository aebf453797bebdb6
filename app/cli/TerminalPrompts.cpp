/*
 * Implements the command line's re-protect prompt and folder window on top of a line reader that
 * never blocks. Each one writes its lines through Say and checks its input once, in Open. When
 * nobody can answer, it settles at once as if it had been closed. After that the engine keeps
 * polling ModalResult or IsOpen. Each poll checks the idle hook's stop request first, then takes
 * only the input that is already waiting. Once a result is settled, later polls return it straight
 * away.
 */
#include "app/cli/TerminalPrompts.h"

#include "app/cli/CliSupport.h"
#include "app/cli/CliTexts.h"
#include "platform/Platform.h"
#include "platform/Terminal.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>

namespace qv {

namespace {

// Long enough for any answer; the rest of an overlong line is read and dropped.
constexpr qsizetype kMaxLine = 4096;

// Writes one line, prefixed with the program's name, in the local 8-bit encoding. It flushes at
// once so the line shows before the next poll even on a buffered stream. A null stream writes
// nothing.
void Say(FILE* out, const QString& text) {
    if (!out)
        return;
    std::fputs(("quillvault: " + VisibleText(text) + '\n').toLocal8Bit().constData(), out);
    std::fflush(out);
}

} // namespace

// Maps each close reason to its text key. The return after the switch handles a value outside the
// listed enumerators, and it reuses the time-up key.
const char* CloseReasonKey(TCloseReason why) {
    switch (why) {
    case TCloseReason::ScreenLocked:
        return "Cli_ClosedScreenLocked";
    case TCloseReason::Sleep:
        return "Cli_ClosedSleep";
    case TCloseReason::Idle:
        return "Cli_ClosedIdle";
    case TCloseReason::TimeUp:
        return "Cli_ClosedTimeUp";
    }
    return "Cli_ClosedTimeUp";
}

// A negative descriptor, or one that fstat cannot read, counts as no input.
TerminalInputKind ClassifyInput(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return TerminalInputKind::None;
    // The terminal test comes before the file-type test. A terminal is a character device, so it
    // would otherwise fall through to None along with /dev/null.
    if (IsTerminal(fd))
        return TerminalInputKind::Terminal;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode))
        return TerminalInputKind::Piped;
    // /dev/null, /dev/zero and the like: nobody is there to answer.
    return TerminalInputKind::None;
}

// Polls with a zero timeout before every byte, so a call never waits. It returns Pending as soon
// as no byte is ready and keeps any half-read line in m_partial for the next call. For example, if
// "ab\r\n" is waiting, four reads give Line "ab". If only "ab" is waiting, the result is Pending;
// if "ab" is followed by the end, the result is Line "ab" and the next call gives End.
TerminalLineReader::Status TerminalLineReader::Next(QByteArray& line) {
    line.clear();
    while (!m_ended) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Pending;
        // Errors other than EINTR, or a descriptor that poll rejects, end the input for good. Any
        // partial text is still handed out below.
        if (ready < 0 || (p.revents & POLLNVAL)) {
            m_ended = true;
            break;
        }
        // One byte at a time: the next reader of this input gets everything after the line.
        char c;
        const ssize_t n = ::read(m_fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            m_ended = true;
            break;
        }
        // A carriage return before the newline is dropped, so answers from CRLF input compare the
        // same.
        if (c == '\n') {
            line = m_partial;
            m_partial.clear();
            if (line.endsWith('\r'))
                line.chop(1);
            return Line;
        }
        // Bytes past kMaxLine are read but not kept. An overlong line therefore still ends at its
        // own newline, and only its first 4096 bytes are returned.
        if (m_partial.size() < kMaxLine)
            m_partial += c;
    }
    // After the end, a last line without a newline is returned once. The next call finds m_partial
    // empty and reports End.
    if (!m_partial.isEmpty()) {
        line = m_partial;
        m_partial.clear();
        return Line;
    }
    return End;
}

// ---------------------------------------------------------------------------------------------

TerminalReprotectPrompt::TerminalReprotectPrompt(const ConsoleIdle* idle, int inputFd, FILE* out)
    : m_idle(idle), m_fd(inputFd), m_out(out), m_reader(inputFd) {}

// Resets the result to RA_Open so the prompt counts as open. With no one to answer, it decides to
// re-protect at once and never asks the question.
void TerminalReprotectPrompt::Open(const QString& folder) {
    m_result = RA_Open;
    Say(m_out, CliText("Cli_FolderOpen").arg(folder));
    if (ClassifyInput(m_fd) == TerminalInputKind::None) {
        decide(RA_Reprotect, "Cli_ReprotectNoInput");
        return;
    }
    Say(m_out, CliText("Cli_ReprotectQuestion"));
}

// This is const because ModalResult, a const override, settles the answer through it. That is why
// m_result is mutable.
void TerminalReprotectPrompt::decide(int answer, const char* why) const {
    m_result = answer;
    if (why)
        Say(m_out, CliText(why));
}

// Returns RA_Open while the answer is pending, and the engine keeps calling. A stop request wins
// over any typed line. Lines are used until one decides or no more are waiting. Blank lines are
// ignored silently; other words repeat the question. Example: for "x\n R \n", "x" asks again, then
// " R " trims and lowercases to "r" and gives RA_Reprotect.
int TerminalReprotectPrompt::ModalResult() const {
    if (m_result != RA_Open)
        return m_result;
    if (m_idle && m_idle->StopRequested()) {
        decide(RA_Reprotect, "Cli_ReprotectInterrupted");
        return m_result;
    }
    QByteArray line;
    for (;;) {
        switch (m_reader.Next(line)) {
        case TerminalLineReader::Pending:
            return m_result;
        case TerminalLineReader::End:
            decide(RA_Reprotect, "Cli_ReprotectEndOfInput");
            return m_result;
        case TerminalLineReader::Line: {
            const QByteArray word = line.trimmed().toLower();
            if (word == "r") {
                decide(RA_Reprotect, "Cli_Reprotecting");
                return m_result;
            }
            if (word == "c") {
                decide(RA_Cancel, "Cli_StaysOpen");
                return m_result;
            }
            if (!word.isEmpty())
                Say(m_out, CliText("Cli_ReprotectAgain"));
            // Leaves the switch only, so the loop goes on to the next waiting line.
            break;
        }
        }
    }
}

// Closing without an answer counts as re-protecting, with no message. An answer already given is
// kept.
void TerminalReprotectPrompt::Close() {
    if (m_result == RA_Open)
        m_result = RA_Reprotect;
}

void TerminalReprotectPrompt::CloseFor(TCloseReason why) {
    if (m_result == RA_Open)
        decide(RA_Reprotect, CloseReasonKey(why));
}

// ---------------------------------------------------------------------------------------------

TerminalFolderWindow::TerminalFolderWindow(const ConsoleIdle* idle, int inputFd, FILE* out)
    : m_idle(idle), m_fd(inputFd), m_out(out), m_reader(inputFd) {}

// Returns false with no output for an empty path or one that FolderReached rejects. With no input,
// it closes at once but still returns true, because the drive location was shown.
bool TerminalFolderWindow::Open(const QString& drivePath) {
    if (drivePath.isEmpty() || !FolderReached(drivePath))
        return false;
    m_open = true;
    Say(m_out, CliText("Cli_DriveAt").arg(drivePath));
    if (ClassifyInput(m_fd) == TerminalInputKind::None)
        closeWith("Cli_DriveNoInput");
    else
        Say(m_out, CliText("Cli_DriveQuestion"));
    return true;
}

// This is const so that the const IsOpen can close the window; m_open is mutable for that reason.
void TerminalFolderWindow::closeWith(const char* why) const {
    m_open = false;
    Say(m_out, CliText(why));
}

// Reads at most one line per call. Any line, even an empty one, closes the drive, because pressing
// Enter is the answer. A stop request is checked before the input.
bool TerminalFolderWindow::IsOpen() const {
    if (!m_open)
        return false;
    if (m_idle && m_idle->StopRequested()) {
        closeWith("Cli_DriveInterrupted");
        return false;
    }
    QByteArray line;
    switch (m_reader.Next(line)) {
    case TerminalLineReader::Pending:
        return true;
    case TerminalLineReader::Line:
        closeWith("Cli_DriveClosing");
        return false;
    case TerminalLineReader::End:
        closeWith("Cli_DriveEndOfInput");
        return false;
    }
    // Reached only for a status value outside the three listed ones.
    return m_open;
}

// Closes silently, unlike CloseFor, which explains why.
void TerminalFolderWindow::Close() {
    m_open = false;
}

void TerminalFolderWindow::CloseFor(TCloseReason why) {
    if (m_open)
        closeWith(CloseReasonKey(why));
}

} // namespace qv

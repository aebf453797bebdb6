// The command line's re-protect prompt and folder window: answers from a pipe, a file, a
// terminal, no input at all, and Ctrl+C; never blocking, never reading past the answer.

#include "app/cli/TerminalPrompts.h"
#include "tests/support/StreamText.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace qv {
namespace {

using test::TempDir;

// A pipe whose read end is the prompt's input.
class Pipe {
public:
    Pipe() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe(fds), 0);
        m_read = fds[0];
        m_write = fds[1];
    }
    ~Pipe() {
        closeWrite();
        if (m_read >= 0)
            ::close(m_read);
    }
    int readEnd() const { return m_read; }
    void write(const QByteArray& bytes) {
        ASSERT_EQ(::write(m_write, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    void closeWrite() {
        if (m_write >= 0)
            ::close(m_write);
        m_write = -1;
    }
    // What is left in the pipe once the writer has gone.
    QByteArray rest() {
        closeWrite();
        QByteArray out;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(m_read, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    int m_read = -1;
    int m_write = -1;
};

// Everything written to a FILE*, for checking what the user was told.
class Output {
public:
    Output() : m_file(std::tmpfile()) {}
    ~Output() { std::fclose(m_file); }
    FILE* file() const { return m_file; }
    QString text() const { return test::StreamText(m_file); }

private:
    FILE* m_file;
};

// Polls as the engine's wait does, without its sleep; a prompt that never answers fails the
// test instead of hanging it.
int PollAnswer(const IReprotectPrompt& prompt, int polls = 1000) {
    for (int i = 0; i < polls; ++i)
        if (const int answer = prompt.ModalResult(); answer != RA_Open)
            return answer;
    return RA_Open;
}

bool PollClosed(const IFolderWindow& window, int polls = 1000) {
    for (int i = 0; i < polls; ++i)
        if (!window.IsOpen())
            return true;
    return false;
}

struct AnswerCase {
    const char* name;
    QByteArray input;
    bool endInput; // the writer goes after the input
    int expected;
    QByteArray left; // what the prompt must not have taken
};

class ReprotectAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReprotectAnswers, FromAPipe) {
    const AnswerCase& c = GetParam();
    Pipe pipe;
    Output out;
    TerminalReprotectPrompt prompt(nullptr, pipe.readEnd(), out.file());
    prompt.Open("/home/me/Secret");
    EXPECT_EQ(prompt.ModalResult(), RA_Open); // nothing typed yet, and the call came back
    pipe.write(c.input);
    if (c.endInput)
        pipe.closeWrite();
    EXPECT_EQ(PollAnswer(prompt), c.expected);
    EXPECT_EQ(prompt.ModalResult(), c.expected); // it stays decided
    prompt.Close();
    EXPECT_EQ(prompt.ModalResult(), c.expected); // closing does not change an answer
    EXPECT_EQ(pipe.rest(), c.left);
    EXPECT_TRUE(out.text().contains("/home/me/Secret")) << out.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReprotectAnswers,
    ::testing::Values(AnswerCase{"cancel", "c\n", false, RA_Cancel, ""},
                      AnswerCase{"restore", "r\n", false, RA_Reprotect, ""},
                      AnswerCase{"end_of_input", "", true, RA_Reprotect, ""},
                      AnswerCase{"upper_case_and_spaces", "  C \n", false, RA_Cancel, ""},
                      AnswerCase{"crlf", "c\r\n", false, RA_Cancel, ""},
                      AnswerCase{"unknown_then_cancel", "x\nyes\nc\n", false, RA_Cancel, ""},
                      AnswerCase{"empty_lines_then_restore", "\n\nr\n", false, RA_Reprotect, ""},
                      AnswerCase{"unknown_then_end", "cancel\n", true, RA_Reprotect, ""},
                      AnswerCase{"last_line_without_end", "c", true, RA_Cancel, ""},
                      AnswerCase{"nothing_read_past_answer", "c\nmore input\n", false, RA_Cancel,
                                 "more input\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// No input at all, and input that comes from a file.
TEST(TerminalReprotectPrompt, InputThatIsNotAPipe) {
    {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(devNull, 0);
        EXPECT_EQ(ClassifyInput(devNull), TerminalInputKind::None);
        Output out;
        TerminalReprotectPrompt prompt(nullptr, devNull, out.file());
        prompt.Open("/f");
        EXPECT_EQ(prompt.ModalResult(), RA_Reprotect);
        EXPECT_TRUE(out.text().contains("no input", Qt::CaseInsensitive))
            << out.text().toStdString();
        ::close(devNull);
    }
    {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        ::close(fds[1]); // fds[0] now names nothing
        EXPECT_EQ(ClassifyInput(fds[0]), TerminalInputKind::None);
        TerminalReprotectPrompt prompt(nullptr, fds[0], nullptr);
        prompt.Open("/f");
        EXPECT_EQ(prompt.ModalResult(), RA_Reprotect);
    }
    {
        TempDir dir;
        const QString answers = dir.write("answers.txt", "c\n");
        const int fd = ::open(QFile::encodeName(answers).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ClassifyInput(fd), TerminalInputKind::Piped);
        TerminalReprotectPrompt prompt(nullptr, fd, nullptr);
        prompt.Open("/f");
        EXPECT_EQ(PollAnswer(prompt), RA_Cancel);
        ::close(fd);
    }
}

// A pseudo-terminal: the answer arrives when the line is complete, as a user types it.
TEST(TerminalReprotectPrompt, FromATerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_EQ(ClassifyInput(slave), TerminalInputKind::Terminal);

    TerminalReprotectPrompt prompt(nullptr, slave, nullptr);
    prompt.Open("/f");
    ASSERT_EQ(::write(master, "c", 1), 1);
    EXPECT_EQ(PollAnswer(prompt, 50), RA_Open); // no Enter yet
    ASSERT_EQ(::write(master, "\n", 1), 1);
    int answer = RA_Open;
    for (int i = 0; i < 2000 && answer == RA_Open; ++i) {
        answer = prompt.ModalResult();
        ::usleep(1000); // the line discipline hands the line over on its own time
    }
    EXPECT_EQ(answer, RA_Cancel);
    ::close(slave);
    ::close(master);
}

// Ctrl+C answers "protect again", also with the input still open; so does closing the prompt.
TEST(TerminalReprotectPrompt, CtrlCAndClose) {
    {
        Pipe pipe;
        ConsoleIdle idle;
        Output out;
        TerminalReprotectPrompt prompt(&idle, pipe.readEnd(), out.file());
        prompt.Open("/f");
        EXPECT_EQ(prompt.ModalResult(), RA_Open);
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_EQ(prompt.ModalResult(), RA_Reprotect);
        pipe.write("c\n"); // too late
        EXPECT_EQ(prompt.ModalResult(), RA_Reprotect);
        EXPECT_TRUE(out.text().contains("interrupted", Qt::CaseInsensitive))
            << out.text().toStdString();
    }
    {
        Pipe pipe;
        TerminalReprotectPrompt prompt(nullptr, pipe.readEnd(), nullptr);
        prompt.Open("/f");
        EXPECT_EQ(prompt.ModalResult(), RA_Open);
        prompt.Close();
        EXPECT_EQ(prompt.ModalResult(), RA_Reprotect);
    }
}

struct WindowCase {
    const char* name;
    QByteArray input;
    bool endInput;
    bool closes;
};

class FolderWindowInput : public ::testing::TestWithParam<WindowCase> {};

TEST_P(FolderWindowInput, ClosesOnEnterAndAtTheEnd) {
    const WindowCase& c = GetParam();
    TempDir dir;
    Pipe pipe;
    Output out;
    TerminalFolderWindow window(nullptr, pipe.readEnd(), out.file());
    ASSERT_TRUE(window.Open(dir.path()));
    EXPECT_TRUE(window.IsOpen());
    pipe.write(c.input);
    if (c.endInput)
        pipe.closeWrite();
    if (c.closes) {
        EXPECT_TRUE(PollClosed(window));
    } else {
        EXPECT_FALSE(PollClosed(window, 50));
    }
    EXPECT_TRUE(out.text().contains(dir.path())) << out.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, FolderWindowInput,
                         ::testing::Values(WindowCase{"enter", "\n", false, true},
                                           WindowCase{"text_and_enter", "done\n", false, true},
                                           WindowCase{"end_of_input", "", true, true},
                                           WindowCase{"text_without_enter", "do", false, false},
                                           WindowCase{"nothing_yet", "", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalFolderWindow, NoInputCtrlCAndMissingDrive) {
    TempDir dir;
    {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(devNull, 0);
        Output out;
        TerminalFolderWindow window(nullptr, devNull, out.file());
        EXPECT_TRUE(window.Open(dir.path())); // shown, and closed again at once
        EXPECT_FALSE(window.IsOpen());
        EXPECT_TRUE(out.text().contains("no input", Qt::CaseInsensitive))
            << out.text().toStdString();
        ::close(devNull);
    }
    {
        Pipe pipe;
        ConsoleIdle idle;
        TerminalFolderWindow window(&idle, pipe.readEnd(), nullptr);
        ASSERT_TRUE(window.Open(dir.path()));
        EXPECT_TRUE(window.IsOpen());
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_FALSE(window.IsOpen());
        EXPECT_EQ(pipe.rest(), QByteArray()); // nothing was there, nothing taken
    }
    {
        Pipe pipe;
        Output out;
        TerminalFolderWindow window(nullptr, pipe.readEnd(), out.file());
        EXPECT_FALSE(window.Open(dir.file("missing")));
        EXPECT_FALSE(window.IsOpen());
        EXPECT_FALSE(window.Open(QString()));
        EXPECT_EQ(out.text(), QString());
        ASSERT_TRUE(window.Open(dir.path()));
        window.Close();
        EXPECT_FALSE(window.IsOpen());
    }
}

} // namespace
} // namespace qv

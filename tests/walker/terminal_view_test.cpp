// The command line's progress view: a redrawn bar on a terminal that counts bytes, plain lines
// into a log only when asked, nothing at all otherwise.

#include "app/cli/TerminalProgressView.h"
#include "settings/Obj_TransLang.h"
#include "tests/support/StreamText.h"
#include "tests/support/TempDir.h"

#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace qv {
namespace {

using test::TempDir;

// Every test reads what the view wrote through this one shared helper.
QString Drain(FILE* f) {
    return test::StreamText(f);
}

// The frames a bar drew, without the erase sequence and the final line end.
QStringList Frames(const QString& text) {
    // Each redraw starts with a carriage return, so splitting on '\r' yields one frame per draw;
    // for "\r[a\033[K\r[b\033[K\n" the result is "[a" and "[b".
    QStringList frames;
    for (QString frame : text.split('\r', Qt::SkipEmptyParts))
        frames << frame.remove("\033[K").remove('\n');
    return frames;
}

int Columns(const QString& text) {
    // Code points in the three listed ranges count as two terminal columns and all others as one,
    // so "ab" followed by one character from the first range measures 4.
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                         (c >= 0xFF00 && c <= 0xFF60)
                     ? 2
                     : 1;
    return width;
}

void Walk(IProgressView& view, const TempDir& dir, int files) {
    // Creates the given number of one-byte files named file0.txt, file1.txt and so on under r,
    // then runs a real walk over that folder with the view attached; OnFile is set to a no-op so
    // the walk has a callback to call.
    for (int i = 0; i < files; ++i)
        dir.write(QString("r/file%1.txt").arg(i), "x");
    TFileProgress walker(*LinuxPlatform().files);
    walker.OnFile = [](const QString&) {};
    walker.RunOne(&view, dir.file("r"), true);
}

// Sets the global interface language for one scope and puts back the previous value on
// destruction, so a test's language never leaks into the tests after it.
struct LanguageScope {
    explicit LanguageScope(TLanguage language) : saved(g_CurLanguage) { g_CurLanguage = language; }
    ~LanguageScope() { g_CurLanguage = saved; }
    TLanguage saved;
};

TEST(TerminalProgressView, StyleFollowsTheStreamAndTheOptions) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    int master = -1, slave = -1;
    // The slave end of a pseudo-terminal gives the view a stream that is a terminal, while the
    // temporary file is not one.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    FILE* terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);

    // The table reads: on a terminal a bar unless quiet; on a file plain lines only when lines are
    // asked for; quiet wins over both; a null stream gets no view whatever the options.
    struct Case {
        FILE* out;
        bool lines, quiet;
        ProgressStyle expected;
    } cases[] = {
        {terminal, false, false, ProgressStyle::Bar}, {terminal, true, false, ProgressStyle::Bar},
        {terminal, false, true, ProgressStyle::None}, {file, false, false, ProgressStyle::None},
        {file, true, false, ProgressStyle::Lines},    {file, true, true, ProgressStyle::None},
        {nullptr, true, false, ProgressStyle::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressStyleFor(c.out, c.lines, c.quiet), c.expected)
            << (c.out == terminal ? "terminal" : "file") << " lines=" << c.lines
            << " quiet=" << c.quiet;
    // Closing the stream also closes the slave descriptor, so only the master needs a separate
    // close.
    std::fclose(terminal);
    ::close(master);
    std::fclose(file);
}

TEST(TerminalProgressView, NothingWithoutATerminalUnlessAsked) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TerminalProgressView view(out, ProgressStyle::None);
    TempDir dir;
    // With style None, twenty walked files leave the stream empty.
    Walk(view, dir, 20);
    EXPECT_EQ(Drain(out), "");
    std::fclose(out);
}

TEST(TerminalProgressView, PlainLinesCountFilesAndShowNames) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const LanguageScope english(Lang_EN);
    TerminalProgressView view(out, ProgressStyle::Lines);
    TempDir dir;
    Walk(view, dir, 250);
    view.Finish(nullptr); // a second Finish adds nothing
    const QStringList lines = Drain(out).split('\n', Qt::SkipEmptyParts);
    std::fclose(out);

    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "0%");
    EXPECT_TRUE(lines.last().startsWith("100%  250 of 250 files  file"))
        << lines.last().toStdString();
    int previous = -1;
    // Each line is a percent, optionally followed by the count done and the current name; percents
    // must rise strictly, and with 0% first, 100% last and 101 lines in all, every value from 0 to
    // 100 appears exactly once.
    const QRegularExpression form("^(\\d+)%(  (\\d+) of 250 files  file\\d+\\.txt)?$");
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = form.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_GT(m.captured(1).toInt(), previous);
        previous = m.captured(1).toInt();
    }
    EXPECT_EQ(lines.size(), 101); // one line per percent
}

TEST(TerminalProgressView, OneLargeFileMovesTheBarByItsBytes) {
    qputenv("COLUMNS", "100");
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const LanguageScope english(Lang_EN);
    qint64 now = 0;
    // The clock is a lambda that reads now by reference, so the test moves time forward by hand
    // between calls; 2000 on this clock is the two seconds named below.
    TerminalProgressView view(out, ProgressStyle::Bar, false, [&] { return now; });
    // One gibibyte, so a quarter of it is 256 MiB.
    const qint64 size = qint64(1) << 30;
    view.Start(nullptr);
    view.SetTotalSize(1, size);
    view.SetTotalPercent(100); // the walk's count of files started says nothing here
    view.SetFileName("big.iso", size);
    // The name is set but no bytes are read yet, so the total stays at 0 even though 100 was just
    // reported.
    EXPECT_EQ(view.TotalPercent(), 0);
    now += 2000;
    view.SetFilePercent(25);
    EXPECT_EQ(view.TotalPercent(), 25);
    // A quarter in two seconds: 128 MiB/s, six seconds to go.
    const QString quarter = Frames(Drain(out)).last();
    EXPECT_TRUE(quarter.contains(" 25%")) << quarter.toStdString();
    EXPECT_TRUE(quarter.contains("128 MiB/s")) << quarter.toStdString();
    EXPECT_TRUE(quarter.contains("0:06 left")) << quarter.toStdString();
    now += 6000;
    view.SetFilePercent(100);
    view.Finish(nullptr);
    EXPECT_TRUE(Frames(Drain(out)).last().contains("100%"));
    std::fclose(out);
    // COLUMNS is cleared so the width set here does not reach later tests.
    qunsetenv("COLUMNS");
}

TEST(TerminalProgressView, BarFitsTheWidthInEveryLanguage) {
    // At 208 characters the name is longer than any width tried, so the bar must shorten it.
    const QString longName = QString(200, 'n') + "-end.txt";
    for (const TLanguage language : {Lang_EN, Lang_CH, Lang_JA, Lang_RU}) {
        const LanguageScope scope(language);
        for (const int columns : {100, 60, 30}) {
            qputenv("COLUMNS", QByteArray::number(columns));
            FILE* out = std::tmpfile();
            ASSERT_NE(out, nullptr);
            qint64 now = 0;
            TerminalProgressView view(out, ProgressStyle::Bar, false, [&] { return now; });
            view.Start(nullptr);
            view.SetStopEnabled(true);
            // Two files of 2000 bytes in all; half of the 1000-byte first file is 500 bytes, which
            // is the 25% checked below.
            view.SetTotalSize(2, 2000);
            view.SetFileName(longName, 1000);
            now += 5000;
            view.SetFilePercent(50);
            view.Finish(nullptr);
            // Finish is called twice to show that the bar ends with exactly one line end however
            // often it is finished.
            view.Finish(nullptr);
            const QString text = Drain(out);
            std::fclose(out);
            EXPECT_TRUE(text.startsWith("\r[")) << columns;
            EXPECT_EQ(text.count('\n'), 1);
            const QStringList frames = Frames(text);
            // Every frame must stay strictly narrower than the terminal, with wide characters
            // measured as two columns.
            for (const QString& frame : frames)
                EXPECT_LT(Columns(frame), columns) << columns << ": " << frame.toStdString();
            const QString last = frames.last();
            EXPECT_TRUE(last.contains(" 25%")) << last.toStdString();
            EXPECT_TRUE(last.contains("end.txt")) << last.toStdString();
            // Only at 100 columns is there room for the ellipsis that marks the shortened name,
            // the Ctrl+C hint enabled above and the speed; narrower bars need only keep the
            // percent and the end of the name.
            if (columns == 100) {
                EXPECT_TRUE(last.contains("...")) << last.toStdString();
                EXPECT_TRUE(last.contains("Ctrl+C")) << last.toStdString();
                EXPECT_TRUE(last.contains("/s")) << last.toStdString();
            }
        }
    }
    qunsetenv("COLUMNS");
}

TEST(TerminalProgressView, CodedStoreNamesAreShownAsTheirPlainNames) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The third constructor argument turns on reading coded store names; a name not in that form,
    // such as notes.txt, is shown unchanged, and with the argument false even a coded name is
    // shown as written.
    TerminalProgressView coded(out, ProgressStyle::Lines, true);
    coded.Start(nullptr);
    coded.SetFileName("612E747874.RN", 1); // "a.txt"
    EXPECT_EQ(coded.FileName(), "a.txt");
    coded.SetFileName("notes.txt", 1);
    EXPECT_EQ(coded.FileName(), "notes.txt");
    TerminalProgressView plain(out, ProgressStyle::Lines, false);
    plain.Start(nullptr);
    plain.SetFileName("612E747874.RN", 1);
    EXPECT_EQ(plain.FileName(), "612E747874.RN");
    std::fclose(out);
}

TEST(TerminalProgressView, ControlCharactersInNamesAreMadeVisible) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TerminalProgressView view(out, ProgressStyle::Lines);
    view.Start(nullptr);
    view.SetTotalSize(1, 10);
    // The name carries an escape and a bell character; both must come out as visible \x1B and \x07
    // text, so a file name cannot send control sequences to the terminal.
    view.SetFileName(QString("evil\033]0;title\007.txt"), 10);
    view.SetFilePercent(100);
    view.Finish(nullptr);
    const QString text = Drain(out);
    std::fclose(out);
    EXPECT_FALSE(text.contains(QChar(0x1B)));
    EXPECT_FALSE(text.contains(QChar(0x07)));
    EXPECT_TRUE(text.contains("evil\\x1B]0;title\\x07.txt")) << text.toStdString();
}

} // namespace
} // namespace qv

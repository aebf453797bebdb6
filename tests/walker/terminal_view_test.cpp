// The command line's progress view: plain lines into a log, a redrawn bar on a terminal.

#include "app/cli/TerminalProgressView.h"
#include "tests/support/TempDir.h"

#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::TempDir;

QString Drain(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        all.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(all);
}

void Walk(IProgressView& view, const TempDir& dir, int files) {
    for (int i = 0; i < files; ++i)
        dir.write(QString("r/file%1.txt").arg(i), "x");
    TFileProgress walker(*LinuxPlatform().files);
    walker.OnFile = [](const QString&) {};
    walker.RunOne(&view, dir.file("r"), true);
}

TEST(TerminalProgressView, PlainLinesWhenNotATerminal) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TerminalProgressView view(out);
    EXPECT_FALSE(view.IsTerminal());
    TempDir dir;
    Walk(view, dir, 250);
    view.Finish(nullptr); // a second Finish adds nothing
    const QStringList lines = Drain(out).split('\n', Qt::SkipEmptyParts);
    std::fclose(out);

    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "0%");
    EXPECT_EQ(lines.last(), "100%");
    int previous = -1;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = QRegularExpression("^(\\d+)%$").match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_GT(m.captured(1).toInt(), previous);
        previous = m.captured(1).toInt();
    }
    EXPECT_EQ(lines.size(), 101); // 0% and one line per step of 250 files (2%..100%, 1% steps)
}

TEST(TerminalProgressView, BarRedrawnInPlaceOnATerminal) {
    qputenv("COLUMNS", "80");
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TerminalProgressView view(out, 1);
    view.Start(nullptr);
    view.SetStopEnabled(true);
    const QString longName = QString(200, 'n') + "-end.txt";
    view.SetFileName(longName, 10);
    view.SetFilePercent(50);
    view.SetTotalPercent(40);
    view.Finish(nullptr);
    view.Finish(nullptr);
    const QString text = Drain(out);
    std::fclose(out);

    // Narrower: the hint gives way, the bar stays within the line.
    qputenv("COLUMNS", "40");
    FILE* narrow = std::tmpfile();
    ASSERT_NE(narrow, nullptr);
    TerminalProgressView small(narrow, 1);
    small.Start(nullptr);
    small.SetStopEnabled(true);
    small.SetFileName(longName, 10);
    small.Finish(nullptr);
    QString narrowText = Drain(narrow);
    std::fclose(narrow);
    qunsetenv("COLUMNS");
    for (QString frame : narrowText.split('\r', Qt::SkipEmptyParts)) {
        frame.remove("\033[K").remove('\n');
        EXPECT_LT(frame.size(), 40) << frame.toStdString();
        EXPECT_TRUE(frame.startsWith("[")) << frame.toStdString();
    }

    EXPECT_TRUE(text.startsWith("\r["));
    EXPECT_TRUE(text.endsWith("\n"));
    EXPECT_EQ(text.count('\n'), 1);
    const QStringList frames = text.split('\r', Qt::SkipEmptyParts);
    const QString last = frames.last();
    EXPECT_TRUE(last.contains(" 40%")) << last.toStdString();
    EXPECT_TRUE(last.contains(" 50%")) << last.toStdString();
    EXPECT_TRUE(last.contains("...")) << last.toStdString();
    EXPECT_TRUE(last.contains("-end.txt")) << last.toStdString();
    EXPECT_TRUE(last.contains("Ctrl+C")) << last.toStdString();
    for (QString frame : frames) {
        frame.remove("\033[K").remove('\n');
        EXPECT_LT(frame.size(), 80) << frame.toStdString();
    }
}

} // namespace
} // namespace qv

/*
 * Draws the engine's progress on a stream in one of two forms: a one-line bar redrawn in place on
 * a terminal, or plain percent lines where no terminal shows them (or nothing at all).
 * ProgressStyleFor picks the form, and the engine drives the view through Start, SetTotalSize, the
 * file and percent setters, and Finish. Each setter ends in Draw, which redraws the bar at most
 * every 100 ms and prints a plain line only when the percent has changed. The total percent comes
 * from bytes when a total size is known, from file counts when that total is zero, and otherwise
 * from the walker's own percent.
 */
#include "app/cli/TerminalProgressView.h"

#include "app/cli/CliSupport.h"
#include "app/cli/CliTexts.h"
#include "crypto/Obj_Encryption.h"
#include "platform/Terminal.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <memory>

namespace qv {

namespace {

// The widest bar, the narrowest bar still worth drawing, and the columns kept for the file name
// before the hint and the rate give way.
constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 5;
constexpr int kMinNameRoom = 12;
constexpr int kRedrawMs = 100;
// Below this the rate says more about the start than about the disk.
constexpr qint64 kRateAfterMs = 1000;

// Code points in these ranges are counted as two terminal columns; all others as one.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Columns the text takes on a terminal: East Asian wide characters take two.
int Width(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += IsWide(c) ? 2 : 1;
    return width;
}

// The end of text that fits in columns, "..." first when something was cut.
QString RightColumns(const QString& text, int columns) {
    // Text that already fits comes back unchanged, without the "..." prefix.
    if (Width(text) <= columns)
        return text;
    const QList<uint> all = text.toUcs4();
    // The count starts at 3 for the "..." and takes characters from the end while they fit:
    // "abcdefgh" in 6 columns keeps "fgh", giving "...fgh".
    int width = 3;
    qsizetype first = all.size();
    while (first > 0) {
        const int w = IsWide(all[first - 1]) ? 2 : 1;
        if (width + w > columns)
            break;
        width += w;
        --first;
    }
    const QList<uint> kept = all.mid(first);
    return QLatin1String("...") +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.data()), kept.size());
}

// Divides by 1024 up to TiB, with one decimal below 100 of a unit (none for plain bytes): 1536
// gives "1.5 KiB" and 153600 gives "150 KiB".
QString Bytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes, 'f', unit == 0 || bytes >= 100 ? 0 : 1) + QLatin1Char(' ') +
           QLatin1String(kUnits[unit]);
}

// Minutes are padded to two digits only when hours are shown: 75 gives "1:15", 3725 gives
// "1:02:05".
QString Duration(qint64 seconds) {
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(
        h > 0 ? QString::number(m).rightJustified(2, '0') : QString::number(m),
        QString::number(s).rightJustified(2, '0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

} // namespace

// Bar only on a terminal; lines elsewhere only when "--progress" asked for them.
ProgressStyle ProgressStyleFor(FILE* out, bool linesAsked, bool quiet) {
    if (quiet || !out)
        return ProgressStyle::None;
    if (IsTerminal(::fileno(out)))
        return ProgressStyle::Bar;
    return linesAsked ? ProgressStyle::Lines : ProgressStyle::None;
}

TerminalProgressView::TerminalProgressView(FILE* out, ProgressStyle style, bool plainNames,
                                           Clock clock)
    : m_out(out), m_style(out ? style : ProgressStyle::None), m_plainNames(plainNames),
      m_clock(std::move(clock)) {
    // A started timer is shared into the lambda, so every copy of the clock keeps it alive.
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

int TerminalProgressView::Columns() const {
    // The terminal's own width first, then COLUMNS, then 80.
    const int terminal = TerminalColumns(::fileno(m_out));
    if (terminal > 0)
        return terminal;
    const int columns = qEnvironmentVariableIntValue("COLUMNS");
    return columns > 0 ? columns : 80;
}

void TerminalProgressView::Start(const void*) {
    m_visible = true;
    m_walkPercent = 0;
    m_file = 0;
    m_totalFiles = 0;
    // -1 means the total is not known yet, so TotalPercent uses the walker's percent.
    m_totalBytes = -1;
    m_started = 0;
    m_finishedBytes = 0;
    m_fileSize = 0;
    m_fileName.clear();
    // -1 makes the first line and the first bar draw unconditionally.
    m_lastLinePercent = -1;
    m_lastDrawMs = -1;
    m_startMs = m_clock();
    Draw(true);
}

void TerminalProgressView::Finish(const void*) {
    // A stopped walk finishes the view twice: once on Stop, once when it unwinds.
    if (!m_visible)
        return;
    Draw(true);
    if (m_style == ProgressStyle::Bar) {
        std::fputs("\n", m_out);
        std::fflush(m_out);
    }
    m_visible = false;
}

void TerminalProgressView::SetTotalSize(quint32 files, qint64 bytes) {
    m_totalFiles = files;
    m_totalBytes = qMax<qint64>(0, bytes);
    // The counting pass took time the rate must not include.
    m_startMs = m_clock();
}

void TerminalProgressView::SetFileName(const QString& fileName, qint64 fileSize) {
    // The previous file counts as fully done once the next one starts.
    if (m_started > 0)
        m_finishedBytes += m_fileSize;
    ++m_started;
    m_fileSize = qMax<qint64>(0, fileSize);
    m_fileName = fileName;
    QString plain;
    if (m_plainNames && TEncryption::GetDecodedName(fileName, plain))
        m_fileName = plain;
    m_file = 0;
    Draw(false);
}

void TerminalProgressView::SetFilePercent(quint8 percent) {
    m_file = qMin<quint8>(percent, 100);
    Draw(false);
}

void TerminalProgressView::SetTotalPercent(quint8 percent) {
    m_walkPercent = qMin<quint8>(percent, 100);
    Draw(false);
}

void TerminalProgressView::SetStopEnabled(bool enabled) {
    m_stopEnabled = enabled;
}

qint64 TerminalProgressView::DoneBytes() const {
    // Finished bytes plus the current file's share: 1000 finished and a 400-byte file at 50% give
    // 1200.
    return m_finishedBytes + m_fileSize * m_file / 100;
}

int TerminalProgressView::TotalPercent() const {
    if (m_totalBytes > 0)
        return int(qBound<qint64>(qint64(0), DoneBytes() * 100 / m_totalBytes, qint64(100)));
    // With no bytes to go by, files count, and the current one only once it is at 100%: 3 started
    // of 4 with the third at 40% gives 2 done, 50%.
    if (m_totalBytes == 0 && m_totalFiles > 0) {
        const quint32 done = m_started - (m_started > 0 && m_file < 100 ? 1 : 0);
        return int(qMin<quint64>(100, quint64(done) * 100 / m_totalFiles));
    }
    return m_walkPercent;
}

void TerminalProgressView::Draw(bool force) {
    if (!m_visible || m_style == ProgressStyle::None)
        return;
    if (m_style == ProgressStyle::Lines) {
        const int percent = TotalPercent();
        // Repeating percents print nothing, so a log gets one line per change.
        if (percent == m_lastLinePercent)
            return;
        m_lastLinePercent = percent;
        QString line = QStringLiteral("%1%").arg(percent);
        if (m_totalFiles > 0) {
            const quint32 done = m_started - (m_started > 0 && m_file < 100 ? 1 : 0);
            line += QLatin1String("  ") +
                    CliText("Cli_ProgressFiles")
                        .arg(QString::number(done), QString::number(m_totalFiles));
        }
        if (!m_fileName.isEmpty())
            line += QLatin1String("  ") + VisibleText(m_fileName);
        std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), m_out);
        std::fflush(m_out);
        return;
    }
    const qint64 now = m_clock();
    // force (from Start and Finish) skips the throttle, so the first and last states always show.
    if (!force && m_lastDrawMs >= 0 && now - m_lastDrawMs < kRedrawMs)
        return;
    m_lastDrawMs = now;
    DrawBar();
}

void TerminalProgressView::DrawBar() {
    // The last column stays free, so that no terminal wraps the line. The hint goes first,
    // then the rate, then the bar shrinks; the file name takes what is left.
    const int width = Columns() - 1;
    const int percent = TotalPercent();
    const QString totalText = QStringLiteral("%1%").arg(percent, 3);

    QString stats;
    const qint64 elapsed = m_clock() - m_startMs;
    const qint64 done = DoneBytes();
    // A rate needs a known total and at least a second of work since the counting pass ended.
    if (m_totalBytes > 0 && elapsed >= kRateAfterMs && done > 0) {
        const double rate = double(done) * 1000.0 / double(elapsed);
        stats = QLatin1String("  ") + Bytes(rate) + QLatin1String("/s");
        // Remaining seconds are rounded: 50 MiB done in 10 s is 5 MiB/s, so 150 MiB left gives
        // "0:30".
        const qint64 left = qint64(double(m_totalBytes - done) / rate + 0.5);
        stats += QLatin1String("  ") + CliText("Cli_ProgressRemaining").arg(Duration(left));
    }
    QString hint = m_stopEnabled
                       ? QLatin1String("  (") + CliText("Cli_ProgressStop") + QLatin1Char(')')
                       : QString();
    QString name = VisibleText(m_fileName);
    const QString nameGap = name.isEmpty() ? QString() : QStringLiteral("  ");

    const auto fixed = [&] { return Width(totalText) + Width(stats) + Width(hint); };
    if (fixed() + 2 + kBarWidth + kMinNameRoom > width)
        hint.clear();
    if (fixed() + 2 + kMinBarWidth + kMinNameRoom > width)
        stats.clear();
    // The 3 is "[", "]" and the space after them. Example: 79 usable columns, "100%" and nothing
    // else fixed gives 79-4-3-12=60, capped at 30.
    const int barWidth = qBound(0, width - fixed() - 3 - kMinNameRoom, kBarWidth);

    QString line;
    if (barWidth >= kMinBarWidth) {
        // Rounded down: 45% of a 30-wide bar fills 13 cells.
        const int filled = percent * barWidth / 100;
        line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
               QString(barWidth - filled, QLatin1Char('.')) + QLatin1String("] ");
    }
    line += totalText + stats;
    const int room = width - Width(line) - Width(hint) - Width(nameGap);
    // Under 4 columns the name is dropped, as "..." plus one character would not say anything.
    name = room < 4 ? QString() : RightColumns(name, room);
    line += (name.isEmpty() ? QString() : nameGap + name) + hint;
    // A last hard cut keeps at least one character should the line still be too wide.
    if (Width(line) > width)
        line = line.left(qMax(1, width));
    // Carriage return, the line, then clear what a longer earlier line left behind.
    std::fprintf(m_out, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(m_out);
}

} // namespace qv

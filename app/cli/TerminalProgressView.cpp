#include "app/cli/TerminalProgressView.h"

#include "app/cli/CliSupport.h"
#include "platform/Terminal.h"

#include <QByteArray>

namespace qv {

namespace {

constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 5;
constexpr int kMinNameRoom = 12;
constexpr int kRedrawMs = 100;

} // namespace

TerminalProgressView::TerminalProgressView(FILE* out, int isTerminal)
    : m_out(out), m_terminal(isTerminal < 0 ? qv::IsTerminal(::fileno(out)) : isTerminal != 0) {}

int TerminalProgressView::Columns() const {
    const int terminal = TerminalColumns(::fileno(m_out));
    if (terminal > 0)
        return terminal;
    const int columns = qEnvironmentVariableIntValue("COLUMNS");
    return columns > 0 ? columns : 80;
}

void TerminalProgressView::Start(const void*) {
    m_visible = true;
    m_total = 0;
    m_file = 0;
    m_fileName.clear();
    m_lastLinePercent = -1;
    m_lastDraw.invalidate();
    Draw(true);
}

void TerminalProgressView::Finish(const void*) {
    // A stopped walk finishes the view twice: once on Stop, once when it unwinds.
    if (!m_visible)
        return;
    Draw(true);
    if (m_terminal)
        std::fputs("\n", m_out);
    m_visible = false;
    std::fflush(m_out);
}

void TerminalProgressView::SetFileName(const QString& fileName, qint64) {
    m_fileName = fileName;
    m_file = 0;
    Draw(false);
}

void TerminalProgressView::SetFilePercent(quint8 percent) {
    m_file = qMin<quint8>(percent, 100);
    Draw(false);
}

void TerminalProgressView::SetTotalPercent(quint8 percent) {
    m_total = qMin<quint8>(percent, 100);
    Draw(false);
}

void TerminalProgressView::SetStopEnabled(bool enabled) {
    m_stopEnabled = enabled;
}

void TerminalProgressView::Draw(bool force) {
    if (!m_visible)
        return;
    if (!m_terminal) {
        // One line per step of the total, so that a log shows how far a run came.
        if (m_total != m_lastLinePercent) {
            m_lastLinePercent = m_total;
            std::fprintf(m_out, "%d%%\n", int(m_total));
            std::fflush(m_out);
        }
        return;
    }
    if (!force && m_lastDraw.isValid() && m_lastDraw.elapsed() < kRedrawMs)
        return;
    m_lastDraw.start();

    // The last column stays free, so that no terminal wraps the line. The bar shrinks first,
    // then the hint goes, and the file name takes what is left.
    const int width = Columns() - 1;
    const QString totalText = QStringLiteral("%1%").arg(int(m_total), 3);
    const QString fileText =
        m_fileName.isEmpty() ? QString() : QStringLiteral("  %1% ").arg(int(m_file), 3);
    const int barWidth =
        qBound(0, width - 3 - int(totalText.size() + fileText.size()) - kMinNameRoom, kBarWidth);
    QString line;
    if (barWidth >= kMinBarWidth) {
        const int filled = m_total * barWidth / 100;
        line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
               QString(barWidth - filled, QLatin1Char('.')) + QLatin1String("] ");
    }
    line += totalText + fileText;
    QString hint = m_stopEnabled ? QStringLiteral("  (Ctrl+C stops)") : QString();
    if (line.size() + hint.size() > width)
        hint.clear();
    const int room = width - int(line.size()) - int(hint.size());
    QString name = VisibleText(m_fileName);
    if (room < 4)
        name.clear();
    else if (name.size() > room)
        name = QLatin1String("...") + name.right(room - 3);
    line = (line + name + hint).left(qMax(1, width));
    // Carriage return, the line, then clear what a longer earlier line left behind.
    std::fprintf(m_out, "\r%s\033[K", line.toLocal8Bit().constData());
    std::fflush(m_out);
}

} // namespace qv

#include "app/gui/GuiIdle.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace qv {

TGuiIdle::TGuiIdle(int intervalMs, int budgetMs)
    : m_intervalMs(qMax(0, intervalMs)), m_budgetMs(qMax(1, budgetMs)) {}

void TGuiIdle::Idle() {
    if (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_intervalMs)
        return;
    if (!QCoreApplication::instance())
        return;
    ++m_turns;
    QCoreApplication::processEvents(QEventLoop::AllEvents, m_budgetMs);
    // Counted from the end of the turn: a long turn must not make the next one come at once.
    m_sinceLast.start();
}

} // namespace qv

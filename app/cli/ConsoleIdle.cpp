#include "app/cli/ConsoleIdle.h"

#include <QCoreApplication>

namespace qv {

void ConsoleIdle::Idle() {
    // The session's signals (a locked screen, a coming sleep) arrive as events.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (!m_interrupt.raised() || m_handled)
        return;
    m_handled = true;
    if (OnStopRequest)
        OnStopRequest();
}

bool ConsoleIdle::StopRequested() const {
    return m_interrupt.raised();
}

void ConsoleIdle::Reset() {
    m_handled = false;
    m_interrupt.rearm();
}

} // namespace qv

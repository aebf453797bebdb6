#include "app/cli/ConsoleIdle.h"

namespace qv {

void ConsoleIdle::Idle() {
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

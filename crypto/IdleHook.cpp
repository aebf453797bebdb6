/*
 * Idle lets pending Qt events run, at most once per interval.
 */
#include "crypto/IdleHook.h"

#include <QCoreApplication>

namespace qv {

EventLoopIdleHook::EventLoopIdleHook(int intervalMs) : m_intervalMs(intervalMs) {}

void EventLoopIdleHook::Idle() {
    // An unstarted timer is invalid, so the first call always runs.
    if (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_intervalMs)
        return;
    m_sinceLast.start();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace qv

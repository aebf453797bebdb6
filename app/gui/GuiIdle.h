#pragma once
// The windowed run's idle hook: at the points where long work on the user-interface thread
// pauses (between cipher chunks, per folder and per file of a walk), pending events run, so the
// progress window repaints and its Stop button is heard. A stop then reaches the work as a call
// made from inside Idle, on the same thread.

#include "crypto/IdleHook.h"

#include <QElapsedTimer>

namespace qv {

class TGuiIdle final : public IIdleHook {
public:
    // The cipher pauses about ten thousand times a second and even an idle event loop costs,
    // so events run at most every intervalMs; a burst of events (a repaint storm, a flood of
    // timers) holds the work up for at most budgetMs.
    explicit TGuiIdle(int intervalMs = 5, int budgetMs = 20);
    TGuiIdle(const TGuiIdle&) = delete;
    TGuiIdle& operator=(const TGuiIdle&) = delete;

    void Idle() override;

    // How often events were let run; for measurements.
    qint64 Turns() const { return m_turns; }

private:
    QElapsedTimer m_sinceLast;
    int m_intervalMs;
    int m_budgetMs;
    qint64 m_turns = 0;
};

} // namespace qv

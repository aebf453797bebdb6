#pragma once
// The command line's idle hook: Ctrl+C only raises a flag (all a signal handler may do); the next
// idle point sees it and asks the walk to stop, exactly as the progress window's Stop button would.
// A second Ctrl+C ends the program the usual way. Pending Qt events run there too, where the
// program has an event loop.

#include "crypto/IdleHook.h"
#include "platform/Terminal.h"

#include <functional>

namespace qv {

class ConsoleIdle final : public IIdleHook {
public:
    // Catches Ctrl+C until the destructor puts the previous handling back.
    ConsoleIdle() = default;
    ConsoleIdle(const ConsoleIdle&) = delete;
    ConsoleIdle& operator=(const ConsoleIdle&) = delete;

    // Bound to the walker's Stop. Called once, from Idle, after the first Ctrl+C.
    std::function<void()> OnStopRequest;

    void Idle() override;
    bool StopRequested() const;
    // Forgets a request that was already handled, for a new walk.
    void Reset();

private:
    InterruptFlag m_interrupt;
    bool m_handled = false;
};

} // namespace qv

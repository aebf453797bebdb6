#pragma once
// A hang-up (SIGHUP) and a polite kill (SIGTERM) delivered to a window as an ordinary event, so a
// window that must not just vanish (an open folder waits to be locked again) can close itself
// the usual way. The signal handler only writes a byte into a pipe; the event loop reads it.

#include <functional>
#include <memory>

namespace qv {

class EndSignals {
public:
    // onSignal runs on the thread of the event loop, with the signal's number, once per signal.
    // The handlers from before come back when the object goes. Objects nest: the newest one
    // hears the signals.
    explicit EndSignals(std::function<void(int)> onSignal);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // False when the pipe or the handlers could not be had; the signals then act as before.
    [[nodiscard]] bool active() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qv

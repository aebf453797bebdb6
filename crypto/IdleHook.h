#pragma once
// Long work on the user-interface thread calls an idle hook at fixed points (between cipher
// chunks, once per folder and per file of a walk). In a windowed run the hook lets pending
// events run, so the progress window repaints and its Stop button is heard; on the command line
// it looks for a stop request (Ctrl+C). Either way a stop reaches the work as a call made from
// inside the hook, on that thread. The hook never runs on a worker thread: files worked on
// there hear a stop through their strategy's Cancel, an atomic flag.

#include <QElapsedTimer>

namespace qv {

class IIdleHook {
public:
    virtual ~IIdleHook() = default;
    virtual void Idle() = 0;
};

// For work that has nobody to keep responsive.
class NullIdleHook final : public IIdleHook {
public:
    void Idle() override {}
};

// Lets the Qt event loop run pending events; at most every few milliseconds, because the
// cipher calls it about twelve thousand times per second and an idle event loop still costs.
class EventLoopIdleHook final : public IIdleHook {
public:
    explicit EventLoopIdleHook(int intervalMs = 10);
    void Idle() override;

private:
    QElapsedTimer m_sinceLast;
    int m_intervalMs;
};

} // namespace qv

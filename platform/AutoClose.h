#pragma once
// An open folder closes again by itself when the user walks away from it: the screen locks, the
// machine is about to sleep, or the session has been idle too long. The session tells us through
// D-Bus; where there is no bus or nobody answers, the watch simply stays silent.

#include <QObject>

#include <memory>

class QDBusConnection;

namespace qv {

// Why an open folder is to be closed again.
enum class TCloseReason { ScreenLocked, Sleep, Idle, TimeUp };

// Watches the session while a folder is open. Connects to what the buses offer; where they
// offer nothing, it simply never asks.
class TAutoCloseWatch : public QObject {
    Q_OBJECT
public:
    // idleSeconds 0: no idle watch.
    explicit TAutoCloseWatch(int idleSeconds = 0, QObject* parent = nullptr);
    // The same on buses of the caller's choosing (the system bus is where logind lives).
    TAutoCloseWatch(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                    int idleSeconds = 0, QObject* parent = nullptr);
    ~TAutoCloseWatch() override; // gives the sleep inhibitor back
    // Whether logind's sleep delay inhibitor is held.
    bool HoldsSleepInhibitor() const;
    // Gives the inhibitor back, once the folder is closed, so the machine may sleep.
    void ReleaseSleepInhibitor();
    // Whether ReleaseSleepInhibitor was called: sleep is not held back any more.
    bool Released() const;

signals:
    void CloseRequested(qv::TCloseReason why);

private:
    void RequestInhibitor();
    void WatchSessionLock();
    void ListenToSession(const QString& path);
    void PollIdle();

    struct State;
    std::unique_ptr<State> m_state;
};

// Ends a watch that may be inside one of its own signals: it goes silent now and is deleted once
// control is back in the event loop, giving back whatever it still holds.
void ReleaseAfterReturn(std::unique_ptr<TAutoCloseWatch> watch);

} // namespace qv

/*
 * Turns session events on D-Bus into at most one CloseRequested per watch: logind's
 * PrepareForSleep, the session's Lock, the screen saver's ActiveChanged, and idle time polled from
 * Mutter or the screen saver. TAutoCloseSignals receives the raw signals and forwards them to
 * lambdas set in the constructor, all of which pass through one gate on State::asked. While a
 * folder is open, a logind delay inhibitor is requested so that sleep waits for the close;
 * ReleaseSleepInhibitor or the sleep safety timer gives it back. Every reply arrives
 * asynchronously on the event loop's thread through QDBusPendingCallWatcher.
 */
#include "platform/AutoClose.h"

#include "platform/UniqueFd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace qv {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogin1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString kFdoScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString kMutterIdle = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kMutterIdlePath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");

// logind gives a delay inhibitor InhibitDelayMaxSec (5 s unless changed); letting go a little
// earlier means the machine never waits on us, even when the folder could not close in time.
constexpr int kSleepSafetyMs = 4000;
// Idle time is asked for rarely while the limit is far, and more often as it comes near.
constexpr int kIdlePollMaxMs = 15000;
// This is the floor for the next idle poll, so a limit that is almost reached is not asked about
// in a tight loop.
constexpr int kIdlePollMinMs = 1000;

} // namespace

// Receives the buses' signals; QtDBus can only deliver them to slots.
class TAutoCloseSignals : public QObject {
    Q_OBJECT
public:
    // The constructor sets these before any bus connects a slot; the slots call them unchecked, so
    // each must be set.
    std::function<void(bool)> onPrepareForSleep;
    std::function<void()> onLock;
    std::function<void(bool)> onScreenSaver;

public slots:
    void PrepareForSleep(bool start) { onPrepareForSleep(start); }
    void Lock() { onLock(); }
    void ActiveChanged(bool active) { onScreenSaver(active); }
};

// This records which idle source answered last; Unknown means the next poll tries Mutter first,
// then falls back to the screen saver.
enum class TIdleSource { Unknown, Mutter, ScreenSaver };

struct TAutoCloseWatch::State {
    State(const QDBusConnection& system, const QDBusConnection& session)
        : systemBus(system), sessionBus(session) {}

    QDBusConnection systemBus;
    QDBusConnection sessionBus;
    TAutoCloseSignals signalSink;
    // The constructor clamps this to zero or more; zero means no idle polling.
    int idleSeconds = 0;
    // Set by the first close request and never cleared.
    bool asked = false;

    // The descriptor logind returned for the delay inhibitor; sleep is held back only while it is
    // open.
    UniqueFd inhibitor;
    // This is true between sending Inhibit and its reply, so no second request goes out meanwhile.
    bool inhibitPending = false;
    // False while the inhibitor is not wanted: given back at the safety time during a sleep,
    // or for good once the caller says the folder is closed.
    bool wantInhibitor = true;
    // Only ReleaseSleepInhibitor sets this; after it, waking from sleep asks for no new inhibitor.
    bool folderClosed = false;
    // A single-shot timer, started when sleep begins while an inhibitor is held or on its way, and
    // stopped on wake or release.
    QTimer sleepSafety;

    QTimer idlePoll;
    TIdleSource idleSource = TIdleSource::Unknown;
    // Keeps at most one idle query outstanding.
    bool idlePending = false;
};

// Uses the process's default system and session buses.
TAutoCloseWatch::TAutoCloseWatch(int idleSeconds, QObject* parent)
    : TAutoCloseWatch(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), idleSeconds,
                      parent) {}

TAutoCloseWatch::TAutoCloseWatch(const QDBusConnection& systemBus,
                                 const QDBusConnection& sessionBus, int idleSeconds,
                                 QObject* parent)
    : QObject(parent), m_state(std::make_unique<State>(systemBus, sessionBus)) {
    State& s = *m_state;
    // A negative idle limit becomes zero, which turns the idle watch off.
    s.idleSeconds = std::max(0, idleSeconds);

    // Every close reason passes this gate, so CloseRequested is emitted once per watch whatever
    // arrives later.
    auto ask = [this](TCloseReason why) {
        if (m_state->asked)
            return;
        m_state->asked = true;
        emit CloseRequested(why);
    };

    s.sleepSafety.setSingleShot(true);
    s.sleepSafety.setInterval(kSleepSafetyMs);
    // At the safety time the inhibitor is dropped and wantInhibitor is cleared, so an Inhibit
    // reply still in flight is thrown away instead of holding sleep again.
    connect(&s.sleepSafety, &QTimer::timeout, this, [this] {
        m_state->wantInhibitor = false;
        m_state->inhibitor.reset();
    });

    s.signalSink.onPrepareForSleep = [this, ask](bool start) {
        State& st = *m_state;
        if (start) {
            // Even when the folder is already closing for another reason, the inhibitor keeps
            // the machine awake until it is done (or until the safety time).
            if (st.inhibitor.valid() || st.inhibitPending)
                st.sleepSafety.start();
            ask(TCloseReason::Sleep);
        } else {
            // PrepareForSleep(false) means the machine woke: unless the folder was closed
            // meanwhile, a new inhibitor is requested for the next sleep.
            st.sleepSafety.stop();
            if (!st.folderClosed) {
                st.wantInhibitor = true;
                RequestInhibitor();
            }
        }
    };
    s.signalSink.onLock = [ask] { ask(TCloseReason::ScreenLocked); };
    // Only the screen saver turning on counts; turning off is ignored.
    s.signalSink.onScreenSaver = [ask](bool active) {
        if (active)
            ask(TCloseReason::ScreenLocked);
    };

    // Without a system bus there is no sleep signal, inhibitor or session-lock watch; the
    // screen-saver and idle watches below need only the session bus.
    if (s.systemBus.isConnected()) {
        s.systemBus.connect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"),
                            &s.signalSink, SLOT(PrepareForSleep(bool)));
        RequestInhibitor();
        WatchSessionLock();
    }
    if (s.sessionBus.isConnected()) {
        // Subscribed at both paths, so a screen saver publishing at either one is heard.
        for (const QString& path :
             {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")})
            s.sessionBus.connect(kFdoScreenSaver, path, kFdoScreenSaver,
                                 QStringLiteral("ActiveChanged"), &s.signalSink,
                                 SLOT(ActiveChanged(bool)));
        s.sessionBus.connect(kGnomeScreenSaver, QStringLiteral("/org/gnome/ScreenSaver"),
                             kGnomeScreenSaver, QStringLiteral("ActiveChanged"), &s.signalSink,
                             SLOT(ActiveChanged(bool)));
        if (s.idleSeconds > 0) {
            s.idlePoll.setSingleShot(true);
            connect(&s.idlePoll, &QTimer::timeout, this, [this] { PollIdle(); });
            // An interval of 0 runs the first poll as soon as the event loop gets control, after
            // the constructor has returned.
            s.idlePoll.start(0);
        }
    }
}

TAutoCloseWatch::~TAutoCloseWatch() = default;

bool TAutoCloseWatch::HoldsSleepInhibitor() const {
    return m_state->inhibitor.valid();
}

bool TAutoCloseWatch::Released() const {
    return m_state->folderClosed;
}

// Clearing wantInhibitor as well makes both a pending Inhibit reply and a later wake leave the
// inhibitor unheld.
void TAutoCloseWatch::ReleaseSleepInhibitor() {
    State& s = *m_state;
    s.folderClosed = true;
    s.wantInhibitor = false;
    s.sleepSafety.stop();
    s.inhibitor.reset();
}

void TAutoCloseWatch::RequestInhibitor() {
    State& s = *m_state;
    // Nothing is asked for while an inhibitor is held, one is on its way, or none is wanted.
    if (s.inhibitor.valid() || s.inhibitPending || !s.wantInhibitor)
        return;
    // The inhibitor arrives as a file descriptor, so a bus that cannot pass descriptors never gets
    // one.
    if (!(s.systemBus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, "Inhibit");
    // These are the arguments to logind's Inhibit: what is held back, who holds it, why, and the
    // mode; a delay lock only postpones sleep.
    call << QStringLiteral("sleep") << QStringLiteral("Quillvault")
         << QStringLiteral("An open folder is protected again before the machine sleeps")
         << QStringLiteral("delay");
    s.inhibitPending = true;
    auto* watcher = new QDBusPendingCallWatcher(s.systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        State& st = *m_state;
        st.inhibitPending = false;
        // An error or an invalid descriptor leaves the watch without an inhibitor; another is
        // requested only after a later wake.
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid())
            return;
        // Our own copy: the reply's descriptor goes with the reply.
        UniqueFd fd(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
        // The duplicate is kept only if it is still wanted and none is held; otherwise fd is
        // dropped at the end of the lambda.
        if (st.wantInhibitor && !st.inhibitor.valid())
            st.inhibitor = std::move(fd);
    });
}

// Finds this process's logind session, by XDG_SESSION_ID when it is set and by PID otherwise, and
// subscribes to its Lock signal once the path arrives.
void TAutoCloseWatch::WatchSessionLock() {
    State& s = *m_state;
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    QDBusMessage call =
        sessionId.isEmpty()
            ? QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager,
                                             "GetSessionByPID")
                  << quint32(::getpid())
            : QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, "GetSession")
                  << QString::fromLocal8Bit(sessionId);
    const bool byId = !sessionId.isEmpty();
    auto* watcher = new QDBusPendingCallWatcher(s.systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, byId](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<QDBusObjectPath> reply = *w;
                State& st = *m_state;
                // When the lookup by PID fails, whether first or as the retry, no session-lock
                // watch is set up; screen-saver signals can still ask.
                if (reply.isError() || reply.value().path().isEmpty()) {
                    // A stale id (a shell started elsewhere): the session we run in is the one.
                    if (byId) {
                        auto* again = new QDBusPendingCallWatcher(
                            st.systemBus.asyncCall(
                                QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager,
                                                               "GetSessionByPID")
                                << quint32(::getpid())),
                            this);
                        connect(again, &QDBusPendingCallWatcher::finished, this,
                                [this](QDBusPendingCallWatcher* w2) {
                                    w2->deleteLater();
                                    QDBusPendingReply<QDBusObjectPath> r2 = *w2;
                                    if (!r2.isError() && !r2.value().path().isEmpty())
                                        ListenToSession(r2.value().path());
                                });
                    }
                    return;
                }
                ListenToSession(reply.value().path());
            });
}

void TAutoCloseWatch::ListenToSession(const QString& path) {
    State& s = *m_state;
    s.systemBus.connect(kLogin1, path, kLogin1Session, QStringLiteral("Lock"), &s.signalSink,
                        SLOT(Lock()));
}

// Asks the current idle source for the idle time and schedules the next poll; nothing is sent once
// a close was requested or while a query is outstanding.
void TAutoCloseWatch::PollIdle() {
    State& s = *m_state;
    if (s.asked || s.idlePending)
        return;
    // Mutter is queried whenever the screen saver has not been found to answer, the Unknown state
    // included.
    const bool mutter = s.idleSource != TIdleSource::ScreenSaver;
    QDBusMessage call =
        mutter ? QDBusMessage::createMethodCall(kMutterIdle, kMutterIdlePath, kMutterIdle,
                                                "GetIdletime")
               : QDBusMessage::createMethodCall(kFdoScreenSaver,
                                                QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                kFdoScreenSaver, "GetSessionIdleTime");
    s.idlePending = true;
    auto* watcher = new QDBusPendingCallWatcher(s.sessionBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, mutter](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                State& st = *m_state;
                st.idlePending = false;
                QDBusMessage reply = w->reply();
                qint64 idleMs = -1;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    bool ok = false;
                    const qint64 value = reply.arguments().constFirst().toLongLong(&ok);
                    // Mutter's answer is taken as milliseconds and the screen saver's as seconds:
                    // a screen-saver answer of 300 becomes 300000 ms.
                    if (ok && value >= 0)
                        idleMs = mutter ? value : value * 1000;
                }
                if (idleMs < 0) {
                    // Mutter is GNOME's only; elsewhere the screen saver may know. When neither
                    // answers, ask again now and then, in case one turns up.
                    if (mutter && st.idleSource == TIdleSource::Unknown) {
                        st.idleSource = TIdleSource::ScreenSaver;
                        PollIdle();
                        return;
                    }
                    // This is reached when the screen saver fails too, or when a source that used
                    // to answer fails; after 15 s the cycle starts again with Mutter.
                    st.idleSource = TIdleSource::Unknown;
                    st.idlePoll.start(kIdlePollMaxMs);
                    return;
                }
                st.idleSource = mutter ? TIdleSource::Mutter : TIdleSource::ScreenSaver;
                const qint64 limitMs = qint64(st.idleSeconds) * 1000;
                // With idleSeconds 300, an idle time of 300000 ms or more requests the close
                // through the same asked flag as the other reasons, and polling stops.
                if (idleMs >= limitMs) {
                    if (!st.asked) {
                        st.asked = true;
                        emit CloseRequested(TCloseReason::Idle);
                    }
                    return;
                }
                // The next poll comes when the limit could first be reached, kept between 1 s and
                // 15 s: 295000 ms idle waits 5000 ms, 10000 ms waits 15000 ms, and 299500 ms waits
                // 1000 ms.
                st.idlePoll.start(
                    int(std::clamp<qint64>(limitMs - idleMs, kIdlePollMinMs, kIdlePollMaxMs)));
            });
}

// Taking ownership lets a slot connected to CloseRequested end the watch from inside that signal
// without deleting the object during its own emit.
void ReleaseAfterReturn(std::unique_ptr<TAutoCloseWatch> watch) {
    if (!watch)
        return;
    // Cuts every receiver of CloseRequested so that nothing more arrives before deletion.
    QObject::disconnect(watch.get(), &TAutoCloseWatch::CloseRequested, nullptr, nullptr);
    // The destructor runs later from the event loop, and the inhibitor goes with the State.
    watch.release()->deleteLater();
}

} // namespace qv

#include "AutoClose.moc"

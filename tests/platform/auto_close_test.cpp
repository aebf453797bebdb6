/*
 * Tests TAutoCloseWatch, which emits CloseRequested with a reason on sleep, on a session lock, on
 * a screen saver turning on, or after too long an idle time, and which holds a logind delay
 * inhibitor. Each test starts two private dbus-daemons standing in for the system and session
 * buses. It registers fakes for logind, the screen savers and the Mutter idle monitor on a
 * fake-side connection, and gives the watch its own connections to the same buses. Signals are
 * sent from the fake side, and the Qt event loop is pumped by polling until a condition holds or a
 * deadline passes.
 */
#include "platform/AutoClose.h"
#include "tests/support/FakeSession.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using test::TempDir;

// QCoreApplication keeps references to argc and argv, so they are static and outlive it; one
// instance is created and shared by all tests.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "qv_test_platform";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Pumps events in slices of up to 20 ms with 5 ms pauses; the final call of done() lets a
// condition reached right at the deadline still count.
bool RunEventsUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Always runs for the full period; used to check that nothing happens.
void RunEventsFor(int ms) {
    RunEventsUntil([] { return false; }, ms);
}

using test::ConnectToPrivateBus;
using test::FakeLogin1;
using test::PrivateBus;
// Object path of the fake logind session that the watch resolves as its own when the session id is
// known.
const QString& kSessionPath = test::kFakeSessionPath;

QDBusConnection Connect(const QString& address) {
    return ConnectToPrivateBus(address);
}

// Exported with all its slots; GetIdletime answers idleMs and counts calls, so tests can see
// whether Mutter was asked.
class FakeMutterIdle : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    quint64 idleMs = 0;
    int calls = 0;
public slots:
    quint64 GetIdletime() {
        ++calls;
        return idleMs;
    }
};

// Answers in whole seconds; OfferScreenSavers registers it under both the freedesktop and the
// GNOME service name.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    uint idleSeconds = 0;
    int calls = 0;
public slots:
    uint GetSessionIdleTime() {
        ++calls;
        return idleSeconds;
    }
};

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvVar {
public:
    // std::getenv returns null for an unset variable, leaving m_old empty, so the destructor
    // unsets the variable instead of restoring a value.
    EnvVar(const char* name, std::optional<QByteArray> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = QByteArray(old);
        if (value)
            ::setenv(name, value->constData(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->constData(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; every caller here passes a
    // string literal.
    const char* m_name;
    std::optional<QByteArray> m_old;
};

enum class Bus { System, Session };

class AutoCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        FreshBuses();
    }
    // The watch goes first, releasing its inhibitor and connections while the buses still run.
    void TearDown() override { m_watch.reset(); }
    // Named connections stay registered in Qt until disconnected by name, so every name opened
    // during the test is dropped here.
    ~AutoCloseTest() override {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
    }

    // Each call starts new daemons, so services registered in an earlier case are gone; the idle
    // test relies on this.
    void FreshBuses() {
        m_systemBus = std::make_unique<PrivateBus>(m_dir, QStringLiteral("system"));
        m_sessionBus = std::make_unique<PrivateBus>(m_dir, QStringLiteral("session"));
        ASSERT_FALSE(m_systemBus->address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_FALSE(m_sessionBus->address().isEmpty()) << "dbus-daemon did not start";
        m_systemFake = Connect(m_systemBus->address());
        m_sessionFake = Connect(m_sessionBus->address());
        m_names << m_systemFake.name() << m_sessionFake.name();
        ASSERT_TRUE(m_systemFake.isConnected());
        ASSERT_TRUE(m_sessionFake.isConnected());
    }

    void OfferLogin1() {
        ASSERT_TRUE(m_systemFake.registerObject(QStringLiteral("/org/freedesktop/login1"),
                                                &m_login1, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_systemFake.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    void OfferScreenSavers() {
        ASSERT_TRUE(m_sessionFake.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                 &m_screenSaver, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_sessionFake.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ASSERT_TRUE(m_sessionFake.registerService(QStringLiteral("org.gnome.ScreenSaver")));
    }
    void OfferMutter() {
        ASSERT_TRUE(
            m_sessionFake.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                         &m_mutter, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_sessionFake.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    }

    void StartWatch(int idleSeconds = 0) {
        // The watch's connections are separate from the fakes', so signals the fakes send reach it
        // from another peer.
        QDBusConnection system = Connect(m_systemBus->address());
        QDBusConnection session = Connect(m_sessionBus->address());
        m_names << system.name() << session.name();
        m_watch = std::make_unique<TAutoCloseWatch>(system, session, idleSeconds);
        // Each request is recorded; tests count entries to check that the watch asks only once.
        QObject::connect(m_watch.get(), &TAutoCloseWatch::CloseRequested,
                         [this](TCloseReason why) { m_asked.push_back(why); });
    }

    void Emit(Bus bus, const QString& path, const QString& interface, const QString& name,
              const QVariantList& args) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        (bus == Bus::System ? m_systemFake : m_sessionFake).send(signal);
    }
    void PrepareForSleep(bool start) {
        Emit(Bus::System, QStringLiteral("/org/freedesktop/login1"),
             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
             {start});
    }

    TempDir m_dir;
    std::unique_ptr<PrivateBus> m_systemBus;
    std::unique_ptr<PrivateBus> m_sessionBus;
    // Unconnected placeholders until FreshBuses assigns real connections.
    QDBusConnection m_systemFake{QString()};
    QDBusConnection m_sessionFake{QString()};
    FakeLogin1 m_login1;
    FakeScreenSaver m_screenSaver;
    FakeMutterIdle m_mutter;
    QStringList m_names;
    std::unique_ptr<TAutoCloseWatch> m_watch;
    std::vector<TCloseReason> m_asked;
};

// One row per signal: where it is sent, its arguments, and the reason the watch must give for it.
struct SignalCase {
    const char* label;
    Bus bus;
    QString path;
    QString interface;
    QString name;
    QVariantList args;
    TCloseReason expected;
};

TEST_F(AutoCloseTest, EachSignalAsksOnceWithItsReason) {
    const std::vector<SignalCase> cases = {
        {"sleep",
         Bus::System,
         "/org/freedesktop/login1",
         "org.freedesktop.login1.Manager",
         "PrepareForSleep",
         {true},
         TCloseReason::Sleep},
        {"session lock",
         Bus::System,
         kSessionPath,
         "org.freedesktop.login1.Session",
         "Lock",
         {},
         TCloseReason::ScreenLocked},
        {"freedesktop screen saver",
         Bus::Session,
         "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         TCloseReason::ScreenLocked},
        {"freedesktop screen saver, short path",
         Bus::Session,
         "/ScreenSaver",
         "org.freedesktop.ScreenSaver",
         "ActiveChanged",
         {true},
         TCloseReason::ScreenLocked},
        {"GNOME screen saver",
         Bus::Session,
         "/org/gnome/ScreenSaver",
         "org.gnome.ScreenSaver",
         "ActiveChanged",
         {true},
         TCloseReason::ScreenLocked},
    };
    // Id 37 is one the fake logind knows, so the session is found by id.
    EnvVar session("XDG_SESSION_ID", QByteArray("37"));
    OfferLogin1();
    OfferScreenSavers();
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.label);
        m_asked.clear();
        StartWatch();
        // The signal is repeated until heard: the watch hears the session's signals only once
        // it has learned which session is ours.
        ASSERT_TRUE(RunEventsUntil([&] {
            Emit(c.bus, c.path, c.interface, c.name, c.args);
            RunEventsFor(50);
            return !m_asked.empty();
        }));
        // After the first request, the same signal, a sleep and another screen-saver signal must
        // not ask again.
        Emit(c.bus, c.path, c.interface, c.name, c.args);
        PrepareForSleep(true);
        Emit(Bus::Session, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged",
             {true});
        RunEventsFor(300);
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked.front(), c.expected);
        // A new watch per case, so the previous case's request does not carry over.
        m_watch.reset();
    }
}

TEST_F(AutoCloseTest, ScreenSaverGoingAwayAndResumeDoNotAsk) {
    OfferLogin1();
    OfferScreenSavers();
    StartWatch();
    // Holding the inhibitor shows that the watch has finished setting up with logind.
    ASSERT_TRUE(RunEventsUntil([&] { return m_watch->HoldsSleepInhibitor(); }));
    RunEventsFor(200);
    Emit(Bus::Session, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
         "ActiveChanged", {false});
    Emit(Bus::Session, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {false});
    // ActiveChanged false and a resume are the harmless halves of these signals.
    PrepareForSleep(false);
    RunEventsFor(500);
    EXPECT_TRUE(m_asked.empty());
    // Still listening: the real thing is heard.
    Emit(Bus::Session, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true});
    ASSERT_TRUE(RunEventsUntil([&] { return !m_asked.empty(); }));
    EXPECT_EQ(m_asked.front(), TCloseReason::ScreenLocked);
}

TEST_F(AutoCloseTest, FindsItsSessionByIdOrElseByProcess) {
    struct Case {
        std::optional<QByteArray> sessionId;
        int byId;
        int byPid;
    };
    // "99" stands for an id inherited from elsewhere that logind does not know.
    const std::vector<Case> cases = {
        {QByteArray("37"), 1, 0}, {std::nullopt, 0, 1}, {QByteArray("99"), 1, 1}};
    OfferLogin1();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionId ? c.sessionId->constData() : "unset");
        EnvVar session("XDG_SESSION_ID", c.sessionId);
        m_login1.byIdCalls = m_login1.byPidCalls = 0;
        m_asked.clear();
        StartWatch();
        ASSERT_TRUE(RunEventsUntil([&] {
            Emit(Bus::System, kSessionPath, "org.freedesktop.login1.Session", "Lock", {});
            RunEventsFor(50);
            return !m_asked.empty();
        }));
        EXPECT_EQ(m_asked.front(), TCloseReason::ScreenLocked);
        EXPECT_EQ(m_login1.byIdCalls, c.byId);
        EXPECT_EQ(m_login1.byPidCalls, c.byPid);
        m_watch.reset();
    }
}

TEST_F(AutoCloseTest, LockOfAnotherSessionIsNotOurs) {
    EnvVar session("XDG_SESSION_ID", QByteArray("37"));
    OfferLogin1();
    StartWatch();
    // Waits for the session lookup, then leaves time before the foreign lock is sent.
    ASSERT_TRUE(RunEventsUntil([&] { return m_login1.byIdCalls == 1; }));
    RunEventsFor(300);
    // Session _38 is not the one resolved for id 37, so its Lock must be ignored.
    Emit(Bus::System, "/org/freedesktop/login1/session/_38", "org.freedesktop.login1.Session",
         "Lock", {});
    RunEventsFor(500);
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(AutoCloseTest, TakesADelayInhibitorAndGivesItBackWhenTheFolderIsClosed) {
    OfferLogin1();
    StartWatch();
    ASSERT_TRUE(RunEventsUntil([&] { return m_watch->HoldsSleepInhibitor(); }));
    ASSERT_EQ(m_login1.inhibitors.size(), 1u);
    // Inhibit arguments: what is "sleep", who is "Quillvault", why is non-empty, and mode is
    // "delay".
    const QStringList args = m_login1.inhibitors.front().args;
    EXPECT_EQ(args.value(0), "sleep");
    EXPECT_EQ(args.value(1), "Quillvault");
    EXPECT_FALSE(args.value(2).isEmpty());
    EXPECT_EQ(args.value(3), "delay");
    RunEventsFor(200);
    EXPECT_FALSE(m_login1.LastClosed());

    // Release takes effect at once on the watch's side; the fake sees the close only after events
    // run.
    m_watch->ReleaseSleepInhibitor();
    EXPECT_FALSE(m_watch->HoldsSleepInhibitor());
    EXPECT_TRUE(RunEventsUntil([&] { return m_login1.LastClosed(); }));

    // The folder is closed: a sleep and a resume later, nothing is held again.
    PrepareForSleep(true);
    PrepareForSleep(false);
    RunEventsFor(500);
    // Still one Inhibit call: once the inhibitor is released, sleep and resume take no new one.
    EXPECT_EQ(m_login1.inhibitors.size(), 1u);
    EXPECT_FALSE(m_watch->HoldsSleepInhibitor());
}

TEST_F(AutoCloseTest, GivesTheInhibitorBackWhenItGoes) {
    OfferLogin1();
    StartWatch();
    ASSERT_TRUE(RunEventsUntil([&] { return m_watch->HoldsSleepInhibitor(); }));
    RunEventsFor(100);
    ASSERT_FALSE(m_login1.LastClosed());
    // Destroying the watch must also hand the inhibitor back.
    m_watch.reset();
    EXPECT_TRUE(RunEventsUntil([&] { return m_login1.LastClosed(); }));
}

TEST_F(AutoCloseTest, SleepIsNeverHeldBeyondTheSafetyTimeAndResumeTakesANewInhibitor) {
    OfferLogin1();
    StartWatch();
    ASSERT_TRUE(RunEventsUntil([&] { return m_watch->HoldsSleepInhibitor(); }));
    QElapsedTimer sleeping;
    sleeping.start();
    PrepareForSleep(true);
    ASSERT_TRUE(RunEventsUntil([&] { return !m_asked.empty(); }));
    EXPECT_EQ(m_asked.front(), TCloseReason::Sleep);
    // Nobody closes the folder: the machine still gets to sleep within logind's 5 s.
    RunEventsFor(2000);
    // Two seconds into the sleep, the inhibitor is still held while the folder may yet close.
    EXPECT_TRUE(m_watch->HoldsSleepInhibitor());
    // Left alone, the watch lets go by itself before logind's 5 s limit, measured from the start
    // of the sleep.
    ASSERT_TRUE(RunEventsUntil([&] { return m_login1.LastClosed(); }, 5000));
    EXPECT_LT(sleeping.elapsed(), 5000);
    EXPECT_FALSE(m_watch->HoldsSleepInhibitor());

    PrepareForSleep(false);
    // Resume takes a fresh inhibitor, a second Inhibit call, without another close request.
    ASSERT_TRUE(RunEventsUntil([&] { return m_watch->HoldsSleepInhibitor(); }));
    EXPECT_EQ(m_login1.inhibitors.size(), 2u);
    EXPECT_FALSE(m_login1.LastClosed());
    EXPECT_EQ(m_asked.size(), 1u);
}

TEST_F(AutoCloseTest, AsksWhenTheSessionHasBeenIdleTooLong) {
    struct Case {
        const char* label;
        bool mutter;
        bool screenSaver;
        quint64 mutterMs;
        uint screenSaverSeconds;
        bool expectIdle;
    };
    // Limit is 3 s: Mutter's 3500 ms is past it; its 1500 ms is below it even though the screen
    // saver says 100 s, because Mutter is asked first; the screen saver alone at 4 s is past it,
    // at 2 s below.
    const std::vector<Case> cases = {
        {"Mutter, idle past the limit", true, true, 3500, 0, true},
        {"Mutter, idle below the limit", true, true, 1500, 100, false},
        {"screen saver only, idle past the limit", false, true, 0, 4, true},
        {"screen saver only, idle below the limit", false, true, 0, 2, false},
        {"nobody knows the idle time", false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FreshBuses(); // which services exist differs per case
        if (c.mutter)
            OfferMutter();
        if (c.screenSaver)
            OfferScreenSavers();
        m_mutter.idleMs = c.mutterMs;
        m_screenSaver.idleSeconds = c.screenSaverSeconds;
        m_mutter.calls = m_screenSaver.calls = 0;
        m_asked.clear();
        StartWatch(3);
        // 1.5 s is enough time for the first idle query and its answer.
        RunEventsFor(1500);
        if (c.expectIdle) {
            ASSERT_EQ(m_asked.size(), 1u);
            EXPECT_EQ(m_asked.front(), TCloseReason::Idle);
        } else {
            EXPECT_TRUE(m_asked.empty());
        }
        // The one that answers is asked; the screen saver only where Mutter is missing.
        if (c.mutter) {
            EXPECT_GE(m_mutter.calls, 1);
        }
        if (c.screenSaver) {
            // The screen saver is queried exactly when Mutter is absent.
            EXPECT_EQ(m_screenSaver.calls > 0, !c.mutter);
        }
        m_watch.reset();
    }
}

TEST_F(AutoCloseTest, IdleTimeIsAskedAgainUntilTheLimitIsReached) {
    OfferMutter();
    m_mutter.idleMs = 500;
    // Limit is 2 s; the first answer of 500 ms leaves about 1.5 s before the next query.
    StartWatch(2);
    // Below the limit it asks again once the rest of the time has passed.
    ASSERT_TRUE(RunEventsUntil([&] { return m_mutter.calls >= 1; }));
    // The next query sees 2600 ms, at least the 2000 ms limit, and asks to close for Idle.
    m_mutter.idleMs = 2600;
    ASSERT_TRUE(RunEventsUntil([&] { return !m_asked.empty(); }, 4000));
    EXPECT_EQ(m_asked.front(), TCloseReason::Idle);
    const int calls = m_mutter.calls;
    // Once it has asked, the watch stops querying: the call count stays unchanged.
    RunEventsFor(1500);
    EXPECT_EQ(m_mutter.calls, calls) << "asked on after the folder was asked to close";
    EXPECT_EQ(m_asked.size(), 1u);
}

TEST_F(AutoCloseTest, NoIdleWatchWhenTheSettingIsOff) {
    OfferMutter();
    OfferScreenSavers();
    m_mutter.idleMs = 10'000'000;
    // A limit of 0 turns off idle watching: nothing is queried, even with a huge idle time.
    StartWatch(0);
    RunEventsFor(1000);
    EXPECT_EQ(m_mutter.calls, 0);
    EXPECT_EQ(m_screenSaver.calls, 0);
    EXPECT_TRUE(m_asked.empty());
}

TEST_F(AutoCloseTest, BusesWithoutServicesLeaveItSilent) {
    // With no services on either bus, no inhibitor is taken and nothing is asked; release is then
    // called with nothing held.
    StartWatch(1);
    RunEventsFor(1500);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_FALSE(m_watch->HoldsSleepInhibitor());
    m_watch->ReleaseSleepInhibitor();
}

TEST(AutoCloseNoBus, NoBusAtAllLeavesItSilent) {
    EnsureApplication();
    TempDir dir;
    // A unix socket path in a temporary folder that nothing listens on.
    const QByteArray nowhere = "unix:path=" + QFile::encodeName(dir.file("nobody-listens"));
    // Both bus addresses point at the dead socket, so connections made from the environment find
    // no daemon.
    EnvVar system("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
    EnvVar session("DBUS_SESSION_BUS_ADDRESS", nowhere);
    std::vector<TCloseReason> asked;
    for (int round = 0; round < 2; ++round) {
        // Round 0 uses the constructor that takes only the idle limit; round 1 passes failed
        // connections under unique names.
        std::unique_ptr<TAutoCloseWatch> watch =
            round == 0
                ? std::make_unique<TAutoCloseWatch>(1)
                : std::make_unique<TAutoCloseWatch>(
                      QDBusConnection::connectToBus(QString::fromUtf8(nowhere), "qvnone1"),
                      QDBusConnection::connectToBus(QString::fromUtf8(nowhere), "qvnone2"), 1);
        QObject::connect(watch.get(), &TAutoCloseWatch::CloseRequested,
                         [&](TCloseReason why) { asked.push_back(why); });
        RunEventsFor(1500);
        EXPECT_TRUE(asked.empty());
        EXPECT_FALSE(watch->HoldsSleepInhibitor());
        watch->ReleaseSleepInhibitor();
    }
}

} // namespace
} // namespace qv

#include "auto_close_test.moc"

/*
 * Runs a throwaway dbus-daemon and a fake logind manager for tests. PrivateBus writes a
 * session-bus config into the temporary folder, starts the daemon with it and takes the address it
 * prints as its first output line. Its destructor kills the daemon and reaps it. FakeLogin1
 * answers Inhibit with the read end of a new pipe and keeps the write end, so ReaderGone can
 * report when every holder has closed the read end. The session lookups count their calls and know
 * only "37" and this process.
 */
#include "tests/support/FakeSession.h"

#include <QDeadlineTimer>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qv::test {

PrivateBus::PrivateBus(const TempDir& dir, const QString& name) {
    // The config listens on a socket in the temporary folder and allows any send, name ownership
    // and eavesdropping, so the fake can claim the manager's name.
    const QString config = dir.write(name + ".conf", QStringLiteral(R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                                                         .arg(dir.path())
                                                         .toUtf8());
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    // If the daemon does not start, the address stays empty.
    if (!m_daemon.waitForStarted(5000))
        return;
    QDeadlineTimer deadline(5000);
    // Polls in 100 ms steps, for at most five seconds in all, until a whole address line is
    // readable.
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

QDBusConnection ConnectToPrivateBus(const QString& address) {
    // Qt hands back an existing connection when given a name already in use, so a counter gives
    // each call a new name.
    static int connections = 0;
    return QDBusConnection::connectToBus(address, QStringLiteral("qvtest%1").arg(++connections));
}

bool ReaderGone(int writeEnd) {
    pollfd p{writeEnd, POLLOUT, 0};
    // With a zero timeout this never blocks. On a pipe's write end, POLLERR or POLLHUP means no
    // reader is left.
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP));
}

FakeLogin1::~FakeLogin1() {
    for (const Inhibitor& i : inhibitors)
        ::close(i.writeEnd);
}

QDBusUnixFileDescriptor FakeLogin1::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode) {
    int ends[2];
    // If pipe2 fails, an invalid descriptor is returned and no inhibitor is recorded.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    inhibitors.push_back({{what, who, why, mode}, ends[1]});
    QDBusUnixFileDescriptor readEnd(ends[0]); // keeps a copy of its own
    ::close(ends[0]);
    return readEnd;
}

QDBusObjectPath FakeLogin1::GetSession(const QString& id) {
    ++byIdCalls;
    if (id == QLatin1String("37"))
        return QDBusObjectPath(kFakeSessionPath);
    // Through QDBusContext the caller receives this named error, and the empty return value is not
    // sent.
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), id);
    return {};
}

QDBusObjectPath FakeLogin1::GetSessionByPID(uint pid) {
    ++byPidCalls;
    if (pid == uint(::getpid()))
        return QDBusObjectPath(kFakeSessionPath);
    sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), {});
    return {};
}

} // namespace qv::test

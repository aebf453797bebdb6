#pragma once
// A private message bus and a fake logind manager on it, for tests of what the session asks of
// an open folder. Nothing real is ever reached: the bus has no service folders.

#include "tests/support/TempDir.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

namespace qv::test {

class PrivateBus {
public:
    // Starts dbus-daemon listening in dir; address() is empty when it did not start.
    PrivateBus(const TempDir& dir, const QString& name);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// A connection of its own, so the watch and the fakes talk through the daemon as strangers do.
QDBusConnection ConnectToPrivateBus(const QString& address);

// Whether the reading end of the pipe whose writing end this is has been closed everywhere.
bool ReaderGone(int writeEnd);

inline const QString kFakeSessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");

// logind's manager: hands out one end of a pipe per inhibitor and keeps the other, so the test
// sees when the watch lets go. Sessions: "37", and the calling process's.
class FakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Inhibitor {
        QStringList args;
        int writeEnd = -1;
    };
    std::vector<Inhibitor> inhibitors;
    int byIdCalls = 0;
    int byPidCalls = 0;

    ~FakeLogin1() override;
    bool LastClosed() const {
        return !inhibitors.empty() && ReaderGone(inhibitors.back().writeEnd);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);
    QDBusObjectPath GetSession(const QString& id);
    QDBusObjectPath GetSessionByPID(uint pid);
};

} // namespace qv::test

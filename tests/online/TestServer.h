#pragma once
// Our HTTP server for the online tests (test_server.py), on 127.0.0.1 and a free port, started
// and stopped with this object.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <functional>

namespace qv::test {

struct LoggedRequest {
    QString line;   // the raw request line, e.g. "GET /a?b=c HTTP/1.1"
    QString target; // the request target as sent
    QString path;
    QList<QPair<QString, QString>> query; // decoded, in order
    QList<QPair<QString, QString>> headers;

    // The first header of that name (case ignored); "<none>" without one.
    QString header(const QString& name) const;
    // The decoded value of the query parameter; "<none>" without one.
    QString param(const QString& name) const;
};

struct Route {
    int status = 200;
    QByteArray body;
    QMap<QString, QString> headers;
    double delaySeconds = 0; // wait, then answer
    double stallSeconds = 0; // hold the request this long without an answer
};

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool ok() const { return m_port > 0; }
    QString base() const;
    void route(const QString& path, const Route& route);
    QList<LoggedRequest> requests();
    // Waits (up to a generous limit) until at least count requests have arrived.
    bool waitForRequests(int count);
    void clear();

private:
    QByteArray command(const QByteArray& json);

    QProcess m_process;
    int m_port = 0;
};

// The application object the workers' messages need; made once.
void EnsureApplication();
// Lets events run until done() holds or a generous limit passes; the result is done().
bool RunEventsUntil(const std::function<bool()>& done);
// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

} // namespace qv::test

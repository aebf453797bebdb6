/*
 * Drives a Python HTTP server as a child process for the online tests. It talks to the server over
 * standard input and output, one compact JSON object per line. The constructor starts the script
 * beside this source file and reads the port from the script's first line. route, requests and
 * clear each send one command through command and read one reply line, so calls are strictly
 * request and reply and must come from one thread. The destructor asks the script to quit and
 * kills it if it lingers, while the free helpers give tests a Qt application object, a
 * deadline-bound event pump and a loopback port nothing listens on.
 */
#include "tests/online/TestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {

namespace {

// Shared upper bound in milliseconds for every wait in this file; it only limits hangs, and a
// normal exchange ends far sooner.
constexpr int kGenerousMs = 30000;

// Turns a JSON array of two-element arrays into ordered name/value pairs, keeping repeats and
// order: [["a","1"],["a","2"]] gives (a,1),(a,2). A missing element reads as an empty string.
QList<QPair<QString, QString>> Pairs(const QJsonValue& value) {
    QList<QPair<QString, QString>> pairs;
    for (const QJsonValue& pair : value.toArray())
        pairs.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    return pairs;
}

} // namespace

QString LoggedRequest::header(const QString& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QStringLiteral("<none>");
}

// Unlike header, this matches the name case-sensitively; the first occurrence still wins.
QString LoggedRequest::param(const QString& name) const {
    for (const auto& q : query)
        if (q.first == name)
            return q.second;
    return QStringLiteral("<none>");
}

TestServer::TestServer() {
    // Requests to our own server must not wander off to a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // Loopback names listed here bypass any proxy setting left elsewhere in the environment.
    qputenv("no_proxy", "127.0.0.1,localhost");
    // The script is found from this source file's compile-time path, so the tests need the source
    // tree at that path when they run.
    const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/test_server.py";
    // Only stderr is forwarded to the test output; stdout stays captured for the command protocol.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), {script});
    // On a failed start m_port stays 0, so ok() is false and the fixtures' SetUp stops the test.
    if (!m_process.waitForStarted(kGenerousMs))
        return;
    QDeadlineTimer deadline(kGenerousMs);
    // Polls in 100 ms slices until a whole line is buffered, because reading earlier could return
    // a partial JSON object.
    while (!m_process.canReadLine() && !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    // A line that does not parse gives an empty object and port 0, which again makes ok() false.
    const QJsonObject first = QJsonDocument::fromJson(m_process.readLine()).object();
    m_port = first.value("port").toInt();
}

TestServer::~TestServer() {
    // There is nothing to stop if the script never started or has already exited.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks politely first; closing the write channel also gives the script end of input.
    m_process.write("{\"cmd\": \"quit\"}\n");
    m_process.closeWriteChannel();
    // If the script ignores quit for the whole limit it is killed, and the second wait collects
    // the killed process.
    if (!m_process.waitForFinished(kGenerousMs)) {
        m_process.kill();
        m_process.waitForFinished(kGenerousMs);
    }
}

QString TestServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Sends one JSON line and blocks for exactly one reply line, so every command must get a reply or
// the next call would read this one's answer. Returns an empty array if no line arrives in time.
QByteArray TestServer::command(const QByteArray& json) {
    m_process.write(json + "\n");
    m_process.waitForBytesWritten(kGenerousMs);
    QDeadlineTimer deadline(kGenerousMs);
    while (!m_process.canReadLine() && !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    return m_process.readLine();
}

void TestServer::route(const QString& path, const Route& route) {
    QJsonObject headers;
    for (auto it = route.headers.begin(); it != route.headers.end(); ++it)
        headers.insert(it.key(), it.value());
    // The body travels base64-encoded, so arbitrary bytes, zero bytes included, survive inside the
    // JSON text line.
    QJsonObject cmd{{"cmd", "route"},
                    {"path", path},
                    {"status", route.status},
                    {"body", QString::fromLatin1(route.body.toBase64())},
                    {"headers", headers},
                    {"delay", route.delaySeconds},
                    {"stall", route.stallSeconds}};
    command(QJsonDocument(cmd).toJson(QJsonDocument::Compact));
}

// Each call fetches the script's whole log, so the result is a fresh snapshot that grows as
// requests arrive.
QList<LoggedRequest> TestServer::requests() {
    const QJsonObject reply = QJsonDocument::fromJson(command("{\"cmd\": \"log\"}")).object();
    QList<LoggedRequest> list;
    for (const QJsonValue& v : reply.value("log").toArray()) {
        const QJsonObject o = v.toObject();
        list.append({o.value("line").toString(), o.value("target").toString(),
                     o.value("path").toString(), Pairs(o.value("query")),
                     Pairs(o.value("headers"))});
    }
    return list;
}

// Re-reads the whole log every 20 ms. Returns true once at least count requests are logged, or
// false after the limit.
bool TestServer::waitForRequests(int count) {
    QDeadlineTimer deadline(kGenerousMs);
    while (requests().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void TestServer::clear() {
    command("{\"cmd\": \"clear\"}");
}

// argc and argv are static because QCoreApplication needs them valid for its whole life; the
// instance made here is never deleted.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "qv_test_online";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Pumps events in 20 ms slices with 5 ms sleeps, so events posted from other threads reach
// receivers on this thread. done() is read once more at the end, so a condition met on the last
// pass still counts.
bool RunEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(kGenerousMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Binds a TCP socket to loopback with port 0 so the kernel picks a free port, then reads that
// number back before the socket is closed. Returns 0 if bind or getsockname fails.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd); // bound but never listening: connections are refused
    return port;
}

} // namespace qv::test

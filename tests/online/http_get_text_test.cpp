/*
 * Exercises HttpGetText against the local test server. It checks that one GET goes out with fixed
 * headers, that redirects are followed only within web addresses, and that the body is read as
 * text. Leading byte-order marks are dropped, and the text stops at the first zero byte or at
 * HttpReplyCapacity characters, while every failure gives the empty text. Each fixture instance
 * starts its own server, so routes and logs do not carry over between tests. It also checks that
 * QueryValue escapes values so they decode back unchanged, and which addresses IsWebAddress
 * accepts.
 */
#include "online/HttpGetText.h"
#include "tests/online/TestServer.h"
#include "tests/support/QtPrinters.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Route;
using test::TestServer;

// Hang detection only: a request that should end at its time-out must not run on and on.
constexpr qint64 kHangMs = 20000;

// The server starts in the member initializer; SetUp only stops the test when the script gave no
// port.
class HttpGetTextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    QString url(const QString& pathAndQuery) const { return server.base() + pathAndQuery; }

    TestServer server;
};

TEST_F(HttpGetTextTest, SendsOneGetWithTheTwoHeaders) {
    // The trailing {} means no extra headers, and delay and stall keep their default of zero.
    server.route("/regmgr/a.php", {200, "name=v;", {}});
    const QString address = url("/regmgr/a.php?x=1&y=two");
    EXPECT_EQ(HttpGetText(address, 5000), "name=v;");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].line, "GET /regmgr/a.php?x=1&y=two HTTP/1.1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The Referer must equal the exact address passed in, query included.
    EXPECT_EQ(requests[0].header("Referer"), address);
}

TEST_F(HttpGetTextTest, FollowsARedirect) {
    // The Location is relative, and the log shows both hops in order with the query kept on the
    // second.
    server.route("/old", {302, "moved", {{"Location", "/new?q=1"}}});
    server.route("/new", {200, "arrived", {}});
    EXPECT_EQ(HttpGetText(url("/old"), 5000), "arrived");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/old");
    EXPECT_EQ(requests[1].target, "/new?q=1");
}

TEST_F(HttpGetTextTest, ARedirectAwayFromHttpIsRefused) {
    // A redirect to a non-web scheme gives the empty text instead of reading the target.
    server.route("/old", {302, "", {{"Location", "file:///etc/passwd"}}});
    EXPECT_EQ(HttpGetText(url("/old"), 5000), "");
}

struct BodyCase {
    const char* name;
    QByteArray body;
    QString expected;
};

TEST_F(HttpGetTextTest, ReadsTheBodyAsText) {
    const BodyCase cases[] = {
        {"plain", "version=6.30;shouldupdate=1;", "version=6.30;shouldupdate=1;"},
        {"one byte-order mark", "\xEF\xBB\xBFshowad=1;", "showad=1;"},
        {"three byte-order marks",
         "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF"
         "0",
         "0"},
        {"a later mark stays", "a\xEF\xBB\xBF", QStringLiteral("a\uFEFF")},
        {"up to the first zero byte", QByteArray("abc\0def\0g", 9), "abc"},
        {"zero byte first", QByteArray("\0abc", 4), ""},
        {"UTF-8", "\xE7\xAE\x80\xC3\xA9", QStringLiteral("简é")},
        {"empty", "", ""},
    };
    // The same path is routed again before each call, so each call gets that case's body.
    for (const BodyCase& c : cases) {
        server.route("/body", {200, c.body, {}});
        EXPECT_EQ(HttpGetText(url("/body"), 5000), c.expected) << c.name;
    }
}

// Builds a body 5000 bytes past the capacity from repeating a to z, so a cut at the wrong offset
// would show as different letters.
TEST_F(HttpGetTextTest, ABodyIsCutAtTheCapacity) {
    QByteArray big;
    for (int i = 0; big.size() < HttpReplyCapacity + 5000; ++i)
        big.append(char('a' + i % 26));
    server.route("/big", {200, big, {}});
    const QString text = HttpGetText(url("/big"), 10000);
    EXPECT_EQ(text.size(), HttpReplyCapacity);
    // The body is plain ASCII letters, so one byte is one character and byte and character counts
    // agree.
    EXPECT_EQ(text, QString::fromLatin1(big.left(HttpReplyCapacity)));

    // A body one byte under the capacity must come back whole, which pins the limit from both
    // sides.
    server.route("/fits", {200, big.left(HttpReplyCapacity - 1), {}});
    EXPECT_EQ(HttpGetText(url("/fits"), 10000),
              QString::fromLatin1(big.left(HttpReplyCapacity - 1)));
}

TEST_F(HttpGetTextTest, EveryFailureGivesTheEmptyText) {
    server.route("/error", {500, "error page", {}});
    server.route("/missing", {404, "not here", {}});
    // The route stalls for 60 s while the call's limit is 300 ms, so the call must give up instead
    // of waiting.
    server.route("/stall", {200, "late", {}, 0, 60});
    const int closed = test::ClosedPort();
    struct FailCase {
        const char* name;
        QString url;
    } cases[] = {
        {"status 500", url("/error")},
        {"status 404", url("/missing")},
        {"time-out", url("/stall")},
        {"connection refused", QStringLiteral("http://127.0.0.1:%1/x").arg(closed)},
        {"not http", QStringLiteral("ftp://127.0.0.1:%1/x").arg(closed)},
        {"a file", QStringLiteral("file:///etc/hostname")},
        {"no address", QString()},
    };
    for (const FailCase& c : cases) {
        QElapsedTimer timer;
        timer.start();
        // Each case gets 300 ms; kHangMs only catches a call that ignores its limit.
        EXPECT_EQ(HttpGetText(c.url, 300), "") << c.name;
        EXPECT_LT(timer.elapsed(), kHangMs) << c.name;
    }
}

// The values hold &, =, +, spaces, / ? # and non-Latin text. After escaping, the server must still
// see exactly two parameters and decode v back to the original.
TEST_F(HttpGetTextTest, QueryValuesCannotAddParametersOrLoseCharacters) {
    server.route("/q", {200, "ok", {}});
    const QString values[] = {"a@b.c&x=y", "ab+c*d==", "with space/slash?#", "é简"};
    for (const QString& value : values) {
        // Clearing and then routing again each round leaves only this round's request in the log.
        server.clear();
        server.route("/q", {200, "ok", {}});
        ASSERT_EQ(HttpGetText(url("/q?v=" + QueryValue(value) + "&w=1"), 5000), "ok");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1);
        ASSERT_EQ(requests[0].query.size(), 2) << value.toStdString();
        EXPECT_EQ(requests[0].param("v"), value);
        EXPECT_EQ(requests[0].param("w"), "1");
    }
}

// Only http or https with a non-empty host passes, and the scheme's case does not matter, as HTTPS
// shows.
TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
    EXPECT_TRUE(IsWebAddress("http://example.org/page"));
    EXPECT_TRUE(IsWebAddress("HTTPS://example.org"));
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://host/x",
                            "http://", "/relative/path", "example.org", "data:text/html,x"})
        EXPECT_FALSE(IsWebAddress(QString::fromLatin1(bad))) << bad;
}

} // namespace
} // namespace qv

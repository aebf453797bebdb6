/*
 * Covers TUpdateRegInfo and its helpers against the local test server. It checks ReplyValue's
 * key=value; parsing, the product name and version for each language, the computer identifier,
 * subscription address rules, the exact address of every request, and how each call reads its
 * reply. Receiver stands in for the window that worker methods post results to, storing messages
 * in a shared list that outlives it. Several tests set an environment variable and restore it as
 * found. Others destroy receivers or the service mid-flight to check that nothing is delivered and
 * nothing hangs.
 */
#include "online/Obj_UpdateRegInfo.h"
#include "tests/online/TestServer.h"
#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSysInfo>
#include <gtest/gtest.h>
#include <memory>

namespace qv {
namespace {

using test::Route;
using test::TestServer;

// Bound for waits that should end far sooner; only a hang reaches it.
constexpr qint64 kHangMs = 20000;

// A window as the workers see it: it keeps what reaches it.
class Receiver : public QObject {
public:
    // The list is shared, so a test can read what arrived, or that nothing did, after the receiver
    // is gone.
    explicit Receiver(std::shared_ptr<QList<QPair<int, QString>>> got) : m_got(std::move(got)) {}

protected:
    // Runs on the receiver's thread when the event loop delivers a posted message.
    void customEvent(QEvent* event) override {
        if (auto* message = dynamic_cast<TThreadMessageEvent*>(event))
            m_got->append({int(message->type()), message->Text()});
    }

private:
    std::shared_ptr<QList<QPair<int, QString>>> m_got;
};

class UpdateRegInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        ASSERT_TRUE(server.ok());
    }
    // Builds a service for the language on the Linux platform description, aimed at the test
    // server, with a 5 s read limit.
    std::unique_ptr<TUpdateRegInfo> service(TLanguage language = Lang_EN) {
        auto s = std::make_unique<TUpdateRegInfo>(ProgramSoftInfo(language),
                                                  *LinuxPlatform().system, server.base());
        s->SetReadTimeout(5000);
        return s;
    }

    TestServer server;
};

// ReplyValue finds key= as a plain substring and takes the text up to the next ";" or the end,
// giving empty when the reply has no ";" at all. For example, in "newversion=7;version=6.30;" the
// search for version= first hits inside newversion=, so 7 wins.
TEST(ReplyValue, FollowsTheReplyRules) {
    struct Case {
        const char* reply;
        const char* key;
        const char* expected;
    } cases[] = {
        {"version=6.30;shouldupdate=1;", "version", "6.30"},
        {"version=6.30;shouldupdate=1;", "shouldupdate", "1"},
        {"version=6.30;shouldupdate=1", "shouldupdate", "1"}, // to the end without ";"
        {"shouldupdate=1", "shouldupdate", ""},               // no ";" anywhere
        {"version=6.30;", "shouldupdate", ""},                // key missing
        {"newversion=7;version=6.30;", "version", "7"},       // plain substring, first wins
        {"adlink=http://x/?a=b;showad=1;", "adlink", "http://x/?a=b"},
        {"a=;b=2;", "a", ""},
        {"", "a", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyValue(c.reply, c.key), QString::fromLatin1(c.expected))
            << c.reply << " / " << c.key;
}

// Every language except Lang_CH gets the _brd suffix, and the version text and build date are the
// same for all.
TEST(ProductName, BrandSuffixForEveryLanguageButSimplifiedChinese) {
    for (int language = 0; language < LanguageCount; ++language) {
        TUpdateRegInfo info(ProgramSoftInfo(TLanguage(language)), *LinuxPlatform().system, "");
        EXPECT_EQ(info.ProductName(), language == Lang_CH ? "tarnbox" : "tarnbox_brd") << language;
        EXPECT_EQ(info.VersionText(), "6.21");
        EXPECT_EQ(info.BuildDate(), 130827);
    }
}

// The value is the same on repeated calls, and the raw machine id never appears inside it.
TEST(ComputerId, StableAndNotTheRawMachineId) {
    const QString id = ComputerIdentifier();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(ComputerIdentifier(), id);
    EXPECT_FALSE(id.contains(QString::fromLatin1(QSysInfo::machineUniqueId())));
}

// Addresses are trimmed before the check. A non-ASCII local part, no @, a host without a dot,
// empty text, or text equal to the placeholder is refused, whatever the placeholder says.
TEST(Subscribable, AddressRules) {
    const QString placeholder = "Your e-mail";
    EXPECT_TRUE(IsSubscribableAddress("me@example.org", placeholder));
    EXPECT_TRUE(IsSubscribableAddress("  me@example.org ", placeholder));
    for (const QString& bad :
         {QStringLiteral("mé@example.org"), QStringLiteral("me.example.org"),
          QStringLiteral("me@example"), QStringLiteral(""), QStringLiteral("Your e-mail")})
        EXPECT_FALSE(IsSubscribableAddress(bad, placeholder)) << bad.toStdString();
    EXPECT_FALSE(IsSubscribableAddress("a@b.c", "a@b.c"));
}

// Runs each call once, in order, and checks the logged targets one by one. remark1 carries the
// escaped computer identifier, and every request also carries its full address as Referer and the
// form Content-Type.
TEST_F(UpdateRegInfoTest, EachRequestHasItsExactAddress) {
    server.route("/regmgr/checkupdate.php", {200, "version=6.30;shouldupdate=1;", {}});
    const auto s = service(Lang_EN);
    const QString id = QueryValue(ComputerIdentifier());
    const QString os = OsName(*LinuxPlatform().system);
    // The Linux platform description gives an unknown OS with a width suffix, and only those two
    // names are accepted.
    ASSERT_TRUE(os == "Unknown_x64" || os == "Unknown_x86") << os.toStdString();

    QString version;
    EXPECT_TRUE(s->CheckUpdate(version));
    EXPECT_EQ(version, "6.30");
    s->FetchNotice();
    // The @ in the address is sent escaped as %40.
    s->Subscribe("me@example.org");
    s->ReportFirstRun();
    // The usage count 7 is sent as rt=7, after win.
    s->ReportDailyUsage(7);

    const QStringList expected = {
        "/regmgr/checkupdate.php?name=tarnbox_brd&builtdate=130827",
        "/regmgr/ad.php?name=tarnbox_brd&ver=6.21&builtdate=130827&remark1=" + id,
        "/regmgr/subscribe.php?action=sub&source=app&email=me%40example.org",
        "/regmgr/custom.php?name=tarnbox_brd&ver=6.21&action=0&remark1=" + id,
        "/regmgr/custom.php?name=tarnbox_brd&ver=6.21&action=2&remark1=" + id + "&win=" + os +
            "&rt=7",
    };
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].target, expected[i]);
        EXPECT_EQ(requests[i].header("Referer"), server.base() + expected[i]);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

// A leading byte-order mark is skipped. A reply without ";" or a 500 status gives false and an
// empty version, even though the body names a newer one.
TEST_F(UpdateRegInfoTest, UpdateCheckReadsTheReply) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool newer;
        const char* version;
    } cases[] = {
        {"newer", 200, "version=6.30;shouldupdate=1;", true, "6.30"},
        {"with marks", 200, "\xEF\xBB\xBFversion=7.0;shouldupdate=1;", true, "7.0"},
        {"current", 200, "version=6.21;shouldupdate=0;", false, "6.21"},
        {"no separator", 200, "version=6.30 shouldupdate=1", false, ""},
        {"server error", 500, "version=6.30;shouldupdate=1;", false, ""},
        {"empty", 200, "", false, ""},
    };
    const auto s = service();
    for (const Case& c : cases) {
        server.route("/regmgr/checkupdate.php", {c.status, c.body, {}});
        // version starts as "stale" each round, so every outcome, failure included, must overwrite
        // it.
        QString version = "stale";
        EXPECT_EQ(s->CheckUpdate(version), c.newer) << c.name;
        EXPECT_EQ(version, QString::fromLatin1(c.version)) << c.name;
    }
}

// The notice address comes back only when showad is 1 and adlink is an http or https address;
// file, javascript, a bare path or an empty link give the empty text.
TEST_F(UpdateRegInfoTest, OnlyWebPagesAreAcceptedAsNotices) {
    struct Case {
        QByteArray reply;
        const char* expected;
    } cases[] = {
        {"showad=1;adlink=http://127.0.0.1/notice?id=3;", "http://127.0.0.1/notice?id=3"},
        {"showad=1;adlink=https://127.0.0.1/n;", "https://127.0.0.1/n"},
        {"showad=0;adlink=http://127.0.0.1/n;", ""},
        {"showad=1;adlink=file:///etc/passwd;", ""},
        {"showad=1;adlink=javascript:alert(1);", ""},
        {"showad=1;adlink=/home/user/run.sh;", ""},
        {"showad=1;adlink=;", ""},
    };
    const auto s = service();
    for (const Case& c : cases) {
        server.route("/regmgr/ad.php", {200, c.reply, {}});
        EXPECT_EQ(s->FetchNotice(), QString::fromLatin1(c.expected)) << c.reply.constData();
    }
}

// Unlike the password service there is no trimming: only the exact reply "0" with a success status
// counts.
TEST_F(UpdateRegInfoTest, SubscriptionSucceedsOnlyOnExactlyZero) {
    const auto s = service();
    const std::pair<QByteArray, bool> cases[] = {
        {"0", true}, {"1", false}, {" 0", false}, {"00", false}, {"", false}};
    for (const auto& [reply, ok] : cases) {
        server.route("/regmgr/subscribe.php", {200, reply, {}});
        EXPECT_EQ(s->Subscribe("me@example.org"), ok) << reply.constData();
    }
    server.route("/regmgr/subscribe.php", {500, "0", {}});
    EXPECT_FALSE(s->Subscribe("me@example.org"));
}

// The & and + in the address are escaped, so the server sees three parameters and the address
// decodes back whole.
TEST_F(UpdateRegInfoTest, AnAddressCannotAddParameters) {
    server.route("/regmgr/subscribe.php", {200, "0", {}});
    ASSERT_TRUE(service()->Subscribe("a@b.c&x=y+z"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const QList<QPair<QString, QString>> query = {
        {"action", "sub"}, {"source", "app"}, {"email", "a@b.c&x=y+z"}};
    EXPECT_EQ(requests[0].query, query);
}

// OpenActionPage builds the action address and hands it to the opener without fetching it, and
// returns false while no opener is set.
TEST_F(UpdateRegInfoTest, ActionPagesGoToTheOpenerUnread) {
    const auto s = service();
    QStringList opened;
    EXPECT_FALSE(s->OpenActionPage("tutorial")) << "no opener";
    s->SetPageOpener([&](const QString& url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(s->OpenActionPage("tutorial"));
    EXPECT_TRUE(s->OpenActionPage("share_facebook"));
    EXPECT_EQ(
        opened,
        QStringList({server.base() + "/regmgr/action.php?name=tarnbox_brd&action=tutorial&ver=6.21",
                     server.base() + "/regmgr/action.php?name=tarnbox_brd&action="
                                     "share_facebook&ver=6.21"}));
    // The log stays empty, because the pages were only handed over.
    EXPECT_TRUE(server.requests().isEmpty());
}

// With the variable empty there is no server: each call fails or returns empty without calling the
// opener, and the reports send nothing.
TEST_F(UpdateRegInfoTest, WithoutAServerNothingIsSent) {
    const QByteArray saved = qgetenv("QUILLVAULT_INFO_SERVER");
    const bool wasSet = qEnvironmentVariableIsSet("QUILLVAULT_INFO_SERVER");
    qputenv("QUILLVAULT_INFO_SERVER", "");
    EXPECT_EQ(InfoServerBase(), "");
    // Built without an address, so the base comes from the environment variable, which is empty
    // here.
    TUpdateRegInfo s(ProgramSoftInfo(Lang_EN), *LinuxPlatform().system);
    int opened = 0;
    s.SetPageOpener([&](const QString&) { return ++opened > 0; });
    QString version = "stale";
    EXPECT_FALSE(s.CheckUpdate(version));
    EXPECT_EQ(version, "");
    EXPECT_EQ(s.FetchNotice(), "");
    EXPECT_FALSE(s.Subscribe("me@example.org"));
    EXPECT_FALSE(s.OpenActionPage("tutorial"));
    s.ReportFirstRun();
    s.ReportDailyUsage(1);
    EXPECT_EQ(opened, 0);

    // Addresses from the environment: a trailing "/" is dropped, other schemes are no server.
    qputenv("QUILLVAULT_INFO_SERVER", (server.base() + "/").toUtf8());
    EXPECT_EQ(InfoServerBase(), server.base());
    qputenv("QUILLVAULT_INFO_SERVER", "file:///tmp/x");
    EXPECT_EQ(InfoServerBase(), "");
    // An explicit ftp base counts as no server, so Subscribe fails without sending a request.
    TUpdateRegInfo notWeb(ProgramSoftInfo(Lang_EN), *LinuxPlatform().system, "ftp://127.0.0.1");
    EXPECT_FALSE(notWeb.Subscribe("me@example.org"));
    if (wasSet)
        qputenv("QUILLVAULT_INFO_SERVER", saved);
    else
        qunsetenv("QUILLVAULT_INFO_SERVER");
    // Checked after restoring the variable: no call in this test reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Both workers run on other threads and post to window; RunEventsUntil pumps this thread until
// both messages are in, in either order.
TEST_F(UpdateRegInfoTest, WorkersPostTheirFindingsToTheWindow) {
    server.route("/regmgr/checkupdate.php", {200, "version=6.30;shouldupdate=1;", {}});
    server.route("/regmgr/ad.php", {200, "showad=1;adlink=http://127.0.0.1/n?a=1;", {}});
    auto got = std::make_shared<QList<QPair<int, QString>>>();
    Receiver window(got);
    const auto s = service();
    s->CheckUpdateAsync(&window);
    s->FetchNoticeAsync(&window);
    ASSERT_TRUE(test::RunEventsUntil([&] { return got->size() == 2; }));
    // A new version is signalled by the message type alone, with empty text.
    EXPECT_TRUE(got->contains({WM_NEWVERSIONFOUND, QString()}));
    EXPECT_TRUE(got->contains({WM_SHOWNOTICE, QString("http://127.0.0.1/n?a=1")}));
}

// Waiting for the workers and seeing both requests logged shows they ran to the end. One
// processEvents pass then flushes anything posted, and nothing was.
TEST_F(UpdateRegInfoTest, NoMessageWithoutANewVersionOrAPage) {
    server.route("/regmgr/checkupdate.php", {200, "version=6.21;shouldupdate=0;", {}});
    server.route("/regmgr/ad.php", {200, "showad=1;adlink=file:///etc/passwd;", {}});
    auto got = std::make_shared<QList<QPair<int, QString>>>();
    Receiver window(got);
    const auto s = service();
    s->CheckUpdateAsync(&window);
    s->FetchNoticeAsync(&window);
    ASSERT_TRUE(s->Workers().Wait(kHangMs));
    ASSERT_EQ(server.requests().size(), 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(got->isEmpty());
}

TEST_F(UpdateRegInfoTest, AWorkerOutlivesItsWindow) {
    // The 0.3 s delay keeps the first worker waiting on the server while its receiver is
    // destroyed.
    server.route("/regmgr/checkupdate.php", {200, "version=6.30;shouldupdate=1;", {}, 0.3});
    auto gone = std::make_shared<QList<QPair<int, QString>>>();
    auto goneLater = std::make_shared<QList<QPair<int, QString>>>();
    auto alive = std::make_shared<QList<QPair<int, QString>>>();
    auto early = std::make_unique<Receiver>(gone);
    auto late = std::make_unique<Receiver>(goneLater);
    Receiver window(alive);
    const auto s = service();
    s->CheckUpdateAsync(early.get());
    s->CheckUpdateAsync(late.get());
    s->CheckUpdateAsync(&window);
    early.reset(); // gone while its worker still waits for the server
    // All three workers are done here, so late's message is already queued when late is destroyed.
    ASSERT_TRUE(s->Workers().Wait(kHangMs));
    late.reset(); // gone after its worker posted, before the message ran
    // Only the surviving window's message may be delivered; the extra processEvents gives any
    // stray message a chance to arrive before the checks.
    ASSERT_TRUE(test::RunEventsUntil([&] { return alive->size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone->isEmpty());
    EXPECT_TRUE(goneLater->isEmpty());
    EXPECT_EQ(alive->size(), 1);
}

// The stall outlasts the 120 s read limit, so only destroying the service can end the worker
// early. Destruction must return well within kHangMs and post nothing.
TEST_F(UpdateRegInfoTest, ClosingAbortsAHangingRequest) {
    server.route("/regmgr/checkupdate.php", {200, "version=6.30;shouldupdate=1;", {}, 0, 120});
    auto got = std::make_shared<QList<QPair<int, QString>>>();
    Receiver window(got);
    auto s = service();
    s->SetReadTimeout(120000);
    s->CheckUpdateAsync(&window);
    // Waits until the request has reached the server, so the destruction lands mid-request.
    ASSERT_TRUE(server.waitForRequests(1));
    QElapsedTimer timer;
    timer.start();
    s.reset(); // the owner closes while the request hangs
    EXPECT_LT(timer.elapsed(), kHangMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(got->isEmpty());
}

} // namespace
} // namespace qv

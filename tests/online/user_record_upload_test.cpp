/*
 * Tests how TUserRecordUpload keeps a usage file in the XDG state folder and sends run reports to
 * a local TestServer. Each test points XDG_STATE_HOME at its own temporary folder and routes the
 * report path. It then drives the keeper either directly, through RecordRun with a chosen date, or
 * through Start on a worker. Afterwards it checks the action and rt parameters the server received
 * and the RunSoftDate and TTC values the ini file holds. Every environment variable a test changes
 * is restored when it ends.
 */
#include "online/Obj_UserRecordUpload.h"
#include "tests/online/TestServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Route;
using test::TestServer;

// Upper bound in ms for waiting on the worker and for closing; four times the 5 s read timeout
// that service() sets.
constexpr qint64 kHangMs = 20000;
// Section read by both the keeper and stored(); together with the state folder it yields the file
// Tarnbox6.lg, as the first test checks.
const QString kSection = QStringLiteral("SOFTWARE\\Tarnbox6");

// The usage file goes to the state folder; the test points that at a folder of its own.
class UserRecordUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        m_wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        m_saved = qgetenv("XDG_STATE_HOME");
        // Set before any keeper or UsageFileName call, so the usage file lands in this test's
        // folder.
        qputenv("XDG_STATE_HOME", dir.path().toUtf8());
        // Default answer is 200 with an empty body; tests re-route the same path to make reports
        // fail or hang.
        server.route("/regmgr/custom.php", {200, "", {}});
    }
    void TearDown() override {
        // Restores the exact prior state: a variable that was unset is unset again rather than
        // left empty.
        if (m_wasSet)
            qputenv("XDG_STATE_HOME", m_saved);
        else
            qunsetenv("XDG_STATE_HOME");
    }
    std::shared_ptr<TUpdateRegInfo> service() {
        auto s = std::make_shared<TUpdateRegInfo>(ProgramSoftInfo(Lang_EN), *LinuxPlatform().system,
                                                  server.base());
        // A stuck request cannot block a test for longer than 5 s.
        s->SetReadTimeout(5000);
        return s;
    }
    QString stored(const QString& key) {
        TIniInfo ini(*LinuxPlatform().files, dir.file("Tarnbox6.lg"), kSection);
        return ini.ReadString(key, "<none>");
    }
    // (action, rt) of each report the server got.
    QList<QPair<QString, QString>> reports() {
        QList<QPair<QString, QString>> list;
        for (const auto& r : server.requests()) {
            // Every report must use this one route; a stray path fails the test but is still
            // listed.
            EXPECT_EQ(r.path, "/regmgr/custom.php");
            list.append({r.param("action"), r.param("rt")});
        }
        return list;
    }

    test::TempDir dir;
    TestServer server;

private:
    bool m_wasSet = false;
    QByteArray m_saved;
};

TEST_F(UserRecordUploadTest, TheUsageFileLiesInTheStateFolder) {
    EXPECT_EQ(UsageFileName(*LinuxPlatform().system, kSection), dir.file("Tarnbox6.lg"));
    TUserRecordUpload keeper(LinuxPlatform(), service(), kSection, ProgramSoftInfo(Lang_EN));
    EXPECT_EQ(keeper.FileName(), dir.file("Tarnbox6.lg"));
}

TEST_F(UserRecordUploadTest, FirstDayThenSameDayThenNextDay) {
    TUserRecordUpload keeper(LinuxPlatform(), service(), kSection, ProgramSoftInfo(Lang_EN));
    const QDate day(2013, 8, 27);

    keeper.RecordRun(day);
    using Reports = QList<QPair<QString, QString>>;
    // The first run sends action 0 without rt, then the daily action 2 with rt 0, the TTC stored
    // before this run; the date is stored as MM/dd/yy and TTC becomes 1.
    EXPECT_EQ(reports(), Reports({{"0", "<none>"}, {"2", "0"}}));
    EXPECT_EQ(stored("RunSoftDate"), "08/27/13");
    EXPECT_EQ(stored("TTC"), "1");

    keeper.RecordRun(day);
    // A second run on the same day only raises TTC.
    EXPECT_EQ(reports().size(), 2) << "one daily report a day";
    EXPECT_EQ(stored("TTC"), "2");

    keeper.RecordRun(day.addDays(1));
    // On the next day rt is 2, the TTC stored before this run, and TTC then becomes 3.
    EXPECT_EQ(reports(), Reports({{"0", "<none>"}, {"2", "0"}, {"2", "2"}}));
    EXPECT_EQ(stored("RunSoftDate"), "08/28/13");
    EXPECT_EQ(stored("TTC"), "3");
}

TEST_F(UserRecordUploadTest, AFailedReportIsNotRepeated) {
    server.route("/regmgr/custom.php", {500, "", {}});
    TUserRecordUpload keeper(LinuxPlatform(), service(), kSection, ProgramSoftInfo(Lang_EN));
    keeper.RecordRun(QDate(2020, 1, 2));
    keeper.RecordRun(QDate(2020, 1, 2));
    // Only the first run's two reports arrive: the date is stored despite the 500, so the second
    // run counts as the same day.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(stored("RunSoftDate"), "01/02/20");
    EXPECT_EQ(stored("TTC"), "2");
}

TEST_F(UserRecordUploadTest, StartRunsOnAWorkerWithItsOwnService) {
    const QByteArray saved = qgetenv("QUILLVAULT_INFO_SERVER");
    const bool wasSet = qEnvironmentVariableIsSet("QUILLVAULT_INFO_SERVER");
    qputenv("QUILLVAULT_INFO_SERVER", server.base().toUtf8());
    {
        // With a null service the keeper builds its own, aimed by QUILLVAULT_INFO_SERVER at the
        // test server.
        TUserRecordUpload keeper(LinuxPlatform(), nullptr, kSection, ProgramSoftInfo(Lang_CH));
        keeper.Start();
        // Wait returns false if the worker has not finished within kHangMs.
        ASSERT_TRUE(keeper.Workers().Wait(kHangMs));
    }
    if (wasSet)
        qputenv("QUILLVAULT_INFO_SERVER", saved);
    else
        qunsetenv("QUILLVAULT_INFO_SERVER");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].param("name"), "tarnbox");
    EXPECT_EQ(requests[1].param("action"), "2");
    EXPECT_EQ(stored("RunSoftDate"), UsageDateText(QDate::currentDate()));
}

TEST_F(UserRecordUploadTest, ClosingStopsAHangingReportAndOutlivesTheSharedService) {
    server.route("/regmgr/custom.php", {200, "", {}, 0, 120});
    auto s = service();
    // With a long timeout, only closing the keeper, not the client, can end the request.
    s->SetReadTimeout(120000);
    auto keeper =
        std::make_unique<TUserRecordUpload>(LinuxPlatform(), s, kSection, ProgramSoftInfo(Lang_EN));
    keeper->Start();
    ASSERT_TRUE(server.waitForRequests(1));
    // The keeper must keep working with its own reference after the shared service is dropped.
    s.reset(); // the window lets go of the service first
    QElapsedTimer timer;
    timer.start();
    // Destroying the keeper must abandon the hanging request and end its worker within kHangMs.
    keeper.reset();
    EXPECT_LT(timer.elapsed(), kHangMs);
    EXPECT_EQ(server.requests().size(), 1) << "no daily report after giving up";
    // TTC is written before reporting but the date only after it, so the abandoned run leaves TTC
    // 1 and no date.
    EXPECT_EQ(stored("TTC"), "1");
    EXPECT_EQ(stored("RunSoftDate"), "<none>");
}

} // namespace
} // namespace qv

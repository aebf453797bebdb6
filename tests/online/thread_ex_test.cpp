/*
 * Tests the worker thread wrapper TThreadEx, its group TThreadExGroup and TMessagePoster. A worker
 * runs its procedure with its string parameter on a separate thread and is joined when destroyed.
 * A group's Shutdown lets quick workers finish, raises the abort flag for the rest and refuses
 * later starts. A poster delivers messages through the receiver thread's event loop and drops
 * those whose receiver was destroyed first.
 */
#include "online/Obj_ThreadEx.h"
#include "tests/online/TestServer.h"
#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace qv {
namespace {

constexpr int kHangMs = 20000;

// Spins until the group gives up on it, or a limit far beyond any test's patience.
bool WaitForAbort() {
    QDeadlineTimer limit(60000);
    while (!TThreadEx::AbortRequested() && !limit.hasExpired())
        QThread::msleep(5);
    // The flag is read once more, so an abort raised on the last pass still counts.
    return TThreadEx::AbortRequested();
}

TEST(ThreadEx, RunsTheProcedureOnItsOwnThreadWithItsParameter) {
    QString seen;
    Qt::HANDLE where = nullptr;
    TThreadEx thread("12345", [&](const QString& param) {
        seen = param;
        where = QThread::currentThreadId();
    });
    thread.start();
    ASSERT_TRUE(thread.wait(kHangMs));
    EXPECT_EQ(seen, "12345");
    EXPECT_NE(where, QThread::currentThreadId());
    // A lone thread outside any group sees no abort request.
    EXPECT_FALSE(TThreadEx::AbortRequested());
}

TEST(ThreadEx, IsJoinedNotCutOffWhenDestroyed) {
    std::atomic<bool> done{false};
    {
        TThreadEx thread(QString(), [&](const QString&) {
            QThread::msleep(100);
            done = true;
        });
        thread.start();
    }
    // The worker sleeps 100 ms, so done is only true here if leaving the scope waited for it.
    EXPECT_TRUE(done);
}

TEST(ThreadExGroup, ShutdownLetsQuickWorkersFinishAndStopsTheOthers) {
    std::atomic<int> finishedFree{0};
    std::atomic<int> aborted{0};
    TThreadExGroup group;
    ASSERT_TRUE(group.Start(QString(), [&](const QString&) {
        if (!TThreadEx::AbortRequested())
            ++finishedFree;
    }));
    ASSERT_TRUE(group.Start(QString(), [&](const QString&) {
        if (WaitForAbort())
            ++aborted;
    }));
    ASSERT_TRUE(group.Start(QString(), [&](const QString&) {
        if (WaitForAbort())
            ++aborted;
    }));
    EXPECT_TRUE(group.Busy());
    // 50 ms cannot be enough, because two workers only end on an abort.
    EXPECT_FALSE(group.Wait(50)) << "the spinning workers wait for the abort";
    // Shutdown must raise the abort flag, which releases the two spinning workers, while the quick
    // worker had already counted itself as finishing free.
    group.Shutdown(1000);
    EXPECT_EQ(finishedFree, 1);
    EXPECT_EQ(aborted, 2);
    EXPECT_FALSE(group.Busy());

    bool ran = false;
    // After shutdown Start returns false and the procedure never runs.
    EXPECT_FALSE(group.Start(QString(), [&](const QString&) { ran = true; }));
    EXPECT_FALSE(ran);
}

// Records the type and text of each thread message event delivered to it, ignoring other events.
class Collector : public QObject {
public:
    QList<QPair<int, QString>> got;

protected:
    void customEvent(QEvent* event) override {
        if (auto* message = dynamic_cast<TThreadMessageEvent*>(event))
            got.append({int(message->type()), message->Text()});
    }
};

TEST(MessagePoster, ReachesALiveReceiverOnItsThreadAndSkipsAGoneOne) {
    test::EnsureApplication();
    Collector alive;
    auto gone = std::make_unique<Collector>();
    TMessagePoster toAlive(&alive);
    TMessagePoster toGone(gone.get());
    TThreadEx thread(QString(), [&](const QString&) {
        toAlive.Post(0x1408, "http://127.0.0.1/n");
        toGone.Post(0x1407);
    });
    thread.start();
    ASSERT_TRUE(thread.wait(kHangMs));
    // The worker has finished, yet nothing has arrived: delivery waits for this thread's event
    // loop.
    EXPECT_TRUE(alive.got.isEmpty()) << "delivered on the receiver's thread, not the worker's";
    // The second receiver is destroyed before events run, so its pending 0x1407 message must be
    // dropped.
    gone.reset();
    ASSERT_TRUE(test::RunEventsUntil([&] { return !alive.got.isEmpty(); }));
    EXPECT_EQ(alive.got, (QList<QPair<int, QString>>{{0x1408, "http://127.0.0.1/n"}}));
}

} // namespace
} // namespace qv

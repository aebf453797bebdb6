// The command line's idle hook lets Qt events run, so that the session's signals reach an open
// folder's prompt while the engine waits on it.

#include "app/cli/ConsoleIdle.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ConsoleIdle, RunsPendingQtEventsWhereThereIsAnEventLoop) {
    ConsoleIdle idle;
    // Without an application there is nothing to run, and nothing may break.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    idle.Idle();

    int argc = 1;
    char name[] = "qv_test_cli";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int queued = 0;
    QMetaObject::invokeMethod(
        &app, [&queued] { ++queued; }, Qt::QueuedConnection);
    bool timerFired = false;
    QTimer::singleShot(0, &app, [&timerFired] { timerFired = true; });
    EXPECT_EQ(queued, 0);
    idle.Idle();
    EXPECT_EQ(queued, 1);
    for (int i = 0; i < 100 && !timerFired; ++i)
        idle.Idle();
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(idle.StopRequested());
}

} // namespace
} // namespace qv

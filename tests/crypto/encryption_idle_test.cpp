// The windowed idle hook lets pending events run, but not at every one of its many calls.

#include "crypto/IdleHook.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EventLoopIdleHook, RunsPendingEventsAtMostOncePerInterval) {
    int argc = 1;
    char name[] = "idle";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int ran = 0;
    auto post = [&] {
        QMetaObject::invokeMethod(
            &app, [&] { ++ran; }, Qt::QueuedConnection);
    };

    EventLoopIdleHook every(0);
    post();
    every.Idle();
    EXPECT_EQ(ran, 1);
    post();
    every.Idle();
    EXPECT_EQ(ran, 2);

    EventLoopIdleHook hourly(3600 * 1000);
    post();
    hourly.Idle(); // the first call always lets events run
    EXPECT_EQ(ran, 3);
    post();
    hourly.Idle();
    EXPECT_EQ(ran, 3);
    every.Idle();
    EXPECT_EQ(ran, 4);

    NullIdleHook none;
    post();
    none.Idle();
    EXPECT_EQ(ran, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 5);
}

} // namespace
} // namespace qv

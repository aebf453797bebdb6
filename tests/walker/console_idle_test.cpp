// Ctrl+C on the command line: the idle hook turns it into the walker's Stop.

#include "app/cli/ConsoleIdle.h"
#include "crypto/Obj_BlowfishEncryption.h"
#include "engine/Obj_FileProgress.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::TempDir;

TEST(ConsoleIdle, ARequestIsPassedOnOnce) {
    ConsoleIdle idle;
    int requests = 0;
    idle.OnStopRequest = [&] { ++requests; };
    idle.Idle();
    EXPECT_FALSE(idle.StopRequested());
    EXPECT_EQ(requests, 0);

    ASSERT_EQ(std::raise(SIGINT), 0); // the handler only notes it
    EXPECT_TRUE(idle.StopRequested());
    idle.Idle();
    idle.Idle();
    EXPECT_EQ(requests, 1);

    idle.Reset();
    EXPECT_FALSE(idle.StopRequested());
    idle.Idle();
    EXPECT_EQ(requests, 1);
    ASSERT_EQ(std::raise(SIGINT), 0); // handled again after Reset
    idle.Idle();
    EXPECT_EQ(requests, 2);
}

// Ctrl+C while a big file is being encrypted acts like the Stop button: the file in hand stays
// plain and whole, no partial file is left, and no further file is handed on.
TEST(ConsoleIdle, CtrlCDuringAnEncryptingWalk) {
    TempDir dir;
    QMap<QString, QByteArray> plain;
    for (int i = 0; i < 4; ++i)
        plain[dir.write(QString("root/f%1.bin").arg(i), PatternBytes(1 << 20, i + 1))] =
            PatternBytes(1 << 20, i + 1);

    ConsoleIdle idle;
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    TFileProgress walker(*LinuxPlatform().files);
    idle.OnStopRequest = [&] { walker.Stop(); };
    walker.SetIdleHook(&idle);
    strategy.SetIdleHook(&idle);
    walker.OnStop = [&](TFileProgress&) { strategy.Cancel(); };
    int handed = 0;
    bool result = true;
    walker.OnFile = [&](const QString& path) {
        if (++handed == 1)
            std::raise(SIGINT); // arrives while the first file is in hand
        result = strategy.EncryptFile(path, true);
    };
    walker.RunOne(nullptr, dir.file("root"), true);

    EXPECT_EQ(handed, 1);
    EXPECT_FALSE(result);
    EXPECT_TRUE(walker.Stopped());
    EXPECT_TRUE(strategy.Cancelled());
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        EXPECT_EQ(ReadAll(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(QDir(dir.file("root")).entryList(QDir::Files).size(), 4);
    EXPECT_TRUE(QDir(dir.file("root")).entryList({"*.RN"}, QDir::Files).isEmpty());
}

} // namespace
} // namespace qv

#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "tests/support/TempDir.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

const QString kSection = QStringLiteral("SOFTWARE\\Tarnbox6");

// A value whose every part depends on n, so a value cut short or mixed from two writes shows.
QString ValueFor(qint64 n) {
    QString v = QStringLiteral("v%1-").arg(n);
    for (int i = 0; i < 400; ++i)
        v += QChar(char16_t(u'a' + (n + i) % 26));
    return v + QStringLiteral("-end");
}

TEST(IniInfoKill, FileSurvivesAProcessKilledWhileWriting) {
    test::TempDir dir;
    const QString file = dir.file("Tarnbox6");
    {
        TIniInfo ini(*LinuxPlatform().files, file, kSection);
        ini.WriteString("LoginPsw", "0123456789ABCDEF0123456789ABCDEF");
        ini.WriteInteger("Language", 3);
        ini.WriteString("Value", ValueFor(0));
    }
    const QRegularExpression shape(QStringLiteral("^v(\\d+)-"));
    std::mt19937 random(20130827);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    qint64 last = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TIniInfo ini(*LinuxPlatform().files, file, kSection);
            for (qint64 n = last + 1;; ++n) {
                try {
                    ini.WriteString("Value", ValueFor(n));
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        ::usleep(useconds_t(delayUs(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

        TIniInfo ini(*LinuxPlatform().files, file, kSection);
        const QString value = ini.ReadString("Value", QString());
        const QRegularExpressionMatch m = shape.match(value);
        ASSERT_TRUE(m.hasMatch()) << "round " << round << ": " << value.toStdString();
        const qint64 n = m.captured(1).toLongLong();
        // The value is the last one written before the kill or the one being written then.
        ASSERT_EQ(value, ValueFor(n)) << "round " << round;
        ASSERT_GE(n, last) << "round " << round;
        ASSERT_EQ(ini.ReadString("LoginPsw", ""), "0123456789ABCDEF0123456789ABCDEF");
        ASSERT_EQ(ini.ReadInteger("Language", -1), 3);
        last = n;
    }
    // The writer really got to write, so the kills did land among writes.
    EXPECT_GT(last, 0);
}

} // namespace
} // namespace qv

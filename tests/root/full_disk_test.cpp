// A disk that fills up in the middle of the Highest level's work: the caller is told which
// files were not handled, and once there is room again an unprotect gives every file back.

#include "engine/Obj_ObjsImp.h"
#include "settings/obj_MyTransLang.h"
#include "tests/root/RootSupport.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qv {
namespace {

using test::FolderContents;
using test::PatternBytes;
using test::TempDir;

// On its first call (the walk has begun) fills the volume up to a little room.
class DiskFiller final : public IIdleHook {
public:
    DiskFiller(const QString& volume, qint64 leave) : m_volume(volume), m_leave(leave) {}
    ~DiskFiller() override { Release(); }

    void Arm() { m_armed = true; }
    void Idle() override {
        if (!m_armed)
            return;
        m_armed = false;
        m_fired = true;
        struct statvfs st {};
        if (statvfs(QFile::encodeName(m_volume).constData(), &st) != 0)
            return;
        qint64 toWrite = qint64(st.f_bavail) * qint64(st.f_frsize) - m_leave;
        QFile f(m_volume + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray chunk(64 * 1024, 'f');
        while (toWrite > 0) {
            const qint64 n = f.write(chunk.constData(), qMin<qint64>(toWrite, chunk.size()));
            if (n <= 0)
                break;
            toWrite -= n;
        }
        f.close();
    }
    void Release() { QFile::remove(m_volume + QStringLiteral("/filler")); }
    bool Fired() const { return m_fired; }

private:
    QString m_volume;
    qint64 m_leave;
    bool m_armed = false;
    bool m_fired = false;
};

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        m_volume = m_dir.mkdir(QStringLiteral("volume"));
        if (!m_mount.Tmpfs(m_volume, QStringLiteral("size=4m")))
            GTEST_SKIP() << "cannot mount a tmpfs here: " << m_mount.error().toStdString();
        // The test program is far larger than the volume; the engine copies and measures
        // this small file as the running program instead.
        m_program = m_dir.write(QStringLiteral("quillvault"), PatternBytes(4096, 9));
        m_system.setProgramPath(m_program);
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
    }

    // Nested folders with files of 0 to 300 KiB, well under the 3 MB a protect wants free.
    QString MakeSample() {
        const QString folder = m_volume + QStringLiteral("/data");
        const struct {
            const char* name;
            int size;
        } files[] = {{"empty", 0},        {"one", 1},
                     {"a/hundred", 100},  {"a/b/8191", 8191},
                     {"a/b/8192", 8192},  {"a/b/c/small", 20000},
                     {"d/medium", 50000}, {"d/e/larger", 90000},
                     {"big one", 150000}, {"d/e/largest", 300000}};
        quint32 seed = 1;
        for (const auto& f : files) {
            const QString path = folder + '/' + QString::fromUtf8(f.name);
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(PatternBytes(f.size, seed++));
        }
        return folder;
    }

    Platform TestPlatform() {
        Platform p = LinuxPlatform();
        p.system = &m_system;
        return p;
    }

    TLockInfo HighestInfo(const QString& folder) {
        TLockInfo info;
        info.FolderPath = folder;
        info.PswDigest = QStringLiteral("full disk");
        info.Strength = 2;
        info.FolderIcon = 1;
        info.ProgramCopy = 1;
        info.Version = QStringLiteral("6.21");
        return info;
    }

    TUnlockParams Complete(const QString& folder) {
        TUnlockParams request;
        request.FolderPath = folder;
        request.Password = QStringLiteral("full disk");
        request.Mode = UM_Complete;
        return request;
    }

    TempDir m_dir;
    test::Mount m_mount;
    QString m_volume;
    QString m_program;
    test::ProgramStandIn m_system;
};

TEST_F(FullDiskTest, HighestProtectRunsOutOfRoomAndLosesNothing) {
    const QString folder = MakeSample();
    const auto original = FolderContents(folder);
    const Platform p = TestPlatform();
    TObjsImp engine(p);
    DiskFiller filler(m_volume, 64 * 1024);
    engine.SetIdleHook(&filler);

    filler.Arm();
    QStringList errors;
    engine.Protect(HighestInfo(folder), errors, nullptr);
    ASSERT_TRUE(filler.Fired()) << "the walk never reached an idle point";
    // The files that could not be encrypted are named.
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("largest")))
        << errors.join('\n').toStdString();
    EXPECT_TRUE(IsProtected(p, folder));

    // Room again: a complete unprotect gives back every file as it was.
    filler.Release();
    errors.clear();
    EXPECT_TRUE(engine.Unprotect(Complete(folder), errors, nullptr))
        << errors.join('\n').toStdString();
    EXPECT_FALSE(IsProtected(p, folder));
    EXPECT_EQ(FolderContents(folder, {QStringLiteral("quillvault")}), original);
}

TEST_F(FullDiskTest, HighestUnprotectRunsOutOfRoomAndLosesNothing) {
    const QString folder = MakeSample();
    const auto original = FolderContents(folder);
    const Platform p = TestPlatform();
    TObjsImp engine(p);
    DiskFiller filler(m_volume, 64 * 1024);
    engine.SetIdleHook(&filler);

    QStringList errors;
    ASSERT_TRUE(engine.Protect(HighestInfo(folder), errors, nullptr))
        << errors.join('\n').toStdString();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    filler.Arm();
    const bool ok = engine.Unprotect(Complete(folder), errors, nullptr);
    ASSERT_TRUE(filler.Fired()) << "the walk never reached an idle point";
    EXPECT_TRUE(!ok || !errors.isEmpty()) << "a full disk went unreported";

    const std::string firstAttempt = errors.join('\n').toStdString();
    const bool stillProtected = IsProtected(p, folder);

    // Room again: whatever the first attempt left, a complete unprotect finishes the job.
    filler.Release();
    errors.clear();
    if (stillProtected) {
        EXPECT_TRUE(engine.Unprotect(Complete(folder), errors, nullptr))
            << errors.join('\n').toStdString();
    }
    EXPECT_FALSE(IsProtected(p, folder));
    EXPECT_EQ(FolderContents(folder, {QStringLiteral("quillvault")}), original)
        << "first attempt " << (ok ? "succeeded" : "failed") << ", left the folder "
        << (stillProtected ? "protected" : "unprotected") << ", said: " << firstAttempt;
}

} // namespace
} // namespace qv

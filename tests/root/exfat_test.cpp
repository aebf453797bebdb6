// A folder on an exFAT volume: the store's veil folder gets the three-unit name exFAT can hold,
// and every level protects and unprotects there without losing a byte.

#include "engine/Obj_ObjsImp.h"
#include "settings/obj_MyTransLang.h"
#include "tests/root/RootSupport.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qv {
namespace {

using test::FolderContents;
using test::PatternBytes;
using test::TempDir;

// The three UTF-16 units that ExFatVeilName must equal; the check below ties the name found in the
// guard folder to exactly these units.
const char16_t kThreeUnitVeil[] = {0x007F, 0x007F, 0xE347};

class ExFatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each step that depends on the host (root, the mkfs.exfat tool, the mount) skips instead
        // of failing, so the test runs only where a real exFAT volume can be made.
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting an exFAT image needs root";
        const QString mkfs = test::FindTool(QStringLiteral("mkfs.exfat"));
        if (mkfs.isEmpty())
            GTEST_SKIP() << "mkfs.exfat is not installed (exfatprogs)";
        const QString image = m_dir.file(QStringLiteral("volume.img"));
        QFile file(image);
        // resize grows the empty file to 64 MiB, the image that mkfs.exfat then formats.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(64 * 1024 * 1024));
        file.close();
        QString out;
        ASSERT_TRUE(test::RunTool(mkfs, {image}, &out)) << out.toStdString();
        m_volume = m_dir.mkdir(QStringLiteral("volume"));
        if (!m_mount.ExFat(image, m_volume))
            GTEST_SKIP() << "cannot mount an exFAT image here: " << m_mount.error().toStdString();
        // A small file stands in for the running program, given to the engine through m_system, so
        // copying the program stays small.
        m_program = m_dir.write(QStringLiteral("quillvault"), PatternBytes(4096, 5));
        m_system.setProgramPath(m_program);
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
    }

    Platform TestPlatform() {
        Platform p = LinuxPlatform();
        p.system = &m_system;
        return p;
    }

    TempDir m_dir;
    test::Mount m_mount;
    QString m_volume;
    QString m_program;
    test::ProgramStandIn m_system;
};

TEST_F(ExFatTest, EveryLevelUsesTheShortVeilNameAndGivesEverythingBack) {
    const Platform p = TestPlatform();
    // The veil-name checks only mean something if the folder really sits on exFAT; on failure the
    // mount method is reported.
    ASSERT_EQ(p.volumes->fileSystemName(m_volume), QStringLiteral("EXFAT"))
        << "mounted with " << m_mount.how().toStdString();

    const struct {
        const char* name;
        int strength;
    } levels[] = {{"Normal", 0}, {"High", 1}, {"Highest", 2}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        // Each level gets its own folder on the same volume, so one level's results cannot affect
        // the next.
        const QString folder = m_volume + QStringLiteral("/") + QString::fromUtf8(level.name);
        const struct {
            const char* name;
            int size;
        } files[] = {{"empty", 0},
                     {"notes.txt", 300},
                     {"a/8191", 8191},
                     {"a/b/8192", 8192},
                     {"a/b/deep file.bin", 120000},
                     {"ünïcödé/数据", 3000}};
        // The seed rises by one per file, so no two files share content, and the sizes cover zero
        // and the neighbours 8191 and 8192.
        quint32 seed = 11;
        for (const auto& f : files) {
            const QString path = folder + '/' + QString::fromUtf8(f.name);
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(PatternBytes(f.size, seed++));
        }
        // Taken before Protect, as the reference every file must match after the round trip.
        const auto original = FolderContents(folder);

        TObjsImp engine(p);
        TLockInfo info;
        info.FolderPath = folder;
        info.PswDigest = QStringLiteral("exfat password");
        info.Strength = level.strength;
        info.FolderIcon = 1;
        info.ProgramCopy = 1;
        info.Version = QStringLiteral("6.21");
        QStringList errors;
        ASSERT_TRUE(engine.Protect(info, errors, nullptr)) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

        const QString guard = folder + '/' + DefaultStoreRootName() + '/' + DefaultGuardName();
        const QStringList inGuard =
            QDir(guard).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The guard folder, hidden entries included, must hold exactly one entry: the veil name.
        EXPECT_EQ(inGuard, QStringList{ExFatVeilName()});
        EXPECT_EQ(ExFatVeilName(), QString::fromUtf16(kThreeUnitVeil, 3));
        // A plain file missing from its place shows the folder's contents were moved away at every
        // level.
        EXPECT_FALSE(QFileInfo::exists(folder + "/notes.txt"));

        TUnlockParams request;
        request.FolderPath = folder;
        request.Password = QStringLiteral("exfat password");
        request.Mode = UM_Complete;
        errors.clear();
        ASSERT_TRUE(engine.Unprotect(request, errors, nullptr)) << errors.join('\n').toStdString();
        EXPECT_FALSE(IsProtected(p, folder));
        // The program's own name is left out of the comparison, so the copy asked for with
        // ProgramCopy does not count against the snapshot.
        EXPECT_EQ(FolderContents(folder, {QStringLiteral("quillvault")}), original);
    }
}

} // namespace
} // namespace qv

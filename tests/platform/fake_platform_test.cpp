/*
 * Tests the fake file layer behind FakePlatform. Each test builds a TempDir and a FakePlatform,
 * reaches the fake through the IFiles of fake.platform(), and sets fields on fake.files:
 * writeBudget, changesLeft, tornWrite, inUse and the fail predicates. It then checks that calls
 * fail with the expected errno while the real disk holds exactly what got through. DiskState takes
 * snapshots of a folder, so a refused change can be shown to leave no trace. The last test checks
 * that answers set on fake.volumes and fake.system replace LinuxPlatform's, and that unset ones
 * still come from it.
 */
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;

// One budget of 10 bytes is shared by every file. The first write takes 6, the second gets only
// the 4 that remain as a short write, and after that any write returns -1 with ENOSPC while the
// budget stays at 0.
TEST(FakeFiles, WriteBudgetGivesShortWritesThenDiskFullAcrossFiles) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    fake.files.writeBudget = 10;

    auto first = files.open(dir.file("one"), OpenMode::CreateNew);
    auto second = files.open(dir.file("two"), OpenMode::CreateNew);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->write("123456", 6), 6);
    EXPECT_EQ(second->write("abcdef", 6), 4);
    EXPECT_EQ(files.lastError(), ENOSPC);
    EXPECT_EQ(first->write("7", 1), -1);
    EXPECT_EQ(files.lastError(), ENOSPC);
    EXPECT_EQ(fake.files.writeBudget, 0);
    ASSERT_TRUE(first->close());
    ASSERT_TRUE(second->close());
    EXPECT_EQ(ReadAll(dir.file("one")), "123456");
    EXPECT_EQ(ReadAll(dir.file("two")), "abcd");

    // A budget of -1 lifts the limit, shown by a 100000-byte write that goes through whole.
    fake.files.writeBudget = -1;
    auto third = files.open(dir.file("three"), OpenMode::CreateNew);
    ASSERT_NE(third, nullptr);
    const QByteArray big = test::PatternBytes(100000);
    EXPECT_EQ(third->write(big.constData(), big.size()), big.size());
}

TEST(FakeFiles, ReplacementsNeedRoomForTheWholeFileAndKeepTheOldOne) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    const QString settings = dir.write("settings.ini", "old");
    const QString source = dir.write("program", test::PatternBytes(5000));

    // The budget is one byte short of the 5000 that each replacement needs, so both replacements
    // are refused outright instead of writing part of the file.
    fake.files.writeBudget = 4999;
    EXPECT_FALSE(files.writeFileAtomic(settings, test::PatternBytes(5000)));
    EXPECT_EQ(files.lastError(), ENOSPC);
    EXPECT_FALSE(files.copyFile(source, settings));
    EXPECT_EQ(files.lastError(), ENOSPC);
    EXPECT_EQ(ReadAll(settings), "old");
    // Hidden entries are counted too, so a leftover temporary file would make this more than the
    // two files written above.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    EXPECT_TRUE(files.writeFileAtomic(settings, "new text"));
    EXPECT_EQ(ReadAll(settings), "new text");
    // The successful atomic write is charged for its content alone: "new text" is 8 bytes, so 4999
    // becomes 4991.
    EXPECT_EQ(fake.files.writeBudget, 4999 - 8);
}

TEST(FakeFiles, FailMoveChangesNothingAndOtherMovesGoThrough) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    dir.write("source/locked.txt", "l");
    dir.write("source/free.txt", "f");
    dir.mkdir("target");
    // The predicate is given the source and target paths and is checked here on the source only,
    // so only the locked file's move fails, with EACCES.
    fake.files.failMove = [](const QString& from, const QString&) {
        return from.endsWith("locked.txt");
    };
    EXPECT_FALSE(files.move(dir.file("source/locked.txt"), dir.file("target/locked.txt")));
    EXPECT_EQ(files.lastError(), EACCES);
    EXPECT_FALSE(files.lastErrorText().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.file("source/locked.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("target/locked.txt")));

    EXPECT_TRUE(files.move(dir.file("source/free.txt"), dir.file("target/free.txt")));
    EXPECT_EQ(ReadAll(dir.file("target/free.txt")), "f");
    // A real failure reports the real error again.
    EXPECT_FALSE(files.move(dir.file("source/missing"), dir.file("target/missing")));
    EXPECT_EQ(files.lastError(), ENOENT);
}

TEST(FakeFiles, InUsePathsAreReportedAndRefuseWritingAndExclusiveOpens) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    const QString busy = dir.write("busy.doc", "b");
    const QString free = dir.write("free.doc", "f");
    // The key is spelled with a double slash, yet busy is expected to be found, so in-use paths
    // are matched as the same file and not by their exact text.
    fake.files.inUse.insert(dir.path() + "//busy.doc");

    EXPECT_TRUE(files.isFileInUse(busy));
    EXPECT_FALSE(files.isFileInUse(free));
    struct Case {
        OpenMode mode;
        bool exclusive, opens;
    };
    // Only a non-exclusive read may open a busy file. Every other mode, and any exclusive open,
    // fails with EBUSY.
    const Case cases[] = {
        {OpenMode::Read, false, true},          {OpenMode::Read, true, false},
        {OpenMode::ReadWrite, false, false},    {OpenMode::ReadWrite, true, false},
        {OpenMode::CreateAlways, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.exclusive);
        EXPECT_EQ(files.open(busy, c.mode, c.exclusive) != nullptr, c.opens);
        if (!c.opens) {
            EXPECT_EQ(files.lastError(), EBUSY);
        }
        // The free file opens in every mode, which shows that each refusal comes from the in-use
        // path alone.
        EXPECT_NE(files.open(free, c.mode, c.exclusive), nullptr);
    }
    EXPECT_EQ(ReadAll(busy), "b");
}

TEST(FakeFiles, FailSyncAndFailRemoveHitOnlyTheNamedPaths) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    const QString bad = dir.write("bad", "x");
    const QString good = dir.write("good", "y");
    // The predicates capture bad by reference and compare whole paths, so good is never affected.
    fake.files.failSync = [&](const QString& path) { return path == bad; };
    fake.files.failRemove = [&](const QString& path) { return path == bad; };

    EXPECT_FALSE(files.syncFile(bad));
    EXPECT_EQ(files.lastError(), EIO);
    EXPECT_TRUE(files.syncFile(good));
    auto file = files.open(bad, OpenMode::ReadWrite);
    ASSERT_NE(file, nullptr);
    // A sync through an open handle fails as well. The atomic write below is refused too, and bad
    // keeps its old content "x".
    EXPECT_FALSE(file->sync());
    EXPECT_FALSE(files.writeFileAtomic(bad, "new"));
    EXPECT_EQ(ReadAll(bad), "x");

    EXPECT_FALSE(files.removeFile(bad));
    EXPECT_EQ(files.lastError(), EACCES);
    EXPECT_TRUE(QFileInfo::exists(bad));
    EXPECT_TRUE(files.removeFile(good));
    EXPECT_FALSE(QFileInfo::exists(good));
}

TEST(FakeFiles, NewFilesAreChargedAndCanFailTheirSync) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    fake.files.writeBudget = 5;
    fake.files.failSync = [&](const QString& path) { return path == dir.file("doomed"); };

    auto file = files.createUnnamed(dir.file("doomed"));
    ASSERT_NE(file, nullptr);
    // A file from createUnnamed draws on the same budget: 8 bytes are asked for, 5 are stored, and
    // ENOSPC is reported.
    EXPECT_EQ(file->write("abcdefgh", 8), 5);
    EXPECT_EQ(files.lastError(), ENOSPC);
    EXPECT_EQ(fake.files.writeBudget, 0);
    EXPECT_FALSE(file->sync());
    EXPECT_EQ(files.lastError(), EIO);
    // Publishing still succeeds after the failed sync, and the name then shows the 5 bytes that
    // were charged.
    ASSERT_TRUE(file->publish(dir.file("doomed")));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(ReadAll(dir.file("doomed")), "abcde");
}

// Every entry of a folder with its content, permissions and modification time.
QStringList DiskState(const QString& folder) {
    // One line per entry in name order, in the form name|permissions|mtime in ms|hex content (or
    // <dir>). Hidden and system entries are included, so two equal lists mean no change is visible
    // on disk.
    QStringList state;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries)
        state << QString("%1|%2|%3|%4")
                     .arg(info.fileName())
                     .arg(int(info.permissions()))
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(info.isDir() ? "<dir>"
                                                           : ReadAll(info.filePath()).toHex()));
    return state;
}

// Changes run out like a process killed at that point: every later change fails and leaves the
// disk as it was, reads go on working.
TEST(FakeFiles, ChangesRunOutLikeAKilledProcess) {
    // Each step tries one kind of change and reports whether it succeeded.
    struct Step {
        const char* what;
        std::function<bool(IFiles&, const TempDir&)> run;
    };
    const Step steps[] = {
        {"write",
         [](IFiles& f, const TempDir& d) {
             auto file = f.open(d.file("a"), OpenMode::ReadWrite);
             return file && file->write("XY", 2) == 2;
         }},
        {"truncate",
         [](IFiles& f, const TempDir& d) {
             auto file = f.open(d.file("a"), OpenMode::ReadWrite);
             return file && file->truncate(1);
         }},
        {"create",
         [](IFiles& f, const TempDir& d) {
             return f.open(d.file("new"), OpenMode::CreateNew) != nullptr;
         }},
        {"move", [](IFiles& f, const TempDir& d) { return f.move(d.file("b"), d.file("c")); }},
        {"remove", [](IFiles& f, const TempDir& d) { return f.removeFile(d.file("b")); }},
        {"folder", [](IFiles& f, const TempDir& d) { return f.makeFolder(d.file("sub")); }},
        {"read-only", [](IFiles& f, const TempDir& d) { return f.setReadOnly(d.file("b"), true); }},
        {"times",
         [](IFiles& f, const TempDir& d) {
             return f.setTimes(d.file("b"), FileTimes{1000000000, 1000000000});
         }},
        {"atomic write",
         [](IFiles& f, const TempDir& d) { return f.writeFileAtomic(d.file("b"), "new"); }},
        {"publish",
         [](IFiles& f, const TempDir& d) {
             auto file = f.createUnnamed(d.file("p"));
             return file && file->write("p", 1) == 1 && file->publish(d.file("p"));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A changesLeft of -1 lets the step run without limit. A value of 0 stops it at its first
        // change, as if the process had been killed just before.
        for (const qint64 left : {qint64(-1), qint64(0)}) {
            TempDir dir;
            dir.write("a", "abc");
            dir.write("b", "bbb");
            FakePlatform fake;
            IFiles& files = *fake.platform().files;
            const auto before = DiskState(dir.path());
            fake.files.changesLeft = left;
            // The step must succeed exactly when changes are allowed.
            EXPECT_EQ(step.run(files, dir), left != 0) << left;
            if (left == 0) {
                EXPECT_EQ(files.lastError(), EIO);
                EXPECT_EQ(DiskState(dir.path()), before);
                // A refused change is not counted, and the snapshot of the disk matches the one
                // taken before.
                EXPECT_EQ(fake.files.changes, 0);
                EXPECT_EQ(ReadAll(dir.file("a")), "abc");
                EXPECT_TRUE(files.exists(dir.file("b")));
            } else {
                // With no limit every step must alter the snapshot, which proves that DiskState
                // would have noticed a change that slipped through.
                EXPECT_NE(DiskState(dir.path()), before);
                EXPECT_GE(fake.files.changes, 1);
            }
        }
    }
}

TEST(FakeFiles, ChangesAreCountedAndATornWriteStoresHalf) {
    TempDir dir;
    FakePlatform fake;
    IFiles& files = *fake.platform().files;
    // Two changes are allowed. The create is the first and the four-byte write the second. The
    // third change is torn: it stores half of "abcdefgh" and still fails with EIO.
    fake.files.changesLeft = 2;
    fake.files.tornWrite = true;
    auto file = files.open(dir.file("f"), OpenMode::CreateNew); // one
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("1234", 4), 4); // two
    EXPECT_EQ(file->write("abcdefgh", 8), -1);
    EXPECT_EQ(files.lastError(), EIO);
    EXPECT_EQ(file->write("more", 4), -1);
    EXPECT_EQ(fake.files.changes, 2);
    // The count stops at 2 and changesLeft at 0, so every later change is refused.
    EXPECT_EQ(fake.files.changesLeft, 0);
    file->close();
    EXPECT_EQ(ReadAll(dir.file("f")), "1234abcd");

    // Killed at another change: no write gets through after it, not even half of one.
    fake.files.tornWrite = true;
    // tornWrite is set again, but the move is the change that gets refused, so the write that
    // follows stores nothing.
    EXPECT_FALSE(files.move(dir.file("f"), dir.file("g")));
    auto again = files.open(dir.file("f"), OpenMode::ReadWrite);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->write("zzzz", 4), -1);
    again->close();
    EXPECT_EQ(ReadAll(dir.file("f")), "1234abcd");
    // The flag ends up cleared, so it does not carry over to a later change.
    EXPECT_FALSE(fake.files.tornWrite);
}

TEST(FakePlatform, OverridesReplaceAnswersAndUnsetOnesAskLinux) {
    TempDir dir;
    FakePlatform fake;
    // p is taken before any override is set and still reflects the later ones below, so it refers
    // to the fake's live objects.
    Platform p = fake.platform();
    Platform& real = LinuxPlatform();

    EXPECT_EQ(p.volumes->fileSystemName(dir.path()), real.volumes->fileSystemName(dir.path()));
    EXPECT_EQ(p.system->tempPath(), real.system->tempPath());
    // Unset, the system-folder question goes to Linux, which treats /usr as one. Once systemFolder
    // is set, its answer replaces Linux's, as the last check below shows.
    EXPECT_EQ(p.system->isSystemFolder("/usr"), true);

    fake.volumes.fileSystem = "EXFAT";
    fake.volumes.freeBytesValue = 2 * 1024 * 1024;
    fake.volumes.shortNames = false;
    // The override is returned as written, including its trailing slash.
    fake.system.tempDir = dir.path() + "/";
    fake.system.systemFolder = [&](const QString& path) { return path == dir.path(); };
    qint64 bytes = 0;
    EXPECT_EQ(p.volumes->fileSystemName(dir.path()), "EXFAT");
    EXPECT_TRUE(p.volumes->freeBytes(dir.path(), bytes));
    EXPECT_EQ(bytes, 2 * 1024 * 1024);
    EXPECT_FALSE(p.volumes->shortNamesEnabled());
    EXPECT_EQ(p.system->tempPath(), dir.path() + "/");
    EXPECT_TRUE(p.system->isSystemFolder(dir.path()));
    EXPECT_FALSE(p.system->isSystemFolder("/usr"));
}

} // namespace
} // namespace qv

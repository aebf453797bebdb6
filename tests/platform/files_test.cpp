/*
 * Exercises the Linux file layer, and in one test a FakePlatform as well, against real trees built
 * in a TempDir. It covers moves that never replace, whole-file replacement by copyFile and
 * writeFileAtomic, new files that stay unseen until published, opens that refuse links and fifos,
 * listing and entry kinds, the .hidden list, permission attributes, times, syncs, in-use checks
 * and metadata copying. Each test calls an IFiles method, then checks its result, the lastError()
 * it leaves and, through Names, that no temporary or placeholder file is left. Tests that depend
 * on permission bits skip when run as root.
 */
#include "platform/LinuxFiles.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/FileModes.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv {
namespace {

using test::Names;
using test::PermissionsOf;
using test::ReadAll;
using test::TempDir;

// Dereferences the files member of a LinuxPlatform built for this call; tests call it again to
// read lastError() right after the operation under test.
IFiles& Files() {
    return *LinuxPlatform().files;
}

// lstat gives a link's own inode, not its target's. A missing path yields 0, so comparing it with
// a real inode fails the expectation instead of aborting the test.
ino_t InodeOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// ASSERT_EQ in a void helper only returns from this helper when it fails; the calling test goes on
// unless it checks for the failure itself.
void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// An effective user id of 0 skips permission checks, so tests that rely on a refused write skip in
// that case.
bool IsRoot() {
    return ::geteuid() == 0;
}

// Limits the size of files this process may write, so that a write fails part way as on a full
// disk. SIGXFSZ is ignored meanwhile, so the write returns EFBIG instead of ending the process.
class FileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ handler before lowering only the soft limit. The
    // hard limit is copied unchanged, so the destructor can raise the soft limit back.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limit and handler, so the cap lasts only as long as the scope that holds
    // the object.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    // The limit as found, also used as the base of the lowered one.
    rlimit m_old{};
    // The handler that was in place before SIG_IGN.
    void (*m_oldHandler)(int) = nullptr;
};

// ---------------------------------------------------------------------------------------------
// move

enum class Kind { None, File, Folder, FileLink };

void Make(const TempDir& dir, const QString& name, Kind kind, const QByteArray& content) {
    switch (kind) {
    case Kind::None:
        break;
    case Kind::File:
        dir.write(name, content);
        break;
    case Kind::Folder:
        dir.write(name + "/inside.txt", content);
        break;
    case Kind::FileLink:
        dir.write(name + ".target", content);
        Link(dir.file(name + ".target"), dir.file(name));
        break;
    }
}

// moves is the result expected from the move under test.
struct MoveCase {
    const char* label;
    Kind source;
    Kind target;
    bool moves;
};

// Only the first three cases have a free target. Every case with an existing file, folder or link
// at the target must be refused.
const MoveCase kMoveCases[] = {
    {"file to a free name", Kind::File, Kind::None, true},
    {"folder to a free name", Kind::Folder, Kind::None, true},
    {"link to a free name", Kind::FileLink, Kind::None, true},
    {"file onto a file", Kind::File, Kind::File, false},
    {"file onto a folder", Kind::File, Kind::Folder, false},
    {"folder onto a folder", Kind::Folder, Kind::Folder, false},
    {"folder onto a file", Kind::Folder, Kind::File, false},
    {"file onto a link", Kind::File, Kind::FileLink, false},
};

// Both the normal rename and the one used where the file system lacks RENAME_NOREPLACE.
void CheckMoveNeverReplaces(const std::function<bool(const QString&, const QString&)>& move) {
    // Each case runs in its own TempDir, so no leftover from one case can show up in the listing
    // of another.
    for (const MoveCase& c : kMoveCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Make(dir, "src", c.source, "source");
        Make(dir, "dst", c.target, "target");
        // Taken before the move. A real rename keeps the inode under the new name, which tells it
        // apart from copying then deleting.
        const ino_t sourceInode = InodeOf(dir.file("src"));
        // A folder's content sits in inside.txt, so reads go one level down for folder sources.
        const QString readBack = c.source == Kind::Folder ? "/inside.txt" : "";

        EXPECT_EQ(move(dir.file("src"), dir.file("dst")), c.moves);
        if (c.moves) {
            EXPECT_FALSE(QFileInfo::exists(dir.file("src")));
            EXPECT_EQ(InodeOf(dir.file("dst")), sourceInode);
            EXPECT_EQ(ReadAll(dir.file("dst") + readBack), "source");
        } else {
            // On refusal the source keeps its inode and content, and the target still reads
            // "target".
            EXPECT_EQ(InodeOf(dir.file("src")), sourceInode);
            EXPECT_EQ(ReadAll(dir.file("src") + readBack), "source");
            const QString targetRead = c.target == Kind::Folder ? "/inside.txt" : "";
            EXPECT_EQ(ReadAll(dir.file("dst") + targetRead), "target");
        }
        // Nothing left behind: no placeholder, no second name.
        QStringList expected = {"dst"};
        // Example: "folder onto a file" expects {"dst", "src"}, and "link to a free name" expects
        // {"dst", "src.target"}, because the link's target file never moves.
        if (!c.moves)
            expected << "src";
        if (c.source == Kind::FileLink)
            expected << "src.target";
        if (c.target == Kind::FileLink)
            expected << "dst.target";
        // Sorted so the comparison does not depend on the order in which the cases appended names.
        expected.sort();
        EXPECT_EQ(Names(dir.path()), expected);
    }
}

TEST(FilesMove, NeverReplacesAnExistingTarget) {
    // The rename the layer normally uses.
    CheckMoveNeverReplaces([](const QString& a, const QString& b) { return Files().move(a, b); });
}

TEST(FilesMove, FallbackWithoutNoReplaceFlagNeverReplacesEither) {
    // The same cases run against the fallback directly, so it is checked even on file systems that
    // support the flag.
    CheckMoveNeverReplaces(
        [](const QString& a, const QString& b) { return RenameWithoutReplaceFallback(a, b); });
}

// A refusal onto an existing file must report EEXIST, and a missing source must report ENOENT. The
// text is only checked to be non-empty.
TEST(FilesMove, RefusedMoveReportsTheSystemError) {
    TempDir dir;
    dir.write("a", "1");
    dir.write("b", "2");
    EXPECT_FALSE(Files().move(dir.file("a"), dir.file("b")));
    EXPECT_EQ(Files().lastError(), EEXIST);
    EXPECT_FALSE(Files().lastErrorText().isEmpty());

    EXPECT_FALSE(Files().move(dir.file("missing"), dir.file("c")));
    EXPECT_EQ(Files().lastError(), ENOENT);
}

// Moving a folder into its own subfolder must fail, leaving f as the only top-level entry and sub
// holding only x.
TEST(FilesMove, FolderIntoItselfFailsAndStaysPut) {
    TempDir dir;
    dir.write("f/sub/x", "x");
    EXPECT_FALSE(Files().move(dir.file("f"), dir.file("f/sub/f")));
    EXPECT_EQ(Names(dir.path()), QStringList{"f"});
    EXPECT_EQ(Names(dir.file("f/sub")), QStringList{"x"});
}

// Skips unless /dev/shm can be stat'ed, is on a different device from the temp folder and is
// writable. The pid in the target name keeps concurrent runs apart. EXDEV with the source intact
// and no target shows that the move does not fall back to copying.
TEST(FilesMove, FolderAcrossMountsFailsAndKeepsEverything) {
    TempDir dir;
    const QString other = "/dev/shm";
    struct stat a, b;
    if (::stat(QFile::encodeName(dir.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(other).constData(), &b) != 0 || a.st_dev == b.st_dev ||
        ::access(QFile::encodeName(other).constData(), W_OK) != 0)
        GTEST_SKIP() << "needs a writable second mount at " << other.toStdString();
    dir.write("folder/file", "content");
    const QString target = other + "/qv-move-" + QString::number(::getpid());
    EXPECT_FALSE(Files().move(dir.file("folder"), target));
    EXPECT_EQ(Files().lastError(), EXDEV);
    EXPECT_EQ(ReadAll(dir.file("folder/file")), "content");
    EXPECT_FALSE(QFileInfo::exists(target));
}

// ---------------------------------------------------------------------------------------------
// copyFile and writeFileAtomic

TEST(FilesCopy, ReplacesTargetAsAWholeAndKeepsModeAndTime) {
    TempDir dir;
    // 300000 bytes of patterned data, so that content is compared over more than a single short
    // write.
    const QByteArray content = test::PatternBytes(300000, 7);
    const QString source = dir.write("source.bin", content);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    // FileTimes is {accessNs, modifyNs}; only the modify time is checked on the copy.
    ASSERT_TRUE(Files().setTimes(source, FileTimes{1500000000123456789, 1400000000987654321}));
    const QString target = dir.write("target.bin", "old content");

    // A reader of the old file keeps seeing all of it: the target is replaced, never rewritten.
    QFile reader(target);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // The reader is opened on the old inode before the copy. If it still reads the old content and
    // the inode has changed, the target was swapped, not overwritten.
    const ino_t oldInode = InodeOf(target);

    ASSERT_TRUE(Files().copyFile(source, target));
    EXPECT_EQ(reader.readAll(), "old content");
    EXPECT_NE(InodeOf(target), oldInode);
    EXPECT_EQ(ReadAll(target), content);
    EXPECT_EQ(ReadAll(source), content);
    EXPECT_EQ(PermissionsOf(target), mode_t(0640));
    FileTimes t;
    ASSERT_TRUE(Files().times(target, t));
    EXPECT_EQ(t.modifyNs, 1400000000987654321);
    // Exactly these two names show that the copy left no temporary file behind.
    EXPECT_EQ(Names(dir.path()), (QStringList{"source.bin", "target.bin"}));
}

TEST(FilesCopy, NeverWritableByOthers) {
    // A copy of a program that anyone could write (a shared build folder) must not be
    // replaceable by anyone but its owner.
    const struct {
        mode_t source;
        mode_t copy;
    } cases[] = {{0777, 0755}, {0775, 0755}, {0700, 0700}, {0644, 0644}, {0666, 0644}};
    for (const auto& c : cases) {
        TempDir dir;
        const QString source = dir.write("program", "#!/bin/sh\n");
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), c.source), 0);
        ASSERT_TRUE(Files().copyFile(source, dir.file("copy")));
        // std::oct prints the source mode in octal when the expectation fails.
        EXPECT_EQ(PermissionsOf(dir.file("copy")), c.copy) << std::oct << c.source;
    }
}

TEST(FilesCopy, FailureLeavesTargetAndNoTemporaryFile) {
    struct Case {
        const char* label;
        Kind source;
    };
    // A missing source, a folder and a symbolic link to a file are all refused. The link case
    // shows that copyFile does not follow a link source.
    for (const Case c : {Case{"missing source", Kind::None}, Case{"folder source", Kind::Folder},
                         Case{"link source", Kind::FileLink}}) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Make(dir, "src", c.source, "source");
        dir.write("target", "keep me");
        // Snapshot of the names before the call; equality afterwards proves that no temporary file
        // was left.
        const QStringList before = Names(dir.path());
        EXPECT_FALSE(Files().copyFile(dir.file("src"), dir.file("target")));
        EXPECT_NE(Files().lastError(), 0);
        EXPECT_EQ(ReadAll(dir.file("target")), "keep me");
        EXPECT_EQ(Names(dir.path()), before);
    }
}

TEST(FilesWriteAtomic, CreatesAndReplaces) {
    TempDir dir;
    const QString path = dir.file("settings.ini");
    ASSERT_TRUE(Files().writeFileAtomic(path, "first"));
    EXPECT_EQ(ReadAll(path), "first");
    EXPECT_EQ(PermissionsOf(path), mode_t(0600)); // a new file is private whatever the umask
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    // The second content is longer than the first, so a stale tail from the old file would show in
    // the comparison.
    ASSERT_TRUE(Files().writeFileAtomic(path, "second, longer"));
    EXPECT_EQ(ReadAll(path), "second, longer");
    EXPECT_EQ(PermissionsOf(path), mode_t(0604)); // the replacement keeps the file's permissions
    // Empty content still yields a regular, empty file rather than removing it.
    ASSERT_TRUE(Files().writeFileAtomic(path, QByteArray()));
    EXPECT_EQ(ReadAll(path), QByteArray());
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(Names(dir.path()), QStringList{"settings.ini"});
}

TEST(FilesWriteAtomic, FailedWriteKeepsOldContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    const QString path = dir.write("settings.ini", "old settings");
    const QByteArray big = test::PatternBytes(256 * 1024, 3);
    {
        // A 64 KiB cap against 256 KiB of content makes the write stop part way with EFBIG. The
        // cap is lifted when the block ends, before the file is read back.
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(Files().writeFileAtomic(path, big));
        EXPECT_EQ(Files().lastError(), EFBIG);
    }
    EXPECT_EQ(ReadAll(path), "old settings");
    EXPECT_EQ(Names(dir.path()), QStringList{"settings.ini"});
}

TEST(FilesWriteAtomic, ReadOnlyFolderKeepsOldContent) {
    if (IsRoot())
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const QString path = dir.write("sub/settings.ini", "old settings");
    // 0555 on the folder forbids creating the temporary file next to the target, so the call must
    // fail with EACCES before touching the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file("sub")).constData(), 0555), 0);
    EXPECT_FALSE(Files().writeFileAtomic(path, "new"));
    EXPECT_EQ(Files().lastError(), EACCES);
    EXPECT_EQ(ReadAll(path), "old settings");
    EXPECT_EQ(Names(dir.file("sub")), QStringList{"settings.ini"});
}

// The symbolic link itself is replaced by a regular file holding the new content, and the file it
// pointed to keeps its own.
TEST(FilesWriteAtomic, ReplacesALinkItselfNotWhatItPointsTo) {
    TempDir dir;
    const QString outside = dir.write("outside.txt", "outside");
    Link(outside, dir.file("settings.ini"));
    ASSERT_TRUE(Files().writeFileAtomic(dir.file("settings.ini"), "new"));
    EXPECT_EQ(ReadAll(outside), "outside");
    EXPECT_EQ(ReadAll(dir.file("settings.ini")), "new");
    EXPECT_FALSE(QFileInfo(dir.file("settings.ini")).isSymLink());
}

// ---------------------------------------------------------------------------------------------
// New files without a name: createUnnamed, and the temporary-name stand-in where a file system
// cannot hold one.

struct NewFileKind {
    const char* label;
    std::function<std::unique_ptr<INewFile>(const QString& path)> make;
    bool leavesTemporaryName; // while unpublished, and after a kill
};

// Every new-file test runs once per entry, so both ways of creating a file meet the same
// expectations.
const NewFileKind kNewFileKinds[] = {
    {"unnamed", [](const QString& path) { return Files().createUnnamed(path); }, false},
    {"temporary name", [](const QString& path) { return CreateNamedNewFile(path); }, true},
};

// Leaves out whatever IsTemporaryFileName accepts, so both kinds can be compared against the same
// list of names.
QStringList NonTemporaryNames(const QString& folder) {
    QStringList names;
    for (const QString& name : Names(folder))
        if (!IsTemporaryFileName(name))
            names.append(name);
    return names;
}

TEST(FilesNewFile, UnseenUntilPublishedAndNeverReplacing) {
    for (const NewFileKind& kind : kNewFileKinds) {
        SCOPED_TRACE(kind.label);
        TempDir dir;
        dir.write("taken", "someone's");
        const QByteArray content = test::PatternBytes(70000, 9);
        // Created for "new" but first published onto "taken", to check that a refused publish
        // leaves the file still publishable.
        std::unique_ptr<INewFile> file = kind.make(dir.file("new"));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->write(content.constData(), content.size()), content.size());
        ASSERT_TRUE(file->sync());
        EXPECT_EQ(NonTemporaryNames(dir.path()), QStringList{"taken"});
        EXPECT_EQ(Names(dir.path()).size(), kind.leavesTemporaryName ? 2 : 1);

        // Publishing onto an existing name must fail with EEXIST and leave that file's content
        // alone.
        EXPECT_FALSE(file->publish(dir.file("taken")));
        EXPECT_EQ(Files().lastError(), EEXIST);
        EXPECT_EQ(ReadAll(dir.file("taken")), "someone's");

        ASSERT_TRUE(file->publish(dir.file("new")));
        // Still open and usable once it has its name.
        ASSERT_TRUE(file->seek(0));
        char first[4] = {};
        EXPECT_EQ(file->read(first, 4), 4);
        EXPECT_EQ(QByteArray(first, 4), content.left(4));
        ASSERT_TRUE(file->close());
        EXPECT_EQ(ReadAll(dir.file("new")), content);
        EXPECT_EQ(Names(dir.path()), (QStringList{"new", "taken"}));
    }
}

TEST(FilesNewFile, PublishedOverATargetInOneStep) {
    for (const NewFileKind& kind : kNewFileKinds) {
        SCOPED_TRACE(kind.label);
        TempDir dir;
        const QString target = dir.write("target", "old content");
        QFile reader(target);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        const ino_t oldInode = InodeOf(target);

        std::unique_ptr<INewFile> file = kind.make(target);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->write("new", 3), 3);
        // The reader opened beforehand keeps the old content and the inode changes, so the target
        // is swapped in one rename.
        ASSERT_TRUE(file->publishReplacing(target));
        ASSERT_TRUE(file->close());
        EXPECT_EQ(reader.readAll(), "old content");
        EXPECT_NE(InodeOf(target), oldInode);
        EXPECT_EQ(ReadAll(target), "new");
        EXPECT_EQ(Names(dir.path()), QStringList{"target"});
    }
}

TEST(FilesNewFile, UnpublishedLeavesNothingWhenClosedOrDropped) {
    for (const NewFileKind& kind : kNewFileKinds) {
        SCOPED_TRACE(kind.label);
        TempDir dir;
        std::unique_ptr<INewFile> closed = kind.make(dir.file("a"));
        std::unique_ptr<INewFile> dropped = kind.make(dir.file("b"));
        ASSERT_NE(closed, nullptr);
        ASSERT_NE(dropped, nullptr);
        ASSERT_EQ(closed->write("x", 1), 1);
        ASSERT_EQ(dropped->write("y", 1), 1);
        // One file is closed without publishing and the other is destroyed through reset; both
        // must leave an empty folder.
        EXPECT_TRUE(closed->close());
        dropped.reset();
        EXPECT_EQ(Names(dir.path()), QStringList{});
    }
}

// A process killed while it writes: without a name nothing stays; with the stand-in only a name
// that every reader knows for a temporary one.
TEST(FilesNewFile, AKilledWriterLeavesNoFileUnderAnyOtherName) {
    for (const NewFileKind& kind : kNewFileKinds) {
        SCOPED_TRACE(kind.label);
        TempDir dir;
        dir.write("kept", "kept");
        // The child writes 1 MiB, then kills itself with SIGKILL, so no destructor or close runs.
        // If creation or the write fails, it exits with status 1 instead, and the parent's
        // WIFSIGNALED assertion then fails.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<INewFile> file = kind.make(dir.file("target"));
            const QByteArray content = test::PatternBytes(1 << 20, 2);
            if (file && file->write(content.constData(), content.size()) == content.size())
                ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        // Waits for that child alone; the status must show death by SIGKILL, not the fallback
        // exit.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(NonTemporaryNames(dir.path()), QStringList{"kept"});
        EXPECT_EQ(Names(dir.path()).size(), kind.leavesTemporaryName ? 2 : 1);
    }
}

TEST(FilesNewFile, TemporaryNamesAreToldApart) {
    // The cases fix the accepted form: a leading dot, something between that dot and ".qvtmp-", a
    // non-empty suffix of lowercase letters and digits with nothing after it, and a length limit
    // under which the 13-character suffix passes and the 14-character one fails. Only the last
    // marker in the name counts.
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".a.txt.qvtmp-1x9z", true},
        {".qvtmp-abc", false}, // nothing before the marker but the dot
        {".settings.ini.qvtmp-3k4j5l6m7n8p9", true},
        {".settings.ini.qvtmp-3k4j5l6m7n8p9q", false}, // longer than a 64-bit number in base 36
        {"a.txt.qvtmp-1x9z", false},                   // not hidden
        {".a.txt.qvtmp-", false},
        {".a.txt.qvtmp-1X9Z", false},
        {".a.txt.qvtmp-1x9z.doc", false},
        {".a.qvtmp-x.qvtmp-12", true},
        {"report.doc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTemporaryFileName(QString::fromUtf8(c.name)), c.temporary) << c.name;

    // The names the stand-in really makes are among them.
    TempDir dir;
    std::unique_ptr<INewFile> file = CreateNamedNewFile(dir.file(QString::fromUtf8("数据.bin")));
    ASSERT_NE(file, nullptr);
    const QStringList names = Names(dir.path());
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(IsTemporaryFileName(names[0])) << names[0].toStdString();
}

TEST(FilesNewFile, LeftoverTemporaryFilesAreRemovedAndNothingElse) {
    TempDir dir;
    dir.write(".a.txt.qvtmp-1x9z", "part");
    dir.write("sub/.b.qvtmp-2y", "below: stays");
    dir.mkdir(".c.qvtmp-3z");
    dir.write("a.txt", "a");
    dir.write(".hidden", "a.txt\n");
    Link(dir.file("a.txt"), dir.file(".d.qvtmp-4"));
    // Only the top-level regular file matching the temporary form goes. The folder and the link
    // with matching names stay, the match in sub stays because the cleanup does not descend, and
    // .hidden is left as it is.
    RemoveTemporaryFiles(Files(), dir.path());
    EXPECT_EQ(Names(dir.path()),
              (QStringList{".c.qvtmp-3z", ".d.qvtmp-4", ".hidden", "a.txt", "sub"}));
    EXPECT_EQ(Names(dir.file("sub")), QStringList{".b.qvtmp-2y"});
}

// ---------------------------------------------------------------------------------------------
// open and the open file

TEST(FilesOpen, NeverFollowsALinkAtTheLastComponent) {
    TempDir dir;
    const QString target = dir.write("target.txt", "precious");
    Link(target, dir.file("link"));
    // All four modes must refuse a link as the last path component, including the create modes,
    // which could otherwise write through it.
    for (OpenMode mode :
         {OpenMode::Read, OpenMode::ReadWrite, OpenMode::CreateNew, OpenMode::CreateAlways}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(Files().open(dir.file("link"), mode), nullptr);
        EXPECT_NE(Files().lastError(), 0);
    }
    EXPECT_EQ(ReadAll(target), "precious");
}

TEST(FilesOpen, RefusesFoldersAndDoesNotHangOnAFifo) {
    TempDir dir;
    dir.mkdir("folder");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("fifo")).constData(), 0600), 0);
    // A folder is refused with EISDIR.
    EXPECT_EQ(Files().open(dir.file("folder"), OpenMode::Read), nullptr);
    EXPECT_EQ(Files().lastError(), EISDIR);
    // Opening a fifo for reading blocks in a plain open until a writer appears, so getting a
    // result at all shows that the layer does not block; both modes must refuse it.
    EXPECT_EQ(Files().open(dir.file("fifo"), OpenMode::Read), nullptr);
    EXPECT_EQ(Files().open(dir.file("fifo"), OpenMode::ReadWrite), nullptr);
}

TEST(FilesOpen, ModesCreateTruncateAndRefuseAsDocumented) {
    TempDir dir;
    const QString path = dir.file("f");
    // Read and ReadWrite never create: a missing file gives ENOENT.
    EXPECT_EQ(Files().open(path, OpenMode::Read), nullptr);
    EXPECT_EQ(Files().lastError(), ENOENT);
    EXPECT_EQ(Files().open(path, OpenMode::ReadWrite), nullptr);

    auto file = Files().open(path, OpenMode::CreateNew);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("hello world", 11), 11);
    EXPECT_EQ(file->size(), 11);
    EXPECT_TRUE(file->seek(6));
    EXPECT_EQ(file->position(), 6);
    char buffer[16] = {};
    // Reading 16 bytes from position 6 of an 11-byte file returns the 5 remaining bytes; the next
    // read returns 0 at the end of the file.
    EXPECT_EQ(file->read(buffer, 16), 5);
    EXPECT_EQ(QByteArray(buffer, 5), "world");
    EXPECT_EQ(file->read(buffer, 16), 0);
    // Truncating to 5 and closing leaves "hello" on disk.
    EXPECT_TRUE(file->truncate(5));
    EXPECT_TRUE(file->sync());
    EXPECT_TRUE(file->close());
    EXPECT_EQ(ReadAll(path), "hello");

    // CreateNew refuses an existing file with EEXIST.
    EXPECT_EQ(Files().open(path, OpenMode::CreateNew), nullptr);
    EXPECT_EQ(Files().lastError(), EEXIST);

    auto reader = Files().open(path, OpenMode::Read);
    ASSERT_NE(reader, nullptr);
    // A handle opened with Read returns -1 on write and the content stays.
    EXPECT_EQ(reader->write("x", 1), -1);
    EXPECT_EQ(ReadAll(path), "hello");

    // CreateAlways opens the existing file and truncates it to 0.
    auto again = Files().open(path, OpenMode::CreateAlways);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->size(), 0);
}

TEST(FilesOpen, ExclusiveOpenShutsOutSecondExclusiveOpenWithoutTruncating) {
    TempDir dir;
    const QString path = dir.write("record", "1756 bytes of record");
    // The third argument asks for an exclusive lock, which the first handle holds until it is
    // closed.
    auto first = Files().open(path, OpenMode::ReadWrite, true);
    ASSERT_NE(first, nullptr);
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::CreateAlways}) {
        SCOPED_TRACE(int(mode));
        // Each mode, including CreateAlways, is refused with EWOULDBLOCK, and the ReadAll
        // afterwards shows that the refused CreateAlways did not truncate the file.
        EXPECT_EQ(Files().open(path, mode, true), nullptr);
        EXPECT_EQ(Files().lastError(), EWOULDBLOCK);
    }
    EXPECT_EQ(ReadAll(path), "1756 bytes of record");
    // Without asking for exclusivity a reader still gets in (advisory lock).
    EXPECT_NE(Files().open(path, OpenMode::Read), nullptr);
    ASSERT_TRUE(first->close());
    // After the holder closes, the exclusive lock can be taken again.
    EXPECT_NE(Files().open(path, OpenMode::ReadWrite, true), nullptr);
}

TEST(FilesOpen, WriteReportsAShortWriteThenTheError) {
    TempDir dir;
    auto file = Files().open(dir.file("big"), OpenMode::CreateNew);
    ASSERT_NE(file, nullptr);
    const QByteArray data = test::PatternBytes(8192, 5);
    // The cap is set after the file is open, so it is the write that is stopped: 8192 bytes
    // against 5000.
    FileSizeLimit limit(5000);
    // The first write stops at the cap and reports the bytes written, 5000. The second write has
    // no room left and returns -1 with EFBIG. The size stays at 5000.
    EXPECT_EQ(file->write(data.constData(), data.size()), 5000);
    EXPECT_EQ(file->write(data.constData(), data.size()), -1);
    EXPECT_EQ(Files().lastError(), EFBIG);
    EXPECT_EQ(file->size(), 5000);
}

// ---------------------------------------------------------------------------------------------
// list, entry, kinds

TEST(FilesList, ReportsKindsAndNeverFollowsLinks) {
    TempDir dir;
    dir.write("folder/a", "abc");
    dir.write("folder/sub/deep", "deep");
    const QString outside = dir.write("outside/file", "0123456789");
    Link(dir.file("outside"), dir.file("folder/linkToFolder"));
    Link(dir.file("outside/file"), dir.file("folder/linkToFile"));
    Link(dir.file("nowhere"), dir.file("folder/dangling"));
    // Together with a real file, a folder, links to a folder, to a file and to nowhere, this gives
    // one entry of each kind.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file("folder/fifo")).constData(), 0600), 0);

    QList<DirEntry> entries;
    // A trailing separator names the same folder.
    for (const QString& folder : {dir.file("folder"), dir.file("folder/")}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(Files().list(folder, entries));
        QMap<QString, DirEntry> byName;
        for (const DirEntry& e : entries) {
            // Every entry must leave shortName empty.
            EXPECT_TRUE(e.shortName.isEmpty());
            byName.insert(e.name, e);
        }
        // Six entries: the listing holds no "." or "..".
        EXPECT_EQ(entries.size(), 6);
        EXPECT_EQ(byName.keys(),
                  (QStringList{"a", "dangling", "fifo", "linkToFile", "linkToFolder", "sub"}));
        EXPECT_EQ(byName["a"].kind, EntryKind::File);
        EXPECT_EQ(byName["a"].size, 3);
        EXPECT_EQ(byName["sub"].kind, EntryKind::Folder);
        EXPECT_EQ(byName["linkToFolder"].kind, EntryKind::Link);
        EXPECT_EQ(byName["linkToFile"].kind, EntryKind::Link);
        // A link reports its own size, not the 10 bytes of the file it points to.
        EXPECT_NE(byName["linkToFile"].size, 10);
        EXPECT_EQ(byName["dangling"].kind, EntryKind::Link);
        EXPECT_EQ(byName["fifo"].kind, EntryKind::Other);
        EXPECT_GT(byName["a"].times.modifyNs, 0);
    }
    // Listing a file fails with ENOTDIR.
    EXPECT_FALSE(Files().list(dir.file("folder/a"), entries));
    EXPECT_EQ(Files().lastError(), ENOTDIR);
    EXPECT_FALSE(Files().list(dir.file("missing"), entries));
    // A failed listing leaves the list empty, although it held six entries from the previous call.
    EXPECT_TRUE(entries.isEmpty());
}

TEST(FilesList, KeepsNamesThatAreNotPlainText) {
    TempDir dir;
    // The veil folder's name: two DEL characters, a private-use character, a letter, two dots.
    const QString veil = QString(QChar(0x7F)) + QChar(0x7F) + QChar(0xE347) + QChar(0xE3) + "..";
    const QString spaced = QString::fromUtf8("com1.{d3e34b21} mit Ümlaut");
    // Both odd names are created through makeFolder and must come back from list exactly as they
    // were.
    ASSERT_TRUE(Files().makeFolder(dir.file(veil)));
    ASSERT_TRUE(Files().makeFolder(dir.file(spaced)));
    QList<DirEntry> entries;
    ASSERT_TRUE(Files().list(dir.path(), entries));
    QStringList names;
    for (const DirEntry& e : entries)
        names << e.name;
    names.sort();
    QStringList expected{veil, spaced};
    expected.sort();
    EXPECT_EQ(names, expected);
    // A trailing separator after the odd name still names the folder.
    EXPECT_TRUE(Files().isFolder(dir.file(veil) + "/"));
}

// Names are bytes: one that is not UTF-8 is listed, opened, moved and hidden under its own
// bytes, never under a look-alike.
TEST(FilesList, NamesThatAreNotUtf8KeepTheirBytes) {
    TempDir dir;
    const QByteArray base = EncodeFileName(dir.path());
    const QByteArray raw = "caf\xE9 \xFF\xC3";
    // Path built from raw bytes, bypassing QString, so the file really has the name that is not
    // UTF-8.
    const QByteArray rawPath = base + "/" + raw;
    // TempDir cannot name these files to remove them.
    struct Cleanup {
        QByteArray first, second;
        // Unlinks both raw names at scope exit, the original and the moved one, since only one of
        // them exists at the end.
        ~Cleanup() {
            ::unlink(first.constData());
            ::unlink(second.constData());
        }
    } cleanup{rawPath, base + "/\xFE" + raw};
    // Created with a plain open on the raw bytes, so the layer has no part in making the name.
    const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    ::close(fd);

    QList<DirEntry> entries;
    ASSERT_TRUE(Files().list(dir.path(), entries));
    ASSERT_EQ(entries.size(), 1);
    const QString name = entries[0].name;
    // Encoding the listed name must give back the exact bytes on disk.
    EXPECT_EQ(EncodeFileName(name), raw);
    const QString path = dir.path() + "/" + name;
    DirEntry e;
    ASSERT_TRUE(Files().entry(path, e));
    EXPECT_EQ(e.name, name);
    EXPECT_EQ(e.size, 4);
    auto file = Files().open(path, OpenMode::Read);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(file->read(buffer, sizeof buffer), 4);

    ASSERT_TRUE(Files().setHidden(path, true));
    // The .hidden line holds the raw bytes followed by a newline.
    EXPECT_EQ(ReadAll(dir.file(".hidden")), raw + "\n");
    EXPECT_TRUE(Files().isHidden(path));

    // The new name is the raw one with a 0xFE byte in front. The lstat calls below check the raw
    // bytes on disk, not a decoded look-alike.
    const QString moved = dir.path() + "/" + DecodeFileName("\xFE" + raw);
    ASSERT_TRUE(Files().move(path, moved));
    struct stat st;
    EXPECT_EQ(::lstat((base + "/\xFE" + raw).constData(), &st), 0);
    EXPECT_NE(::lstat(rawPath.constData(), &st), 0);
}

TEST(FilesEntry, KindTestsDoNotFollowLinksEvenWithATrailingSeparator) {
    TempDir dir;
    dir.write("folder/x", "x");
    dir.write("file", "12345");
    Link(dir.file("folder"), dir.file("linkToFolder"));
    Link(dir.file("file"), dir.file("linkToFile"));
    Link(dir.file("nowhere"), dir.file("dangling"));

    struct Case {
        const char* name;
        bool exists, folder, file;
        EntryKind kind;
    };
    // A trailing separator does not turn a link to a folder into a folder. Every link, dangling
    // ones included, exists and is neither a folder nor a file. The kind of a missing path is
    // never checked.
    const Case cases[] = {
        {"folder", true, true, false, EntryKind::Folder},
        {"folder/", true, true, false, EntryKind::Folder},
        {"file", true, false, true, EntryKind::File},
        {"linkToFolder", true, false, false, EntryKind::Link},
        {"linkToFolder/", true, false, false, EntryKind::Link},
        {"linkToFile", true, false, false, EntryKind::Link},
        {"dangling", true, false, false, EntryKind::Link},
        {"missing", false, false, false, EntryKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(c.name);
        EXPECT_EQ(Files().exists(path), c.exists);
        EXPECT_EQ(Files().isFolder(path), c.folder);
        EXPECT_EQ(Files().isFile(path), c.file);
        DirEntry e;
        EXPECT_EQ(Files().entry(path, e), c.exists);
        if (c.exists) {
            EXPECT_EQ(e.kind, c.kind);
            // The entry's name is the last component without the trailing separator.
            EXPECT_EQ(e.name, QString(c.name).remove('/'));
        }
    }
    DirEntry e;
    ASSERT_TRUE(Files().entry(dir.file("file"), e));
    EXPECT_EQ(e.size, 5);
}

TEST(FilesFolders, MakeAndRemoveOnlyEmptyFolders) {
    TempDir dir;
    // A trailing separator is accepted when creating a folder.
    EXPECT_TRUE(Files().makeFolder(dir.file("a") + "/"));
    EXPECT_FALSE(Files().makeFolder(dir.file("a")));
    EXPECT_EQ(Files().lastError(), EEXIST);
    // Parents are not created: a missing parent gives ENOENT.
    EXPECT_FALSE(Files().makeFolder(dir.file("x/y")));
    EXPECT_EQ(Files().lastError(), ENOENT);
    dir.write("a/file", "f");
    // removeFolder refuses a folder with content with ENOTEMPTY, and removeFile refuses a folder.
    EXPECT_FALSE(Files().removeFolder(dir.file("a")));
    EXPECT_EQ(Files().lastError(), ENOTEMPTY);
    EXPECT_FALSE(Files().removeFile(dir.file("a")));
    EXPECT_TRUE(Files().removeFile(dir.file("a/file")));
    EXPECT_TRUE(Files().removeFolder(dir.file("a")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("a")));
}

TEST(FilesFolders, RemovingALinkLeavesItsTarget) {
    TempDir dir;
    dir.write("folder/keep", "keep");
    Link(dir.file("folder"), dir.file("link"));
    // removeFolder refuses a link to a folder; removeFile removes only the link, and the folder it
    // points to keeps its file.
    EXPECT_FALSE(Files().removeFolder(dir.file("link")));
    EXPECT_TRUE(Files().removeFile(dir.file("link")));
    EXPECT_EQ(ReadAll(dir.file("folder/keep")), "keep");
}

// ---------------------------------------------------------------------------------------------
// Attributes

TEST(FilesHidden, HiddenListRoundTrip) {
    TempDir dir;
    dir.mkdir("Thumbs.ms");
    dir.write("second", "2");
    const QString hiddenFile = dir.file(".hidden");

    EXPECT_FALSE(Files().isHidden(dir.file("Thumbs.ms")));
    // setHidden adds the name, without the trailing separator, as a line in .hidden in the same
    // folder. Asking again adds no second line.
    ASSERT_TRUE(Files().setHidden(dir.file("Thumbs.ms") + "/", true));
    EXPECT_EQ(ReadAll(hiddenFile), "Thumbs.ms\n");
    EXPECT_TRUE(Files().isHidden(dir.file("Thumbs.ms")));
    ASSERT_TRUE(Files().setHidden(dir.file("Thumbs.ms"), true)); // no second line
    ASSERT_TRUE(Files().setHidden(dir.file("second"), true));
    EXPECT_EQ(ReadAll(hiddenFile), "Thumbs.ms\nsecond\n");

    // Showing removes only that name's line.
    ASSERT_TRUE(Files().setHidden(dir.file("Thumbs.ms"), false));
    EXPECT_EQ(ReadAll(hiddenFile), "second\n");
    EXPECT_FALSE(Files().isHidden(dir.file("Thumbs.ms")));
    EXPECT_TRUE(Files().isHidden(dir.file("second")));
    // Showing a name already shown still succeeds.
    ASSERT_TRUE(Files().setHidden(dir.file("Thumbs.ms"), false)); // already shown
    ASSERT_TRUE(Files().setHidden(dir.file("second"), false));
    // Once the last name is gone, .hidden itself is deleted.
    EXPECT_FALSE(QFileInfo::exists(hiddenFile));
    EXPECT_EQ(Names(dir.path()), (QStringList{"Thumbs.ms", "second"}));
}

TEST(FilesHidden, KeepsTheUsersOwnLines) {
    struct Case {
        const char* label;
        QByteArray before;
        QByteArray afterHide;
    };
    const Case cases[] = {
        {"trailing newline", "notes\n", "notes\nstore\n"},
        {"no trailing newline", "notes", "notes\nstore\n"},
        {"windows line ends", "notes\r\n", "notes\r\nstore\n"},
        {"similar names", "stores\nstor\n", "stores\nstor\nstore\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        dir.mkdir("store");
        dir.write(".hidden", c.before);
        ASSERT_TRUE(Files().setHidden(dir.file("store"), true));
        EXPECT_EQ(ReadAll(dir.file(".hidden")), c.afterHide);
        ASSERT_TRUE(Files().setHidden(dir.file("store"), false));
        // The user's file stays, with the user's names in it.
        const QByteArray after = ReadAll(dir.file(".hidden"));
        // Compared after trimming, because unhiding may change the final newline; the file stays
        // even when only the user's lines remain.
        EXPECT_EQ(after.trimmed(), c.before.trimmed());
        EXPECT_TRUE(QFileInfo::exists(dir.file(".hidden")));
    }
}

TEST(FilesHidden, DotNamesAreHiddenAnywayAndMissingPathsFail) {
    TempDir dir;
    dir.write(".directory", "[Desktop Entry]");
    EXPECT_TRUE(Files().isHidden(dir.file(".directory")));
    // A dot name is already hidden, so hiding it succeeds without creating .hidden.
    EXPECT_TRUE(Files().setHidden(dir.file(".directory"), true));
    EXPECT_FALSE(QFileInfo::exists(dir.file(".hidden")));
    // A missing path fails with ENOENT and creates no .hidden.
    EXPECT_FALSE(Files().setHidden(dir.file("missing"), true));
    EXPECT_EQ(Files().lastError(), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(dir.file(".hidden")));
    EXPECT_FALSE(Files().isHidden(dir.file("missing")));
}

TEST(FilesAttributes, ReadOnlyTakesEveryWriteBitAndGivesTheOwnerOneBack) {
    struct Case {
        mode_t initial, readOnly, writable;
        bool folder;
    };
    // Read-only clears all three write bits; making the item writable again gives back only the
    // owner's. Example: 0666 becomes 0444, then 0644, not 0666. A folder at 0777 becomes 0555,
    // then 0755.
    const Case cases[] = {
        {0644, 0444, 0644, false}, {0666, 0444, 0644, false}, {0600, 0400, 0600, false},
        {0400, 0400, 0600, false}, {0755, 0555, 0755, true},  {0777, 0555, 0755, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.initial << (c.folder ? " folder" : ""));
        TempDir dir;
        const QString path = c.folder ? dir.mkdir("item") : dir.write("item", "x");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.initial), 0);
        // Counts as read-only only when no write bit is set at all.
        EXPECT_EQ(Files().isReadOnly(path), (c.initial & 0222) == 0);
        ASSERT_TRUE(Files().setReadOnly(path, true));
        EXPECT_EQ(PermissionsOf(path), c.readOnly);
        EXPECT_TRUE(Files().isReadOnly(path));
        ASSERT_TRUE(Files().setReadOnly(path, false));
        EXPECT_EQ(PermissionsOf(path), c.writable);
        EXPECT_FALSE(Files().isReadOnly(path));
    }
}

TEST(FilesAttributes, PermissionChangesNeverReachThroughALink) {
    TempDir dir;
    const QString target = dir.write("target", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    Link(target, dir.file("link"));
    // Both calls report success on a link, yet the link does not read as read-only and the target
    // keeps 0644.
    EXPECT_TRUE(Files().setReadOnly(dir.file("link"), true));
    EXPECT_TRUE(Files().setNoAccess(dir.file("link"), true));
    EXPECT_FALSE(Files().isReadOnly(dir.file("link")));
    EXPECT_EQ(PermissionsOf(target), mode_t(0644));
}

TEST(FilesAttributes, ReadOnlyFileRefusesWrites) {
    if (IsRoot())
        GTEST_SKIP() << "root ignores permission bits";
    TempDir dir;
    const QString path = dir.write("file", "x");
    ASSERT_TRUE(Files().setReadOnly(path, true));
    // With write bits cleared, a ReadWrite open fails with EACCES; after undoing read-only it
    // succeeds.
    EXPECT_EQ(Files().open(path, OpenMode::ReadWrite), nullptr);
    EXPECT_EQ(Files().lastError(), EACCES);
    ASSERT_TRUE(Files().setReadOnly(path, false));
    EXPECT_NE(Files().open(path, OpenMode::ReadWrite), nullptr);
}

TEST(FilesAttributes, PlainAttributesShowTheNameAndLetTheOwnerWrite) {
    TempDir dir;
    const QString store = dir.mkdir("Thumbs.ms");
    dir.write("other", "o");
    ASSERT_TRUE(Files().setHidden(store, true));
    ASSERT_TRUE(Files().setHidden(dir.file("other"), true));
    ASSERT_TRUE(Files().setReadOnly(store, true));
    // Removes only this name's .hidden line, keeping "other", clears read-only and leaves the
    // owner write bit set.
    ASSERT_TRUE(Files().setPlainAttributes(store));
    EXPECT_FALSE(Files().isHidden(store));
    EXPECT_FALSE(Files().isReadOnly(store));
    EXPECT_EQ(PermissionsOf(store) & 0200, mode_t(0200));
    EXPECT_EQ(ReadAll(dir.file(".hidden")), "other\n");
}

TEST(FilesAttributes, NoAccessLocksTheFolderAndGivesTheOwnerEverythingBack) {
    TempDir dir;
    // section drops the last path component, leaving the folder that holds "inside".
    const QString store = dir.write("Thumbs.ms/inside", "data").section('/', 0, -2);
    ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0755), 0);
    ASSERT_TRUE(Files().setNoAccess(store, true));
    EXPECT_EQ(PermissionsOf(store), mode_t(0));
    // Listing a mode-0 folder fails with EACCES, except as root.
    if (!IsRoot()) {
        QList<DirEntry> entries;
        EXPECT_FALSE(Files().list(store, entries));
        EXPECT_EQ(Files().lastError(), EACCES);
    }
    ASSERT_TRUE(Files().setNoAccess(store, false));
    // Undoing no-access gives the owner all three bits and group and others none, whatever the
    // mode was before.
    EXPECT_EQ(PermissionsOf(store) & 0700, mode_t(0700));
    EXPECT_EQ(PermissionsOf(store) & 0077, mode_t(0));
    EXPECT_EQ(ReadAll(store + "/inside"), "data");
}

TEST(FilesTimes, RoundTripInNanosecondsAndLinksKeepTheirOwn) {
    TempDir dir;
    const QString path = dir.write("file", "x");
    // The values have nanoseconds that a seconds-only round trip would lose; {0, 1} checks the
    // smallest values.
    const FileTimes cases[] = {
        {1000000000000000001, 999999999999999999},
        {1377561600123456789, 1377561600987654321},
        {0, 1},
    };
    for (const FileTimes& set : cases) {
        SCOPED_TRACE(set.modifyNs);
        ASSERT_TRUE(Files().setTimes(path, set));
        FileTimes got;
        ASSERT_TRUE(Files().times(path, got));
        EXPECT_EQ(got.accessNs, set.accessNs);
        EXPECT_EQ(got.modifyNs, set.modifyNs);
    }
    Link(path, dir.file("link"));
    // Setting times on the link changes the link's own times; the target keeps modifyNs 1 from the
    // last case.
    ASSERT_TRUE(Files().setTimes(dir.file("link"), FileTimes{5000000000, 6000000000}));
    FileTimes linkTimes, targetTimes;
    ASSERT_TRUE(Files().times(dir.file("link"), linkTimes));
    ASSERT_TRUE(Files().times(path, targetTimes));
    EXPECT_EQ(linkTimes.modifyNs, 6000000000);
    EXPECT_EQ(targetTimes.modifyNs, 1);
    EXPECT_FALSE(Files().setTimes(dir.file("missing"), FileTimes{}));
    EXPECT_EQ(Files().lastError(), ENOENT);
}

TEST(FilesSync, SyncsFilesAndFoldersAndReportsMissingOnes) {
    TempDir dir;
    const QString file = dir.write("file", "x");
    // Made read-only first, so syncFile must work on a file it cannot open for writing.
    ASSERT_TRUE(Files().setReadOnly(file, true));
    EXPECT_TRUE(Files().syncFile(file));
    EXPECT_TRUE(Files().syncFolder(dir.path()));
    EXPECT_FALSE(Files().syncFile(dir.file("missing")));
    EXPECT_EQ(Files().lastError(), ENOENT);
    // syncFolder on a file fails with ENOTDIR.
    EXPECT_FALSE(Files().syncFolder(file));
    EXPECT_EQ(Files().lastError(), ENOTDIR);
}

// One flush for a whole file system only where that flush is known to reach the disk.
TEST(FilesSync, FileSystemSyncOnlyWhereItReachesTheDisk) {
    struct statfs shm;
    // Skips unless /dev/shm reports the one file-system type that the first case is written for.
    if (::statfs("/dev/shm", &shm) != 0 || (unsigned long)(shm.f_type) != 0x01021994)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const struct {
        QString path;
        bool ok;
        int error;
    } cases[] = {
        {QStringLiteral("/dev/shm"), true, 0},
        {QStringLiteral("/proc"), false, ENOTSUP}, // no data of its own to flush
        {QStringLiteral("/dev/shm/missing folder/x"), false, ENOENT},
    };
    for (const auto& c : cases) {
        // /proc is refused with ENOTSUP, and a path below a missing folder with ENOENT.
        EXPECT_EQ(Files().syncFileSystem(c.path), c.ok) << c.path.toStdString();
        if (!c.ok) {
            EXPECT_EQ(Files().lastError(), c.error) << c.path.toStdString();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// isFileInUse

TEST(FilesInUse, MissingFreeAndOpenElsewhere) {
    TempDir dir;
    const QString path = dir.write("document.txt", "text");
    // A missing file and a file nobody has open are both not in use.
    EXPECT_FALSE(Files().isFileInUse(dir.file("missing")));
    EXPECT_FALSE(Files().isFileInUse(path));
    {
        // test::HeldOpen keeps the file open for the length of the block; release ends that, and
        // the file is then free again.
        test::HeldOpen other(path);
        ASSERT_TRUE(other.ok());
        EXPECT_TRUE(Files().isFileInUse(path));
        other.release();
        EXPECT_FALSE(Files().isFileInUse(path));
    }
    {
        // A descriptor opened by this process itself also makes the file count as in use.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(Files().isFileInUse(path));
        ::close(fd);
    }
    // The test itself leaves nothing behind that keeps the file busy.
    EXPECT_FALSE(Files().isFileInUse(path));
    // Once the checks are done, an exclusive ReadWrite open still succeeds, showing that none of
    // them left a lock or descriptor behind.
    EXPECT_NE(Files().open(path, OpenMode::ReadWrite, true), nullptr);
}

TEST(FilesInUse, WhatCannotBeOpenedForWritingCountsAsInUse) {
    TempDir dir;
    dir.mkdir("folder");
    const QString target = dir.write("target", "t");
    Link(target, dir.file("link"));
    // A folder, a link and a read-only file cannot be opened for writing, so each one counts as in
    // use.
    EXPECT_TRUE(Files().isFileInUse(dir.file("folder")));
    EXPECT_TRUE(Files().isFileInUse(dir.file("link")));
    if (IsRoot())
        GTEST_SKIP() << "root opens read-only files for writing";
    const QString readOnly = dir.write("readonly", "r");
    ASSERT_TRUE(Files().setReadOnly(readOnly, true));
    EXPECT_TRUE(Files().isFileInUse(readOnly));
    ASSERT_TRUE(Files().setReadOnly(readOnly, false));
    EXPECT_FALSE(Files().isFileInUse(readOnly));
}

// Another program's descriptor counts, the file's own permissions do not, and the file is left
// exactly as it was.
TEST(FilesInUse, OpenElsewhereLooksOnlyAtOtherPrograms) {
    TempDir dir;
    const QString readOnly = dir.write("readonly", "r");
    ASSERT_TRUE(Files().setReadOnly(readOnly, true));
    const mode_t mode = PermissionsOf(readOnly);
    // Unlike isFileInUse, a read-only file that nobody holds open is not reported.
    EXPECT_FALSE(Files().isOpenElsewhere(readOnly));
    {
        test::HeldOpen other(readOnly);
        ASSERT_TRUE(other.ok());
        EXPECT_TRUE(Files().isOpenElsewhere(readOnly));
        other.release();
    }
    EXPECT_FALSE(Files().isOpenElsewhere(readOnly));
    // The check leaves the file's mode as it found it.
    EXPECT_EQ(PermissionsOf(readOnly), mode);
    EXPECT_FALSE(Files().isOpenElsewhere(dir.file("missing")));
    // A missing path is reported as not open elsewhere and sets ENOENT.
    EXPECT_EQ(Files().lastError(), ENOENT);
}

// ---------------------------------------------------------------------------------------------

QByteArray XattrOf(const QString& path, const char* name) {
    // lgetxattr reads the path's own attribute without following a link. Any failure, including a
    // missing attribute, comes back as an empty array, which is what the mode-0 expectation relies
    // on.
    char value[256];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, n);
}

// A new file written in place of a source keeps the source's mode (set-ID and sticky bits
// included) and extended attributes, whichever way it was made and through the fake as well.
TEST(FilesMetadata, NewFileTakesModeAndAttributesOfTheSource) {
    FakePlatform fake;
    struct Way {
        const char* what;
        IFiles& files;
        bool unnamed;
    };
    // The real layer and the fake each make the file both unnamed and through a CreateNew open.
    const Way ways[] = {{"unnamed", Files(), true},
                        {"opened", Files(), false},
                        {"fake unnamed", fake.files, true},
                        {"fake opened", fake.files, false}};
    // 0000: a source the process may not even read still gives its mode; its user attributes
    // are as unreadable as its data except to root.
    for (const mode_t mode : {mode_t(0640), mode_t(07640), mode_t(0)}) {
        // With mode 0 only root can read the source's user attributes, so the copy is expected to
        // carry one only when mode is non-zero or the process is root.
        const bool attribute = mode != 0 || IsRoot();
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.what) + " mode " + std::to_string(mode));
            TempDir dir;
            const QString source = dir.write("source", "old");
            const QByteArray src = QFile::encodeName(source);
            // Skips on file systems that refuse user attributes.
            if (::setxattr(src.constData(), "user.note", "hello", 5, 0) != 0)
                GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
            if (!attribute) {
                // For an unreadable source the attribute is removed, so the expected empty value
                // holds for every way.
                ASSERT_EQ(::removexattr(src.constData(), "user.note"), 0);
            }
            ASSERT_EQ(::chmod(src.constData(), mode), 0);
            const QString target = dir.file("target");
            std::unique_ptr<INewFile> made;
            std::unique_ptr<IFile> opened;
            IFile* file = nullptr;
            if (way.unnamed) {
                made = way.files.createUnnamed(target);
                file = made.get();
            } else {
                opened = way.files.open(target, OpenMode::CreateNew);
                file = opened.get();
            }
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(file->write("new", 3), 3);
            // Metadata is copied onto the open file before it is published and closed.
            ASSERT_TRUE(way.files.copyMetadata(source, *file))
                << way.files.lastErrorText().toStdString();
            if (made) {
                ASSERT_TRUE(made->publish(target));
            }
            ASSERT_TRUE(file->close());
            EXPECT_EQ(PermissionsOf(target), mode);
            EXPECT_EQ(XattrOf(target, "user.note"), attribute ? "hello" : "");
            ::chmod(QFile::encodeName(target).constData(), 0600);
            EXPECT_EQ(ReadAll(target), "new");
        }
    }
}

TEST(FilesMetadata, MissingSourceOrForeignFileFails) {
    TempDir dir;
    const QString source = dir.write("source", "x");
    auto file = Files().createUnnamed(dir.file("target"));
    ASSERT_NE(file, nullptr);
    // A missing source fails with ENOENT.
    EXPECT_FALSE(Files().copyMetadata(dir.file("missing"), *file));
    EXPECT_EQ(Files().lastError(), ENOENT);

    // A file this layer did not make has no descriptor to give metadata to.
    class Foreign final : public IFile {
    public:
        qint64 read(char*, qint64) override { return -1; }
        qint64 write(const char*, qint64) override { return -1; }
        bool seek(qint64) override { return false; }
        qint64 position() const override { return 0; }
        qint64 size() const override { return 0; }
        bool truncate(qint64) override { return false; }
        bool sync() override { return false; }
        bool close() override { return true; }
    } foreign;
    // Foreign has no descriptor behind it, so copyMetadata fails with EBADF.
    EXPECT_FALSE(Files().copyMetadata(source, foreign));
    EXPECT_EQ(Files().lastError(), EBADF);
}

// Names a file has: a file with a second name counts two in both ways of asking; folders and
// links count one whatever the file system says.
TEST(FilesEntry, LinkCountsOfFilesOnly) {
    TempDir dir;
    const QString once = dir.write("once", "1");
    const QString twice = dir.write("twice", "2");
    // Linking into a folder that does not exist yet fails, returning -1.
    ASSERT_EQ(::link(QFile::encodeName(twice).constData(),
                     QFile::encodeName(dir.file("other/name")).constData()),
              -1); // no such folder yet
    dir.mkdir("other");
    ASSERT_EQ(::link(QFile::encodeName(twice).constData(),
                     QFile::encodeName(dir.file("other/name")).constData()),
              0);
    dir.mkdir("folder/sub");
    Link(twice, dir.file("link"));
    // "twice" has a second name in "other", so it counts 2. "other", "folder" with its sub and the
    // link each count 1.
    const std::map<QString, quint64> expected = {
        {"once", 1}, {"twice", 2}, {"other", 1}, {"folder", 1}, {"link", 1}};
    QList<DirEntry> entries;
    ASSERT_TRUE(Files().list(dir.path(), entries));
    // The listing must hold exactly the five top-level names.
    ASSERT_EQ(entries.size(), int(expected.size()));
    for (const DirEntry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(e.links, expected.at(e.name));
        DirEntry one;
        // entry for a single path must give the same count as the listing.
        ASSERT_TRUE(Files().entry(dir.file(e.name), one));
        EXPECT_EQ(one.links, expected.at(e.name));
    }
    // Removing the second name brings the count back to 1.
    ASSERT_TRUE(Files().removeFile(dir.file("other/name")));
    DirEntry e;
    ASSERT_TRUE(Files().entry(twice, e));
    EXPECT_EQ(e.links, 1u);
}

} // namespace
} // namespace qv

// Drive letters: the private drives folder, bindfs mounts, the link used without FUSE, and
// removal that leaves nothing behind whatever state the drive is in.

#include "platform/LinuxDrives.h"
#include "platform/LinuxVolumes.h"
#include "platform/fake/FakeDrives.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/FileModes.h"
#include "tests/support/Mounts.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

using test::MountsUnder;
using test::Names;
using test::ReadAll;
using test::StatModeOf;
using test::TempDir;

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

bool IsLink(const QString& path) {
    return S_ISLNK(StatModeOf(path));
}

class Drives : public ::testing::Test {
protected:
    Drives() : drives(fake.system) { fake.system.runtime = dir.mkdir("run"); }
    // Every letter goes before the temporary folder does, so that its removal never walks
    // into a mount.
    ~Drives() override {
        for (char c = 'A'; c <= 'Z'; ++c)
            drives.unmap(QLatin1Char(c));
    }

    // The drives folder holds nothing and nothing is mounted under the temporary folder.
    void ExpectNoLeftovers() {
        const QString folder = drives.drivesPath();
        ASSERT_FALSE(folder.isEmpty());
        EXPECT_EQ(Names(folder), QStringList());
        EXPECT_EQ(MountsUnder(QDir(dir.path()).canonicalPath()), QStringList());
    }

    TempDir dir;
    FakePlatform fake;
    LinuxDriveLetters drives;
};

TEST_F(Drives, FolderIsPrivateAndLettersAreNamedUpperCase) {
    const QString runtime = QDir(dir.path()).canonicalPath() + "/run";
    EXPECT_EQ(drives.drivesPath(), runtime + "/quillvault/drives");
    EXPECT_EQ(StatModeOf(runtime + "/quillvault") & 0777, 0700u);
    EXPECT_EQ(StatModeOf(runtime + "/quillvault/drives") & 0777, 0700u);
    EXPECT_EQ(drives.letterPath('z'), runtime + "/quillvault/drives/Z");
    EXPECT_EQ(drives.letterPath('A'), runtime + "/quillvault/drives/A");
    for (QChar bad : {QChar('1'), QChar(':'), QChar(0x00C4), QChar('[')})
        EXPECT_EQ(drives.letterPath(bad), QString()) << int(bad.unicode());

    // Someone widened it: the drives show decrypted data, so it is narrowed again.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime + "/quillvault/drives").constData(), 0755), 0);
    EXPECT_FALSE(drives.drivesPath().isEmpty());
    EXPECT_EQ(StatModeOf(runtime + "/quillvault/drives") & 0777, 0700u);

    // A file where the folder belongs cannot be used.
    fake.system.runtime = dir.mkdir("run2");
    dir.write("run2/quillvault", "x");
    EXPECT_EQ(drives.drivesPath(), QString());
    bool usedFuse = true;
    EXPECT_FALSE(drives.map('Z', dir.path(), usedFuse));
    fake.system.runtime = QString();
    EXPECT_EQ(drives.drivesPath(), QString());
}

struct TargetCase {
    const char* name;
};

class DriveTargets : public Drives, public ::testing::WithParamInterface<TargetCase> {};

// Without FUSE the letter is a link; it shows the folder, is found again and goes completely.
TEST_P(DriveTargets, LinkWhenFuseCannotBeUsed) {
    const QString target = dir.mkdir(QString::fromUtf8(GetParam().name));
    dir.write(QString::fromUtf8(GetParam().name) + "/note.txt", "inside");
    const QString other = dir.mkdir("other");
    drives.setFuseAllowed(false);

    bool usedFuse = true;
    ASSERT_TRUE(drives.map('y', target, usedFuse)) << drives.lastErrorText().toStdString();
    EXPECT_FALSE(usedFuse);
    const QString entry = drives.letterPath('Y');
    EXPECT_TRUE(IsLink(entry));
    EXPECT_TRUE(drives.letterExists('Y'));
    EXPECT_TRUE(drives.letterExists('y'));
    EXPECT_FALSE(drives.letterExists('X'));
    EXPECT_FALSE(drives.isMounted(entry));
    EXPECT_TRUE(drives.isMappedTo('Y', target));
    EXPECT_TRUE(drives.isMappedTo('Y', target + "/")); // the same folder, written differently
    EXPECT_FALSE(drives.isMappedTo('Y', other));
    EXPECT_FALSE(drives.isMappedTo('Y', target + "/missing"));
    EXPECT_EQ(ReadAll(entry + "/note.txt"), QByteArray("inside"));

    // The same folder again is no change; another folder is refused and changes nothing.
    EXPECT_TRUE(drives.map('Y', target, usedFuse));
    EXPECT_FALSE(drives.map('Y', other, usedFuse));
    EXPECT_TRUE(drives.isMappedTo('Y', target));

    EXPECT_TRUE(drives.unmap('Y'));
    EXPECT_FALSE(drives.letterExists('Y'));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(drives.unmap('Y')); // nothing left to remove
    EXPECT_EQ(ReadAll(target + "/note.txt"), QByteArray("inside"));
    ExpectNoLeftovers();
}

// A real bindfs mount where the machine allows one.
TEST_P(DriveTargets, BindfsMount) {
    if (!LinuxDriveLetters::FuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or no bindfs installed";
    const QString target = dir.mkdir(QString::fromUtf8(GetParam().name));
    dir.write(QString::fromUtf8(GetParam().name) + "/note.txt", "inside");
    const QString other = dir.mkdir("other");

    bool usedFuse = false;
    ASSERT_TRUE(drives.map('Z', target, usedFuse)) << drives.lastErrorText().toStdString();
    if (!usedFuse)
        GTEST_SKIP() << "bindfs could not mount here: " << drives.lastErrorText().toStdString();
    const QString entry = drives.letterPath('Z');
    EXPECT_TRUE(drives.isMounted(entry));
    EXPECT_FALSE(IsLink(entry));
    EXPECT_TRUE(drives.letterExists('Z'));
    EXPECT_TRUE(drives.isMappedTo('Z', target));
    EXPECT_FALSE(drives.isMappedTo('Z', other));
    EXPECT_EQ(MountsUnder(QDir(dir.path()).canonicalPath()), QStringList{entry});

    // Both ways through the drive.
    EXPECT_EQ(ReadAll(entry + "/note.txt"), QByteArray("inside"));
    {
        QFile written(entry + "/new.txt");
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write("made on the drive");
    }
    EXPECT_EQ(ReadAll(target + "/new.txt"), QByteArray("made on the drive"));

    EXPECT_TRUE(drives.map('Z', target, usedFuse));
    EXPECT_TRUE(usedFuse);
    EXPECT_FALSE(drives.map('Z', other, usedFuse));

    EXPECT_TRUE(drives.unmap('Z')) << drives.lastErrorText().toStdString();
    EXPECT_FALSE(drives.letterExists('Z'));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(ReadAll(target + "/note.txt"), QByteArray("inside"));
    EXPECT_EQ(ReadAll(target + "/new.txt"), QByteArray("made on the drive"));
    ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Names, DriveTargets,
                         ::testing::Values(TargetCase{"data"}, TargetCase{"with space"},
                                           TargetCase{"comma,and=equals"},
                                           TargetCase{"back\\slash"}, TargetCase{"Grüße 数据"}),
                         [](const auto& info) { return std::to_string(info.index); });

// Where bindfs is there but cannot mount (no rights for FUSE in a container, say), the letter
// becomes a link all the same, and the reason is kept.
TEST_F(Drives, BindfsThatCannotMountGivesALink) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no usable /dev/fuse: map() never tries bindfs here";
    struct Case {
        const char* name;
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"refuses", "echo 'fuse: device not found' >&2; exit 1", "bindfs: fuse: device not found"},
        {"claims_success", "exit 0", "bindfs: nothing was mounted"},
    };
    const QByteArray oldPath = qgetenv("PATH");
    const QString target = dir.mkdir("data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bin = dir.mkdir(QString("bin-") + c.name);
        WriteFile(bin + "/bindfs", QByteArray("#!/bin/sh\n") + c.script + "\n");
        ASSERT_EQ(::chmod(QFile::encodeName(bin + "/bindfs").constData(), 0755), 0);
        qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
        bool usedFuse = true;
        const bool mapped = drives.map('K', target, usedFuse);
        const QString reason = drives.lastErrorText();
        qputenv("PATH", oldPath);
        EXPECT_TRUE(mapped);
        EXPECT_FALSE(usedFuse);
        EXPECT_EQ(reason, c.reason);
        EXPECT_TRUE(IsLink(drives.letterPath('K')));
        EXPECT_TRUE(drives.isMappedTo('K', target));
        EXPECT_TRUE(drives.unmap('K'));
        ExpectNoLeftovers();
    }
}

// A file held open on the drive does not keep the letter alive.
TEST_F(Drives, BusyMountIsStillRemoved) {
    if (!LinuxDriveLetters::FuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or no bindfs installed";
    const QString target = dir.mkdir("data");
    dir.write("data/open.txt", "held");
    bool usedFuse = false;
    ASSERT_TRUE(drives.map('X', target, usedFuse));
    if (!usedFuse)
        GTEST_SKIP() << "bindfs could not mount here: " << drives.lastErrorText().toStdString();
    const QString entry = drives.letterPath('X');
    const int held = ::open(QFile::encodeName(entry + "/open.txt").constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(QFile::encodeName(entry).constData()), 0); // busy twice over

    const bool removed = drives.unmap('X');
    EXPECT_EQ(::fchdir(cwd), 0);
    ::close(cwd);
    ::close(held);
    EXPECT_TRUE(removed) << drives.lastErrorText().toStdString();
    EXPECT_FALSE(drives.isMounted(entry));
    EXPECT_EQ(ReadAll(target + "/open.txt"), QByteArray("held"));
    ExpectNoLeftovers();
}

// The process ids of bindfs servers serving exactly mountPoint (processes this test started).
QList<pid_t> BindfsServing(const QString& mountPoint) {
    QList<pid_t> pids;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = name.toInt(&number);
        if (!number)
            continue;
        const QList<QByteArray> args = ReadAll("/proc/" + name + "/cmdline").split('\0');
        if (!args.isEmpty() && args.first().endsWith("bindfs") &&
            args.contains(QFile::encodeName(mountPoint)))
            pids << pid;
    }
    return pids;
}

// A drive whose server has gone ("transport endpoint is not connected") is still removed, and
// the letter can be used again.
TEST_F(Drives, MountWhoseServerDiedIsRemoved) {
    if (!LinuxDriveLetters::FuseUsable())
        GTEST_SKIP() << "no usable /dev/fuse or no bindfs installed";
    const QString target = dir.mkdir("data");
    bool usedFuse = false;
    ASSERT_TRUE(drives.map('W', target, usedFuse));
    if (!usedFuse)
        GTEST_SKIP() << "bindfs could not mount here: " << drives.lastErrorText().toStdString();
    const QString entry = drives.letterPath('W');
    const QList<pid_t> servers = BindfsServing(entry);
    ASSERT_EQ(servers.size(), 1);
    ASSERT_EQ(::kill(servers.first(), SIGKILL), 0);
    struct stat st;
    for (int i = 0; i < 500 && ::stat(QFile::encodeName(entry).constData(), &st) == 0; ++i)
        ::usleep(10000);
    EXPECT_NE(::stat(QFile::encodeName(entry).constData(), &st), 0); // dead, still mounted
    EXPECT_TRUE(drives.isMounted(entry));
    EXPECT_TRUE(drives.letterExists('W'));
    EXPECT_FALSE(drives.isMappedTo('W', dir.mkdir("other")));
    EXPECT_FALSE(drives.isMappedTo('W', target)); // it shows nothing any more
    EXPECT_FALSE(drives.map('W', target, usedFuse));

    EXPECT_TRUE(drives.unmap('W')) << drives.lastErrorText().toStdString();
    ExpectNoLeftovers();
    EXPECT_TRUE(drives.map('W', target, usedFuse));
    EXPECT_TRUE(drives.isMappedTo('W', target));
}

// What else may sit at a letter's place, and what map and unmap do with it.
TEST_F(Drives, OtherEntriesAtALettersPlace) {
    const QString target = dir.mkdir("data");
    const QString folder = drives.drivesPath();
    ASSERT_FALSE(folder.isEmpty());
    bool usedFuse = false;
    for (bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "fuse allowed" : "no fuse");
        drives.setFuseAllowed(fuse);

        // An empty folder is a mount point waiting for use: not a drive, and mapping takes it.
        ASSERT_TRUE(QDir().mkdir(folder + "/V"));
        EXPECT_FALSE(drives.letterExists('V'));
        EXPECT_TRUE(drives.map('V', target, usedFuse)) << drives.lastErrorText().toStdString();
        EXPECT_TRUE(drives.isMappedTo('V', target));
        EXPECT_TRUE(drives.unmap('V'));

        // A file there: refused, kept.
        WriteFile(folder + "/U", "mine");
        ASSERT_TRUE(QFileInfo(folder + "/U").isFile());
        EXPECT_FALSE(drives.letterExists('U'));
        EXPECT_FALSE(drives.map('U', target, usedFuse));
        EXPECT_TRUE(drives.unmap('U'));
        EXPECT_EQ(ReadAll(folder + "/U"), QByteArray("mine"));
        ASSERT_TRUE(QFile::remove(folder + "/U"));

        // A link to something gone is still a letter in use, and unmap removes it.
        ASSERT_EQ(::symlink("/nonexistent-qv", QFile::encodeName(folder + "/T").constData()), 0);
        EXPECT_TRUE(drives.letterExists('T'));
        EXPECT_FALSE(drives.isMappedTo('T', target));
        EXPECT_FALSE(drives.map('T', target, usedFuse));
        EXPECT_TRUE(drives.unmap('T'));
        EXPECT_FALSE(IsLink(folder + "/T"));
    }

    // A folder with something in it is never emptied by unmap.
    WriteFile(folder + "/S/keep.txt", "keep");
    EXPECT_FALSE(drives.letterExists('S'));
    EXPECT_TRUE(drives.unmap('S'));
    EXPECT_EQ(ReadAll(folder + "/S/keep.txt"), QByteArray("keep"));
    drives.setFuseAllowed(false);
    EXPECT_FALSE(drives.map('S', target, usedFuse)); // a link cannot replace it
    EXPECT_EQ(ReadAll(folder + "/S/keep.txt"), QByteArray("keep"));
    ASSERT_TRUE(QDir(folder + "/S").removeRecursively());

    // Targets that are not folders, letters that are not letters.
    const QString file = dir.write("plain.txt", "x");
    EXPECT_FALSE(drives.map('R', file, usedFuse));
    EXPECT_FALSE(drives.map('R', dir.file("missing"), usedFuse));
    EXPECT_FALSE(drives.map('R', QString(), usedFuse));
    EXPECT_FALSE(drives.map('7', target, usedFuse));
    EXPECT_FALSE(drives.unmap('7'));
    ExpectNoLeftovers();
}

// A folder without permissions at a letter's place carries that letter's hidden-view state; it
// is not a drive, and unmap leaves it.
TEST_F(Drives, NoAccessFolderIsKept) {
    const QString folder = drives.drivesPath();
    ASSERT_TRUE(QDir().mkdir(folder + "/Q"));
    EXPECT_FALSE(drives.letterNoAccess('Q'));
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/Q").constData(), 0), 0);
    EXPECT_TRUE(drives.letterNoAccess('Q'));
    EXPECT_FALSE(drives.letterExists('Q'));
    EXPECT_TRUE(drives.unmap('Q'));
    EXPECT_TRUE(drives.letterNoAccess('Q'));
    EXPECT_FALSE(drives.letterNoAccess('P')); // nothing there

    drives.setFuseAllowed(false);
    bool usedFuse = true;
    ASSERT_TRUE(drives.map('P', dir.mkdir("data"), usedFuse));
    EXPECT_FALSE(drives.letterNoAccess('P')); // a link has no permissions of its own
}

TEST_F(Drives, MountedPathsFromTheMountTable) {
    EXPECT_TRUE(drives.isMounted("/"));
    EXPECT_TRUE(drives.isMounted("/proc"));
    EXPECT_TRUE(drives.isMounted("/proc/"));
    EXPECT_FALSE(drives.isMounted(dir.path()));
    EXPECT_FALSE(drives.isMounted(dir.file("missing")));
    EXPECT_FALSE(drives.isMounted(QString()));
}

// The fake records what was asked and can take FUSE away.
TEST_F(Drives, FakeRecordsAndInjects) {
    FakeDrives fakeDrives(fake.system);
    const QString target = dir.mkdir("data");
    fakeDrives.fuseUnavailable = true;
    bool usedFuse = true;
    ASSERT_TRUE(fakeDrives.map('m', target, usedFuse));
    EXPECT_FALSE(usedFuse);
    EXPECT_TRUE(IsLink(fakeDrives.letterPath('M')));

    fakeDrives.failMap = [](QChar c) { return c == QLatin1Char('L'); };
    fakeDrives.failUnmap = [](QChar c) { return c == QLatin1Char('M'); };
    EXPECT_FALSE(fakeDrives.map('L', target, usedFuse));
    EXPECT_FALSE(fakeDrives.letterExists('L'));
    EXPECT_FALSE(fakeDrives.lastErrorText().isEmpty());
    EXPECT_FALSE(fakeDrives.unmap('M'));
    EXPECT_TRUE(fakeDrives.letterExists('M'));
    fakeDrives.failUnmap = nullptr;
    EXPECT_TRUE(fakeDrives.unmap('M'));
    EXPECT_EQ(fakeDrives.calls,
              (QStringList{"map M " + target, "map L " + target, "unmap M", "unmap M"}));
    ExpectNoLeftovers();
}

// The helper that runs the mount tools: status, error text, time limit, and no descriptor of
// ours living on in what it starts.
TEST(RunQuietly, ReportsWhatHappened) {
    QString error;
    EXPECT_TRUE(RunQuietly("true", {}, &error));
    EXPECT_FALSE(RunQuietly("false", {}, &error));
    EXPECT_EQ(error, "false: exit status 1");
    EXPECT_FALSE(RunQuietly("sh", {"-c", "echo 'it went wrong' >&2; exit 3"}, &error));
    EXPECT_EQ(error, "sh: it went wrong");
    EXPECT_FALSE(RunQuietly("qv-no-such-program", {}, &error));
    EXPECT_EQ(error, "qv-no-such-program: not installed");
    EXPECT_FALSE(RunQuietly("sh", {"-c", "kill -9 $$"}, &error));
    EXPECT_EQ(error, "sh: ended by signal 9");
    EXPECT_FALSE(RunQuietly("sleep", {"30"}, &error, 200));
    EXPECT_EQ(error, "sleep: did not finish in time");
    // No input: a program that reads gets the end at once.
    EXPECT_TRUE(RunQuietly("sh", {"-c", "read line; test -z \"$line\""}, &error));
}

TEST(RunQuietly, DaemonsDoNotInheritOurDescriptors) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The background child outlives the call; had it inherited the write end, the pipe would
    // not reach its end when we close ours.
    EXPECT_TRUE(RunQuietly("sh", {"-c", "sleep 2 & exit 0"}));
    ::close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    char c;
    EXPECT_EQ(::read(fds[0], &c, 1), 0);
    ::close(fds[0]);
}

} // namespace
} // namespace qv

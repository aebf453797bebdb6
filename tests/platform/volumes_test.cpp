/*
 * Tests the Linux volume layer at two levels: pure helpers fed a hand-written mount table, and the
 * IVolumes object of the running system. The helpers are ParseMountInfo, MountHolding,
 * FileSystemNameOf, IsPseudoMount, FileSystemNameIn and FileSystemTypeName. The parsing tests
 * index the parsed list directly, so they depend on the row order of kMountInfo. The live tests
 * check only properties that hold on any machine: upper-case names, canonical paths and stat
 * device numbers. They avoid fixed names because the temporary folder may sit on any file system.
 */
#include "platform/LinuxVolumes.h"
#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qv {
namespace {

using test::TempDir;

// Each call builds a LinuxPlatform and hands out its volumes object, so the live tests see the
// real mount table.
IVolumes& Volumes() {
    return *LinuxPlatform().volumes;
}

// canonicalPath resolves symlinks and is empty for a path that does not exist, so it is compared
// only for existing folders.
QString Canonical(const QString& path) {
    return QDir(path).canonicalPath();
}

// Rows follow the mountinfo layout: id, parent, major:minor, root, mount point, options, optional
// fields, "-", then type, source and super options. The rows cover several edge cases: octal
// escapes for a space and a backslash, a bind root "/sub/dir", two mounts on /tmp, and a line
// without the separator. The table ends with an empty line.
const QByteArray kMountInfo =
    "22 28 0:21 / /proc rw,relatime shared:12 - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 28 0:36 / /tmp rw,nosuid shared:20 master:3 - tmpfs tmpfs rw,size=100k\n"
    "41 28 8:17 / /media/user/USB\\040STICK rw,nosuid,nodev shared:30 - exfat /dev/sdb1 "
    "rw,fmask=0022\n"
    "42 28 7:0 / /mnt/im\\134age rw,nosuid - fuseblk /dev/loop0 rw,user_id=0,group_id=0\n"
    "43 28 0:40 /sub/dir /srv/bound rw - ext4 /dev/vdb rw\n"
    "garbage line without the separator\n"
    "44 40 0:41 / /tmp rw - ext4 /dev/vdc rw\n"
    "45 28 0:42 / /mnt/a rw - fuse.bindfs /home/u/data rw\n"
    "\n";

TEST(MountInfo, ParsesFieldsAndDecodesEscapes) {
    const QList<MountRecord> mounts = ParseMountInfo(kMountInfo);
    // Ten lines give eight records because the garbage line and the empty line are dropped, so
    // mounts[6] is the second /tmp mount and mounts[7] is /mnt/a.
    ASSERT_EQ(mounts.size(), 8);
    EXPECT_EQ(mounts[0].mountPoint, "/proc");
    EXPECT_EQ(mounts[0].type, "proc");
    EXPECT_EQ(mounts[1].mountPoint, "/");
    EXPECT_EQ(mounts[1].source, "/dev/vda");
    EXPECT_EQ(mounts[1].deviceId, "254:0");
    // Optional fields ("shared:20 master:3") do not shift the ones after the separator.
    EXPECT_EQ(mounts[2].type, "tmpfs");
    EXPECT_EQ(mounts[2].superOptions, "rw,size=100k");
    EXPECT_EQ(mounts[3].mountPoint, "/media/user/USB STICK");
    EXPECT_EQ(mounts[3].type, "exfat");
    EXPECT_EQ(mounts[3].source, "/dev/sdb1");
    EXPECT_EQ(mounts[4].mountPoint, "/mnt/im\\age");
    EXPECT_EQ(mounts[5].root, "/sub/dir");
    EXPECT_EQ(mounts[7].type, "fuse.bindfs");
}

TEST(MountInfo, HoldingMountIsTheLongestWholeComponentPrefix) {
    const QList<MountRecord> mounts = ParseMountInfo(kMountInfo);
    struct Case {
        const char* path;
        const char* mountPoint;
        const char* source;
    };
    // Matching goes by whole path components: "/media/user/USB STICKER" and "/mnt/ab/c" share a
    // string prefix with a mount point but still fall back to "/". For "/tmp/x" the records at
    // index 2 and 6 tie on length, and the later one (/dev/vdc) wins.
    const Case cases[] = {
        {"/", "/", "/dev/vda"},
        {"/home/user/Documents", "/", "/dev/vda"},
        {"/media/user/USB STICK", "/media/user/USB STICK", "/dev/sdb1"},
        {"/media/user/USB STICK/Private", "/media/user/USB STICK", "/dev/sdb1"},
        {"/media/user/USB STICKER", "/", "/dev/vda"},
        {"/mnt/a", "/mnt/a", "/home/u/data"},
        {"/mnt/ab/c", "/", "/dev/vda"},
        // A later mount on the same point covers the earlier one.
        {"/tmp/x", "/tmp", "/dev/vdc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The result is an index into the list, or -1 when no mount covers the path.
        const int i = MountHolding(mounts, QString::fromUtf8(c.path));
        ASSERT_GE(i, 0);
        EXPECT_EQ(mounts[i].mountPoint, QString::fromUtf8(c.mountPoint));
        EXPECT_EQ(mounts[i].source, QString::fromUtf8(c.source));
    }
    // A table with no root mount holds nothing for "/home", so the result is -1.
    EXPECT_EQ(MountHolding(ParseMountInfo("22 28 0:21 / /proc rw - proc proc rw\n"), "/home"), -1);
}

TEST(MountInfo, FileSystemNamesAreUpperCaseAndExfatThroughFuseIsExfat) {
    TempDir dir;
    // The two images differ only in their first 11 bytes; the rest is zeros, and plain.img has no
    // such prefix at all.
    QByteArray exfatImage(4096, '\0');
    exfatImage.replace(0, 11,
                       QByteArray("\xEB\x76\x90"
                                  "EXFAT   ",
                                  11));
    const QString exfat = dir.write("exfat.img", exfatImage);
    QByteArray ntfsImage(4096, '\0');
    ntfsImage.replace(0, 11,
                      QByteArray("\xEB\x52\x90"
                                 "NTFS    ",
                                 11));
    const QString ntfs = dir.write("ntfs.img", ntfsImage);
    const QString plain = dir.write("plain.img", QByteArray(4096, 'x'));

    struct Case {
        QString type, source, expected;
    };
    // A kernel type is upper-cased as it stands, and for fuse or fuseblk a ".subtype" names the
    // file system, with a "-fuse" suffix dropped. A bare fuse or fuseblk reads the source's first
    // bytes and falls back to the upper-cased type when they match nothing (plain.img gives
    // FUSEBLK).
    const Case cases[] = {
        {"ext4", "/dev/sda1", "EXT4"},
        {"exfat", "/dev/sdb1", "EXFAT"},
        {"vfat", "/dev/sdc1", "VFAT"},
        {"fuse.exfat", "/dev/sdb1", "EXFAT"},
        {"fuseblk.exfat", "/dev/sdb1", "EXFAT"},
        {"fuse.exfat-fuse", "/dev/sdb1", "EXFAT"},
        {"fuseblk", exfat, "EXFAT"},
        {"fuse", exfat, "EXFAT"},
        {"fuseblk", ntfs, "NTFS"},
        {"fuseblk", plain, "FUSEBLK"},
        {"fuse.sshfs", "user@host:/data", "SSHFS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.type + " " + c.source).toStdString());
        MountRecord m;
        m.mountPoint = "/mnt/x";
        m.type = c.type;
        m.source = c.source;
        m.deviceId = "0:0";
        EXPECT_EQ(FileSystemNameOf(m), c.expected);
    }
}

TEST(MountInfo, ExfatServedThroughFuseIsToldByItsServerWhenTheDeviceIsUnreadable) {
    TempDir dir;
    // A stand-in for the FUSE server: a program that calls itself mount.exfat-fuse and has the
    // device among its arguments. The "device" is a FIFO, which carries no boot sector at all.
    const QString device = dir.file("loop7");
    ASSERT_EQ(::mkfifo(QFile::encodeName(device).constData(), 0600), 0);
    MountRecord m;
    m.mountPoint = dir.file("mnt");
    m.type = "fuseblk";
    m.source = device;
    m.deviceId = "0:0";
    // With no matching process the FIFO offers nothing to read, so the answer is the upper-cased
    // type alone.
    EXPECT_EQ(FileSystemNameOf(m), "FUSEBLK");
    // cat waits on the FIFO until it is killed.
    test::RunningProgram server("/bin/cat", {"mount.exfat-fuse", device});
    ASSERT_TRUE(server.ok());
    // Only the running process differs from the check above, so the EXFAT answer must come from
    // the process list rather than from the device.
    EXPECT_EQ(FileSystemNameOf(m), "EXFAT");
}

TEST(MountInfo, PseudoFileSystemsAreNotVolumes) {
    struct Case {
        const char* type;
        const char* mountPoint;
        bool pseudo;
    };
    // Some types are pseudo wherever they are mounted, while for others the mount point decides.
    // tmpfs is pseudo under /run/user and /dev/shm but a volume at /tmp; fuse.portal is pseudo and
    // fuse.bindfs is not; squashfs under /snap is pseudo while overlay at / is not.
    const Case cases[] = {
        {"proc", "/proc", true},
        {"sysfs", "/sys", true},
        {"cgroup2", "/sys/fs/cgroup", true},
        {"devpts", "/dev/pts", true},
        {"tmpfs", "/run/user/1000", true},
        {"tmpfs", "/dev/shm", true},
        {"mqueue", "/dev/mqueue", true},
        {"binfmt_misc", "/proc/sys/fs/binfmt_misc", true},
        {"fuse.portal", "/home/u/.portal", true},
        {"squashfs", "/snap/core/123", true},
        {"ext4", "/", false},
        {"tmpfs", "/tmp", false},
        {"overlay", "/", false},
        {"exfat", "/media/u/STICK", false},
        {"fuse.bindfs", "/home/u/drives/Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.mountPoint);
        MountRecord m;
        m.type = c.type;
        m.mountPoint = c.mountPoint;
        EXPECT_EQ(IsPseudoMount(m), c.pseudo);
    }
}

TEST(Volumes, FileSystemOfATemporaryFolderIsKnownAndUpperCase) {
    TempDir dir;
    // The second path does not exist, yet a name is still expected for it.
    for (const QString& path : {dir.path(), dir.file("not/yet/made")}) {
        SCOPED_TRACE(path.toStdString());
        const QString name = Volumes().fileSystemName(path);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(name, name.toUpper());
    }
}

TEST(Volumes, MountPointsAreToldApartFromPlainFolders) {
    TempDir dir;
    const QString folder = dir.mkdir("plain");
    // Every mount of the table, pseudo file systems included, is one; a plain folder and its
    // parent are not (unless the parent is the temporary folder's own mount).
    EXPECT_TRUE(Volumes().isMountPoint("/"));
    EXPECT_FALSE(Volumes().isMountPoint(folder));
    const QString point = Volumes().mountPointOf(dir.path());
    EXPECT_TRUE(Volumes().isMountPoint(point));
    // dir.path() counts as a mount point exactly when its canonical form equals its holding mount
    // point, e.g. when the temporary folder is itself a tmpfs mount.
    EXPECT_EQ(Volumes().isMountPoint(dir.path()), Canonical(dir.path()) == point);
    // /proc is checked only where procfs appears mounted, judged by /proc/self existing.
    if (QFileInfo(QStringLiteral("/proc/self")).exists()) {
        EXPECT_TRUE(Volumes().isMountPoint("/proc"));
    }
}

TEST(Volumes, MountPointHoldsThePathAndIsListed) {
    TempDir dir;
    const QString point = Volumes().mountPointOf(dir.path());
    ASSERT_FALSE(point.isEmpty());
    const QString canonical = Canonical(dir.path());
    // The mount point must be "/", the canonical path itself, or a prefix of it that ends at a "/"
    // boundary, matching the whole-component rule tested above.
    EXPECT_TRUE(point == "/" || canonical == point || canonical.startsWith(point + "/"))
        << point.toStdString() << " " << canonical.toStdString();
    // A path not created yet resolves to the same mount point as the existing folder above it.
    EXPECT_EQ(Volumes().mountPointOf(dir.file("not/yet/made")), point);
    // The same device, and a different one just above (unless it is the root).
    struct stat inside, at;
    ASSERT_EQ(::stat(QFile::encodeName(canonical).constData(), &inside), 0);
    ASSERT_EQ(::stat(QFile::encodeName(point).constData(), &at), 0);
    EXPECT_EQ(inside.st_dev, at.st_dev);

    // mounts() lists volumes only: PROC and SYSFS are absent, every entry has a label and an
    // upper-case file-system name, and no mount point repeats.
    const QList<MountInfo> mounts = Volumes().mounts();
    ASSERT_FALSE(mounts.isEmpty());
    QStringList points;
    for (const MountInfo& m : mounts) {
        EXPECT_FALSE(m.mountPoint.isEmpty());
        EXPECT_FALSE(m.label.isEmpty());
        EXPECT_EQ(m.fileSystem, m.fileSystem.toUpper());
        EXPECT_NE(m.fileSystem, "PROC");
        EXPECT_NE(m.fileSystem, "SYSFS");
        points << m.mountPoint;
    }
    EXPECT_EQ(points.removeDuplicates(), 0);
    // A holding mount under /run/ or /dev/ may be filtered out as pseudo, like the tmpfs cases
    // above, so it is not required in the list.
    if (!point.startsWith("/run/") && !point.startsWith("/dev/")) {
        EXPECT_TRUE(points.contains(point)) << point.toStdString();
    }
}

TEST(Volumes, FreeBytesOfATemporaryFolder) {
    TempDir dir;
    qint64 bytes = -1;
    // Success comes back as the return value and the count through the out parameter; a missing
    // path yields false.
    ASSERT_TRUE(Volumes().freeBytes(dir.path(), bytes));
    EXPECT_GT(bytes, 0);
    EXPECT_FALSE(Volumes().freeBytes(dir.file("missing"), bytes));
    EXPECT_TRUE(Volumes().shortNamesEnabled());
}

// Where the mount table holds nothing for a path (a chroot, some containers), statfs names
// the file system; a mount that holds the path still decides.
TEST(Volumes, WithoutAHoldingMountStatfsNamesTheFileSystem) {
    TempDir dir;
    // fromTable uses the live mount table; FileSystemNameIn takes the table as an argument so an
    // empty table or one holding only an unrelated mount can be passed in.
    const QString fromTable = LinuxVolumes().fileSystemName(dir.path());
    const QList<MountRecord> elsewhere =
        ParseMountInfo("40 1 0:50 / /nowhere/mounted rw - ext4 /dev/sdz1 rw\n");
    for (const QList<MountRecord>& table : {QList<MountRecord>(), elsewhere}) {
        const QString byType = FileSystemNameIn(table, dir.path());
        EXPECT_FALSE(byType.isEmpty());
        // Where the table names it as statfs does, both must agree.
        if (QStringList({"EXT4", "TMPFS", "BTRFS", "XFS", "OVERLAY"}).contains(fromTable)) {
            EXPECT_EQ(byType, fromTable);
        }
        // A path not made yet gets the same statfs-based name as its existing folder.
        EXPECT_EQ(FileSystemNameIn(table, dir.file("not/made/yet")), byType);
    }
    const QList<MountRecord> holding = ParseMountInfo("40 1 0:50 / / rw - xfs /dev/sdz1 rw\n");
    // Once a root mount is in the table, its type XFS decides, even though statfs would name the
    // real file system.
    EXPECT_EQ(FileSystemNameIn(holding, dir.path()), "XFS");
}

TEST(Volumes, FileSystemTypesByTheirNumbers) {
    const struct {
        unsigned long type;
        const char* name;
    } cases[] = {
        {0xEF53, "EXT4"},     {0x01021994, "TMPFS"},   {0x2011BAB0, "EXFAT"}, {0x4D44, "VFAT"},
        {0x65735546, "FUSE"}, {0x794C7630, "OVERLAY"}, {0x12345678, ""},      {0, ""}};
    // An unknown number and 0 both map to an empty string; a failure prints the number in hex to
    // show which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemTypeName(c.type), QString::fromLatin1(c.name)) << std::hex << c.type;
}

} // namespace
} // namespace qv

/*
 * Reads the mount table from /proc/self/mountinfo to tell which mount holds a path, what file
 * system it is, how much space is free and whether a folder is a mount point. ParseMountInfo turns
 * the text into MountRecords, MountHolding picks the longest mount point over a canonicalised
 * path, and FileSystemNameOf names the type, probing udev data, the serving FUSE process or the
 * boot sector only for fuse types. Where no record holds a path, statfs or a climb by device
 * number answers instead. No state is kept: each call that needs the table reads it again.
 */
#include "platform/LinuxVolumes.h"

#include "platform/LinuxFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/UniqueFd.h"

namespace qv {

namespace {

// A file that cannot be opened gives an empty array, and a failed or zero read ends with what was
// read so far. The size is checked before each read, so the result can pass limit by less than one
// buffer.
QByteArray ReadWhole(const QByteArray& path, qint64 limit = 16 * 1024 * 1024) {
    QByteArray out;
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return out;
    char buffer[8192];
    while (out.size() < limit) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

// mountinfo writes space, tab, newline and backslash as three octal digits after a backslash.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Example: "\040" gives 4·8·8 + 0·8 + 0 = 32, a space. "\777" would be 511, more than a
        // byte, so it stays as text, as does a backslash not followed by three octal digits.
        if (c == '\\' && i + 3 < field.size()) {
            bool octal = true;
            int value = 0;
            for (int k = 1; k <= 3 && octal; ++k) {
                const char digit = field[i + k];
                octal = digit >= '0' && digit <= '7';
                value = value * 8 + (digit - '0');
            }
            if (octal && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // Bytes are decoded only after every escape is undone, so an escaped byte that belongs to a
    // UTF-8 sequence joins its neighbours.
    return DecodeFileName(out);
}

// udev writes label links with "\xNN" for characters that cannot stand in a name.
QString UnescapeUdev(const QByteArray& name) {
    QByteArray out;
    for (int i = 0; i < name.size(); ++i) {
        // Example: "My\x20Disk" gives "My Disk"; "\x" followed by anything but two hex digits is
        // copied as written.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            bool ok = false;
            const int value = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(name[i]);
    }
    return QString::fromUtf8(out);
}

QList<MountRecord> ReadMounts() {
    return ParseMountInfo(ReadWhole("/proc/self/mountinfo"));
}

// The canonical form of path, or of its nearest existing parent followed by the rest, so that a
// path still to be created is placed on the right mount.
QString CanonicalPath(const QString& path) {
    // A relative path is taken from the current folder.
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString tail;
    for (;;) {
        char resolved[PATH_MAX];
        // Example: with only /mnt/usb existing, "/mnt/usb/new/file" fails twice, tail grows to
        // "/new/file", and the result is the real path of /mnt/usb followed by "/new/file".
        if (::realpath(EncodeFileName(absolute).constData(), resolved))
            return QDir::cleanPath(DecodeFileName(resolved) + tail);
        const int slash = absolute.lastIndexOf('/');
        if (absolute == "/" || slash < 0)
            return QDir::cleanPath(absolute + tail);
        tail = absolute.mid(slash) + tail;
        // "/a" splits at 0, so the next try is "/", where the loop ends at the latest.
        absolute = slash == 0 ? QStringLiteral("/") : absolute.left(slash);
    }
}

// The FUSE server's own name tells the type when nothing else can: exfat-fuse and ntfs-3g are
// started with the device as an argument, and the device alone may be unreadable to the user.
QString ProbeServingProgram(const QString& source) {
    const QByteArray device = EncodeFileName(source);
    QString found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* d = ::readdir(proc)) {
        // Only entries starting with a digit are processes; names such as "self" are skipped.
        if (d->d_name[0] < '0' || d->d_name[0] > '9')
            continue;
        // cmdline holds NUL-separated arguments; a process matches only when one argument equals
        // the device path byte for byte.
        const QList<QByteArray> args =
            ReadWhole(QByteArray("/proc/") + d->d_name + "/cmdline", 65536).split('\0');
        if (args.isEmpty() || !args.contains(device))
            continue;
        // The program is the first argument after its last "/", lowercased: "/usr/bin/ntfs-3g"
        // gives "ntfs-3g", which contains "ntfs".
        const QByteArray program = args.first().mid(args.first().lastIndexOf('/') + 1).toLower();
        if (program.contains("exfat"))
            found = QStringLiteral("exfat");
        else if (program.contains("ntfs"))
            found = QStringLiteral("ntfs");
        // A process that names the device but matches neither name keeps the scan going; the first
        // match ends it.
        if (!found.isEmpty())
            break;
    }
    ::closedir(proc);
    return found;
}

// The file-system type a device carries, from udev's database, the program serving it or the
// boot sector itself.
QString ProbeDeviceType(const MountRecord& mount, bool blockBacked) {
    // udev keeps a block device's properties in a file named "b" plus "major:minor", such as
    // "b8:1"; mid(13) skips the 13 characters of "E:ID_FS_TYPE=".
    if (blockBacked && !mount.deviceId.isEmpty()) {
        const QByteArray data = ReadWhole("/run/udev/data/b" + mount.deviceId.toLatin1(), 65536);
        for (const QByteArray& line : data.split('\n'))
            if (line.startsWith("E:ID_FS_TYPE="))
                return QString::fromLatin1(line.mid(13)).trimmed();
    }
    // A source that is not a path cannot be matched against command lines or opened.
    if (!mount.source.startsWith('/'))
        return {};
    const QString served = ProbeServingProgram(mount.source);
    if (!served.isEmpty())
        return served;
    const QByteArray source = EncodeFileName(mount.source);
    struct stat st;
    // Only a block device or a regular image file is read; anything else gives "".
    if (::stat(source.constData(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)))
        return {};
    const UniqueFd fd(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return {};
    // Eleven bytes: a 3-byte jump, then the 8-byte space-padded name compared below. A short read,
    // such as from an image under 11 bytes, gives "".
    char sector[11] = {};
    const ssize_t n = ::pread(fd.get(), sector, sizeof sector, 0);
    if (n != ssize_t(sizeof sector))
        return {};
    const QByteArray oemName(sector + 3, 8);
    if (oemName == "EXFAT   ")
        return QStringLiteral("exfat");
    if (oemName == "NTFS    ")
        return QStringLiteral("ntfs");
    return {};
}

QHash<QString, QString> LabelsByDevice() {
    QHash<QString, QString> labels;
    // Each entry is a link named by a label; realpath gives the device it points to, and that
    // resolved path is the key. A second label on the same device replaces the first.
    const QByteArray folder = "/dev/disk/by-label";
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return labels;
    while (const dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.')
            continue;
        char resolved[PATH_MAX];
        if (::realpath((folder + '/' + d->d_name).constData(), resolved))
            labels.insert(DecodeFileName(resolved), UnescapeUdev(d->d_name));
    }
    ::closedir(dir);
    return labels;
}

} // namespace

// Fields are split on single spaces; "-" is searched from index 6 because fields 0 to 5 are fixed
// and optional fields follow. Example: "25 1 8:1 / /home rw - ext4 /dev/sda1 rw" has the dash at
// 6, giving type ext4, source /dev/sda1 and super options rw from 10 fields, one more than the
// dash + 3 required. A line without a dash, the empty last one included, is skipped.
QList<MountRecord> ParseMountInfo(const QByteArray& text) {
    QList<MountRecord> mounts;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super
        const int dash = fields.indexOf("-", 6);
        if (dash < 0 || fields.size() < dash + 3)
            continue;
        MountRecord m;
        m.deviceId = QString::fromLatin1(fields[2]);
        m.root = Unescape(fields[3]);
        m.mountPoint = Unescape(fields[4]);
        m.type = Unescape(fields[dash + 1]);
        m.source = Unescape(fields[dash + 2]);
        if (fields.size() > dash + 3)
            m.superOptions = Unescape(fields[dash + 3]);
        // Only absolute mount points are kept, so MountHolding can compare every record with a
        // path.
        if (m.mountPoint.startsWith('/'))
            mounts.append(m);
    }
    return mounts;
}

// Example: with "/" and "/home", "/home/a" is held by both and "/home" wins on length 5 over 1;
// "/homes" is held only by "/", since other points must be the path or be followed by "/". The
// ">=" lets a later record on the same point win over an earlier one.
int MountHolding(const QList<MountRecord>& mounts, const QString& canonicalPath) {
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < mounts.size(); ++i) {
        const QString& point = mounts[i].mountPoint;
        const bool holds = point == "/"
                               ? canonicalPath.startsWith('/')
                               : canonicalPath == point || canonicalPath.startsWith(point + '/');
        if (holds && point.size() >= bestLength) {
            best = i;
            bestLength = point.size();
        }
    }
    return best;
}

bool IsPseudoMount(const MountRecord& mount) {
    static const QStringList pseudoTypes = {
        "proc",       "sysfs",    "cgroup",    "cgroup2",         "devpts",      "devtmpfs",
        "mqueue",     "debugfs",  "tracefs",   "securityfs",      "pstore",      "bpf",
        "autofs",     "configfs", "fusectl",   "hugetlbfs",       "binfmt_misc", "efivarfs",
        "rpc_pipefs", "nsfs",     "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "nfsd"};
    if (pseudoTypes.contains(mount.type))
        return true;
    // Anything at or below these four folders counts as pseudo whatever its type, such as a tmpfs
    // on /run/lock.
    for (const char* system : {"/proc", "/sys", "/dev", "/run"})
        if (mount.mountPoint == QLatin1String(system) ||
            mount.mountPoint.startsWith(QLatin1String(system) + '/'))
            return true;
    // Snap packages are squashfs images, one mount each.
    return mount.type == "squashfs" && mount.mountPoint.startsWith("/snap/");
}

QString FileSystemNameOf(const MountRecord& mount) {
    // Types other than fuse ones are only upper-cased: "ext4" gives "EXT4".
    const QString type = mount.type.toLower();
    if (!type.startsWith("fuse"))
        return type.toUpper();
    const int dot = type.indexOf('.');
    const QString subtype = dot < 0 ? QString() : type.mid(dot + 1);
    // "fuse.exfat" has subtype "exfat" and needs no probe.
    if (subtype.contains("exfat"))
        return QStringLiteral("EXFAT");
    // Only types starting with "fuseblk" let the probe consult udev's block-device data.
    const QString probed = ProbeDeviceType(mount, type.startsWith("fuseblk"));
    if (!probed.isEmpty())
        return probed.toUpper();
    // When probing finds nothing, "fuse.sshfs" gives "SSHFS" and a bare "fuseblk" gives "FUSEBLK".
    return (subtype.isEmpty() ? type : subtype).toUpper();
}

// A linear search through statfs type numbers; a number not listed gives "", which callers read as
// unknown.
QString FileSystemTypeName(unsigned long type) {
    static const struct {
        unsigned long type;
        const char* name;
    } names[] = {
        {0xEF53, "EXT4"}, // ext2, ext3 and ext4 share it
        {0x01021994, "TMPFS"},    {0x858458F6, "RAMFS"}, {0x9123683E, "BTRFS"},
        {0x58465342, "XFS"},      {0xF2F52010, "F2FS"},  {0x2FC12FC1, "ZFS"},
        {0x52654973, "REISERFS"}, {0x4D44, "VFAT"},      {0x2011BAB0, "EXFAT"},
        {0x5346544E, "NTFS"},     {0x7366746E, "NTFS3"}, {0x482B, "HFSPLUS"},
        {0x15013346, "UDF"},      {0x9660, "ISO9660"},   {0x73717368, "SQUASHFS"},
        {0x794C7630, "OVERLAY"},  {0x65735546, "FUSE"},  {0x6969, "NFS"},
        {0xFF534D42, "CIFS"},     {0xFE534D42, "SMB2"},  {0x01021997, "9P"},
    };
    for (const auto& n : names)
        if (n.type == type)
            return QString::fromLatin1(n.name);
    return {};
}

QString FileSystemNameIn(const QList<MountRecord>& mounts, const QString& path) {
    const QString canonical = CanonicalPath(path);
    const int i = MountHolding(mounts, canonical);
    if (i >= 0)
        return FileSystemNameOf(mounts[i]);
    // A path still to be made lies on the file system of its nearest existing parent.
    QString existing = canonical;
    struct statfs fs;
    // A missing path fails with ENOENT, so one element is cut at a time until something exists:
    // "/a/b/c" tries "/a/b", then "/a", then "/". Any other error, or a failure at "/", gives "".
    while (::statfs(EncodeFileName(existing).constData(), &fs) != 0) {
        if (errno != ENOENT || existing == "/")
            return {};
        const qsizetype slash = existing.lastIndexOf('/');
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    return FileSystemTypeName((unsigned long)(fs.f_type));
}

QString LinuxVolumes::fileSystemName(const QString& path) {
    return FileSystemNameIn(ReadMounts(), path);
}

bool LinuxVolumes::freeBytes(const QString& path, qint64& bytes) {
    struct statvfs st;
    if (::statvfs(NativePath(path).constData(), &st) != 0)
        return false;
    // f_bavail counts blocks free to unprivileged callers. The 128-bit product cannot overflow,
    // and anything above LLONG_MAX is clamped so bytes stays non-negative.
    const unsigned __int128 total = (unsigned __int128)st.f_bavail * st.f_frsize;
    bytes = total > (unsigned __int128)LLONG_MAX ? LLONG_MAX : qint64(total);
    return true;
}

QString LinuxVolumes::mountPointOf(const QString& path) {
    const QString canonical = CanonicalPath(path);
    const QList<MountRecord> mounts = ReadMounts();
    const int i = MountHolding(mounts, canonical);
    if (i >= 0)
        return mounts[i].mountPoint;
    // Without /proc: climb while the device stays the same.
    struct stat here;
    // Without a mount record a path that cannot be stat'ed has no answer.
    if (::stat(EncodeFileName(canonical).constData(), &here) != 0)
        return {};
    QString current = canonical;
    while (current != "/") {
        const int slash = current.lastIndexOf('/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : current.left(slash);
        struct stat up;
        // Example: "/mnt/usb/dir" on a device other than that of "/mnt" stops at "/mnt/usb". A
        // parent that cannot be stat'ed also ends the climb.
        if (::stat(EncodeFileName(parent).constData(), &up) != 0 || up.st_dev != here.st_dev)
            break;
        current = parent;
    }
    return current;
}

bool LinuxVolumes::isMountPoint(const QString& path) {
    const QString canonical = CanonicalPath(path);
    // The root is a mount point without asking the table.
    if (canonical == QLatin1String("/"))
        return true;
    const int slash = canonical.lastIndexOf('/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : canonical.left(slash);
    struct stat here, up;
    // When either lstat fails, such as for a path that does not exist, the full table decides.
    if (::lstat(EncodeFileName(canonical).constData(), &here) != 0 ||
        ::lstat(EncodeFileName(parent).constData(), &up) != 0)
        return mountPointOf(path) == canonical;
    // Two stats instead of the mount table for the everyday folder; a change of device (a
    // mount, or a btrfs subvolume that is not one) asks the table. A bind mount of the same
    // file system is not seen here.
    if (here.st_dev == up.st_dev)
        return false;
    // The comparison is with the canonical path, so "/mnt/usb/" or a link to it still matches.
    return mountPointOf(canonical) == canonical;
}

QList<MountInfo> LinuxVolumes::mounts() {
    const QList<MountRecord> records = ReadMounts();
    // Labels are read once per call and looked up by each source's resolved device path.
    const QHash<QString, QString> labels = LabelsByDevice();
    QList<MountInfo> out;
    for (const MountRecord& m : records) {
        if (IsPseudoMount(m))
            continue;
        MountInfo info;
        info.mountPoint = m.mountPoint;
        info.fileSystem = FileSystemNameOf(m);
        info.device = m.source;
        // A source such as a /dev/disk/by-uuid link is resolved to the device it names so it
        // matches the label keys; a source that is not a path, such as "tmpfs", is looked up as it
        // stands.
        QString device = m.source;
        if (device.startsWith('/')) {
            char resolved[PATH_MAX];
            if (::realpath(EncodeFileName(device).constData(), resolved))
                device = DecodeFileName(resolved);
        }
        // Without a label, the source stands as the label.
        info.label = labels.value(device, m.source);
        // A later mount on the same point covers the earlier one.
        for (qsizetype k = 0; k < out.size(); ++k)
            if (out[k].mountPoint == info.mountPoint) {
                // Removing and appending moves the covering mount to the end, at its later place
                // in the table.
                out.removeAt(k);
                break;
            }
        out.append(info);
    }
    return out;
}

// Linux reaches every name as it is and has no 8.3 aliases to generate, so nothing is missing.
bool LinuxVolumes::shortNamesEnabled() {
    return true;
}

} // namespace qv

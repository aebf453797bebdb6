#pragma once
// Volumes on Linux: the mount table of /proc/self/mountinfo and statvfs.

#include "platform/Platform.h"

namespace qv {

// One line of /proc/self/mountinfo, escapes (\040 and the like) decoded.
struct MountRecord {
    QString mountPoint;
    QString root;     // the part of the file system mounted there
    QString type;     // as the kernel names it, e.g. "ext4", "fuseblk", "fuse.bindfs"
    QString source;   // device or other source
    QString deviceId; // "major:minor"
    QString superOptions;
};

// Parses mountinfo text; malformed lines are skipped.
QList<MountRecord> ParseMountInfo(const QByteArray& text);

// Index of the mount that holds the absolute, canonical path: the longest mount point that is
// the path or one of its parents; of equal ones the last (it covers the earlier). -1 if none.
int MountHolding(const QList<MountRecord>& mounts, const QString& canonicalPath);

// File systems that are not storage a user would pick (proc, sysfs, cgroup, ...).
bool IsPseudoMount(const MountRecord& mount);

// "EXT4", "EXFAT", ...; an exFAT volume served through FUSE reports "EXFAT" when the mount's
// subtype or the device's signature tells so.
QString FileSystemNameOf(const MountRecord& mount);

// The name statfs's file-system type stands for ("EXT4", "TMPFS", ...); "" when unknown.
QString FileSystemTypeName(unsigned long type);

// fileSystemName over the given mount table: the mount that holds path, or where none does
// (a chroot, some containers) the type statfs reports for path.
QString FileSystemNameIn(const QList<MountRecord>& mounts, const QString& path);

class LinuxVolumes : public IVolumes {
public:
    QString fileSystemName(const QString& path) override;
    bool freeBytes(const QString& path, qint64& bytes) override;
    QString mountPointOf(const QString& path) override;
    bool isMountPoint(const QString& path) override;
    QList<MountInfo> mounts() override;
    bool shortNamesEnabled() override;
};

} // namespace qv

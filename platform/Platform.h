#pragma once
// The platform layer: everything above it is written once and never asks which system it runs on.
// Paths use "/" and carry no trailing separator unless a caller adds one on purpose.

#include "platform/Drives.h"
#include "platform/FolderLock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

namespace qv {

// ---------------------------------------------------------------------------------------------
// Text encoding: the one "ANSI" conversion pair used for records, trailers, digests and names.

class ITextEncoding {
public:
    virtual ~ITextEncoding() = default;
    // iconv name of the character set in use, e.g. "UTF-8" or "CP936".
    virtual QString name() const = 0;
    // Characters the set cannot hold become "?".
    virtual QByteArray toAnsi(const QString& text) const = 0;
    virtual QString fromAnsi(const QByteArray& bytes) const = 0;
    // Conversions with a named character set, for the double-byte password variant.
    virtual QByteArray toCharset(const QString& text, const char* charset) const = 0;
    virtual QString fromCharset(const QByteArray& bytes, const char* charset) const = 0;
};

// The process-wide pair (like the system code page). Tests may install another one.
const ITextEncoding& Ansi();
void SetAnsi(std::shared_ptr<const ITextEncoding> encoding); // nullptr restores the default
std::shared_ptr<const ITextEncoding> MakeTextEncoding(const QString& charset);

QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);
// The ANSI bytes of text, cut to at most capacity bytes without splitting a character.
QByteArray ToAnsiCut(const QString& text, int capacity);

// ---------------------------------------------------------------------------------------------
// Files and folders.

enum class EntryKind { File, Folder, Link, Other };

// Access and modification times in nanoseconds since the epoch; creation time cannot be set here.
struct FileTimes {
    qint64 accessNs = 0;
    qint64 modifyNs = 0;

    bool operator==(const FileTimes&) const = default;
};

struct DirEntry {
    QString name;      // long name
    QString shortName; // 8.3 alias; always empty on Linux
    EntryKind kind = EntryKind::Other;
    qint64 size = 0;
    FileTimes times;
    // Names the file has (hard links); 1 for anything that is not a regular file.
    quint64 links = 1;
};

// An open file. Every call reports failure by its result; nothing throws.
class IFile {
public:
    virtual ~IFile() = default;
    // Bytes read, 0 at the end, -1 on error.
    virtual qint64 read(char* buffer, qint64 count) = 0;
    // Bytes written (fewer than asked when the disk is full), -1 on error.
    virtual qint64 write(const char* buffer, qint64 count) = 0;
    [[nodiscard]] virtual bool seek(qint64 position) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 size() const = 0; // -1 on error
    [[nodiscard]] virtual bool truncate(qint64 size) = 0;
    [[nodiscard]] virtual bool sync() = 0;  // data reaches the disk
    [[nodiscard]] virtual bool close() = 0; // false when the close itself reports an error
};

// A new file that has no name yet (IFiles::createUnnamed). Until it is published nobody else
// sees it, and a crash, a kill or a close without publishing leaves nothing behind.
class INewFile : public IFile {
public:
    // Gives the file the name path (in the folder it was made for). Never replaces: fails with
    // EEXIST when path exists. The file stays open; the folder is not synced.
    [[nodiscard]] virtual bool publish(const QString& path) = 0;
    // Gives the file the name path, replacing whatever file is there in one step.
    [[nodiscard]] virtual bool publishReplacing(const QString& path) = 0;
};

enum class OpenMode {
    Read,         // existing file, read only
    ReadWrite,    // existing file, read and write
    CreateNew,    // new file for read and write; fails when the name exists
    CreateAlways, // create or truncate, read and write
};

class IFiles {
public:
    virtual ~IFiles() = default;

    // Never follows a symbolic link at the last component. exclusive takes an advisory lock
    // that other cooperating programs respect; the open fails when it cannot be had.
    virtual std::unique_ptr<IFile> open(const QString& path, OpenMode mode,
                                        bool exclusive = false) = 0;

    // Entries of a folder without "." and "..", in the order the file system gives them.
    // Links are reported as links and never followed.
    [[nodiscard]] virtual bool list(const QString& folder, QList<DirEntry>& entries) = 0;
    // Like one entry of list(), for the path itself (a link is reported as a link).
    [[nodiscard]] virtual bool entry(const QString& path, DirEntry& out) = 0;

    [[nodiscard]] virtual bool
    exists(const QString& path) = 0; // anything, a dangling link included
    [[nodiscard]] virtual bool
    isFolder(const QString& path) = 0;                          // a real folder, not a link to one
    [[nodiscard]] virtual bool isFile(const QString& path) = 0; // a regular file, not a link to one

    // Rename that never replaces an existing target.
    [[nodiscard]] virtual bool move(const QString& from, const QString& to) = 0;
    // A new, empty file for read and write in the folder of path, not yet visible under any
    // name (path itself is neither made nor required to be free). Where the file system cannot
    // hold a file without a name, it lies under a hidden temporary name beside path (see
    // IsTemporaryFileName) until it is published, and goes when closed unpublished; only a crash
    // can leave such a name behind.
    virtual std::unique_ptr<INewFile> createUnnamed(const QString& path) = 0;
    // Copy that replaces the target atomically (temporary name, sync, rename). It keeps the
    // source's permission bits except write for group and others, which it never gives.
    [[nodiscard]] virtual bool copyFile(const QString& from, const QString& to) = 0;
    // Replaces path with data atomically and durably: no reader ever sees a partial file.
    // An existing file keeps its mode; a new one is readable by its owner only.
    [[nodiscard]] virtual bool writeFileAtomic(const QString& path, const QByteArray& data) = 0;
    [[nodiscard]] virtual bool removeFile(const QString& path) = 0;
    [[nodiscard]] virtual bool removeFolder(const QString& path) = 0; // only an empty one
    [[nodiscard]] virtual bool makeFolder(const QString& path) = 0;

    // Attributes as file managers see them.
    [[nodiscard]] virtual bool setHidden(const QString& path, bool hidden) = 0;
    [[nodiscard]] virtual bool isHidden(const QString& path) = 0;
    [[nodiscard]] virtual bool setReadOnly(const QString& path, bool readOnly) = 0;
    [[nodiscard]] virtual bool isReadOnly(const QString& path) = 0;
    // "Directory only": owner may write again and the name is no longer hidden.
    [[nodiscard]] virtual bool setPlainAttributes(const QString& path) = 0;
    // Takes every permission away (locked store root) or gives the owner full access back.
    [[nodiscard]] virtual bool setNoAccess(const QString& path, bool noAccess) = 0;

    // Gives the open file to the permission bits (set-user-ID, set-group-ID and sticky where the
    // process may set them), the owner and group (where the process may set them), and the
    // extended attributes and ACLs of the file at from; times are left to setTimes. Call it
    // after the last write (a write clears set-ID bits). False when something the process may
    // set could not be set.
    [[nodiscard]] virtual bool copyMetadata(const QString& from, IFile& to) = 0;

    [[nodiscard]] virtual bool times(const QString& path, FileTimes& out) = 0;
    [[nodiscard]] virtual bool setTimes(const QString& path, const FileTimes& times) = 0;

    [[nodiscard]] virtual bool syncFile(const QString& path) = 0;
    [[nodiscard]] virtual bool syncFolder(const QString& path) = 0;
    // Everything written so far to the file system holding path reaches the disk, as if every
    // file and folder there had been synced, for the price of one sync. Fails with ENOTSUP where
    // the file system cannot promise that (network and FUSE file systems): sync one by one there.
    [[nodiscard]] virtual bool syncFileSystem(const QString& path) = 0;

    // True when the file cannot be opened for reading and writing, or another process has it open.
    [[nodiscard]] virtual bool isFileInUse(const QString& path) = 0;
    // True when another process has the file open, as far as the system can tell; unlike
    // isFileInUse, the file's own permissions do not count.
    [[nodiscard]] virtual bool isOpenElsewhere(const QString& path) = 0;

    // While a root is confined (calls nest), every path strictly below it is reached without
    // following a symbolic link in any component below the root, the last one included: a
    // link there makes the call fail with ELOOP (or ENOTDIR). Paths elsewhere are unaffected.
    // root should be absolute and free of links itself.
    virtual void confine(const QString& root) = 0;
    virtual void unconfine(const QString& root) = 0;
    // Takes hold of a folder below a confined root while it can be reached: paths strictly
    // below it are reached from it from then on, even once a folder above it refuses entry (a
    // locked store root). Calls nest; false when the folder cannot be opened, and paths are
    // then reached as before.
    [[nodiscard]] virtual bool hold(const QString& folder) = 0;
    virtual void release(const QString& folder) = 0;

    // The system's text for the last failed call of this interface on this thread.
    virtual int lastError() const = 0;
    virtual QString lastErrorText() const = 0;
};

// Confines root for the lifetime of the object.
class ConfinedFolder {
public:
    ConfinedFolder(IFiles& files, const QString& root) : m_files(files), m_root(root) {
        m_files.confine(m_root);
    }
    ~ConfinedFolder() { m_files.unconfine(m_root); }
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

private:
    IFiles& m_files;
    QString m_root;
};

// Holds folder (see IFiles::hold) for the lifetime of the object.
class HeldFolder {
public:
    HeldFolder(IFiles& files, const QString& folder)
        : m_files(files), m_folder(folder), m_held(files.hold(folder)) {}
    ~HeldFolder() {
        if (m_held)
            m_files.release(m_folder);
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool held() const { return m_held; }

private:
    IFiles& m_files;
    QString m_folder;
    bool m_held;
};

// File names are bytes. A name's bytes are decoded as UTF-8; every byte that does not decode
// becomes the lone surrogate U+DC80 + byte, and encoding maps it back, so every name
// round-trips byte for byte.
QByteArray EncodeFileName(const QString& name);
QString DecodeFileName(const QByteArray& bytes);
// The locale that names the user's language: LC_ALL, else LC_MESSAGES, else LANG ("" when none
// is set), e.g. "fr_FR.UTF-8".
QString MessagesLocale();
// Names this system keeps at the root of a volume for itself (lost+found, the user's trash).
QStringList VolumeSystemItemNames();
// path made absolute with every link and "." or ".." resolved, names kept as bytes; "" when it
// does not exist.
QString ResolvedPath(const QString& path);
// Whether path, links followed, is a folder (a drive letter that is a link included).
[[nodiscard]] bool FolderReached(const QString& path);

// Whether a file name (without folder) is one of the hidden temporary names under which new
// files are written where they cannot be written without a name. Such a file is never anyone's
// data: it is either incomplete or a copy whose original still exists.
bool IsTemporaryFileName(const QString& name);
// Removes the regular files of folder (not below it) that carry such names.
void RemoveTemporaryFiles(IFiles& files, const QString& folder);

// ---------------------------------------------------------------------------------------------
// Volumes.

struct MountInfo {
    QString mountPoint;
    QString fileSystem; // upper case, e.g. "EXT4", "EXFAT"
    QString device;
    QString label;
};

class IVolumes {
public:
    virtual ~IVolumes() = default;
    // Upper-case file-system type of the mount holding path; "" when it cannot be told.
    virtual QString fileSystemName(const QString& path) = 0;
    // Bytes free for the caller on the volume holding path.
    [[nodiscard]] virtual bool freeBytes(const QString& path, qint64& bytes) = 0;
    // Mount point holding path (the "drive root").
    virtual QString mountPointOf(const QString& path) = 0;
    // Whether something is mounted exactly at path, pseudo file systems included. Meant to be
    // asked of every folder of a walk, so it may be cheaper than mountPointOf.
    [[nodiscard]] virtual bool isMountPoint(const QString& path) {
        return mountPointOf(path) == path;
    }
    // Real (non-pseudo) mounted file systems.
    virtual QList<MountInfo> mounts() = 0;
    // Whether 8.3 aliases are generated. Linux needs none, so true.
    [[nodiscard]] virtual bool shortNamesEnabled() = 0;
};

// ---------------------------------------------------------------------------------------------
// System information and well-known folders.

class ISystem {
public:
    virtual ~ISystem() = default;
    virtual QString tempPath() = 0;    // with a trailing "/"
    virtual QString programPath() = 0; // the running executable
    virtual QString homePath() = 0;
    virtual QString configPath() = 0;  // created when missing
    virtual QString dataPath() = 0;    // created when missing
    virtual QString statePath() = 0;   // created when missing
    virtual QString runtimePath() = 0; // private to the user, created when missing; "" if none
    virtual QString desktopPath() = 0;
    // Folders that must never be protected: "/" and the system's subtrees (/usr, /etc, /lib*,
    // /var, /opt, ... and everything below them), the home folder and every folder above it,
    // the runtime folder and everything below it, and any folder whose protection would move a
    // file the running program needs (a library it has loaded, or its executable below the
    // folder's top level). Links and ".." are resolved first.
    [[nodiscard]] virtual bool isSystemFolder(const QString& path) = 0;
    [[nodiscard]] virtual bool is64Bit() = 0;
};

// ---------------------------------------------------------------------------------------------

// What engine code receives. The pointers are never null and outlive the users. A platform
// built from files, volumes and system alone gets this system's drive letters and folder locks.
struct Platform {
    IFiles* files = nullptr;
    IVolumes* volumes = nullptr;
    ISystem* system = nullptr;
    IDrives* drives = &LinuxDrives();
    IFolderLocks* locks = &LinuxFolderLocks();
};

// The real Linux layer, process-wide.
Platform& LinuxPlatform();

} // namespace qv

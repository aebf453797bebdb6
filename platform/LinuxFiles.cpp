#include "platform/LinuxFiles.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qv {

namespace {

thread_local int t_lastError = 0;

// Records errno (or the given code) as this thread's last failure.
bool Fail(int code = errno) {
    t_lastError = code;
    return false;
}

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW;

qint64 ToNs(const timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec FromNs(qint64 ns) {
    timespec t;
    t.tv_sec = time_t(ns / 1000000000);
    t.tv_nsec = long(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        t.tv_sec -= 1;
    }
    return t;
}

EntryKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

void FillEntry(DirEntry& e, const struct stat& st) {
    e.shortName.clear(); // no Linux file system has 8.3 aliases
    e.kind = KindOf(st.st_mode);
    e.size = e.kind == EntryKind::File ? qint64(st.st_size) : 0;
    e.times.accessNs = ToNs(st.st_atim);
    e.times.modifyNs = ToNs(st.st_mtim);
    e.links = e.kind == EntryKind::File ? quint64(st.st_nlink) : 1;
}

// Splits native path bytes into folder and last name ("a" -> ".", "a").
void Split(const QByteArray& path, QByteArray& folder, QByteArray& name) {
    const int slash = path.lastIndexOf('/');
    if (slash < 0) {
        folder = ".";
        name = path;
    } else if (slash == 0) {
        folder = "/";
        name = path.mid(1);
    } else {
        folder = path.left(slash);
        name = path.mid(slash + 1);
    }
}

QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// ---------------------------------------------------------------------------------------------
// Confined roots: below them no call follows a symbolic link in any component.

std::mutex g_confinedMutex;
std::map<QByteArray, int> g_confined; // root -> how many confinements hold it
std::atomic<int> g_confinedRoots{0};

// Folders below a confined root whose descriptors were taken while they could be reached: paths
// below them are reached from there, so a folder above them may lose its search permission
// meanwhile. Shared, so a release never closes a descriptor another thread is using.
struct HeldDescriptor {
    std::shared_ptr<UniqueFd> fd;
    int count = 0;
};
std::map<QByteArray, HeldDescriptor> g_held; // under g_confinedMutex

QByteArray CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

// The components of path, without empty ones and "."; ".." stays for the caller to judge.
QList<QByteArray> Components(const QByteArray& path) {
    QList<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    return parts;
}

QByteArray RootKey(const QString& root) {
    QByteArray bytes = EncodeFileName(root);
    if (!bytes.startsWith('/'))
        bytes = CurrentFolder() + '/' + bytes;
    return '/' + Components(bytes).join('/');
}

enum class Confinement { None, Below, Refused };

// Whether path lies strictly below a confined root; if so root is the outermost such root and
// parts the components after it. A ".." that climbs out of the root is refused with EXDEV.
Confinement ConfinementOf(const QByteArray& path, QByteArray& root, QList<QByteArray>& parts) {
    if (g_confinedRoots.load(std::memory_order_acquire) == 0)
        return Confinement::None;
    const QByteArray absolute = path.startsWith('/') ? path : CurrentFolder() + '/' + path;
    const QList<QByteArray> all = Components(absolute);
    qsizetype depth = -1;
    {
        std::lock_guard<std::mutex> lock(g_confinedMutex);
        for (const auto& entry : g_confined) {
            const QList<QByteArray> rootParts = Components(entry.first);
            if (rootParts.size() >= all.size() || (depth >= 0 && rootParts.size() >= depth))
                continue;
            bool below = true;
            for (qsizetype i = 0; i < rootParts.size() && below; ++i)
                below = rootParts[i] == all[i];
            if (below) {
                depth = rootParts.size();
                root = entry.first;
            }
        }
    }
    if (depth < 0)
        return Confinement::None;
    parts.clear();
    for (qsizetype i = depth; i < all.size(); ++i) {
        if (all[i] != "..") {
            parts.append(all[i]);
        } else if (parts.isEmpty()) {
            errno = EXDEV;
            return Confinement::Refused;
        } else {
            parts.removeLast();
        }
    }
    return Confinement::Below; // no parts: the root itself
}

// The folder parts below root, opened one at a time without following a link; where openat2 is
// missing or filtered, and for paths longer than the kernel takes in one piece.
int WalkBeneath(int root, const QList<QByteArray>& parts) {
    int fd = root;
    for (const QByteArray& part : parts) {
        const int next =
            ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int saved = errno;
        if (next < 0 && saved == ENOTDIR) {
            struct stat st;
            if (::fstatat(fd, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                saved = ELOOP;
        }
        if (fd != root)
            ::close(fd);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        fd = next;
    }
    return fd;
}

// An absolute path without empty, "." or ".." components and without a trailing slash: its
// confined root and held folder are found by comparing bytes, without taking it apart.
bool IsPlainAbsolute(const QByteArray& path) {
    if (path.size() < 2 || path[0] != '/' || path.endsWith('/'))
        return false;
    for (qsizetype start = 1; start < path.size();) {
        qsizetype end = path.indexOf('/', start);
        if (end < 0)
            end = path.size();
        const qsizetype length = end - start;
        if (length == 0 ||
            (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))))
            return false;
        start = end + 1;
    }
    return true;
}

// Where the components below folder start in a plain absolute path strictly below it; -1 when
// the path is not strictly below folder.
qsizetype BelowStart(const QByteArray& path, const QByteArray& folder) {
    if (folder == "/")
        return path.size() > 1 ? 1 : -1;
    if (path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == '/')
        return folder.size() + 1;
    return -1;
}

// For a plain absolute path: the outermost confined root strictly above it, and the deepest
// held folder strictly between that root and the path's last component. Returns where the
// components below the folder to start from begin, -1 when no root is above the path.
qsizetype FindBelow(const QByteArray& path, QByteArray& root, std::shared_ptr<UniqueFd>& held) {
    std::lock_guard<std::mutex> lock(g_confinedMutex);
    qsizetype start = -1;
    for (const auto& entry : g_confined) {
        const qsizetype at = BelowStart(path, entry.first);
        if (at >= 0 && (start < 0 || at < start)) {
            start = at;
            root = entry.first;
        }
    }
    if (start < 0)
        return -1;
    qsizetype heldStart = -1;
    for (const auto& entry : g_held) {
        const qsizetype at = BelowStart(path, entry.first);
        if (at > heldStart && BelowStart(entry.first, root) >= 0) {
            heldStart = at;
            held = entry.second.fd;
        }
    }
    return heldStart >= 0 ? heldStart : start;
}

// Where a call finds a path: the *at calls take dir and name, and folder names the folder that
// holds name as seen from dir. Unconfined, dir is the current folder and name the whole path.
class Place {
public:
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // False with errno set when a confined path cannot be reached without following a link.
    bool reach(const QByteArray& path) {
        if (g_confinedRoots.load(std::memory_order_acquire) == 0)
            return reachAsNamed(path);
        if (IsPlainAbsolute(path))
            return reachPlain(path);
        QByteArray root;
        QList<QByteArray> parts;
        const Confinement c = ConfinementOf(path, root, parts);
        if (c == Confinement::Refused)
            return false;
        // The root itself is reached as it is named, without the ".." that led back to it.
        if (c == Confinement::None)
            return reachAsNamed(path);
        if (parts.isEmpty())
            return reachAsNamed(root);
        // With "." and ".." settled below the root, the plain form goes the plain way.
        return reachPlain((root == "/" ? QByteArray() : root) + '/' + parts.join('/'));
    }

    // O_NOFOLLOW where the last component may not be followed either.
    int noFollow() const { return confined ? O_NOFOLLOW : 0; }
    QByteArray inFolder(const QByteArray& child) const { return Join(folder, child); }

    int dir = AT_FDCWD;
    QByteArray name;
    QByteArray folder;
    bool confined = false;

private:
    bool reachPlain(const QByteArray& path) {
        QByteArray root;
        const qsizetype start = FindBelow(path, root, m_held);
        if (start < 0)
            return reachAsNamed(path);
        return reachBelow(root, path.mid(start));
    }

    bool reachAsNamed(const QByteArray& path) {
        name = path;
        QByteArray last;
        Split(name, folder, last);
        return true;
    }

    // relative: the components below the held folder if one was found, else below root.
    bool reachBelow(const QByteArray& root, const QByteArray& relative) {
        UniqueFd rootOwner;
        int base = -1;
        if (m_held) {
            base = m_held->get();
        } else {
            rootOwner.reset(::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!rootOwner)
                return false;
            base = rootOwner.get();
        }
        const qsizetype slash = relative.lastIndexOf('/');
        int fd = base;
        if (slash >= 0) {
            const QByteArray above = relative.left(slash);
            open_how how{};
            how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
            how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
            fd = int(::syscall(SYS_openat2, base, above.constData(), &how, sizeof how));
            if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG ||
                           errno == ENAMETOOLONG || errno == EAGAIN))
                fd = WalkBeneath(base, above.split('/'));
            if (fd < 0)
                return false;
        }
        // With a single component the base itself is the folder: its descriptor moves here (a
        // held one stays shared).
        if (fd != base)
            m_owned.reset(fd);
        else if (rootOwner)
            m_owned.reset(rootOwner.release());
        dir = fd;
        name = slash >= 0 ? relative.mid(slash + 1) : relative;
        folder = ".";
        confined = true;
        return true;
    }

    UniqueFd m_owned;
    std::shared_ptr<UniqueFd> m_held;
};

int OpenAt(const QByteArray& path, int flags, mode_t mode = 0) {
    Place at;
    if (!at.reach(path))
        return -1;
    return ::openat(at.dir, at.name.constData(), flags | at.noFollow(), mode);
}

bool LstatAt(const QByteArray& path, struct stat& st) {
    Place at;
    return at.reach(path) && ::fstatat(at.dir, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool UnlinkAt(const QByteArray& path, int flags = 0) {
    Place at;
    return at.reach(path) && ::unlinkat(at.dir, at.name.constData(), flags) == 0;
}

bool RenameAt(const QByteArray& from, const QByteArray& to, unsigned flags = 0) {
    Place a, b;
    if (!a.reach(from) || !b.reach(to))
        return false;
    if (flags == 0)
        return ::renameat(a.dir, a.name.constData(), b.dir, b.name.constData()) == 0;
    return ::syscall(SYS_renameat2, a.dir, a.name.constData(), b.dir, b.name.constData(), flags) ==
           0;
}

bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool SyncFolderBytes(const QByteArray& folder) {
    const UniqueFd fd(OpenAt(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

// The lines of the ".hidden" file beside at; false on a read error other than "no such file".
bool ReadHiddenList(const Place& at, QByteArray& content, bool& existed) {
    content.clear();
    existed = false;
    const UniqueFd fd(::openat(at.dir, at.inFolder(".hidden").constData(), O_RDONLY | kOpenFlags));
    if (!fd)
        return errno == ENOENT ? true : Fail();
    existed = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = RetryOnInterrupt([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n < 0)
            return Fail();
        if (n == 0)
            break;
        content.append(buffer, n);
    }
    return true;
}

QByteArray LineText(const QByteArray& line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

bool HiddenListHas(const QByteArray& content, const QByteArray& name) {
    for (const QByteArray& line : content.split('\n'))
        if (LineText(line) == name)
            return true;
    return false;
}

// What copyMetadata needs of a file it is given: the descriptor.
class HasDescriptor {
public:
    virtual ~HasDescriptor() = default;
    virtual int descriptor() const = 0;
};

template <class Base> class LinuxFileT : public Base, public HasDescriptor {
public:
    explicit LinuxFileT(int fd) : m_fd(fd) {}
    int descriptor() const override { return m_fd; }
    ~LinuxFileT() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Positioned reads and writes: the position is kept here, which spares a seek per call.
    // Only regular files come here, and nothing else moves this descriptor's offset.
    qint64 read(char* buffer, qint64 count) override {
        if (count <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::pread(m_fd, buffer, size_t(count), off_t(m_position));
            if (n >= 0) {
                m_position += n;
                return n;
            }
            if (errno != EINTR) {
                Fail();
                return -1;
            }
        }
    }

    qint64 write(const char* buffer, qint64 count) override {
        qint64 done = 0;
        while (done < count) {
            const ssize_t n =
                ::pwrite(m_fd, buffer + done, size_t(count - done), off_t(m_position + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                Fail();
                m_position += done;
                // What reached the file counts; the caller sees the short write.
                return done > 0 ? done : -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        m_position += done;
        return done;
    }

    bool seek(qint64 position) override {
        if (m_fd < 0)
            return Fail(EBADF);
        if (position < 0)
            return Fail(EINVAL);
        m_position = position;
        return true;
    }

    qint64 position() const override {
        if (m_fd < 0) {
            Fail(EBADF);
            return -1;
        }
        return m_position;
    }

    qint64 size() const override {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) {
            Fail();
            return -1;
        }
        return st.st_size;
    }

    bool truncate(qint64 size) override { return ::ftruncate(m_fd, off_t(size)) == 0 || Fail(); }

    bool sync() override { return ::fsync(m_fd) == 0 || Fail(); }

    bool close() override {
        if (m_fd < 0)
            return true;
        const int fd = m_fd;
        m_fd = -1;
        // Linux releases the descriptor even when close reports an error, so never retry.
        return ::close(fd) == 0 || Fail();
    }

protected:
    int m_fd;
    qint64 m_position = 0;
};

using LinuxFile = LinuxFileT<IFile>;

// RenameWithoutReplaceFallback on file name bytes.
bool RenameFallbackBytes(const QByteArray& f, const QByteArray& t) {
    Place from, to;
    if (!from.reach(f) || !to.reach(t))
        return false;
    const char* fromName = from.name.constData();
    const char* toName = to.name.constData();
    struct stat st;
    if (::fstatat(from.dir, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        // An empty placeholder reserves the name, and rename replaces only an empty folder:
        // a target that appears or fills up meanwhile makes the move fail instead of being lost.
        if (::mkdirat(to.dir, toName, 0700) != 0)
            return false;
        if (::renameat(from.dir, fromName, to.dir, toName) == 0)
            return true;
        const int saved = errno;
        ::unlinkat(to.dir, toName, AT_REMOVEDIR);
        errno = saved;
        return false;
    }
    if (::linkat(from.dir, fromName, to.dir, toName, 0) == 0) {
        if (::unlinkat(from.dir, fromName, 0) == 0)
            return true;
        const int saved = errno;
        ::unlinkat(to.dir, toName, 0);
        errno = saved;
        return false;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
        return false; // EEXIST among them: the target is never replaced
    // No hard links here (FAT, exFAT): reserve the name with an empty file, then rename over
    // that file, which is ours.
    const int fd =
        ::openat(to.dir, toName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat placeholder;
    const bool known = ::fstat(fd, &placeholder) == 0;
    ::close(fd);
    if (::renameat(from.dir, fromName, to.dir, toName) == 0)
        return true;
    const int saved = errno;
    struct stat now;
    if (known && ::fstatat(to.dir, toName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == placeholder.st_dev && now.st_ino == placeholder.st_ino && now.st_size == 0)
        ::unlinkat(to.dir, toName, 0);
    errno = saved;
    return false;
}

// Rename that never replaces; false with errno set.
bool RenameNoReplace(const QByteArray& f, const QByteArray& t) {
    if (RenameAt(f, t, RENAME_NOREPLACE))
        return true;
    // EINVAL: the file system does not know the flag (older FUSE servers, some network file
    // systems). It also means "folder into itself", which the fallback reports the same way.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    return RenameFallbackBytes(f, t);
}

const char kTempMarker[] = ".qvtmp-";

// A hidden name beside target for a file on its way there.
QByteArray TempNameBeside(const QByteArray& target) {
    QByteArray folder, name;
    Split(target, folder, name);
    // Keep the temporary name well below NAME_MAX without cutting a UTF-8 sequence.
    int keep = qMin<int>(name.size(), 96);
    while (keep > 0 && keep < name.size() && (uchar(name[keep]) & 0xC0) == 0x80)
        --keep;
    return Join(folder, "." + name.left(keep) + kTempMarker +
                            QByteArray::number(QRandomGenerator::global()->generate64(), 36));
}

// Links a file without a name to target; never replaces.
bool LinkUnnamed(int fd, const QByteArray& target) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    Place at;
    return at.reach(target) &&
           ::linkat(AT_FDCWD, proc, at.dir, at.name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// Files without a name are published through /proc; without it they get a temporary name.
bool CanLinkUnnamed() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// A file made for a target: without a name where the file system allows it, else under a
// temporary name that close() removes unless the file was published.
class LinuxNewFile : public LinuxFileT<INewFile> {
public:
    LinuxNewFile(int fd, const QByteArray& tempPath) : LinuxFileT(fd), m_temp(tempPath) {}
    ~LinuxNewFile() override { discard(); }

    bool named() const { return !m_temp.isEmpty(); }

    bool publish(const QString& path) override {
        if (m_fd < 0)
            return Fail(EBADF);
        const QByteArray target = NativePath(path);
        if (named()) {
            if (!RenameNoReplace(m_temp, target))
                return Fail();
            m_temp.clear();
            return true;
        }
        return LinkUnnamed(m_fd, target) || Fail();
    }

    bool publishReplacing(const QString& path) override {
        if (m_fd < 0)
            return Fail(EBADF);
        const QByteArray target = NativePath(path);
        if (named()) {
            if (!RenameAt(m_temp, target))
                return Fail();
            m_temp.clear();
            return true;
        }
        // A name of its own first, then over the target in one step.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray temp = TempNameBeside(target);
            if (!LinkUnnamed(m_fd, temp)) {
                if (errno == EEXIST)
                    continue;
                return Fail();
            }
            if (RenameAt(temp, target))
                return true;
            const int saved = errno;
            UnlinkAt(temp);
            return Fail(saved);
        }
        return Fail(EEXIST);
    }

    bool close() override {
        const bool ok = LinuxFileT::close();
        discard();
        return ok;
    }

private:
    void discard() {
        if (named()) {
            const int saved = errno;
            UnlinkAt(m_temp);
            errno = saved;
            m_temp.clear();
        }
    }

    QByteArray m_temp; // the temporary name while unpublished; empty without one
};

// A new file for target with the given permissions; nullptr with errno set.
std::unique_ptr<LinuxNewFile> NewFileFor(const QByteArray& target, mode_t mode,
                                         bool unnamed = true) {
    if (unnamed && CanLinkUnnamed()) {
        Place at;
        if (!at.reach(target))
            return nullptr;
        const int fd =
            ::openat(at.dir, at.folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0)
            return std::make_unique<LinuxNewFile>(fd, QByteArray());
        // Not on this file system (FAT, exFAT, many FUSE servers) or this kernel.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
            return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = TempNameBeside(target);
        const int fd = OpenAt(temp, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, mode);
        if (fd >= 0)
            return std::make_unique<LinuxNewFile>(fd, temp);
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

// Finishes a replacement: the data is in file; sync it, put it in target's place (a new name
// needs no replacing), sync the folder. On failure target is untouched and nothing is left.
bool CommitNew(std::unique_ptr<LinuxNewFile> file, const QByteArray& target, bool ok) {
    int saved = ok ? 0 : errno;
    auto step = [&](bool done) {
        if (ok && !done) {
            ok = false;
            saved = errno;
        }
    };
    step(file->sync());
    if (ok) {
        const QString path = DecodeFileName(target);
        struct stat st;
        const bool free = !LstatAt(target, st) && errno == ENOENT;
        // A free name is taken as it is, which leaves no second name behind at any moment.
        step((free && file->publish(path)) || file->publishReplacing(path));
    }
    step(file->close());
    if (!ok)
        return Fail(saved);
    QByteArray folder, name;
    Split(target, folder, name);
    // The new content is in place whatever happens here; a folder that refuses fsync (some
    // network and FUSE file systems) does not make the replacement a failure.
    SyncFolderBytes(folder);
    return true;
}

} // namespace

QByteArray NativePath(const QString& path) {
    QByteArray bytes = EncodeFileName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    return bytes;
}

std::unique_ptr<IFile> LinuxFiles::open(const QString& path, OpenMode mode, bool exclusive) {
    const QByteArray p = NativePath(path);
    int flags = kOpenFlags | O_NONBLOCK; // never hang on a FIFO; cleared below
    switch (mode) {
    case OpenMode::Read:
        flags |= O_RDONLY;
        break;
    case OpenMode::ReadWrite:
        flags |= O_RDWR;
        break;
    case OpenMode::CreateNew:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case OpenMode::CreateAlways:
        // Truncated only once the lock is held, so a locked file is never emptied.
        flags |= O_RDWR | O_CREAT;
        break;
    }
    const int fd = OpenAt(p, flags, 0666);
    if (fd < 0) {
        Fail();
        return nullptr;
    }
    UniqueFd owner(fd);
    auto refuse = [](int code) -> std::unique_ptr<IFile> {
        Fail(code);
        return nullptr;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return refuse(errno);
    if (S_ISDIR(st.st_mode))
        return refuse(EISDIR);
    if (!S_ISREG(st.st_mode))
        return refuse(EINVAL);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return refuse(errno);
    if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno);
    if (mode == OpenMode::CreateAlways && ::ftruncate(fd, 0) != 0)
        return refuse(errno);
    return std::make_unique<LinuxFile>(owner.release());
}

bool LinuxFiles::list(const QString& folder, QList<DirEntry>& entries) {
    entries.clear();
    const int fd = OpenAt(NativePath(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int saved = errno;
        ::close(fd);
        return Fail(saved);
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                ok = Fail();
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        DirEntry e;
        e.name = DecodeFileName(d->d_name);
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            FillEntry(e, st);
        } else if (errno == ENOENT) {
            continue; // removed while we were listing
        } else {
            e.kind = d->d_type == DT_REG   ? EntryKind::File
                     : d->d_type == DT_DIR ? EntryKind::Folder
                     : d->d_type == DT_LNK ? EntryKind::Link
                                           : EntryKind::Other;
        }
        entries.append(e);
    }
    ::closedir(dir);
    return ok;
}

bool LinuxFiles::entry(const QString& path, DirEntry& out) {
    const QByteArray p = NativePath(path);
    struct stat st;
    if (!LstatAt(p, st))
        return Fail();
    QByteArray folder, name;
    Split(p, folder, name);
    out = DirEntry();
    out.name = DecodeFileName(name);
    FillEntry(out, st);
    return true;
}

bool LinuxFiles::exists(const QString& path) {
    struct stat st;
    return LstatAt(NativePath(path), st) || Fail();
}

bool LinuxFiles::isFolder(const QString& path) {
    struct stat st;
    if (!LstatAt(NativePath(path), st))
        return Fail();
    return S_ISDIR(st.st_mode) || Fail(ENOTDIR);
}

bool LinuxFiles::isFile(const QString& path) {
    struct stat st;
    if (!LstatAt(NativePath(path), st))
        return Fail();
    return S_ISREG(st.st_mode) || Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
}

bool RenameWithoutReplaceFallback(const QString& from, const QString& to) {
    return RenameFallbackBytes(NativePath(from), NativePath(to));
}

bool LinuxFiles::move(const QString& from, const QString& to) {
    return RenameNoReplace(NativePath(from), NativePath(to)) || Fail();
}

bool LinuxFiles::copyFile(const QString& from, const QString& to) {
    const UniqueFd source(OpenAt(NativePath(from), O_RDONLY | O_NONBLOCK | kOpenFlags));
    if (!source)
        return Fail();
    const int src = source.get();
    struct stat st;
    const int statError = ::fstat(src, &st) != 0 ? errno
                          : S_ISDIR(st.st_mode)  ? EISDIR
                          : S_ISREG(st.st_mode)  ? 0
                                                 : EINVAL;
    if (statError != 0)
        return Fail(statError);
    const QByteArray target = NativePath(to);
    std::unique_ptr<LinuxNewFile> file = NewFileFor(target, 0600);
    if (!file)
        return Fail(errno);
    const int fd = file->descriptor();
    bool ok = true;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(src, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(fd, buffer, n);
    }
    const timespec stamps[2] = {st.st_atim, st.st_mtim};
    // Copies are programs that the owner runs and types passwords into (the copy in a protected
    // folder, the menu copy): nobody else may replace them, whatever the source allowed.
    ok = ok && ::fchmod(fd, st.st_mode & 0755) == 0 && ::futimens(fd, stamps) == 0;
    return CommitNew(std::move(file), target, ok);
}

bool LinuxFiles::writeFileAtomic(const QString& path, const QByteArray& data) {
    const QByteArray target = NativePath(path);
    struct stat old;
    const bool hadFile = LstatAt(target, old) && S_ISREG(old.st_mode);
    // A new file is private: these files hold settings such as the login password's digest.
    std::unique_ptr<LinuxNewFile> file = NewFileFor(target, 0600);
    if (!file)
        return Fail();
    const int fd = file->descriptor();
    bool ok = WriteAll(fd, data.constData(), data.size());
    if (ok && hadFile)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    return CommitNew(std::move(file), target, ok);
}

std::unique_ptr<INewFile> LinuxFiles::createUnnamed(const QString& path) {
    std::unique_ptr<LinuxNewFile> file = NewFileFor(NativePath(path), 0666);
    if (!file)
        Fail();
    return file;
}

std::unique_ptr<INewFile> CreateNamedNewFile(const QString& path) {
    std::unique_ptr<LinuxNewFile> file = NewFileFor(NativePath(path), 0666, false);
    if (!file)
        Fail();
    return file;
}

void RemoveTemporaryFiles(IFiles& files, const QString& folder) {
    QList<DirEntry> entries;
    if (!files.list(folder, entries))
        return;
    for (const DirEntry& e : std::as_const(entries))
        if (e.kind == EntryKind::File && IsTemporaryFileName(e.name))
            (void)files.removeFile(folder + QLatin1Char('/') + e.name); // the next run tries again
}

bool IsTemporaryFileName(const QString& name) {
    if (!name.startsWith(QLatin1Char('.')))
        return false;
    const int at = name.lastIndexOf(QLatin1String(kTempMarker));
    if (at <= 0)
        return false;
    const QStringView tail = QStringView(name).mid(at + int(sizeof kTempMarker) - 1);
    if (tail.isEmpty() || tail.size() > 13)
        return false;
    for (const QChar c : tail)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return false;
    return true;
}

bool LinuxFiles::removeFile(const QString& path) {
    return UnlinkAt(NativePath(path)) || Fail();
}

bool LinuxFiles::removeFolder(const QString& path) {
    return UnlinkAt(NativePath(path), AT_REMOVEDIR) || Fail();
}

bool LinuxFiles::makeFolder(const QString& path) {
    Place at;
    return (at.reach(NativePath(path)) && ::mkdirat(at.dir, at.name.constData(), 0777) == 0) ||
           Fail();
}

bool LinuxFiles::setHidden(const QString& path, bool hidden) {
    const QByteArray p = NativePath(path);
    QByteArray folder, name;
    Split(p, folder, name);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('\n'))
        return Fail(EINVAL);
    Place at;
    struct stat st;
    if (!at.reach(p) || ::fstatat(at.dir, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail();
    if (hidden && name.startsWith('.'))
        return true; // file managers hide dot names anyway
    QByteArray content;
    bool existed = false;
    if (!ReadHiddenList(at, content, existed))
        return false;
    const bool listed = HiddenListHas(content, name);
    const QByteArray hiddenFile = Join(folder, ".hidden");
    if (hidden) {
        if (listed)
            return true;
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += '\n';
        return writeFileAtomic(DecodeFileName(hiddenFile), content + name + '\n');
    }
    if (!listed)
        return true;
    QList<QByteArray> kept;
    bool anyName = false;
    for (const QByteArray& line : content.split('\n')) {
        if (LineText(line) == name)
            continue;
        kept.append(line);
        anyName = anyName || !LineText(line).trimmed().isEmpty();
    }
    // Nothing across runs records who made a ".hidden" file; one that lists no name any more
    // hides nothing, so it goes whoever made it.
    if (!anyName)
        return ::unlinkat(at.dir, at.inFolder(".hidden").constData(), 0) == 0 || errno == ENOENT ||
               Fail();
    return writeFileAtomic(DecodeFileName(hiddenFile), kept.join('\n'));
}

bool LinuxFiles::isHidden(const QString& path) {
    const QByteArray p = NativePath(path);
    QByteArray folder, name;
    Split(p, folder, name);
    Place at;
    struct stat st;
    if (!at.reach(p) || ::fstatat(at.dir, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail();
    if (name.startsWith('.'))
        return true;
    QByteArray content;
    bool existed = false;
    return ReadHiddenList(at, content, existed) && HiddenListHas(content, name);
}

namespace {
// chmod that never reaches through a symbolic link. Links carry no permissions of their own on
// Linux, so changing "their" mode succeeds without doing anything.
bool ChangeMode(const QByteArray& path, mode_t clear, mode_t set) {
    Place at;
    struct stat st;
    if (!at.reach(path) || ::fstatat(at.dir, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail();
    if (S_ISLNK(st.st_mode))
        return true;
    if (::fchmodat(at.dir, at.name.constData(), (st.st_mode & 07777 & ~clear) | set,
                   AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    return errno == EOPNOTSUPP || Fail(); // replaced by a link meanwhile
}
} // namespace

bool LinuxFiles::setReadOnly(const QString& path, bool readOnly) {
    return readOnly ? ChangeMode(NativePath(path), 0222, 0) : ChangeMode(NativePath(path), 0, 0200);
}

bool LinuxFiles::isReadOnly(const QString& path) {
    struct stat st;
    if (!LstatAt(NativePath(path), st))
        return Fail();
    return !S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0;
}

bool LinuxFiles::setPlainAttributes(const QString& path) {
    const bool writable = setReadOnly(path, false);
    const int error = t_lastError;
    const bool shown = setHidden(path, false);
    if (!writable && shown)
        t_lastError = error;
    return writable && shown;
}

bool LinuxFiles::setNoAccess(const QString& path, bool noAccess) {
    return noAccess ? ChangeMode(NativePath(path), 0777, 0) : ChangeMode(NativePath(path), 0, 0700);
}

bool LinuxFiles::times(const QString& path, FileTimes& out) {
    struct stat st;
    if (!LstatAt(NativePath(path), st))
        return Fail();
    out.accessNs = ToNs(st.st_atim);
    out.modifyNs = ToNs(st.st_mtim);
    return true;
}

bool LinuxFiles::setTimes(const QString& path, const FileTimes& times) {
    const timespec stamps[2] = {FromNs(times.accessNs), FromNs(times.modifyNs)};
    Place at;
    return (at.reach(NativePath(path)) &&
            ::utimensat(at.dir, at.name.constData(), stamps, AT_SYMLINK_NOFOLLOW) == 0) ||
           Fail();
}

bool LinuxFiles::syncFile(const QString& path) {
    const UniqueFd fd(OpenAt(NativePath(path), O_RDONLY | O_NONBLOCK | kOpenFlags));
    return (fd && ::fsync(fd.get()) == 0) || Fail();
}

bool LinuxFiles::syncFolder(const QString& path) {
    return SyncFolderBytes(NativePath(path)) || Fail();
}

bool LinuxFiles::syncFileSystem(const QString& path) {
    const UniqueFd fd(OpenAt(NativePath(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return Fail();
    // Local file systems whose syncfs writes every dirty page and inode and flushes the device;
    // elsewhere (FUSE, network) it may stop at the server's cache.
    constexpr unsigned long kLocal[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0xF2F52010, // f2fs
        0x01021994, // tmpfs
        0x794C7630, // overlayfs, which syncs its upper layer
        0x2011BAB0, // exfat
        0x4D44,     // vfat
    };
    struct statfs fs;
    bool local = false;
    if (::fstatfs(fd.get(), &fs) == 0)
        for (const unsigned long type : kLocal)
            local = local || (unsigned long)(fs.f_type) == type;
    if (!local)
        return Fail(ENOTSUP);
    return ::syncfs(fd.get()) == 0 || Fail();
}

bool LinuxFiles::isFileInUse(const QString& path) {
    const QByteArray p = NativePath(path);
    struct stat st;
    if (!LstatAt(p, st)) {
        Fail();
        return false;
    }
    const UniqueFd fd(OpenAt(p, O_RDWR | O_NONBLOCK | kOpenFlags));
    if (!fd) {
        Fail();
        return true; // read-only, no access, a running program, a folder, a link
    }
    // A write lease is granted only while no other descriptor is open on the file. Leases need
    // the caller to own the file; where that is not so the test cannot tell, and says "free".
    bool inUse = false;
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        inUse = true;
        Fail();
    }
    return inUse;
}

bool LinuxFiles::isOpenElsewhere(const QString& path) {
    const UniqueFd fd(OpenAt(NativePath(path), O_RDONLY | O_NONBLOCK | kOpenFlags));
    if (!fd) {
        Fail();
        return false;
    }
    // As in isFileInUse: the lease is refused while another descriptor is open, and where the
    // caller cannot take one the test cannot tell.
    bool open = false;
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
        open = true;
        Fail();
    }
    return open;
}

int LinuxFiles::lastError() const {
    return t_lastError;
}

QString LinuxFiles::lastErrorText() const {
    return t_lastError == 0 ? QString() : QString::fromLocal8Bit(std::strerror(t_lastError));
}

void LinuxFiles::confine(const QString& root) {
    const QByteArray key = RootKey(root);
    std::lock_guard<std::mutex> lock(g_confinedMutex);
    if (g_confined[key]++ == 0)
        g_confinedRoots.fetch_add(1, std::memory_order_release);
}

bool LinuxFiles::hold(const QString& folder) {
    const QByteArray key = RootKey(folder);
    UniqueFd fd(OpenAt(key, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return Fail();
    std::lock_guard<std::mutex> lock(g_confinedMutex);
    HeldDescriptor& held = g_held[key];
    if (held.count++ == 0)
        held.fd = std::make_shared<UniqueFd>(std::move(fd));
    return true;
}

void LinuxFiles::release(const QString& folder) {
    const QByteArray key = RootKey(folder);
    std::lock_guard<std::mutex> lock(g_confinedMutex);
    const auto it = g_held.find(key);
    if (it != g_held.end() && --it->second.count == 0)
        g_held.erase(it);
}

void LinuxFiles::unconfine(const QString& root) {
    const QByteArray key = RootKey(root);
    std::lock_guard<std::mutex> lock(g_confinedMutex);
    const auto it = g_confined.find(key);
    if (it == g_confined.end())
        return;
    if (--it->second == 0) {
        g_confined.erase(it);
        g_confinedRoots.fetch_sub(1, std::memory_order_release);
    }
}

namespace {

// Reads extended attributes through a descriptor or, where the file could only be opened as a
// path, through its /proc name.
class XattrSource {
public:
    XattrSource(int fd, bool pathOnly) : m_fd(pathOnly ? -1 : fd) {
        std::snprintf(m_proc, sizeof m_proc, "/proc/self/fd/%d", fd);
    }

    // An empty list where the file system holds none.
    bool names(QList<QByteArray>& out) const {
        out.clear();
        std::vector<char> buffer;
        for (;;) {
            const ssize_t size = list(nullptr, 0);
            if (size < 0)
                return errno == ENOTSUP;
            buffer.resize(size_t(size) + 1);
            const ssize_t n = list(buffer.data(), buffer.size());
            if (n < 0 && errno == ERANGE)
                continue; // grew meanwhile
            if (n < 0)
                return false;
            for (const QByteArray& name : QByteArray(buffer.data(), n).split('\0'))
                if (!name.isEmpty())
                    out.append(name);
            return true;
        }
    }

    bool value(const QByteArray& name, QByteArray& out) const {
        for (;;) {
            const ssize_t size = get(name, nullptr, 0);
            if (size < 0)
                return false;
            out.resize(size + 1);
            const ssize_t n = get(name, out.data(), size_t(out.size()));
            if (n < 0 && errno == ERANGE)
                continue;
            if (n < 0)
                return false;
            out.resize(n);
            return true;
        }
    }

private:
    ssize_t list(char* buffer, size_t size) const {
        return m_fd >= 0 ? ::flistxattr(m_fd, buffer, size) : ::listxattr(m_proc, buffer, size);
    }
    ssize_t get(const QByteArray& name, void* buffer, size_t size) const {
        return m_fd >= 0 ? ::fgetxattr(m_fd, name.constData(), buffer, size)
                         : ::getxattr(m_proc, name.constData(), buffer, size);
    }

    int m_fd;
    char m_proc[64];
};

// A refusal that says the process may not make this change, which is no failure here.
bool NotPermitted(int code) {
    return code == EPERM || code == EACCES;
}

} // namespace

bool LinuxFiles::copyMetadata(const QString& from, IFile& to) {
    const auto* target = dynamic_cast<const HasDescriptor*>(&to);
    if (!target || target->descriptor() < 0)
        return Fail(EBADF);
    const int out = target->descriptor();
    Place at;
    if (!at.reach(NativePath(from)))
        return Fail();
    // A file the process may not read still shows its owner, mode and attributes by path.
    bool pathOnly = false;
    int fd = ::openat(at.dir, at.name.constData(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && NotPermitted(errno)) {
        fd = ::openat(at.dir, at.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        pathOnly = true;
    }
    if (fd < 0)
        return Fail();
    const UniqueFd source(fd);
    struct stat st, now;
    if (::fstat(fd, &st) != 0 || ::fstat(out, &now) != 0)
        return Fail();
    if (S_ISLNK(st.st_mode))
        return Fail(ELOOP);

    int error = 0;
    auto failed = [&error](int code) {
        if (error == 0)
            error = code;
    };
    // Owner first: a change of owner clears the set-ID bits, which the mode below sets again.
    // Without the right to give the file away the group may still be one of the user's own.
    if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        ::fchown(out, st.st_uid, st.st_gid) != 0) {
        // EINVAL: an owner this user namespace cannot name.
        if (errno != EPERM && errno != EINVAL)
            failed(errno);
        else if (now.st_gid != st.st_gid && ::fchown(out, uid_t(-1), st.st_gid) != 0 &&
                 errno != EPERM && errno != EINVAL)
            failed(errno);
    }
    // ACLs set the group bits as well; the mode set last agrees with them.
    const XattrSource attributes(fd, pathOnly);
    QList<QByteArray> names;
    if (!attributes.names(names))
        failed(errno);
    for (const QByteArray& name : std::as_const(names)) {
        QByteArray value;
        if (!attributes.value(name, value)) {
            if (errno != ENODATA) // removed meanwhile
                failed(errno);
            continue;
        }
        // trusted.*, security.capability and labels the policy keeps are not ours to set.
        if (::fsetxattr(out, name.constData(), value.constData(), size_t(value.size()), 0) != 0 &&
            !NotPermitted(errno))
            failed(errno);
    }
    if (::fchmod(out, st.st_mode & 07777) != 0)
        failed(errno);
    return error == 0 || Fail(error);
}

} // namespace qv

#include "platform/LinuxDrives.h"
#include "platform/UniqueFd.h"

#include "platform/LinuxVolumes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

QByteArray Native(const QString& path) {
    return EncodeFileName(path);
}

QString Canonical(const QString& path) {
    char resolved[PATH_MAX];
    if (path.isEmpty() || !::realpath(Native(path).constData(), resolved))
        return {};
    return DecodeFileName(resolved);
}

// The path with its folder resolved but not its last element, which may be a link, or a mount
// whose server has gone and that cannot be looked at any more.
QString CanonicalEntry(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return clean;
    const qsizetype slash = clean.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QString folder = slash == 0 ? QStringLiteral("/") : clean.left(slash);
    const QString name = clean.mid(slash + 1);
    const QString resolved = Canonical(folder);
    if (resolved.isEmpty() || name.isEmpty())
        return {};
    return resolved == QLatin1String("/") ? "/" + name : resolved + "/" + name;
}

bool IsLetter(QChar letter) {
    const QChar upper = letter.toUpper();
    return upper >= QLatin1Char('A') && upper <= QLatin1Char('Z');
}

QList<MountRecord> ReadMounts() {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseMountInfo(file.readAll());
}

// The last mount at exactly mountPoint (it covers earlier ones); -1 if none.
int MountAt(const QList<MountRecord>& mounts, const QString& mountPoint) {
    for (int i = int(mounts.size()) - 1; i >= 0; --i)
        if (mounts[i].mountPoint == mountPoint)
            return i;
    return -1;
}

// A folder for the user alone: made 0700, or already there as a real folder of the user's.
// Permissions wider than that are narrowed, because the drives show decrypted data.
bool PrivateFolder(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

QString FindProgram(const QString& program) {
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            program, {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"});
    return found;
}

// The name a mount of ours carries as its source, from which the folder it shows is read back.
// bindfs itself names only plain paths, and the mount table cannot tell a space or a comma
// from its own separators, so the path is percent-encoded.
const QString kSourcePrefix = QStringLiteral("quillvault:");

QString SourceName(const QString& target) {
    return kSourcePrefix + QString::fromLatin1(Native(target).toPercentEncoding());
}

// The folder a mount shows, read from its source: ours by the name we gave it, bindfs's own
// when it named one.
QString SourceFolder(const QString& source) {
    if (source.startsWith(kSourcePrefix))
        return DecodeFileName(
            QByteArray::fromPercentEncoding(source.mid(kSourcePrefix.size()).toLatin1()));
    return source.startsWith('/') ? source : QString();
}

// bindfs replaces our name with the plain path when it thinks the path safe, and FUSE's option
// parser then drops each backslash and keeps the character after it.
QString WithFuseEscapesDropped(const QString& path) {
    QString out;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == QLatin1Char('\\') && i + 1 < path.size())
            ++i;
        out += path[i];
    }
    return out;
}

ino_t InodeOf(const QString& path) {
    struct stat st;
    return ::stat(Native(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool IsRoot() {
    return ::geteuid() == 0;
}

} // namespace

bool RunQuietly(const QString& program, const QStringList& arguments, QString* errorText,
                int timeoutMs) {
    auto failWith = [&](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    const QString path = FindProgram(program);
    if (path.isEmpty())
        return failWith(program + QStringLiteral(": not installed"));

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> argBytes;
    argBytes.push_back(Native(program));
    for (const QString& a : arguments)
        argBytes.push_back(Native(a));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray exe = Native(path);

    // Above 2 so that neither lands on a standard descriptor the child is about to replace.
    UniqueFd nullHigh;
    {
        const UniqueFd nullFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (nullFd)
            nullHigh.reset(::fcntl(nullFd.get(), F_DUPFD_CLOEXEC, 3));
    }
    // A daemon such as bindfs keeps its error output open after the starter exits, so a pipe
    // would never reach its end; an anonymous file is read when the starter is done.
    UniqueFd errFd;
    {
        const UniqueFd errFd0(::memfd_create("qv-run-stderr", MFD_CLOEXEC));
        if (errFd0)
            errFd.reset(::fcntl(errFd0.get(), F_DUPFD_CLOEXEC, 3));
    }
    if (!nullHigh || !errFd)
        return failWith(QString::fromLocal8Bit(std::strerror(errno)));

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(nullHigh.get(), 0);
        ::dup2(nullHigh.get(), 1);
        ::dup2(errFd.get(), 2);
        // Descriptors the caller holds (pipes above all) must not live on in a daemon.
        ::close_range(3, ~0U, 0);
        ::execv(exe.constData(), argv.data());
        _exit(127);
    }
    nullHigh.reset();
    if (pid < 0)
        return failWith(QString::fromLocal8Bit(std::strerror(errno)));

    int status = 0;
    bool finished = false;
    for (int waited = 0;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            finished = true;
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
        if (waited >= timeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        waited += 5;
    }

    QByteArray output;
    if (::lseek(errFd.get(), 0, SEEK_SET) == 0) {
        char buffer[1024];
        ssize_t n;
        while (output.size() < 4096 && (n = ::read(errFd.get(), buffer, sizeof buffer)) > 0)
            output.append(buffer, n);
    }
    errFd.reset();

    if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    QString why = QString::fromLocal8Bit(output).trimmed();
    if (why.isEmpty()) {
        if (!finished)
            why = QStringLiteral("did not finish in time");
        else if (WIFEXITED(status))
            why = QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
        else
            why = QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    }
    return failWith(program + QStringLiteral(": ") + why);
}

LinuxDriveLetters::LinuxDriveLetters(ISystem& system) : m_system(system) {}

bool LinuxDriveLetters::FuseUsable() {
    return ::access("/dev/fuse", R_OK | W_OK) == 0 && !FindProgram("bindfs").isEmpty();
}

bool LinuxDriveLetters::fail(const QString& text) {
    m_lastError = text;
    return false;
}

QString LinuxDriveLetters::drivesPath() {
    const QString runtime = m_system.runtimePath();
    if (runtime.isEmpty())
        return {};
    const QString own = runtime + QStringLiteral("/quillvault");
    if (!PrivateFolder(Native(own)) || !PrivateFolder(Native(own + QStringLiteral("/drives"))))
        return {};
    return Canonical(own + QStringLiteral("/drives"));
}

QString LinuxDriveLetters::letterPath(QChar letter) {
    if (!IsLetter(letter))
        return {};
    const QString folder = drivesPath();
    return folder.isEmpty() ? QString() : folder + '/' + letter.toUpper();
}

bool LinuxDriveLetters::isMounted(const QString& path) {
    const QString entry = CanonicalEntry(path);
    return !entry.isEmpty() && MountAt(ReadMounts(), entry) >= 0;
}

bool LinuxDriveLetters::letterExists(QChar letter) {
    const QString entry = letterPath(letter);
    if (entry.isEmpty())
        return false;
    struct stat st;
    const bool found = ::lstat(Native(entry).constData(), &st) == 0;
    if (found && S_ISLNK(st.st_mode))
        return true;
    // Nothing mounts on a name that is not there; a mount whose server has gone cannot be
    // looked at, so only the mount table tells.
    if (!found && errno == ENOENT)
        return false;
    return isMounted(entry);
}

bool LinuxDriveLetters::isMappedTo(QChar letter, const QString& path) {
    const QString entry = letterPath(letter);
    const QString wanted = Canonical(path);
    if (entry.isEmpty() || wanted.isEmpty())
        return false;
    const QList<MountRecord> mounts = ReadMounts();
    const int at = MountAt(mounts, entry);
    if (at >= 0) {
        const QString source = SourceFolder(mounts[at].source);
        // A mount whose server has gone shows nothing at all.
        struct stat st;
        if (source.isEmpty() || ::stat(Native(entry).constData(), &st) != 0)
            return false;
        if (Canonical(source) == wanted)
            return true;
        // A name bindfs shortened: the same text after FUSE's unescaping, and bindfs shows the
        // source's own inode numbers.
        return source == WithFuseEscapesDropped(wanted) && InodeOf(entry) != 0 &&
               InodeOf(entry) == InodeOf(wanted);
    }
    struct stat st;
    if (::lstat(Native(entry).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    return Canonical(entry) == wanted;
}

bool LinuxDriveLetters::letterNoAccess(QChar letter) {
    const QString entry = letterPath(letter);
    struct stat st;
    if (entry.isEmpty() || ::lstat(Native(entry).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_mode & 0777) != 0)
        return false;
    return !isMounted(entry);
}

bool LinuxDriveLetters::mountWithBindfs(const QString& target, const QString& mountPoint) {
    QString error;
    const QString name = QStringLiteral("fsname=") + SourceName(target);
    // Only the user may enter the drive; older bindfs lack the option and are asked plainly.
    if (RunQuietly("bindfs", {"--no-allow-other", "-o", name, target, mountPoint}, &error) &&
        isMounted(mountPoint))
        return true;
    if (!isMounted(mountPoint) && RunQuietly("bindfs", {"-o", name, target, mountPoint}, &error) &&
        isMounted(mountPoint))
        return true;
    m_lastError = error.isEmpty() ? QStringLiteral("bindfs: nothing was mounted") : error;
    return false;
}

bool LinuxDriveLetters::map(QChar letter, const QString& target, bool& usedFuse) {
    usedFuse = false;
    const QString entry = letterPath(letter);
    if (entry.isEmpty())
        return fail(IsLetter(letter) ? QStringLiteral("no private runtime folder for the drives")
                                     : QStringLiteral("not a drive letter"));
    const QString source = Canonical(target);
    struct stat st;
    if (source.isEmpty() || ::stat(Native(source).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(target + QStringLiteral(": not a folder"));
    if (letterExists(letter)) {
        if (!isMappedTo(letter, source))
            return fail(entry + QStringLiteral(": the letter is in use"));
        usedFuse = isMounted(entry);
        return true;
    }

    const QByteArray native = Native(entry);
    bool present = ::lstat(native.constData(), &st) == 0;
    if (present && !S_ISDIR(st.st_mode))
        return fail(entry + QStringLiteral(": taken by a file"));

    if (m_fuseAllowed && FuseUsable()) {
        const bool made = !present && ::mkdir(native.constData(), 0700) == 0;
        if ((present || made) && mountWithBindfs(source, entry)) {
            usedFuse = true;
            return true;
        }
        if (made)
            ::rmdir(native.constData());
        present = ::lstat(native.constData(), &st) == 0;
    }

    // An idle mount point gives way to the link; the letter's line in ".hidden" stays.
    if (present && ::rmdir(native.constData()) != 0)
        return fail(entry + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (::symlink(Native(source).constData(), native.constData()) != 0)
        return fail(entry + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

bool LinuxDriveLetters::unmap(QChar letter) {
    const QString entry = letterPath(letter);
    if (entry.isEmpty())
        return fail(QStringLiteral("not a drive letter"));
    QString error;
    // Whatever made the mount, one of these removes it; lazily at last, so that a file still
    // open on the drive cannot keep the letter alive. Stacked mounts take a round each.
    for (int round = 0; round < 4 && isMounted(entry); ++round) {
        if (RunQuietly("fusermount3", {"-u", entry}, &error) || !isMounted(entry))
            continue;
        if (RunQuietly("fusermount", {"-u", entry}, &error) || !isMounted(entry))
            continue;
        if (IsRoot() && (RunQuietly("umount", {entry}, &error) || !isMounted(entry)))
            continue;
        if (RunQuietly("fusermount3", {"-u", "-z", entry}, &error) || !isMounted(entry))
            continue;
        if (IsRoot())
            RunQuietly("umount", {"-l", entry}, &error);
    }
    if (isMounted(entry))
        return fail(error.isEmpty() ? entry + QStringLiteral(": still mounted") : error);

    const QByteArray native = Native(entry);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(native.constData()) != 0 && errno != ENOENT)
                return fail(entry + QStringLiteral(": ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
        } else if (S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0) {
            // A folder without permissions keeps the letter's hidden-view state; an ordinary
            // one is only the mount point, and goes when empty (never its contents).
            ::rmdir(native.constData());
        }
    }
    return !letterExists(letter) || fail(entry + QStringLiteral(": still in use"));
}

IDrives& LinuxDrives() {
    return *LinuxPlatform().drives;
}

} // namespace qv

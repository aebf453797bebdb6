#include "platform/LinuxSystem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace qv {

namespace {

// An environment variable that names an absolute path; relative values are ignored, as the
// XDG base-directory rules ask.
QString EnvPath(const char* name) {
    const QByteArray value = qgetenv(name);
    if (!value.startsWith('/'))
        return {};
    return QDir::cleanPath(DecodeFileName(value));
}

// Creates path and its missing parents; new folders are private to the user.
bool MakePath(const QString& path) {
    const QByteArray bytes = EncodeFileName(path);
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        const QByteArray part = bytes.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path even when it cannot be made: a write there then fails and says why, where an empty
// path would have sent it to the root folder.
QString Created(const QString& path) {
    MakePath(path);
    return path;
}

// A folder for the user alone: created 0700, or already there as a real folder of ours that
// nobody else may enter. Anything else could be a trap laid by another user of the machine.
bool PrivateFolder(const QString& path) {
    const QByteArray bytes = EncodeFileName(path);
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString Canonical(const QString& path) {
    char resolved[PATH_MAX];
    if (!::realpath(EncodeFileName(path).constData(), resolved))
        return {};
    return DecodeFileName(resolved);
}

} // namespace

namespace {

bool AtOrBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder == "/" ? folder : folder + '/');
}

bool StrictlyBelow(const QString& path, const QString& folder) {
    return path != folder && AtOrBelow(path, folder);
}

QByteArray ReadSmallFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool IsSystemFolderPath(const QString& p, const SystemFolderFacts& facts) {
    if (p.isEmpty())
        return false;
    static const QStringList subtrees = {"/usr", "/etc", "/bin", "/sbin", "/boot", "/dev", "/proc",
                                         "/sys", "/run", "/var", "/opt",  "/srv",  "/snap"};
    // Holding everyone's homes or the shared scratch space: moving them breaks other users and
    // programs too, while the folders inside them are the users' own.
    static const QStringList exact = {"/", "/home", "/root", "/tmp"};
    if (exact.contains(p) || p.startsWith("/lib"))
        return true;
    for (const QString& tree : subtrees)
        if (AtOrBelow(p, tree))
            return true;
    for (const QString& home : facts.homes)
        if (!home.isEmpty() && AtOrBelow(home, p))
            return true;
    for (const QString& runtime : facts.runtimes)
        if (!runtime.isEmpty() && AtOrBelow(p, runtime))
            return true;
    for (const QString& file : facts.mapped)
        if (file != facts.program && StrictlyBelow(file, p))
            return true;
    // The executable directly inside the folder stays in place when the folder is protected.
    if (!facts.program.isEmpty() && StrictlyBelow(facts.program, p)) {
        const QString folder = facts.program.left(qMax(1, int(facts.program.lastIndexOf('/'))));
        if (folder != p)
            return true;
    }
    return false;
}

QStringList MappedFiles(const QByteArray& maps) {
    QStringList files;
    for (const QByteArray& line : maps.split('\n')) {
        // address perms offset device inode path
        int field = 0;
        qsizetype i = 0;
        while (i < line.size() && field < 5) {
            while (i < line.size() && line[i] != ' ')
                ++i;
            while (i < line.size() && line[i] == ' ')
                ++i;
            ++field;
        }
        const QByteArray path = line.mid(i);
        if (!path.startsWith('/') || path.endsWith(" (deleted)"))
            continue;
        const QString file = DecodeFileName(path);
        if (!files.contains(file))
            files.append(file);
    }
    return files;
}

QString CanonicalOrDeepest(const QString& path) {
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString tail;
    for (;;) {
        const QString canonical = Canonical(absolute);
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + tail);
        const qsizetype slash = absolute.lastIndexOf('/');
        if (absolute == "/" || slash < 0)
            return QDir::cleanPath(absolute + tail);
        tail = absolute.mid(slash) + tail;
        absolute = slash == 0 ? QStringLiteral("/") : absolute.left(slash);
    }
}

QString LinuxSystem::tempPath() {
    QString path = EnvPath("TMPDIR");
    if (path.isEmpty())
        path = QStringLiteral("/tmp");
    return path.endsWith('/') ? path : path + '/';
}

QString LinuxSystem::programPath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (size_t(n) < buffer.size())
            return DecodeFileName(QByteArray(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

QString LinuxSystem::homePath() {
    QString home = EnvPath("HOME");
    if (!home.isEmpty())
        return home;
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return QDir::cleanPath(DecodeFileName(found->pw_dir));
    return QStringLiteral("/");
}

QString LinuxSystem::configPath() {
    const QString path = EnvPath("XDG_CONFIG_HOME");
    return Created(path.isEmpty() ? homePath() + "/.config" : path);
}

QString LinuxSystem::dataPath() {
    const QString path = EnvPath("XDG_DATA_HOME");
    return Created(path.isEmpty() ? homePath() + "/.local/share" : path);
}

QString LinuxSystem::statePath() {
    const QString path = EnvPath("XDG_STATE_HOME");
    return Created(path.isEmpty() ? homePath() + "/.local/state" : path);
}

QString LinuxSystem::runtimePath() {
    const QString xdg = EnvPath("XDG_RUNTIME_DIR");
    struct stat st;
    if (!xdg.isEmpty() && ::stat(EncodeFileName(xdg).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return xdg;
    const QString shared = tempPath() + "quillvault-" + QString::number(::geteuid());
    if (PrivateFolder(shared))
        return shared;
    // Someone else holds that name: the user's own cache folder cannot be taken that way.
    const QString cache = EnvPath("XDG_CACHE_HOME");
    const QString base = cache.isEmpty() ? homePath() + "/.cache" : cache;
    const QString own = base + "/quillvault-runtime";
    return MakePath(base) && PrivateFolder(own) ? own : QString();
}

QString LinuxSystem::desktopPath() {
    QString path = EnvPath("XDG_DESKTOP_DIR");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (path.isEmpty())
        path = homePath() + "/Desktop";
    return QDir::cleanPath(path);
}

bool LinuxSystem::isSystemFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    SystemFolderFacts facts;
    const QString home = homePath();
    facts.homes = {home, CanonicalOrDeepest(home)};
    const QString runtime = EnvPath("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        facts.runtimes = {runtime, CanonicalOrDeepest(runtime)};
    // Where runtimePath() makes one without XDG_RUNTIME_DIR; named, not created, here.
    facts.runtimes.append(
        CanonicalOrDeepest(tempPath() + "quillvault-" + QString::number(::geteuid())));
    facts.program = CanonicalOrDeepest(programPath());
    facts.mapped = MappedFiles(ReadSmallFile("/proc/self/maps"));
    // The folder as named and as it really is: a link to a system folder names that folder.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return IsSystemFolderPath(absolute, facts) ||
           IsSystemFolderPath(CanonicalOrDeepest(absolute), facts);
}

bool LinuxSystem::is64Bit() {
    if (sizeof(void*) == 8)
        return true;
    utsname name;
    if (::uname(&name) != 0)
        return false;
    const QByteArray machine(name.machine);
    return machine.contains("64") || machine == "s390x";
}

} // namespace qv

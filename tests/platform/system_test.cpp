/*
 * Tests the Linux system layer: which folders count as system folders, and where the temp, XDG,
 * home, runtime, program and desktop paths come from. IsSystemFolderPath and MappedFiles are
 * checked on hand-built facts and maps text, with no disk involved. The real ISystem, reached
 * through System(), is then checked against a temp tree, symlinks and the running executable.
 * EnvVar changes one environment variable for a scope and restores it afterwards, so each case
 * sees only the environment it sets up.
 */
#include "platform/LinuxSystem.h"
#include "tests/support/FileModes.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

using test::PermissionsOf;
using test::TempDir;

ISystem& System() {
    return *LinuxPlatform().system;
}

// Sets (or, with nullopt, removes) an environment variable for one scope.
class EnvVar {
public:
    // The old value is copied into a QByteArray before setenv or unsetenv runs, because the
    // pointer returned by getenv may no longer be valid after the environment changes.
    EnvVar(const char* name, std::optional<QString> value) : m_name(name) {
        const char* old = std::getenv(name);
        if (old)
            m_old = QByteArray(old);
        if (value)
            ::setenv(name, QFile::encodeName(*value).constData(), 1);
        else
            ::unsetenv(name);
    }
    // A variable that was absent before is unset again rather than set to an empty value, so
    // absence survives the scope.
    ~EnvVar() {
        if (m_old)
            ::setenv(m_name, m_old->constData(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the caller's pointer is stored, not a copy, so the name must outlive the EnvVar; the
    // string literals passed here do.
    const char* m_name;
    // An empty optional means the variable was absent, which is kept apart from a variable that
    // was present.
    std::optional<QByteArray> m_old;
};

// Matching is by whole path components: "/usr" covers "/usr/local" but not "/usrx", and "/opt"
// does not cover "/optical". "/tmp" itself is refused while "/tmp/x" is not, yet "/var/tmp/x" is
// refused as part of "/var". For the mapped files, libqv.so.1 makes "/apps/qv/lib", "/apps/qv" and
// "/apps" refused. The executable makes "/apps/qv" refused but leaves its own folder
// "/apps/qv/bin" allowed.
TEST(SystemFolders, SubtreesHomeRuntimeAndWhatTheProgramNeedsAreRefused) {
    SystemFolderFacts facts;
    facts.homes = {"/home/u"};
    facts.runtimes = {"/data/rt"};
    facts.program = "/apps/qv/bin/quillvault";
    facts.mapped = {"/apps/qv/lib/libqv.so.1", "/apps/qv/bin/quillvault",
                    "/usr/lib/x86_64-linux-gnu/libc.so.6"};
    const struct {
        const char* path;
        bool system;
    } cases[] = {
        {"/", true},
        {"/usr", true},
        {"/usr/local", true},
        {"/usr/local/share/x", true},
        {"/etc/x", true},
        {"/bin", true},
        {"/sbin/x", true},
        {"/lib", true},
        {"/lib64/x", true},
        {"/libx32", true},
        {"/library", true},
        {"/boot", true},
        {"/dev/shm/x", true},
        {"/proc/1", true},
        {"/sys/x", true},
        {"/run/media/u/stick", true},
        {"/var/tmp/x", true},
        {"/opt/app", true},
        {"/srv/www", true},
        {"/snap/x", true},
        {"/usrx", false},
        {"/optical", false},
        {"/home", true},
        {"/root", true},
        {"/tmp", true},
        {"/tmp/x", false},
        // The home folder and above, not below.
        {"/home/u", true},
        {"/home/u/Documents", false},
        {"/home/user", false},
        // The runtime folder and below, not above.
        {"/data/rt", true},
        {"/data/rt/quillvault/drives", true},
        {"/data", false},
        {"/data/rtx", false},
        // A loaded library lies at or below: refused; the executable only below the top level.
        {"/apps/qv/lib", true},
        {"/apps/qv", true},
        {"/apps", true},
        {"/apps/qv/bin", false},
        {"/apps/qv/share", false},
        {"/media/stick", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsSystemFolderPath(QString::fromUtf8(c.path), facts), c.system);
    }
    // Without the library, the program's folder above bin is still refused for the executable.
    facts.mapped = {"/apps/qv/bin/quillvault"};
    // With only the executable mapped, "/apps/qv" stays refused but "/apps/qv/lib" is now allowed.
    // This shows the earlier refusal of lib came only from the mapped library.
    EXPECT_TRUE(IsSystemFolderPath("/apps/qv", facts));
    EXPECT_FALSE(IsSystemFolderPath("/apps/qv/lib", facts));
}

// Only the path column of each line is kept. Lines with no path, bracketed names such as [stack]
// and files marked " (deleted)" are dropped. A space inside a path is kept, and the repeated libc
// line appears once, in first-seen order.
TEST(SystemFolders, MappedFilesAreReadFromTheMapsText) {
    const QByteArray maps =
        "55d0c0a00000-55d0c0a02000 r--p 00000000 fd:01 1234   /apps/qv/bin/quillvault\n"
        "7f00a0000000-7f00a0021000 rw-p 00000000 00:00 0 \n"
        "7f00a1000000-7f00a1200000 r-xp 00028000 fd:01 777    /usr/lib/libc.so.6\n"
        "7f00a1200000-7f00a1400000 r--p 00000000 fd:01 778    /home/u/my libs/libx.so\n"
        "7f00a1400000-7f00a1600000 r--p 00000000 fd:01 779    /tmp/gone.so (deleted)\n"
        "7ffd1c000000-7ffd1c021000 rw-p 00000000 00:00 0      [stack]\n"
        "7f00a1000000-7f00a1200000 r--p 00000000 fd:01 777    /usr/lib/libc.so.6\n";
    EXPECT_EQ(MappedFiles(maps), QStringList({"/apps/qv/bin/quillvault", "/usr/lib/libc.so.6",
                                              "/home/u/my libs/libx.so"}));
}

// The real layer: links and ".." resolved, the environment's home and runtime, this program.
TEST(SystemFolders, TheRealLayerResolvesLinksAndKnowsItsOwnProgram) {
    // other is a second temp dir unrelated to HOME or the runtime folder, so it serves as the
    // plain folder that must not be refused.
    TempDir dir, other;
    const QString home = dir.mkdir("home/user");
    dir.mkdir("home/user/Documents");
    const QString runtime = dir.mkdir("run/user");
    // HOME and XDG_RUNTIME_DIR both point into dir. That makes dir.path() and dir.file("home")
    // ancestors of the home folder, so both are refused, while dir.file("run"), which lies above
    // the runtime folder, is not.
    EnvVar homeVar("HOME", home);
    EnvVar runtimeVar("XDG_RUNTIME_DIR", runtime);
    ::symlink("/usr", QFile::encodeName(dir.file("usrLink")).constData());
    ::symlink(QFile::encodeName(home).constData(),
              QFile::encodeName(dir.file("homeLink")).constData());
    ::symlink("/usr/share", QFile::encodeName(dir.file("shareLink")).constData());
    // The program path is made canonical so that its folder's parent can be computed. That parent
    // is refused, as in the hand-built facts where "/apps/qv" was refused for the executable.
    const QString program = QFileInfo(System().programPath()).canonicalFilePath();
    const QString programFolder = QFileInfo(program).path();

    // Links are resolved before judging: usrLink and homeLink count as /usr and home.
    // shareLink/not/there is refused even though it does not exist, so a missing tail under a
    // resolved link still counts. A missing path under a plain folder is allowed, and so is an
    // empty path.
    const struct {
        QString path;
        bool system;
    } cases[] = {
        {"/", true},
        {"/usr/", true},
        {"/usr/../usr", true},
        {"//usr//local", true},
        {"/etc/x", true},
        {home, true},
        {home + "/", true},
        {home + "/Documents/..", true},
        {dir.file("home"), true},
        {home + "/Documents", false},
        {dir.file("usrLink"), true},
        {dir.file("shareLink"), true},
        {dir.file("shareLink/not/there"), true},
        {dir.file("homeLink"), true},
        {dir.file("homeLink/Documents"), false},
        {runtime, true},
        {runtime + "/quillvault/drives", true},
        {dir.file("run"), false},
        {dir.path(), true}, // above the home folder
        {other.path(), false},
        {dir.file("does/not/exist"), false},
        {QFileInfo(programFolder).path(), true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(System().isSystemFolder(c.path), c.system);
    }
}

// TMPDIR is returned with exactly one trailing "/", whether or not it already ends with one. Both
// an unset and an empty TMPDIR give "/tmp/".
TEST(SystemPaths, TempPathEndsWithASeparator) {
    TempDir dir;
    struct Case {
        std::optional<QString> tmpdir;
        QString expected;
    };
    const Case cases[] = {
        {dir.path(), dir.path() + "/"},
        {dir.path() + "/", dir.path() + "/"},
        {std::nullopt, "/tmp/"},
        {QString(""), "/tmp/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EnvVar tmp("TMPDIR", c.tmpdir);
        EXPECT_EQ(System().tempPath(), c.expected);
    }
}

TEST(SystemPaths, XdgFoldersFollowTheEnvironmentAndAreCreated) {
    TempDir dir;
    EnvVar home("HOME", dir.file("home"));
    struct Case {
        const char* variable;
        // A pointer to a non-const ISystem member, called through .* on System(), lets one table
        // drive all three getters.
        QString (ISystem::*get)();
        QString fallback;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", &ISystem::configPath, "/.config"},
        {"XDG_DATA_HOME", &ISystem::dataPath, "/.local/share"},
        {"XDG_STATE_HOME", &ISystem::statePath, "/.local/state"},
    };
    // Each getter goes through four states. Unset or relative values fall back to HOME plus the
    // suffix, and that folder is created. An absolute value is used and created. A value that
    // cannot be created is still returned but left missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            EnvVar unset(c.variable, std::nullopt);
            const QString path = (System().*c.get)();
            EXPECT_EQ(path, dir.file("home") + c.fallback);
            EXPECT_TRUE(QFileInfo(path).isDir());
        }
        {
            // Relative values are ignored.
            EnvVar relative(c.variable, QString("relative/dir"));
            EXPECT_EQ((System().*c.get)(), dir.file("home") + c.fallback);
        }
        {
            const QString own = dir.file(QString("own/") + c.variable);
            EnvVar set(c.variable, own);
            EXPECT_EQ((System().*c.get)(), own);
            EXPECT_TRUE(QFileInfo(own).isDir());
        }
        {
            // A folder that cannot be made is still named, so that writing there fails
            // instead of landing somewhere else.
            const QString blocked = dir.write("blocker", "file") + "/" + c.variable;
            EnvVar set(c.variable, blocked);
            EXPECT_EQ((System().*c.get)(), blocked);
            EXPECT_FALSE(QFileInfo::exists(blocked));
        }
    }
    // homePath reflects the HOME set at the top of this test.
    EXPECT_EQ(System().homePath(), dir.file("home"));
}

// XDG_RUNTIME_DIR is used as given when set. Without it the folder is TMPDIR/quillvault-<euid>,
// created with mode 0700 and returned again by the next call.
TEST(SystemPaths, RuntimeFolderIsPrivate) {
    TempDir dir;
    EnvVar tmp("TMPDIR", dir.path());
    EnvVar cache("XDG_CACHE_HOME", dir.file("cache"));
    {
        EnvVar runtime("XDG_RUNTIME_DIR", dir.mkdir("xdg-runtime"));
        EXPECT_EQ(System().runtimePath(), dir.file("xdg-runtime"));
    }
    EnvVar runtime("XDG_RUNTIME_DIR", std::nullopt);
    // The effective uid in the name keeps users who share one TMPDIR apart, e.g. euid 1000 gives
    // "quillvault-1000".
    const QString shared = dir.file("quillvault-" + QString::number(::geteuid()));
    EXPECT_EQ(System().runtimePath(), shared);
    EXPECT_EQ(PermissionsOf(shared), mode_t(0700));
    EXPECT_EQ(System().runtimePath(), shared); // found again

    // A folder others may enter, or a link someone laid there, is never used.
    const QString fallback = dir.file("cache/quillvault-runtime");
    // Opening the shared folder to group and others (0755) makes runtimePath switch to
    // XDG_CACHE_HOME/quillvault-runtime, which is itself created with mode 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    EXPECT_EQ(System().runtimePath(), fallback);
    EXPECT_EQ(PermissionsOf(fallback), mode_t(0700));
    // The real folder is removed first so that a symlink can take its name. Even a link to a 0700
    // folder is then passed over for the fallback.
    ASSERT_EQ(::rmdir(QFile::encodeName(shared).constData()), 0);
    const QString elsewhere = dir.mkdir("elsewhere");
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(shared).constData()),
        0);
    EXPECT_EQ(System().runtimePath(), fallback);
}

// Comparing device and inode instead of strings matches the file itself, however its path is
// spelled.
TEST(SystemPaths, ProgramIsTheRunningExecutable) {
    const QString program = System().programPath();
    ASSERT_TRUE(program.startsWith('/'));
    struct stat a, b;
    ASSERT_EQ(::stat(QFile::encodeName(program).constData(), &a), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
}

// XDG_DESKTOP_DIR in the environment wins. Without it, user-dirs.dirs under XDG_CONFIG_HOME is
// read, with $HOME expanded to the HOME set above.
TEST(SystemPaths, DesktopFolderComesFromTheXdgSettings) {
    TempDir dir;
    EnvVar home("HOME", dir.mkdir("home"));
    EnvVar config("XDG_CONFIG_HOME", dir.file("home/.config"));
    {
        EnvVar desktop("XDG_DESKTOP_DIR", dir.file("elsewhere/Desk"));
        EXPECT_EQ(System().desktopPath(), dir.file("elsewhere/Desk"));
    }
    EnvVar desktop("XDG_DESKTOP_DIR", std::nullopt);
    dir.write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    dir.mkdir("home/Schreibtisch");
    EXPECT_EQ(System().desktopPath(), dir.file("home/Schreibtisch"));
}

} // namespace
} // namespace qv

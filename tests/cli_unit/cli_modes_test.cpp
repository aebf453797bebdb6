// The command line's temporary and virtual-drive modes and the start of the program copy inside
// a protected folder: the terminal's answers, Ctrl+C and the end of the session close the folder
// again without stopping the work that follows, the drive never stays, and three attempts.

#include "app/cli/CommandLine.h"
#include "app/cli/ProtectedStart.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "platform/AutoClose.h"
#include "platform/LinuxDrives.h"
#include "platform/LinuxVolumes.h"
#include "platform/fake/FakeDrives.h"
#include "platform/fake/FakePlatform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"
#include "tests/cli_unit/CliTestSupport.h"
#include "tests/support/FakeSession.h"
#include "tests/support/FileModes.h"
#include "tests/support/Mounts.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

using test::MountsUnder;
using test::PatternBytes;
using test::StringConsole;
using test::TempDir;

using Files = QMap<QString, QByteArray>;

// Every file and folder below root; names listed in skip are left out.
Files Snapshot(const QString& root, const QStringList& skip = {}) {
    Files out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (skip.contains(rel))
            continue;
        out.insert(rel, QFileInfo(path).isDir() ? QByteArray("<dir>") : test::ReadAll(path));
    }
    return out;
}

// Waits up to 30 s for what to become true.
bool WaitFor(const std::function<bool()>& what) {
    for (int i = 0; i < 3000; ++i) {
        if (what())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Pipe {
public:
    Pipe() { m_ok = ::pipe(m_fds) == 0; }
    ~Pipe() {
        CloseWrite();
        if (m_ok)
            ::close(m_fds[0]);
    }
    bool ok() const { return m_ok; }
    int readEnd() const { return m_fds[0]; }
    bool Write(const QByteArray& bytes) {
        return m_fds[1] >= 0 &&
               ::write(m_fds[1], bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    }
    void CloseWrite() {
        if (m_ok && m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
    bool m_ok = false;
};

class CliModes : public ::testing::Test {
protected:
    void SetUp() override {
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        WriteSettings("Language=0\n");
        fake.system.runtime = dir.mkdir("run");
        fuse = LinuxDriveLetters::FuseUsable();
        drives.fuseUnavailable = !fuse;
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
        folder = dir.mkdir("data");
        dir.write("data/notes.txt", "some notes\n");
        dir.write("data/a b/c/deep file.bin", PatternBytes(70000, 3));
        dir.write("data/empty.dat", "");
        for (int i = 0; i < 6; ++i)
            dir.write(QStringLiteral("data/docs/file %1.bin").arg(i), PatternBytes(300000, i));
        original = Snapshot(folder);
    }
    void TearDown() override {
        for (char c = 'A'; c <= 'Z'; ++c)
            drives.real().unmap(QLatin1Char(c));
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    void WriteSettings(const QByteArray& lines) {
        config.write("Tarnbox6", "[SOFTWARE\\Tarnbox6]\n" + lines);
    }
    int StoredMode() {
        TIniInfo store(*LinuxPlatform().files, SettingsFileName(*LinuxPlatform().system),
                       QLatin1String(SettingsSection));
        TConfig settings(&store, *LinuxPlatform().system);
        return settings.Mode();
    }

    int Run(const QStringList& args, StringConsole& console) {
        // The real files, with the letters under the test's runtime folder.
        Platform p = LinuxPlatform();
        p.drives = &drives;
        return RunCommandLine(args, p, console);
    }
    void Protect(const QString& option) {
        StringConsole console;
        ASSERT_EQ(Run({"p", option, "pw", folder}, console), CliSuccess)
            << console.err.toStdString();
    }
    // The program copy that protecting leaves is not the user's data.
    Files UserFiles() {
        return Snapshot(folder, {QFileInfo(LinuxPlatform().system->programPath()).fileName(),
                                 QStringLiteral("quillvault")});
    }
    void ExpectBackAfterCompleteUnprotect(const Files& expected) {
        StringConsole console;
        EXPECT_EQ(Run({"u", "-c", "pw", folder}, console), CliSuccess) << console.err.toStdString();
        EXPECT_EQ(UserFiles(), expected);
    }
    // Every file in the store carries its coded name.
    void ExpectStoreEncrypted() {
        StoreRootAccess access(LinuxPlatform(), folder);
        int files = 0;
        QDirIterator it(folder + "/Thumbs.ms", QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains("/LastF/"))
                continue;
            ++files;
            EXPECT_TRUE(path.endsWith(".RN")) << path.toStdString();
        }
        EXPECT_GT(files, 0);
    }
    void ExpectNoDrives() {
        EXPECT_EQ(MountsUnder(QDir(dir.path()).canonicalPath()), QStringList());
        EXPECT_EQ(QDir(drives.drivesPath())
                      .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
    }

    TempDir config;
    TempDir dir;
    FakePlatform fake;
    FakeDrives& drives = fake.drives;
    bool fuse = false;
    QString folder;
    Files original;

private:
    bool m_hadConfig = false;
    QByteArray m_oldConfig;
};

// ---------------------------------------------------------------------------------------------

// The re-protect prompt reads r or c; the end of the input, or no input at all, protects again.
TEST_F(CliModes, TheTemporaryModeAsksWhetherToProtectAgain) {
    const struct {
        const char* name;
        const char* level;
        QByteArray typed;
        bool inputEnds;
        bool noInput;
        bool protectedAfter;
    } cases[] = {
        {"r at Highest", "-x", "r\n", false, false, true},
        {"c at High", "-h", "c\n", false, false, false},
        {"another word, then C", "-n", "maybe\n  C \n", false, false, false},
        {"end of input", "-h", "", true, false, true},
        {"no input at all", "-x", "", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Protect(c.level);
        Pipe answers;
        ASSERT_TRUE(answers.ok());
        ASSERT_TRUE(c.typed.isEmpty() || answers.Write(c.typed));
        if (c.inputEnds)
            answers.CloseWrite();
        StringConsole console({}, false, c.noInput ? -1 : answers.readEnd());
        EXPECT_EQ(Run({"u", "-t", "pw", folder}, console), CliSuccess) << console.err.toStdString();
        EXPECT_EQ(console.out.trimmed(),
                  (c.protectedAfter ? Msg_LockSucceed : Msg_CompleteUnlock).trimmed());
        EXPECT_TRUE(console.PromptText().contains(folder)) << console.PromptText().toStdString();
        EXPECT_EQ(IsProtected(LinuxPlatform(), folder), c.protectedAfter);
        if (QByteArray(c.name).startsWith("another")) {
            EXPECT_TRUE(console.PromptText().contains("Type r to protect"));
        }
        if (c.protectedAfter) {
            if (QByteArray(c.level) != "-n")
                ExpectStoreEncrypted();
            ExpectBackAfterCompleteUnprotect(original);
        } else {
            EXPECT_EQ(UserFiles(), original);
        }
    }
}

// The drive shows the files until Enter; what is added there is protected with the rest, and
// neither a mount nor a link stays.
TEST_F(CliModes, TheDriveStaysUntilEnter) {
    Protect("-x");
    Pipe answers;
    ASSERT_TRUE(answers.ok());
    StringConsole console({}, false, answers.readEnd());
    std::atomic<bool> seen{false};
    std::thread user([&] {
        if (!WaitFor([&] { return drives.letterExists('Z'); }))
            return;
        const QString drive = drives.letterPath('Z');
        seen = Snapshot(drive) == original && drives.isMounted(drive) == fuse;
        QFile added(drive + "/added there.txt");
        if (added.open(QIODevice::WriteOnly))
            added.write("made on the drive");
        added.close();
        answers.Write("\n");
    });
    const int status = Run({"u", "-i", "pw", folder}, console);
    user.join();
    EXPECT_EQ(status, CliSuccess) << console.err.toStdString();
    EXPECT_TRUE(seen);
    EXPECT_EQ(console.out.trimmed(), Msg_LockSucceed.trimmed());
    EXPECT_TRUE(console.PromptText().contains(drives.letterPath('Z')))
        << console.PromptText().toStdString();
    ExpectNoDrives();
    EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
    ExpectStoreEncrypted();
    Files expected = original;
    expected["added there.txt"] = "made on the drive";
    ExpectBackAfterCompleteUnprotect(expected);
}

// Ctrl+C, a polite kill and the end of the terminal session while the folder is open close it
// again; they are the answer, not a stop of the re-protection or re-encryption that follows.
// Afterwards the signals are handled as before.
TEST_F(CliModes, InterruptsCloseTheFolderWithoutStoppingTheWork) {
    const struct {
        const char* mode;
        int signal;
    } cases[] = {{"-t", SIGINT},  {"-i", SIGINT}, {"-t", SIGTERM},
                 {"-i", SIGTERM}, {"-t", SIGHUP}, {"-i", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + strsignal(c.signal));
        struct sigaction before {};
        ASSERT_EQ(sigaction(c.signal, nullptr, &before), 0);
        Protect("-x");
        Pipe answers; // nobody types
        ASSERT_TRUE(answers.ok());
        StringConsole console({}, false, answers.readEnd());
        const bool drive = QByteArray(c.mode) == "-i";
        std::atomic<bool> sent{false};
        std::thread user([&] {
            const bool open = WaitFor([&] {
                return drive ? drives.letterExists('Z')
                             : QFile::exists(folder + "/notes.txt") &&
                                   !IsProtected(LinuxPlatform(), folder);
            });
            if (open)
                sent = ::kill(::getpid(), c.signal) == 0;
            else
                answers.Write("\n"); // let the run end; the test fails on sent
        });
        const int status = Run({"u", c.mode, "pw", folder}, console);
        user.join();
        EXPECT_TRUE(sent);
        EXPECT_EQ(status, CliSuccess) << console.err.toStdString();
        EXPECT_FALSE(console.err.contains("stopped", Qt::CaseInsensitive))
            << console.err.toStdString();
        EXPECT_FALSE(console.err.contains("cannot be stopped")) << console.err.toStdString();
        EXPECT_TRUE(console.PromptText().contains("interrupted", Qt::CaseInsensitive))
            << console.PromptText().toStdString();
        EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        ExpectStoreEncrypted();
        ExpectNoDrives();
        struct sigaction after {};
        ASSERT_EQ(sigaction(c.signal, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
        ExpectBackAfterCompleteUnprotect(original);
    }
}

// A progress stream that presses Ctrl+C once, at its first line: during the decryption, which
// cannot be stopped.
FILE* CtrlCAtFirstProgress() {
    static cookie_io_functions_t io = {
        nullptr,
        [](void* pressed, const char*, size_t size) -> ssize_t {
            if (!static_cast<std::atomic<bool>*>(pressed)->exchange(true))
                std::raise(SIGINT);
            return ssize_t(size);
        },
        nullptr,
        [](void* pressed) {
            delete static_cast<std::atomic<bool>*>(pressed);
            return 0;
        },
    };
    return fopencookie(new std::atomic<bool>(false), "w", io);
}

// Ctrl+C while the data is being decrypted: that step goes on, the terminal says the folder will
// be closed again, and it is, as soon as it is open, without the work after being stopped.
TEST_F(CliModes, CtrlCBeforeTheFolderIsOpenClosesItAtOnce) {
    for (const char* mode : {"-t", "-i"}) {
        SCOPED_TRACE(mode);
        Protect("-x");
        Pipe answers; // nobody types
        ASSERT_TRUE(answers.ok());
        StringConsole console({}, false, answers.readEnd());
        FILE* progress = CtrlCAtFirstProgress();
        ASSERT_NE(progress, nullptr);
        console.UseProgressStream(progress);
        EXPECT_EQ(Run({"u", mode, "--progress", "pw", folder}, console), CliSuccess)
            << console.err.toStdString();
        EXPECT_TRUE(console.err.contains("closed again as soon as it is open"))
            << console.err.toStdString();
        EXPECT_FALSE(console.err.contains("quillvault: stopped", Qt::CaseInsensitive))
            << console.err.toStdString();
        EXPECT_TRUE(console.PromptText().contains("interrupted", Qt::CaseInsensitive))
            << console.PromptText().toStdString();
        EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        ExpectStoreEncrypted();
        ExpectNoDrives();
        ExpectBackAfterCompleteUnprotect(original);
    }
}

// ---------------------------------------------------------------------------------------------
// The program copy started inside a protected folder.

class ProtectedStart : public CliModes {
protected:
    // Protects the folder with a record of the given version and hint; the program copy lies
    // in the folder, and the fake system says the program runs from there.
    void ProtectWithRecord(const QString& version, const QString& hint) {
        fake.system.program = folder + "/quillvault";
        TObjsImp engine(fake.platform());
        TLockInfo info;
        info.FolderPath = folder;
        info.PswDigest = "pw";
        info.Strength = EM_Scramble;
        info.FolderIcon = 1;
        info.PswHint = hint;
        info.Version = version;
        QStringList errors;
        ASSERT_TRUE(engine.Protect(info, errors, nullptr)) << errors.join('|').toStdString();
        dir.write("data/quillvault", "the program copy");
    }
    // The hint line the start shows.
    static QString TerminalHint(const QString& hint) {
        return Msg_PasswordHint.trimmed() + ' ' + hint;
    }
    int Start(StringConsole& console) { return RunWithoutArguments(fake.platform(), console); }
};

TEST_F(ProtectedStart, AsksTheModeAndThePasswordThreeTimesAtMost) {
    const struct {
        const char* name;
        QStringList lines; // the mode, then the passwords
        QByteArray promptAnswer;
        int status;
        bool protectedAfter;
        int wrong;     // "Incorrect password!" lines
        int linesLeft; // not read
        int storedMode;
    } cases[] = {
        {"temporary, left open", {"t", "pw"}, "c\n", CliSuccess, false, 0, 0, UM_Temporary},
        {"temporary, protected again", {"T", "pw"}, "r\n", CliSuccess, true, 0, 0, UM_Temporary},
        {"offered mode by Enter", {"", "pw"}, "c\n", CliSuccess, false, 0, 0, UM_Temporary},
        {"complete after two wrong",
         {"c", "bad", "worse", "pw"},
         "",
         CliSuccess,
         false,
         2,
         0,
         UM_Temporary},
        {"three wrong", {"c", "a", "b", "d", "pw"}, "", CliWrongPassword, true, 3, 1, UM_Temporary},
        {"empty passwords do nothing",
         {"c", "", "", "pw"},
         "",
         CliSuccess,
         false,
         0,
         0,
         UM_Temporary},
        {"a mode that does not exist", {"z", "c", "pw"}, "", CliSuccess, false, 0, 0, UM_Temporary},
        {"virtual drive", {"i", "pw"}, "\n", CliSuccess, true, 0, 0, UM_Explore},
        {"no answer to the mode", {}, "", CliUsage, true, 0, 0, UM_Temporary},
        {"no password after one wrong", {"c", "x"}, "", CliWrongPassword, true, 1, 0, UM_Temporary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings("Language=0\n");
        if (!IsProtected(LinuxPlatform(), folder))
            ProtectWithRecord("6.21", "the usual");
        Pipe answers;
        ASSERT_TRUE(answers.ok());
        ASSERT_TRUE(c.promptAnswer.isEmpty() || answers.Write(c.promptAnswer));
        StringConsole console(c.lines, false, answers.readEnd());
        EXPECT_EQ(Start(console), c.status) << console.err.toStdString();
        EXPECT_EQ(IsProtected(LinuxPlatform(), folder), c.protectedAfter);
        EXPECT_EQ(console.err.count(Msg_MFun_WrongPswUseRestor), c.wrong)
            << console.err.toStdString();
        EXPECT_EQ(console.LinesLeft(), c.linesLeft);
        EXPECT_TRUE(console.err.contains(TerminalHint("the usual"))) << console.err.toStdString();
        EXPECT_EQ(StoredMode(), c.storedMode);
        EXPECT_FALSE(console.questions.isEmpty());
        EXPECT_TRUE(console.questions.value(0).contains("Virtual Drive (i)"));
        if (!c.protectedAfter) {
            Files expected = original;
            EXPECT_EQ(UserFiles(), expected);
            EXPECT_EQ(test::ReadAll(folder + "/quillvault"), QByteArray("the program copy"));
        }
    }
    ExpectNoDrives();
}

// The record's version is compared before anything is asked; a newer one is refused with the
// record's version text and then the program's.
TEST_F(ProtectedStart, ANewerVersionIsRefusedBeforeAnythingIsAsked) {
    const struct {
        const char* version;
        bool refused;
    } cases[] = {{"7.0", true}, {"6.30", true}, {"6.21", false}, {"5.2", false}, {"x.y", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        if (IsProtected(LinuxPlatform(), folder)) {
            // Every unprotect path refuses a newer record: the record is made current first.
            {
                StoreRootAccess access(LinuxPlatform(), folder);
                TLockInfo info = ReadLockInfo(LinuxPlatform(), folder);
                info.Version = QStringLiteral("6.21");
                ASSERT_TRUE(
                    WriteInfoFile(LinuxPlatform(), GetInfoFilePath(LinuxPlatform(), folder), info));
            }
            StringConsole open;
            ASSERT_EQ(Run({"u", "-c", "pw", folder}, open), CliSuccess) << open.err.toStdString();
        }
        ProtectWithRecord(c.version, "");
        if (c.refused) {
            StringConsole direct;
            EXPECT_EQ(Run({"u", "-c", "pw", folder}, direct), CliRefused);
            EXPECT_TRUE(direct.err.contains(VersionRefusedText(c.version)))
                << direct.err.toStdString();
            EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        }
        StringConsole console({"c", "pw"});
        EXPECT_EQ(Start(console), c.refused ? CliRefused : CliSuccess) << console.err.toStdString();
        EXPECT_TRUE(console.err.contains(TerminalHint(Txt_PwdHint_None)))
            << console.err.toStdString();
        EXPECT_EQ(console.err.contains(VersionRefusedText(c.version)), c.refused);
        EXPECT_EQ(console.LinesLeft(), c.refused ? 2 : 0);
        EXPECT_EQ(IsProtected(LinuxPlatform(), folder), c.refused);
    }
    EXPECT_TRUE(
        VersionRefusedText("7.0").contains("version 7.0 while the current version is 6.21"));
}

// Without a display, a program that does not lie in a protected folder has nothing to open.
TEST_F(ProtectedStart, AnOrdinaryFolderStartsNothing) {
    fake.system.program = dir.write("data/quillvault", "the program");
    const Files before = Snapshot(dir.path());
    StringConsole console({"c", "pw"});
    EXPECT_EQ(Start(console), CliUsage);
    EXPECT_TRUE(console.err.contains("No display is set")) << console.err.toStdString();
    EXPECT_EQ(console.LinesLeft(), 2);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// ---------------------------------------------------------------------------------------------

// A watch on no bus at all: only the test speaks for the session.
std::unique_ptr<TAutoCloseWatch> SilentWatch(int idleSeconds) {
    const QDBusConnection none(QStringLiteral("qv-test-no-bus"));
    return std::make_unique<TAutoCloseWatch>(none, none, idleSeconds);
}

// The time of --close-after closes the folder by itself, protected again, the drive gone; the
// minute is shortened here so that the test does not wait for one.
TEST_F(CliModes, TheFolderClosesWhenItsTimeIsUp) {
    for (const int mode : {int(UM_Temporary), int(UM_Explore)}) {
        SCOPED_TRACE(mode);
        Protect("-h");
        Pipe answers; // nobody types
        ASSERT_TRUE(answers.ok());
        StringConsole console({}, false, answers.readEnd());
        TAutoCloseOptions options;
        options.closeAfter = 3;
        options.unit = std::chrono::milliseconds(100);
        options.makeWatch = SilentWatch;
        Platform p = LinuxPlatform();
        p.drives = &drives;
        std::atomic<bool> ended{false};
        std::thread watchdog([&] {
            // A time that never comes would hang the test; it fails on the line instead.
            if (!WaitFor([&] { return ended.load(); }))
                answers.Write("r\n");
        });
        const auto started = std::chrono::steady_clock::now();
        const TCliOutcome outcome = RunUnprotect(p, console, folder, "pw", mode, options);
        const auto took = std::chrono::steady_clock::now() - started;
        ended = true;
        watchdog.join();
        EXPECT_EQ(outcome.status, CliSuccess) << console.err.toStdString();
        EXPECT_GE(took, std::chrono::milliseconds(300));
        EXPECT_TRUE(console.PromptText().contains("Time is up"))
            << console.PromptText().toStdString();
        EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        ExpectStoreEncrypted();
        ExpectNoDrives();
        ExpectBackAfterCompleteUnprotect(original);
    }
}

// A locked screen, a coming sleep or the idle time close the open folder at once with a line
// that says why; the idle time given to the watch is the one of the settings.
TEST_F(CliModes, TheSessionClosesTheOpenFolder) {
    WriteSettings("Language=0\nAutoCloseIdleMinutes=15\n");
    const struct {
        int mode;
        TCloseReason why;
        const char* line;
    } cases[] = {
        {UM_Temporary, TCloseReason::ScreenLocked, "The screen was locked"},
        {UM_Explore, TCloseReason::Sleep, "going to sleep"},
        {UM_Temporary, TCloseReason::Idle, "was idle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Protect("-x");
        Pipe answers; // nobody types
        ASSERT_TRUE(answers.ok());
        StringConsole console({}, false, answers.readEnd());
        std::atomic<TAutoCloseWatch*> watch{nullptr};
        int idleSeconds = -1;
        TAutoCloseOptions options;
        options.makeWatch = [&](int seconds) {
            idleSeconds = seconds;
            auto made = SilentWatch(seconds);
            watch = made.get();
            return made;
        };
        const bool drive = c.mode == UM_Explore;
        std::atomic<bool> sent{false};
        std::thread session([&] {
            const bool open = WaitFor([&] {
                return drive ? drives.letterExists('Z')
                             : QFile::exists(folder + "/notes.txt") &&
                                   !IsProtected(LinuxPlatform(), folder);
            });
            if (open && watch) {
                emit watch.load()->CloseRequested(c.why);
                sent = true;
            }
            // A folder that stays open anyway is closed by hand; the test fails on the line.
            if (!sent || !WaitFor([&] { return IsProtected(LinuxPlatform(), folder); }))
                answers.Write("r\n");
        });
        Platform p = LinuxPlatform();
        p.drives = &drives;
        const TCliOutcome outcome = RunUnprotect(p, console, folder, "pw", c.mode, options);
        session.join();
        EXPECT_TRUE(sent);
        EXPECT_EQ(idleSeconds, 15 * 60);
        EXPECT_EQ(outcome.status, CliSuccess) << console.err.toStdString();
        EXPECT_TRUE(console.PromptText().contains(c.line)) << console.PromptText().toStdString();
        EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
        ExpectStoreEncrypted();
        ExpectNoDrives();
        ExpectBackAfterCompleteUnprotect(original);
    }
}

// On a private bus with a fake logind: the open folder takes a sleep delay inhibitor, a coming
// sleep closes it, and the inhibitor goes as soon as the contents are behind the locked store,
// while the encryption that follows is still running, not after it.
TEST_F(CliModes, ASleepWaitsOnlyUntilTheStoreIsLocked) {
    int argc = 1;
    char name[] = "qv_test_cli";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    TempDir busDir;
    test::PrivateBus bus(busDir, QStringLiteral("system"));
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection logindSide = test::ConnectToPrivateBus(bus.address());
    test::FakeLogin1 login1;
    ASSERT_TRUE(logindSide.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(logindSide.registerService(QStringLiteral("org.freedesktop.login1")));

    // Enough to encrypt that the walk outlasts a few looks of the timer below.
    for (int i = 0; i < 6; ++i)
        dir.write(QStringLiteral("data/photos/p%1.raw").arg(i), PatternBytes(3 << 20, 40 + i));
    original = Snapshot(folder);
    Protect("-x");

    TAutoCloseWatch* watch = nullptr;
    TAutoCloseOptions options;
    options.makeWatch = [&](int seconds) {
        const QDBusConnection noSession(QStringLiteral("qv-test-no-bus"));
        auto made = std::make_unique<TAutoCloseWatch>(test::ConnectToPrivateBus(bus.address()),
                                                      noSession, seconds);
        watch = made.get();
        return made;
    };
    const QString storeRoot = folder + "/Thumbs.ms";
    bool returned = false;
    bool sleepAnnounced = false;
    bool releasedWhileRunning = false;
    int rootModeAtRelease = -1;
    // Runs on this thread whenever the command line lets events run, as the bus's calls do.
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!sleepAnnounced && watch && watch->HoldsSleepInhibitor() &&
            QFile::exists(folder + "/notes.txt")) {
            QDBusMessage sleep =
                QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("PrepareForSleep"));
            sleep << true;
            sleepAnnounced = logindSide.send(sleep);
        } else if (sleepAnnounced && !releasedWhileRunning && !returned && login1.LastClosed()) {
            releasedWhileRunning = true;
            rootModeAtRelease = test::ModeOf(storeRoot);
        }
    });
    look.start();
    Pipe answers; // nobody types
    ASSERT_TRUE(answers.ok());
    std::atomic<bool> ended{false};
    std::thread watchdog([&] {
        // A sleep that never closes the folder would hang the test; it fails on the lines below.
        if (!WaitFor([&] { return ended.load(); }))
            answers.Write("r\n");
    });
    StringConsole console({}, false, answers.readEnd());
    Platform p = LinuxPlatform();
    p.drives = &drives;
    const TCliOutcome outcome = RunUnprotect(p, console, folder, "pw", UM_Temporary, options);
    returned = true;
    ended = true;
    watchdog.join();
    look.stop();

    EXPECT_EQ(outcome.status, CliSuccess) << console.err.toStdString();
    ASSERT_EQ(login1.inhibitors.size(), 1u);
    EXPECT_EQ(
        login1.inhibitors[0].args,
        QStringList({"sleep", "Quillvault",
                     "An open folder is protected again before the machine sleeps", "delay"}));
    EXPECT_TRUE(sleepAnnounced);
    EXPECT_TRUE(console.PromptText().contains("going to sleep"))
        << console.PromptText().toStdString();
    EXPECT_TRUE(releasedWhileRunning) << "the inhibitor was held until the encryption ended";
    EXPECT_EQ(rootModeAtRelease, 0);
    EXPECT_TRUE(login1.LastClosed());
    EXPECT_TRUE(IsProtected(LinuxPlatform(), folder));
    ExpectStoreEncrypted();
    ExpectBackAfterCompleteUnprotect(original);
}

} // namespace
} // namespace qv

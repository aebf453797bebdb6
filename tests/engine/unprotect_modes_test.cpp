// The temporary and virtual-drive unprotect modes: the folder is protected again however the
// wait ends, a failed re-protection is never silent, the drive never outlives the mode, and
// nothing the user did while the folder was open is lost. Also the version gate and the program
// copy that every step keeps.

#include "tests/engine/objsimp_test_fixture.h"
#include "tests/support/CountingIdle.h"
#include "tests/support/Mounts.h"
#include "tests/support/QtPrinters.h"

#include "crypto/TextDigests.h"
#include "engine/UnprotectModes.h"
#include "platform/LinuxVolumes.h"
#include "platform/fake/FakeDrives.h"

#include <QRegularExpression>
#include <stdexcept>

// Names with sizes: contents in failure messages would bury the difference.
inline void PrintTo(const QMap<QString, QByteArray>& tree, std::ostream* os) {
    *os << '{';
    for (auto it = tree.begin(); it != tree.end(); ++it)
        *os << (it == tree.begin() ? "" : ", ") << it.key().toStdString() << ':'
            << it.value().size();
    *os << '}';
}

namespace qv {
namespace {

using namespace test;

// A prompt that answers after a number of looks; on opening it may work in the open folder.
class TestPrompt : public IReprotectPrompt {
public:
    TestPrompt(int looks, int answer, QStringList& opened)
        : m_left(looks), m_answer(answer), m_opened(opened) {}
    std::function<void(const QString& folder)> onOpen;
    bool throwWhileOpen = false;

    void Open(const QString& folder) override {
        m_opened << folder;
        if (onOpen)
            onOpen(folder);
    }
    int ModalResult() const override {
        if (m_left-- > 0)
            return RA_Open;
        if (throwWhileOpen)
            throw std::runtime_error("the prompt failed");
        return m_answer;
    }
    void Close() override { closed = true; }
    void StoreLocked() override {
        if (onStoreLocked)
            onStoreLocked(closed);
    }
    bool closed = false;
    std::function<void(bool closed)> onStoreLocked;

private:
    mutable int m_left;
    int m_answer;
    QStringList& m_opened;
};

// A folder window that stays open for a number of looks; on opening it may work in the drive.
class TestWindow : public IFolderWindow {
public:
    explicit TestWindow(int looks) : m_left(looks) {}
    std::function<bool(const QString& drive)> onOpen; // false: the window cannot be shown
    bool throwWhileOpen = false;

    bool Open(const QString& drive) override { return !onOpen || onOpen(drive); }
    bool IsOpen() const override {
        if (m_left-- > 0)
            return true;
        if (throwWhileOpen)
            throw std::runtime_error("the window failed");
        return false;
    }
    void Close() override { closed = true; }
    void StoreLocked() override {
        if (onStoreLocked)
            onStoreLocked(closed);
    }
    bool closed = false;
    std::function<void(bool closed)> onStoreLocked;

private:
    mutable int m_left;
};

class UnprotectModes : public EngineTest {
public:
    void SetUp() override {
        EngineTest::SetUp();
        fake.system.runtime = dir.mkdir("run");
        drives.fuseUnavailable = true;
        ui.idle = &idle;
        ui.drives = &drives;
        ui.report = [this](const QString& text) { reports << text; };
        ui.makeReprotectPrompt = [this]() -> std::unique_ptr<IReprotectPrompt> {
            auto prompt = std::make_unique<TestPrompt>(promptLooks, promptAnswer, promptsOpened);
            prompt->onOpen = promptOnOpen;
            prompt->throwWhileOpen = promptThrows;
            prompt->onStoreLocked = onStoreLocked;
            return prompt;
        };
        ui.makeFolderWindow = [this]() -> std::unique_ptr<IFolderWindow> {
            auto window = std::make_unique<TestWindow>(windowLooks);
            window->onOpen = windowOnOpen;
            window->throwWhileOpen = windowThrows;
            window->onStoreLocked = onStoreLocked;
            ++windowsMade;
            return window;
        };
        InstallUnprotectModes(engine, p, ui);
    }
    void TearDown() override {
        // A mount left by a failing test must not be walked into when the folder goes.
        for (char c = 'A'; c <= 'Z'; ++c)
            drives.real().unmap(QLatin1Char(c));
    }

    // No mount below the temporary folder and no letter in the drives folder.
    void ExpectNoDrives() {
        EXPECT_EQ(MountsUnder(QDir(dir.path()).canonicalPath()), QStringList());
        for (char c = 'A'; c <= 'Z'; ++c)
            EXPECT_FALSE(drives.letterExists(QLatin1Char(c))) << c;
        QStringList left = QDir(drives.drivesPath())
                               .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList());
    }

    // Every file of the data folder is in its protected form: a coded name and a trailer.
    void ExpectDataEncrypted(const QStringList& allowedPlain = {}) {
        StoreRootAccess access(p, folder);
        const Tree data = Snapshot(DataPath());
        int files = 0;
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (it.value() == "<dir>" || allowedPlain.contains(it.key()))
                continue;
            ++files;
            EXPECT_TRUE(it.key().endsWith(".RN")) << it.key().toStdString();
        }
        EXPECT_GT(files, 0);
    }

    bool Reprotected() { return IsProtected(p, folder) && ModeOf(StoreRoot()) == 0; }

    FakeDrives drives{fake.system};
    CountingIdle idle;
    TUnprotectUi ui;
    QStringList reports;

    int promptLooks = 2;
    int promptAnswer = RA_Reprotect;
    bool promptThrows = false;
    std::function<void(const QString&)> promptOnOpen;
    QStringList promptsOpened; // the folder of each prompt shown

    int windowLooks = 2;
    bool windowThrows = false;
    std::function<bool(const QString&)> windowOnOpen;
    int windowsMade = 0;
    std::function<void(bool closed)> onStoreLocked; // for prompts and windows alike
};

// ---------------------------------------------------------------------------------------------
// Temporary mode.

struct TemporaryCase {
    const char* name;
    int strength;
    int answer; // what the prompt gives after its looks
    const char* recordVersion;
};

class TemporaryAnswers : public UnprotectModes,
                         public ::testing::WithParamInterface<TemporaryCase> {};

// The folder is open while the prompt waits; every answer but Cancel protects it again with the
// record's options and version, files added meanwhile included and removed ones gone.
TEST_P(TemporaryAnswers, EveryAnswerButCancelProtectsAgain) {
    const TemporaryCase& c = GetParam();
    Tree original = Fill();
    TLockInfo info = Info("pw", c.strength);
    info.Version = QString::fromLatin1(c.recordVersion);
    info.EmailDigest = PasswordDigest("someone@example.org");
    info.RetrievalToken = MakeRetrievalToken("someone@example.org", "pw");
    info.IconIndex = 7;
    QStringList errors;
    ASSERT_TRUE(engine.Protect(info, errors, nullptr)) << errors.join('|').toStdString();
    const TLockInfo stored = ReadLockInfo(p, folder);

    promptLooks = 3;
    promptAnswer = c.answer;
    promptOnOpen = [&](const QString& open) {
        // The folder is an ordinary one now, with everything back.
        EXPECT_FALSE(IsProtected(p, open));
        EXPECT_EQ(Snapshot(open), WithProgram(original));
        dir.write("F/added while open.txt", "new");
        QFile::remove(open + "/notes.txt");
    };
    Tree expected = original;
    expected["added while open.txt"] = "new";
    expected.remove("notes.txt");

    errors.clear();
    EXPECT_TRUE(Unprotect("pw", UM_Temporary, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(promptsOpened, QStringList{folder});
    EXPECT_GE(idle.calls, 3); // pending events ran while it waited

    const bool again = c.answer != RA_Cancel;
    EXPECT_EQ(Reprotected(), again);
    if (!again) {
        EXPECT_EQ(Snapshot(folder), WithProgram(expected));
        return;
    }
    // The same options, hint, addresses and version; fresh digests of the same password.
    TLockInfo now = ReadLockInfo(p, folder);
    EXPECT_TRUE(PasswordMatches("pw", now.PswDigest));
    now.PswDigest = stored.PswDigest;
    EXPECT_EQ(now, stored);
    if (c.strength != EM_Hide)
        ExpectDataEncrypted();
    EXPECT_EQ(DataSnapshot().contains("added while open.txt"), c.strength == EM_Hide);

    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryAnswers,
    ::testing::Values(TemporaryCase{"restore_normal", EM_Hide, RA_Reprotect, "6.21"},
                      TemporaryCase{"restore_high", EM_Scramble, RA_Reprotect, "6.21"},
                      TemporaryCase{"close_box_highest", EM_Blowfish, RA_Reprotect, "6.21"},
                      TemporaryCase{"other_answer_high_older_version", EM_Scramble, 7, "5.2"},
                      TemporaryCase{"negative_answer", EM_Hide, -1, "6.0"},
                      TemporaryCase{"cancel_high", EM_Scramble, RA_Cancel, "6.21"},
                      TemporaryCase{"cancel_highest", EM_Blowfish, RA_Cancel, "5.2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A re-protection that fails says so, and nothing in the open folder is lost.
TEST_F(UnprotectModes, AFailedReprotectionIsReported) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        QString engineLine;
    };
    const Case cases[] = {
        {"a store root appeared",
         [&] { dir.write("F/Thumbs.ms/" + DefaultGuardName() + "/keep.txt", "mine"); },
         Msg_MFun_FolderHaveEncrypted},
        {"the store cannot be made",
         [&] {
             files.failMakeFolder = [](const QString& path) { return path.contains("Thumbs.ms"); };
         },
         Msg_MFun_FailCreatEncryptArea},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFolder();
        const Tree original = Fill();
        QStringList errors;
        ASSERT_TRUE(Protect("pw", EM_Scramble, errors));
        promptOnOpen = [&](const QString&) { c.breakIt(); };
        errors.clear();
        EXPECT_TRUE(Unprotect("pw", UM_Temporary, errors));
        files.failMakeFolder = nullptr;
        EXPECT_EQ(errors.size(), 2) << errors.join('|').toStdString();
        EXPECT_EQ(errors.value(0), c.engineLine);
        EXPECT_EQ(errors.value(1), Msg_FailToLock);
        // Every file is still in the folder, plain.
        Tree now = Snapshot(folder);
        for (auto it = original.begin(); it != original.end(); ++it)
            EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
    }
}

// An error while the prompt waits: the folder is protected again before the error goes on.
TEST_F(UnprotectModes, AnErrorWhileTheFolderIsOpenProtectsItAgain) {
    const Tree original = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", EM_Blowfish, errors));
    promptThrows = true;
    EXPECT_THROW(Unprotect("pw", UM_Temporary, errors), std::runtime_error);
    EXPECT_TRUE(Reprotected());
    ExpectDataEncrypted();
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(original));
}

// Reprotect on its own: the record's fields are kept, the digests are new, the lines come back.
TEST_F(UnprotectModes, ReprotectKeepsTheRecordAndReturnsTheLines) {
    const Tree original = Fill();
    TLockInfo info = Info("ignored", EM_Blowfish, 0, 0);
    info.Version = "5.0";
    info.PswHint = "old hint";
    info.PswDigest = PasswordDigest("old password");
    info.FolderPath = "/somewhere/else";
    QString errorText = "stale";
    ASSERT_TRUE(Reprotect(engine, folder, "new password", nullptr, info, errorText));
    EXPECT_EQ(errorText, "");
    const TLockInfo now = ReadLockInfo(p, folder);
    EXPECT_EQ(now.FolderPath, folder);
    EXPECT_TRUE(PasswordMatches("new password", now.PswDigest));
    EXPECT_EQ(now.ShortDigest, ShortFormDigest("new password"));
    EXPECT_EQ(now.Version, "5.0");
    EXPECT_EQ(now.PswHint, "old hint");
    EXPECT_EQ(now.Strength, EM_Blowfish);
    EXPECT_EQ(now.FolderIcon, 0);
    EXPECT_EQ(now.ProgramCopy, 0);
    EXPECT_FALSE(QFile::exists(folder + "/quillvault"));
    ExpectDataEncrypted();

    // Protected already: refused, and the line says why.
    EXPECT_FALSE(Reprotect(engine, folder, "new password", nullptr, info, errorText));
    EXPECT_EQ(errorText, Msg_MFun_FolderHaveEncrypted);
    QStringList errors;
    ASSERT_TRUE(Unprotect("new password", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), original);
}

// ---------------------------------------------------------------------------------------------
// Virtual drive.

struct DriveCase {
    const char* name;
    int strength;
    bool fuse;
};

class DriveModes : public UnprotectModes, public ::testing::WithParamInterface<DriveCase> {
public:
    void SetUp() override {
        UnprotectModes::SetUp();
        if (GetParam().fuse && !LinuxDriveLetters::FuseUsable())
            GTEST_SKIP() << "bindfs or a usable /dev/fuse is missing; the link is tested instead";
        drives.fuseUnavailable = !GetParam().fuse;
    }
};

// The drive shows the decrypted data while the window is open; afterwards the drive is gone, the
// store locked, the files encrypted again, new ones too; a name beginning with "." that the user
// made in the data folder stays there through the complete unprotect, which says so.
TEST_P(DriveModes, TheDriveShowsTheDataUntilTheWindowCloses) {
    const DriveCase& c = GetParam();
    const Tree original = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", c.strength, errors));
    const QStringList outside = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);

    windowLooks = 4;
    windowOnOpen = [&](const QString& drive) {
        EXPECT_EQ(drive, drives.letterPath('Z'));
        EXPECT_EQ(drives.isMounted(drive), c.fuse);
        EXPECT_EQ(Snapshot(drive), original);
        EXPECT_TRUE(IsProtected(p, folder));
        // Nothing left the store, which is open to its owner for the drive's sake (root
        // needs no opening).
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot),
                  outside);
        if (::geteuid() != 0) {
            EXPECT_EQ(ModeOf(StoreRoot()), 0700);
        }
        EXPECT_TRUE(QFile(drive + "/notes.txt").remove());
        QFile added(drive + "/added.txt");
        EXPECT_TRUE(added.open(QIODevice::WriteOnly) && added.write("new file") == 8);
        added.close();
        QFile dot(drive + "/.kept");
        EXPECT_TRUE(dot.open(QIODevice::WriteOnly) && dot.write("dot file") == 8);
        dot.close();
        return true;
    };
    errors.clear();
    EXPECT_TRUE(Unprotect("pw", UM_Explore, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
    EXPECT_EQ(windowsMade, 1);
    EXPECT_GE(idle.calls, 4);
    ExpectNoDrives();
    EXPECT_TRUE(Reprotected());
    if (c.strength != EM_Hide)
        ExpectDataEncrypted();
    EXPECT_EQ(DataSnapshot().contains("added.txt"), c.strength == EM_Hide);

    Tree expected = original;
    expected.remove("notes.txt");
    expected["added.txt"] = "new file";
    expected[".kept"] = "dot file";
    errors.clear();
    EXPECT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    // The dot file made on the drive is the user's and comes back with the rest.
    Tree back = Snapshot(folder);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(back.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(IsProtected(p, folder));
}

INSTANTIATE_TEST_SUITE_P(Table, DriveModes,
                         ::testing::Values(DriveCase{"normal_link", EM_Hide, false},
                                           DriveCase{"high_link", EM_Scramble, false},
                                           DriveCase{"highest_link", EM_Blowfish, false},
                                           DriveCase{"normal_bindfs", EM_Hide, true},
                                           DriveCase{"highest_bindfs", EM_Blowfish, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A drive that cannot be shown: the message, a false result without a line, no drive left, the
// files encrypted again. So it goes after an error while the window is open, which goes on.
TEST_F(UnprotectModes, WhateverEndsTheDriveItIsRemovedAndTheFilesEncrypted) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool result;
        bool reported;
        bool throws;
    };
    const Case cases[] = {
        {"window cannot open", [&] { windowOnOpen = [](const QString&) { return false; }; }, false,
         true, false},
        {"letter cannot be mapped", [&] { drives.failMap = [](QChar) { return true; }; }, false,
         true, false},
        {"error while open", [&] { windowThrows = true; }, true, false, true},
        {"closed at once", [&] { windowLooks = 0; }, true, false, false},
    };
    const Tree original = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", EM_Scramble, errors));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windowOnOpen = nullptr;
        windowThrows = false;
        windowLooks = 2;
        drives.failMap = nullptr;
        reports.clear();
        errors.clear();
        c.arrange();
        if (c.throws) {
            EXPECT_THROW(Unprotect("pw", UM_Explore, errors), std::runtime_error);
        } else {
            EXPECT_EQ(Unprotect("pw", UM_Explore, errors), c.result);
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(reports, c.reported ? QStringList{Msg_CannotOpenInVirtualDisk} : QStringList());
        drives.failMap = nullptr;
        ExpectNoDrives();
        EXPECT_TRUE(Reprotected());
        ExpectDataEncrypted();
    }
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(original));
}

// Walking away from an open folder must not wait for its encryption: the prompt or window, once
// closed, hears that the contents are behind the locked store before the walk names a file.
TEST_F(UnprotectModes, TheOpenFolderHearsWhenTheStoreIsLockedBeforeTheEncryption) {
    struct Case {
        const char* name;
        int mode;
        int strength;
    };
    const Case cases[] = {
        {"temporary normal", UM_Temporary, EM_Hide},
        {"temporary high", UM_Temporary, EM_Scramble},
        {"temporary highest", UM_Temporary, EM_Blowfish},
        {"drive high", UM_Explore, EM_Scramble},
        {"drive highest", UM_Explore, EM_Blowfish},
    };
    const Tree original = Fill();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList errors;
        ASSERT_TRUE(Protect("pw", c.strength, errors)) << errors.join('|').toStdString();
        RecordingView view;
        int heard = 0;
        int filesAtLock = -1;
        onStoreLocked = [&](bool closed) {
            ++heard;
            EXPECT_TRUE(closed);
            filesAtLock = view.files;
            EXPECT_EQ(ModeOf(StoreRoot()), 0);
            EXPECT_FALSE(QFileInfo::exists(folder + "/notes.txt"));
            ExpectNoDrives();
        };
        errors.clear();
        EXPECT_TRUE(Unprotect("pw", c.mode, errors, &view));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(heard, 1);
        if (c.strength == EM_Hide) {
            EXPECT_EQ(filesAtLock, view.files);
        } else {
            // The walk that encrypted the files again named them after the moment.
            EXPECT_LT(filesAtLock, view.files);
            ExpectDataEncrypted();
        }
        EXPECT_TRUE(Reprotected());
        onStoreLocked = nullptr;
        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(original));
    }
}

// A letter that shows the data folder already (left by a run that was killed) is taken and
// removed with the mode; a letter somebody else uses is left alone.
TEST_F(UnprotectModes, ALeftoverLetterGoesAndOthersStay) {
    const Tree original = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", EM_Hide, errors));
    const QString other = dir.mkdir("other");
    bool usedFuse = false;
    {
        StoreRootAccess access(p, folder);
        ASSERT_TRUE(drives.real().map('Z', DataPath(), usedFuse));
    }
    ASSERT_TRUE(drives.real().map('Y', other, usedFuse));
    windowOnOpen = [&](const QString& drive) {
        EXPECT_EQ(drive, drives.letterPath('Z'));
        return true;
    };
    EXPECT_TRUE(Unprotect("pw", UM_Explore, errors));
    EXPECT_FALSE(drives.letterExists('Z'));
    EXPECT_TRUE(drives.isMappedTo('Y', other));
    ASSERT_TRUE(drives.real().unmap('Y'));
    ExpectNoDrives();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(original));
}

// Without what a mode needs, the engine's own rules hold: no prompt, the temporary mode is the
// complete one; no folder window or no drives, the virtual drive is refused untouched.
TEST_F(UnprotectModes, MissingPiecesLeaveTheEnginesDefaults) {
    const Tree original = Fill();
    const struct {
        const char* name;
        bool prompt, window, drives;
    } cases[] = {{"nothing", false, false, false},
                 {"no drives", true, true, false},
                 {"no window", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUnprotectUi partial = ui;
        if (!c.prompt)
            partial.makeReprotectPrompt = nullptr;
        if (!c.window)
            partial.makeFolderWindow = nullptr;
        if (!c.drives)
            partial.drives = nullptr;
        InstallUnprotectModes(engine, p, partial);
        QStringList errors;
        ASSERT_TRUE(Protect("pw", EM_Scramble, errors));
        const Tree stored = SnapshotWithStore();
        EXPECT_FALSE(Unprotect("pw", UM_Explore, errors));
        EXPECT_EQ(errors, QStringList{Msg_MFun_FailCreateImageFile});
        EXPECT_EQ(SnapshotWithStore(), stored);
        errors.clear();
        promptsOpened.clear();
        promptAnswer = RA_Reprotect;
        EXPECT_TRUE(Unprotect("pw", UM_Temporary, errors));
        EXPECT_EQ(promptsOpened.size(), c.prompt ? 1 : 0);
        EXPECT_EQ(IsProtected(p, folder), c.prompt);
        if (c.prompt) {
            ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        }
        EXPECT_EQ(Snapshot(folder), WithProgram(original));
    }
}

// ---------------------------------------------------------------------------------------------
// The program copy.

// The program is copied into the folder under its own name when the record asks for it, and
// every later step, each mode and a re-protection included, leaves it as it is.
TEST_F(UnprotectModes, TheProgramCopyStaysThroughEveryStep) {
    program = dir.write("bin/safe.exe", "the program, under a name of the user's\n");
    fake.system.program = program;
    const QByteArray programBytes = ReadAll(program);
    const Tree original = Fill();
    const struct {
        const char* name;
        int mode;
        int answer;
    } steps[] = {{"complete", UM_Complete, 0},
                 {"temporary, protected again", UM_Temporary, RA_Reprotect},
                 {"temporary, left open", UM_Temporary, RA_Cancel},
                 {"virtual drive", UM_Explore, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (!IsProtected(p, folder)) {
            QStringList errors;
            ASSERT_TRUE(Protect("pw", EM_Scramble, errors)) << errors.join('|').toStdString();
        }
        EXPECT_EQ(ReadAll(folder + "/safe.exe"), programBytes);
        EXPECT_FALSE(DataSnapshot().contains("safe.exe"));
        promptAnswer = step.answer;
        QStringList errors;
        EXPECT_TRUE(Unprotect("pw", step.mode, errors)) << errors.join('|').toStdString();
        EXPECT_EQ(ReadAll(folder + "/safe.exe"), programBytes);
        if (!IsProtected(p, folder)) {
            Tree expected = original;
            expected["safe.exe"] = programBytes;
            EXPECT_EQ(Snapshot(folder), expected);
        }
    }

    // Without the flag no copy is placed, but one put there by hand stays where it is.
    ClearFolder();
    Fill();
    const QStringList flags = {"no copy", "copy by hand"};
    for (const QString& how : flags) {
        SCOPED_TRACE(how.toStdString());
        if (how == "copy by hand")
            dir.write("F/safe.exe", "placed by hand");
        QStringList errors;
        ASSERT_TRUE(engine.Protect(Info("pw", EM_Hide, 1, 0), errors, nullptr));
        // A file under the program's name that is not the program is the user's: it is
        // protected with the rest and comes back.
        EXPECT_FALSE(QFile::exists(folder + "/safe.exe"));
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        if (how == "copy by hand") {
            EXPECT_EQ(ReadAll(folder + "/safe.exe"), QByteArray("placed by hand"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The version gate.

TEST(VersionGate, ANewerFolderIsRefused) {
    TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
    const struct {
        const char* recorded;
        bool allowed;
    } cases[] = {
        {"6.21", true},   {"5.2", true},   {"5.0", true},   {"6.2", true},   {"6.20", true},
        {" 6.21 ", true}, {"6", true},     {"0", true},     {"-1", true},    {"", true},
        {"abc", true},    {"6.21a", true}, {"7.0", false},  {"6.30", false}, {"6.22", false},
        {"7", false},     {"10", false},   {"6.219", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(VersionAllowsUnprotect(c.recorded), c.allowed);
    }
    // Both sides unreadable count as equal; the program's side counts the same way.
    EXPECT_TRUE(VersionAllowsUnprotect("7.0", "six"));
    EXPECT_FALSE(VersionAllowsUnprotect("5.3", "5.2"));

    const struct {
        const char* text;
        qint64 hundredths;
    } numbers[] = {{"6.21", 621}, {"0.07", 7}, {"7", 700}, {"4.299", 429}, {"-1.5", -150}};
    for (const auto& n : numbers) {
        qint64 value = 0;
        EXPECT_TRUE(VersionHundredths(n.text, value)) << n.text;
        EXPECT_EQ(value, n.hundredths) << n.text;
    }
    for (const char* text : {"", "x", "6.2.1", "inf", "nan"}) {
        qint64 value = 0;
        EXPECT_FALSE(VersionHundredths(text, value)) << text;
    }

    const QString text = VersionRefusedText("7.0");
    EXPECT_TRUE(text.contains("another version 7.0 while the current version is 6.21"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("%s"));
}

} // namespace
} // namespace qv

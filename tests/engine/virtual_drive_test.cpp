// Drive letters for the virtual-drive mode: which letter a folder gets, the hidden-letter masks
// kept on the drives folder, removal of the drive whichever way the mode ends, and the waits
// on the re-protect prompt and the folder window.

#include "app/cli/ConsoleIdle.h"
#include "app/cli/TerminalPrompts.h"
#include "engine/Obj_DiskHideLock.h"
#include "engine/UnprotectPrompts.h"
#include "engine/VirtualDrive.h"
#include "platform/LinuxVolumes.h"
#include "platform/fake/FakeDrives.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/CountingIdle.h"
#include "tests/support/FileModes.h"
#include "tests/support/Mounts.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

using test::CountingIdle;
using test::MountsUnder;
using test::Names;
using test::ReadAll;
using test::StatModeOf;
using test::TempDir;

// Counts the changes the hide lock makes, and can refuse them for chosen paths.
class CountingFiles : public FakeFiles {
public:
    using FakeFiles::FakeFiles;
    int changes = 0;
    std::function<bool(const QString& path)> refuse;

    bool setHidden(const QString& path, bool hidden) override {
        ++changes;
        return !(refuse && refuse(path)) && FakeFiles::setHidden(path, hidden);
    }
    bool setNoAccess(const QString& path, bool noAccess) override {
        ++changes;
        return !(refuse && refuse(path)) && FakeFiles::setNoAccess(path, noAccess);
    }
};

class DriveFixture : public ::testing::Test {
protected:
    DriveFixture() : files(*LinuxPlatform().files), drives(fake.system), hideLock(files, drives) {
        fake.system.runtime = dir.mkdir("run");
        drives.fuseUnavailable = true;
        data = dir.mkdir("Secret/root/guard/veil/data");
        dir.write("Secret/root/guard/veil/data/note.txt", "inside");
        other = dir.mkdir("other");
    }
    ~DriveFixture() override {
        for (char c = 'A'; c <= 'Z'; ++c)
            drives.real().unmap(QLatin1Char(c));
    }

    void Take(const QString& letters, const QString& target) {
        for (QChar c : letters) {
            bool usedFuse = false;
            ASSERT_TRUE(drives.real().map(c, target, usedFuse)) << QString(c).toStdString();
        }
    }
    int MapCalls() const { return int(drives.calls.filter(QRegularExpression("^map ")).size()); }

    // Nothing is mounted under the temporary folder and no letter is left in the drives folder.
    void ExpectNoDrives() {
        EXPECT_EQ(MountsUnder(QDir(dir.path()).canonicalPath()), QStringList());
        for (char c = 'A'; c <= 'Z'; ++c)
            EXPECT_FALSE(drives.letterExists(QLatin1Char(c))) << c;
        EXPECT_EQ(Names(drives.drivesPath()), QStringList());
    }

    TempDir dir;
    FakePlatform fake;
    CountingFiles files;
    FakeDrives drives;
    TDiskHideLock hideLock;
    QString data, other;
};

// ---------------------------------------------------------------------------------------------
// The letter a folder gets.

QString Range(char from, char downTo) {
    QString letters;
    for (char c = from; c >= downTo; --c)
        letters += QLatin1Char(c);
    return letters;
}

struct LetterCase {
    const char* name;
    QString takenByOther; // letters showing another folder
    QString takenByData;  // letters showing the data folder already
    QString expected;
    bool result;
};

class LetterChoice : public DriveFixture, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(LetterChoice, FromZDownSkippingLettersInUse) {
    const LetterCase& c = GetParam();
    Take(c.takenByOther, other);
    Take(c.takenByData, data);
    const int callsBefore = MapCalls();

    EXPECT_EQ(ChooseDriveLetter(drives, data), c.expected);
    QString letter;
    EXPECT_EQ(MapDrive(drives, hideLock, data, letter), c.result);
    EXPECT_EQ(letter, c.expected);
    EXPECT_EQ(drives.isMappedTo(letter[0], data), c.result);
    // A letter that shows the folder already is not mapped again.
    EXPECT_EQ(MapCalls() - callsBefore, c.takenByData.contains(letter[0]) ? 0 : 1);
    // Nobody else's drive was touched.
    for (QChar t : c.takenByOther)
        EXPECT_TRUE(drives.isMappedTo(t, other)) << QString(t).toStdString();
    EXPECT_FALSE(drives.letterExists('A'));
    if (c.result) {
        EXPECT_EQ(ReadAll(DrivePath(drives, letter) + "/note.txt"), QByteArray("inside"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LetterChoice,
    ::testing::Values(LetterCase{"all_free", "", "", "Z:", true},
                      LetterCase{"z_and_y_in_use", "ZY", "", "X:", true},
                      LetterCase{"gap_below_z", "ZX", "", "Y:", true},
                      LetterCase{"z_shows_the_folder", "", "Z", "Z:", true},
                      LetterCase{"x_shows_the_folder", "ZY", "X", "X:", true},
                      LetterCase{"free_letter_above_the_folders_own", "", "W", "Z:", true},
                      LetterCase{"only_b_free", Range('Z', 'C'), "", "B:", true},
                      LetterCase{"all_in_use", Range('Z', 'B'), "", "B:", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A letter that cannot be opened is chosen all the same, and opened before it is mapped; one
// left out of listings stays left out.
TEST_F(DriveFixture, HiddenLettersAreChosenAndMadeViewable) {
    for (bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "bindfs" : "link");
        if (fuse && !LinuxDriveLetters::FuseUsable())
            continue;
        drives.fuseUnavailable = !fuse;
        ASSERT_TRUE(hideLock.ChangeDriveVisibility("Z", DV_DenyView | DV_HideFromList));
        ASSERT_EQ(hideLock.ReadHiddenLetters(1), "Z");
        ASSERT_EQ(hideLock.ReadHiddenLetters(0), "Z");
        EXPECT_EQ(StatModeOf(drives.letterPath('Z')) & 0777, 0u);

        QString letter;
        EXPECT_TRUE(MapDrive(drives, hideLock, data, letter))
            << drives.lastErrorText().toStdString();
        EXPECT_EQ(letter, "Z:");
        EXPECT_EQ(hideLock.ReadHiddenLetters(1), "");
        EXPECT_EQ(hideLock.ReadHiddenLetters(0), "Z");
        EXPECT_TRUE(files.isHidden(drives.letterPath('Z')));
        EXPECT_TRUE(QFileInfo(DrivePath(drives, letter)).isDir());

        EXPECT_TRUE(UnmapDrive(drives, letter));
        ASSERT_TRUE(hideLock.ChangeDriveVisibility("Z", DV_ShowInList));
        ExpectNoDrives();
    }
}

// ---------------------------------------------------------------------------------------------
// Mask arithmetic.

TEST(DriveMasks, LettersAndBits) {
    const std::pair<QString, quint32> cases[] = {
        {"", 0},
        {"A", 1},
        {"Z", 1u << 25},
        {"z:", 1u << 25},
        {"ZA", (1u << 25) | 1},
        {"AAA", 1},
        {"AbC1!:\\", 0b111},
        {QString::fromUtf8("ÄÖ a"), 1},
        {Range('Z', 'A'), 0x3FFFFFF},
    };
    for (const auto& [letters, mask] : cases) {
        EXPECT_EQ(LettersToMask(letters), mask) << letters.toStdString();
        EXPECT_EQ(LettersToMask(MaskToLetters(mask)), mask) << letters.toStdString();
    }
    EXPECT_EQ(MaskToLetters((1u << 25) | (1u << 2) | 1), "ACZ");
    EXPECT_EQ(MaskToLetters(0xFC000000), ""); // no letters above Z
}

TEST(DriveMasks, FlagsAddAndRemoveAddingFirst) {
    struct Case {
        quint32 noDrives, noView;
        const char* letters;
        int flags;
        quint32 newNoDrives, newNoView;
    };
    const quint32 A = 1, B = 2, C = 4, Z = 1u << 25;
    const Case cases[] = {
        {0, 0, "AC", 1, A | C, 0},             // add to NoDrives
        {A | C, B, "c", 4, A, B},              // remove from NoDrives
        {A, 0, "A", 5, A, 0},                  // 1 wins over 4
        {0, 0, "B", 5, B, 0},                  // 1 wins over 4 for a new letter too
        {0, A, "Z", 2, 0, A | Z},              // add to NoViewOnDrive
        {0, A | Z, "Z:", 8, 0, A},             // remove from NoViewOnDrive
        {0, Z, "Z", 10, 0, Z},                 // 2 wins over 8
        {A, B, "AB", 15, A | B, A | B},        // both added
        {A | B, A | B, "A", 12, B, B},         // both removed
        {A, B, "C", 0, A, B},                  // no flags: nothing
        {A, B, "", 15, A, B},                  // no letters: nothing
        {A, B, "1!", 1, A, B},                 // no letters among the characters
        {A, 0, "B", 16, A, 0},                 // an unknown flag: nothing
        {0xFC000000 | A, 0, "B", 1, A | B, 0}, // bits above Z are no letters
    };
    for (const Case& c : cases) {
        const TDriveMasks got = ApplyVisibilityFlags({c.noDrives, c.noView}, c.letters, c.flags);
        EXPECT_EQ(got.NoDrives, c.newNoDrives) << c.letters << " " << c.flags;
        EXPECT_EQ(got.NoViewOnDrive, c.newNoView) << c.letters << " " << c.flags;
    }
}

// ---------------------------------------------------------------------------------------------
// The masks as the drives folder keeps them.

TEST_F(DriveFixture, MasksLiveInTheDrivesFolder) {
    struct Step {
        const char* letters;
        int flags;
        const char* noDrives;
        const char* noView;
    };
    const Step steps[] = {
        {"CA", 1, "AC", ""}, {"b", 3, "ABC", "B"}, {"A", 4, "BC", "B"},   {"B", 10, "BC", "B"},
        {"B", 8, "BC", ""},  {"C", 5, "BC", ""},   {"Zy", 2, "BC", "YZ"}, {"BCYZ", 12, "", ""},
    };
    const QString folder = drives.drivesPath();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.letters) + " " + std::to_string(s.flags));
        EXPECT_TRUE(hideLock.ChangeDriveVisibility(s.letters, s.flags));
        EXPECT_EQ(hideLock.ReadHiddenLetters(0), s.noDrives);
        EXPECT_EQ(hideLock.ReadHiddenLetters(1), s.noView);
        // On disk: one ".hidden" line per NoDrives letter, and a folder without permissions
        // for each NoViewOnDrive letter; nothing else.
        QStringList lines;
        for (const QByteArray& line : ReadAll(folder + "/.hidden").split('\n'))
            if (!line.isEmpty())
                lines << QString::fromLatin1(line);
        lines.sort();
        EXPECT_EQ(lines.join(""), s.noDrives);
        QStringList entries = Names(folder);
        entries.removeAll(".hidden");
        EXPECT_EQ(entries.join(""), s.noView);
        for (const QString& e : entries)
            EXPECT_EQ(StatModeOf(folder + "/" + e) & 0777, 0u) << e.toStdString();
    }
    EXPECT_EQ(hideLock.ReadHiddenLetters(2), "");
    EXPECT_EQ(hideLock.ReadHiddenLetters(-1), "");
    ExpectNoDrives();
}

// Only letters whose state changes are written; a change that does not take makes the result
// false and leaves the other letters done.
TEST_F(DriveFixture, WritesOnlyChangesAndReportsFailures) {
    ASSERT_TRUE(hideLock.ChangeDriveVisibility("Z", DV_HideFromList | DV_DenyView));
    const int afterFirst = files.changes;
    EXPECT_EQ(afterFirst, 2);
    EXPECT_TRUE(hideLock.ChangeDriveVisibility("Z", DV_HideFromList | DV_DenyView));
    EXPECT_TRUE(hideLock.ChangeDriveVisibility("Y", DV_ShowInList | DV_AllowView));
    EXPECT_TRUE(hideLock.ChangeDriveVisibility("Z", 0));
    EXPECT_EQ(files.changes, afterFirst);

    const QString y = drives.letterPath('Y');
    files.refuse = [&](const QString& path) { return path == y; };
    EXPECT_FALSE(hideLock.ChangeDriveVisibility("XY", DV_HideFromList));
    EXPECT_EQ(hideLock.ReadHiddenLetters(0), "XZ");
    EXPECT_FALSE(hideLock.ChangeDriveVisibility("Y", DV_DenyView));
    EXPECT_EQ(hideLock.ReadHiddenLetters(1), "Z");
    files.refuse = nullptr;
    EXPECT_TRUE(hideLock.ChangeDriveVisibility("XZ", DV_ShowInList | DV_AllowView));
    ExpectNoDrives();
}

// A mapped letter's entry is the drive: taking its permissions away would take them from the
// folder it shows, so that is refused. Leaving it out of listings is fine.
TEST_F(DriveFixture, ViewOfAMappedLetterIsNeverTakenAway) {
    for (bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "bindfs" : "link");
        if (fuse && !LinuxDriveLetters::FuseUsable())
            continue;
        drives.fuseUnavailable = !fuse;
        const mode_t before = StatModeOf(data);
        QString letter;
        ASSERT_TRUE(MapDrive(drives, hideLock, data, letter));
        EXPECT_FALSE(hideLock.ChangeDriveVisibility(letter, DV_DenyView));
        EXPECT_EQ(StatModeOf(data), before);
        EXPECT_EQ(hideLock.ReadHiddenLetters(1), "");
        EXPECT_TRUE(hideLock.ChangeDriveVisibility(letter, DV_HideFromList));
        EXPECT_EQ(hideLock.ReadHiddenLetters(0), letter.left(1));
        EXPECT_TRUE(drives.isMappedTo(letter[0], data));
        EXPECT_TRUE(hideLock.ChangeDriveVisibility(letter, DV_ShowInList | DV_AllowView));
        EXPECT_TRUE(UnmapDrive(drives, letter));
    }
    ExpectNoDrives();
}

TEST_F(DriveFixture, UnreadableStateIsAFailure) {
    ASSERT_TRUE(QDir().mkdir(drives.drivesPath() + "/.hidden")); // cannot be read as a list
    TDriveMasks masks;
    EXPECT_FALSE(hideLock.ReadMasks(masks));
    EXPECT_FALSE(hideLock.ChangeDriveVisibility("Z", DV_AllowView));
    EXPECT_EQ(hideLock.ReadHiddenLetters(0), "");
    ASSERT_TRUE(QDir().rmdir(drives.drivesPath() + "/.hidden"));
    EXPECT_TRUE(hideLock.ReadMasks(masks));

    fake.system.runtime = QString(); // no private runtime folder
    EXPECT_FALSE(hideLock.ReadMasks(masks));
    EXPECT_FALSE(hideLock.ChangeDriveVisibility("Z", DV_HideFromList));
    QString letter;
    EXPECT_FALSE(MapDrive(drives, hideLock, data, letter));
}

// ---------------------------------------------------------------------------------------------
// Removing a drive.

TEST_F(DriveFixture, UnmapDriveTakesOnlyALetterAndAColon) {
    Take("Z", data);
    const std::pair<QString, bool> texts[] = {
        {"Z", false},  {"Z:\\", false}, {"", false},        {"1:", false},
        {"ZZ", false}, {":Z", false},   {"\u00C4:", false},
    };
    for (const auto& [text, result] : texts) {
        EXPECT_EQ(UnmapDrive(drives, text), result) << text.toStdString();
        EXPECT_EQ(DrivePath(drives, text), QString()) << text.toStdString();
    }
    EXPECT_EQ(drives.calls.filter("unmap").size(), 0); // nothing was even tried
    EXPECT_TRUE(drives.letterExists('Z'));

    EXPECT_EQ(DrivePath(drives, "z:"), drives.letterPath('Z'));
    EXPECT_TRUE(UnmapDrive(drives, "z:"));
    EXPECT_TRUE(UnmapDrive(drives, "Y:")); // never mapped: it does not exist, which is the aim
    drives.failUnmap = [](QChar) { return true; };
    Take("X", data);
    EXPECT_FALSE(UnmapDrive(drives, "X:"));
    drives.failUnmap = nullptr;
    EXPECT_TRUE(UnmapDrive(drives, "X:"));
    ExpectNoDrives();
}

// The drive goes whichever way its scope ends; a letter that was somebody else's stays.
TEST_F(DriveFixture, MappedDriveIsAlwaysRemoved) {
    for (bool fuse : {false, true}) {
        SCOPED_TRACE(fuse ? "bindfs" : "link");
        if (fuse && !LinuxDriveLetters::FuseUsable())
            continue;
        drives.fuseUnavailable = !fuse;
        {
            MappedDrive drive(drives, hideLock, data);
            ASSERT_TRUE(drive.Mapped());
            EXPECT_EQ(drive.Letter(), "Z:");
            EXPECT_EQ(drive.Path(), drives.letterPath('Z'));
            EXPECT_TRUE(drives.letterExists('Z'));
            if (!fuse) {
                EXPECT_FALSE(drives.isMounted(drive.Path()));
            }
        }
        ExpectNoDrives();
        try {
            MappedDrive drive(drives, hideLock, data);
            ASSERT_TRUE(drive.Mapped());
            throw std::runtime_error("an error while the drive is open");
        } catch (const std::runtime_error&) {
        }
        ExpectNoDrives();
        {
            MappedDrive drive(drives, hideLock, data);
            EXPECT_TRUE(drive.Unmap());
            EXPECT_TRUE(drive.Unmap());
        }
        ExpectNoDrives();
    }

    // A failed map leaves nothing behind.
    drives.failMap = [](QChar) { return true; };
    {
        MappedDrive drive(drives, hideLock, data);
        EXPECT_FALSE(drive.Mapped());
    }
    drives.failMap = nullptr;
    ExpectNoDrives();

    // Every letter taken: "B:" is reported, not mapped, and not removed afterwards.
    Take(Range('Z', 'B'), other);
    {
        MappedDrive drive(drives, hideLock, data);
        EXPECT_FALSE(drive.Mapped());
        EXPECT_EQ(drive.Letter(), "B:");
        EXPECT_FALSE(drive.Unmap());
    }
    EXPECT_TRUE(drives.isMappedTo('B', other));
}

// ---------------------------------------------------------------------------------------------
// The waits.

class ScriptedPrompt : public IReprotectPrompt {
public:
    ScriptedPrompt(int openPolls, int answer) : m_left(openPolls), m_answer(answer) {}
    void Open(const QString&) override {}
    int ModalResult() const override {
        ++polls;
        return m_left-- > 0 ? RA_Open : m_answer;
    }
    void Close() override {}
    mutable int polls = 0;

private:
    mutable int m_left;
    int m_answer;
};

class ScriptedWindow : public IFolderWindow {
public:
    explicit ScriptedWindow(int openPolls) : m_left(openPolls) {}
    bool Open(const QString&) override { return true; }
    bool IsOpen() const override {
        ++polls;
        return m_left-- > 0;
    }
    void Close() override {}
    mutable int polls = 0;

private:
    mutable int m_left;
};

TEST(UnprotectWaits, PendingEventsRunUntilTheAnswer) {
    const std::pair<int, int> cases[] = {
        {0, RA_Cancel}, {3, RA_Cancel}, {3, RA_Reprotect}, {5, 7}, {2, -1}};
    for (const auto& [openPolls, answer] : cases) {
        ScriptedPrompt prompt(openPolls, answer);
        CountingIdle idle;
        EXPECT_EQ(WaitForReprotectPrompt(prompt, &idle), answer);
        EXPECT_EQ(prompt.polls, openPolls + 1);
        EXPECT_EQ(idle.calls, openPolls);
        ScriptedPrompt alone(openPolls, answer);
        EXPECT_EQ(WaitForReprotectPrompt(alone, nullptr), answer);
    }
    for (int openPolls : {0, 1, 4}) {
        ScriptedWindow window(openPolls);
        CountingIdle idle;
        WaitWhileOpen(window, &idle);
        EXPECT_EQ(window.polls, openPolls + 1);
        EXPECT_EQ(idle.calls, openPolls);
        ScriptedWindow alone(openPolls);
        WaitWhileOpen(alone, nullptr);
        EXPECT_EQ(alone.polls, openPolls + 1);
    }
}

// Ctrl+C at some idle point while the drive is open.
class InterruptingIdle : public IIdleHook {
public:
    InterruptingIdle(ConsoleIdle& inner, int after) : m_inner(inner), m_left(after) {}
    void Idle() override {
        if (m_left-- == 0)
            std::raise(SIGINT);
        m_inner.Idle();
    }

private:
    ConsoleIdle& m_inner;
    int m_left;
};

// The command line's virtual drive end to end: Ctrl+C closes the folder window, and the drive
// is gone afterwards; so it is after an error in the middle of the wait.
TEST_F(DriveFixture, CtrlCOrAnErrorWhileTheDriveIsOpenRemovesIt) {
    const bool fuse = LinuxDriveLetters::FuseUsable();
    drives.fuseUnavailable = !fuse;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // an input nobody types into
    {
        ConsoleIdle console;
        InterruptingIdle idle(console, 3);
        MappedDrive drive(drives, hideLock, data);
        ASSERT_TRUE(drive.Mapped());
        TerminalFolderWindow window(&console, fds[0], nullptr);
        ASSERT_TRUE(window.Open(drive.Path()));
        WaitWhileOpen(window, &idle);
        EXPECT_TRUE(console.StopRequested());
        EXPECT_TRUE(drives.letterExists(drive.Letter()[0]));
    }
    ExpectNoDrives();

    class FailingIdle : public IIdleHook {
    public:
        void Idle() override { throw std::runtime_error("failed while waiting"); }
    } failing;
    try {
        MappedDrive drive(drives, hideLock, data);
        ASSERT_TRUE(drive.Mapped());
        TerminalFolderWindow window(nullptr, fds[0], nullptr);
        ASSERT_TRUE(window.Open(drive.Path()));
        WaitWhileOpen(window, &failing);
        ADD_FAILURE() << "the wait should have ended with the error";
    } catch (const std::runtime_error&) {
    }
    ExpectNoDrives();
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace qv

/*
 * Exercises TConfig over a real TIniInfo store kept in a temporary file, together with the free
 * helpers DayNumber, IsFolderIconName, PasswordDigest, SettingsFileName and LanguageFromLocale.
 * RecordingIni logs every typed write in the form "Kind:key=value" before passing it on, so a test
 * can check both what TConfig asked for and the text that reached the file. Most tests write a
 * settings file with Settings(), build a TConfig with the fixed day kToday, then read getters,
 * call setters or reload. Building a TConfig always records FirstRunToday, so tests that compare
 * writes clear the log first or expect that one entry.
 */
#include "crypto/TextDigests.h"
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace qv {
namespace {

// Settings() writes this same section header as literal text, so the two must agree or every read
// finds no keys and falls back to its default.
const QString kSection = QStringLiteral("SOFTWARE\\Tarnbox6");
// The name TConfig is given for the program; IconAdd reports it whenever the stored icon is
// anything other than the exact kShell32 text.
const QString kProgram = QStringLiteral("quillvault");
const QString kShell32 = QStringLiteral("%SystemRoot%\\system32\\shell32.dll");
// A fixed day is passed instead of reading the clock, so the FirstRunToday results are repeatable;
// FirstStartOfTheDay checks that DayNumber gives this same count.
constexpr qint32 kToday = 41513; // 27 August 2013

// The store as the program uses it, over a file in a temporary folder, remembering each write.
class RecordingIni : public TIniInfo {
public:
    // Uses the real Linux file layer and kSection, so each write lands in the file that tests read
    // back with ReadAll.
    explicit RecordingIni(const QString& file) : TIniInfo(*LinuxPlatform().files, file, kSection) {}
    // Each override logs before calling the base, so an entry is recorded even when the base write
    // then throws.
    QStringList writes; // "Kind:key=value"

    void WriteBool(const QString& key, bool value) override {
        // A bool goes to the int overload of arg, so the log shows 1 or 0, the same text the file
        // holds, as in "Bool:ShowLockSign=0".
        writes << QStringLiteral("Bool:%1=%2").arg(key).arg(value);
        TIniInfo::WriteBool(key, value);
    }
    void WriteString(const QString& key, const QString& value) override {
        writes << QStringLiteral("String:%1=%2").arg(key, value);
        TIniInfo::WriteString(key, value);
    }
    void WriteInteger(const QString& key, qint32 value) override {
        writes << QStringLiteral("Integer:%1=%2").arg(key).arg(value);
        TIniInfo::WriteInteger(key, value);
    }
    void WriteFloat(const QString& key, double value) override {
        // arg(double) uses the shortest general format, so the day count 41513.0 is logged as
        // "Float:FirstRunToday=41513" with no decimal part.
        writes << QStringLiteral("Float:%1=%2").arg(key).arg(value);
        TIniInfo::WriteFloat(key, value);
    }
};

// Puts hand-written key lines under the kSection header, as the store expects to find them.
QByteArray Settings(const QByteArray& lines) {
    return "[SOFTWARE\\Tarnbox6]\n" + lines;
}

TEST(Config, NoFileGivesTheDefaults) {
    test::TempDir dir;
    RecordingIni ini(dir.file("Tarnbox6"));
    TConfig config(&ini, kProgram, kToday);
    EXPECT_EQ(config.IconAdd(), kProgram); // "" stands for the program's own icon
    EXPECT_EQ(config.IconIndex(), 0);
    EXPECT_EQ(config.SafeMail(), "");
    EXPECT_EQ(config.PasswordHint(), "");
    EXPECT_EQ(config.RightMenuText(), "Kestrine");
    EXPECT_FALSE(config.HasLoginPassword());
    // With no file, Mode reads 1, Strength 0 and Language Lang_CH, the defaults of the absent
    // keys.
    EXPECT_EQ(config.Mode(), 1);
    EXPECT_EQ(config.Strength(), 0);
    EXPECT_TRUE(config.ShowLockSign());
    EXPECT_TRUE(config.CopyItseltToTarget());
    EXPECT_TRUE(config.FirstTimeUsed());
    EXPECT_FALSE(config.AutoToTray());
    EXPECT_TRUE(config.StayOnTop());
    EXPECT_FALSE(config.RightMenuLock());
    EXPECT_EQ(config.AutoCloseIdleMinutes(), 0);
    EXPECT_TRUE(config.FirstRunToday());
    EXPECT_EQ(config.TempUnprotect_X(), -1);
    EXPECT_EQ(config.TempUnprotect_Y(), -1);
    EXPECT_EQ(config.TempUnprotect_BallonShowTimes(), 0);
    EXPECT_EQ(config.Language(), Lang_CH);
    // Reading writes nothing but the day of this start.
    EXPECT_EQ(ini.writes, QStringList{"Float:FirstRunToday=41513"});
    // The file is created holding only the header and the one day line; no defaults are written
    // out.
    EXPECT_EQ(test::ReadAll(dir.file("Tarnbox6")), Settings("FirstRunToday=41513\n"));
}

// Every key is present; "lockiconindex" is written in lower case and still reads back as the icon
// index, so key lookup ignores case.
TEST(Config, ReadsEveryKey) {
    test::TempDir dir;
    const QString file =
        dir.write("Tarnbox6", Settings("LockIconAdd=%SystemRoot%\\system32\\shell32.dll\n"
                                       "lockiconindex=27\n"
                                       "SafeMail=me@example.org\n"
                                       "PasswordHint=my cat\n"
                                       "EdtRBtnMenuLock=Lock it\n"
                                       "LoginPsw=ABCDEF\n"
                                       "EnMode=2\n"
                                       "ComboStrength=1\n"
                                       "ShowLockSign=0\n"
                                       "CopyItseltToTarget=0\n"
                                       "FirstTimeUsed=0\n"
                                       "Autototray=1\n"
                                       "StayOnTop=0\n"
                                       "RightMenuLock=1\n"
                                       "FirstRunToday=41513\n"
                                       "TempUnprotect_X=120\n"
                                       "TempUnprotect_Y=-30\n"
                                       "TempUnprotect_BallonShowTimes=4\n"
                                       "Language=5\n"));
    RecordingIni ini(file);
    TConfig config(&ini, kProgram, kToday);
    EXPECT_EQ(config.IconAdd(), kShell32);
    EXPECT_EQ(config.IconIndex(), 27);
    EXPECT_EQ(config.SafeMail(), "me@example.org");
    EXPECT_EQ(config.PasswordHint(), "my cat");
    EXPECT_EQ(config.RightMenuText(), "Lock it");
    // A non-empty LoginPsw counts as a login password even though this text is not a 32-character
    // digest.
    EXPECT_TRUE(config.HasLoginPassword());
    EXPECT_EQ(config.Mode(), 2);
    EXPECT_EQ(config.Strength(), 1);
    EXPECT_FALSE(config.ShowLockSign());
    EXPECT_FALSE(config.CopyItseltToTarget());
    EXPECT_FALSE(config.FirstTimeUsed());
    EXPECT_TRUE(config.AutoToTray());
    EXPECT_FALSE(config.StayOnTop());
    EXPECT_TRUE(config.RightMenuLock());
    // The stored day equals kToday, so this start is not the first of the day.
    EXPECT_FALSE(config.FirstRunToday());
    EXPECT_EQ(config.TempUnprotect_X(), 120);
    EXPECT_EQ(config.TempUnprotect_Y(), -30);
    EXPECT_EQ(config.TempUnprotect_BallonShowTimes(), 4);
    // Stored language 5 reads as Lang_RU.
    EXPECT_EQ(config.Language(), Lang_RU);
}

// Each pass builds a fresh store and TConfig on the same file; every construction rewrites
// FirstRunToday with the day it was given, and the flag is true whenever the stored day differs
// from that day.
TEST(Config, FirstStartOfTheDay) {
    test::TempDir dir;
    const QString file = dir.file("Tarnbox6");
    EXPECT_EQ(DayNumber(QDate(2013, 8, 27)), 41513);
    EXPECT_EQ(DayNumber(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(DayNumber(QDate(1900, 3, 1)), 61);
    const struct {
        qint32 today;
        bool first;
    } starts[] = {{41513, true}, {41513, false}, {41514, true}, {41514, false}, {41513, true}};
    for (const auto& s : starts) {
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, s.today);
        EXPECT_EQ(config.FirstRunToday(), s.first) << s.today;
        EXPECT_TRUE(
            test::ReadAll(file).contains("FirstRunToday=" + QByteArray::number(s.today) + "\n"));
    }
    // The constructor with the real clock records today's local date.
    RecordingIni ini(file);
    // This constructor reads the day from the system layer's clock rather than taking a number.
    TConfig config(&ini, *LinuxPlatform().system);
    // The day was written as a float but reads back as an integer, because the float is stored
    // with no decimal part.
    EXPECT_EQ(ini.ReadInteger("FirstRunToday", 0), DayNumber(QDate::currentDate()));
}

// Only the exact kShell32 text survives loading; an empty value, a path, another program and even
// the lower-case spelling all load as kProgram.
TEST(Config, IconFileNormalisation) {
    const struct {
        QByteArray stored;
        QString loaded;
    } cases[] = {
        {"", kProgram},
        {"%SystemRoot%\\system32\\shell32.dll", kShell32},
        {"quillvault", kProgram},
        {"/usr/share/icons/hicolor/48x48/apps/folder.png", kProgram},
        {"%systemroot%\\system32\\shell32.dll", kProgram}, // exact text only
        {"other.exe", kProgram},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const QByteArray content = Settings("LockIconAdd=" + c.stored + "\n");
        const QString file = dir.write("Tarnbox6", content);
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, kToday);
        EXPECT_EQ(config.IconAdd(), c.loaded) << c.stored.constData();
        // The stored text stays until the settings window saves.
        EXPECT_EQ(ini.ReadString("LockIconAdd", "?"), QString::fromUtf8(c.stored));
    }
}

// Accepted names use letters, digits, '-', '_' and '.'; path parts, a leading dot, a space,
// non-ASCII text and a 101-character name all load as the default.
TEST(Config, FolderIconNameFromHandEditedText) {
    const struct {
        QByteArray stored;
        QString loaded;
    } cases[] = {
        {"", "folder-locked"},
        {"folder-blue_2.0", "folder-blue_2.0"},
        {"../../etc/passwd", "folder-locked"},
        {"/usr/share/pixmaps/x.png", "folder-locked"},
        {".hidden", "folder-locked"},
        {"folder red", "folder-locked"},
        {"f\xc3\xa9", "folder-locked"},
        {QByteArray(101, 'a'), "folder-locked"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const QString file = dir.write("Tarnbox6", Settings("FolderIconName=" + c.stored + "\n"));
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, kToday);
        EXPECT_EQ(config.FolderIconName(), c.loaded) << c.stored.constData();
        // IsFolderIconName is true exactly when the loader kept the stored text, so the predicate
        // and the loader share one rule; the empty name is refused by both.
        EXPECT_EQ(IsFolderIconName(QString::fromUtf8(c.stored)),
                  c.loaded == QString::fromUtf8(c.stored));
    }
}

// Values from 0 to 1440 are kept; 1441, a negative, letters and a number too large for qint32 all
// read as 0, meaning off.
TEST(Config, AutoCloseIdleFromHandEditedText) {
    const struct {
        QByteArray stored;
        int loaded;
    } cases[] = {
        {"", 0},     {"5", 5},  {"20", 20}, {"1440", 1440},
        {"1441", 0}, {"-1", 0}, {"abc", 0}, {"99999999999", 0},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const QString file =
            dir.write("Tarnbox6", Settings("AutoCloseIdleMinutes=" + c.stored + "\n"));
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, kToday);
        EXPECT_EQ(config.AutoCloseIdleMinutes(), c.loaded) << c.stored.constData();
    }
}

// A value that cannot be parsed falls back to the key's default: ShowLockSign's letters give true
// and RightMenuLock's give false. Any non-zero number is true. Out-of-range enumerations are not
// wrapped to a byte: ComboStrength=258 would be 2 after wrapping but reads 0, and Language=260
// would be 4 but reads 0. A leading space before a number is accepted.
TEST(Config, BooleansAndEnumerationsFromHandEditedText) {
    const struct {
        QByteArray line;
        std::function<int(const TConfig&)> get;
        int expected;
    } cases[] = {
        {"ShowLockSign=5", [](const TConfig& c) { return int(c.ShowLockSign()); }, 1},
        {"ShowLockSign=letters", [](const TConfig& c) { return int(c.ShowLockSign()); }, 1},
        {"ShowLockSign=0", [](const TConfig& c) { return int(c.ShowLockSign()); }, 0},
        {"RightMenuLock=letters", [](const TConfig& c) { return int(c.RightMenuLock()); }, 0},
        {"RightMenuLock=-1", [](const TConfig& c) { return int(c.RightMenuLock()); }, 1},
        {"EnMode=0", [](const TConfig& c) { return int(c.Mode()); }, 0},
        {"EnMode=3", [](const TConfig& c) { return int(c.Mode()); }, 1},
        {"EnMode=257", [](const TConfig& c) { return int(c.Mode()); }, 1},
        {"EnMode=-1", [](const TConfig& c) { return int(c.Mode()); }, 1},
        {"ComboStrength=2", [](const TConfig& c) { return int(c.Strength()); }, 2},
        {"ComboStrength=3", [](const TConfig& c) { return int(c.Strength()); }, 0},
        {"ComboStrength=258", [](const TConfig& c) { return int(c.Strength()); }, 0},
        {"TempUnprotect_X=abc", [](const TConfig& c) { return c.TempUnprotect_X(); }, -1},
        {"Language=0", [](const TConfig& c) { return int(c.Language()); }, 0},
        {"Language=9", [](const TConfig& c) { return int(c.Language()); }, 9},
        // A value outside 0 to 9 reads as English.
        {"Language=10", [](const TConfig& c) { return int(c.Language()); }, 0},
        {"Language=-1", [](const TConfig& c) { return int(c.Language()); }, 0},
        {"Language=260", [](const TConfig& c) { return int(c.Language()); }, 0},
        {"Language=x", [](const TConfig& c) { return int(c.Language()); }, 0},
        {"Language= 3", [](const TConfig& c) { return int(c.Language()); }, 3},
    };
    // Each case gets its own folder and file, so no value leaks from one case into the next.
    for (const auto& c : cases) {
        test::TempDir dir;
        const QString file = dir.write("Tarnbox6", Settings(c.line + "\n"));
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, kToday);
        EXPECT_EQ(c.get(config), c.expected) << c.line.constData();
    }
}

// TConfig does not cache the language: a write by a second store on the same file, 4, shows up as
// Lang_KO on the next call.
TEST(Config, LanguageIsReadAtEveryAccess) {
    test::TempDir dir;
    const QString file = dir.file("Tarnbox6");
    RecordingIni ini(file);
    TConfig config(&ini, kProgram, kToday);
    EXPECT_EQ(config.Language(), Lang_CH);
    // Another store on the same file changes it behind the settings object's back.
    TIniInfo other(*LinuxPlatform().files, file, kSection);
    other.WriteInteger("Language", 4);
    EXPECT_EQ(config.Language(), Lang_KO);
    config.SetLanguage(Lang_TU);
    // SetLanguage writes through to the file at once, so the other store reads Lang_TU's stored
    // value, 7.
    EXPECT_EQ(other.ReadInteger("Language", -1), 7);
    EXPECT_EQ(config.Language(), Lang_TU);
}

// Each setter makes exactly one typed write, straight to the file; setting the same value again
// writes again, with no check for a change; a reload then agrees with the first object's getter.
TEST(Config, EverySetterWritesItsKeyAtOnce) {
    const struct {
        std::function<void(TConfig&)> set;
        std::function<QString(const TConfig&)> get;
        QString write; // what reaches the store
        // Searched for with a trailing newline, so a longer value that merely starts with this
        // text does not pass.
        QString fileText;
    } cases[] = {
        {[](TConfig& c) { c.SetIconAdd(kShell32); }, [](const TConfig& c) { return c.IconAdd(); },
         "String:LockIconAdd=" + kShell32, "LockIconAdd=" + kShell32},
        {[](TConfig& c) { c.SetIconIndex(-12); },
         [](const TConfig& c) { return QString::number(c.IconIndex()); },
         "Integer:LockIconIndex=-12", "LockIconIndex=-12"},
        {[](TConfig& c) { c.SetSafeMail("a@b.org"); },
         [](const TConfig& c) { return c.SafeMail(); }, "String:SafeMail=a@b.org",
         "SafeMail=a@b.org"},
        {[](TConfig& c) { c.SetPasswordHint("hint"); },
         [](const TConfig& c) { return c.PasswordHint(); }, "String:PasswordHint=hint",
         "PasswordHint=hint"},
        {[](TConfig& c) { c.SetRightMenuText("Lock"); },
         [](const TConfig& c) { return c.RightMenuText(); }, "String:EdtRBtnMenuLock=Lock",
         "EdtRBtnMenuLock=Lock"},
        {[](TConfig& c) { c.SetMode(0); },
         [](const TConfig& c) { return QString::number(c.Mode()); }, "Integer:EnMode=0",
         "EnMode=0"},
        {[](TConfig& c) { c.SetStrength(2); },
         [](const TConfig& c) { return QString::number(c.Strength()); }, "Integer:ComboStrength=2",
         "ComboStrength=2"},
        {[](TConfig& c) { c.SetShowLockSign(false); },
         [](const TConfig& c) { return QString::number(c.ShowLockSign()); }, "Bool:ShowLockSign=0",
         "ShowLockSign=0"},
        {[](TConfig& c) { c.SetCopyItseltToTarget(false); },
         [](const TConfig& c) { return QString::number(c.CopyItseltToTarget()); },
         "Bool:CopyItseltToTarget=0", "CopyItseltToTarget=0"},
        {[](TConfig& c) { c.SetFirstTimeUsed(false); },
         [](const TConfig& c) { return QString::number(c.FirstTimeUsed()); },
         "Bool:FirstTimeUsed=0", "FirstTimeUsed=0"},
        {[](TConfig& c) { c.SetAutoToTray(true); },
         [](const TConfig& c) { return QString::number(c.AutoToTray()); }, "Bool:Autototray=1",
         "Autototray=1"},
        {[](TConfig& c) { c.SetStayOnTop(false); },
         [](const TConfig& c) { return QString::number(c.StayOnTop()); }, "Bool:StayOnTop=0",
         "StayOnTop=0"},
        {[](TConfig& c) { c.SetRightMenuLock(true); },
         [](const TConfig& c) { return QString::number(c.RightMenuLock()); },
         "Bool:RightMenuLock=1", "RightMenuLock=1"},
        {[](TConfig& c) { c.SetFolderIconName("folder-red"); },
         [](const TConfig& c) { return c.FolderIconName(); }, "String:FolderIconName=folder-red",
         "FolderIconName=folder-red"},
        // A name that could break the ".directory" line is stored as the default.
        {[](TConfig& c) { c.SetFolderIconName("x\nExec=evil"); },
         [](const TConfig& c) { return c.FolderIconName(); }, "String:FolderIconName=folder-locked",
         "FolderIconName=folder-locked"},
        {[](TConfig& c) { c.SetAutoCloseIdleMinutes(15); },
         [](const TConfig& c) { return QString::number(c.AutoCloseIdleMinutes()); },
         "Integer:AutoCloseIdleMinutes=15", "AutoCloseIdleMinutes=15"},
        // A negative time would close every folder at once; it is stored as off.
        {[](TConfig& c) { c.SetAutoCloseIdleMinutes(-3); },
         [](const TConfig& c) { return QString::number(c.AutoCloseIdleMinutes()); },
         "Integer:AutoCloseIdleMinutes=0", "AutoCloseIdleMinutes=0"},
        {[](TConfig& c) { c.SetTempUnprotect_X(640); },
         [](const TConfig& c) { return QString::number(c.TempUnprotect_X()); },
         "Integer:TempUnprotect_X=640", "TempUnprotect_X=640"},
        {[](TConfig& c) { c.SetTempUnprotect_Y(-5); },
         [](const TConfig& c) { return QString::number(c.TempUnprotect_Y()); },
         "Integer:TempUnprotect_Y=-5", "TempUnprotect_Y=-5"},
        {[](TConfig& c) { c.SetTempUnprotect_BallonShowTimes(3); },
         [](const TConfig& c) { return QString::number(c.TempUnprotect_BallonShowTimes()); },
         "Integer:TempUnprotect_BallonShowTimes=3", "TempUnprotect_BallonShowTimes=3"},
        {[](TConfig& c) { c.SetLanguage(Lang_HK); },
         [](const TConfig& c) { return QString::number(c.Language()); }, "Integer:Language=9",
         "Language=9"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const QString file = dir.file("Tarnbox6");
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, kToday);
        // Drops the FirstRunToday write made by construction, so only the setter's write is
        // compared.
        ini.writes.clear();
        c.set(config);
        EXPECT_EQ(ini.writes, QStringList{c.write});
        EXPECT_TRUE(test::ReadAll(file).contains(c.fileText.toUtf8() + "\n"))
            << c.write.toStdString();
        // Setting the same value again writes again.
        c.set(config);
        EXPECT_EQ(ini.writes, (QStringList{c.write, c.write}));
        // A new settings object on the file sees the value.
        RecordingIni again(file);
        TConfig reloaded(&again, kProgram, kToday);
        // Compared through the getters, so values the setter normalised, such as folder-locked or
        // 0, must read back the same.
        EXPECT_EQ(c.get(reloaded), c.get(config)) << c.write.toStdString();
    }
}

// Only PasswordDigest of the text is stored. The check is exact: a change of case, a trailing
// space, the empty string and the stored digest itself are all refused. Setting the empty password
// leaves an empty LoginPsw line and no login password.
TEST(Config, LoginPasswordKeepsOnlyTheDigest) {
    test::TempDir dir;
    const QString file = dir.file("Tarnbox6");
    {
        RecordingIni ini(file);
        TConfig config(&ini, kProgram, kToday);
        config.SetLoginPassword("S3cret pass");
        EXPECT_TRUE(config.HasLoginPassword());
    }
    const QByteArray text = test::ReadAll(file);
    const QString digest = PasswordDigest("S3cret pass");
    // The digest is 32 characters, the form checked for in the file below.
    ASSERT_EQ(digest.size(), 32);
    EXPECT_TRUE(text.contains("LoginPsw=" + digest.toUtf8() + "\n")) << text.constData();
    EXPECT_FALSE(text.contains("S3cret")) << text.constData();

    RecordingIni ini(file);
    TConfig config(&ini, kProgram, kToday);
    EXPECT_TRUE(config.HasLoginPassword());
    const struct {
        QString typed;
        bool accepted;
    } tries[] = {{"S3cret pass", true},
                 {"s3cret pass", false},
                 {"S3cret pass ", false},
                 {"", false},
                 {digest, false}};
    for (const auto& t : tries)
        EXPECT_EQ(config.CheckLoginPassword(t.typed), t.accepted) << t.typed.toStdString();

    config.SetLoginPassword("");
    EXPECT_FALSE(config.HasLoginPassword());
    EXPECT_TRUE(test::ReadAll(file).contains("LoginPsw=\n"));
    RecordingIni after(file);
    // A new object over the cleared file also finds no login password.
    EXPECT_FALSE(TConfig(&after, kProgram, kToday).HasLoginPassword());
}

// The fake file layer fails every sync. Construction swallows the failed FirstRunToday write and
// start-up goes on. SetSafeMail raises EIniFileException with the file's name, yet the getter
// already reports the new value and the file keeps its old bytes.
TEST(Config, RefusedWriteRaisesAfterTheValueChanged) {
    test::TempDir dir;
    const QByteArray old = Settings("SafeMail=old@example.org\nFirstRunToday=41000\n");
    const QString file = dir.write("Tarnbox6", old);
    FakeFiles files(*LinuxPlatform().files);
    files.failSync = [](const QString&) { return true; };
    TIniInfo ini(files, file, kSection);
    // Start-up goes on although the day of this start cannot be recorded.
    TConfig config(&ini, kProgram, kToday);
    // The stored day 41000 differs from kToday, so this is still a first start even though nothing
    // could be recorded.
    EXPECT_TRUE(config.FirstRunToday());
    EXPECT_EQ(test::ReadAll(file), old);

    QString raised;
    try {
        config.SetSafeMail("new@example.org");
    } catch (const EIniFileException& e) {
        raised = e.message();
    }
    EXPECT_EQ(raised, "Unable to write to " + file);
    EXPECT_EQ(config.SafeMail(), "new@example.org");
    EXPECT_EQ(test::ReadAll(file), old);
}

// The configuration folder is joined with the file name once, whether or not it ends in a slash;
// an empty configuration folder falls back to the home folder.
TEST(Config, SettingsFileLocation) {
    FakeSystem system(*LinuxPlatform().system);
    const struct {
        std::optional<QString> config, home;
        QString expected;
    } cases[] = {
        {QString("/home/u/.config"), QString("/home/u"), "/home/u/.config/Tarnbox6"},
        {QString("/home/u/.config/"), QString("/home/u"), "/home/u/.config/Tarnbox6"},
        {QString(""), QString("/home/u"), "/home/u/Tarnbox6"},
    };
    for (const auto& c : cases) {
        system.config = c.config;
        system.home = c.home;
        EXPECT_EQ(SettingsFileName(system), c.expected);
    }
    // The real layer: the user's configuration folder, created when missing.
    test::TempDir dir;
    // Both the value and whether the variable was set are kept, so the end of the test can restore
    // it or unset it exactly.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool hadSaved = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.file("cfg")));
    // With XDG_CONFIG_HOME pointed at the temporary folder, the file goes there and the missing
    // folder is created.
    EXPECT_EQ(SettingsFileName(*LinuxPlatform().system), dir.file("cfg/Tarnbox6"));
    EXPECT_TRUE(QFileInfo(dir.file("cfg")).isDir());
    if (hadSaved)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Only the language and region count: a codeset or @ suffix is ignored, and "FR_fr" shows the
// match ignores case. Chinese splits by region or script: zh_CN, zh_SG and zh-Hans give Lang_CH,
// zh_TW, zh_HK and zh_Hant give Lang_HK, and a bare "zh" gives English. C, POSIX, the empty string
// and any language with no entry of its own also give English.
TEST(LanguageFromLocale, NamesTheLanguageOfTheUsersLocale) {
    const struct {
        const char* locale;
        TLanguage language;
    } cases[] = {
        {"en_US.UTF-8", Lang_EN}, {"fr_FR.UTF-8", Lang_FR}, {"de_DE@euro", Lang_GE},
        {"ja_JP.eucJP", Lang_JA}, {"ko_KR", Lang_KO},       {"ru_RU.KOI8-R", Lang_RU},
        {"es_ES", Lang_SP},       {"tr_TR.UTF-8", Lang_TU}, {"zh_CN.UTF-8", Lang_CH},
        {"zh_SG", Lang_CH},       {"zh-Hans-CN", Lang_CH},  {"zh_TW.Big5", Lang_HK},
        {"zh_HK.UTF-8", Lang_HK}, {"zh_Hant_TW", Lang_HK},  {"zh", Lang_EN},
        {"C", Lang_EN},           {"POSIX", Lang_EN},       {"", Lang_EN},
        {"pt_BR.UTF-8", Lang_EN}, {"FR_fr", Lang_FR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(LanguageFromLocale(QString::fromLatin1(c.locale))), int(c.language))
            << c.locale;
}

} // namespace
} // namespace qv

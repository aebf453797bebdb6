/*
 * Tests TIniInfo, a store for one named section of a profile-style text file, against real files
 * in temporary folders. Each test writes the file's bytes, builds a TIniInfo over LinuxPlatform's
 * file layer with a path and a section name, then checks what the Read, Write and DeleteKey calls
 * return or leave on disk. The read tests cover case-insensitive matching, trimming, splitting at
 * the first '=', first-of-repeated-key and fallback to defaults. The write tests cover in-place
 * replacement, line-break flattening and deletion, and use FakeFiles to force a short write or a
 * failed sync.
 */
#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "settings/Obj_IniInfo.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

// Every test uses this one section, and reads match it regardless of case, as the "section case"
// row shows.
const QString kSection = QStringLiteral("SOFTWARE\\Tarnbox6");

// One table row: the file bytes are written as they are, the key is looked up, and ReadString must
// return the expected text when given "<default>" as its default.
struct ReadCase {
    const char* name;
    QByteArray content;
    const char* key;
    QString expected; // "<default>" when the default must come back
};

TEST(IniInfoRead, FollowsTheProfileFileRules) {
    const QString def = QStringLiteral("<default>");
    // The rows trace the parsing rules. "K=a=b=c" splits only at the first '=', giving "a=b=c". "
    // K  =  v w  " trims both ends but keeps the inner space. A line with no '=' is no key, so K
    // falls back to the default.
    const ReadCase cases[] = {
        {"plain", "[SOFTWARE\\Tarnbox6]\nSafeMail=a@b.c\n", "SafeMail", "a@b.c"},
        {"key case", "[SOFTWARE\\Tarnbox6]\nsafemail=x\n", "SafeMail", "x"},
        {"section case", "[software\\TARNBOX6]\nSafeMail=x\n", "SafeMail", "x"},
        {"after first equals", "[SOFTWARE\\Tarnbox6]\nK=a=b=c\n", "K", "a=b=c"},
        {"spaces around", "[SOFTWARE\\Tarnbox6]\n  K  =  v w  \n", "K", "v w"},
        {"empty value", "[SOFTWARE\\Tarnbox6]\nK=\n", "K", ""},
        {"CR LF", "[SOFTWARE\\Tarnbox6]\r\nK=v\r\nL=w\r\n", "L", "w"},
        {"byte-order mark", "\xEF\xBB\xBF[SOFTWARE\\Tarnbox6]\nK=v\n", "K", "v"},
        {"UTF-8 text", "[SOFTWARE\\Tarnbox6]\nK=\xE7\xAE\x80\xC3\xA9\n", "K",
         QStringLiteral("简é")},
        {"other section only", "[Other]\nK=v\n", "K", def},
        {"other section first", "[Other]\nK=v\n[SOFTWARE\\Tarnbox6]\nK=w\n", "K", "w"},
        {"missing key", "[SOFTWARE\\Tarnbox6]\nK=v\n", "Missing", def},
        {"repeated key keeps first", "[SOFTWARE\\Tarnbox6]\nK=one\nK=two\n", "K", "one"},
        {"line without equals", "[SOFTWARE\\Tarnbox6]\nK\nL=v\n", "K", def},
        {"empty file", "", "K", def},
    };
    for (const ReadCase& c : cases) {
        // Each row gets a fresh folder, so one row's file cannot leak into the next row's read.
        test::TempDir dir;
        const QString file = dir.write("Tarnbox6", c.content);
        TIniInfo ini(*LinuxPlatform().files, file, kSection);
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.key), def), c.expected) << c.name;
    }
}

TEST(IniInfoRead, MissingFileGivesDefaults) {
    test::TempDir dir;
    // The "none" folder is never created, so the file cannot exist.
    TIniInfo ini(*LinuxPlatform().files, dir.file("none/Tarnbox6"), kSection);
    EXPECT_EQ(ini.ReadString("K", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("K", -7), -7);
    EXPECT_TRUE(ini.ReadBool("K", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("K", 2.5), 2.5);
    // Reading must not create the file or its folder as a side effect.
    EXPECT_FALSE(QFile::exists(dir.file("none/Tarnbox6")));
}

// Each text is read three ways: as an integer with default 77 and as a boolean under each default.
// When the two boolean columns differ, the text did not parse and the default came back.
struct NumberCase {
    QByteArray text;
    qint32 integer; // read with default 77
    bool boolTrueDefault;
    bool boolFalseDefault;
};

TEST(IniInfoRead, IntegersAndBooleans) {
    // Only whole signed 32-bit decimals with an optional sign count as integers. "2147483648" is
    // one past the largest, so ReadInteger gives 77 and ReadBool gives whichever default it got.
    // In this table "0" is the only text read as false under both defaults.
    const NumberCase cases[] = {
        {"0", 0, false, false},
        {"1", 1, true, true},
        {"5", 5, true, true},
        {"-3", -3, true, true},
        {"+12", 12, true, true},
        {"2147483647", 2147483647, true, true},
        {"-2147483648", -2147483647 - 1, true, true},
        {"2147483648", 77, true, false}, // does not fit: default
        {"abc", 77, true, false},
        {"12abc", 77, true, false},
        {"1.5", 77, true, false},
        {"", 77, true, false},
    };
    for (const NumberCase& c : cases) {
        test::TempDir dir;
        // The text is appended after "K=", so the empty row produces the line "K=", the
        // empty-value case.
        const QString file = dir.write("Tarnbox6", "[SOFTWARE\\Tarnbox6]\nK=" + c.text + "\n");
        TIniInfo ini(*LinuxPlatform().files, file, kSection);
        EXPECT_EQ(ini.ReadInteger("K", 77), c.integer) << c.text.constData();
        EXPECT_EQ(ini.ReadBool("K", true), c.boolTrueDefault) << c.text.constData();
        EXPECT_EQ(ini.ReadBool("K", false), c.boolFalseDefault) << c.text.constData();
    }
}

// Decimal and exponent forms parse. "nan", "inf", non-numbers and the empty string all give the
// default 9.5.
TEST(IniInfoRead, Floats) {
    const struct {
        QByteArray text;
        double expected;
    } cases[] = {{"41513", 41513}, {"1.25", 1.25}, {"-0.5", -0.5}, {"1e3", 1000},
                 {"nan", 9.5},     {"inf", 9.5},   {"x", 9.5},     {"", 9.5}};
    for (const auto& c : cases) {
        test::TempDir dir;
        const QString file = dir.write("Tarnbox6", "[SOFTWARE\\Tarnbox6]\nK=" + c.text + "\n");
        TIniInfo ini(*LinuxPlatform().files, file, kSection);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("K", 9.5), c.expected) << c.text.constData();
    }
}

// Writing to an absent file creates it with the section header, then the keys in call order.
// Booleans are stored as 0 or 1, and 41513 is stored with no decimal point.
TEST(IniInfoWrite, CreatesTheFileWithOneSection) {
    test::TempDir dir;
    const QString file = dir.file("Tarnbox6");
    TIniInfo ini(*LinuxPlatform().files, file, kSection);
    ini.WriteString("SafeMail", QStringLiteral("ü@example.org"));
    ini.WriteInteger("LockIconIndex", -4);
    ini.WriteBool("ShowLockSign", false);
    ini.WriteBool("StayOnTop", true);
    ini.WriteFloat("FirstRunToday", 41513);
    // The expected bytes pin the non-ASCII value as UTF-8 and end each line with a bare LF.
    EXPECT_EQ(test::ReadAll(file), QByteArray("[SOFTWARE\\Tarnbox6]\n"
                                              "SafeMail=\xC3\xBC@example.org\n"
                                              "LockIconIndex=-4\n"
                                              "ShowLockSign=0\n"
                                              "StayOnTop=1\n"
                                              "FirstRunToday=41513\n"));
    // What was written reads back through a second store on the same file.
    TIniInfo again(*LinuxPlatform().files, file, kSection);
    EXPECT_EQ(again.ReadString("SafeMail", ""), QStringLiteral("ü@example.org"));
    EXPECT_EQ(again.ReadInteger("LockIconIndex", 0), -4);
    EXPECT_FALSE(again.ReadBool("ShowLockSign", true));
    EXPECT_TRUE(again.ReadBool("StayOnTop", false));
    // The float was written as a whole number, so its text also reads back as an integer.
    EXPECT_EQ(again.ReadInteger("FirstRunToday", 0), 41513);
}

// The target section's header is lower-case, and an [Other] section holds a key of the same name.
// A write must touch only the matching section and must find the key regardless of case.
TEST(IniInfoWrite, KeepsEverythingElseAndReplacesInPlace) {
    test::TempDir dir;
    const QString file = dir.write("Tarnbox6", "; kept comment\n"
                                               "[Other]\n"
                                               "SafeMail=other\n"
                                               "[software\\tarnbox6]\n"
                                               "A=1\n"
                                               "safemail=old\n"
                                               "B=2\n");
    TIniInfo ini(*LinuxPlatform().files, file, kSection);
    ini.WriteString("SafeMail", "new");
    ini.WriteString("C", "3");
    const QByteArray text = test::ReadAll(file);
    EXPECT_TRUE(text.contains("; kept comment")) << text.constData();
    EXPECT_TRUE(text.contains("[Other]\nSafeMail=other\n")) << text.constData();
    // The key keeps its place and is not repeated in another spelling.
    EXPECT_TRUE(text.toLower().contains("a=1\nsafemail=new\nb=2\nc=3\n")) << text.constData();
    // A single "=new" shows the old line was replaced rather than a second line added.
    EXPECT_EQ(text.count("=new"), 1);
    EXPECT_EQ(ini.ReadString("SAFEMAIL", ""), "new");
    TIniInfo other(*LinuxPlatform().files, file, "Other");
    EXPECT_EQ(other.ReadString("SafeMail", ""), "other");
}

TEST(IniInfoWrite, RepeatedKeyBecomesOne) {
    test::TempDir dir;
    // The key appears twice, and reads return the first value, "one".
    const QString file = dir.write("Tarnbox6", "[SOFTWARE\\Tarnbox6]\nK=one\nK=two\n");
    TIniInfo ini(*LinuxPlatform().files, file, kSection);
    ini.WriteString("K", "three");
    EXPECT_EQ(ini.ReadString("K", ""), "three");
    // Both old K lines collapse into one, so no stale "K=two" is left to shadow later reads.
    EXPECT_EQ(test::ReadAll(file).count("K="), 1);
}

TEST(IniInfoWrite, LineBreaksCannotStartAnotherKey) {
    test::TempDir dir;
    const QString file = dir.file("Tarnbox6");
    TIniInfo ini(*LinuxPlatform().files, file, kSection);
    // CR LF, a lone LF and a lone CR each become one space, as the expected text below shows. The
    // embedded "LoginPsw=injected" therefore stays inside PasswordHint's value.
    ini.WriteString("PasswordHint", "first\r\nLoginPsw=injected\nthird\rfourth");
    ini.WriteString("LoginPsw", "");
    EXPECT_EQ(ini.ReadString("PasswordHint", ""), "first LoginPsw=injected third fourth");
    // LoginPsw gives the empty string that was written, not "x", so an empty value counts as
    // present.
    EXPECT_EQ(ini.ReadString("LoginPsw", "x"), "");
}

TEST(IniInfoWrite, FloatText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{41513, "41513"}, {0, "0"}, {-2, "-2"}, {1.5, "1.5"}, {-0.25, "-0.25"}};
    for (const auto& c : cases)
        EXPECT_EQ(FloatToIniText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(IniInfoWrite, DeleteKeyRemovesOnlyThatKey) {
    test::TempDir dir;
    const QString file = dir.write("Tarnbox6", "[SOFTWARE\\Tarnbox6]\nA=1\nB=2\n[X]\nB=3\n");
    TIniInfo ini(*LinuxPlatform().files, file, kSection);
    // "b" matches B regardless of case, and only in this store's section.
    ini.DeleteKey("b");
    EXPECT_EQ(ini.ReadString("B", "gone"), "gone");
    EXPECT_EQ(ini.ReadString("A", ""), "1");
    EXPECT_EQ(TIniInfo(*LinuxPlatform().files, file, "X").ReadString("B", ""), "3");
    // Deleting what is not there changes nothing and raises nothing.
    const QByteArray before = test::ReadAll(file);
    // Deleting a key that is absent must leave the file's bytes unchanged.
    ini.DeleteKey("Missing");
    EXPECT_EQ(test::ReadAll(file), before);
}

// Runs write and reports the text of the error it raised, "" when none.
template <class F> QString RaisedText(F write) {
    // Only EIniFileException is caught. Any other exception escapes and fails the test.
    try {
        write();
    } catch (const EIniFileException& e) {
        return e.message();
    }
    return QString();
}

TEST(IniInfoWrite, RefusedWriteRaisesAndKeepsTheOldFile) {
    // A folder that does not exist.
    {
        test::TempDir dir;
        const QString file = dir.file("missing/Tarnbox6");
        TIniInfo ini(*LinuxPlatform().files, file, kSection);
        // Each Write variant reports the same message naming the full path.
        EXPECT_EQ(RaisedText([&] { ini.WriteString("K", "v"); }), "Unable to write to " + file);
        EXPECT_EQ(RaisedText([&] { ini.WriteInteger("K", 1); }), "Unable to write to " + file);
        EXPECT_EQ(RaisedText([&] { ini.WriteBool("K", true); }), "Unable to write to " + file);
        EXPECT_EQ(RaisedText([&] { ini.WriteFloat("K", 1); }), "Unable to write to " + file);
    }
    // A full disk and a failing sync: the old file stays as it was.
    const QByteArray old = "[SOFTWARE\\Tarnbox6]\nK=old\nL=kept\n";
    // Variant 0 lets FakeFiles pass only 10 bytes, fewer than the new content needs. Variant 1
    // makes sync report failure. In both cases the old file must stay in place.
    for (int variant = 0; variant < 2; ++variant) {
        test::TempDir dir;
        const QString file = dir.write("Tarnbox6", old);
        // FakeFiles wraps the real file layer, so only the fault set below differs from a normal
        // run.
        FakeFiles files(*LinuxPlatform().files);
        if (variant == 0)
            files.writeBudget = 10;
        else
            files.failSync = [](const QString&) { return true; };
        TIniInfo ini(files, file, kSection);
        EXPECT_EQ(RaisedText([&] { ini.WriteString("K", "new"); }), "Unable to write to " + file)
            << variant;
        EXPECT_EQ(test::ReadAll(file), old) << variant;
        // The same store must still read "old", so the failed write is not served from memory.
        EXPECT_EQ(ini.ReadString("K", ""), "old") << variant;
    }
}

TEST(IniInfoWrite, UnreadableFileIsNotReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    const QByteArray old = "[SOFTWARE\\Tarnbox6]\nLoginPsw=digest\nK=old\n";
    const QString file = dir.write("Tarnbox6", old);
    // Mode 0200 lets the owner write the file but not read it.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0200), 0);
    TIniInfo ini(*LinuxPlatform().files, file, kSection);
    // An unreadable file reads like an absent one, so the default comes back.
    EXPECT_EQ(ini.ReadString("K", "d"), "d");
    // A write must fail rather than rebuild the file from the empty read, which would lose
    // LoginPsw.
    EXPECT_EQ(RaisedText([&] { ini.WriteString("K", "new"); }), "Unable to write to " + file);
    // DeleteKey must not throw here, since an exception would fail the test, and it must leave the
    // bytes alone.
    ini.DeleteKey("K");
    // Read permission is restored so ReadAll can compare the bytes.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_EQ(test::ReadAll(file), old);
}

} // namespace
} // namespace qv

// Coded names, the trailer record and its routines, strategy selection.

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/Obj_Encryption.h"
#include "crypto/TextDigests.h"
#include "crypto/obj_LockXorEncryption.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::TempDir;

class Utf8Names : public ::testing::Test {
protected:
    // Coded names are built from the bytes of the current ANSI encoding, so UTF-8 makes "ä" code
    // as C3A4; TearDown passes nullptr so the choice does not carry into other tests.
    void SetUp() override { SetAnsi(MakeTextEncoding("UTF-8")); }
    void TearDown() override { SetAnsi(nullptr); }
};

// One GetEncodedName case: coded is the expected return value, and expected is compared only when
// coding succeeds.
struct EncodeCase {
    QString path;
    bool coded;
    QString expected;
};

TEST_F(Utf8Names, EncodedNames) {
    // 101 characters plus ".txt" make 105, the longest name that still codes; n106 has one
    // character more and is refused.
    const QString n105 = QString(101, 'x') + ".txt";
    const QString n106 = QString(102, 'x') + ".txt";
    ASSERT_EQ(n105.size(), 105);
    // Each byte of the name becomes two uppercase hex digits with ".RN" appended, so "a.txt" (61
    // 2E 74 78 74) gives "612E747874.RN" while the folder part stays as it is; a name containing
    // ".RN" in that exact case, or a path with no name, is refused.
    const QList<EncodeCase> cases = {
        {"/d/a.txt", true, "/d/612E747874.RN"},
        {"a.txt", true, "612E747874.RN"},
        {"/d/sub/report.doc", true, "/d/sub/7265706F72742E646F63.RN"},
        {"/d/x.rn", true, "/d/782E726E.RN"}, // the ".RN" test is case-sensitive
        {"/d/x.RN", false, ""},
        {"/d/a.RNb", false, ""},
        {"/d/\u00e4.txt", true, "/d/C3A42E747874.RN"},
        {"/d/" + n105, true,
         "/d/" + QString::fromLatin1(n105.toLatin1().toHex().toUpper()) + ".RN"},
        {"/d/" + n106, false, ""},
        {"/d/", false, ""},
    };
    // For a refused call only the return value is checked, not what was left in out.
    for (const EncodeCase& c : cases) {
        QString out = "untouched";
        EXPECT_EQ(TEncryption::GetEncodedName(c.path, out), c.coded) << c.path.toStdString();
        if (c.coded) {
            EXPECT_EQ(out, c.expected) << c.path.toStdString();
        }
    }
}

struct DecodeCase {
    QString path;
    bool changed;
    QString expected;
};

// Unlike encoding, out is compared in every case, so a refused decode must hand back the input
// path unchanged; "/d/2E2E.RN.BF" still counts as changed because removing ".BF" succeeded even
// though the ".." it would then decode to is refused.
TEST_F(Utf8Names, DecodedNames) {
    const QList<DecodeCase> cases = {
        {"/d/612E747874.RN", true, "/d/a.txt"},
        {"/d/612e747874.RN", true, "/d/a.txt"},      // digits of either case
        {"/d/612E747874.RN.BF", true, "/d/a.txt"},   // ".BF" goes first
        {"/d/Report.Bf.doc", true, "/d/Report.doc"}, // without regard to case
        {"/d/photo.jpg", false, "/d/photo.jpg"},
        {"/d/zz.RN", false, "/d/zz.RN"},             // not hexadecimal: name stays
        {"/d/.RN", false, "/d/.RN"},                 // nothing before ".RN"
        {"/d/612E7478.rn", false, "/d/612E7478.rn"}, // ".RN" is case-sensitive
        {"/d/C3A42E747874.RN", true, "/d/\u00e4.txt"},
        {"/d/6162632.RN", true, "/d/abc\u0002"}, // a last single digit stands alone
        // Coded names are input: none may lead out of the folder or cut the path short.
        {"/d/2F6574632F706173737764.RN", false, "/d/2F6574632F706173737764.RN"}, // "/etc/passwd"
        {"/d/2E2E2F782E747874.RN", false, "/d/2E2E2F782E747874.RN"},             // "../x.txt"
        {"/d/2E2E.RN", false, "/d/2E2E.RN"},                                     // ".."
        {"/d/2E.RN", false, "/d/2E.RN"},                                         // "."
        {"/d/610062.RN", false, "/d/610062.RN"},                                 // "a\0b"
        {"/d/2E2E.RN.BF", true, "/d/2E2E.RN"},
        {"/d/.BF", false, "/d/.BF"},     // would become empty
        {"/d/..BF", false, "/d/..BF"},   // would become "."
        {"/d/...BF", false, "/d/...BF"}, // would become ".."
    };
    for (const DecodeCase& c : cases) {
        QString out;
        EXPECT_EQ(TEncryption::GetDecodedName(c.path, out), c.changed) << c.path.toStdString();
        EXPECT_EQ(out, c.expected) << c.path.toStdString();
    }
}

// Each name, including the 105-character one and "x.rn", must survive coding and decoding; the
// coded form is only hex digits and ".RN", so text like ".Bf" in the plain name never reaches the
// decoder.
TEST_F(Utf8Names, CodedNamesComeBack) {
    const QStringList names = {"a.txt",          "no extension", "\u00e4\u00f6\u00fc \u20ac.doc",
                               "x.rn",           ".hidden",      "Report.Bf_x",
                               QString(105, 'q')};
    for (const QString& name : names) {
        QString coded, back;
        ASSERT_TRUE(TEncryption::GetEncodedName("/d/sub/" + name, coded)) << name.toStdString();
        EXPECT_TRUE(coded.startsWith("/d/sub/"));
        EXPECT_TRUE(TEncryption::GetDecodedName(coded, back));
        // ".BF" is dropped on the way back, whatever its case; no name here carries it.
        EXPECT_EQ(back, "/d/sub/" + name);
    }
}

// In CP1252 "ä" is byte E4, while the CJK character has no byte and becomes "?" (3F), so decoding
// returns a question mark in its place; using EXPECT rather than ASSERT keeps the final
// SetAnsi(nullptr) running even when a check fails.
TEST(EncodedNamesInCodePage, LostCharactersComeBackAsSubstitutes) {
    SetAnsi(MakeTextEncoding("CP1252"));
    QString coded, back;
    EXPECT_TRUE(TEncryption::GetEncodedName("/d/\u00e4\u4e2d.txt", coded));
    EXPECT_EQ(coded, "/d/E43F2E747874.RN");
    EXPECT_TRUE(TEncryption::GetDecodedName(coded, back));
    EXPECT_EQ(back, "/d/\u00e4?.txt");
    SetAnsi(nullptr);
}

// ---------------------------------------------------------------------------------------------

QByteArray TrailerBytes(const TFileLockTrailer& t) {
    // Copies exactly TFileLockTrailer::Size bytes of the record, the 262 that get appended to a
    // file.
    return QByteArray(reinterpret_cast<const char*>(t.bytes.data()), TFileLockTrailer::Size);
}

// Record layout: digest length 32 at byte 0, the digest at 1..32, 218 zero bytes up to 250, tag
// length 8 at 251, the tag at 252..259 and two zero bytes at 260..261, so 1 + 32 + 218 + 1 + 8 + 2
// = 262.
TEST(LockTrailer, LayoutOfAWrittenRecord) {
    for (const char* tag : {kScrambleTag, kBlowfishTag}) {
        const QByteArray bytes = TrailerBytes(TFileLockTrailer::Make(tag, "s3cret"));
        const QByteArray digest = ToAnsi(PasswordDigest("s3cret"));
        ASSERT_EQ(digest.size(), 32);
        EXPECT_EQ(quint8(bytes[0]), 32);
        EXPECT_EQ(bytes.mid(1, 32), digest);
        EXPECT_EQ(bytes.mid(33, 218), QByteArray(218, '\0'));
        EXPECT_EQ(quint8(bytes[251]), 8);
        EXPECT_EQ(bytes.mid(252, 8), QByteArray(tag));
        EXPECT_EQ(bytes.mid(260, 2), QByteArray(2, '\0'));
    }
}

// Each Open writes a fresh file named f1, f2 and so on, so cases in one test never share a file.
class TrailerFiles : public ::testing::Test {
protected:
    // A file of the given bytes, opened through the real layer.
    std::unique_ptr<IFile> Open(const QByteArray& content) {
        const QString path = dir.write(QString("f%1").arg(++count), content);
        return LinuxPlatform().files->open(path, OpenMode::Read);
    }
    TempDir dir;
    int count = 0;
};

// HasLockTrailer takes no password; the cases show that it needs at least 262 bytes, a non-zero
// digest length, tag length 8, one of the two tags and zero at byte 260, so matching only the
// three marks is not enough.
TEST_F(TrailerFiles, WhatCountsAsATrailer) {
    const QByteArray lock = TrailerBytes(TFileLockTrailer::Make(kScrambleTag, "pw"));
    const QByteArray blow = TrailerBytes(TFileLockTrailer::Make(kBlowfishTag, "pw"));
    // Random content whose last 262 bytes only carry the three bytes an older reader looked at.
    QByteArray marksOnly = PatternBytes(262, 7);
    marksOnly[0] = 32;
    marksOnly[251] = 8;
    marksOnly[260] = 0;
    // Each variant copies a valid record and breaks a single field, so any rejection can be put
    // down to that field.
    QByteArray otherTag = lock;
    otherTag.replace(252, 8, "LockBody");
    QByteArray shortTag = lock;
    shortTag[251] = 7;
    QByteArray notZero = lock;
    notZero[260] = 1;
    QByteArray noDigest = lock;
    noDigest[0] = 0;

    const struct {
        const char* what;
        QByteArray content;
        bool trailer;
    } cases[] = {
        {"LockHead trailer alone", lock, true},
        {"BlowFish trailer after content", PatternBytes(5000) + blow, true},
        {"261 bytes of a trailer", lock.mid(1), false},
        {"empty file", {}, false},
        {"three marks, random tag", PatternBytes(1000, 3) + marksOnly, false},
        {"unknown tag", otherTag, false},
        {"tag length 7", shortTag, false},
        {"byte 260 not zero", notZero, false},
        {"digest length 0", noDigest, false},
    };
    for (const auto& c : cases) {
        auto file = Open(c.content);
        ASSERT_TRUE(file) << c.what;
        EXPECT_EQ(TEncryption::HasLockTrailer(*file), c.trailer) << c.what;
    }
}

// CheckLockTrailer needs both the caller's tag and password to match; "Pw" against "pw" fails, so
// the password comparison is case-sensitive.
TEST_F(TrailerFiles, CheckAcceptsOnlyItsTagAndPassword) {
    // A second accepted form: after the length byte the field holds EncryptText("pw") in ANSI
    // bytes instead of the digest; fill(0) clears what Make wrote, so only these hand-set bytes,
    // the tag length and "BlowFish" remain.
    TFileLockTrailer keyed = TFileLockTrailer::Make(kBlowfishTag, "pw");
    const QByteArray keyedText = ToAnsi(EncryptText("pw"));
    ASSERT_FALSE(keyedText.isEmpty());
    keyed.bytes.fill(0);
    keyed.bytes[0] = quint8(keyedText.size());
    std::copy(keyedText.begin(), keyedText.end(), keyed.bytes.begin() + 1);
    keyed.bytes[251] = 8;
    std::copy_n("BlowFish", 8, keyed.bytes.begin() + 252);

    const QByteArray content = PatternBytes(300, 9);
    const struct {
        const char* what;
        QByteArray trailer;
        QString password;
        QString tag;
        bool accepted;
    } cases[] = {
        {"right password and tag", TrailerBytes(TFileLockTrailer::Make(kScrambleTag, "pw")), "pw",
         kScrambleTag, true},
        {"other level's tag", TrailerBytes(TFileLockTrailer::Make(kScrambleTag, "pw")), "pw",
         kBlowfishTag, false},
        {"wrong password", TrailerBytes(TFileLockTrailer::Make(kBlowfishTag, "pw")), "Pw",
         kBlowfishTag, false},
        {"keyed text form", TrailerBytes(keyed), "pw", kBlowfishTag, true},
        {"keyed text form, wrong password", TrailerBytes(keyed), "px", kBlowfishTag, false},
    };
    for (const auto& c : cases) {
        auto file = Open(content + c.trailer);
        ASSERT_TRUE(file) << c.what;
        EXPECT_EQ(TEncryption::CheckLockTrailer(*file, c.password, c.tag), c.accepted) << c.what;
    }
    // 261 bytes, one short of a record, are refused even with the right tag and password.
    auto tooShort = Open(TrailerBytes(TFileLockTrailer::Make(kScrambleTag, "pw")).mid(1));
    EXPECT_FALSE(TEncryption::CheckLockTrailer(*tooShort, "pw", kScrambleTag));
}

// The fake writes through to the real file, as ReadAll shows; although the position is set to 0
// before the call, the record still lands after the existing content.
TEST_F(TrailerFiles, WriteAppendsTheWholeRecordOrReportsFailure) {
    FakePlatform fake;
    const QByteArray content = PatternBytes(1000, 4);
    const QString path = dir.write("w", content);
    {
        auto file = fake.files.open(path, OpenMode::ReadWrite);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->seek(0));
        EXPECT_TRUE(TEncryption::WriteLockTrailer(kBlowfishTag, "pw", *file));
    }
    EXPECT_EQ(ReadAll(path), content + TrailerBytes(TFileLockTrailer::Make(kBlowfishTag, "pw")));

    const QString full = dir.write("full", content);
    // A budget of 100 bytes cannot hold the 262-byte record, so the call must report failure.
    fake.files.writeBudget = 100;
    auto file = fake.files.open(full, OpenMode::ReadWrite);
    ASSERT_TRUE(file);
    EXPECT_FALSE(TEncryption::WriteLockTrailer(kBlowfishTag, "pw", *file));
}

// ---------------------------------------------------------------------------------------------

TEST(SelectStrategy, CreatesTheLevelsStrategyOrRefuses) {
    const Platform platform = LinuxPlatform();
    // The scramble level gives the XOR strategy with an 8191-byte header, mask 0x5B and the given
    // password; the Blowfish level gives TBlowfishEncryption.
    auto high = SelectStrategy(EM_Scramble, "pw", platform);
    auto* xorStrategy = dynamic_cast<TLockXorEncryption*>(high.get());
    ASSERT_NE(xorStrategy, nullptr);
    EXPECT_EQ(xorStrategy->HeaderLength(), 8191);
    EXPECT_EQ(xorStrategy->XorMask(), 0x5B);
    EXPECT_EQ(xorStrategy->Password(), "pw");
    auto highest = SelectStrategy(EM_Blowfish, "pw", platform);
    ASSERT_NE(dynamic_cast<TBlowfishEncryption*>(highest.get()), nullptr);

    // EM_Hide and any unknown level must throw ENoEncryptionSelected; a returned strategy is
    // recorded as a failure, and an exception of another type escapes the catch and fails the
    // test.
    for (const quint8 level : {quint8(EM_Hide), quint8(3), quint8(255)}) {
        try {
            SelectStrategy(level, "pw", platform);
            ADD_FAILURE() << "level " << int(level) << " gave a strategy";
        } catch (const ENoEncryptionSelected& e) {
            EXPECT_STREQ(e.what(), "No Encryption Selected");
        }
    }
}

TEST(SharedRoutines, InUseAndTimes) {
    TempDir dir;
    TEncryption base(LinuxPlatform());
    EXPECT_FALSE(base.IsFileInUse(dir.file("missing")));
    const QString path = dir.write("f", "data");
    EXPECT_FALSE(base.IsFileInUse(path));
    {
        // While this second handle is open IsFileInUse reports true; leaving the block closes it
        // and the check is false again.
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_TRUE(base.IsFileInUse(path));
    }
    EXPECT_FALSE(base.IsFileInUse(path));

    // Times are given in nanoseconds; both modify and access times must come back exactly, and
    // GetFileTimes fails for a missing file.
    const FileTimes wanted{1500000000123456789LL, 1400000000987654321LL};
    EXPECT_TRUE(base.SetFileTimes(path, wanted));
    FileTimes got;
    ASSERT_TRUE(base.GetFileTimes(path, got));
    EXPECT_EQ(got.modifyNs, wanted.modifyNs);
    EXPECT_EQ(got.accessNs, wanted.accessNs);
    EXPECT_FALSE(base.GetFileTimes(dir.file("missing"), got));

    // The root class transforms nothing.
    EXPECT_FALSE(base.EncryptFile(path, true));
    EXPECT_FALSE(base.DecryptFile(path));
    EXPECT_EQ(ReadAll(path), "data");
}

// A strategy that fails with a text, to see how the text is handed over.
class TalkativeStrategy final : public TEncryption {
public:
    using TEncryption::TEncryption;
    // Stores a text through SetFailureText and fails, so TakeFailureText can return it once and
    // then clear it.
    bool EncryptFile(const QString& FileName, bool) override {
        SetFailureText("Error read data from file:" + FileName);
        return false;
    }
};

TEST(FailureText, IsTakenOnceAndTheRootClassHasNone) {
    TEncryption base(LinuxPlatform());
    EXPECT_FALSE(base.EncryptFile("/x", true));
    EXPECT_EQ(base.TakeFailureText(), QString());

    TalkativeStrategy strategy(LinuxPlatform());
    EXPECT_FALSE(strategy.EncryptFile("/x", true));
    EXPECT_EQ(strategy.TakeFailureText(), "Error read data from file:/x");
    EXPECT_EQ(strategy.TakeFailureText(), QString());
}

} // namespace
} // namespace qv

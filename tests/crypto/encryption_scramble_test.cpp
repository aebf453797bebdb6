// High level: header scrambling in place with a "LockHead" trailer.

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/ScrambleJournal.h"
#include "crypto/obj_LockXorEncryption.h"
#include "platform/fake/FakePlatform.h"
#include "settings/obj_MyTransLang.h"
#include "tests/crypto/TrailerBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {
namespace {

using test::Names;
using test::PatternBytes;
using test::ReadAll;
using test::Scrambled;
using test::TempDir;
using test::Trailer;

// A call's result, checking that the strategy had nothing more to say about it.
bool Silent(TEncryption& strategy, bool result) {
    EXPECT_EQ(strategy.TakeFailureText(), QString());
    return result;
}

class Scramble : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Scramble, RoundTripAtTheInterestingSizes) {
    for (const int size : {0, 5, 8, 8190, 8191, 8192, 8193, 10000, 70000}) {
        TLockXorEncryption strategy(LinuxPlatform(), "secret");
        const QString sub = dir.mkdir(QString("s%1").arg(size));
        const QByteArray plain = PatternBytes(size, size + 1);
        const QString path = dir.write(QString("s%1/a.txt").arg(size), plain);

        ASSERT_TRUE(Silent(strategy, strategy.EncryptFile(path, true))) << size;
        const QString coded = sub + "/612E747874.RN";
        EXPECT_EQ(Names(sub), QStringList{"612E747874.RN"}) << size;
        EXPECT_EQ(ReadAll(coded), Scrambled(plain) + Trailer(kScrambleTag, "secret")) << size;

        ASSERT_TRUE(Silent(strategy, strategy.DecryptFile(coded))) << size;
        EXPECT_EQ(Names(sub), QStringList{"a.txt"}) << size;
        EXPECT_EQ(ReadAll(path), plain) << size;
    }
}

TEST_F(Scramble, WithoutRenameTheNameStays) {
    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    const QByteArray plain = PatternBytes(9000);
    const QString path = dir.write("keep.bin", plain);
    ASSERT_TRUE(strategy.EncryptFile(path, false));
    EXPECT_EQ(ReadAll(path), Scrambled(plain) + Trailer(kScrambleTag, "pw"));
    ASSERT_TRUE(strategy.DecryptFile(path));
    EXPECT_EQ(ReadAll(path), plain);
}

// A wrong password, another level's file, a second protection: the file stays byte for byte.
TEST_F(Scramble, RefusalsLeaveTheFileAsItWas) {
    const QByteArray plain = PatternBytes(12000, 5);
    TLockXorEncryption high(LinuxPlatform(), "right");
    TBlowfishEncryption highest(LinuxPlatform(), "right");

    const QString scrambled = dir.write("high.bin", plain);
    ASSERT_TRUE(high.EncryptFile(scrambled, false));
    const QString encrypted = dir.write("highest.bin", plain);
    ASSERT_TRUE(highest.EncryptFile(encrypted, false));
    const QByteArray scrambledBytes = ReadAll(scrambled);
    const QByteArray encryptedBytes = ReadAll(encrypted);

    const struct {
        const char* what;
        std::function<bool()> call;
        QString path;
        QByteArray bytes;
    } cases[] = {
        {"wrong password",
         [&] {
             TLockXorEncryption wrong(LinuxPlatform(), "wrong");
             return Silent(wrong, wrong.DecryptFile(scrambled));
         },
         scrambled, scrambledBytes},
        {"password differs in case",
         [&] {
             TLockXorEncryption other(LinuxPlatform(), "Right");
             return Silent(other, other.DecryptFile(scrambled));
         },
         scrambled, scrambledBytes},
        {"scrambled twice", [&] { return Silent(high, high.EncryptFile(scrambled, false)); },
         scrambled, scrambledBytes},
        {"scrambling an encrypted file",
         [&] { return Silent(high, high.EncryptFile(encrypted, false)); }, encrypted,
         encryptedBytes},
        {"unscrambling an encrypted file",
         [&] { return Silent(high, high.DecryptFile(encrypted)); }, encrypted, encryptedBytes},
        {"encrypting a scrambled file",
         [&] { return Silent(highest, highest.EncryptFile(scrambled, false)); }, scrambled,
         scrambledBytes},
        {"decrypting a scrambled file",
         [&] { return Silent(highest, highest.DecryptFile(scrambled)); }, scrambled,
         scrambledBytes},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(ReadAll(c.path), c.bytes) << c.what;
    }
    EXPECT_EQ(Names(dir.path()), (QStringList{"high.bin", "highest.bin"}));
}

// Content that only looks like a trailer to a three-byte test is still protected.
TEST_F(Scramble, ContentResemblingATrailerIsProtected) {
    QByteArray plain = PatternBytes(5000, 11);
    plain[5000 - 262] = 32;
    plain[5000 - 262 + 251] = 8;
    plain[5000 - 262 + 260] = 0;
    const QString path = dir.write("lookalike.bin", plain);
    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, false));
    ASSERT_TRUE(strategy.DecryptFile(path));
    EXPECT_EQ(ReadAll(path), plain);
}

TEST_F(Scramble, ReadOnlyAndTimesAreKept) {
    const QByteArray plain = PatternBytes(3000);
    const QString path = dir.write("ro.txt", plain);
    IFiles& files = *LinuxPlatform().files;
    const FileTimes times{1300000000111111111LL, 1200000000222222222LL};
    ASSERT_TRUE(files.setTimes(path, times));
    ASSERT_TRUE(files.setReadOnly(path, true));

    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    const QString coded = dir.file("726F2E747874.RN");
    FileTimes got;
    EXPECT_TRUE(files.isReadOnly(coded));
    ASSERT_TRUE(files.times(coded, got));
    EXPECT_EQ(got.modifyNs, times.modifyNs);

    ASSERT_TRUE(strategy.DecryptFile(coded));
    EXPECT_TRUE(files.isReadOnly(path));
    ASSERT_TRUE(files.times(path, got));
    EXPECT_EQ(got.modifyNs, times.modifyNs);
    EXPECT_EQ(ReadAll(path), plain);
}

TEST_F(Scramble, CodedFoldersCountOnlyBelowTheRoot) {
    // The protected folder itself lies below a folder whose name happens to contain ".RN".
    const QString root = dir.mkdir("Backup.RN/data");
    const QString plainSub = dir.write("Backup.RN/data/sub/a.txt", "plain one");
    const QString codedSub = dir.write("Backup.RN/data/old.RN/b.txt", "plain two");

    TLockXorEncryption rooted(LinuxPlatform(), "pw");
    rooted.SetRootFolder(root + "/");
    EXPECT_TRUE(rooted.EncryptFile(plainSub, true));
    EXPECT_TRUE(rooted.EncryptFile(codedSub, true));
    rooted.FinishPending();
    EXPECT_EQ(Names(root + "/sub"), QStringList{"612E747874.RN"});
    EXPECT_EQ(Names(root + "/old.RN"), QStringList{"b.txt"});
    EXPECT_EQ(ReadAll(codedSub), Scrambled("plain two") + Trailer(kScrambleTag, "pw"));
    ASSERT_TRUE(rooted.DecryptFile(codedSub));

    // Without a root only the file's own name counts.
    TLockXorEncryption unrooted(LinuxPlatform(), "pw");
    EXPECT_TRUE(unrooted.EncryptFile(codedSub, true));
    unrooted.FinishPending();
    EXPECT_EQ(Names(root + "/old.RN"), QStringList{"622E747874.RN"});
}

TEST_F(Scramble, LinksAreLeftAlone) {
    TempDir outside;
    const QByteArray plain = PatternBytes(4000);
    const QString target = outside.write("target.bin", plain);
    const QString link = dir.file("link.bin");
    ASSERT_TRUE(QFile::link(target, link));

    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_FALSE(strategy.EncryptFile(link, true));
    EXPECT_FALSE(strategy.DecryptFile(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), plain);
    EXPECT_EQ(Names(dir.path()), QStringList{"link.bin"});
}

TEST_F(Scramble, AFileLockedByAnotherProgramIsNotTouched) {
    const QByteArray plain = PatternBytes(100);
    const QString path = dir.write("busy.txt", plain);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    ::close(fd);
    EXPECT_EQ(ReadAll(path), plain);
    EXPECT_EQ(Names(dir.path()), QStringList{"busy.txt"});
}

// Disk full while scrambling: the failing write is the trailer's, and the fake charges every
// write, so only the flush can fail here without the restore failing too; the full-disk case
// itself runs on a small tmpfs with the tests that need root.
TEST_F(Scramble, AFailedFlushPutsTheFileBack) {
    FakePlatform fake;
    const QByteArray plain = PatternBytes(10000, 2);
    const QString path = dir.write("f.bin", plain);
    fake.files.failSync = [&](const QString& p) { return p == path; };
    TLockXorEncryption strategy(fake.platform(), "pw");
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    EXPECT_EQ(ReadAll(path), plain);
    EXPECT_EQ(Names(dir.path()), QStringList{"f.bin"});
}

TEST_F(Scramble, EmptyPasswordIsRefused) {
    const QString path = dir.write("f.bin", "content");
    TLockXorEncryption strategy(LinuxPlatform(), "");
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    EXPECT_EQ(ReadAll(path), "content");
}

TEST_F(Scramble, FailedRenameKeepsTheFileProtectedUnderItsName) {
    FakePlatform fake;
    fake.files.failMove = [](const QString&, const QString&) { return true; };
    const QByteArray plain = PatternBytes(500);
    const QString path = dir.write("a.txt", plain);
    TLockXorEncryption strategy(fake.platform(), "pw");
    EXPECT_TRUE(strategy.EncryptFile(path, true));
    EXPECT_EQ(ReadAll(path), Scrambled(plain) + Trailer(kScrambleTag, "pw"));
}

// The catalogue's text for a full disk for the time of a test; empty until a language is loaded.
class NoSpaceText {
public:
    explicit NoSpaceText(const QString& text) : m_saved(Msg_MFun_NoEnoughDiskSpace) {
        Msg_MFun_NoEnoughDiskSpace = text;
    }
    ~NoSpaceText() { Msg_MFun_NoEnoughDiskSpace = m_saved; }

private:
    QString m_saved;
};

const QString kWriteError = "iWroteIn<>NeedBufLen. Error write data to file:";

// The journal an unprotection needs cannot be written: the fixed text, and below it the cause
// when it is a full disk, in the catalogue's words.
TEST_F(Scramble, AJournalThatDoesNotFitSaysTheDiskIsFull) {
    const struct {
        const char* what;
        QString catalogue;
        std::function<void(FakeFiles&)> fail;
        QString cause; // empty: no second line
    } cases[] = {
        {"disk full", "Kein Platz auf dem Datenträger.", [](FakeFiles& f) { f.writeBudget = 0; },
         "\nKein Platz auf dem Datenträger."},
        {"disk full, no language loaded", "", [](FakeFiles& f) { f.writeBudget = 100; },
         "\nThere is no enough space on the disk."},
        {"flush fails", "Kein Platz.",
         [](FakeFiles& f) { f.failSync = [](const QString&) { return true; }; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        const QByteArray plain = PatternBytes(10000, 7);
        const QString path = local.write("a.txt", plain);
        ASSERT_TRUE(TLockXorEncryption(LinuxPlatform(), "pw").EncryptFile(path, true));
        const QString coded = local.file("612E747874.RN");
        const QByteArray protectedBytes = ReadAll(coded);

        NoSpaceText text(c.catalogue);
        FakePlatform fake;
        c.fail(fake.files);
        TLockXorEncryption strategy(fake.platform(), "pw");
        EXPECT_FALSE(strategy.DecryptFile(coded));
        EXPECT_EQ(strategy.TakeFailureText(), kWriteError + coded + c.cause);
        // Taken once; a later call that has nothing to say leaves none behind.
        EXPECT_EQ(strategy.TakeFailureText(), QString());
        EXPECT_FALSE(strategy.DecryptFile(coded));
        ASSERT_FALSE(strategy.TakeFailureText().isEmpty());
        EXPECT_FALSE(strategy.DecryptFile(local.file("missing.RN")));
        EXPECT_EQ(strategy.TakeFailureText(), QString());
        EXPECT_EQ(ReadAll(coded), protectedBytes);
        EXPECT_EQ(Names(local.path()), QStringList{"612E747874.RN"});
    }
}

// The disk fills up while the header is written, so far that not even the original bytes can
// go back: the message names the full disk, and the journal puts the file back once there is
// room.
TEST_F(Scramble, AHeaderThatDoesNotFitSaysTheDiskIsFullAndIsPutBack) {
    NoSpaceText text("No room.");
    const QByteArray plain = PatternBytes(10000, 8);
    const qint64 header = TLockXorEncryption::kHeaderLength;
    for (const bool protect : {true, false}) {
        SCOPED_TRACE(protect ? "protect" : "unprotect");
        // What the whole work writes, with the same names and sizes.
        qint64 whole = 0;
        {
            TempDir local;
            const QString path = local.write("a.txt", plain);
            if (!protect) {
                ASSERT_TRUE(TLockXorEncryption(LinuxPlatform(), "pw").EncryptFile(path, false));
            }
            FakePlatform fake;
            fake.files.writeBudget = qint64(1) << 40;
            TLockXorEncryption strategy(fake.platform(), "pw");
            ASSERT_TRUE(protect ? strategy.EncryptFile(path, false) : strategy.DecryptFile(path));
            strategy.FinishPending();
            whole = (qint64(1) << 40) - fake.files.writeBudget;
        }
        const qint64 journal = whole - header - (protect ? TFileLockTrailer::Size : 0);
        ASSERT_GT(journal, header);

        TempDir local;
        const QString path = local.write("a.txt", plain);
        if (!protect) {
            ASSERT_TRUE(TLockXorEncryption(LinuxPlatform(), "pw").EncryptFile(path, false));
        }
        const QByteArray before = ReadAll(path);
        {
            FakePlatform fake;
            fake.files.writeBudget = journal + 100; // a hundred bytes of the header fit
            TLockXorEncryption strategy(fake.platform(), "pw");
            EXPECT_FALSE(protect ? strategy.EncryptFile(path, false) : strategy.DecryptFile(path));
            EXPECT_EQ(strategy.TakeFailureText(), kWriteError + path + "\nNo room.");
            strategy.FinishPending();
        }
        const QStringList names = Names(local.path());
        const bool journalKept = names.size() == 2 && names.contains("a.txt") &&
                                 IsScrambleJournalName(names[0] == "a.txt" ? names[1] : names[0]);
        EXPECT_TRUE(ReadAll(path) == before || journalKept);

        // With room again, the next run in the folder finds the file as it was, or plain where
        // the journal put it back; either way the work can be done.
        TLockXorEncryption again(LinuxPlatform(), "pw");
        const bool done = protect ? again.EncryptFile(path, false) : again.DecryptFile(path);
        again.FinishPending();
        EXPECT_TRUE(done || (!protect && journalKept));
        EXPECT_EQ(ReadAll(path), protect ? Scrambled(plain) + Trailer(kScrambleTag, "pw") : plain);
        EXPECT_EQ(Names(local.path()), QStringList{"a.txt"});
    }
}

} // namespace
} // namespace qv

// Files both levels treat apart: names that cannot be coded, names that look like the program's
// temporary files, files with other names (hard links), and what the Highest level's new files
// carry over besides the content.

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/obj_LockXorEncryption.h"
#include "platform/fake/FakePlatform.h"
#include "tests/crypto/TrailerBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qv {
namespace {

using test::Names;
using test::PatternBytes;
using test::ReadAll;
using test::TempDir;
using test::Trailer;

struct Level {
    const char* name;
    int strength;
    const char* tag;
};

// Every test below loops over both rows: High runs the scramble strategy and expects kScrambleTag
// in its trailer, while Highest runs Blowfish and expects kBlowfishTag.
const Level kLevels[] = {{"High", EM_Scramble, kScrambleTag},
                         {"Highest", EM_Blowfish, kBlowfishTag}};

// The password is always "pw", the same one each Trailer(level.tag, "pw") check expects. The root
// folder is set before the strategy is handed out.
std::unique_ptr<TEncryption> Strategy(int strength, const Platform& p, const QString& root) {
    std::unique_ptr<TEncryption> s = SelectStrategy(quint8(strength), "pw", p);
    s->SetRootFolder(root);
    return s;
}

// Encrypts and decrypts with a fresh strategy each time, as separate runs would.
bool Encrypt(int strength, const Platform& p, const QString& root, const QString& path) {
    // FinishPending runs whatever EncryptFile returned. The value passed back is EncryptFile's
    // result alone, so a failure inside FinishPending shows only in the files on disk.
    std::unique_ptr<TEncryption> s = Strategy(strength, p, root);
    const bool done = s->EncryptFile(path, true);
    s->FinishPending();
    return done;
}

bool Decrypt(int strength, const Platform& p, const QString& root, const QString& path) {
    std::unique_ptr<TEncryption> s = Strategy(strength, p, root);
    const bool done = s->DecryptFile(path);
    s->FinishPending();
    return done;
}

// ---------------------------------------------------------------------------------------------

struct OwnNameCase {
    // Printed in the trace, so that a failure names the case.
    const char* what;
    QString relative; // below the root
};

// Six paths, all below the root. The first two are long single names: 102 'n' plus ".txt" makes
// 106 units, and 196 'm' plus ".txt" makes 200. The others carry ".RN" in a file or folder name
// without being a name that decodes.
QList<OwnNameCase> OwnNameCases() {
    return {
        {"name of 106 units", "sub/" + QString(102, 'n') + ".txt"},
        {"name of 200 units", QString(196, 'm') + ".txt"},
        {"name with .RN that does not decode", "x.RN.txt"},
        {"coded-looking name that does not decode", "zz.RN"},
        {"in a folder named x.RN", "x.RN/a.txt"},
        {"in a folder below one named x.RN", "x.RN/deeper/b.bin"},
    };
}

// A name that cannot be coded keeps it: the file is protected where it is, comes back
// byte-identical, and a second protection leaves it alone and counts as done.
TEST(OwnNames, ProtectedUnderTheirOwnNameAndBack) {
    // Each level is paired with each case, and every pair gets its own fresh TempDir.
    for (const Level& level : kLevels)
        for (const OwnNameCase& c : OwnNameCases()) {
            SCOPED_TRACE(testing::Message() << level.name << ", " << c.what);
            TempDir dir;
            const QString root = dir.mkdir("data");
            // 9000 bytes is more than the 8191 compared further down, so that comparison sees only
            // changed bytes.
            const QByteArray plain = PatternBytes(9000, 21);
            const QString path = dir.write("data/" + c.relative, plain);
            const QString folder = QFileInfo(path).path();
            // The folder's listing is taken before any work, so a rename or a left-over file
            // anywhere in it shows up as a difference.
            const QStringList names = Names(folder);

            ASSERT_TRUE(Encrypt(level.strength, LinuxPlatform(), root, path));
            EXPECT_EQ(Names(folder), names);
            const QByteArray protectedBytes = ReadAll(path);
            EXPECT_EQ(protectedBytes.right(TFileLockTrailer::Size), Trailer(level.tag, "pw"));
            // The file grows by the trailer alone, plus the Blowfish header at Highest. For 9000
            // plain bytes that is 9000 + Size at High and 9000 + Size + kHeaderSize at Highest.
            EXPECT_EQ(protectedBytes.size(),
                      plain.size() + TFileLockTrailer::Size +
                          (level.strength == EM_Blowfish ? TBlowfishEncryption::kHeaderSize : 0));
            // The content itself must have changed; a trailer appended to untouched bytes would
            // not pass.
            EXPECT_NE(protectedBytes.left(8191), plain.left(8191));

            // Protecting an already protected file returns true, and the bytes must match the
            // first result exactly.
            EXPECT_TRUE(Encrypt(level.strength, LinuxPlatform(), root, path));
            EXPECT_EQ(ReadAll(path), protectedBytes);

            ASSERT_TRUE(Decrypt(level.strength, LinuxPlatform(), root, path));
            EXPECT_EQ(Names(folder), names);
            EXPECT_EQ(ReadAll(path), plain);
        }
}

// Only this protection counts as done: another level's or password's file is refused as it is,
// and so is a name unprotection would change (it decodes to another name).
TEST(OwnNames, RefusedWhenNotTheirOwnProtectionOrTheNameWouldChange) {
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        TempDir dir;
        const QString root = dir.mkdir("data");
        const QByteArray plain = PatternBytes(3000, 22);
        // Four refused files. The first two are protected below at the same level with another
        // password, and at the other level with "pw". The last two stay plain and have names the
        // test groups as ones unprotection would change.
        const QString otherPassword = dir.write("data/x.RN/other.bin", plain);
        const QString otherLevel = dir.write("data/x.RN/level.bin", plain);
        const QString decodes = dir.write("data/41.RN", plain);
        const QString dropsBF = dir.write("data/x.RN/report.bf.txt", plain);
        // Built by hand rather than through Encrypt, because Encrypt always uses "pw".
        std::unique_ptr<TEncryption> foreign =
            SelectStrategy(quint8(level.strength), "other", LinuxPlatform());
        foreign->SetRootFolder(root);
        ASSERT_TRUE(foreign->EncryptFile(otherPassword, true));
        foreign->FinishPending();
        // The other level is simply the one this iteration is not.
        const int otherStrength = level.strength == EM_Blowfish ? EM_Scramble : EM_Blowfish;
        ASSERT_TRUE(Encrypt(otherStrength, LinuxPlatform(), root, otherLevel));

        // For each file, the bytes it must still hold after the refusal: protected bytes for the
        // two foreign files, plain bytes for the other two.
        const struct {
            QString path;
            QByteArray bytes;
        } cases[] = {{otherPassword, ReadAll(otherPassword)},
                     {otherLevel, ReadAll(otherLevel)},
                     {decodes, plain},
                     {dropsBF, plain}};
        // Both the root and the x.RN folder are listed, since the four files sit in the two of
        // them.
        const QStringList names = Names(root), inner = Names(root + "/x.RN");
        for (const auto& c : cases) {
            EXPECT_FALSE(Encrypt(level.strength, LinuxPlatform(), root, c.path))
                << c.path.toStdString();
            EXPECT_EQ(ReadAll(c.path), c.bytes) << c.path.toStdString();
        }
        EXPECT_EQ(Names(root), names);
        EXPECT_EQ(Names(root + "/x.RN"), inner);
    }
}

// Cut short after any change, the name holds the whole plain file or the whole protected one
// (Highest), or a state the journal puts back (High); running again and unprotecting gives the
// plain file back under its name.
TEST(OwnNames, EveryKillPointLeavesTheFileWhole) {
    const QByteArray plain = PatternBytes(20000, 23);
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        // The first pass runs to the end on a counting fake in a throwaway folder, only to learn
        // how many changes a full protection makes.
        qint64 total = 0;
        {
            TempDir dir;
            const QString root = dir.mkdir("data");
            const QString path = dir.write("data/x.RN/a.txt", plain);
            FakePlatform fake;
            ASSERT_TRUE(Encrypt(level.strength, fake.platform(), root, path));
            total = fake.files.changes;
        }
        // At least two changes are needed for any cut to fall between changes.
        ASSERT_GT(total, 1);
        // With changesLeft = k, the fake lets k changes through and stops every later one, so k
        // runs from a kill before anything was changed to a kill just before the last change.
        for (qint64 k = 0; k < total; ++k) {
            SCOPED_TRACE(k);
            TempDir dir;
            const QString root = dir.mkdir("data");
            const QString path = dir.write("data/x.RN/a.txt", plain);
            {
                FakePlatform fake;
                fake.files.changesLeft = k;
                // The result is ignored, since the run is cut short on purpose.
                Encrypt(level.strength, fake.platform(), root, path);
            }
            // Only Highest is checked right after the kill. It must show the single name holding
            // either the plain bytes or a complete protected file, 16 bytes plus the trailer
            // longer than the plain one.
            if (level.strength == EM_Blowfish) {
                EXPECT_EQ(Names(root + "/x.RN"), QStringList{"a.txt"});
                const QByteArray now = ReadAll(path);
                if (now != plain) {
                    EXPECT_EQ(now.size(), plain.size() + 16 + TFileLockTrailer::Size);
                    EXPECT_EQ(now.right(TFileLockTrailer::Size), Trailer(level.tag, "pw"));
                }
            }
            // Running again must complete the protection whatever the kill left behind; the
            // decryption after it must give back the plain file under its name.
            EXPECT_TRUE(Encrypt(level.strength, LinuxPlatform(), root, path));
            EXPECT_EQ(ReadAll(path).right(TFileLockTrailer::Size), Trailer(level.tag, "pw"));
            ASSERT_TRUE(Decrypt(level.strength, LinuxPlatform(), root, path));
            EXPECT_EQ(Names(root + "/x.RN"), QStringList{"a.txt"});
            EXPECT_EQ(ReadAll(path), plain);
        }
    }
}

// ---------------------------------------------------------------------------------------------

// A user's file named like one of the program's temporary files is the user's data.
TEST(LookAlikes, NamesLikeTemporaryFilesAreProtectedLikeAnyOther) {
    // Each name is first checked to pass IsTemporaryFileName, so the test really covers
    // look-alikes.
    const QStringList names = {".a.txt.qvtmp-3k4j5l", "..qvjournal-00112233aabbccdd.qvtmp-zz",
                               ".settings.ini.qvtmp-3k4j5l6m7n8p9"};
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        TempDir dir;
        const QString root = dir.mkdir("data");
        QList<QByteArray> contents;
        for (int i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(IsTemporaryFileName(names[i]));
            // Each file gets a different size (5000 + i) and seed (30 + i), so files swapped or
            // mixed up on the way back would be caught.
            contents.append(PatternBytes(5000 + i, 30 + quint32(i)));
            dir.write("data/" + names[i], contents.last());
        }
        // This file is never handed to the strategy and must end up unchanged.
        dir.write("data/plain.txt", "beside them");
        std::unique_ptr<TEncryption> s = Strategy(level.strength, LinuxPlatform(), root);
        QStringList coded;
        for (const QString& name : names) {
            QString to;
            // The coded path is worked out before protection and is where each protected file is
            // then looked for.
            ASSERT_TRUE(TEncryption::GetEncodedName(root + "/" + name, to));
            coded.append(to);
            // A single strategy protects all three files, and FinishPending runs once after the
            // last.
            EXPECT_TRUE(s->EncryptFile(root + "/" + name, true)) << name.toStdString();
        }
        s->FinishPending();
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_FALSE(QFile::exists(root + "/" + names[i])) << names[i].toStdString();
            EXPECT_EQ(ReadAll(coded[i]).right(TFileLockTrailer::Size), Trailer(level.tag, "pw"));
        }
        // A separate strategy unprotects, as a later run would.
        std::unique_ptr<TEncryption> back = Strategy(level.strength, LinuxPlatform(), root);
        for (const QString& path : coded)
            EXPECT_TRUE(back->DecryptFile(path)) << path.toStdString();
        back->FinishPending();
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(ReadAll(root + "/" + names[i]), contents[i]) << names[i].toStdString();
        EXPECT_EQ(ReadAll(root + "/plain.txt"), "beside them");
    }
}

// ---------------------------------------------------------------------------------------------

// A file with a second name outside the folder: High would change it in place through both
// names, so it stays plain and fails; Highest writes it anew, and the other name keeps its bytes.
TEST(HardLinks, TheOtherNameNeverSeesTheWork) {
    const QByteArray plain = PatternBytes(12000, 40);
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        // Two temporary folders, so the second name lies outside the root.
        TempDir dir, outside;
        const QString root = dir.mkdir("data");
        const QString other = outside.write("other.bin", plain);
        const QString path = dir.file("data/a.txt");
        // The second name for the same file is made here; data/a.txt did not exist before the
        // link.
        ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
                  0);
        std::unique_ptr<TEncryption> s = Strategy(level.strength, LinuxPlatform(), root);
        const bool done = s->EncryptFile(path, true);
        s->FinishPending();
        // The outside name is checked straight after the work and again after the unprotection at
        // the end.
        EXPECT_EQ(ReadAll(other), plain);
        // At High the call fails, and both the bytes and the folder's listing stay as they were.
        if (level.strength == EM_Scramble) {
            EXPECT_FALSE(done);
            EXPECT_EQ(ReadAll(path), plain);
            EXPECT_EQ(Names(root), QStringList{"a.txt"});
        } else {
            ASSERT_TRUE(done);
            // At Highest the file is written anew under its coded name, and the link's name inside
            // the folder is gone.
            EXPECT_EQ(Names(root), QStringList{"612E747874.RN"});
            ASSERT_TRUE(Decrypt(level.strength, LinuxPlatform(), root, root + "/612E747874.RN"));
            EXPECT_EQ(ReadAll(path), plain);
        }
        EXPECT_EQ(ReadAll(other), plain);
    }
}

// ---------------------------------------------------------------------------------------------

QByteArray Xattr(const QString& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, int(n));
}

// The mask 07777 keeps the set-ID and sticky bits along with the permissions; a failed stat gives
// 0.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The Highest level's new files take their source's mode and extended attributes, both ways.
TEST(Metadata, ModeAndAttributesSurviveTheHighestLevel) {
    // The modes include one with the set-user-ID bit (04750), and the first case sets no attribute
    // at all.
    const struct {
        mode_t mode;
        QByteArray xattr; // empty: none set
    } cases[] = {{0600, {}}, {0640, "kept value"}, {04750, "set-ID too"}};
    for (const auto& c : cases) {
        // The mode is printed in octal, as in 4750.
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        TempDir dir;
        const QByteArray plain = PatternBytes(7000, 41);
        const QString path = dir.write("a.txt", plain);
        // The attribute is set only when the case has one. If the filesystem rejects user
        // attributes with ENOTSUP, the case is skipped; any other error fails the test.
        if (!c.xattr.isEmpty() && ::setxattr(QFile::encodeName(path).constData(), "user.qv",
                                             c.xattr.constData(), size_t(c.xattr.size()), 0) != 0) {
            ASSERT_EQ(errno, ENOTSUP);
            GTEST_SKIP() << "no user extended attributes here";
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        // The value the attribute must read back as on both new files.
        const QByteArray xattr = c.xattr.isEmpty() ? QByteArray("<none>") : c.xattr;

        // Built directly with no root folder set; the coded file is expected beside the source in
        // the temporary folder.
        TBlowfishEncryption strategy(LinuxPlatform(), "pw");
        ASSERT_TRUE(strategy.EncryptFile(path, true));
        const QString coded = dir.file("612E747874.RN");
        EXPECT_EQ(ModeOf(coded), c.mode);
        EXPECT_EQ(Xattr(coded, "user.qv"), xattr);

        ASSERT_TRUE(strategy.DecryptFile(coded));
        EXPECT_EQ(ReadAll(path), plain);
        EXPECT_EQ(ModeOf(path), c.mode);
        EXPECT_EQ(Xattr(path, "user.qv"), xattr);
    }
}

// Metadata that cannot be carried does not lose the file: protection goes through and is
// reported as failed; unprotection gives the content back.
class NoMetadataFiles : public FakeFiles {
public:
    using FakeFiles::FakeFiles;
    // Every metadata copy made through this files object fails, while every other operation goes
    // to the wrapped files.
    bool copyMetadata(const QString&, IFile&) override { return false; }
};

TEST(Metadata, AFailedCopyIsReportedAndLosesNothing) {
    TempDir dir;
    const QByteArray plain = PatternBytes(5000, 42);
    const QString path = dir.write("a.txt", plain);
    FakePlatform fake;
    // Real Linux file operations, with only the metadata copy failing, alongside the fake
    // platform's volumes and system.
    NoMetadataFiles files(*LinuxPlatform().files);
    const Platform p{&files, &fake.volumes, &fake.system};
    TBlowfishEncryption strategy(p, "pw");
    // The call reports failure, yet the file is already protected under its coded name and is the
    // only entry left in the folder; unprotection must bring back the original name and bytes.
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    const QString coded = dir.file("612E747874.RN");
    EXPECT_EQ(Names(dir.path()), QStringList{"612E747874.RN"});
    EXPECT_EQ(ReadAll(coded).right(TFileLockTrailer::Size), Trailer(kBlowfishTag, "pw"));
    EXPECT_TRUE(strategy.DecryptFile(coded));
    EXPECT_EQ(Names(dir.path()), QStringList{"a.txt"});
    EXPECT_EQ(ReadAll(path), plain);
}

} // namespace
} // namespace qv

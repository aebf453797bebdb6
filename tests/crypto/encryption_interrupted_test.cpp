// Work cut short at any point, as by a kill: the same walk again and then a complete
// unprotection give every file back under its own name with its exact content, and nothing else.
// The fake platform stops every change to the disk after the k-th, which leaves the disk exactly
// as a kill at that point would; a write may also be cut in half.

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/ScrambleJournal.h"
#include "crypto/obj_LockXorEncryption.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::TempDir;

using Tree = QMap<QString, QByteArray>; // relative path -> content, "<dir>" for folders

void AddTree(const QString& root, const QString& relative, Tree& out) {
    const QDir dir(relative.isEmpty() ? root : root + '/' + relative);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString rel = relative.isEmpty() ? info.fileName() : relative + '/' + info.fileName();
        if (info.isDir()) {
            out[rel] = "<dir>";
            AddTree(root, rel, out);
        } else {
            out[rel] = ReadAll(info.filePath()) +
                       (info.permissions() & QFile::WriteOwner ? "" : "<read-only>");
        }
    }
}

Tree Snapshot(const QString& root) {
    Tree out;
    AddTree(root, QString(), out);
    return out;
}

// The walker's order: a folder's entries as listed, a subfolder walked where it is met.
void Walk(IFiles& files, const QString& folder, const std::function<void(const QString&)>& onFile) {
    QList<DirEntry> entries;
    ASSERT_TRUE(files.list(folder, entries));
    for (const DirEntry& e : std::as_const(entries)) {
        if (e.kind == EntryKind::Folder)
            Walk(files, folder + '/' + e.name, onFile);
        else if (e.kind == EntryKind::File)
            onFile(folder + '/' + e.name);
    }
}

std::unique_ptr<TEncryption> Strategy(int level, const Platform& p) {
    if (level == EM_Scramble)
        return std::make_unique<TLockXorEncryption>(p, "pw");
    return std::make_unique<TBlowfishEncryption>(p, "pw");
}

// One walk of a strategy over root, ended as the engine ends it.
void WalkOnce(int level, bool protect, const Platform& p, const QString& root) {
    std::unique_ptr<TEncryption> strategy = Strategy(level, p);
    strategy->SetRootFolder(root);
    Walk(*p.files, root, [&](const QString& path) {
        if (protect)
            strategy->EncryptFile(path, true);
        else
            strategy->DecryptFile(path);
    });
    strategy->FinishPending();
}

// Files of every size class the levels treat apart, in two folders, one of them read-only.
Tree MakeFolder(const TempDir& dir) {
    dir.write("data/empty", "");
    dir.write("data/a.txt", "short plain text");
    dir.write("data/8191", PatternBytes(8191, 1));
    dir.write("data/sub/big.bin", PatternBytes(20000, 2));
    const QString readOnly = dir.write("data/sub/read only.txt", PatternBytes(3000, 3));
    EXPECT_TRUE(LinuxPlatform().files->setReadOnly(readOnly, true));
    return Snapshot(dir.file("data"));
}

struct Interruption {
    const char* level;
    int strength;
    bool protect;
};

const Interruption kInterruptions[] = {
    {"High, protect", EM_Scramble, true},
    {"High, unprotect", EM_Scramble, false},
    {"Highest, protect", EM_Blowfish, true},
    {"Highest, unprotect", EM_Blowfish, false},
};

TEST(Interrupted, EveryKillPointIsRecoveredByRunningAgain) {
    for (const Interruption& c : kInterruptions) {
        SCOPED_TRACE(c.level);
        // How many changes the whole walk makes.
        qint64 total = 0;
        {
            TempDir dir;
            MakeFolder(dir);
            if (!c.protect)
                WalkOnce(c.strength, true, LinuxPlatform(), dir.file("data"));
            FakePlatform fake;
            WalkOnce(c.strength, c.protect, fake.platform(), dir.file("data"));
            total = fake.files.changes;
        }
        ASSERT_GT(total, 10);
        for (qint64 k = 0; k < total; ++k)
            for (const bool torn : {false, true}) {
                SCOPED_TRACE(testing::Message() << "killed after " << k << " of " << total
                                                << " changes" << (torn ? ", torn write" : ""));
                TempDir dir;
                const Tree before = MakeFolder(dir);
                const QString root = dir.file("data");
                if (!c.protect)
                    WalkOnce(c.strength, true, LinuxPlatform(), root);
                {
                    FakePlatform fake;
                    fake.files.changesLeft = k;
                    fake.files.tornWrite = torn;
                    WalkOnce(c.strength, c.protect, fake.platform(), root);
                    ASSERT_EQ(fake.files.changes, k);
                }
                WalkOnce(c.strength, c.protect, LinuxPlatform(), root);
                WalkOnce(c.strength, false, LinuxPlatform(), root);
                ASSERT_EQ(Snapshot(root), before);
            }
    }
}

// Running again right after the kill, without the complete unprotection, finishes the job: every
// file protected, none plain, no journal or temporary left.
TEST(Interrupted, RunningProtectAgainProtectsEveryFile) {
    for (const Interruption& c : kInterruptions) {
        if (!c.protect)
            continue;
        SCOPED_TRACE(c.level);
        qint64 total = 0;
        {
            TempDir dir;
            MakeFolder(dir);
            FakePlatform fake;
            WalkOnce(c.strength, true, fake.platform(), dir.file("data"));
            total = fake.files.changes;
        }
        for (qint64 k = 0; k < total; ++k) {
            SCOPED_TRACE(k);
            TempDir dir;
            const Tree before = MakeFolder(dir);
            const QString root = dir.file("data");
            {
                FakePlatform fake;
                fake.files.changesLeft = k;
                WalkOnce(c.strength, true, fake.platform(), root);
            }
            WalkOnce(c.strength, true, LinuxPlatform(), root);
            const Tree protectedTree = Snapshot(root);
            QStringList names = protectedTree.keys();
            names.removeAll("sub");
            ASSERT_EQ(names.size(), 5);
            for (const QString& name : std::as_const(names)) {
                EXPECT_TRUE(name.endsWith(".RN")) << name.toStdString();
                EXPECT_TRUE(protectedTree[name].contains(c.strength == EM_Scramble ? "LockHead"
                                                                                   : "BlowFish"))
                    << name.toStdString();
            }
            WalkOnce(c.strength, false, LinuxPlatform(), root);
            EXPECT_EQ(Snapshot(root), before);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The High level's journal

TEST(Journal, ReadsBackWhatWasWrittenAndNothingElse) {
    TScrambleJournalEntry a;
    a.PlainName = QString::fromUtf8("naïve résumé.txt");
    a.ProtectedName = "6E61C3AF7665.RN";
    a.PlainLength = 9000;
    a.PlainHeader = PatternBytes(8191, 4);
    a.Trailer = PatternBytes(TFileLockTrailer::Size, 5);
    a.Times = FileTimes{1234567890123456789LL, -5};
    a.ReadOnly = true;
    TScrambleJournalEntry b;
    b.PlainName = b.ProtectedName = "same";
    b.StartsProtected = true;
    b.Trailer = QByteArray(TFileLockTrailer::Size, '\0');
    const QByteArray bytes = BuildScrambleJournal({a, b});

    QList<TScrambleJournalEntry> read;
    ASSERT_TRUE(ParseScrambleJournal(bytes, read));
    EXPECT_EQ(read, (QList<TScrambleJournalEntry>{a, b}));

    // Cut short anywhere, or any byte changed: not a journal.
    for (int size = 0; size < bytes.size(); size += 97)
        EXPECT_FALSE(ParseScrambleJournal(bytes.left(size), read)) << size;
    for (int at = 0; at < bytes.size(); at += 89) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 1);
        EXPECT_FALSE(ParseScrambleJournal(changed, read)) << at;
    }
    // A name that would lead out of its folder is never taken, whatever the digest says.
    TScrambleJournalEntry escape = a;
    escape.PlainName = "../outside";
    EXPECT_FALSE(ParseScrambleJournal(BuildScrambleJournal({escape}), read));

    EXPECT_TRUE(IsScrambleJournalName(NewScrambleJournalName()));
    EXPECT_NE(NewScrambleJournalName(), NewScrambleJournalName());
    for (const char* name : {".qvjournal-0123456789abcde", ".qvjournal-0123456789ABCDEF",
                             "qvjournal-0123456789abcdef", ".qvjournal-0123456789abcdef0"})
        EXPECT_FALSE(IsScrambleJournalName(name)) << name;
}

class JournalFolder : public ::testing::Test {
protected:
    // A journal for the protection of name in data, as a batch writes it before touching it.
    QString WriteJournalFor(const QString& name, const QByteArray& plain) {
        TScrambleJournalEntry e;
        e.PlainName = name;
        e.ProtectedName = QString::fromLatin1(ToAnsi(name).toHex().toUpper()) + ".RN";
        e.PlainLength = plain.size();
        e.PlainHeader = plain.left(8191);
        const TFileLockTrailer t = TFileLockTrailer::Make(kScrambleTag, "pw");
        e.Trailer = QByteArray(reinterpret_cast<const char*>(t.bytes.data()), t.Size);
        EXPECT_TRUE(LinuxPlatform().files->times(dir.file("data/" + name), e.Times));
        const QString path = dir.file("data/" + NewScrambleJournalName());
        EXPECT_TRUE(LinuxPlatform().files->writeFileAtomic(path, BuildScrambleJournal({e})));
        return path;
    }
    TempDir dir;
};

TEST_F(JournalFolder, AJournalWhoseFileIsGoneOrChangedIsDroppedAndTheFolderWorkedOn) {
    const QByteArray plain = PatternBytes(5000, 7);
    dir.write("data/gone.txt", plain);
    const QString gone = WriteJournalFor("gone.txt", plain);
    ASSERT_TRUE(QFile::remove(dir.file("data/gone.txt")));
    // Another file under the name now: other bytes than the journal knows, left as they are.
    dir.write("data/changed.txt", plain);
    const QString changed = WriteJournalFor("changed.txt", plain);
    const QByteArray other = PatternBytes(5000, 8);
    dir.write("data/changed.txt", other);
    dir.write("data/next.txt", "next");

    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_TRUE(strategy.EncryptFile(dir.file("data/next.txt"), true));
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_FALSE(QFile::exists(changed));
    EXPECT_EQ(ReadAll(dir.file("data/changed.txt")), other);
    EXPECT_TRUE(strategy.Unresolved().isEmpty());
    EXPECT_TRUE(strategy.DecryptFile(dir.file("data/6E6578742E747874.RN")));
    EXPECT_EQ(Snapshot(dir.file("data")), (Tree{{"changed.txt", other}, {"next.txt", "next"}}));
}

TEST_F(JournalFolder, AFileNamedLikeAJournalThatIsNotOneStays) {
    const QString lookalike = dir.write("data/.qvjournal-0123456789abcdef", "someone's notes");
    dir.write("data/a.txt", "plain");
    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_TRUE(strategy.EncryptFile(dir.file("data/a.txt"), true));
    EXPECT_FALSE(strategy.EncryptFile(lookalike, true));
    EXPECT_TRUE(strategy.DecryptFile(dir.file("data/612E747874.RN")));
    EXPECT_EQ(Snapshot(dir.file("data")),
              (Tree{{".qvjournal-0123456789abcdef", "someone's notes"}, {"a.txt", "plain"}}));
}

// A journal that cannot be applied keeps its folder as it is: the half-done file is not touched
// again, the journal stays, and the folder is reported; a later run applies it.
TEST_F(JournalFolder, AJournalThatCannotBeAppliedKeepsTheFolderAsItIs) {
    const QByteArray plain = PatternBytes(9000, 9);
    dir.write("data/doc.bin", plain);
    dir.write("data/other.txt", "other");
    const QString journal = WriteJournalFor("doc.bin", plain);
    // Half done: the header masked, no trailer yet.
    QByteArray half = plain;
    for (int i = 0; i < 8191; ++i)
        half[i] = char(half[i] ^ 0x5B);
    dir.write("data/doc.bin", half);

    FakePlatform fake;
    fake.files.inUse = {dir.file("data/doc.bin")};
    {
        TLockXorEncryption strategy(fake.platform(), "pw");
        EXPECT_FALSE(strategy.DecryptFile(dir.file("data/doc.bin")));
        EXPECT_FALSE(strategy.EncryptFile(dir.file("data/other.txt"), true));
        EXPECT_EQ(strategy.Unresolved(), QStringList{dir.file("data")});
    }
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_EQ(ReadAll(dir.file("data/doc.bin")), half);
    EXPECT_EQ(ReadAll(dir.file("data/other.txt")), "other");

    TLockXorEncryption later(LinuxPlatform(), "pw");
    EXPECT_FALSE(later.DecryptFile(dir.file("data/other.txt"))); // plain: nothing to do
    EXPECT_TRUE(later.Unresolved().isEmpty());
    EXPECT_EQ(Snapshot(dir.file("data")), (Tree{{"doc.bin", plain}, {"other.txt", "other"}}));
}

// A file the journal finds plain, or wholly protected, needs no writing: one that another program
// holds does not stop the journal from being settled, nor the folder from being worked on.
TEST_F(JournalFolder, FilesFoundWholeNeedNoWriting) {
    const QByteArray plain = PatternBytes(9000, 14);
    QByteArray whole = plain;
    for (int i = 0; i < 8191; ++i)
        whole[i] = char(whole[i] ^ 0x5B);
    const TFileLockTrailer t = TFileLockTrailer::Make(kScrambleTag, "pw");
    whole += QByteArray(reinterpret_cast<const char*>(t.bytes.data()), t.Size);
    for (const QByteArray& found : {plain, whole}) {
        SCOPED_TRACE(found.size());
        const QString next = dir.write("data/next.txt", "next");
        ASSERT_TRUE(TLockXorEncryption(LinuxPlatform(), "pw").EncryptFile(next, true));
        dir.write("data/held.bin", plain);
        const QString journal = WriteJournalFor("held.bin", plain);
        dir.write("data/held.bin", found);
        FakePlatform fake;
        fake.files.inUse = {dir.file("data/held.bin")};
        TLockXorEncryption strategy(fake.platform(), "pw");
        EXPECT_TRUE(strategy.DecryptFile(dir.file("data/6E6578742E747874.RN")));
        strategy.FinishPending();
        EXPECT_TRUE(strategy.Unresolved().isEmpty());
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(Snapshot(dir.file("data")), (Tree{{"held.bin", found}, {"next.txt", "next"}}));
    }
}

// Writes that cannot be flushed are not trusted: the whole batch goes back to plain, the files
// reported protected before are named, and the one in hand fails.
TEST_F(JournalFolder, ABatchThatCannotBeFlushedGoesBackToPlain) {
    for (const bool protect : {true, false}) {
        SCOPED_TRACE(protect ? "protect" : "unprotect");
        TempDir local;
        const Tree before = [&] {
            for (int i = 0; i < 4; ++i)
                local.write(QString("data/f%1").arg(i), PatternBytes(3000 + i, 20 + i));
            return Snapshot(local.file("data"));
        }();
        if (!protect)
            WalkOnce(EM_Scramble, true, LinuxPlatform(), local.file("data"));
        const Tree start = Snapshot(local.file("data"));

        // The disk fails once the batch's journal is written.
        FakePlatform fake;
        bool failing = false;
        fake.files.failSync = [&](const QString& path) {
            return failing && path == local.file("data");
        };
        TLockXorEncryption strategy(fake.platform(), "pw");
        QStringList reported, failed;
        Walk(fake.files, local.file("data"), [&](const QString& path) {
            const bool ok = protect ? strategy.EncryptFile(path, true) : strategy.DecryptFile(path);
            (ok ? reported : failed).append(path);
            failing = true;
        });
        strategy.FinishPending();
        EXPECT_EQ(Snapshot(local.file("data")), before);
        if (protect) {
            // Each file either failed at once or is named as put back afterwards.
            QStringList late = strategy.TakeLateFailures();
            late.sort();
            reported.sort();
            EXPECT_EQ(failed.size(), 1);
            EXPECT_EQ(late, reported);
        } else {
            EXPECT_NE(start, before);
            EXPECT_TRUE(failed.isEmpty());
            EXPECT_TRUE(strategy.TakeLateFailures().isEmpty());
        }
        EXPECT_TRUE(strategy.Unresolved().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// The Highest level's copies

// The source and a complete copy of it under the other name: a run that was cut short before the
// source went. The copy is proven before the source goes; a file under that name that is not a
// copy is someone else's, and both stay.
TEST(CopiesBesideTheSource, GoOnlyWhenProvenTheSame) {
    const QByteArray plain = PatternBytes(30000, 11);
    const QString coded = "612E747874.RN";
    // A complete protected copy of content under the coded name, and the plain file.
    auto both = [&](const TempDir& dir, const QByteArray& content) {
        const QString path = dir.write("s/a.txt", content);
        TBlowfishEncryption strategy(LinuxPlatform(), "pw");
        EXPECT_TRUE(strategy.EncryptFile(path, true));
        dir.write("s/a.txt", plain);
        return ReadAll(dir.file("s/" + coded));
    };
    const struct {
        const char* what;
        QByteArray copyOf;
        bool protect;
        bool proven;
    } cases[] = {
        {"protect, copy of the plain file", plain, true, true},
        {"protect, another file's", PatternBytes(30000, 12), true, false},
        {"protect, cut short", plain.left(29999), true, false},
        {"unprotect, plain copy of the protected file", plain, false, true},
        {"unprotect, another file", PatternBytes(30000, 12), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QByteArray protectedBytes = both(dir, c.copyOf);
        TBlowfishEncryption strategy(LinuxPlatform(), "pw");
        const QString folder = dir.file("s");
        if (c.protect) {
            EXPECT_EQ(strategy.EncryptFile(folder + "/a.txt", true), c.proven);
            const Tree expected = c.proven ? Tree{{coded, protectedBytes}}
                                           : Tree{{coded, protectedBytes}, {"a.txt", plain}};
            EXPECT_EQ(Snapshot(folder), expected);
        } else {
            EXPECT_TRUE(strategy.DecryptFile(folder + '/' + coded));
            const Tree after = Snapshot(folder);
            if (c.proven) {
                EXPECT_EQ(after, (Tree{{"a.txt", plain}}));
            } else {
                // Decrypted beside the other file, which keeps its name.
                EXPECT_EQ(after.size(), 2);
                EXPECT_EQ(after.value("a.txt"), plain);
                const QStringList names = after.keys();
                const QString other = names[0] == "a.txt" ? names[1] : names[0];
                EXPECT_TRUE(other.startsWith("a.txt_")) << other.toStdString();
                EXPECT_EQ(after.value(other), c.copyOf);
            }
        }
    }
}

// A plain copy left beside another file of the plain name by a cut-short run is found again
// instead of a third copy being made.
TEST(CopiesBesideTheSource, ACopyBesideATakenNameIsFoundAgain) {
    TempDir dir;
    const QByteArray plain = PatternBytes(12000, 13);
    const QString path = dir.write("a.txt", plain);
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    dir.write("a.txt", "someone else's");
    dir.write("a.txt_42", plain);
    ASSERT_TRUE(strategy.DecryptFile(dir.file("612E747874.RN")));
    EXPECT_EQ(Snapshot(dir.path()), (Tree{{"a.txt", "someone else's"}, {"a.txt_42", plain}}));
}

// Files named like the program's temporary files are the user's: a walk protects them and gives
// them back; nothing removes them by their look.
TEST(LookAlikes, AWalkProtectsThemAndGivesThemBack) {
    for (const int level : {int(EM_Scramble), int(EM_Blowfish)}) {
        SCOPED_TRACE(level);
        TempDir dir;
        dir.write("data/a.txt", "a");
        dir.write("data/.a.txt.qvtmp-3k4j5l", "looks like part of a copy");
        dir.write("data/sub/..qvjournal-00112233aabbccdd.qvtmp-zz", "looks like part of a journal");
        const QString root = dir.file("data");
        const Tree before = Snapshot(root);
        WalkOnce(level, true, LinuxPlatform(), root);
        const Tree protectedTree = Snapshot(root);
        EXPECT_EQ(protectedTree.size(), before.size());
        for (auto it = protectedTree.cbegin(); it != protectedTree.cend(); ++it)
            if (it.value() != "<dir>") {
                EXPECT_TRUE(it.key().endsWith(".RN")) << it.key().toStdString();
            }
        WalkOnce(level, false, LinuxPlatform(), root);
        EXPECT_EQ(Snapshot(root), before);
    }
}

} // namespace
} // namespace qv

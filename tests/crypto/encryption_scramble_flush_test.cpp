// High level: when a batch's journal and its files reach the disk, seen through the flushes the
// strategy asks for. Every flush is recorded with what the folder holds at that moment.

#include "crypto/ScrambleJournal.h"
#include "crypto/obj_LockXorEncryption.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::Snapshot;
using test::TempDir;
using test::Tree;

constexpr int kFiles = 5;

QStringList JournalsIn(const QString& folder) {
    QStringList journals;
    for (const QString& name : test::Names(folder))
        if (IsScrambleJournalName(name))
            journals.append(folder + '/' + name);
    return journals;
}

// The folder without its journals.
Tree Files(const QString& folder) {
    Tree tree = Snapshot(folder);
    for (const QString& journal : JournalsIn(folder))
        tree.remove(journal.mid(folder.size() + 1));
    return tree;
}

QStringList Listed(const QString& folder) {
    QList<DirEntry> entries;
    EXPECT_TRUE(LinuxPlatform().files->list(folder, entries));
    QStringList paths;
    for (const DirEntry& e : std::as_const(entries))
        if (e.kind == EntryKind::File && !IsScrambleJournalName(e.name))
            paths.append(folder + '/' + e.name);
    return paths;
}

struct Flush {
    char what;         // 'j' a journal, 'f' the folder
    int wholeJournals; // journals in the folder that read back whole and name every file
    char files;        // 's' as at the start, 'e' as at the end, '?' between
};

class ScrambleFlushes : public ::testing::Test {
protected:
    std::unique_ptr<TempDir> dir;
    QString folder;
    Tree start, end; // the folder's files before and after the operation
    std::vector<Flush> flushes;

    // A folder of files of one batch, left protected for an unprotection.
    void Prepare(bool protect) {
        dir = std::make_unique<TempDir>();
        folder = dir->mkdir("data");
        for (int i = 0; i < kFiles; ++i)
            dir->write(QString("data/f%1.bin").arg(i), PatternBytes(9000 + 37 * i, 40 + i));
        const Tree plain = Files(folder);
        Run(LinuxPlatform(), true);
        const Tree protectedFiles = Files(folder);
        ASSERT_NE(protectedFiles, plain);
        if (protect) {
            Run(LinuxPlatform(), false);
            ASSERT_EQ(Files(folder), plain);
        }
        start = protect ? plain : protectedFiles;
        end = protect ? protectedFiles : plain;
        ASSERT_EQ(Snapshot(folder), start);
        flushes.clear();
    }

    // Records each flush; fail decides its result.
    void Watch(FakeFiles& files, std::function<bool(const Flush&)> fail) {
        files.failSync = [this, fail](const QString& path) {
            Flush f{IsScrambleJournalName(path.mid(path.lastIndexOf('/') + 1)) ? 'j' : '?', 0, '?'};
            if (path == folder)
                f.what = 'f';
            for (const QString& journal : JournalsIn(folder)) {
                QList<TScrambleJournalEntry> entries;
                if (ParseScrambleJournal(ReadAll(journal), entries) && entries.size() == kFiles)
                    ++f.wholeJournals;
            }
            const Tree now = Files(folder);
            f.files = now == start ? 's' : now == end ? 'e' : '?';
            flushes.push_back(f);
            return fail(f);
        };
    }

    // Each file's result, in the walker's order.
    QList<bool> Run(const Platform& platform, bool protect) {
        TLockXorEncryption strategy(platform, "pw");
        QList<bool> results;
        for (const QString& path : Listed(folder))
            results.append(protect ? strategy.EncryptFile(path, true) : strategy.DecryptFile(path));
        strategy.FinishPending();
        return results;
    }

    std::string Sequence() const {
        std::string s;
        for (const Flush& f : flushes)
            s += std::string(1, f.what) + char('0' + f.wholeJournals) + f.files + ' ';
        return s;
    }
};

// The journal reaches the disk, content and name, with one flush of the file system before any
// file changes; the files reach it with a second one while the journal is still there. The
// journal's removal is flushed at the end.
TEST_F(ScrambleFlushes, TheJournalIsOnDiskBeforeAnyFileChanges) {
    for (const bool protect : {true, false}) {
        SCOPED_TRACE(protect ? "protect" : "unprotect");
        Prepare(protect);
        FakePlatform fake;
        Watch(fake.files, [](const Flush&) { return false; });
        EXPECT_EQ(Run(fake.platform(), protect), QList<bool>(kFiles, true));
        EXPECT_EQ(Sequence(), "j1s f1e f0e ");
        EXPECT_EQ(Snapshot(folder), end); // no journal left
    }
}

// A journal that is not on disk leaves every file as it was; where the file system cannot be
// flushed at once but the journal and its folder can, the work goes on. A batch whose files
// cannot be flushed nor put back keeps its journal, and the next run finishes the work.
TEST_F(ScrambleFlushes, NoFileChangesWhileItsJournalIsNotOnDisk) {
    // Fresh for each direction: a case may keep count.
    for (const bool protect : {true, false}) {
        const struct {
            const char* what;
            std::function<bool(const Flush&)> fail;
            bool done;
            std::string sequence; // its start
            bool keepsJournal = false;
        } cases[] = {
            {"no flush of a journal works", [](const Flush& f) { return f.what == 'j'; }, false,
             // The batch's journal, then one of the file in hand alone, each tried both ways.
             "j1s j1s j0s j0s "},
            {"only the flush of the file system fails, once",
             [first = std::make_shared<bool>(true)](const Flush& f) {
                 const bool fail = f.what == 'j' && *first;
                 *first = *first && !fail;
                 return fail;
             },
             true, "j1s j1s f1s f1e f0e "},
            {"nothing but the journal can be flushed", [](const Flush& f) { return f.what != 'j'; },
             false, "j1s f1e ", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(protect ? "protect: " : "unprotect: ") + c.what);
            Prepare(protect);
            FakePlatform fake;
            Watch(fake.files, c.fail);
            const QList<bool> results = Run(fake.platform(), protect);
            EXPECT_EQ(Sequence().substr(0, c.sequence.size()), c.sequence);
            if (c.keepsJournal) {
                // Protected files that cannot be put back keep the journal, whole, for the next
                // run; unprotected ones are plain already, which is where they were going.
                const QStringList journals = JournalsIn(folder);
                ASSERT_EQ(journals.size(), protect ? 1 : 0);
                QList<TScrambleJournalEntry> entries;
                if (protect) {
                    EXPECT_TRUE(ParseScrambleJournal(ReadAll(journals[0]), entries));
                    EXPECT_EQ(entries.size(), kFiles);
                }
                Run(LinuxPlatform(), protect);
                EXPECT_EQ(Snapshot(folder), end);
                continue;
            }
            EXPECT_EQ(results, QList<bool>(kFiles, c.done));
            EXPECT_EQ(Snapshot(folder), c.done ? end : start);
            if (!c.done) {
                for (const Flush& f : flushes)
                    EXPECT_EQ(f.files, 's');
            }
        }
    }
}

} // namespace
} // namespace qv

// A protect or unprotect cut short at any point, as by a kill, then the same command again and a
// complete unprotect: the folder holds exactly what it held before, nothing lost, nothing left
// over. The fake platform refuses every change to the disk after the k-th, which leaves the disk
// as a kill at that point would.

#include "tests/engine/objsimp_test_fixture.h"

#include "crypto/ScrambleJournal.h"

namespace qv {
namespace {

using namespace test;

class ObjsImpInterrupted : public EngineTest {
public:
    // Few files, so that every change of a whole run can be the last one: a file at each level
    // of nesting, an empty one, one past the High level's header.
    Tree FillSmall() {
        dir.write("F/notes.txt", "hello\n");
        dir.write("F/empty.bin", "");
        dir.write("F/sub/inner.bin", PatternBytes(9000, 3));
        dir.write("F/sub/deeper/x.dat", PatternBytes(300, 4));
        const QString readOnly = dir.write("F/sub/read only.txt", PatternBytes(5000, 5));
        EXPECT_TRUE(files.setReadOnly(readOnly, true));
        return Snapshot(folder);
    }
    int ReadOnlyMode() const { return ModeOf(folder + "/sub/read only.txt"); }
    void JournalThatCannotBeApplied(bool pooled);

    bool Run(bool protect, int strength) {
        ResetStoreNames();
        TObjsImp run(p);
        QStringList errors;
        if (protect)
            return run.Protect(Info("pw", strength), errors, nullptr);
        TUnlockParams request;
        request.FolderPath = folder;
        request.Password = QStringLiteral("pw");
        request.Mode = UM_Complete;
        return run.Unprotect(request, errors, nullptr);
    }

    // The folder as the user sees it, without the program copy that protection may place.
    Tree UserView() {
        Tree tree = Snapshot(folder);
        tree.remove(QStringLiteral("quillvault"));
        return tree;
    }
};

TEST_F(ObjsImpInterrupted, EveryKillPointIsRecoveredByTheSameCommandAndAnUnprotect) {
    for (const int strength : {0, 1, 2})
        for (const bool protect : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "level " << strength << (protect ? ", protect" : ", unprotect"));
            // How many changes the whole command makes.
            FillSmall();
            if (!protect) {
                ASSERT_TRUE(Run(true, strength));
            }
            files.changes = 0;
            ASSERT_TRUE(Run(protect, strength));
            const qint64 total = files.changes;
            ClearFolder();
            ASSERT_GT(total, 5);

            for (qint64 k = 0; k < total; ++k) {
                SCOPED_TRACE(testing::Message() << "killed after " << k << " of " << total);
                const Tree before = FillSmall();
                const int mode = ReadOnlyMode();
                if (!protect) {
                    ASSERT_TRUE(Run(true, strength));
                }
                files.changesLeft = k;
                Run(protect, strength);
                ASSERT_EQ(files.changesLeft, 0);
                files.changesLeft = -1;
                Run(protect, strength);
                Run(false, strength);
                ASSERT_EQ(UserView(), before);
                EXPECT_EQ(ReadOnlyMode(), mode);
                EXPECT_FALSE(IsProtected(p, folder));
                ClearFolder();
            }
        }
}

// Temporary names that writes cut short leave beside the files this program writes are never the
// user's: they neither stay in the folder nor keep the store from going.
TEST_F(ObjsImpInterrupted, LeftoverTemporaryFilesGoWithTheStore) {
    const QString leftover = QStringLiteral(".System.db.qvtmp-2v7k9xq1m3");
    for (const int strength : {0, 1, 2}) {
        SCOPED_TRACE(strength);
        // Named like a temporary file, but the user's: it is protected and comes back.
        dir.write("F/..hidden.qvtmp-34nvkjpstbez3", "the user's, only named like ours");
        const Tree before = FillSmall();
        ASSERT_TRUE(Run(true, strength));
        {
            // Only the program writes in the store's own folders: what a kill left there goes.
            StoreRootAccess access(p, folder);
            for (const QString& place :
                 {StoreRoot(), StoreRoot() + '/' + DefaultGuardName(), ParentFolder(DataPath())})
                dir.write(place.mid(dir.path().size() + 1) + '/' + leftover, "part of a write");
        }
        ASSERT_TRUE(Run(false, strength));
        EXPECT_EQ(UserView(), before);
        EXPECT_FALSE(IsProtected(p, folder));
        ClearFolder();
    }
}

// A journal of cut-short work that cannot be applied yet (the file it names is held by another
// program) keeps everything in the store: only the journal can put that file right. Once the file
// is free, the next unprotect gives everything back.
TEST_F(ObjsImpInterrupted, AJournalThatCannotBeAppliedKeepsTheStore) {
    for (const bool pooled : {false, true}) {
        SCOPED_TRACE(pooled);
        ClearFolder();
        ResetStoreNames();
        JournalThatCannotBeApplied(pooled);
    }
}

void ObjsImpInterrupted::JournalThatCannotBeApplied(bool pooled) {
    const Tree before = FillSmall();
    ASSERT_TRUE(Run(true, 1));
    const QString sub = DataPath() + "/sub";
    const QString coded = sub + "/696E6E65722E62696E.RN"; // inner.bin
    {
        // Cut short after the header was written back, before the trailer went.
        StoreRootAccess access(p, folder);
        const QByteArray protectedBytes = ReadAll(coded);
        TScrambleJournalEntry e;
        e.PlainName = QStringLiteral("inner.bin");
        e.ProtectedName = QStringLiteral("696E6E65722E62696E.RN");
        e.StartsProtected = true;
        e.PlainLength = protectedBytes.size() - TFileLockTrailer::Size;
        e.PlainHeader = before.value("sub/inner.bin").left(8191);
        e.Trailer = protectedBytes.right(TFileLockTrailer::Size);
        ASSERT_TRUE(files.times(coded, e.Times));
        ASSERT_TRUE(
            files.writeFileAtomic(sub + '/' + NewScrambleJournalName(), BuildScrambleJournal({e})));
        ASSERT_TRUE(files.writeFileAtomic(coded, e.PlainHeader + protectedBytes.mid(8191)));
    }
    files.inUse = {coded};
    ResetStoreNames();
    TObjsImp held(p);
    // On worker threads too, where a worker's strategy meets the journal.
    if (pooled)
        held.SetWalkThreads({2, 0, 0});
    TUnlockParams request;
    request.FolderPath = folder;
    request.Password = QStringLiteral("pw");
    request.Mode = UM_Complete;
    QStringList errors;
    EXPECT_FALSE(held.Unprotect(request, errors, nullptr));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], Msg_MFun_ErrorWhenDecrypt);
    EXPECT_EQ(errors[1], Msg_MFun_BelowFilesFail + "\rsub\r\n");
    EXPECT_TRUE(IsProtected(p, folder));
    EXPECT_FALSE(Snapshot(folder).contains("notes.txt")); // nothing left the store

    files.inUse.clear();
    ASSERT_TRUE(Run(false, 1));
    EXPECT_EQ(UserView(), before);
}

} // namespace
} // namespace qv

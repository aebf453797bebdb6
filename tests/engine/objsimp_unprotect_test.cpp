// Unprotecting a folder: the password forms, the layouts it finds, the salvage of data that is
// not where it should be, and that a refusal or failure never costs a file.

#include "tests/engine/objsimp_test_fixture.h"

#include "crypto/TextDigests.h"
#include "platform/FolderLock.h"

#include <QRegularExpression>

namespace qv {
namespace {

using namespace test;

// Each test protects F through the fixture and then unprotects it, often after rearranging or
// damaging the store. Guard and Veil give the two folders between the store root and the data,
// under the default names.
class ObjsImpUnprotect : public EngineTest {
public:
    QString Guard() const { return StoreRoot() + '/' + DefaultGuardName(); }
    QString Veil() const { return Guard() + '/' + DefaultVeilName(); }

    // Data folder and record in the guard itself, next to an empty veil folder, as older
    // versions left them.
    void MakeDirectLayout() {
        // A protect leaves the store root locked, so the renames need StoreRootAccess open. It
        // locks the root again when the scope ends. A failed ASSERT here returns only from this
        // helper, not from the calling test.
        StoreRootAccess access(p, folder);
        // The data folder and its record move up into the guard, and the veil folder stays behind,
        // empty. A later unprotect must find them there.
        ASSERT_TRUE(QDir().rename(Veil() + "/LastF", Guard() + "/LastF"));
        ASSERT_TRUE(QDir().rename(Veil() + "/System.db", Guard() + "/System.db"));
    }
};

// The loop covers strengths 0 to 2. ClearFolder at the end of each pass gives the next pass an
// unprotected, empty F.
TEST_F(ObjsImpUnprotect, AWrongPasswordChangesNothingAtAll) {
    for (int strength : {0, 1, 2}) {
        SCOPED_TRACE(strength);
        Fill();
        QStringList errors;
        ASSERT_TRUE(Protect("right one", strength, errors));
        // The snapshot takes in the locked store, so the encrypted files and the record must stay
        // byte for byte the same. The store root's mode is kept too, so a refused call cannot
        // leave the store unlocked.
        const Tree before = SnapshotWithStore();
        const int rootMode = ModeOf(StoreRoot());

        // All three modes refuse a wrong password with the same single line. The list is cleared
        // before each call so every check sees only that call's lines.
        for (int mode : {UM_Complete, UM_Temporary, UM_Explore}) {
            errors.clear();
            EXPECT_FALSE(Unprotect("wrong one", mode, errors));
            EXPECT_EQ(errors, QStringList{Msg_MFun_WrongPswUseRestor});
        }
        errors.clear();
        // An empty password is refused too. Only its result and the unchanged store are checked
        // here, not its message.
        EXPECT_FALSE(Unprotect("", UM_Complete, errors));
        EXPECT_EQ(SnapshotWithStore(), before);
        EXPECT_EQ(ModeOf(StoreRoot()), rootMode);
        ClearFolder();
    }
}

TEST_F(ObjsImpUnprotect, AFullWidthPasswordOpensWithItsHalfWidthForm) {
    // Each ASCII character becomes its full-width form, as the assertion spells out.
    const QString fullWidth = FullWidthVariant("pass123");
    ASSERT_EQ(fullWidth, QString::fromUtf8("ｐａｓｓ１２３"));
    for (int strength : {0, 1, 2}) {
        SCOPED_TRACE(strength);
        const Tree before = Fill();
        QStringList errors;
        ASSERT_TRUE(Protect(fullWidth, strength, errors));
        // The files were encrypted under the full-width form, so they only come back right
        // when the decryption uses it too.
        ASSERT_TRUE(Unprotect("pass123", UM_Complete, errors));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        // WithProgram adds the program copy that the unprotected folder holds, because Info asks
        // for ProgramCopy 1.
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

// Both cases take away the recorded digest in a different way. After that, a password that was
// never set opens the folder with no error, and every file comes back.
TEST_F(ObjsImpUnprotect, WithoutARecordedDigestNoPasswordIsAsked) {
    struct Case {
        const char* what;
        std::function<void(ObjsImpUnprotect&)> damage;
    };
    const Case cases[] = {
        {"information file deleted",
         [](ObjsImpUnprotect& t) {
             ASSERT_TRUE(QFile::remove(t.Veil() + '/' + DefaultInfoName()));
         }},
        {"empty digest field",
         [](ObjsImpUnprotect& t) {
             // The record is read, changed in one field and written back, so every other field
             // stays valid.
             TLockInfo info = ReadLockInfo(t.p, t.folder);
             info.PswDigest.clear();
             ASSERT_TRUE(WriteInfoFile(t.p, t.Veil() + '/' + DefaultInfoName(), info));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tree before = Fill();
        QStringList errors;
        ASSERT_TRUE(Protect("forgotten", 0, errors));
        {
            // The damage runs inside the access scope because the veil lies under the locked store
            // root.
            StoreRootAccess access(p, folder);
            c.damage(*this);
        }
        ASSERT_TRUE(Unprotect("anything at all", UM_Complete, errors));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

TEST_F(ObjsImpUnprotect, ANameTakenInTheFolderArrivesWithANumber) {
    dir.write("F/report.txt", "the protected report");
    dir.write("F/other.txt", "other");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    // F stays writable while it is protected, so a new file can take the name of a protected one.
    dir.write("F/report.txt", "written while protected");

    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    const Tree after = Snapshot(folder);
    EXPECT_EQ(after.value("report.txt"), "written while protected");
    EXPECT_EQ(after.value("other.txt"), "other");
    // The protected copy must come back under "report.txt_" plus one or two digits. The file
    // written later keeps the plain name.
    QStringList numbered;
    for (const QString& name : Names(after))
        if (name.startsWith("report.txt_"))
            numbered << name;
    ASSERT_EQ(numbered.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression("^report\\.txt_(\\d{1,2})$").match(numbered[0]);
    ASSERT_TRUE(m.hasMatch()) << numbered[0].toStdString();
    EXPECT_LE(m.captured(1).toInt(), 99);
    EXPECT_EQ(after.value(numbered[0]), "the protected report");
    // Four entries: report.txt, other.txt, the numbered report, and the program copy.
    EXPECT_EQ(after.size(), 4); // and the program copy
}

TEST_F(ObjsImpUnprotect, TheDirectLayoutIsMigratedAndOpened) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    MakeDirectLayout();
    // A new engine and freshly reset names make the unprotect start from only what is on disk.
    TObjsImp fresh(p);
    ResetStoreNames();
    // The fields are set in order: folder, password, mode.
    TUnlockParams request{folder, "pw", UM_Complete};
    ASSERT_TRUE(fresh.Unprotect(request, errors, nullptr));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

// A direct-layout data folder that cannot be moved into the veil is not hidden behind a new,
// empty one: the unprotect refuses and changes nothing, and the next one opens the folder.
TEST_F(ObjsImpUnprotect, ADirectLayoutThatCannotMoveStaysUntilItCan) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    MakeDirectLayout();
    // Only the move of the guard-level LastF is refused, so the move into the veil fails while
    // every other move still works.
    files.failMove = [this](const QString& from, const QString&) {
        return from == Guard() + "/LastF";
    };
    TObjsImp fresh(p);
    ResetStoreNames();
    TUnlockParams request{folder, "pw", UM_Complete};
    EXPECT_FALSE(fresh.Unprotect(request, errors, nullptr));
    // The refused call leaves the data where it was. It makes no veil copy that would hide the
    // data behind an empty folder.
    EXPECT_TRUE(IsProtected(p, folder));
    {
        StoreRootAccess access(p, folder);
        EXPECT_TRUE(QFileInfo(Guard() + "/LastF").isDir());
        EXPECT_FALSE(QFileInfo::exists(Veil() + "/LastF"));
    }
    // With the refusal removed and the names reset, the same engine opens the folder. The failed
    // attempt left nothing behind that blocks a retry.
    files.failMove = nullptr;
    errors.clear();
    ResetStoreNames();
    ASSERT_TRUE(fresh.Unprotect(request, errors, nullptr)) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(ObjsImpUnprotect, AStoreMadeOnExFatIsOpenedByItsOnlyVeil) {
    // With "EXFAT" reported for the volume, the protect builds its store under ExFatVeilName.
    fake.volumes.fileSystem = QStringLiteral("EXFAT");
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    // The unprotecting run asks for the six-unit veil and must find the three-unit one.
    fake.volumes.fileSystem.reset();
    // A new engine on a volume that no longer reports exFAT looks for the default veil. It must
    // still open the store through the only veil that exists.
    TObjsImp fresh(p);
    ResetStoreNames();
    TUnlockParams request{folder, "pw", UM_Complete};
    ASSERT_TRUE(fresh.Unprotect(request, errors, nullptr));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

// In the first case protect makes a desktop.ini, and unprotect must remove it. In the second the
// user's own file is there first, and it must come back unchanged.
TEST_F(ObjsImpUnprotect, OnlyOurDesktopFilesAreRemoved) {
    struct Case {
        const char* what;
        QByteArray userIni; // empty: none of the user's
    };
    const Case cases[] = {
        {"ours", {}},
        {"the user's own", "[.ShellClassInfo]\r\nIconResource=C:\\mine.ico,0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("F/a.txt", "a");
        // An empty userIni means the folder starts without a desktop.ini.
        if (!c.userIni.isEmpty())
            dir.write("F/desktop.ini", c.userIni);
        const Tree before = Snapshot(folder);
        QStringList errors;
        ASSERT_TRUE(Protect("pw", 0, errors));
        // In both cases the folder holds a desktop.ini while it is protected.
        EXPECT_TRUE(QFileInfo::exists(folder + "/desktop.ini"));
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

TEST_F(ObjsImpUnprotect, ItemsThatCannotMoveBackFailTheCallAndStayProtected) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    // Only the moves of big.bin and of the sub folder out of the data folder are refused.
    files.failMove = [this](const QString& from, const QString&) {
        return from == DataPath() + "/big.bin" || from == DataPath() + "/sub";
    };
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    ASSERT_GE(errors.size(), 1);
    // The first line is the message, a lone '\r', and then each name ending in "\r\n". For
    // example, "msg\rbig.bin\r\nsub\r\n" splits into big.bin, sub and a final empty string, which
    // takeLast checks.
    ASSERT_TRUE(errors[0].startsWith(Msg_MFun_BelowFilesFail + '\r'));
    QStringList named = errors[0].mid(Msg_MFun_BelowFilesFail.size() + 1).split("\r\n");
    EXPECT_EQ(named.takeLast(), "");
    // The order of the names is not part of the contract, so they are sorted before the
    // comparison.
    named.sort();
    EXPECT_EQ(named, (QStringList{"big.bin", "sub"}));
    // The folder stays protected while part of its data is still in the store.
    EXPECT_TRUE(IsProtected(p, folder));
    const Tree data = DataSnapshot();
    EXPECT_EQ(data.value("big.bin"), before.value("big.bin")); // decrypted already
    EXPECT_EQ(data.value("sub/inner.txt"), before.value("sub/inner.txt"));
    // Items that did move stay out in F. A partial unprotect does not pull them back into the
    // store.
    EXPECT_EQ(Snapshot(folder).value("notes.txt"), before.value("notes.txt"));

    // A later unprotect brings the rest.
    files.failMove = nullptr;
    // The list is cleared so the retry's own errors are checked alone.
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

// A dot-named file put straight into the data folder is restored with the rest. It is not mistaken
// for part of the store.
TEST_F(ObjsImpUnprotect, ADotNameInTheDataFolderComesBackWithTheRest) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 0, errors));
    {
        StoreRootAccess access(p, folder);
        // dir.write takes paths relative to the temp directory. The mid call cuts the directory
        // prefix and its slash off DataPath.
        dir.write(DataPath().mid(dir.path().size() + 1) + "/.made-on-the-drive", "dot");
    }
    EXPECT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    Tree expected = before;
    expected[".made-on-the-drive"] = "dot";
    expected["quillvault"] = ReadAll(program);
    EXPECT_EQ(Snapshot(folder), expected);
}

// An unknown file in the guard cannot be deleted along with the store. The unprotect still
// succeeds, but it adds the clearing message and leaves the file in place.
TEST_F(ObjsImpUnprotect, StoreLeftoversAreReportedButTheUnprotectStands) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 0, errors));
    {
        StoreRootAccess access(p, folder);
        dir.write(Guard().mid(dir.path().size() + 1) + "/stray", "not ours to delete");
    }
    EXPECT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(errors, QStringList{Msg_MFun_FailClearEncryptInfo});
    EXPECT_EQ(ReadAll(Guard() + "/stray"), "not ours to delete");
    const Tree after = Snapshot(folder);
    for (const QString& name : Names(before))
        EXPECT_EQ(after.value(name), before.value(name)) << name.toStdString();
}

// The data folder cannot be made where the names point (as when the migration of an older
// layout fails), so the data is looked for where earlier versions kept it.
TEST_F(ObjsImpUnprotect, MissingDataIsSalvagedFromAnEarlierPlace) {
    // arrange runs with the store root open. recoverMessage says whether the recovery line is
    // expected on top of a successful unprotect.
    struct Case {
        const char* what;
        int strength;
        std::function<void(ObjsImpUnprotect&)> arrange; // with the store open
        bool recoverMessage;
    };
    const Case cases[] = {
        {"loose files in the veil", 0,
         [](ObjsImpUnprotect& t) {
             // The first case leaves notes.txt loose in the veil and removes the data folder.
             QDir().rename(t.DataPath() + "/notes.txt", t.Veil() + "/notes.txt");
             QDir(t.DataPath()).removeRecursively();
         },
         false},
        {"data folder in the guard, no veil", 1,
         [](ObjsImpUnprotect& t) {
             // The second case puts the data folder and the record in the guard and removes the
             // veil altogether.
             QDir().rename(t.DataPath(), t.Guard() + "/LastF");
             QDir().rename(t.Veil() + "/System.db", t.Guard() + "/System.db");
             QDir(t.Veil()).removeRecursively();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("F/notes.txt", "salvage me");
        QStringList errors;
        ASSERT_TRUE(Protect("pw", c.strength, errors));
        {
            StoreRootAccess access(p, folder);
            c.arrange(*this);
        }
        // Every folder creation under the guard fails. The data folder cannot be made at its named
        // place, so the engine must salvage the data from elsewhere.
        files.failMakeFolder = [this](const QString& path) { return path.startsWith(Guard()); };

        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
        EXPECT_EQ(errors,
                  c.recoverMessage ? QStringList{Msg_FolderRecoverFromError} : QStringList{});
        EXPECT_FALSE(IsProtected(p, folder));
        const Tree after = Snapshot(folder);
        QString salvage;
        for (const QString& name : Names(after))
            if (QRegularExpression("^Data(\\d{1,2})$").match(name).hasMatch())
                salvage = name;
        ASSERT_FALSE(salvage.isEmpty()) << Names(after).join(',').toStdString();
        EXPECT_LT(salvage.mid(4).toInt(), 50);
        // At strength 0 the salvaged file is plain. At higher strengths it stays coded under its
        // upper-case hex name with ".RN".
        if (c.strength == 0) {
            EXPECT_EQ(after.value(salvage + "/notes.txt"), "salvage me");
        } else {
            // Not decrypted: the coded file is there, with its trailer.
            const QString coded = salvage + '/' + ToAnsi("notes.txt").toHex().toUpper() + ".RN";
            EXPECT_EQ(after.value(coded).size(), QByteArray("salvage me").size() + 262);
        }
        // A salvage that ends the protection also removes the desktop.ini that the protect made.
        EXPECT_FALSE(QFileInfo::exists(folder + "/desktop.ini"));
        // The injection is removed before ClearFolder, so the next case can protect again.
        files.failMakeFolder = nullptr;
        ClearFolder();
    }
}

// The loose-file salvage is set up as above, but here its move into a Data folder is refused. The
// call fails, names the veil path relative to F, and leaves the store exactly as it was.
TEST_F(ObjsImpUnprotect, ASalvageThatCannotMoveChangesNothing) {
    dir.write("F/notes.txt", "n");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 0, errors));
    {
        StoreRootAccess access(p, folder);
        QDir().rename(DataPath() + "/notes.txt", Veil() + "/notes.txt");
        QDir(DataPath()).removeRecursively();
    }
    files.failMakeFolder = [this](const QString& path) { return path.startsWith(Guard()); };
    // Any move whose target contains "/Data" fails, which blocks every salvage destination.
    files.failMove = [](const QString&, const QString& to) { return to.contains("/Data"); };
    const Tree before = SnapshotWithStore();
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(errors, QStringList{Msg_MFun_BelowFilesFail + '\r' + DefaultStoreRootName() + '/' +
                                  DefaultGuardName() + '/' + DefaultVeilName() + "\r\n"});
    EXPECT_EQ(SnapshotWithStore(), before);
}

// Only a record remains in the guard, with no veil and no data. The unprotect fails, but it still
// removes its own record, the empty folders and the desktop.ini files. The user's files in the
// store root and in F stay.
TEST_F(ObjsImpUnprotect, NothingFoundClearsOurTracesAndKeepsEverythingElse) {
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 0, errors));
    // F itself is writable during protection, so the user's file goes in directly, beside the
    // store.
    dir.write("F/Autorun.inf", "v"); // the user's, beside the store
    {
        StoreRootAccess access(p, folder);
        QDir(Veil()).removeRecursively();
        dir.write(Guard().mid(dir.path().size() + 1) + "/System.db",
                  BuildLockInfo(ReadLockInfo(p, folder)));
        dir.write(StoreRoot().mid(dir.path().size() + 1) + "/unknown.bin", "not ours");
    }
    files.failMakeFolder = [this](const QString& path) { return path.startsWith(Guard()); };

    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(errors, (QStringList{Msg_MFun_ErrorWhenDecrypt, "Not exists:FLast"}));
    EXPECT_FALSE(QFileInfo::exists(Guard())); // record gone, empty folders removed
    EXPECT_FALSE(QFileInfo::exists(folder + "/desktop.ini"));
    EXPECT_EQ(ReadAll(StoreRoot() + "/unknown.bin"), "not ours");
    EXPECT_FALSE(QFileInfo::exists(StoreRoot() + "/desktop.ini"));
    EXPECT_EQ(ReadAll(folder + "/Autorun.inf"), "v");
}

// A folder that was never protected fails with the same two lines as an empty store. Its
// desktop.ini and its read-only mode are left untouched.
TEST_F(ObjsImpUnprotect, AnOrdinaryFolderIsLeftAlone) {
    dir.write("F/desktop.ini", "[.ShellClassInfo]\r\nInfoTip=x\r\nIconIndex=0\r\nIconFile=\r\n");
    dir.write("F/a.txt", "a");
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    const Tree before = Snapshot(folder);
    QStringList errors;
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(errors, (QStringList{Msg_MFun_ErrorWhenDecrypt, "Not exists:FLast"}));
    EXPECT_EQ(Snapshot(folder), before);
    EXPECT_EQ(ModeOf(folder), 0500);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// The record is rewritten to claim strength 3, a level this engine does not know. It refuses with
// the version message and changes nothing.
TEST_F(ObjsImpUnprotect, ALevelFromANewerProgramIsNotTouched) {
    Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    {
        StoreRootAccess access(p, folder);
        TLockInfo info = ReadLockInfo(p, folder);
        // Only the strength is changed. The password digest stays valid, so the refusal comes from
        // the level alone.
        info.Strength = 3;
        ASSERT_TRUE(WriteInfoFile(p, Veil() + "/System.db", info));
    }
    const Tree before = SnapshotWithStore();
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(errors, QStringList{Msg_MFun_VersionNotSame});
    EXPECT_EQ(SnapshotWithStore(), before);
}

// The coded notes file is marked as in use, so it cannot be decrypted. The unprotect still
// succeeds, leaves that file coded in F under its hex name, and names it.
TEST_F(ObjsImpUnprotect, FilesThatStayEncryptedAreNamed) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    const QString coded = ToAnsi("notes.txt").toHex().toUpper() + ".RN";
    files.inUse = {DataPath() + '/' + coded};
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(errors, QStringList{Msg_MFun_BelowFilesFail + '\r' + coded + "\r\n"});
    const Tree after = Snapshot(folder);
    EXPECT_TRUE(after.contains(coded));
    EXPECT_FALSE(after.contains("notes.txt"));
    // A busy file does not stop the other files from being decrypted and moved out.
    EXPECT_EQ(after.value("big.bin"), before.value("big.bin"));
}

TEST_F(ObjsImpUnprotect, ADecryptWalkIsNotCutShort) {
    // Only strengths 1 and 2 are looped over, each with its own decrypt walk.
    for (int strength : {1, 2}) {
        SCOPED_TRACE(strength);
        const Tree before = Fill();
        QStringList errors;
        ASSERT_TRUE(Protect("pw", strength, errors));

        // The engine's stop request does not reach a decrypt walk.
        RecordingView view;
        // The view calls StopWork when the third file name is reported. The walk ignores it, and
        // the whole folder comes back.
        view.engine = &engine;
        view.stopAtFile = 3;
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors, &view)) << errors.join("|").toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(before));

        // Stopped through the walker itself, the data stays in the store, the files left
        // encrypted are named, and the next unprotect finishes the work.
        ASSERT_TRUE(Protect("pw", strength, errors));
        RecordingView stopper;
        stopper.engine = &engine;
        stopper.stopAtFile = 3;
        // Stopping through Progress() halts the walk at the third file. The call fails with one
        // line that names the files still coded.
        stopper.stopWalkerItself = true;
        EXPECT_FALSE(Unprotect("pw", UM_Complete, errors, &stopper));
        ASSERT_EQ(errors.size(), 1);
        const QStringList named =
            errors[0].mid(Msg_MFun_BelowFilesFail.size() + 1).split("\r\n", Qt::SkipEmptyParts);
        // Fill writes nine files, and at most three of them were decrypted, so at least six stay
        // coded.
        EXPECT_GE(named.size(), 6); // of nine files, at most three were decrypted
        for (const QString& name : named)
            EXPECT_TRUE(name.endsWith(".RN")) << name.toStdString();
        EXPECT_TRUE(IsProtected(p, folder));
        EXPECT_FALSE(Snapshot(folder).contains("notes.txt"));

        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

TEST_F(ObjsImpUnprotect, AFullDiskKeepsTheDataInTheStoreUntilThereIsRoom) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    // Room for about two of the files.
    files.writeBudget = 2 * 20000;
    fake.volumes.freeBytesValue = 64 * 1024;
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    // The disk-space line comes first, then the list of files left coded, including big.bin.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], Msg_MFun_NoEnoughDiskSpace);
    const QStringList named =
        errors[1].mid(Msg_MFun_BelowFilesFail.size() + 1).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_TRUE(named.contains(ToAnsi("big.bin").toHex().toUpper() + ".RN"));
    EXPECT_TRUE(IsProtected(p, folder));
    // The store root is locked again with mode 0. Nothing was moved out into F.
    EXPECT_EQ(ModeOf(StoreRoot()), 0);
    EXPECT_FALSE(Snapshot(folder).contains("notes.txt")); // nothing moved out yet

    // With the write limit and the free-space value taken away, the next unprotect finishes the
    // work.
    files.writeBudget = -1;
    fake.volumes.freeBytesValue.reset();
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(ObjsImpUnprotect, TheTemporaryModeHandsTheOpenFolderOn) {
    // Without a handler it is the complete mode.
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    ASSERT_TRUE(Unprotect("pw", UM_Temporary, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));

    // With one, it runs on the open folder, unlocked, and may protect it again.
    ASSERT_TRUE(Protect(FullWidthVariant("pw"), 1, errors));
    int calls = 0;
    engine.SetTemporaryHandler(
        [&](TObjsImp& e, const TUnprotectSession& s, QStringList& lines, IProgressView* view) {
            ++calls;
            EXPECT_EQ(s.Folder, folder);
            EXPECT_EQ(s.TypedPassword, "pw");
            EXPECT_EQ(s.Password, FullWidthVariant("pw"));
            EXPECT_TRUE(s.InfoFound);
            EXPECT_EQ(s.Info.Strength, 1);
            // The handler runs with the folder already restored and unlocked. Its bool becomes the
            // result of the unprotect.
            EXPECT_EQ(Snapshot(folder), WithProgram(before));
            TLockInfo again = s.Info;
            // Protecting again with the stored record and the opening password keeps the hint,
            // which is checked after the call.
            again.PswDigest = s.Password;
            return e.Protect(again, lines, view);
        });
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Temporary, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(IsProtected(p, folder));
    EXPECT_EQ(ReadLockInfo(p, folder).PswHint, "the usual");

    // A complete unprotect does not call it.
    engine.SetTemporaryHandler({});
    // The folder was protected again under the full-width form, and the half-width "pw" still
    // opens it.
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(ObjsImpUnprotect, TheVirtualDriveModeNeedsItsHandler) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    const Tree stored = SnapshotWithStore();
    // Without an explore handler the call fails with the image-file message and leaves the store
    // untouched.
    EXPECT_FALSE(Unprotect("pw", UM_Explore, errors));
    EXPECT_EQ(errors, QStringList{Msg_MFun_FailCreateImageFile});
    EXPECT_EQ(SnapshotWithStore(), stored); // still encrypted, still in the store

    // The handler sees the decrypted data in the store and decides the result.
    for (bool result : {false, true}) {
        // The handler sees the data decrypted inside the store, not in F. It encrypts the data
        // back, so the store stays valid, and returns the result for the call.
        engine.SetExploreHandler([&](TObjsImp& e, const TUnprotectSession& s, QStringList&,
                                     IProgressView* view) {
            EXPECT_EQ(s.DataFolder, DataPath());
            EXPECT_EQ(Snapshot(s.DataFolder), before);
            // An empty list from EncryptFolder means every file was encrypted again.
            EXPECT_TRUE(e.EncryptFolder(s.DataFolder, s.Info.Strength, s.Password, view).isEmpty());
            return result;
        });
        errors.clear();
        EXPECT_EQ(Unprotect("pw", UM_Explore, errors), result);
        EXPECT_TRUE(errors.isEmpty());
        // Whichever result the handler returns, the folder stays protected and no lines are added.
        EXPECT_TRUE(IsProtected(p, folder));
    }
    engine.SetExploreHandler({});
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(ObjsImpUnprotect, AnotherRunOnTheFolderIsRefused) {
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    const Tree stored = SnapshotWithStore();
    {
        // While another holder keeps the folder's lock, the unprotect is refused as busy and
        // changes nothing. Once the lock is released at the end of the scope, a new unprotect
        // succeeds.
        FolderLock other(folder);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
        EXPECT_EQ(errors, QStringList{Msg_Qv_FolderBusy});
        EXPECT_EQ(SnapshotWithStore(), stored);
    }
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

} // namespace
} // namespace qv

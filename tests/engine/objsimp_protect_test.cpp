// Protecting a folder: the checks and their messages, the store, what stays and what moves, the
// encryption walk, and that every file comes back whatever went wrong on the way.

#include "tests/engine/objsimp_test_fixture.h"

#include "crypto/TextDigests.h"
#include "crypto/obj_LockXorEncryption.h"
#include "platform/FolderLock.h"

#include <QRegularExpression>

namespace qv {
namespace {

using namespace test;

// Uses EngineTest as it stands; the alias only gives these tests their own group name.
class ObjsImpProtect : public EngineTest {};

// Files of data that carry a coded name (and so went through a strategy).
int CodedCount(const Tree& data) {
    // Only names ending in ".RN" count, so folders, which keep their names, and files left plain
    // are not counted.
    int n = 0;
    for (auto it = data.begin(); it != data.end(); ++it)
        n += it.key().endsWith(QLatin1String(".RN")) ? 1 : 0;
    return n;
}

TEST_F(ObjsImpProtect, RoundTripAtEveryLevelGivesEveryFileBack) {
    for (int strength : {0, 1, 2}) {
        SCOPED_TRACE(strength);
        const Tree before = Fill();
        QStringList errors;
        RecordingView view;
        // The view records what the walk reports during the protect.
        ASSERT_TRUE(Protect("s3cret", strength, errors, &view));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_TRUE(IsProtected(p, folder));

        // Nothing of the user's is left in sight; the store root is locked.
        const Tree visible = Snapshot(folder);
        for (const QString& name : Names(before))
            EXPECT_FALSE(visible.contains(name)) << name.toStdString();
        // A mode of 0 means the store root has no permission bits left after protection.
        EXPECT_EQ(ModeOf(StoreRoot()), 0);

        const Tree data = DataSnapshot();
        if (strength == 0) {
            // Level 0 has no strategy, so the data in the store is the folder's former tree
            // unchanged.
            EXPECT_EQ(data, before); // Normal only moves
        } else {
            // The stop control is switched on once during an encrypting protect; during the
            // unprotect below it is switched on with false.
            EXPECT_EQ(view.stopEnabled, QList<bool>{true});
            // Every file went through the strategy; folders keep their names.
            int files = 0;
            // Entries whose value is "<dir>" are folders, so this counts only the files.
            for (auto it = before.begin(); it != before.end(); ++it)
                files += it.value() != "<dir>";
            EXPECT_EQ(CodedCount(data), files);
            EXPECT_TRUE(data.contains("sub/deeper"));
        }

        const TLockInfo record = ReadLockInfo(p, folder);
        EXPECT_EQ(record.FolderPath, folder);
        // The record holds digests of the password, never the password itself.
        EXPECT_EQ(record.PswDigest, PasswordDigest("s3cret"));
        EXPECT_EQ(record.ShortDigest, ShortFormDigest("s3cret"));
        EXPECT_EQ(record.Strength, strength);
        EXPECT_EQ(record.PswHint, "the usual");
        EXPECT_EQ(record.Version, "6.21");

        errors.clear();
        RecordingView back;
        ASSERT_TRUE(Unprotect("s3cret", UM_Complete, errors, &back));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        if (strength != 0) {
            EXPECT_EQ(back.stopEnabled, QList<bool>{false});
        }
        // Exactly the former contents and the program copy: no store, no desktop files.
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        EXPECT_FALSE(IsProtected(p, folder));

        // Each level starts from an empty folder, so leftovers of one level cannot hide a fault in
        // the next.
        ClearFolder();
    }
}

TEST_F(ObjsImpProtect, ExcludedNamesStayCaseSensitively) {
    dir.write("F/desktop.ini", "[.ShellClassInfo]\r\nuser's own\r\n");
    dir.write("F/Autorun.inf", "autorun");
    dir.write("F/autorun.inf", "lower case moves");
    dir.write("F/quillvault", ReadAll(program)); // a copy of the program already in place
    dir.write("F/.profile", "dot names stay");
    dir.mkdir("F/.config");
    // Each of these names is a folder with a file inside, so a move shows in the snapshot as a
    // missing "kept" file.
    for (const char* name : {"$RECYCLE.BIN", "System Volume Information", "Hushcrate", "RECYCLER",
                             "recycle", "Windows", "Thumbs.dn"})
        dir.write(QStringLiteral("F/") + name + "/kept", "x");
    dir.write("F/Desktop.ini", "capital D moves");
    dir.write("F/windows", "lower case moves");
    const Tree before = Snapshot(folder);

    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();

    // Away from a volume root only the program's copy and the names of older stores stay; a
    // user's desktop.ini and dot items are the user's.
    const Tree visible = Snapshot(folder);
    // Only the program copy and the two older store names keep their place.
    for (const QString name : {"quillvault", "Hushcrate/kept", "Thumbs.dn/kept"})
        EXPECT_EQ(visible.value(name), before.value(name)) << name.toStdString();
    // Every other name moves into the store, including desktop.ini's, autorun.inf's and windows's
    // other spellings and every dot item.
    for (const char* name :
         {"Autorun.inf", "autorun.inf", "Desktop.ini", "windows", ".profile", ".config",
          "$RECYCLE.BIN", "System Volume Information", "RECYCLER", "recycle", "Windows"})
        EXPECT_FALSE(visible.contains(name)) << name;
    // Ours took the place of the user's desktop.ini, which is in the store.
    EXPECT_TRUE(IsOwnFolderDesktopIni(ReadAll(folder + "/desktop.ini")));

    const Tree data = DataSnapshot();
    // 11 is desktop.ini, Desktop.ini, Autorun.inf, autorun.inf, windows, .profile and the five
    // "kept" files. .config is a folder; the program copy and the two older store names stay
    // outside.
    EXPECT_EQ(CodedCount(data), 11); // every file moved in; folders keep their names

    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    // The snapshot before already held a program copy, so it is compared directly, without
    // WithProgram.
    EXPECT_EQ(Snapshot(folder), before);
}

TEST_F(ObjsImpProtect, OwnDesktopFilesAreWrittenOnlyWhenAsked) {
    struct Case {
        int icon;
        bool ours;
    };
    // The icon name set here reaches the written .directory file below.
    engine.SetFolderIconName("folder-red");
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.icon);
        dir.write("F/a.txt", "a");
        QStringList errors;
        ASSERT_TRUE(engine.Protect(Info("pw", 0, c.icon, 0), errors, nullptr));
        const QByteArray ini = ReadAll(folder + "/desktop.ini");
        // Only the case with 1 for the icon value writes this program's own desktop.ini; with 0
        // the user's folder gets none.
        EXPECT_EQ(IsOwnFolderDesktopIni(ini), c.ours);
        if (c.ours) {
            // The tip text is the sign string in the current ANSI charset, followed by CR LF.
            EXPECT_TRUE(ini.contains("InfoTip=" + ToAnsi(Encrypt_Sign) + "\r\n"));
            EXPECT_EQ(ReadAll(folder + "/.directory"), FolderDirectoryFile("folder-red"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder + "/.directory"));
        }
        EXPECT_FALSE(QFileInfo::exists(folder + "/quillvault")); // no copy asked for
        {
            StoreRootAccess access(p, folder);
            // The store root gets its own desktop.ini and is hidden in both cases, whatever was
            // asked for the folder.
            EXPECT_TRUE(IsOwnStoreRootDesktopIni(ReadAll(StoreRoot() + "/desktop.ini")));
            EXPECT_TRUE(files.isHidden(StoreRoot()));
        }
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        // Unprotect removes every desktop file it wrote, leaving only a.txt.
        EXPECT_EQ(Snapshot(folder), (Tree{{"a.txt", "a"}}));
        ClearFolder();
    }
}

TEST_F(ObjsImpProtect, AUserFileUnderTheProgramsNameIsKeptInTheStore) {
    dir.write("F/quillvault", "the user's own document, not the program");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 0, errors));
    // The program copy takes the name, and the user's file keeps its contents inside the store.
    EXPECT_EQ(ReadAll(folder + "/quillvault"), ReadAll(program));
    EXPECT_EQ(DataSnapshot().value("quillvault"), "the user's own document, not the program");

    // The copy yields to the user's file: the folder comes back exactly as it was.
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    // No program copy is left: the user's file takes its name back.
    EXPECT_EQ(Snapshot(folder), (Tree{{"quillvault", "the user's own document, not the program"}}));
}

TEST_F(ObjsImpProtect, ChecksRefuseInTheirOrderAndChangeNothing) {
    const qint64 mb = 1024 * 1024;
    struct Case {
        const char* what;
        std::function<void(ObjsImpProtect&)> arrange;
        QString* message;
    };
    // Each case sets up a single cause and expects exactly its own message. Free space equal to
    // the program's size is refused, and so are 2 MB and one byte under 3 MB; the next test shows
    // exactly 3 MB passes. Short names, store folder creation and the information file's sync are
    // checked after the space checks.
    const Case cases[] = {
        {"system folder",
         [](ObjsImpProtect& t) {
             t.fake.system.systemFolder = [&t](const QString& path) { return path == t.folder; };
         },
         &Msg_MFun_NotAllowEncryptUpperFolder},
        {"no room for the program copy",
         [](ObjsImpProtect& t) { t.fake.volumes.freeBytesValue = ReadAll(t.program).size(); },
         &Msg_MFun_NoEnoughDiskSpace},
        {"2 MB free", [mb](ObjsImpProtect& t) { t.fake.volumes.freeBytesValue = 2 * mb; },
         &Msg_MFun_NoEnoughDiskSpace},
        {"just under 3 MB free",
         [mb](ObjsImpProtect& t) { t.fake.volumes.freeBytesValue = 3 * mb - 1; },
         &Msg_MFun_NoEnoughDiskSpace},
        {"short names off", [](ObjsImpProtect& t) { t.fake.volumes.shortNames = false; },
         &Msg_CorrectNtfsSetting},
        {"store folders not creatable",
         [](ObjsImpProtect& t) {
             t.files.failMakeFolder = [](const QString& path) {
                 return path.contains(DefaultGuardName());
             };
         },
         &Msg_MFun_FailCreatEncryptArea},
        {"information file not writable",
         [](ObjsImpProtect& t) {
             t.files.failSync = [](const QString& path) {
                 return path.contains(DefaultInfoName());
             };
         },
         &Msg_MFun_FileWriteFileInfo},
    };
    // After each refusal every fault is undone and the same folder is protected again, which shows
    // the refusal left nothing that would block a later run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjsImpProtect* self = this;
        const Tree before = Fill();
        c.arrange(*self);
        QStringList errors;
        EXPECT_FALSE(Protect("pw", 2, errors));
        EXPECT_EQ(errors, QStringList{*c.message});
        // Equal to the tree from before: no store folders, information file or desktop files were
        // left behind.
        EXPECT_EQ(Snapshot(folder), before); // no store folders left either
        fake.system.systemFolder = nullptr;
        fake.volumes.freeBytesValue.reset();
        fake.volumes.shortNames = true;
        files.failMakeFolder = nullptr;
        files.failSync = nullptr;
        // Once the cause is gone the same folder is protected.
        errors.clear();
        ASSERT_TRUE(Protect("pw", 2, errors)) << errors.join('|').toStdString();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        ClearFolder();
    }
}

TEST_F(ObjsImpProtect, ThreeWholeMegabytesFreeAreEnough) {
    // Exactly 3 * 1024 * 1024 bytes is accepted, one more than the refused 3 MB - 1 case above.
    fake.volumes.freeBytesValue = 3 * 1024 * 1024;
    dir.write("F/a.txt", "a");
    QStringList errors;
    EXPECT_TRUE(Protect("pw", 0, errors));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ObjsImpProtect, RootSystemAndHomeFoldersAreRefused) {
    // Should the refusal ever fail, the short-name check still stops the run before anything
    // is created.
    fake.volumes.shortNames = false;
    // "/etc/" with a trailing slash is refused like "/usr", and so is the home folder.
    for (const QString& path : {QStringLiteral("/"), QStringLiteral("/usr"),
                                QStringLiteral("/etc/"), fake.system.homePath()}) {
        SCOPED_TRACE(path.toStdString());
        TLockInfo info = Info("pw", 0);
        info.FolderPath = path;
        QStringList errors;
        EXPECT_FALSE(engine.Protect(info, errors, nullptr));
        EXPECT_EQ(errors, QStringList{Msg_MFun_NotAllowEncryptUpperFolder});
        // The refusal comes before any store root is made under the refused folder.
        EXPECT_FALSE(QFileInfo::exists(QDir(path).filePath(DefaultStoreRootName())));
    }
}

TEST_F(ObjsImpProtect, AMissingFolderIsReported) {
    TLockInfo info = Info("pw", 0);
    info.FolderPath = folder + "/nothing here";
    QStringList errors;
    EXPECT_FALSE(engine.Protect(info, errors, nullptr));
    EXPECT_EQ(errors, QStringList{Msg_MFun_FolderNotExist});
    // The missing folder is reported and not created by the attempt.
    EXPECT_FALSE(QFileInfo::exists(info.FolderPath));
}

TEST_F(ObjsImpProtect, AnExistingStoreIsRefusedAndOnlyAnEmptyLeftoverRemoved) {
    struct Case {
        const char* what;
        QString leftover;   // made below the folder
        bool emptyLeftover; // removed by the refused attempt
    };
    // The full chain is store root, guard, veil, each nested in the one before.
    const QString chain =
        DefaultStoreRootName() + '/' + DefaultGuardName() + '/' + DefaultVeilName();
    const Case cases[] = {
        {"empty store chain", chain, true},
        {"empty store root alone", DefaultStoreRootName(), true},
        {"store with a file", chain + "/LastF/keep.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("F/a.txt", "a");
        if (c.emptyLeftover)
            dir.mkdir("F/" + c.leftover);
        else
            dir.write("F/" + c.leftover, "must survive");
        const Tree before = Snapshot(folder);

        QStringList errors;
        EXPECT_FALSE(Protect("pw", 0, errors));
        EXPECT_EQ(errors, QStringList{Msg_MFun_FolderHaveEncrypted});
        // Empty leftovers are removed by the refused run, so a second run succeeds; a store that
        // holds a file is left whole and keeps refusing.
        if (c.emptyLeftover) {
            EXPECT_EQ(Snapshot(folder), (Tree{{"a.txt", "a"}}));
            errors.clear();
            EXPECT_TRUE(Protect("pw", 0, errors)) << "a second attempt succeeds";
        } else {
            EXPECT_EQ(Snapshot(folder), before);
            errors.clear();
            EXPECT_FALSE(Protect("pw", 0, errors));
        }
        ClearFolder();
    }
}

TEST_F(ObjsImpProtect, ItemsThatCannotMoveAreNamedOnOneLineAndTheRestIsProtected) {
    const Tree before = Fill();
    // The move of notes.txt and of the whole sub folder fails; every other item can move.
    files.failMove = [this](const QString& from, const QString&) {
        return from == folder + "/notes.txt" || from == folder + "/sub";
    };
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    ASSERT_EQ(errors.size(), 1);
    ASSERT_TRUE(errors[0].startsWith(Msg_MFun_BelowFilesFail + "\r")) << errors[0].toStdString();
    // The message is the fixed text, a CR, then each name followed by CR LF, so the last split
    // part is empty.
    QStringList named = errors[0].mid(Msg_MFun_BelowFilesFail.size() + 1).split("\r\n");
    EXPECT_EQ(named.takeLast(), ""); // CR LF after the last name too
    // Sorted because the order in which failed items are named is not checked.
    named.sort();
    EXPECT_EQ(named, (QStringList{"notes.txt", "sub"}));
    const Tree visible = Snapshot(folder);
    // Items that could not move stay in sight unchanged, while big.bin went into the store.
    EXPECT_EQ(visible.value("notes.txt"), before.value("notes.txt"));
    EXPECT_EQ(visible.value("sub/deeper/x.dat"), before.value("sub/deeper/x.dat"));
    EXPECT_FALSE(visible.contains("big.bin"));

    files.failMove = nullptr;
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(ObjsImpProtect, FilesLeftPlainAreNamedAndComeBackIntact) {
    // A file another program holds open, and a link, cannot be encrypted.
    for (int strength : {1, 2}) {
        SCOPED_TRACE(strength);
        const Tree before = [&] {
            Fill();
            // A relative symlink beside its target, made with the POSIX call; it is part of the
            // tree compared after the unprotect.
            EXPECT_EQ(::symlink("notes.txt", QFile::encodeName(folder + "/link").constData()), 0);
            return Snapshot(folder);
        }();
        // The path is in the store's data, since the file is held after it has already moved in.
        files.inUse = {DataPath() + "/sub/inner.txt"};
        QStringList errors;
        ASSERT_TRUE(Protect("pw", strength, errors));
        ASSERT_EQ(errors.size(), 1);
        // Both names come in one message: the held file first, then the link, each with CR LF.
        EXPECT_EQ(errors[0], Msg_MFun_BelowFilesFail + "\rsub/inner.txt\r\nlink\r\n");
        const Tree data = DataSnapshot();
        // Both items stay in the store in plain form and still hold their former contents.
        EXPECT_EQ(data.value("sub/inner.txt"), "inner text");
        EXPECT_EQ(data.value("link"), before.value("link"));

        files.inUse.clear();
        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

TEST_F(ObjsImpProtect, AFullDiskDuringHighestNamesThePlainFilesAndLosesNone) {
    for (int i = 0; i < 6; ++i)
        dir.write(QStringLiteral("F/part%1.bin").arg(i), PatternBytes(40000, 10 + i));
    const Tree before = Snapshot(folder);
    // Room for the record, the desktop files and about two encrypted files.
    files.writeBudget = 4096 + 2 * (40000 + 16 + 262) + 1000;
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    ASSERT_EQ(errors.size(), 1);
    ASSERT_TRUE(errors[0].startsWith(Msg_MFun_BelowFilesFail + '\r'));
    const QStringList named = errors[0]
                                  .mid(Msg_MFun_BelowFilesFail.size() + 1)
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);

    const Tree data = DataSnapshot();
    EXPECT_GE(CodedCount(data), 1);
    EXPECT_GE(named.size(), 1);
    // Each of the six files is either encrypted or named as left plain: none lost and none counted
    // twice.
    EXPECT_EQ(CodedCount(data) + named.size(), 6);
    for (const QString& name : named)
        EXPECT_EQ(data.value(name), before.value(name)) << "left plain: " << name.toStdString();

    // -1 lifts the write limit for the unprotect.
    files.writeBudget = -1;
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(ObjsImpProtect, AStoppedWalkNamesNothingAndLosesNothing) {
    for (int strength : {1, 2}) {
        SCOPED_TRACE(strength);
        for (int i = 0; i < 8; ++i)
            dir.write(QStringLiteral("F/f%1.bin").arg(i), PatternBytes(30000, 20 + i));
        const Tree before = Snapshot(folder);
        RecordingView view;
        // Giving the view the engine lets it stop the walk itself when the fourth file is
        // reported.
        view.engine = &engine;
        view.stopAtFile = 4;
        QStringList errors;
        ASSERT_TRUE(Protect("pw", strength, errors, &view));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(view.files, 4);
        // Three files were done; the fourth was in hand when the stop came (the header scrambler
        // finishes it, the whole-file cipher abandons it); the rest were not reached.
        const int coded = CodedCount(DataSnapshot());
        // Three done files plus the one in hand give 3 or 4 coded files, depending on the level's
        // strategy.
        EXPECT_GE(coded, 3);
        EXPECT_LE(coded, 4);
        // The strategy itself is marked cancelled, not only the walk.
        EXPECT_TRUE(engine.Strategy()->Cancelled());

        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

// The store is locked as soon as the contents are in it, before the encryption walk names its
// first file, and whoever waits for that moment hears of it then; where the folder the walk
// needs cannot be held, the store is locked after the walk and the moment comes then.
TEST_F(ObjsImpProtect, TheStoreIsLockedBeforeTheFilesAreEncrypted) {
    struct Case {
        const char* name;
        int strength;
        bool refuseHold;
        bool beforeWalk;
    };
    // EM_Hide, EM_Scramble and EM_Blowfish are passed as levels; the last case refuses the hold
    // the walk needs.
    const Case cases[] = {
        {"normal", EM_Hide, false, true},
        {"high", EM_Scramble, false, true},
        {"highest", EM_Blowfish, false, true},
        {"highest, nothing held", EM_Blowfish, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree before = Fill();
        files.refuseHold = c.refuseHold;
        RecordingView view;
        int calls = 0;
        int filesNamed = -1;
        // At the moment the hook runs, the store root has no permission bits and nothing of the
        // user's is in sight; the files already named by the walk are noted then.
        engine.SetStoreLockedHook([&] {
            ++calls;
            filesNamed = view.files;
            EXPECT_EQ(ModeOf(StoreRoot()), 0);
            const Tree visible = Snapshot(folder);
            for (const QString& name : Names(before))
                EXPECT_FALSE(visible.contains(name)) << name.toStdString();
        });
        QStringList errors;
        ASSERT_TRUE(Protect("pw", c.strength, errors, &view));
        // The hook is cleared so later cases and tests do not call into this case's captured
        // locals.
        engine.SetStoreLockedHook({});
        files.refuseHold = false;
        EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
        EXPECT_EQ(calls, 1);
        // With the folder held, the hook runs before the walk has named a file; without the hold
        // it runs after the walk, once every file is named.
        EXPECT_EQ(filesNamed, c.beforeWalk ? 0 : view.files);
        EXPECT_EQ(ModeOf(StoreRoot()), 0);
        // EM_Hide encrypts nothing, so the walk counts apply only to the other levels.
        if (c.strength != EM_Hide) {
            EXPECT_GT(view.files, 0);
            EXPECT_EQ(CodedCount(DataSnapshot()), view.files);
        }
        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('|').toStdString();
        EXPECT_EQ(Snapshot(folder), WithProgram(before));
        ClearFolder();
    }
}

TEST_F(ObjsImpProtect, AnotherRunOnTheFolderIsRefused) {
    const Tree before = Fill();
    QStringList errors;
    {
        // Another holder of the folder's lock makes Protect refuse with the busy message and leave
        // the folder untouched.
        FolderLock other(folder);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(Protect("pw", 0, errors));
        EXPECT_EQ(errors, QStringList{Msg_Qv_FolderBusy});
        EXPECT_EQ(Snapshot(folder), before);
    }
    errors.clear();
    ASSERT_TRUE(Protect("pw", 0, errors));
    {
        // The lock is not held past the call.
        FolderLock after(folder);
        EXPECT_TRUE(after.held());
    }
}

TEST_F(ObjsImpProtect, ALevelWithoutStrategyIsRefusedBeforeAnythingChanges) {
    const Tree before = Fill();
    QStringList errors;
    // 3, -1 and 256 have no strategy; each throws ENoEncryptionSelected before any message is
    // added or anything on disk changes.
    for (int strength : {3, -1, 256}) {
        SCOPED_TRACE(strength);
        EXPECT_THROW(Protect("pw", strength, errors), ENoEncryptionSelected);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(Snapshot(folder), before);
    }
}

TEST_F(ObjsImpProtect, AnExFatVolumeGetsTheShortVeil) {
    fake.volumes.fileSystem = QStringLiteral("exfat");
    const Tree before = Fill();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    {
        StoreRootAccess access(p, folder);
        // Under the guard there is only the exFAT veil folder, and the data path for it is a
        // folder.
        EXPECT_EQ(QDir(StoreRoot() + '/' + DefaultGuardName())
                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{ExFatVeilName()});
        EXPECT_TRUE(QFileInfo(DataPath(true)).isDir());
    }
    EXPECT_EQ(ReadLockInfo(p, folder).Strength, 1);
}

// The strategy wiring on its own.
TEST_F(ObjsImpProtect, SelectStrategyWiresTheWalkerToTheStrategy) {
    // Levels 0 and 3 throw and leave no strategy in place.
    for (int strength : {0, 3})
        EXPECT_THROW(engine.SelectStrategy(strength, "pw", true), ENoEncryptionSelected);
    EXPECT_EQ(engine.Strategy(), nullptr);

    const QString file = dir.write("F/a.txt", PatternBytes(10000, 7));
    // Level 1 selects the TLockXorEncryption strategy and hooks the walker's file callback to it.
    engine.SelectStrategy(1, "pw", true);
    ASSERT_NE(dynamic_cast<TLockXorEncryption*>(engine.Strategy()), nullptr);
    ASSERT_TRUE(engine.Progress().OnFile);
    engine.Progress().OnFile(file); // EncryptOneFile
    EXPECT_FALSE(QFileInfo::exists(file));
    // The plain file is gone and a coded file takes its place, 262 bytes longer than the plain
    // 10000.
    EXPECT_EQ(ReadAll(folder + "/612E747874.RN").size(), 10000 + 262);

    engine.SelectStrategy(1, "pw", false);
    // The same callback, selected with false, turns the coded file back into the original bytes.
    engine.Progress().OnFile(folder + "/612E747874.RN"); // DecryptOneFile
    EXPECT_EQ(ReadAll(file), PatternBytes(10000, 7));

    // Stopping the walker cancels the strategy.
    engine.SelectStrategy(2, "pw", true);
    EXPECT_FALSE(engine.Strategy()->Cancelled());
    // StopWork reaches the strategy through the walker and marks it cancelled.
    engine.StopWork();
    EXPECT_TRUE(engine.Strategy()->Cancelled());
}

} // namespace
} // namespace qv

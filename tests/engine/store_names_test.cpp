// Store names: the defaults, finding a store's components on disk under whatever names they
// carry, moving older layouts into place, the protected-folder test, and the store root's lock.

#include "engine/Obj_ObjsImp.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;

// Units returns the UTF-16 code units of a string, so that veil names made of unprintable
// characters are compared, and shown on failure, as lists of numbers.
QList<char16_t> Units(const QString& s) {
    QList<char16_t> out;
    for (QChar c : s)
        out.append(c.unicode());
    return out;
}

// Checks the fixed default names and the veil forms. It also checks that ResetStoreNames puts
// every field of the shared StoreNames() back to its default after some fields were changed.
TEST(StoreNames, DefaultsAndVeilForms) {
    EXPECT_EQ(DefaultStoreRootName(), "Thumbs.ms");
    EXPECT_EQ(DefaultGuardName(), "com1.{d3e34b21-9d75-101a-8c3d-00aa001a1652}");
    EXPECT_EQ(DefaultInfoName(), "System.db");
    EXPECT_EQ(DefaultDataName(), "LastF");
    EXPECT_EQ(Units(DefaultVeilName()), (QList<char16_t>{0x7F, 0x7F, 0xE347, 0xE3, 0x2E, 0x2E}));
    EXPECT_EQ(Units(ExFatVeilName()), (QList<char16_t>{0x7F, 0x7F, 0xE347}));
    const QStringList variants = VeilVariantNames();
    // There must be exactly two variants; the second is built below as thirteen copies of one unit
    // followed by three more.
    ASSERT_EQ(variants.size(), 2);
    EXPECT_EQ(Units(variants[0]), (QList<char16_t>{0xE347, 0x20, 0x2E, 0x2E}));
    QList<char16_t> longVariant(13, 0x7F);
    longVariant << 0xE3 << 0x2E << 0x2E;
    EXPECT_EQ(Units(variants[1]), longVariant);
    // Stored on disk as UTF-8 by Linux file systems.
    EXPECT_EQ(DefaultVeilName().toUtf8(), QByteArray("\x7F\x7F\xEE\x8D\x87\xC3\xA3..", 9));

    // The veil follows the file system name. Any letter case of "exfat" gives the shorter exFAT
    // form, and every other name, the empty one included, gives the default form.
    const std::pair<QString, QString> forms[] = {
        {"EXFAT", ExFatVeilName()},  {"exfat", ExFatVeilName()},  {"ExFat", ExFatVeilName()},
        {"EXT4", DefaultVeilName()}, {"VFAT", DefaultVeilName()}, {"", DefaultVeilName()},
    };
    for (const auto& [fs, veil] : forms)
        EXPECT_EQ(VeilNameForFileSystem(fs), veil) << fs.toStdString();

    // StoreNames() is state shared with the other tests. Only two fields are changed, yet all five
    // are checked after the reset, so ResetStoreNames must restore every field.
    StoreNames().Veil = "changed";
    StoreNames().Root = "changed";
    ResetStoreNames();
    EXPECT_EQ(StoreNames().Root, DefaultStoreRootName());
    EXPECT_EQ(StoreNames().Guard, DefaultGuardName());
    EXPECT_EQ(StoreNames().Veil, DefaultVeilName());
    EXPECT_EQ(StoreNames().InfoName, DefaultInfoName());
    EXPECT_EQ(StoreNames().Data, DefaultDataName());
}

// A protected folder "F" in dir with the given store root and veil names, one file in the
// data folder and an information record. Returns F's path.
QString MakeStore(const TempDir& dir, const QString& veil, const QString& root = "Thumbs.ms",
                  const QString& folderPathInRecord = "/somewhere/F") {
    // The layout is F, then the store root, then the guard, then the veil; both LastF and
    // System.db sit inside the veil, whose name each test chooses.
    const QString veilPath = "F/" + root + '/' + DefaultGuardName() + '/' + veil;
    dir.write(veilPath + "/LastF/doc.txt", "document");
    TLockInfo info;
    info.FolderPath = folderPathInRecord;
    info.Version = "6.21";
    // BuildLockInfo gives the record's bytes, and ReadLockInfo later parses them, so FolderPath
    // and Version make a round trip through the file.
    dir.write(veilPath + "/System.db", BuildLockInfo(info));
    // Confirms the nested path really exists before any test relies on it, so a later "not found"
    // cannot come from a failed setup.
    EXPECT_TRUE(QFileInfo(dir.file(veilPath + "/LastF/doc.txt")).isFile());
    return dir.file("F");
}

TEST(ResolveStoreNames, FindsTheDefaultLayout) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString f = MakeStore(dir, DefaultVeilName());
    // ResolveStoreNames fills StoreNames() from what is on disk. DataFolderPath and
    // GetInfoFilePath build their paths from those names, so it has to run first.
    ResolveStoreNames(p, f);
    EXPECT_EQ(StoreNames().Root, DefaultStoreRootName());
    EXPECT_EQ(StoreNames().Guard, DefaultGuardName());
    EXPECT_EQ(StoreNames().Veil, DefaultVeilName());
    EXPECT_EQ(StoreNames().InfoName, DefaultInfoName());
    EXPECT_EQ(StoreNames().Data, DefaultDataName());
    EXPECT_EQ(ReadAll(DataFolderPath(f) + "/doc.txt"), "document");
    // In the default layout the information file is taken from inside the veil.
    EXPECT_EQ(GetInfoFilePath(p, f), InfoFileInVeilPath(f));

    bool found = false;
    const TLockInfo info = ReadLockInfo(p, f, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(info.FolderPath, "/somewhere/F");
    EXPECT_EQ(info.Version, "6.21");
}

TEST(ResolveStoreNames, TakesTheOnlyVeilFolderWhateverItsName) {
    // Each of these veils is the single folder under the guard, so resolution must take it for
    // being the only entry and not for matching the default name.
    const QString veils[] = {ExFatVeilName(), VeilVariantNames()[0], VeilVariantNames()[1]};
    for (const QString& veil : veils) {
        // The trace shows the name's length because the names themselves are mostly unprintable.
        SCOPED_TRACE(veil.size());
        TempDir dir;
        Platform p = LinuxPlatform();
        const QString f = MakeStore(dir, veil);
        ResolveStoreNames(p, f);
        EXPECT_EQ(StoreNames().Veil, veil);
        EXPECT_EQ(ReadAll(DataFolderPath(f) + "/doc.txt"), "document");
        bool found = false;
        EXPECT_EQ(ReadLockInfo(p, f, &found).FolderPath, "/somewhere/F");
        EXPECT_TRUE(found);
        // Nothing was added or moved in the guard folder.
        EXPECT_EQ(QDir(GuardPath(f)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
    }
}

TEST(ResolveStoreNames, FindsAStoreRootOfAnotherName) {
    TempDir dir;
    Platform p = LinuxPlatform();
    // The store root has another name and has an unrelated sibling folder. Resolution still picks
    // the folder that holds the guard, and IsProtected agrees.
    const QString f = MakeStore(dir, DefaultVeilName(), "Thumbs.dn");
    dir.mkdir("F/Unrelated");
    ResolveStoreNames(p, f);
    EXPECT_EQ(StoreNames().Root, "Thumbs.dn");
    EXPECT_EQ(ReadAll(DataFolderPath(f) + "/doc.txt"), "document");
    EXPECT_TRUE(IsProtected(p, f));
}

// The direct layout: data folder and information file in the guard folder itself.
TEST(ResolveStoreNames, MovesTheDirectLayoutIntoTheVeil) {
    // An older layout keeps LastF and System.db directly in the guard, next to an empty veil.
    // Resolution moves both into that veil, nested subfolders included.
    const QString veils[] = {DefaultVeilName(), ExFatVeilName()};
    for (const QString& veil : veils) {
        SCOPED_TRACE(veil.size());
        TempDir dir;
        Platform p = LinuxPlatform();
        const QString guard = "F/Thumbs.ms/" + DefaultGuardName();
        dir.write(guard + "/LastF/doc.txt", "document");
        dir.write(guard + "/LastF/sub/deep.txt", "deep");
        TLockInfo info;
        info.PswHint = "direct";
        dir.write(guard + "/System.db", BuildLockInfo(info));
        dir.mkdir(guard + '/' + veil);
        const QString f = dir.file("F");

        ResolveStoreNames(p, f);
        EXPECT_EQ(StoreNames().Veil, veil);
        EXPECT_EQ(DataFolderPath(f), dir.file(guard + '/' + veil + "/LastF"));
        EXPECT_EQ(ReadAll(DataFolderPath(f) + "/doc.txt"), "document");
        EXPECT_EQ(ReadAll(DataFolderPath(f) + "/sub/deep.txt"), "deep");
        // The old locations must be gone, so the data was moved and not copied.
        EXPECT_FALSE(QFileInfo::exists(dir.file(guard + "/LastF")));
        EXPECT_FALSE(QFileInfo::exists(dir.file(guard + "/System.db")));
        EXPECT_EQ(GetInfoFilePath(p, f), InfoFileInVeilPath(f));
        EXPECT_EQ(ReadLockInfo(p, f).PswHint, "direct");
    }
}

// A guard that holds the data folder but no veil folder gets a veil named as a new store on
// that volume would name it, and the data moves into it.
TEST(ResolveStoreNames, GivesAGuardWithoutVeilItsVeil) {
    // With no veil on disk, the new veil's name comes from the file system that the platform
    // reports. The fake platform lets that name be set to EXT4 or EXFAT.
    const std::pair<QString, QString> cases[] = {
        {"EXT4", DefaultVeilName()},
        {"EXFAT", ExFatVeilName()},
    };
    for (const auto& [fileSystem, veil] : cases) {
        SCOPED_TRACE(fileSystem.toStdString());
        TempDir dir;
        FakePlatform fake;
        fake.volumes.fileSystem = fileSystem;
        const QString guard = "F/Thumbs.ms/" + DefaultGuardName();
        dir.write(guard + "/LastF/doc.txt", "document");
        TLockInfo info;
        info.PswHint = "no veil";
        dir.write(guard + "/System.db", BuildLockInfo(info));
        const QString f = dir.file("F");

        ResolveStoreNames(fake.platform(), f);
        EXPECT_EQ(StoreNames().Veil, veil);
        EXPECT_EQ(StoreNames().Data, "LastF");
        EXPECT_EQ(DataFolderPath(f), dir.file(guard + '/' + veil + "/LastF"));
        EXPECT_EQ(ReadAll(DataFolderPath(f) + "/doc.txt"), "document");
        EXPECT_TRUE(QFileInfo(InfoFileInVeilPath(f)).isFile());
        EXPECT_FALSE(QFileInfo::exists(dir.file(guard + "/System.db")));
        EXPECT_FALSE(QFileInfo::exists(dir.file(guard + "/LastF")));
        EXPECT_EQ(ReadLockInfo(fake.platform(), f).PswHint, "no veil");
    }
}

// These three folders fall short of a store. Resolution must leave the listing of the whole tree
// unchanged, and ReadLockInfo must report that nothing was found.
TEST(ResolveStoreNames, CreatesNothingWhereThereIsNoStoreContent) {
    struct Case {
        const char* name;
        QStringList folders;
    };
    const Case cases[] = {
        {"plain folder", {"F/a", "F/b"}},
        {"empty store root", {"F/Thumbs.ms"}},
        {"empty guard", {"F/Thumbs.ms/" + DefaultGuardName()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const QString& folder : c.folders)
            dir.mkdir(folder);
        dir.write("F/file.txt", "x");
        // Lists every path under the temporary folder, hidden ones included, and sorts it so that
        // the comparison does not depend on the order of directory reads.
        const auto snapshot = [&] {
            QStringList all;
            QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                all << it.next();
            all.sort();
            return all;
        };
        const QStringList before = snapshot();
        ResolveStoreNames(LinuxPlatform(), dir.file("F"));
        EXPECT_EQ(snapshot(), before);
        // found starts true, so the expectation passes only if ReadLockInfo actually clears it.
        bool found = true;
        ReadLockInfo(LinuxPlatform(), dir.file("F"), &found);
        EXPECT_FALSE(found);
    }
}

// From the cases: a subfolder of F named exactly "Thumbs.ms" counts even when empty. A subfolder
// of another name counts only when it holds the guard. The name is case-sensitive. A file of that
// name does not count, and neither does a guard directly in F.
TEST(IsProtected, IsTheStoreRootTest) {
    struct Case {
        const char* name;
        QStringList folders;
        QStringList files;
        bool expected;
    };
    const Case cases[] = {
        {"plain folder", {"F/Docs"}, {"F/a.txt"}, false},
        {"bare Thumbs.ms subfolder", {"F/Thumbs.ms"}, {}, true},
        {"full store", {"F/Thumbs.ms/" + DefaultGuardName() + "/x"}, {}, true},
        {"other folder holding the guard", {"F/Other/" + DefaultGuardName()}, {}, true},
        {"name in another case", {"F/thumbs.ms"}, {}, false},
        {"file named Thumbs.ms", {}, {"F/Thumbs.ms"}, false},
        {"guard without store root", {"F/" + DefaultGuardName()}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.mkdir("F");
        for (const QString& folder : c.folders)
            dir.mkdir(folder);
        for (const QString& file : c.files)
            dir.write(file, "x");
        // A marker value in Root shows that IsProtected neither relies on nor changes the shared
        // names. The bare "Thumbs.ms" case still passes while Root holds the marker.
        StoreNames().Root = "untouched";
        EXPECT_EQ(IsProtected(LinuxPlatform(), dir.file("F")), c.expected);
        EXPECT_EQ(StoreNames().Root, "untouched");
    }
    TempDir dir;
    // A folder that does not exist is not protected.
    EXPECT_FALSE(IsProtected(LinuxPlatform(), dir.file("missing")));
    // Restores the shared names, since the marker was left in Root.
    ResetStoreNames();
}

// From the cases: an entry of the right kind named wanted is taken. Without an alternative, the
// only entry of that kind is taken. Otherwise a name containing the alternative is taken, or only
// one equal to it when exact is set. Names beginning with a dot are skipped, matching is
// case-sensitive, and in every other case wanted comes back unchanged.
TEST(FindEntryName, RulesOnRealFolders) {
    struct Case {
        const char* name;
        QStringList folders;
        QStringList files;
        QString wanted;
        QString alternative;
        EntryKind kind;
        bool exact;
        QString expected;
    };
    const Case cases[] = {
        {"exact folder",
         {"a", "LastF"},
         {"System.db"},
         "LastF",
         "",
         EntryKind::Folder,
         false,
         "LastF"},
        {"exact file",
         {"System.db.d"},
         {"System.db"},
         "System.db",
         "",
         EntryKind::File,
         false,
         "System.db"},
        {"only folder taken", {"other"}, {"LastF"}, "LastF", "", EntryKind::Folder, false, "other"},
        {"nothing of the kind", {}, {"x"}, "LastF", "", EntryKind::Folder, false, "LastF"},
        {"dot names skipped", {".hidden"}, {}, "LastF", "", EntryKind::Folder, false, "LastF"},
        {"alternative contained",
         {"xLastFy", "other"},
         {},
         "zzz",
         "LastF",
         EntryKind::Folder,
         false,
         "xLastFy"},
        {"alternative must equal",
         {"xLastFy", "other"},
         {},
         "zzz",
         "LastF",
         EntryKind::Folder,
         true,
         "zzz"},
        {"case-sensitive", {"lastf"}, {}, "zzz", "LastF", EntryKind::Folder, false, "zzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.mkdir("D");
        for (const QString& folder : c.folders)
            dir.mkdir("D/" + folder);
        for (const QString& file : c.files)
            dir.write("D/" + file, "x");
        EXPECT_EQ(
            FindEntryName(LinuxPlatform(), dir.file("D"), c.wanted, c.alternative, c.kind, c.exact),
            c.expected);
    }
    // A missing folder also yields the wanted name unchanged.
    TempDir dir;
    EXPECT_EQ(FindEntryName(LinuxPlatform(), dir.file("missing"), "LastF", "", EntryKind::Folder),
              "LastF");
}

// A symlink to a folder is the only entry in D, yet the wanted name comes back, so a link is never
// taken as the lone folder.
TEST(FindEntryName, NeverTakesALink) {
    TempDir dir;
    dir.mkdir("D");
    dir.mkdir("elsewhere");
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("elsewhere")).constData(),
                        QFile::encodeName(dir.file("D/veil")).constData()),
              0);
    EXPECT_EQ(FindEntryName(LinuxPlatform(), dir.file("D"), "LastF", "", EntryKind::Folder),
              "LastF");
}

// Listable reports whether the platform can list the folder, which shows whether the store root's
// permissions currently let its owner in.
bool Listable(const QString& path) {
    QList<DirEntry> entries;
    return LinuxPlatform().files->list(path, entries);
}

TEST(StoreRootLock, LockedRootStaysProtectedAndReadable) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString f = MakeStore(dir, DefaultVeilName());
    const QString root = f + "/Thumbs.ms";

    // While the root is locked, IsProtected and ReadLockInfo still work. The read opens the root
    // only for its own duration and locks it again.
    ASSERT_TRUE(LockStoreRoot(p, f));
    EXPECT_FALSE(Listable(root));
    EXPECT_TRUE(IsProtected(p, f));

    bool found = false;
    EXPECT_EQ(ReadLockInfo(p, f, &found).FolderPath, "/somewhere/F");
    EXPECT_TRUE(found);
    EXPECT_FALSE(Listable(root)) << "locked again after the read";

    {
        // StoreRootAccess opens a locked root for the lifetime of its scope and locks it again
        // when it is destroyed. wasLocked tells which state it found.
        StoreRootAccess access(p, f);
        EXPECT_TRUE(access.wasLocked());
        EXPECT_TRUE(Listable(root));
    }
    EXPECT_FALSE(Listable(root));
    {
        StoreRootAccess access(p, f);
        // keepOpen makes the access leave the root open when it goes.
        access.keepOpen();
    }
    EXPECT_TRUE(Listable(root));

    {
        StoreRootAccess access(p, f);
        // The root was left open before this access, so the access finds it unlocked and does not
        // lock it on leaving.
        EXPECT_FALSE(access.wasLocked());
    }
    EXPECT_TRUE(Listable(root)) << "an open root is not locked by the access";

    // Locking and then unlocking leaves the root listable, with its content readable through the
    // full path.
    ASSERT_TRUE(LockStoreRoot(p, f));
    EXPECT_TRUE(UnlockStoreRoot(p, f));
    EXPECT_TRUE(Listable(root));
    EXPECT_EQ(ReadAll(root + '/' + DefaultGuardName() + '/' + DefaultVeilName() + "/LastF/doc.txt"),
              "document");
}

// With no store root in F, both calls fail, and the permissions of the plain folder are left as
// they were.
TEST(StoreRootLock, NothingToLockWithoutAStore) {
    TempDir dir;
    dir.mkdir("F/Docs");
    EXPECT_FALSE(LockStoreRoot(LinuxPlatform(), dir.file("F")));
    EXPECT_FALSE(UnlockStoreRoot(LinuxPlatform(), dir.file("F")));
    EXPECT_TRUE(Listable(dir.file("F/Docs")));
}

} // namespace
} // namespace qv

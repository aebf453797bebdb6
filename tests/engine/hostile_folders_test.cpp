// Folders as a hostile or merely ordinary Linux user has them: dot items, names that are not
// UTF-8, items named like the program's own, planted links, nested protected folders, hard
// links, look-alike temporary files and folders that cannot be listed. At every level that
// applies, protection leaves nothing of the user's readable beside the store, and the round
// trip gives back every byte, name and attribute.

#include "tests/engine/objsimp_test_fixture.h"

#include <QByteArray>
#include <fcntl.h>
#include <sys/xattr.h>

namespace qv::test {
namespace {

QByteArray B(const QString& path) {
    return EncodeFileName(path);
}

bool WriteRaw(const QByteArray& path, const QByteArray& content, int mode = 0644) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::fchmod(fd, mode);
    ::close(fd);
    return ok;
}

struct Level {
    int strength;
    const char* name;
};
const Level kLevels[] = {{0, "normal"}, {1, "high"}, {2, "highest"}};

class Hostile : public EngineTest, public ::testing::WithParamInterface<Level> {
public:
    int Strength() const { return GetParam().strength; }

    // The top level of F after protection holds only the program's own items.
    void ExpectOnlyOwnItemsBesideStore() {
        QList<DirEntry> entries;
        ASSERT_TRUE(LinuxPlatform().files->list(folder, entries));
        const QStringList own = {DefaultStoreRootName(), QStringLiteral("desktop.ini"),
                                 QStringLiteral(".directory"), QStringLiteral(".hidden"),
                                 QStringLiteral("quillvault")};
        for (const DirEntry& e : std::as_const(entries))
            EXPECT_TRUE(own.contains(e.name)) << "left beside the store: " << e.name.toStdString();
        // What stands under the program's name is the program, not the user's item.
        if (QFileInfo::exists(folder + "/quillvault")) {
            EXPECT_EQ(ReadAll(folder + "/quillvault"), ReadAll(program));
        }
    }

    // At High and Highest every file of the user's in the store differs from its plain bytes.
    void ExpectStoreUnreadable(const RawTree& before) {
        if (Strength() == 0)
            return;
        StoreRootAccess access(p, folder);
        const RawTree store = Raw(DataPath());
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (it->kind != 'f' || !store.contains(it.key()))
                continue;
            EXPECT_NE(store[it.key()].content, it->content)
                << "readable in the store: " << it.key().toStdString();
        }
    }

    void RoundTrip(const RawTree& before) {
        QStringList errors;
        ASSERT_TRUE(Protect("pw", Strength(), errors)) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ExpectOnlyOwnItemsBesideStore();
        ExpectStoreUnreadable(before);
        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        RawTree after = Raw(folder);
        // The program copy placed by protection stays, as it always has, unless the user had an
        // item of that name.
        if (!before.contains("quillvault"))
            after.remove("quillvault");
        EXPECT_EQ(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_TRUE(after.value(it.key()) == *it)
                << "changed by the round trip: " << it.key().toStdString();
    }
};

TEST_P(Hostile, DotItemsGoIntoTheStoreAndComeBack) {
    dir.write("F/.env", "SECRET=1\n");
    dir.write("F/.git/config", "[core]\n");
    dir.write("F/.git/objects/ab/cdef", PatternBytes(5000, 7));
    dir.write("F/.hidden", "mine\n");
    dir.write("F/.directory", "[Desktop Entry]\nIcon=mine\n");
    dir.write("F/desktop.ini", "[.ShellClassInfo]\r\nInfoTip=mine\r\n");
    dir.write("F/plain.txt", "text");
    RoundTrip(Raw(folder));
}

TEST_P(Hostile, ItemsNamedLikeTheProgramsOwnAreTheUsers) {
    dir.write("F/quillvault/inside.txt", "a folder named like the program");
    dir.write("F/recycle/r.txt", "not a volume root: the user's");
    dir.write("F/Windows/w.txt", "the user's too");
    dir.write("F/lost+found/l.txt", "and this");
    dir.write("F/Autorun.inf", "[autorun]\r\n");
    RoundTrip(Raw(folder));
}

TEST_P(Hostile, AUsersFileWithTheProgramsNameComesBackUnderItsName) {
    dir.write("F/quillvault", "the user's notes, not a program");
    dir.write("F/other.txt", "x");
    RoundTrip(Raw(folder));
}

TEST_P(Hostile, NamesThatAreNotUtf8RoundTripByteForByte) {
    const QByteArray f = B(folder);
    ASSERT_TRUE(WriteRaw(f + "/bad\xff\xfe.txt", "latin bytes"));
    ASSERT_EQ(::mkdir((f + "/caf\xe9").constData(), 0755), 0);
    ASSERT_TRUE(WriteRaw(f + "/caf\xe9/men\xfc.txt", PatternBytes(3000, 9)));
    // Valid UTF-8 next to them keeps its name as well.
    dir.write(QString::fromUtf8("F/日本語.txt"), "kanji");
    RoundTrip(Raw(folder));
}

TEST_P(Hostile, LookAlikeTemporaryFilesAreTheUsersAndSurvive) {
    dir.write("F/.notes.qvtmp-abc123", "the user's file, only named like ours");
    dir.write("F/sub/.x.qvtmp-0z", "another");
    RoundTrip(Raw(folder));
}

TEST_P(Hostile, MetadataSurvives) {
    const QByteArray f = B(folder);
    ASSERT_TRUE(WriteRaw(f + "/secret.txt", "private", 0600));
    ASSERT_TRUE(WriteRaw(f + "/group.txt", "group", 0640));
    ASSERT_TRUE(WriteRaw(f + "/tagged.txt", "tagged", 0644));
    if (::setxattr((f + "/tagged.txt").constData(), "user.qvtest", "v1", 2, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here";
    RoundTrip(Raw(folder));
}

TEST_P(Hostile, ANestedProtectedFolderStaysOpaque) {
    dir.write("F/inner/a.txt", "inner secret");
    dir.write("F/inner/sub/b.bin", PatternBytes(10000, 11));
    dir.write("F/outer.txt", "outer");
    // The inner folder is protected with the same password first.
    TLockInfo inner = Info("pw", Strength());
    inner.FolderPath = folder + "/inner";
    inner.ProgramCopy = 0;
    QStringList errors;
    ASSERT_TRUE(engine.Protect(inner, errors, nullptr)) << errors.join('\n').toStdString();
    ResetStoreNames();
    RawTree innerProtected;
    {
        StoreRootAccess access(p, folder + "/inner");
        innerProtected = Raw(folder + "/inner");
    }
    errors.clear();
    ASSERT_TRUE(Protect("pw", Strength(), errors)) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('\n').toStdString();
    // The inner store went in and came back untouched: its files still protected.
    StoreRootAccess access(p, folder + "/inner");
    EXPECT_EQ(Raw(folder + "/inner"), innerProtected);
    EXPECT_EQ(ReadAll(folder + "/outer.txt"), QByteArray("outer"));
}

TEST_P(Hostile, AFolderInsideAStoreCannotBeProtected) {
    dir.write("F/a.txt", "a");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", Strength(), errors));
    StoreRootAccess access(p, folder);
    TLockInfo info = Info("pw", Strength());
    info.FolderPath = DataPath();
    const RawTree before = Raw(DataPath());
    errors.clear();
    EXPECT_FALSE(engine.Protect(info, errors, nullptr));
    EXPECT_TRUE(errors.contains(Msg_MFun_NotAllowEncryptUpperFolder));
    EXPECT_EQ(Raw(DataPath()), before);
}

INSTANTIATE_TEST_SUITE_P(Levels, Hostile, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// Links planted where the store's folders belong: nothing moves, inside or outside.
class PlantedLink : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlantedLink, AtTheStoreRootProtectRefusesAndChangesNothing) {
    const QString outside = dir.mkdir("outside");
    dir.write("outside/keep.txt", "outside");
    dir.write("F/a.txt", "a");
    ASSERT_EQ(::symlink(B(outside).constData(), B(StoreRoot()).constData()), 0);
    const RawTree before = Raw(folder), outsideBefore = Raw(outside);
    QStringList errors;
    EXPECT_FALSE(Protect("pw", GetParam(), errors));
    EXPECT_EQ(Raw(folder), before);
    EXPECT_EQ(Raw(outside), outsideBefore);
}

TEST_P(PlantedLink, AtTheGuardProtectRefusesAndChangesNothing) {
    const QString outside = dir.mkdir("outside");
    dir.mkdir("outside/" + DefaultVeilName() + "/LastF");
    dir.write("F/a.txt", "a");
    dir.mkdir("F/" + DefaultStoreRootName());
    ASSERT_EQ(
        ::symlink(B(outside).constData(), B(StoreRoot() + '/' + DefaultGuardName()).constData()),
        0);
    const RawTree before = Raw(folder), outsideBefore = Raw(outside);
    QStringList errors;
    EXPECT_FALSE(Protect("pw", GetParam(), errors));
    EXPECT_EQ(Raw(folder), before);
    EXPECT_EQ(Raw(outside), outsideBefore);
}

TEST_P(PlantedLink, AtTheDataFolderUnprotectRefusesAndChangesNothing) {
    dir.write("F/a.txt", "a");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", GetParam(), errors));
    const QString outside = dir.mkdir("outside");
    dir.write("outside/keep.txt", "outside");
    const QString aside = dir.path() + "/data-aside";
    {
        StoreRootAccess access(p, folder);
        const QString data = DataPath();
        ASSERT_EQ(::rename(B(data).constData(), B(aside).constData()), 0);
        ASSERT_EQ(::symlink(B(outside).constData(), B(data).constData()), 0);
    }
    const RawTree outsideBefore = Raw(outside);
    errors.clear();
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_EQ(Raw(outside), outsideBefore);
    EXPECT_TRUE(IsProtected(p, folder));
    EXPECT_FALSE(QFileInfo::exists(folder + "/keep.txt"));
}

INSTANTIATE_TEST_SUITE_P(Levels, PlantedLink, ::testing::Values(0, 1, 2));

// Reading the record happens before any operation holds the folder (the program copy's start):
// a planted store reached through a link is neither opened nor rearranged.
TEST_F(EngineTest, ReadingTheRecordNeverWorksThroughALink) {
    const QString outside = dir.mkdir("outside");
    dir.mkdir("outside/" + DefaultGuardName() + "/" + DefaultVeilName());
    dir.write("outside/" + DefaultGuardName() + "/LastF/kept.txt", "elsewhere");
    ASSERT_EQ(::chmod(B(outside).constData(), 0755), 0);
    ASSERT_EQ(::symlink(B(outside).constData(), B(StoreRoot()).constData()), 0);
    const RawTree before = Raw(outside);
    bool found = true;
    ReadLockInfo(p, folder, &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(Raw(outside), before);
    EXPECT_EQ(ModeOf(outside), 0755);
}

// A record that cannot say which password protected the files is damage, never "unprotected".
class DamagedRecord : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(DamagedRecord, EmptiedOrCutRecordRefusesWhileFilesAreEncrypted) {
    const int keep = GetParam(); // bytes of the record left; -1 removes it
    dir.write("F/a.txt", "secret text");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    QString info;
    RawTree storeBefore;
    {
        StoreRootAccess access(p, folder);
        ResolveStoreNames(p, folder);
        info = GetInfoFilePath(p, folder);
        if (keep < 0) {
            ASSERT_EQ(::unlink(B(info).constData()), 0);
        } else {
            ASSERT_EQ(::truncate(B(info).constData(), keep), 0);
        }
        storeBefore = Raw(DataPath());
    }
    errors.clear();
    EXPECT_FALSE(Unprotect("whatever", UM_Complete, errors));
    EXPECT_TRUE(errors.contains(Msg_Qv_DamagedInfo)) << errors.join('\n').toStdString();
    EXPECT_TRUE(IsProtected(p, folder));
    StoreRootAccess access(p, folder);
    EXPECT_EQ(Raw(DataPath()), storeBefore);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DamagedRecord, ::testing::Values(-1, 0, 100, 471));

TEST_F(EngineTest, ShortRecordThatHoldsTheDigestStillOpens) {
    dir.write("F/a.txt", "secret text");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 2, errors));
    {
        StoreRootAccess access(p, folder);
        ResolveStoreNames(p, folder);
        ASSERT_EQ(::truncate(B(GetInfoFilePath(p, folder)).constData(), 1000), 0);
    }
    errors.clear();
    EXPECT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('\n').toStdString();
    EXPECT_EQ(ReadAll(folder + "/a.txt"), QByteArray("secret text"));
}

TEST_F(EngineTest, RecordOfANewerVersionIsRefusedOnEveryPath) {
    dir.write("F/a.txt", "a");
    TLockInfo info = Info("pw", 0);
    info.Version = QStringLiteral("9.99");
    QStringList errors;
    ASSERT_TRUE(engine.Protect(info, errors, nullptr));
    errors.clear();
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(IsProtected(p, folder));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().contains(QStringLiteral("9.99"))) << errors.first().toStdString();
}

TEST_F(EngineTest, HardLinkedFileIsNeverChangedInPlace) {
    const QString outside = dir.write("outside.txt", "shared bytes");
    ASSERT_EQ(::link(B(outside).constData(), B(folder + "/linked.txt").constData()), 0);
    dir.write("F/plain.txt", "plain");
    for (int strength : {1, 2}) {
        QStringList errors;
        ASSERT_TRUE(Protect("pw", strength, errors));
        EXPECT_EQ(ReadAll(outside), QByteArray("shared bytes")) << "level " << strength;
        errors.clear();
        ASSERT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('\n').toStdString();
        EXPECT_EQ(ReadAll(folder + "/linked.txt"), QByteArray("shared bytes"));
        ResetStoreNames();
    }
}

TEST_F(EngineTest, AFolderThatCannotBeListedIsNamedNotSkipped) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    dir.write("F/open.txt", "open");
    dir.write("F/sub/closed/inside.txt", "cannot be reached");
    ASSERT_EQ(::chmod(B(folder + "/sub/closed").constData(), 0), 0);
    QStringList errors;
    Protect("pw", 2, errors);
    EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("sub/closed/")))
        << errors.join('\n').toStdString();
    // Unprotect cannot tell what is encrypted in there, so the data stays in the store.
    errors.clear();
    EXPECT_FALSE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("sub/closed/")))
        << errors.join('\n').toStdString();
    EXPECT_TRUE(IsProtected(p, folder));
    {
        StoreRootAccess access(p, folder);
        ASSERT_EQ(::chmod(B(DataPath() + "/sub/closed").constData(), 0700), 0);
    }
    errors.clear();
    EXPECT_TRUE(Unprotect("pw", UM_Complete, errors)) << errors.join('\n').toStdString();
    EXPECT_EQ(ReadAll(folder + "/sub/closed/inside.txt"), QByteArray("cannot be reached"));
    EXPECT_EQ(ReadAll(folder + "/open.txt"), QByteArray("open"));
}

TEST_F(EngineTest, VolumeRootKeepsTheSystemsItems) {
    fake.volumes.mountPoint = folder;
    dir.write("F/lost+found/x", "the system's");
    dir.write("F/System Volume Information/y", "the system's");
    dir.write("F/mine.txt", "mine");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 0, errors)) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(ReadAll(folder + "/lost+found/x"), QByteArray("the system's"));
    EXPECT_EQ(ReadAll(folder + "/System Volume Information/y"), QByteArray("the system's"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/mine.txt"));
}

} // namespace
} // namespace qv::test

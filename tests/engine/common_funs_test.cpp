// Folder, volume and message helpers on real temporary folders; the fake only where Linux
// cannot be made to answer otherwise (free space, short names, a refused move).

#include "engine/MyCommonFuns.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

using test::Names;
using test::ReadAll;
using test::TempDir;

TEST(PathParts, ParentAndLastElement) {
    const std::tuple<QString, QString, QString> cases[] = {
        {"/a/b/c", "/a/b", "c"}, {"/a/b/", "/a", "b"}, {"/a", "/", "a"},
        {"/", "/", ""},          {"name", "", "name"},
    };
    for (const auto& [path, parent, last] : cases) {
        EXPECT_EQ(ParentFolder(path), parent) << path.toStdString();
        EXPECT_EQ(LastPathElement(path), last) << path.toStdString();
    }
}

TEST(RemoveEmptyFolders, RemovesTheEmptyChainUpToStop) {
    struct Case {
        const char* name;
        QStringList folders;
        QStringList files;
        QString stop;
        QString start;
        bool inclusive;
        bool result;
        QStringList remaining; // of the folders, what must still exist
        QStringList gone;
    };
    const QString S = "X/Thumbs.ms";
    const Case cases[] = {
        {"three empty levels",
         {S + "/A/B"},
         {},
         S,
         S + "/A/B",
         true,
         true,
         {"X"},
         {S + "/A/B", S + "/A", S}},
        {"file in A",
         {S + "/A/B"},
         {S + "/A/f.txt"},
         S,
         S + "/A/B",
         true,
         false,
         {S + "/A", S},
         {S + "/A/B"}},
        {"not inclusive", {S + "/A/B"}, {}, S, S + "/A/B", false, true, {S}, {S + "/A"}},
        {"trailing separator", {S + "/A/B"}, {}, S + "/", S + "/A/B/", true, true, {"X"}, {S}},
        {"start already gone", {S + "/A"}, {}, S, S + "/A/B", true, true, {"X"}, {S + "/A", S}},
        {"start outside stop",
         {"X/Other/A", S},
         {},
         S,
         "X/Other/A",
         true,
         true,
         {"X/Other/A", S},
         {}},
        {"sibling sharing the prefix",
         {"X/Thumbs.msX/A", S},
         {},
         S,
         "X/Thumbs.msX/A",
         true,
         true,
         {"X/Thumbs.msX/A", S},
         {}},
        {"other case is another folder",
         {"X/thumbs.ms/A", S},
         {},
         S,
         "X/thumbs.ms/A",
         true,
         true,
         {"X/thumbs.ms/A", S},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const QString& folder : c.folders)
            dir.mkdir(folder);
        for (const QString& file : c.files)
            dir.write(file, "x");
        EXPECT_EQ(
            RemoveEmptyFolders(LinuxPlatform(), dir.file(c.stop), dir.file(c.start), c.inclusive),
            c.result);
        for (const QString& folder : c.remaining)
            EXPECT_TRUE(QFileInfo(dir.file(folder)).isDir()) << folder.toStdString();
        for (const QString& folder : c.gone)
            EXPECT_FALSE(QFileInfo::exists(dir.file(folder))) << folder.toStdString();
        for (const QString& file : c.files)
            EXPECT_EQ(ReadAll(dir.file(file)), "x");
    }
}

TEST(RemoveEmptyFolders, UnhidesTheFoldersItRemoves) {
    TempDir dir;
    Platform p = LinuxPlatform();
    dir.mkdir("X/Thumbs.ms/A");
    ASSERT_TRUE(p.files->setHidden(dir.file("X/Thumbs.ms"), true));
    ASSERT_TRUE(QFileInfo::exists(dir.file("X/.hidden")));
    EXPECT_TRUE(RemoveEmptyFolders(p, dir.file("X/Thumbs.ms"), dir.file("X/Thumbs.ms/A"), true));
    EXPECT_FALSE(QFileInfo::exists(dir.file("X/Thumbs.ms")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("X/.hidden")));
}

TEST(ForceFolders, CreatesEveryMissingLevel) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString veil = QString::fromUtf16(u"\u007F\u007F\uE347\u00E3..");
    const QString deep = dir.file("F/Thumbs.ms/com1.{x}/" + veil + "/LastF");
    EXPECT_TRUE(ForceFolders(p, deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_TRUE(ForceFolders(p, deep + '/'));
    EXPECT_TRUE(ForceFolders(p, "/"));

    dir.write("file", "x");
    EXPECT_FALSE(ForceFolders(p, dir.file("file/sub")));
    EXPECT_FALSE(ForceFolders(p, dir.file("file")));
    EXPECT_FALSE(ForceFolders(p, ""));
    EXPECT_EQ(ReadAll(dir.file("file")), "x");
}

TEST(MoveContents, ExclusionsAreWholeCaseSensitiveNames) {
    TempDir dir;
    const QString src = dir.mkdir("F");
    const QString dst = dir.mkdir("D");
    const QStringList items = {"desktop.ini", "Desktop.ini", "Thumbs.ms", "thumbs.ms", "my,tool",
                               "tool",        ".hidden",     ".config",   "a.txt",     "ini"};
    for (const QString& item : items)
        dir.write("F/" + item + (item == "Thumbs.ms" || item == ".config" ? "/inner" : ""),
                  item.toUtf8());
    QStringList failures;
    QStringList seen;
    EXPECT_TRUE(MoveContents(
        LinuxPlatform(), src, dst, {"desktop.ini", "Thumbs.ms", "my,tool"},
        [&](const DirEntry& e) { seen << e.name; }, &failures));
    EXPECT_TRUE(failures.isEmpty());
    // Dot items are data like any other.
    EXPECT_EQ(Names(src), (QStringList{"Thumbs.ms", "desktop.ini", "my,tool"}));
    EXPECT_EQ(Names(dst), (QStringList{".config", ".hidden", "Desktop.ini", "a.txt", "ini",
                                       "thumbs.ms", "tool"}));
    seen.sort();
    EXPECT_EQ(seen, Names(dst));
    EXPECT_EQ(ReadAll(dst + "/Desktop.ini"), "Desktop.ini");
    EXPECT_EQ(ReadAll(src + "/Thumbs.ms/inner"), "Thumbs.ms");
}

TEST(MoveContents, FilterKeepsNamesInPlace) {
    TempDir dir;
    dir.write("F/keep.me", "k");
    dir.write("F/move.me", "m");
    EXPECT_TRUE(MoveContents(LinuxPlatform(), dir.file("F"), dir.mkdir("D"), {}, {}, nullptr,
                             [](const QString& name) { return name.startsWith("keep"); }));
    EXPECT_EQ(Names(dir.file("F")), QStringList{"keep.me"});
    EXPECT_EQ(Names(dir.file("D")), QStringList{"move.me"});
}

TEST(MoveContents, FoldersMoveWholeAndLinksAsLinks) {
    TempDir dir;
    dir.write("F/sub/deeper/file.bin", test::PatternBytes(5000));
    dir.write("outside.txt", "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(dir.file("outside.txt")).constData(),
                        QFile::encodeName(dir.file("F/link")).constData()),
              0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir.file("F/dangling")).constData()), 0);
    EXPECT_TRUE(MoveContents(LinuxPlatform(), dir.file("F"), dir.mkdir("D"), {}));
    EXPECT_EQ(ReadAll(dir.file("D/sub/deeper/file.bin")), test::PatternBytes(5000));
    const QFileInfo link(dir.file("D/link"));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), dir.file("outside.txt"));
    EXPECT_TRUE(QFileInfo(dir.file("D/dangling")).isSymLink());
    EXPECT_EQ(ReadAll(dir.file("outside.txt")), "outside");
    EXPECT_TRUE(Names(dir.file("F")).isEmpty());
}

TEST(MoveContents, TakenNamesGetANumberOnceAndNothingIsOverwritten) {
    TempDir dir;
    dir.write("F/a.txt", "new a");
    dir.write("F/b.txt", "new b");
    dir.write("F/sub/x", "new sub");
    dir.write("D/a.txt", "old a");
    dir.write("D/sub/x", "old sub");
    dir.write("D/b.txt", "old b");
    // Every second name b.txt could get is taken as well.
    for (int i = 0; i < 100; ++i)
        dir.write("D/b.txt_" + QString::number(i), "taken");

    QStringList failures;
    EXPECT_FALSE(MoveContents(LinuxPlatform(), dir.file("F"), dir.file("D"), {}, {}, &failures));
    EXPECT_EQ(failures, QStringList{"b.txt"});
    EXPECT_EQ(ReadAll(dir.file("F/b.txt")), "new b");
    EXPECT_EQ(ReadAll(dir.file("D/b.txt")), "old b");
    EXPECT_EQ(ReadAll(dir.file("D/a.txt")), "old a");
    EXPECT_EQ(ReadAll(dir.file("D/sub/x")), "old sub");

    const QRegularExpression numbered("^(a\\.txt|sub)_([0-9]|[1-9][0-9])$");
    QStringList arrived;
    for (const QString& name : Names(dir.file("D"))) {
        if (numbered.match(name).hasMatch())
            arrived << name;
    }
    ASSERT_EQ(arrived.size(), 2);
    for (const QString& name : arrived) {
        const QString expected = name.startsWith("a.txt") ? "new a" : "new sub";
        const QString file = name.startsWith("a.txt") ? name : name + "/x";
        EXPECT_EQ(ReadAll(dir.file("D/" + file)), expected);
    }
    EXPECT_EQ(Names(dir.file("F")), QStringList{"b.txt"});
}

TEST(MoveContents, RefusedMovesAreListedAndTheRestMoves) {
    TempDir dir;
    FakePlatform fake;
    for (const char* name : {"one", "two", "three"})
        dir.write(QString("F/") + name, name);
    fake.files.failMove = [](const QString& from, const QString&) {
        return from.endsWith("/two") || from.endsWith("/three");
    };
    QStringList failures;
    EXPECT_FALSE(MoveContents(fake.platform(), dir.file("F"), dir.mkdir("D"), {}, {}, &failures));
    failures.sort();
    EXPECT_EQ(failures, (QStringList{"three", "two"}));
    EXPECT_EQ(Names(dir.file("F")), (QStringList{"three", "two"}));
    EXPECT_EQ(Names(dir.file("D")), QStringList{"one"});
}

TEST(MoveContents, UnlistableSourceIsAFailure) {
    TempDir dir;
    QStringList failures;
    EXPECT_FALSE(
        MoveContents(LinuxPlatform(), dir.file("missing"), dir.mkdir("D"), {}, {}, &failures));
    EXPECT_TRUE(failures.isEmpty());
}

TEST(Volumes, FreeSpaceAndProgramSize) {
    TempDir dir;
    FakePlatform fake;
    const QString program = dir.write("prog", QByteArray(1000, 'p'));
    fake.system.program = program;
    const Platform p = fake.platform();

    EXPECT_EQ(ProgramFileSize(p, program), 1000);
    EXPECT_EQ(ProgramFileSize(p, dir.file("missing")), 0);

    struct Case {
        qint64 freeBytes;
        bool room;
        qint64 megabytes;
    };
    const Case cases[] = {
        {999, false, 0},
        {1000, false, 0},
        {1001, true, 0},
        {3 * 1024 * 1024 - 1, true, 2},
        {3 * 1024 * 1024, true, 3},
    };
    for (const Case& c : cases) {
        fake.volumes.freeBytesValue = c.freeBytes;
        EXPECT_EQ(HasRoomForProgram(p, dir.path()), c.room) << c.freeBytes;
        qint64 mb = -7;
        EXPECT_TRUE(FreeMegabytes(p, dir.path(), mb));
        EXPECT_EQ(mb, c.megabytes) << c.freeBytes;
    }

    // The real volume of the temporary folder answers.
    qint64 mb = -1;
    EXPECT_TRUE(FreeMegabytes(LinuxPlatform(), dir.path(), mb));
    EXPECT_GE(mb, 0);
    EXPECT_FALSE(FileSystemName(LinuxPlatform(), dir.path()).isEmpty());
    fake.volumes.fileSystem = "EXFAT";
    EXPECT_EQ(FileSystemName(p, dir.path()), "EXFAT");
}

TEST(Volumes, UnreadableProgramFileMeasuresMinusOne) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const QString program = dir.write("prog", "abc");
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0), 0);
    EXPECT_EQ(ProgramFileSize(LinuxPlatform(), program), -1);
}

TEST(Volumes, ShortNamesAndSystemVersion) {
    FakePlatform fake;
    EXPECT_TRUE(ShortNamesEnabled(LinuxPlatform()));
    fake.volumes.shortNames = false;
    EXPECT_FALSE(ShortNamesEnabled(fake.platform()));
    EXPECT_TRUE(IsVistaOrLater());
}

TEST(Volumes, SystemFoldersAreNeverProtected) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const std::pair<QString, bool> cases[] = {
        {"/", true},
        {"/usr", true},
        {"/usr/", true},
        {"/etc", true},
        {p.system->homePath(), true},
        {dir.path(), false},
        {dir.mkdir("F") + '/', false},
    };
    for (const auto& [folder, forbidden] : cases)
        EXPECT_EQ(IsSystemFolderForProtect(p, folder), forbidden) << folder.toStdString();
}

TEST(Messages, GoThroughTheInstalledSink) {
    QList<std::pair<MessageIcon, QString>> shown;
    SetMessageSink([&](MessageIcon icon, const QString& text) { shown.append({icon, text}); });
    TempDir dir;
    Platform p = LinuxPlatform();
    InfoBox("hello");
    EXPECT_FALSE(p.files->removeFile(dir.file("missing")));
    ShowLastError(p);
    SetMessageSink({});
    InfoBox("dropped: no sink is installed any more");

    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].first, MessageIcon::Information);
    EXPECT_EQ(shown[0].second, "hello");
    EXPECT_EQ(shown[1].first, MessageIcon::None);
    EXPECT_EQ(shown[1].second, p.files->lastErrorText());
    EXPECT_FALSE(shown[1].second.isEmpty());
}

TEST(Texts, TodayAndDigest) {
    const QDate before = QDate::currentDate();
    const QString today = TodayText();
    const QDate after = QDate::currentDate();
    const QRegularExpression form("^(\\d\\d)/(\\d\\d)/(\\d\\d)$");
    const auto m = form.match(today);
    ASSERT_TRUE(m.hasMatch()) << today.toStdString();
    const int month = m.captured(1).toInt(), day = m.captured(2).toInt(),
              year = m.captured(3).toInt();
    const auto same = [&](const QDate& d) {
        return d.month() == month && d.day() == day && d.year() % 100 == year;
    };
    EXPECT_TRUE(same(before) || same(after));

    EXPECT_EQ(TextDigest("abc"), "A7D95F017D13F1941970A0325F1CC457");
    EXPECT_EQ(TextDigest(""), "");
}

} // namespace
} // namespace qv

// desktop.ini and ".directory": exact bytes, when they are written, hidden, and removed.

#include "engine/MyCommonFuns.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;

struct AnsiScope {
    explicit AnsiScope(const char* charset) { SetAnsi(MakeTextEncoding(charset)); }
    ~AnsiScope() { SetAnsi(nullptr); }
};

// Collects what InfoBox and ShowLastError show.
struct SinkScope {
    QStringList texts;
    SinkScope() {
        SetMessageSink([this](MessageIcon, const QString& text) { texts << text; });
    }
    ~SinkScope() { SetMessageSink({}); }
};

TEST(DesktopIni, StoreRootBytes) {
    EXPECT_EQ(StoreRootDesktopIni(),
              QByteArray("[.ShellClassInfo]\r\nCLSID={2227a280-3aea-1069-a2de-08002b30309d}\r\n"));
}

TEST(DesktopIni, FolderBytesInTheAnsiSet) {
    struct Case {
        const char* charset;
        QString tip;
        qint32 index;
        QString file;
        QByteArray expected;
    };
    const Case cases[] = {
        {"CP1252", "Protected Folder", 0, "",
         "[.ShellClassInfo]\r\nInfoTip=Protected Folder\r\nIconIndex=0\r\nIconFile=\r\n"},
        {"CP1252", "Protected Folder", 41, "%SystemRoot%\\system32\\shell32.dll",
         "[.ShellClassInfo]\r\nInfoTip=Protected Folder\r\nIconIndex=41\r\n"
         "IconFile=%SystemRoot%\\system32\\shell32.dll\r\n"},
        {"CP1252", QString::fromUtf8("Geschützter Ordner"), -3, "quillvault",
         "[.ShellClassInfo]\r\nInfoTip=Gesch\xFCtzter Ordner\r\nIconIndex=-3\r\n"
         "IconFile=quillvault\r\n"},
        {"UTF-8", QString::fromUtf8("Geschützter Ordner"), 2, "",
         "[.ShellClassInfo]\r\nInfoTip=Gesch\xC3\xBCtzter Ordner\r\nIconIndex=2\r\nIconFile=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        AnsiScope ansi(c.charset);
        const QByteArray bytes = FolderDesktopIni(c.tip, c.index, c.file);
        EXPECT_EQ(bytes, c.expected);
        EXPECT_TRUE(IsOwnFolderDesktopIni(bytes));
    }
}

TEST(DesktopIni, RecognisesOnlyItsOwnForm) {
    const std::pair<QByteArray, bool> cases[] = {
        {"[.ShellClassInfo]\r\nInfoTip=x\r\nIconIndex=7\r\nIconFile=a.dll\r\n", true},
        {"[.ShellClassInfo]\r\nInfoTip=\r\nIconIndex=-1\r\nIconFile=\r\n", true},
        {"[.ShellClassInfo]\r\nInfoTip=x\r\nIconIndex=7\r\nIconFile=a.dll", false},
        {"[.ShellClassInfo]\nInfoTip=x\nIconIndex=7\nIconFile=a.dll\n", false},
        {"[.ShellClassInfo]\r\nInfoTip=x\r\nIconIndex=seven\r\nIconFile=a.dll\r\n", false},
        {"[.ShellClassInfo]\r\nInfoTip=x\r\nIconIndex=7\r\nIconFile=a.dll\r\nIconArea_Image=b\r\n",
         false},
        {"[.ShellClassInfo]\r\nLocalizedResourceName=@shell32.dll,-21770\r\n", false},
        {"[ViewState]\r\nInfoTip=x\r\nIconIndex=7\r\nIconFile=a.dll\r\n", false},
        {"", false},
    };
    for (const auto& [bytes, own] : cases)
        EXPECT_EQ(IsOwnFolderDesktopIni(bytes), own) << bytes.constData();

    EXPECT_TRUE(IsOwnStoreRootDesktopIni(StoreRootDesktopIni()));
    EXPECT_TRUE(IsOwnStoreRootDesktopIni(
        "[.ShellClassInfo]\r\nCLSID={2227A280-3AEA-1069-A2DE-08002B30309D}\r\n[ViewState]\r\n"));
    EXPECT_FALSE(IsOwnStoreRootDesktopIni("[.ShellClassInfo]\r\nIconResource=x.ico,0\r\n"));
}

TEST(StoreRootDesktopIni, WrittenHiddenAndRemovedWhenOurs) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString root = dir.mkdir("F/Thumbs.ms");
    ASSERT_TRUE(WriteStoreRootDesktopIni(p, root));
    EXPECT_EQ(ReadAll(root + "/desktop.ini"), StoreRootDesktopIni());
    EXPECT_TRUE(p.files->isHidden(root + "/desktop.ini"));
    EXPECT_TRUE(p.files->isHidden(root));

    RemoveStoreRootDesktopIni(p, root);
    EXPECT_FALSE(QFileInfo::exists(root + "/desktop.ini"));
    // Nothing of ours is left to keep the root from being removed.
    EXPECT_TRUE(p.files->removeFolder(root));
}

TEST(StoreRootDesktopIni, AnExistingOneIsLeftAlone) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString root = dir.mkdir("F/Thumbs.ms");
    const QByteArray foreign = "[.ShellClassInfo]\r\nIconResource=x.ico,0\r\n";
    dir.write("F/Thumbs.ms/desktop.ini", foreign);
    EXPECT_TRUE(WriteStoreRootDesktopIni(p, root));
    EXPECT_EQ(ReadAll(root + "/desktop.ini"), foreign);
    EXPECT_FALSE(p.files->isHidden(root + "/desktop.ini"));
    EXPECT_FALSE(p.files->isHidden(root));

    RemoveStoreRootDesktopIni(p, root);
    EXPECT_EQ(ReadAll(root + "/desktop.ini"), foreign);
}

TLockInfo IconInfo(qint32 index, const QString& file) {
    TLockInfo info;
    info.FolderIcon = 1;
    info.IconIndex = index;
    info.IconFile = file;
    return info;
}

TEST(FolderDesktopIni, WritesBothFilesAndRemovesThem) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString f = dir.mkdir("F");
    dir.write("F/keep.txt", "x");
    // An older desktop.ini of ours is replaced.
    dir.write("F/desktop.ini", FolderDesktopIni("Old tip", 1, "old.dll"));
    SinkScope sink;

    ASSERT_TRUE(WriteFolderDesktopIni(p, f, IconInfo(5, "quillvault"), "Protected Folder"));
    EXPECT_EQ(ReadAll(f + "/desktop.ini"), FolderDesktopIni("Protected Folder", 5, "quillvault"));
    EXPECT_TRUE(p.files->isHidden(f + "/desktop.ini"));
    EXPECT_EQ(ReadAll(f + "/.directory"), FolderDirectoryFile());
    EXPECT_TRUE(FolderDirectoryFile().contains("\nIcon="));
    EXPECT_TRUE(sink.texts.isEmpty());

    RemoveFolderDesktopFiles(p, f);
    EXPECT_FALSE(QFileInfo::exists(f + "/desktop.ini"));
    EXPECT_FALSE(QFileInfo::exists(f + "/.directory"));
    EXPECT_FALSE(QFileInfo::exists(f + "/.hidden"));
    EXPECT_EQ(ReadAll(f + "/keep.txt"), "x");
}

TEST(FolderDesktopIni, ChosenIconReachesTheDirectoryFileAndIsRecognisedAsOurs) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString f = dir.mkdir("F");
    // An earlier protection's ".directory" with another icon is ours and is replaced.
    dir.write("F/.directory", FolderDirectoryFile("folder-blue"));
    ASSERT_TRUE(WriteFolderDesktopIni(p, f, IconInfo(0, ""), "Protected Folder", "folder-red"));
    EXPECT_EQ(ReadAll(f + "/.directory"), QByteArray("[Desktop Entry]\nIcon=folder-red\n"));
    RemoveFolderDesktopFiles(p, f);
    EXPECT_FALSE(QFileInfo::exists(f + "/.directory"));

    // A name that could add a line falls back to the default icon.
    EXPECT_EQ(FolderDirectoryFile("x\nExec=evil"), FolderDirectoryFile());
    const struct {
        QByteArray bytes;
        bool ours;
    } cases[] = {
        {"[Desktop Entry]\nIcon=folder-locked\n", true},
        {"[Desktop Entry]\nIcon=folder-red\n", true},
        {"[Desktop Entry]\nIcon=folder-red\nName=Holiday\n", false},
        {"[Desktop Entry]\nIcon=/home/me/pic.png\n", false},
        {"[Desktop Entry]\nIcon=\n", false},
        {"[Desktop Entry]\nIcon=folder-red", false},
        {"[Dolphin]\nViewMode=1\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnFolderDirectoryFile(c.bytes), c.ours) << c.bytes.constData();
}

TEST(FolderDesktopIni, FilesOfTheUsersOwnAreKept) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const QString f = dir.mkdir("F");
    const QByteArray ini = "[.ShellClassInfo]\r\nLocalizedResourceName=Holiday\r\n";
    const QByteArray directory = "[Dolphin]\nViewMode=1\n";
    dir.write("F/desktop.ini", ini);
    dir.write("F/.directory", directory);

    WriteFolderDesktopIni(p, f, IconInfo(0, ""), "Protected Folder");
    EXPECT_EQ(ReadAll(f + "/desktop.ini"), ini);
    EXPECT_EQ(ReadAll(f + "/.directory"), directory);

    RemoveFolderDesktopFiles(p, f);
    EXPECT_EQ(ReadAll(f + "/desktop.ini"), ini);
    EXPECT_EQ(ReadAll(f + "/.directory"), directory);
}

TEST(FolderDesktopIni, FailedWriteIsShownAndReported) {
    TempDir dir;
    FakePlatform fake;
    const QString f = dir.mkdir("F");
    fake.files.writeBudget = 0;
    SinkScope sink;
    EXPECT_FALSE(WriteFolderDesktopIni(fake.platform(), f, IconInfo(0, ""), "Protected Folder"));
    EXPECT_EQ(sink.texts, QStringList{"Error while attemp to create Desktop.ini File"});
    EXPECT_FALSE(QFileInfo::exists(f + "/desktop.ini"));
}

} // namespace
} // namespace qv

// The two-pass file walker and the directory walker under it.

#include "crypto/Obj_BlowfishEncryption.h"
#include "engine/MyCommonFuns.h"
#include "engine/Obj_FileProgress.h"
#include "engine/Obj_SearchEngine.h"
#include "tests/support/TempDir.h"
#include "tests/walker/RecordingView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::RecordingView;
using test::TempDir;

// Every walker and search engine here uses the platform's file interface, so the tests run against
// the real disk.
IFiles& Files() {
    return *LinuxPlatform().files;
}

// count files spread over nested folders; returns their paths.
QSet<QString> MakeTree(const TempDir& dir, const QString& root, int count) {
    // Files go to root/d(i%7)/e(i%3)/f(i).txt and hold i as text; for example, i=10 gives
    // root/d3/e1/f10.txt, and the f index keeps every path distinct.
    QSet<QString> paths;
    for (int i = 0; i < count; ++i)
        paths << dir.write(QString("%1/d%2/e%3/f%4.txt").arg(root).arg(i % 7).arg(i % 3).arg(i),
                           QByteArray::number(i));
    return paths;
}

TEST(FileProgress, StepRuleAndEveryFileOnce) {
    const struct {
        int files;
        quint32 step;
    } cases[] = {{150, 1}, {250, 2}, {99, 1}, {1, 1}, {1234, 12}};
    for (const auto& c : cases) {
        TempDir dir;
        const QSet<QString> made = MakeTree(dir, "root", c.files);
        TFileProgress walker(Files());
        QStringList handed;
        walker.OnFile = [&](const QString& path) { handed << path; };
        RecordingView view;
        walker.RunOne(&view, dir.file("root"), true);

        EXPECT_EQ(walker.Total(), quint32(c.files)) << c.files;
        EXPECT_EQ(walker.Step(), c.step) << c.files;
        EXPECT_EQ(walker.Done(), quint32(c.files)) << c.files;
        EXPECT_EQ(handed.size(), c.files) << c.files;
        EXPECT_EQ(QSet<QString>(handed.begin(), handed.end()), made) << c.files;

        // The gauge is expected only after every step-th file, at done*100/files; for example, 250
        // files with step 2 report 125 times and end at 100.
        QList<int> expected;
        for (int done = 1; done <= c.files; ++done)
            if (done % int(c.step) == 0)
                expected << done * 100 / c.files;
        EXPECT_EQ(view.totals, expected) << c.files;
        // When the step does not divide the count, the last report falls short: with 1234 files
        // the last report comes at 1224, and 122400/1234 truncates to 99.
        EXPECT_EQ(view.totals.last(), c.files % int(c.step) == 0 ? 100 : 99) << c.files;
        // Each file is expected to end with exactly one 100 on the per-file gauge, since OnFile
        // here reports nothing itself.
        EXPECT_EQ(view.filePercents, QList<int>(c.files, 100)) << c.files;
        // The stop setting passed to RunOne reaches the view before Start.
        EXPECT_EQ(view.events.first(), "StopEnabled");
        EXPECT_EQ(view.events[1], "Start");
        EXPECT_EQ(view.events.last(), "Finish");
        EXPECT_EQ(view.events.count("Finish"), 1);
        EXPECT_EQ(view.events.count("File"), c.files);
    }
}

TEST(FileProgress, FileNamesAndSizesReachTheView) {
    TempDir dir;
    dir.write("root/sub/report.doc", PatternBytes(1234));
    TFileProgress walker(Files());
    QStringList handed;
    walker.OnFile = [&](const QString& path) { handed << path; };
    RecordingView view;
    // Passing false disables Stop; the view gets the bare file name and size, while OnFile gets
    // the full path.
    walker.RunOne(&view, dir.file("root"), false);
    EXPECT_EQ(handed, QStringList{dir.file("root/sub/report.doc")});
    EXPECT_EQ(view.names, QStringList{"report.doc"});
    EXPECT_EQ(view.sizes, QList<qint64>{1234});
    EXPECT_EQ(view.events.first(), "StopDisabled");
}

TEST(FileProgress, EmptyFoldersStartAndFinishAtOnce) {
    TempDir dir;
    dir.mkdir("empty");
    dir.mkdir("hollow/a/b/c");
    // An empty folder, a folder holding only folders and a missing path all count zero files, keep
    // the step at its minimum of 1, and still frame the run with Start and Finish.
    for (const QString& root : {dir.file("empty"), dir.file("hollow"), dir.file("missing")}) {
        TFileProgress walker(Files());
        int files = 0;
        walker.OnFile = [&](const QString&) { ++files; };
        RecordingView view;
        walker.RunOne(&view, root, true);
        EXPECT_EQ(files, 0);
        EXPECT_EQ(walker.Total(), 0u);
        EXPECT_EQ(walker.Step(), 1u);
        EXPECT_EQ(view.events, (QStringList{"StopEnabled", "Start", "Finish"}));
        EXPECT_TRUE(view.totals.isEmpty());
    }
}

TEST(FileProgress, ARootThatIsAFileIsHandedAlone) {
    TempDir dir;
    const QString file = dir.write("one.txt", "x");
    dir.write("other.txt", "y");
    TFileProgress walker(Files());
    QStringList handed;
    walker.OnFile = [&](const QString& path) { handed << path; };
    // The sibling other.txt must not be handed, which shows that a file root is not widened to its
    // folder.
    walker.RunOne(nullptr, file, true);
    EXPECT_EQ(handed, QStringList{file});
    EXPECT_EQ(walker.Total(), 1u);
}

TEST(FileProgress, StopEndsTheWalkAndANewWalkRunsNormally) {
    TempDir dir;
    const QSet<QString> first = MakeTree(dir, "a", 40);
    MakeTree(dir, "b", 30);
    TFileProgress walker(Files());
    int stops = 0;
    walker.OnStop = [&](TFileProgress& sender) {
        EXPECT_EQ(&sender, &walker);
        ++stops;
    };
    QStringList handed;
    walker.OnFile = [&](const QString& path) {
        handed << path;
        // Stopping from inside OnFile on the tenth file must also keep the second root from being
        // walked.
        if (handed.size() == 10)
            walker.Stop();
    };
    RecordingView view;
    walker.Run(&view, {dir.file("a"), dir.file("b")}, true);
    EXPECT_EQ(handed.size(), 10);
    EXPECT_TRUE(first.contains(handed.last())); // nothing of the second root
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(walker.Stopped());
    EXPECT_EQ(view.events.last(), "Finish");
    EXPECT_GE(view.events.count("Finish"), 1);

    handed.clear();
    walker.OnFile = [&](const QString& path) { handed << path; };
    RecordingView again;
    // A second Run on the same walker must clear the stopped state and hand all 70 files of both
    // roots.
    walker.Run(&again, {dir.file("a"), dir.file("b")}, true);
    EXPECT_EQ(handed.size(), 70);
    EXPECT_FALSE(walker.Stopped());
    EXPECT_EQ(again.totals.last(), 100);
}

TEST(FileProgress, StopFromTheIdleHookBeforeTheNextFile) {
    TempDir dir;
    MakeTree(dir, "r", 20);
    TFileProgress walker(Files());
    struct StopOnFifth : IIdleHook {
        TFileProgress* walker = nullptr;
        void Idle() override {
            // Done counts handed files, and stopping once it reaches 5 must prevent the sixth, so
            // the hook has to be consulted before each file.
            if (walker->Done() == 5)
                walker->Stop();
        }
    } idle;
    idle.walker = &walker;
    walker.SetIdleHook(&idle);
    int handed = 0;
    walker.OnFile = [&](const QString&) { ++handed; };
    walker.RunOne(nullptr, dir.file("r"), true);
    EXPECT_EQ(handed, 5);
}

TEST(FileProgress, WithoutAnActionNothingRuns) {
    TempDir dir;
    MakeTree(dir, "r", 3);
    QStringList seen;
    {
        // With no OnFile set, the run sends a single "Error" text to the sink and never touches
        // the view; the inner block ends the sink scope before seen is checked.
        MessageSinkScope sink([&](MessageIcon, const QString& text) { seen << text; });
        TFileProgress walker(Files());
        RecordingView view;
        walker.RunOne(&view, dir.file("r"), true);
        EXPECT_TRUE(view.events.isEmpty());
    }
    EXPECT_EQ(seen, QStringList{"Error"});
}

// Files that appear during the walk are handled but never push the gauge past 100.
TEST(FileProgress, TotalNeverPassesAHundred) {
    TempDir dir;
    dir.write("one/first.txt", "1");
    dir.mkdir("two");
    TFileProgress walker(Files());
    int handed = 0;
    walker.OnFile = [&](const QString&) {
        // The first file creates five more in two/, which has not been walked yet: they are
        // handed, but Total keeps its first-pass count of 1.
        if (++handed == 1)
            for (int i = 0; i < 5; ++i)
                dir.write(QString("two/late%1").arg(i), "late");
    };
    RecordingView view;
    walker.Run(&view, {dir.file("one"), dir.file("two")}, true);
    EXPECT_EQ(handed, 6);
    EXPECT_EQ(walker.Total(), 1u);
    ASSERT_EQ(view.totals.size(), 6);
    // Without the cap, done/Total would read 200, 300 and so on; each of the six reports must be
    // exactly 100.
    for (int t : view.totals)
        EXPECT_EQ(t, 100);
}

TEST(FileProgress, PerFilePercentGoesToTheView) {
    TFileProgress walker(Files());
    RecordingView view;
    TempDir dir;
    dir.write("r/f", "x");
    walker.OnFile = [&](const QString&) {
        // A percent reported during the file reaches the view before the walker's own closing 100.
        walker.RefreshOneProgress(42);
        walker.SetStopEnabled(false);
    };
    walker.RunOne(&view, dir.file("r"), true);
    EXPECT_EQ(view.filePercents, (QList<int>{42, 100}));
    EXPECT_EQ(view.events.count("StopDisabled"), 1);
    // Outside a walk the view is forgotten: nothing reaches it.
    walker.RefreshOneProgress(7);
    walker.Stop();
    EXPECT_EQ(view.filePercents, (QList<int>{42, 100}));
}

// ---------------------------------------------------------------------------------------------

TEST(SearchEngine, LinksAreReportedButNeverFollowed) {
    TempDir dir, outside;
    outside.write("secret/a.txt", "outside a");
    const QString outsideFile = outside.write("b.txt", "outside b");
    dir.write("root/in.txt", "inside");
    ASSERT_TRUE(QFile::link(outside.file("secret"), dir.file("root/folderlink")));
    ASSERT_TRUE(QFile::link(outsideFile, dir.file("root/filelink")));
    // If followed, a link back to root would recurse forever; here it must be reported once, as a
    // link.
    ASSERT_TRUE(QFile::link(dir.file("root"), dir.file("root/loop")));

    TFileSearchEngine search(Files());
    QMap<QString, EntryKind> found;
    search.OnFound = [&](TFileSearchEngine&, const QString& folder, const DirEntry& e) {
        // Folders reach OnFound with a trailing slash, so folder + name is a full path.
        EXPECT_TRUE(folder.endsWith('/'));
        found[folder + e.name] = e.kind;
    };
    // As the later expectations show, the second argument asks for subfolders and the third for
    // files only.
    search.Search(dir.file("root"), true, false);
    EXPECT_EQ(found.size(), 4);
    EXPECT_EQ(found.value(dir.file("root/in.txt")), EntryKind::File);
    EXPECT_EQ(found.value(dir.file("root/folderlink")), EntryKind::Link);
    EXPECT_EQ(found.value(dir.file("root/filelink")), EntryKind::Link);
    EXPECT_EQ(found.value(dir.file("root/loop")), EntryKind::Link);

    // A root that is itself a link leads nowhere.
    found.clear();
    search.Search(dir.file("root/folderlink"), true, false);
    EXPECT_TRUE(found.isEmpty());
}

TEST(SearchEngine, FoldersComeAfterTheirContentsUnlessFilesOnly) {
    TempDir dir;
    dir.write("r/a/b/deep.txt", "x");
    dir.write("r/top.txt", "y");
    TFileSearchEngine search(Files());
    QStringList order;
    search.OnFound = [&](TFileSearchEngine&, const QString& folder, const DirEntry& e) {
        order << QDir(dir.file("r")).relativeFilePath(folder + e.name);
    };
    search.Search(dir.file("r"), true, false);
    // The four entries are a, a/b, a/b/deep.txt and top.txt.
    EXPECT_EQ(order.size(), 4);
    EXPECT_LT(order.indexOf("a/b/deep.txt"), order.indexOf("a/b"));
    EXPECT_LT(order.indexOf("a/b"), order.indexOf("a"));

    order.clear();
    search.Search(dir.file("r"), true, true);
    order.sort();
    EXPECT_EQ(order, (QStringList{"a/b/deep.txt", "top.txt"}));

    order.clear();
    // Without subfolders, only the top level is reported, with folder a included.
    search.Search(dir.file("r"), false, false);
    order.sort();
    EXPECT_EQ(order, (QStringList{"a", "top.txt"}));
}

TEST(SearchEngine, StopEndsTheSearchAndANewSearchStartsAfresh) {
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        dir.write(QString("r/s%1/f").arg(i), "x");
    TFileSearchEngine search(Files());
    int found = 0;
    search.OnFound = [&](TFileSearchEngine& sender, const QString&, const DirEntry&) {
        if (++found == 3)
            sender.Stop();
    };
    search.Search(dir.file("r"), true, true);
    EXPECT_EQ(found, 3);
    EXPECT_TRUE(search.Stopped());
    // Starting the counter at -100 shows that the second search finds all 20 files afresh: -100 +
    // 20 = -80, so the stop state was cleared.
    found = -100;
    search.Search(dir.file("r"), true, true);
    EXPECT_EQ(found, -80);
}

// ---------------------------------------------------------------------------------------------

// The engine's binding of walker and strategy, over a folder holding links that point outside.
TEST(WalkerWithStrategy, ProtectsInsideAndLeavesLinkedFilesAlone) {
    TempDir dir, outside;
    const QByteArray secret = PatternBytes(20000, 1);
    outside.write("folder/x.bin", secret);
    const QString outsideFile = outside.write("y.bin", secret);
    const QByteArray inside = PatternBytes(9000, 2);
    dir.write("root/sub/in.bin", inside);
    ASSERT_TRUE(QFile::link(outside.file("folder"), dir.file("root/sub/folderlink")));
    ASSERT_TRUE(QFile::link(outsideFile, dir.file("root/filelink")));

    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    strategy.SetRootFolder(dir.file("root"));
    TFileProgress walker(Files());
    walker.OnFile = [&](const QString& path) { strategy.EncryptFile(path, true); };
    // Stopping the walker cancels the strategy, and the strategy's per-file percent is forwarded
    // to the walker's gauge.
    walker.OnStop = [&](TFileProgress&) { strategy.Cancel(); };
    strategy.OnRefreshOneProgress = [&](quint8 p) { walker.RefreshOneProgress(p); };
    walker.RunOne(nullptr, dir.file("root"), true);

    // Only in.bin counts, because neither link is followed into the outside folder or file.
    EXPECT_EQ(walker.Total(), 1u);
    // The encrypted file replaces in.bin in the same folder, under a new name ending in .RN.
    EXPECT_TRUE(QFile::exists(dir.file("root/sub/696E2E62696E.RN")));
    EXPECT_FALSE(QFile::exists(dir.file("root/sub/in.bin")));
    EXPECT_TRUE(QFileInfo(dir.file("root/sub/folderlink")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.file("root/filelink")).isSymLink());
    EXPECT_EQ(ReadAll(outside.file("folder/x.bin")), secret);
    EXPECT_EQ(ReadAll(outsideFile), secret);
    // No stray or temporary file may appear next to the linked outside file.
    EXPECT_EQ(QDir(outside.file("folder")).entryList(QDir::Files), QStringList{"x.bin"});

    walker.OnFile = [&](const QString& path) { strategy.DecryptFile(path); };
    // The decrypt pass runs with Stop disabled and must restore the original bytes under the
    // original name.
    walker.RunOne(nullptr, dir.file("root"), false);
    EXPECT_EQ(ReadAll(dir.file("root/sub/in.bin")), inside);
}

} // namespace
} // namespace qv

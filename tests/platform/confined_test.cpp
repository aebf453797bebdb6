// Confined roots: below one, no call reaches through a symbolic link, wherever it was planted.

#include "platform/LinuxFiles.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;

IFiles& Files() {
    return *LinuxPlatform().files;
}

QByteArray Bytes(const QString& path) {
    return EncodeFileName(path);
}

qint64 Ns(const timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Everything below folder that a call could have changed: names, kinds, modes, modification and
// change times (any change of owner, mode, attributes or links moves the latter), content.
using Picture = std::map<std::string, std::tuple<mode_t, qint64, qint64, QByteArray>>;

void Take(const QByteArray& folder, const std::string& prefix, Picture& out) {
    for (const QString& name :
         QDir(DecodeFileName(folder))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray path = folder + '/' + EncodeFileName(name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        const QByteArray content = S_ISREG(st.st_mode) ? ReadAll(DecodeFileName(path)) : "";
        out[prefix + name.toStdString()] = {st.st_mode, Ns(st.st_mtim), Ns(st.st_ctim), content};
        if (S_ISDIR(st.st_mode))
            Take(path, prefix + name.toStdString() + "/", out);
    }
}

Picture PictureOf(const QString& folder) {
    Picture p;
    Take(Bytes(folder), "", p);
    return p;
}

// A protected folder "root" with a real folder and file, and beside it a folder "outside" that
// links inside root lead to.
struct Fixture {
    TempDir dir;
    QString root, outside;

    Fixture() {
        root = dir.mkdir("root");
        outside = dir.mkdir("outside");
        dir.write("outside/secret", "secret");
        dir.mkdir("outside/sub");
        ::chmod(Bytes(dir.file("outside/secret")).constData(), 0644);
        dir.write("root/real/file", "mine");
        // A link in the middle of a path, and links as the last component.
        ::symlink(Bytes(outside).constData(), Bytes(root + "/real/hop").constData());
        ::symlink(Bytes(outside + "/secret").constData(),
                  Bytes(root + "/real/fileLink").constData());
        ::symlink(Bytes(outside).constData(), Bytes(root + "/real/dirLink").constData());
        // Times that any change would move.
        const timespec old[2] = {{1000000, 0}, {1000000, 0}};
        ::utimensat(AT_FDCWD, Bytes(outside + "/secret").constData(), old, 0);
        ::utimensat(AT_FDCWD, Bytes(outside).constData(), old, 0);
    }
    QString in(const QString& relative) const { return root + "/real/" + relative; }
};

bool Looped(int error) {
    return error == ELOOP || error == ENOTDIR;
}

struct Call {
    const char* what;
    std::function<bool(IFiles&, const Fixture&)> run;
};

bool Opens(IFiles& f, const QString& path, OpenMode mode) {
    return f.open(path, mode) != nullptr;
}

// Calls that reach "outside" only by following the link "hop" in the middle of their path.
std::vector<Call> ThroughAnIntermediateLink() {
    const FileTimes stamp{5000000000LL, 5000000000LL};
    return {
        {"open",
         [](IFiles& f, const Fixture& x) { return Opens(f, x.in("hop/secret"), OpenMode::Read); }},
        {"create",
         [](IFiles& f, const Fixture& x) {
             return Opens(f, x.in("hop/made"), OpenMode::CreateNew);
         }},
        {"list",
         [](IFiles& f, const Fixture& x) {
             QList<DirEntry> entries;
             return f.list(x.in("hop/sub"), entries);
         }},
        {"entry",
         [](IFiles& f, const Fixture& x) {
             DirEntry e;
             return f.entry(x.in("hop/secret"), e);
         }},
        {"exists", [](IFiles& f, const Fixture& x) { return f.exists(x.in("hop/secret")); }},
        {"isFolder", [](IFiles& f, const Fixture& x) { return f.isFolder(x.in("hop/sub")); }},
        {"isFile", [](IFiles& f, const Fixture& x) { return f.isFile(x.in("hop/secret")); }},
        {"move out",
         [](IFiles& f, const Fixture& x) { return f.move(x.in("hop/secret"), x.in("taken")); }},
        {"move in",
         [](IFiles& f, const Fixture& x) { return f.move(x.in("file"), x.in("hop/planted")); }},
        {"removeFile",
         [](IFiles& f, const Fixture& x) { return f.removeFile(x.in("hop/secret")); }},
        {"removeFolder",
         [](IFiles& f, const Fixture& x) { return f.removeFolder(x.in("hop/sub")); }},
        {"makeFolder", [](IFiles& f, const Fixture& x) { return f.makeFolder(x.in("hop/made")); }},
        {"setNoAccess",
         [](IFiles& f, const Fixture& x) { return f.setNoAccess(x.in("hop/secret"), true); }},
        {"setReadOnly",
         [](IFiles& f, const Fixture& x) { return f.setReadOnly(x.in("hop/secret"), true); }},
        {"setHidden",
         [](IFiles& f, const Fixture& x) { return f.setHidden(x.in("hop/secret"), true); }},
        {"setTimes",
         [stamp](IFiles& f, const Fixture& x) { return f.setTimes(x.in("hop/secret"), stamp); }},
        {"times",
         [](IFiles& f, const Fixture& x) {
             FileTimes t;
             return f.times(x.in("hop/secret"), t);
         }},
        {"createUnnamed",
         [](IFiles& f, const Fixture& x) {
             auto file = f.createUnnamed(x.in("hop/made"));
             return file && file->publish(x.in("hop/made"));
         }},
        {"publish",
         [](IFiles& f, const Fixture& x) {
             auto file = f.createUnnamed(x.in("made"));
             return file && file->write("n", 1) == 1 && file->publish(x.in("hop/made"));
         }},
        {"publishReplacing",
         [](IFiles& f, const Fixture& x) {
             auto file = f.createUnnamed(x.in("made"));
             return file && file->publishReplacing(x.in("hop/secret"));
         }},
        {"copyFile",
         [](IFiles& f, const Fixture& x) { return f.copyFile(x.in("file"), x.in("hop/copy")); }},
        {"copyFile from",
         [](IFiles& f, const Fixture& x) { return f.copyFile(x.in("hop/secret"), x.in("copy")); }},
        {"writeFileAtomic",
         [](IFiles& f, const Fixture& x) { return f.writeFileAtomic(x.in("hop/secret"), "new"); }},
        {"syncFile", [](IFiles& f, const Fixture& x) { return f.syncFile(x.in("hop/secret")); }},
        {"syncFolder", [](IFiles& f, const Fixture& x) { return f.syncFolder(x.in("hop/sub")); }},
        {"copyMetadata",
         [](IFiles& f, const Fixture& x) {
             auto file = f.createUnnamed(x.in("made"));
             return file && f.copyMetadata(x.in("hop/secret"), *file);
         }},
    };
}

TEST(Confined, ALinkInTheMiddleOfAPathIsNeverFollowed) {
    for (const Call& call : ThroughAnIntermediateLink()) {
        SCOPED_TRACE(call.what);
        {
            Fixture x;
            const Picture before = PictureOf(x.outside);
            {
                ConfinedFolder confined(Files(), x.root);
                EXPECT_FALSE(call.run(Files(), x));
                EXPECT_PRED1(Looped, Files().lastError());
            }
            EXPECT_EQ(PictureOf(x.outside), before);
            EXPECT_EQ(ReadAll(x.in("file")), "mine");
        }
        // The same call reaches through the link where nothing is confined, also once the
        // confinement has ended: the link is really there.
        for (bool wasConfined : {false, true}) {
            Fixture x;
            if (wasConfined) {
                Files().confine(x.root);
                Files().unconfine(x.root);
            }
            EXPECT_TRUE(call.run(Files(), x)) << "confined before: " << wasConfined;
        }
    }
}

TEST(Confined, TheFakeLayerIsConfinedToo) {
    Fixture x;
    FakePlatform fake;
    const Picture before = PictureOf(x.outside);
    ConfinedFolder confined(fake.files, x.root);
    EXPECT_FALSE(fake.files.removeFile(x.in("hop/secret")));
    EXPECT_PRED1(Looped, fake.files.lastError());
    EXPECT_EQ(PictureOf(x.outside), before);
}

// A link as the last component is the link itself for every call.
TEST(Confined, ALinkAtTheEndIsTheLinkItself) {
    Fixture x;
    const Picture before = PictureOf(x.outside);
    ConfinedFolder confined(Files(), x.root);
    const QString fileLink = x.in("fileLink");
    const QString dirLink = x.in("dirLink");

    DirEntry e;
    ASSERT_TRUE(Files().entry(fileLink, e));
    EXPECT_EQ(e.kind, EntryKind::Link);
    EXPECT_TRUE(Files().exists(dirLink));
    EXPECT_FALSE(Files().isFolder(dirLink));
    EXPECT_FALSE(Files().isFile(fileLink));
    EXPECT_EQ(Files().open(fileLink, OpenMode::Read), nullptr);
    QList<DirEntry> entries;
    EXPECT_FALSE(Files().list(dirLink, entries));
    EXPECT_PRED1(Looped, Files().lastError());
    EXPECT_FALSE(Files().syncFolder(dirLink));
    EXPECT_FALSE(Files().syncFileSystem(dirLink));
    EXPECT_FALSE(Files().makeFolder(dirLink + "/made"));
    auto made = Files().createUnnamed(x.in("made"));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(Files().copyMetadata(fileLink, *made));

    // Links carry no permissions; changing "theirs" changes nothing behind them.
    EXPECT_TRUE(Files().setNoAccess(fileLink, true));
    EXPECT_TRUE(Files().setReadOnly(fileLink, true));
    EXPECT_TRUE(Files().setNoAccess(dirLink, true));
    EXPECT_TRUE(Files().setTimes(fileLink, FileTimes{7000000000LL, 7000000000LL}));
    EXPECT_EQ(PictureOf(x.outside), before);

    // Moved and removed as links.
    ASSERT_TRUE(Files().move(fileLink, x.in("movedLink")));
    ASSERT_TRUE(Files().entry(x.in("movedLink"), e));
    EXPECT_EQ(e.kind, EntryKind::Link);
    EXPECT_TRUE(Files().removeFile(x.in("movedLink")));
    EXPECT_TRUE(Files().removeFile(dirLink));
    EXPECT_EQ(PictureOf(x.outside), before);
}

TEST(Confined, DotDotCannotClimbOutOfTheRoot) {
    Fixture x;
    ConfinedFolder confined(Files(), x.root);
    const QString escape = x.root + "/real/../../outside/secret";
    EXPECT_FALSE(Files().exists(escape));
    EXPECT_EQ(Files().lastError(), EXDEV);
    EXPECT_EQ(Files().open(escape, OpenMode::Read), nullptr);
    // Staying inside is fine, and so is the root named through its own folder.
    EXPECT_TRUE(Files().isFile(x.root + "/real/../real/./file"));
    EXPECT_TRUE(Files().isFolder(x.root + "/real/.."));
}

TEST(Confined, ConfinementsNestAndEndWithTheLastOne) {
    Fixture x;
    const QString through = x.in("hop/secret");
    Files().confine(x.root);
    Files().confine(x.root + "/"); // the same root, named another way
    Files().unconfine(x.root);
    EXPECT_FALSE(Files().exists(through));
    Files().unconfine(x.root);
    EXPECT_TRUE(Files().exists(through));
    // An inner root does not let a link above it through while an outer one holds.
    {
        ConfinedFolder outer(Files(), x.root);
        ConfinedFolder inner(Files(), x.root + "/real/hop");
        EXPECT_FALSE(Files().exists(through));
    }
    // Ending one never confined changes nothing.
    Files().unconfine(x.root + "/never");
    EXPECT_TRUE(Files().exists(through));
}

// Paths longer than the kernel resolves in one piece are walked one folder at a time, still
// without following links.
TEST(Confined, DeepPathsAreWalkedWithoutFollowingLinks) {
    Fixture x;
    const QString segment(200, QLatin1Char('d'));
    QString deep = x.root;
    QByteArray made = Bytes(x.root);
    int fd = ::open(made.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(::mkdirat(fd, Bytes(segment).constData(), 0700), 0);
        const int next = ::openat(fd, Bytes(segment).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep += "/" + segment;
    }
    ASSERT_EQ(::symlinkat(Bytes(x.outside).constData(), fd, "hop"), 0);
    ::close(fd);
    ASSERT_GT(Bytes(deep).size(), PATH_MAX);

    ConfinedFolder confined(Files(), x.root);
    ASSERT_TRUE(Files().makeFolder(deep + "/inner"));
    auto file = Files().open(deep + "/inner/f", OpenMode::CreateNew);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->write("deep", 4), 4);
    EXPECT_TRUE(Files().isFile(deep + "/inner/f"));
    const Picture before = PictureOf(x.outside);
    EXPECT_FALSE(Files().removeFile(deep + "/hop/secret"));
    EXPECT_PRED1(Looped, Files().lastError());
    EXPECT_EQ(Files().open(deep + "/hop/made", OpenMode::CreateNew), nullptr);
    EXPECT_EQ(PictureOf(x.outside), before);
}

// A locked store root refuses entry to every path through it; a folder held below it keeps the
// paths under it reachable, with the confinement's rules unchanged, until it is let go.
TEST(Confined, AHeldFolderKeepsWhatIsBelowItReachableBehindARefusingFolder) {
    Fixture x;
    x.dir.write("root/store/veil/data/file", "plain");
    const QString veil = x.root + "/store/veil";
    const QString data = veil + "/data";
    ASSERT_EQ(::symlinkat(Bytes(x.outside).constData(), AT_FDCWD, Bytes(data + "/hop").constData()),
              0);
    const QByteArray store = Bytes(x.root + "/store");
    const bool privileged = ::geteuid() == 0; // root enters any folder
    ConfinedFolder confined(Files(), x.root);
    const Picture before = PictureOf(x.outside);
    {
        HeldFolder held(Files(), veil);
        ASSERT_TRUE(held.held());
        ASSERT_EQ(::chmod(store.constData(), 0), 0);

        QList<DirEntry> entries;
        EXPECT_TRUE(Files().list(data, entries));
        EXPECT_EQ(entries.size(), 2);
        auto in = Files().open(data + "/file", OpenMode::Read);
        ASSERT_NE(in, nullptr);
        char buffer[8] = {};
        EXPECT_EQ(in->read(buffer, sizeof buffer), 5);
        EXPECT_EQ(QByteArray(buffer, 5), "plain");
        auto made = Files().createUnnamed(data + "/new");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->write("n", 1), 1);
        EXPECT_TRUE(made->publish(data + "/new"));
        EXPECT_TRUE(Files().move(data + "/new", data + "/moved"));
        EXPECT_TRUE(Files().isFile(data + "/moved"));
        EXPECT_TRUE(Files().removeFile(data + "/moved"));
        EXPECT_TRUE(Files().makeFolder(data + "/sub"));
        EXPECT_TRUE(Files().removeFolder(data + "/sub"));
        // Held or not, a link below the root is never followed.
        EXPECT_FALSE(Files().removeFile(data + "/hop/secret"));
        EXPECT_PRED1(Looped, Files().lastError());
        EXPECT_EQ(Files().open(data + "/hop/made", OpenMode::CreateNew), nullptr);
        // Spelled with "." and "..", or a doubled slash, a path goes the same way.
        EXPECT_TRUE(Files().isFile(data + "/./gone/../file"));
        EXPECT_TRUE(Files().isFile(veil + "//data/file"));
        EXPECT_FALSE(Files().removeFile(data + "/./hop/secret"));
        EXPECT_PRED1(Looped, Files().lastError());
        // The held folder itself is reached the ordinary way: through the refusing folder.
        if (!privileged) {
            EXPECT_FALSE(Files().list(veil, entries));
        }
    }
    if (!privileged) {
        QList<DirEntry> entries;
        EXPECT_FALSE(Files().list(data, entries)) << "let go, the folder is out of reach again";
        EXPECT_EQ(Files().lastError(), EACCES);
    }
    ASSERT_EQ(::chmod(store.constData(), 0700), 0);
    EXPECT_EQ(PictureOf(x.outside), before);
    EXPECT_EQ(ReadAll(data + "/file"), "plain");
}

// Holding nests like confining, and a folder that cannot be reached cannot be held.
TEST(Confined, HoldsNestAndAFolderBehindALinkIsNotHeld) {
    Fixture x;
    x.dir.mkdir("root/a/b");
    ConfinedFolder confined(Files(), x.root);
    EXPECT_FALSE(Files().hold(x.in("dirLink")));
    EXPECT_FALSE(Files().hold(x.root + "/missing"));
    const bool privileged = ::geteuid() == 0;
    {
        HeldFolder outer(Files(), x.root + "/a/b");
        {
            HeldFolder inner(Files(), x.root + "/a/b");
            ASSERT_TRUE(inner.held());
        }
        ASSERT_EQ(::chmod(Bytes(x.root + "/a").constData(), 0), 0);
        EXPECT_TRUE(Files().makeFolder(x.root + "/a/b/c")) << "still held by the outer hold";
    }
    if (!privileged) {
        EXPECT_FALSE(Files().makeFolder(x.root + "/a/b/d"));
    }
    ASSERT_EQ(::chmod(Bytes(x.root + "/a").constData(), 0700), 0);
}

} // namespace
} // namespace qv

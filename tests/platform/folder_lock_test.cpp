// The folder lock: one holder at a time, across processes and path spellings, gone with its
// holder, and nothing written into the folder.

#include "platform/FolderLock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

using test::Names;
using test::TempDir;

// Every spelling here resolves to F: a trailing slash, "/.", the symlink and "F/../F". While first
// holds F, each of them reports Busy and held() is false, so the lock follows the resolved folder
// and not the text of the path.
TEST(FolderLock, OneHolderAtATimeWhateverThePathSpelling) {
    TempDir dir;
    const QString folder = dir.mkdir("F");
    // The link is a symlink to F placed beside it in the temp dir, so one spelling reaches F
    // through a link.
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(),
                        QFile::encodeName(dir.file("link")).constData()),
              0);
    FolderLock first(folder);
    ASSERT_EQ(first.state(), FolderLock::State::Held);
    for (const QString& other :
         {folder, folder + "/", folder + "/.", dir.file("link"), dir.path() + "/F/../F"}) {
        SCOPED_TRACE(other.toStdString());
        FolderLock second(other);
        EXPECT_EQ(second.state(), FolderLock::State::Busy);
        EXPECT_FALSE(second.held());
    }
    // A sibling folder is a different lock.
    FolderLock sibling(dir.mkdir("G"));
    EXPECT_TRUE(sibling.held());

    // After release() the state reads Released rather than Held, and the folder can be locked
    // again from this same process.
    first.release();
    EXPECT_EQ(first.state(), FolderLock::State::Released);
    {
        FolderLock again(folder);
        EXPECT_TRUE(again.held());
    }
    // Taking the lock again works because `again` gave it up when its scope ended, without any
    // call to release().
    FolderLock afterScope(folder);
    EXPECT_TRUE(afterScope.held());
    EXPECT_TRUE(Names(folder).isEmpty()) << "nothing is written into the folder";
}

// An empty path, a missing entry, a plain file and a path below a plain file all end Failed. That
// state is distinct from Busy, so a caller can tell "cannot lock" from "someone else holds it".
TEST(FolderLock, WhatCannotBeOpenedFails) {
    TempDir dir;
    const QString file = dir.write("plain.txt", "x");
    for (const QString& path : {QString(), dir.file("missing"), file, file + "/below"}) {
        SCOPED_TRACE(path.toStdString());
        FolderLock lock(path);
        EXPECT_EQ(lock.state(), FolderLock::State::Failed);
        EXPECT_FALSE(lock.busy());
    }
}

TEST(FolderLock, AnotherProcessHoldsItUntilItDies) {
    TempDir dir;
    const QString folder = dir.mkdir("F");
    // ready carries the child's one-byte result to the parent. hold is never written, so the child
    // blocks on it until it is killed.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FolderLock lock(folder);
        const char state = lock.held() ? 'H' : 'N';
        (void)!::write(ready[1], &state, 1);
        char c;
        (void)!::read(hold[0], &c, 1); // until the parent kills us
        ::_exit(0);
    }
    char state = 0;
    // Waiting for the child's byte orders the steps: the parent tries the lock only after the
    // child has already taken it.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'H');
    {
        FolderLock mine(folder);
        EXPECT_TRUE(mine.busy());
    }
    // Killed without any clean-up of its own, the holder still gives the lock up.
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child with waitpid guarantees it has fully exited before the next attempt, so
    // the check after it sees the lock as left by a dead holder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    FolderLock after(folder);
    EXPECT_TRUE(after.held());
    for (int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
}

} // namespace
} // namespace qv

// High level: the files of a batch are journaled, and opened, at the first file's call, and each
// is worked on at its own call. What happened to a file in between decides what it gets.

#include "crypto/ScrambleJournal.h"
#include "crypto/obj_LockXorEncryption.h"
#include "tests/crypto/TrailerBytes.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::Scrambled;
using test::TempDir;
using test::Trailer;

// The folder's files in the order the walker hands them over.
QStringList Listed(const QString& folder) {
    QList<DirEntry> entries;
    EXPECT_TRUE(LinuxPlatform().files->list(folder, entries));
    QStringList paths;
    for (const DirEntry& e : std::as_const(entries))
        if (e.kind == EntryKind::File && !IsScrambleJournalName(e.name))
            paths.append(folder + '/' + e.name);
    return paths;
}

int EntryCount(const QString& folder) {
    QList<DirEntry> entries;
    EXPECT_TRUE(LinuxPlatform().files->list(folder, entries));
    return int(entries.size());
}

void SetTimes(const QString& path, qint64 seconds) {
    const FileTimes times{seconds * 1000000000, seconds * 1000000000};
    ASSERT_TRUE(LinuxPlatform().files->setTimes(path, times));
}

FileTimes TimesOf(const QString& path) {
    FileTimes times;
    EXPECT_TRUE(LinuxPlatform().files->times(path, times));
    return times;
}

void Overwrite(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(content), content.size());
}

void ReplaceWith(const QString& path, const QByteArray& content) {
    const QString fresh = path + ".new";
    QFile file(fresh);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    ASSERT_EQ(
        std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
}

constexpr qint64 kJournaledAt = 1500000000; // seconds: the files' times when journaled
constexpr qint64 kChangedAt = 1600000000;

struct Change {
    const char* what;
    std::function<void(const QString& path, const QByteArray& other)> apply;
    bool workedOn; // else the call fails and the file is left as the change made it
};

const Change kChanges[] = {
    {"times changed only", [](const QString& p, const QByteArray&) { SetTimes(p, kChangedAt); },
     true},
    {"rewritten in place",
     [](const QString& p, const QByteArray& other) {
         Overwrite(p, other);
         SetTimes(p, kChangedAt);
     },
     false},
    {"replaced by another file",
     [](const QString& p, const QByteArray& other) {
         ReplaceWith(p, other);
         SetTimes(p, kChangedAt);
     },
     false},
};

TEST(ScrambleBatch, AProtectionTakesTheFileAsItIsAtItsOwnCall) {
    const QByteArray plain = PatternBytes(9000, 3);
    const QByteArray other = PatternBytes(9000, 4);
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.what);
        TempDir dir;
        for (const char* name : {"a.bin", "b.bin"})
            SetTimes(dir.write(QString("data/") + name, plain), kJournaledAt);
        const QStringList files = Listed(dir.file("data"));
        ASSERT_EQ(files.size(), 2);
        const QString second = files[1];
        QString coded;
        ASSERT_TRUE(TEncryption::GetEncodedName(second, coded));

        TLockXorEncryption strategy(LinuxPlatform(), "pw");
        ASSERT_TRUE(strategy.EncryptFile(files[0], true));
        change.apply(second, other);
        EXPECT_EQ(strategy.EncryptFile(second, true), change.workedOn);
        strategy.FinishPending();

        if (change.workedOn) {
            EXPECT_FALSE(QFile::exists(second));
            EXPECT_EQ(ReadAll(coded), Scrambled(plain) + Trailer(kScrambleTag, "pw"));
            EXPECT_EQ(TimesOf(coded).modifyNs, kChangedAt * 1000000000);
        } else {
            EXPECT_FALSE(QFile::exists(coded));
            EXPECT_EQ(ReadAll(second), other);
        }
        EXPECT_EQ(EntryCount(dir.file("data")), 2); // no journal left, nothing else made
    }
}

TEST(ScrambleBatch, AnUnprotectionTakesTheFileAsItIsAtItsOwnCall) {
    const QByteArray plain = PatternBytes(9000, 5);
    const QByteArray other = PatternBytes(9000 + 262, 6);
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.what);
        TempDir dir;
        {
            TLockXorEncryption protect(LinuxPlatform(), "pw");
            for (const char* name : {"a.bin", "b.bin"})
                ASSERT_TRUE(protect.EncryptFile(dir.write(QString("data/") + name, plain), true));
            protect.FinishPending();
        }
        const QStringList files = Listed(dir.file("data"));
        ASSERT_EQ(files.size(), 2);
        for (const QString& path : files)
            SetTimes(path, kJournaledAt);
        const QString second = files[1];
        QString plainPath;
        ASSERT_TRUE(TEncryption::GetDecodedName(second, plainPath));

        TLockXorEncryption strategy(LinuxPlatform(), "pw");
        ASSERT_TRUE(strategy.DecryptFile(files[0]));
        change.apply(second, other);
        EXPECT_EQ(strategy.DecryptFile(second), change.workedOn);
        strategy.FinishPending();

        if (change.workedOn) {
            EXPECT_FALSE(QFile::exists(second));
            EXPECT_EQ(ReadAll(plainPath), plain);
            EXPECT_EQ(TimesOf(plainPath).modifyNs, kChangedAt * 1000000000);
        } else {
            EXPECT_FALSE(QFile::exists(plainPath));
            EXPECT_EQ(ReadAll(second), other);
        }
        EXPECT_EQ(EntryCount(dir.file("data")), 2);
    }
}

// Leaves the process `free` descriptors, whatever holes its table had, until destroyed.
class FewDescriptors {
public:
    explicit FewDescriptors(int free) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_before), 0);
        int highest = 0;
        for (int fd = 0; fd < int(m_before.rlim_cur) && fd < 4096; ++fd)
            highest = ::fcntl(fd, F_GETFD) != -1 ? fd : highest;
        rlimit few = m_before;
        few.rlim_cur = rlim_t(highest + 1 + free);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_taken.push_back(fd);
        for (int i = 0; i < free && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
    }
    ~FewDescriptors() {
        for (const int fd : m_taken)
            ::close(fd);
        (void)::setrlimit(RLIMIT_NOFILE, &m_before);
    }

private:
    rlimit m_before{};
    std::vector<int> m_taken;
};

// A batch holds its files open. With few descriptors left it is cut short and gives some back
// for its journal, and every file is still protected, batch after batch.
TEST(ScrambleBatch, FewDescriptorsLeftMakeSmallerBatchesNotFailures) {
    TempDir dir;
    // The sanitizer build checks a class's type the first time through a pipe, which a full
    // table refuses: a first protection while descriptors are plenty lets it see them all.
    const QString warm = dir.mkdir("warm");
    dir.write("warm/w", PatternBytes(9000, 7));
    {
        TLockXorEncryption strategy(LinuxPlatform(), "pw");
        strategy.SetRootFolder(warm);
        for (const QString& path : Listed(warm))
            ASSERT_TRUE(strategy.EncryptFile(path, false));
        strategy.FinishPending();
    }

    const QString folder = dir.mkdir("many");
    QList<QByteArray> contents;
    for (int i = 0; i < 60; ++i) {
        contents.append(PatternBytes(9000 + i, quint32(i + 1)));
        dir.write(QString("many/f%1").arg(i), contents.last());
    }
    const QStringList paths = Listed(folder);
    QStringList failed;
    {
        const FewDescriptors few(12);
        TLockXorEncryption strategy(LinuxPlatform(), "pw");
        strategy.SetRootFolder(folder);
        for (const QString& path : paths)
            if (!strategy.EncryptFile(path, false))
                failed.append(path);
        strategy.FinishPending();
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.join(' ').toStdString();
    for (int i = 0; i < 60; ++i) {
        const QByteArray now = ReadAll(folder + QString("/f%1").arg(i));
        EXPECT_EQ(now, Scrambled(contents[i]) + Trailer(kScrambleTag, "pw")) << i;
    }
    EXPECT_EQ(EntryCount(folder), 60); // and no journal left behind
}

} // namespace
} // namespace qv

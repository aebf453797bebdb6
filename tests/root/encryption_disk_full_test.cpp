// A really full disk (a small tmpfs): no level may lose or damage a file when space runs out.

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/obj_LockXorEncryption.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qv {
namespace {

using test::PatternBytes;
using test::ReadAll;
using test::TempDir;

// Files and free space are sized in pages of this many bytes, and Fill trims the filler in these
// units.
constexpr qint64 kPage = 4096;

// Each test gets a fresh 256k tmpfs inside a temporary folder. Without root, or when the mount
// fails, the test is skipped rather than failed.
class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        m_root = m_mountPoint.mkdir("disk");
        if (::mount("tmpfs", QFile::encodeName(m_root).constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        m_mounted = true;
    }
    void TearDown() override {
        // A lazy detach lets the unmount go through even while a file on the disk is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH);
    }

    // EXPECT rather than ASSERT, so a failed write still returns the path and the test carries on.
    QString Write(const QString& name, const QByteArray& content) {
        QFile f(m_root + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(content), content.size());
        return f.fileName();
    }
    // Takes all free space but pagesLeft pages.
    void Fill(int pagesLeft) {
        QFile filler(m_root + "/.filler");
        ASSERT_TRUE(filler.open(QIODevice::Append));
        const QByteArray page(kPage, 'F');
        // Appends page after page until a write or flush falls short, which means the disk is
        // full.
        while (filler.write(page) == kPage && filler.flush()) {
        }
        filler.close();
        // Then shrinks the filler to free pagesLeft whole pages; e.g. 60 pages written and
        // pagesLeft 1 leaves 59.
        ASSERT_TRUE(filler.resize((filler.size() / kPage - pagesLeft) * kPage));
    }
    // Removing the filler gives all its space back before the next round.
    void Free() { QFile::remove(m_root + "/.filler"); }
    QStringList Names() const {
        // Without QDir::Hidden the dot-named filler is not listed, so only files made by the test
        // or the strategy show.
        return QDir(m_root).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Keeps what the strategy had to say about its last call.
    void Note(TEncryption& strategy) {
        // Only non-empty texts are kept, so messages stays empty for calls that reported nothing.
        const QString text = strategy.TakeFailureText();
        if (!text.isEmpty())
            messages << text;
    }

    QStringList messages;
    QString m_root;

private:
    TempDir m_mountPoint;
    bool m_mounted = false;
};

// The trailer is what needs new space: the header goes back and the file is cut to its length.
TEST_F(SmallDisk, HighLevelTrailerThatDoesNotFit) {
    const QByteArray plain = PatternBytes(3 * kPage - 100, 5); // the trailer needs a fourth page
    const QString path = Write("a.txt", plain);
    // No page is left, so the new trailer cannot be written.
    Fill(0);
    TLockXorEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    Note(strategy);
    EXPECT_EQ(ReadAll(path), plain);
    EXPECT_EQ(Names(), QStringList{"a.txt"});
    // The fixed text, then what happened.
    EXPECT_EQ(messages, QStringList{"Error write LockInfo to file:" + path + "\n" +
                                    "There is no enough space on the disk."});

    Free();
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    // With the space back, the same strategy object encrypts, and the coded file decrypts to the
    // original bytes.
    ASSERT_TRUE(strategy.DecryptFile(m_root + "/612E747874.RN"));
    EXPECT_EQ(ReadAll(path), plain);
}

TEST_F(SmallDisk, HighestLevelKeepsTheSourceBothWays) {
    const QByteArray plain = PatternBytes(20 * kPage + 123, 6);
    const QString path = Write("a.txt", plain);
    // Each round leaves less room than the 21 pages the file spans, so every attempt must fail and
    // leave only a.txt, unchanged.
    for (const int pagesLeft : {0, 1, 10, 20}) {
        Fill(pagesLeft);
        TBlowfishEncryption strategy(LinuxPlatform(), "pw");
        EXPECT_FALSE(strategy.EncryptFile(path, true)) << pagesLeft;
        Note(strategy);
        EXPECT_EQ(ReadAll(path), plain) << pagesLeft;
        EXPECT_EQ(Names(), QStringList{"a.txt"}) << pagesLeft;
        Free();
    }

    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    const QString coded = m_root + "/612E747874.RN";
    const QByteArray protectedBytes = ReadAll(coded);
    // Decrypting with too little room must keep the coded file byte for byte and create no plain
    // file beside it.
    for (const int pagesLeft : {0, 5, 20}) {
        Fill(pagesLeft);
        EXPECT_FALSE(strategy.DecryptFile(coded)) << pagesLeft;
        Note(strategy);
        EXPECT_EQ(ReadAll(coded), protectedBytes) << pagesLeft;
        EXPECT_EQ(Names(), QStringList{"612E747874.RN"}) << pagesLeft;
        Free();
    }
    ASSERT_TRUE(strategy.DecryptFile(coded));
    EXPECT_EQ(ReadAll(path), plain);
    // Both failing loops reported no failure text, so messages stays empty.
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
} // namespace qv

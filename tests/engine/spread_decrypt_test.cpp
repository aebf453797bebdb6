// A long file's decryption spread over threads gives exactly the bytes a single thread gives,
// whatever the length's remainders, and a cancel still leaves the encrypted file alone.

#include "crypto/Obj_BlowfishEncryption.h"
#include "tests/support/CountingIdle.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

constexpr qint64 kBatch = TBlowfishEncryption::kSpreadBatch;

TEST(SpreadDecrypt, GivesBackEveryByteOfAnyLength) {
    const qint64 lengths[] = {
        2 * kBatch,        2 * kBatch + 1, 2 * kBatch + 7,    2 * kBatch + 8,
        3 * kBatch + 8191, 4 * kBatch - 1, 3 * kBatch + 4093, 2 * kBatch + kBatch / 2 + 3};
    for (const unsigned threads : {2u, 3u, 5u}) {
        for (const qint64 length : lengths) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << length << " bytes");
            TempDir dir;
            const QByteArray content = PatternBytes(length, quint32(length + threads));
            const QString file = dir.write("a.bin", content);
            TBlowfishEncryption encrypt(LinuxPlatform(), "pw");
            ASSERT_TRUE(encrypt.EncryptFile(file, true));

            TBlowfishEncryption decrypt(LinuxPlatform(), "pw");
            decrypt.SetDecryptThreads(threads);
            CountingIdle idle;
            decrypt.SetIdleHook(&idle);
            int reports = 0;
            decrypt.OnRefreshOneProgress = [&](quint8) { ++reports; };
            ASSERT_TRUE(decrypt.DecryptFile(dir.file("612E62696E.RN")));
            EXPECT_EQ(ReadAll(file), content);
            // Once a batch, where a single thread reports about a hundred times: the spread
            // way was taken, and the hook still ran.
            EXPECT_LE(reports, length / kBatch + 1);
            EXPECT_GT(idle.calls, 0);
        }
    }
}

// Stops the work at its second call.
class CancelAtSecond : public IIdleHook {
public:
    TEncryption* strategy = nullptr;
    int calls = 0;
    void Idle() override {
        if (++calls == 2)
            strategy->Cancel();
    }
};

TEST(SpreadDecrypt, ACancelLeavesTheEncryptedFileAlone) {
    TempDir dir;
    const QString file = dir.write("a.bin", PatternBytes(3 * kBatch + 5, 9));
    TBlowfishEncryption encrypt(LinuxPlatform(), "pw");
    ASSERT_TRUE(encrypt.EncryptFile(file, true));
    const QString coded = dir.file("612E62696E.RN");
    const QByteArray encrypted = ReadAll(coded);

    TBlowfishEncryption decrypt(LinuxPlatform(), "pw");
    decrypt.SetDecryptThreads(2);
    CancelAtSecond idle;
    idle.strategy = &decrypt;
    decrypt.SetIdleHook(&idle);
    EXPECT_FALSE(decrypt.DecryptFile(coded));
    EXPECT_EQ(ReadAll(coded), encrypted);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(Names(dir.path()), QStringList{"612E62696E.RN"});
}

} // namespace
} // namespace qv::test

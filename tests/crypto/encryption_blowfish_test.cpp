// Highest level: whole-file Blowfish-CBC into a new file, salt and vector in front, trailer behind.

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/Ripemd128.h"
#include "platform/fake/FakePlatform.h"
#include "tests/crypto/TrailerBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace qv {
namespace {

using test::Names;
using test::PatternBytes;
using test::ReadAll;
using test::TempDir;
using test::Trailer;

// Bytes a protected file has beyond its content: 8 of salt and 8 of vector in front, and the
// trailer behind. A 13-byte file becomes 13 + kFormat bytes.
constexpr int kFormat = 16 + TFileLockTrailer::Size;

// An independent Blowfish through OpenSSL's EVP interface (legacy provider), not the block
// functions the strategy uses.
class ReferenceCipher {
public:
    // The key is the 16-byte RIPEMD-128 digest of the salt followed by the password in the ANSI
    // encoding.
    ReferenceCipher(const QByteArray& salt, const QString& password) {
        const auto digest = Ripemd128(salt + ToAnsi(password));
        m_key = QByteArray(reinterpret_cast<const char*>(digest.data()), 16);
        // Both providers are loaded into a library context of its own, which the destructor frees.
        // In OpenSSL 3, Blowfish comes from the legacy provider.
        m_ctx = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
        m_default = OSSL_PROVIDER_load(m_ctx, "default");
    }
    ~ReferenceCipher() {
        // Providers are unloaded before the context that holds them is freed.
        OSSL_PROVIDER_unload(m_default);
        OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_ctx);
    }
    // Only the legacy load is checked, since Blowfish comes from there.
    bool ready() const { return m_legacy != nullptr; }

    // E_K of whole blocks in the given mode, no padding.
    QByteArray Run(const char* mode, const QByteArray& iv, const QByteArray& data,
                   bool encrypt) const {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(m_ctx, mode, nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // 16 spare bytes leave room EVP may write beyond the input; the result is cut to what was
        // produced.
        QByteArray out(data.size() + 16, '\0');
        int n = 0, tail = 0;
        // The cipher and direction are set first, then the key length, then key and vector, with
        // -1 to keep the chosen direction. Any failed step makes the whole chain false.
        const bool ok =
            cipher && EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) &&
            EVP_CIPHER_CTX_set_key_length(ctx, 16) &&
            EVP_CipherInit_ex2(ctx, nullptr, reinterpret_cast<const uchar*>(m_key.constData()),
                               iv.isEmpty() ? nullptr
                                            : reinterpret_cast<const uchar*>(iv.constData()),
                               -1, nullptr) &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) &&
            EVP_CipherUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &n,
                             reinterpret_cast<const uchar*>(data.constData()), int(data.size())) &&
            EVP_CipherFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        // An empty result on any failure makes the tests' byte comparisons fail.
        return ok ? out.left(n + tail) : QByteArray();
    }

    // The whole file format's ciphertext: CBC over the whole blocks, the tail masked with the
    // encryption of the last ciphertext block (or of the vector).
    QByteArray Encrypt(const QByteArray& iv, const QByteArray& plain) const {
        // Rounds down to whole blocks: 13 gives 8, and 5 gives 0.
        const int whole = int(plain.size() & ~7);
        QByteArray out = Run("BF-CBC", iv, plain.left(whole), true);
        // The mask comes from the last ciphertext block, or from the vector when there is no whole
        // block, as for a 5-byte file.
        const QByteArray last = whole ? out.right(8) : iv;
        const QByteArray stream = Run("BF-ECB", {}, last, true);
        // Tail byte i is XORed with byte i - whole of that one encrypted block. A tail has at most
        // 7 bytes, so one block is enough.
        for (int i = whole; i < plain.size(); ++i)
            out.append(char(plain[i] ^ stream[i - whole]));
        return out;
    }

private:
    QByteArray m_key;
    OSSL_LIB_CTX* m_ctx = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
};

class Blowfish : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(Blowfish, RoundTripAndFormatAtTheInterestingSizes) {
    // Sizes hit empty, shorter than a block, exactly one block, and a partial block. They also
    // fall on both sides of 8192 and its multiples, the chunk size the progress test counts.
    for (const int size : {0, 5, 8, 13, 8191, 8192, 8193, 10000, 3 * 8192 + 7}) {
        TBlowfishEncryption strategy(LinuxPlatform(), "correct horse");
        // Each size gets its own sub folder, so Names(sub) shows only that file.
        const QString sub = dir.mkdir(QString("s%1").arg(size));
        const QByteArray plain = PatternBytes(size, size + 3);
        const QString path = dir.write(QString("s%1/a.txt").arg(size), plain);

        ASSERT_TRUE(strategy.EncryptFile(path, true)) << size;
        // With rename, the file is stored under the name the strategy derives from a.txt, ending
        // in .RN, and nothing else is left in sub.
        EXPECT_EQ(Names(sub), QStringList{"612E747874.RN"}) << size;
        const QByteArray file = ReadAll(sub + "/612E747874.RN");
        ASSERT_EQ(file.size(), size + kFormat) << size;
        // The salt is the first 8 bytes and the vector the next 8, so the reference rebuilds the
        // key from the file alone.
        const QByteArray salt = file.left(8), iv = file.mid(8, 8);
        ReferenceCipher reference(salt, "correct horse");
        ASSERT_TRUE(reference.ready());
        EXPECT_EQ(file.mid(16, size), reference.Encrypt(iv, plain)) << size;
        // The trailer is compared with one built separately for the same tag and password.
        EXPECT_EQ(file.right(TFileLockTrailer::Size), Trailer(kBlowfishTag, "correct horse"));

        // Decrypting restores the plain name and the exact bytes.
        ASSERT_TRUE(strategy.DecryptFile(sub + "/612E747874.RN")) << size;
        EXPECT_EQ(Names(sub), QStringList{"a.txt"}) << size;
        EXPECT_EQ(ReadAll(path), plain) << size;
    }
}

// The unpadded tail, block by block: a 13-byte file is one CBC block and 5 masked bytes.
TEST_F(Blowfish, TailRuleByHand) {
    // 13 bytes: 8 for one CBC block and 5 for the masked tail.
    const QByteArray plain = "Hello, tail!!";
    const QString path = dir.write("t.txt", plain);
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    const QByteArray file = ReadAll(dir.file("742E747874.RN"));
    const QByteArray salt = file.left(8), iv = file.mid(8, 8), cipher = file.mid(16, 13);
    ReferenceCipher reference(salt, "pw");
    ASSERT_TRUE(reference.ready());

    // The first CBC block by hand: plain XOR vector, then encrypted in ECB with the same key.
    QByteArray block(8, '\0');
    for (int i = 0; i < 8; ++i)
        block[i] = char(plain[i] ^ iv[i]);
    const QByteArray c1 = reference.Run("BF-ECB", {}, block, true);
    EXPECT_EQ(cipher.left(8), c1);
    // The tail mask is the ECB encryption of that ciphertext block.
    const QByteArray mask = reference.Run("BF-ECB", {}, c1, true);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(quint8(cipher[8 + i]), quint8(plain[8 + i] ^ mask[i])) << i;

    // Shorter than a block: the mask comes from the vector itself.
    const QString shortPath = dir.write("s.txt", "12345");
    ASSERT_TRUE(strategy.EncryptFile(shortPath, true));
    const QByteArray shortFile = ReadAll(dir.file("732E747874.RN"));
    ReferenceCipher shortReference(shortFile.left(8), "pw");
    // With no whole block, the mask is the ECB encryption of the vector, the file's bytes 8 to 15.
    const QByteArray vectorMask = shortReference.Run("BF-ECB", {}, shortFile.mid(8, 8), true);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(quint8(shortFile[16 + i]), quint8("12345"[i] ^ vectorMask[i])) << i;
}

TEST_F(Blowfish, EveryProtectionDrawsFreshSaltAndVector) {
    const QByteArray plain = PatternBytes(64);
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    const QString a = dir.write("one/x", plain);
    const QString b = dir.write("two/x", plain);
    ASSERT_TRUE(strategy.EncryptFile(a, true));
    ASSERT_TRUE(strategy.EncryptFile(b, true));
    // Both files carry x's stored name, each in its own folder.
    const QByteArray fa = ReadAll(dir.file("one/78.RN")), fb = ReadAll(dir.file("two/78.RN"));
    ASSERT_EQ(fa.size(), fb.size());
    // Salt, vector and ciphertext all differ though content and password are the same, so these
    // two equal files do not give equal bytes.
    EXPECT_NE(fa.left(8), fb.left(8));
    EXPECT_NE(fa.mid(8, 8), fb.mid(8, 8));
    EXPECT_NE(fa.mid(16, 64), fb.mid(16, 64));
}

TEST_F(Blowfish, RefusalsLeaveEverythingAsItWas) {
    const QByteArray plain = PatternBytes(20000, 8);
    TBlowfishEncryption strategy(LinuxPlatform(), "right");
    const QString path = dir.write("doc.txt", plain);
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    const QString coded = dir.file("646F632E747874.RN");
    const QByteArray protectedBytes = ReadAll(coded);
    const QString kept = dir.write("kept.txt", plain);
    // kept is protected without rename, so it keeps its name and already carries the format;
    // protecting it again is the "encrypted twice" case.
    ASSERT_TRUE(strategy.EncryptFile(kept, false));
    const QByteArray keptBytes = ReadAll(kept);
    const QString decodes = dir.write("41.RN", plain); // would come back as "A"
    const QString other = dir.write("other.txt", plain);

    // Each case must return false and leave its file's bytes as they were. An empty password
    // neither opens a protected file nor protects a plain one.
    const struct {
        const char* what;
        std::function<bool()> call;
        QString path;
        QByteArray bytes;
    } cases[] = {
        {"wrong password",
         [&] { return TBlowfishEncryption(LinuxPlatform(), "wrong").DecryptFile(coded); }, coded,
         protectedBytes},
        {"empty password",
         [&] { return TBlowfishEncryption(LinuxPlatform(), "").DecryptFile(coded); }, coded,
         protectedBytes},
        {"encrypted twice", [&] { return strategy.EncryptFile(kept, false); }, kept, keptBytes},
        {"name that decodes to another", [&] { return strategy.EncryptFile(decodes, true); },
         decodes, plain},
        {"no password to protect with",
         [&] { return TBlowfishEncryption(LinuxPlatform(), "").EncryptFile(other, true); }, other,
         plain},
    };
    // The names are listed after all the setup, so only the cases themselves are judged against
    // them.
    const QStringList before = Names(dir.path());
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(ReadAll(c.path), c.bytes) << c.what;
        EXPECT_EQ(Names(dir.path()), before) << c.what;
    }
}

TEST_F(Blowfish, WithoutRenameTheNameStays) {
    // 9000 bytes: one full chunk and a tail.
    const QByteArray plain = PatternBytes(9000);
    const QString path = dir.write("plain name.bin", plain);
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    // Without rename the content is replaced in place and the file grows only by kFormat.
    ASSERT_TRUE(strategy.EncryptFile(path, false));
    EXPECT_EQ(Names(dir.path()), QStringList{"plain name.bin"});
    EXPECT_EQ(ReadAll(path).size(), plain.size() + kFormat);
    ASSERT_TRUE(strategy.DecryptFile(path));
    EXPECT_EQ(Names(dir.path()), QStringList{"plain name.bin"});
    EXPECT_EQ(ReadAll(path), plain);
}

// Progress about a hundred times per file, after the idle hook, in whole percent.
TEST_F(Blowfish, ProgressAndIdleFollowTheChunks) {
    // One idle call per chunk, each before the chunk's report; calls while the finished file is
    // flushed (after the last report) come on top, as many as the disk takes time.
    struct CountingIdle : IIdleHook {
        // Points at the reports made so far; it is set before each run.
        const QList<int>* reportsSoFar = nullptr;
        int reports = 0;
        int calls = 0;
        // Counts only calls made before the last expected report, so calls while the finished file
        // is flushed are left out.
        void Idle() override {
            if (reportsSoFar->size() < reports)
                ++calls;
        }
    };
    // The table counts chunks as size / 8192 rounded down: 5 bytes makes none and 8193 makes one.
    // 99 chunks give one report each, while 250 give 125, which keeps reports near a hundred per
    // file.
    const struct {
        qint64 size;
        int chunks;
        int reports;
    } cases[] = {
        {5, 0, 0}, {8192, 1, 1}, {8193, 1, 1}, {250 * 8192 + 3, 250, 125}, {99 * 8192, 99, 99}};
    for (const auto& c : cases) {
        const QString path = dir.write(QString("p%1").arg(c.size), PatternBytes(c.size));
        TBlowfishEncryption strategy(LinuxPlatform(), "pw");
        QList<int> seen;
        CountingIdle idle;
        idle.reportsSoFar = &seen;
        idle.reports = c.reports;
        strategy.SetIdleHook(&idle);
        // Reports are collected in order for the sortedness and last-value checks.
        strategy.OnRefreshOneProgress = [&](quint8 p) { seen << p; };
        ASSERT_TRUE(strategy.EncryptFile(path, false)) << c.size;
        EXPECT_EQ(idle.calls, c.chunks) << c.size;
        EXPECT_EQ(seen.size(), c.reports) << c.size;
        // Percentages never go down, and the last is 100 whenever any report was made.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.size;
        if (c.reports > 0) {
            EXPECT_EQ(seen.last(), 100) << c.size;
        }
        seen.clear();
        // Unprotecting the same file reports the same number of times.
        ASSERT_TRUE(strategy.DecryptFile(path)) << c.size;
        EXPECT_EQ(seen.size(), c.reports) << c.size;
    }
}

// Stop in the middle of a big file: the plain file stays whole and no partial file is left;
// the same for unprotecting.
TEST_F(Blowfish, StopInTheMiddleOfABigFile) {
    struct CancelAt : IIdleHook {
        // The strategy to stop; it is set before the hook is installed.
        TEncryption* strategy = nullptr;
        int at = 0, calls = 0;
        void Idle() override {
            // Cancels on exactly the at-th idle call.
            if (++calls == at)
                strategy->Cancel();
        }
    };
    // 4 MiB is 512 chunks of 8192 bytes, so stops at call 200 or 300 land inside the file.
    const QByteArray plain = PatternBytes(4 << 20, 21);
    const QString path = dir.write("big.bin", plain);

    TBlowfishEncryption stopped(LinuxPlatform(), "pw");
    CancelAt cancel;
    cancel.strategy = &stopped;
    cancel.at = 200;
    stopped.SetIdleHook(&cancel);
    EXPECT_FALSE(stopped.EncryptFile(path, true));
    // The count stays at 200, so no idle call follows the cancel.
    EXPECT_EQ(cancel.calls, 200);
    EXPECT_TRUE(stopped.Cancelled());
    EXPECT_EQ(ReadAll(path), plain);
    EXPECT_EQ(Names(dir.path()), QStringList{"big.bin"});
    // A cancelled strategy stays cancelled.
    EXPECT_FALSE(stopped.EncryptFile(path, true));
    EXPECT_EQ(ReadAll(path), plain);

    // A fresh, uncancelled strategy makes the protected copy used to test stopping the unprotect.
    TBlowfishEncryption whole(LinuxPlatform(), "pw");
    ASSERT_TRUE(whole.EncryptFile(path, true));
    const QString coded = dir.file("6269672E62696E.RN");
    const QByteArray protectedBytes = ReadAll(coded);
    TBlowfishEncryption stoppedBack(LinuxPlatform(), "pw");
    CancelAt cancelBack;
    cancelBack.strategy = &stoppedBack;
    cancelBack.at = 300;
    stoppedBack.SetIdleHook(&cancelBack);
    // Stopped at the 300th idle call, the protected file keeps its bytes and its name.
    EXPECT_FALSE(stoppedBack.DecryptFile(coded));
    EXPECT_EQ(ReadAll(coded), protectedBytes);
    EXPECT_EQ(Names(dir.path()), QStringList{"6269672E62696E.RN"});
}

// A full disk at every stage of writing the new file: the source stays, the partial file goes.
TEST_F(Blowfish, DiskFullKeepsTheSource) {
    const qint64 size = 30000;
    const QByteArray plain = PatternBytes(size, 4);
    // Budgets stop writing at the start, inside the 16 front bytes, inside the content, and 100
    // bytes after the front and the whole content.
    for (const qint64 budget : {qint64(0), qint64(10), qint64(5000), size + 16 + 100}) {
        FakePlatform fake;
        TempDir local;
        const QString path = local.write("a.txt", plain);
        // writeBudget acts as the free space on the fake platform's disk.
        fake.files.writeBudget = budget;
        TBlowfishEncryption strategy(fake.platform(), "pw");
        EXPECT_FALSE(strategy.EncryptFile(path, true)) << budget;
        EXPECT_EQ(ReadAll(path), plain) << budget;
        EXPECT_EQ(Names(local.path()), QStringList{"a.txt"}) << budget;
    }
    // Unprotecting gets budgets of nothing, part of the content, and one byte short of the
    // content.
    for (const qint64 budget : {qint64(0), qint64(3000), size - 1}) {
        FakePlatform fake;
        TempDir local;
        const QString path = local.write("a.txt", plain);
        TBlowfishEncryption strategy(fake.platform(), "pw");
        ASSERT_TRUE(strategy.EncryptFile(path, true));
        const QString coded = local.file("612E747874.RN");
        const QByteArray protectedBytes = ReadAll(coded);
        // The budget is set only after protecting, so only the unprotect runs short.
        fake.files.writeBudget = budget;
        EXPECT_FALSE(strategy.DecryptFile(coded)) << budget;
        EXPECT_EQ(ReadAll(coded), protectedBytes) << budget;
        EXPECT_EQ(Names(local.path()), QStringList{"612E747874.RN"}) << budget;
    }
}

TEST_F(Blowfish, FailedFlushOrDeleteKeepsOneWholeCopy) {
    const QByteArray plain = PatternBytes(12345, 6);
    {
        FakePlatform fake;
        const QString path = dir.write("sync/a.txt", plain);
        // Flushing the new .RN file fails, so the source must stay and the partial .RN must go.
        fake.files.failSync = [](const QString& p) { return p.endsWith(".RN"); };
        TBlowfishEncryption strategy(fake.platform(), "pw");
        EXPECT_FALSE(strategy.EncryptFile(path, true));
        EXPECT_EQ(ReadAll(path), plain);
        EXPECT_EQ(Names(dir.file("sync")), QStringList{"a.txt"});
    }
    {
        FakePlatform fake;
        const QString path = dir.write("remove/a.txt", plain);
        // Removing the source after the copy fails. The protected copy is dropped, so exactly one
        // whole copy, the plain file, remains.
        fake.files.failRemove = [&](const QString& p) { return p == path; };
        TBlowfishEncryption strategy(fake.platform(), "pw");
        EXPECT_FALSE(strategy.EncryptFile(path, true));
        EXPECT_EQ(ReadAll(path), plain);
        EXPECT_EQ(Names(dir.file("remove")), QStringList{"a.txt"});
    }
}

// The format's lengths are 32-bit: a larger file is left as it is.
TEST_F(Blowfish, FilesOf4GiBStayPlain) {
    const QString path = dir.write("huge.bin", "start");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // 2^32 bytes, one more than a 32-bit length can hold.
        ASSERT_TRUE(f.resize(qint64(1) << 32)); // sparse
    }
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    // The unchanged size and first bytes show nothing was written.
    EXPECT_EQ(QFileInfo(path).size(), qint64(1) << 32);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), "start");
    EXPECT_EQ(Names(dir.path()), QStringList{"huge.bin"});
}

TEST_F(Blowfish, ReadOnlyFilesAreProtectedAndStayReadOnly) {
    IFiles& files = *LinuxPlatform().files;
    const QByteArray plain = PatternBytes(7000);
    const QString path = dir.write("ro.txt", plain);
    // Only modifyNs is compared, on both the protected and the restored file.
    const FileTimes times{1100000000000000001LL, 1000000000000000002LL};
    ASSERT_TRUE(files.setTimes(path, times));
    ASSERT_TRUE(files.setReadOnly(path, true));

    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    const QString coded = dir.file("726F2E747874.RN");
    FileTimes got;
    // The protected file keeps the read-only flag and the modify time.
    EXPECT_TRUE(files.isReadOnly(coded));
    ASSERT_TRUE(files.times(coded, got));
    EXPECT_EQ(got.modifyNs, times.modifyNs);

    ASSERT_TRUE(strategy.DecryptFile(coded));
    // The restored plain file keeps them too.
    EXPECT_TRUE(files.isReadOnly(path));
    ASSERT_TRUE(files.times(path, got));
    EXPECT_EQ(got.modifyNs, times.modifyNs);
    EXPECT_EQ(ReadAll(path), plain);
}

TEST_F(Blowfish, AFileOpenElsewhereStaysPlain) {
    const QByteArray plain = PatternBytes(100);
    const QString path = dir.write("open.txt", plain);
    // The same file is held open for reading in this process while protection is tried.
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    EXPECT_FALSE(strategy.EncryptFile(path, true));
    other.close();
    EXPECT_EQ(ReadAll(path), plain);
    EXPECT_EQ(Names(dir.path()), QStringList{"open.txt"});
}

TEST_F(Blowfish, LinksAreLeftAlone) {
    TempDir outside;
    const QByteArray plain = PatternBytes(4000);
    const QString target = outside.write("target.bin", plain);
    // One link is named like a protected file and one has a plain name; both point outside dir.
    const QString link = dir.file("612E747874.RN");
    ASSERT_TRUE(QFile::link(target, link));
    const QString link2 = dir.file("b.txt");
    ASSERT_TRUE(QFile::link(target, link2));

    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    // Neither protect nor unprotect goes through a link. Both calls fail, both stay links, and the
    // target and both folders are unchanged.
    EXPECT_FALSE(strategy.EncryptFile(link2, true));
    EXPECT_FALSE(strategy.DecryptFile(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(link2).isSymLink());
    EXPECT_EQ(ReadAll(target), plain);
    EXPECT_EQ(Names(dir.path()), (QStringList{"612E747874.RN", "b.txt"}));
    EXPECT_EQ(Names(outside.path()), QStringList{"target.bin"});
}

TEST_F(Blowfish, UnprotectBesideAnExistingPlainFile) {
    const QByteArray plain = PatternBytes(1000);
    const QString path = dir.write("a.txt", plain);
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(path, true));
    // A new plain a.txt takes the name before unprotecting.
    dir.write("a.txt", "someone else's");
    // The unprotected content goes to a.txt_N beside it, with N at most 98, and the newcomer stays
    // as it was.
    ASSERT_TRUE(strategy.DecryptFile(dir.file("612E747874.RN")));
    EXPECT_EQ(ReadAll(path), "someone else's");
    const QStringList names = Names(dir.path());
    ASSERT_EQ(names.size(), 2);
    const QRegularExpressionMatch m =
        QRegularExpression("^a\\.txt_(\\d+)$").match(names[0] == "a.txt" ? names[1] : names[0]);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_LE(m.captured(1).toInt(), 98);
    EXPECT_EQ(ReadAll(dir.file(m.captured(0))), plain);
}

// Names that do not decode to a usable name get their content back under the name they have.
TEST_F(Blowfish, NamesThatDoNotDecode) {
    // Sets the ANSI encoding to UTF-8 for this test; it is reset to null at the end.
    SetAnsi(MakeTextEncoding("UTF-8"));
    const struct {
        QString renamedTo;
    } cases[] = {{"zz.RN"}, {"2E2E2F612E747874.RN"}, {"2F746D702F78.RN"}, {"2E2E.RN"}};
    for (const auto& c : cases) {
        TempDir local;
        const QByteArray plain = PatternBytes(3000, 12);
        const QString path = local.write("sub/a.txt", plain);
        TBlowfishEncryption strategy(LinuxPlatform(), "pw");
        ASSERT_TRUE(strategy.EncryptFile(path, true));
        const QString renamed = local.file("sub/" + c.renamedTo);
        ASSERT_TRUE(QFile::rename(local.file("sub/612E747874.RN"), renamed));
        // Decryption still succeeds and writes the content back under the .RN name.
        ASSERT_TRUE(strategy.DecryptFile(renamed)) << c.renamedTo.toStdString();
        EXPECT_EQ(ReadAll(renamed), plain) << c.renamedTo.toStdString();
        EXPECT_EQ(Names(local.file("sub")), QStringList{c.renamedTo});
        // Nothing appears beside sub at the TempDir's top level.
        EXPECT_EQ(Names(local.path()), QStringList{"sub"});
    }
    // A plain name that happens to contain "_Tmp1" comes back under that name.
    const QString tmpName = dir.write("a_Tmp1.txt", "x");
    TBlowfishEncryption strategy(LinuxPlatform(), "pw");
    ASSERT_TRUE(strategy.EncryptFile(tmpName, true));
    // The name the strategy gives a_Tmp1.txt decrypts back to exactly that name.
    ASSERT_TRUE(strategy.DecryptFile(dir.file("615F546D70312E747874.RN")));
    EXPECT_EQ(Names(dir.path()), QStringList{"a_Tmp1.txt"});
    EXPECT_EQ(ReadAll(tmpName), "x");
    // Resets the encoding set at the start so later tests see the default.
    SetAnsi(nullptr);
}

} // namespace
} // namespace qv

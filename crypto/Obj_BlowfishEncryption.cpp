// The Blowfish block functions are deprecated in OpenSSL 3 but are exactly the published cipher
// the file format needs; this file alone uses them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/Obj_BlowfishEncryption.h"

#include "crypto/Ripemd128.h"

#include <QRandomGenerator>
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

struct TBlowfishEncryption::Cipher {
    BF_KEY key;
    unsigned char chain[BF_BLOCK];
};

namespace {

bool RandomBytes(std::array<quint8, 8>& out) {
    return RAND_bytes(out.data(), int(out.size())) == 1;
}

} // namespace

TBlowfishEncryption::TBlowfishEncryption(const Platform& platform, const QString& Password)
    : TEncryption(platform), m_password(Password),
      m_keys(QString::fromLatin1(kBlowfishTag), Password), m_cipher(std::make_unique<Cipher>()) {
    ClearKey();
}

TBlowfishEncryption::~TBlowfishEncryption() {
    ClearKey();
}

void TBlowfishEncryption::Cancel() {
    TEncryption::Cancel();
}

void TBlowfishEncryption::SetKey(const std::array<quint8, 8>& salt,
                                 const std::array<quint8, 8>& iv) {
    Ripemd128Context hash;
    hash.update(salt.data(), salt.size());
    const QByteArray password = ToAnsi(m_password);
    hash.update(password.constData(), size_t(password.size()));
    std::array<quint8, 16> key = hash.final();
    BF_set_key(&m_cipher->key, int(key.size()), key.data());
    OPENSSL_cleanse(key.data(), key.size());
    std::memcpy(m_cipher->chain, iv.data(), BF_BLOCK);
}

void TBlowfishEncryption::ClearKey() {
    OPENSSL_cleanse(m_cipher.get(), sizeof(Cipher));
}

void TBlowfishEncryption::Transform(quint8* data, qint64 count, bool encrypt) {
    const qint64 whole = count & ~qint64(BF_BLOCK - 1);
    if (whole > 0)
        BF_cbc_encrypt(data, data, long(whole), &m_cipher->key, m_cipher->chain,
                       encrypt ? BF_ENCRYPT : BF_DECRYPT);
    const qint64 tail = count - whole;
    if (tail > 0) {
        // No padding: the last partial block is masked with the encryption of the last
        // ciphertext block, the same way in both directions.
        unsigned char stream[BF_BLOCK];
        BF_ecb_encrypt(m_cipher->chain, stream, &m_cipher->key, BF_ENCRYPT);
        for (qint64 i = 0; i < tail; ++i)
            data[whole + i] ^= stream[i];
        OPENSSL_cleanse(stream, sizeof stream);
    }
}

void TBlowfishEncryption::EncryptBuffer(quint8* data, qint64 count) {
    Transform(data, count, true);
}

void TBlowfishEncryption::DecryptBuffer(quint8* data, qint64 count) {
    Transform(data, count, false);
}

qint64 TBlowfishEncryption::EncryptStreamChunked(IFile& source, IFile& destination, qint64 count) {
    return StreamChunked(source, destination, count, true);
}

qint64 TBlowfishEncryption::DecryptStreamChunked(IFile& source, IFile& destination, qint64 count) {
    return StreamChunked(source, destination, count, false);
}

qint64 TBlowfishEncryption::StreamChunked(IFile& source, IFile& destination, qint64 count,
                                          bool encrypt) {
    if (!encrypt && m_decryptThreads > 1 && count >= 2 * kSpreadBatch)
        return DecryptSpread(source, destination, count);
    alignas(8) quint8 buffer[kChunkSize];
    char* const bytes = reinterpret_cast<char*>(buffer);
    struct Wipe {
        quint8* data;
        ~Wipe() { OPENSSL_cleanse(data, kChunkSize); }
    } wipe{buffer};
    const qint64 chunks = count / kChunkSize;
    const qint64 step = qMax<qint64>(1, chunks / 100);
    qint64 processed = 0;
    for (qint64 k = 1; k <= chunks; ++k) {
        CallIdle();
        if (k % step == 0)
            ReportProgress(quint8(k * 100 / chunks));
        if (Cancelled())
            return processed;
        if (ReadFully(source, bytes, kChunkSize) != kChunkSize)
            return processed;
        Transform(buffer, kChunkSize, encrypt);
        if (!WriteFully(destination, bytes, kChunkSize))
            return processed;
        processed += kChunkSize;
    }
    const qint64 rest = count % kChunkSize;
    if (rest > 0) {
        if (ReadFully(source, bytes, rest) != rest)
            return processed;
        Transform(buffer, rest, encrypt);
        if (!WriteFully(destination, bytes, rest))
            return processed;
        processed += rest;
    }
    return processed;
}

qint64 TBlowfishEncryption::DecryptSpread(IFile& source, IFile& destination, qint64 count) {
    std::vector<quint8> buffer(static_cast<size_t>(kSpreadBatch));
    quint8* const data = buffer.data();
    struct Wipe {
        std::vector<quint8>& data;
        ~Wipe() { OPENSSL_cleanse(data.data(), data.size()); }
    } wipe{buffer};
    const BF_KEY* const key = &m_cipher->key;
    const qint64 parts = m_decryptThreads;
    qint64 processed = 0;
    while (processed < count) {
        CallIdle();
        ReportProgress(quint8(processed * 100 / count));
        if (Cancelled())
            return processed;
        const qint64 n = qMin(kSpreadBatch, count - processed);
        if (ReadFully(source, reinterpret_cast<char*>(data), n) != n)
            return processed;
        // Each part chains from the ciphertext block before it, copied before anything is
        // decrypted in place; the batch's last one chains the next batch.
        const qint64 whole = n & ~qint64(BF_BLOCK - 1);
        const qint64 per = ((whole / parts) + BF_BLOCK - 1) & ~qint64(BF_BLOCK - 1);
        std::vector<std::array<unsigned char, BF_BLOCK>> chains(static_cast<size_t>(parts));
        for (qint64 k = 0; k < parts && k * per < whole; ++k)
            std::memcpy(chains[size_t(k)].data(),
                        k == 0 ? m_cipher->chain : data + k * per - BF_BLOCK, BF_BLOCK);
        if (whole > 0) {
            unsigned char next[BF_BLOCK];
            std::memcpy(next, data + whole - BF_BLOCK, BF_BLOCK);
            auto decrypt = [&](qint64 k) {
                const qint64 from = k * per;
                const qint64 length = qMin(whole, from + per) - from;
                BF_cbc_encrypt(data + from, data + from, long(length), key,
                               chains[size_t(k)].data(), BF_DECRYPT);
            };
            std::vector<std::thread> helpers;
            for (qint64 k = 1; k < parts && k * per < whole; ++k) {
                try {
                    helpers.emplace_back(decrypt, k);
                } catch (const std::system_error&) {
                    decrypt(k); // no thread to be had: this one does the part
                }
            }
            decrypt(0);
            for (std::thread& helper : helpers)
                helper.join();
            std::memcpy(m_cipher->chain, next, BF_BLOCK);
        }
        if (n > whole)
            Transform(data + whole, n - whole, false); // the tail, masked from the chain
        for (auto& chain : chains)
            OPENSSL_cleanse(chain.data(), chain.size());
        if (!WriteFully(destination, reinterpret_cast<const char*>(data), n))
            return processed;
        processed += n;
    }
    return processed;
}

bool TBlowfishEncryption::MatchesDecryption(IFile& encrypted, IFile& plain) {
    const qint64 length = encrypted.size() - kHeaderSize - TFileLockTrailer::Size;
    if (length < 0 || plain.size() != length || !m_keys.Check(encrypted))
        return false;
    std::array<quint8, 8> salt{}, iv{};
    if (!encrypted.seek(0) || ReadFully(encrypted, reinterpret_cast<char*>(salt.data()), 8) != 8 ||
        ReadFully(encrypted, reinterpret_cast<char*>(iv.data()), 8) != 8 || !plain.seek(0))
        return false;
    SetKey(salt, iv);
    alignas(8) quint8 decrypted[kChunkSize];
    char expected[kChunkSize];
    bool same = true;
    for (qint64 done = 0; same && done < length;) {
        const qint64 n = qMin(kChunkSize, length - done);
        same = ReadFully(encrypted, reinterpret_cast<char*>(decrypted), n) == n &&
               ReadFully(plain, expected, n) == n;
        if (same) {
            Transform(decrypted, n, false);
            same = std::memcmp(decrypted, expected, size_t(n)) == 0;
        }
        done += n;
    }
    OPENSSL_cleanse(decrypted, sizeof decrypted);
    OPENSSL_cleanse(expected, sizeof expected);
    ClearKey();
    return same;
}

bool TBlowfishEncryption::IsDecryptionOf(IFile& encrypted, const QString& path) {
    if (!IsPlainFile(path))
        return false;
    std::unique_ptr<IFile> plain = Files().open(path, OpenMode::Read);
    return plain && MatchesDecryption(encrypted, *plain);
}

bool TBlowfishEncryption::WriteNew(IFile& source, const QString& sourcePath, qint64 length,
                                   const QString& target, bool encrypt, bool replace,
                                   bool& metadata) {
    metadata = false;
    std::unique_ptr<INewFile> out = Files().createUnnamed(target);
    if (!out)
        return false;
    // Until the new file is published it has no name: a failure, a stop or a kill leaves nothing
    // of it behind.
    auto fail = [&] {
        ClearKey();
        return false;
    };
    std::array<quint8, 8> salt{}, iv{};
    if (encrypt) {
        if (!RandomBytes(salt) || !RandomBytes(iv) ||
            !WriteFully(*out, reinterpret_cast<const char*>(salt.data()), 8) ||
            !WriteFully(*out, reinterpret_cast<const char*>(iv.data()), 8))
            return fail();
    } else if (!source.seek(0) || ReadFully(source, reinterpret_cast<char*>(salt.data()), 8) != 8 ||
               ReadFully(source, reinterpret_cast<char*>(iv.data()), 8) != 8) {
        return fail();
    }
    SetKey(salt, iv);
    if (encrypt && !source.seek(0))
        return fail();
    if (StreamChunked(source, *out, length, encrypt) != length)
        return fail();
    ClearKey();
    const qint64 expected = encrypt ? length + kHeaderSize + TFileLockTrailer::Size : length;
    if ((encrypt && !m_keys.Write(*out)) || out->size() != expected)
        return false;
    // After the last write, which would clear set-ID bits, and before the name: nobody sees the
    // file with a mode wider than its source's.
    metadata = Files().copyMetadata(sourcePath, *out);
    if (!SyncWithIdle(*out))
        return false;
    if (!(replace ? out->publishReplacing(target) : out->publish(target)))
        return false;
    if (!out->close()) {
        if (!replace)
            (void)Files().removeFile(target); // best effort: the result is already false
        return false;
    }
    return true;
}

bool TBlowfishEncryption::EncryptFile(const QString& FileName, bool Rename) {
    // An empty password would give a trailer without a digest, which no reader recognises.
    QString coded;
    if (m_password.isEmpty() || !ProtectedPathOf(FileName, coded) || !IsPlainFile(FileName))
        return false;
    const bool ownName = coded == FileName;

    // A read-only file is still encrypted, and its encrypted form is read-only again; it is
    // only read, so only another program holding it open stops it. (Making it writable for the
    // in-use test would leave it so if the program were killed in between.)
    const bool readOnly = Files().isReadOnly(FileName);
    if (readOnly ? Files().isOpenElsewhere(FileName) : IsFileInUse(FileName))
        return false;

    std::unique_ptr<IFile> plain = Files().open(FileName, OpenMode::Read, true);
    if (!plain)
        return false;
    const qint64 length = plain->size();
    if (length < 0 || length > kMaxPlainSize)
        return false;
    if (HasLockTrailer(*plain))
        // Under its own name an earlier run's work looks like this: done, if it is this
        // protection. A coded name would have been given, so elsewhere it is not ours.
        return ownName && m_keys.Check(*plain);

    FileTimes times;
    const bool haveTimes = GetFileTimes(FileName, times);
    const QString folder = ParentFolder(FileName);
    // A file whose metadata could not all be carried is still encrypted (what could be set is
    // set) but reported as failed, so that the loss is named rather than silent.
    bool metadata = true;
    if (ownName) {
        // The encrypted form takes the name in one step: the name holds the whole plain file or
        // the whole encrypted one at every moment.
        if (!WriteNew(*plain, FileName, length, FileName, true, true, metadata))
            return false;
        (void)plain->close(); // only read: a failed close loses nothing
        if (haveTimes)
            SetFileTimes(FileName, times);
        if (readOnly)
            (void)Files().setReadOnly(FileName, true); // restates the mode copyMetadata carried
        (void)Files().syncFolder(folder);              // not a failure: the data itself is flushed
        return metadata;
    }

    if (Files().exists(coded)) {
        // The encrypted file is published only once it is complete, so one found here is either
        // a run's finished work that was cut short before the plain file went, or someone
        // else's file. Only a proven copy lets the plain file go.
        std::unique_ptr<IFile> found =
            IsPlainFile(coded) ? Files().open(coded, OpenMode::Read) : nullptr;
        if (!found || !MatchesDecryption(*found, *plain))
            return false;
    } else if (!WriteNew(*plain, FileName, length, coded, true, false, metadata)) {
        return false;
    }
    (void)plain->close(); // only read: a failed close loses nothing

    if (haveTimes)
        SetFileTimes(coded, times);
    if (readOnly)
        (void)Files().setReadOnly(coded, true); // restates the mode copyMetadata carried

    // The new name should be on disk before the old one goes; some file systems cannot flush
    // a folder, and the data itself is already flushed, so that is not a failure.
    (void)Files().syncFolder(folder);
    if (!Files().removeFile(FileName)) {
        (void)Files().removeFile(coded); // best effort: the plain file stays, the result is false
        return false;
    }
    (void)Files().syncFolder(folder); // best effort: a crash at worst brings the plain file back

    // A failed move leaves the file encrypted under its coded name, which is still a success.
    if (!Rename && Files().move(coded, FileName))
        (void)Files().syncFolder(folder); // best effort: a crash at worst undoes the rename
    return metadata;
}

bool TBlowfishEncryption::DecryptFile(const QString& FileName) {
    if (!IsPlainFile(FileName))
        return false;

    std::unique_ptr<IFile> source = Files().open(FileName, OpenMode::Read, true);
    if (!source || !m_keys.Check(*source))
        return false;
    const qint64 length = source->size() - kHeaderSize - TFileLockTrailer::Size;
    if (length < 0)
        return false;
    FileTimes times;
    const bool haveTimes = GetFileTimes(FileName, times);
    const bool readOnly = Files().isReadOnly(FileName);
    const QString folder = ParentFolder(FileName);
    auto finish = [&](const QString& target) {
        if (haveTimes)
            SetFileTimes(target, times);
        if (readOnly)
            (void)Files().setReadOnly(target, true); // metadata does not fail an unprotection
    };

    // Metadata that could not all be carried does not fail the file: the content is back, which
    // is what an unprotection is for, and a failure would name files that are no longer
    // protected.
    bool metadata = true;
    QString target;
    if (!GetDecodedName(FileName, target)) {
        // A name that does not decode keeps its name: the plain content takes the protected
        // file's place in one step.
        if (!WriteNew(*source, FileName, length, FileName, false, true, metadata))
            return false;
        (void)source->close(); // only read: a failed close loses nothing
        finish(FileName);
        (void)Files().syncFolder(folder); // not a failure: the data itself is flushed
        return true;
    }

    // The plain file is published only once it is complete: one found under the target name
    // that holds exactly the decrypted content is a run's finished work that was cut short
    // before the protected file went.
    bool done = Files().exists(target) && IsDecryptionOf(*source, target);
    if (!done && Files().exists(target)) {
        // Someone else's file has the name: the content goes beside it, unless a cut-short run
        // already put it there.
        const QString taken = target;
        target.clear();
        QList<DirEntry> entries;
        const QString prefix = LastPathElement(taken) + QLatin1Char('_');
        if (Files().list(folder, entries))
            for (const DirEntry& e : std::as_const(entries)) {
                bool number = false;
                const int n =
                    e.name.startsWith(prefix) ? e.name.mid(prefix.size()).toInt(&number) : -1;
                const QString path = folder + QLatin1Char('/') + e.name;
                if (number && n >= 0 && n <= 98 && e.name == prefix + QString::number(n) &&
                    IsDecryptionOf(*source, path)) {
                    target = path;
                    done = true;
                    break;
                }
            }
        if (!done) {
            target =
                taken + QLatin1Char('_') + QString::number(QRandomGenerator::global()->bounded(99));
            if (Files().exists(target))
                return false;
        }
    }
    if (!done && !WriteNew(*source, FileName, length, target, false, false, metadata))
        return false;
    (void)source->close(); // only read: a failed close loses nothing
    finish(target);

    // The new name should be on disk before the protected file goes; as above, a folder that cannot
    // be flushed is not a failure: the data itself is flushed.
    (void)Files().syncFolder(folder);
    if (!Files().removeFile(FileName)) {
        // Best effort: the protected file stays, and the result is false.
        (void)Files().removeFile(target);
        return false;
    }
    // Best effort: a crash at worst brings the protected file back.
    (void)Files().syncFolder(folder);
    return true;
}

} // namespace qv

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

namespace qv {

struct TBlowfishEncryption::Cipher {
    BF_KEY key;
    unsigned char chain[BF_BLOCK];
};

namespace {

QString FolderOf(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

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

bool TBlowfishEncryption::EncryptFile(const QString& FileName, bool Rename) {
    // An empty password would give a trailer without a digest, which no reader recognises.
    if (m_password.isEmpty() || InCodedPath(FileName))
        return false;
    QString coded;
    if (!GetEncodedName(FileName, coded) || !IsPlainFile(FileName) || Files().exists(coded))
        return false;

    // The in-use test wants the file writable; a read-only file is still encrypted and its
    // encrypted form is read-only again.
    const bool readOnly = Files().isReadOnly(FileName);
    if (readOnly) {
        if (!Files().setReadOnly(FileName, false))
            return false;
        const bool inUse = IsFileInUse(FileName);
        Files().setReadOnly(FileName, true);
        if (inUse)
            return false;
    } else if (IsFileInUse(FileName)) {
        return false;
    }

    std::unique_ptr<IFile> plain = Files().open(FileName, OpenMode::Read, true);
    if (!plain)
        return false;
    const qint64 length = plain->size();
    if (length < 0 || length > kMaxPlainSize || HasLockTrailer(*plain))
        return false;

    std::unique_ptr<IFile> target = Files().open(coded, OpenMode::CreateNew, true);
    if (!target)
        return false;
    // Until the plain file is gone, every failure leaves it as it is and removes the new file.
    auto fail = [&] {
        ClearKey();
        target->close();
        Files().removeFile(coded);
        return false;
    };

    std::array<quint8, 8> salt{}, iv{};
    if (!RandomBytes(salt) || !RandomBytes(iv))
        return fail();
    if (!WriteFully(*target, reinterpret_cast<const char*>(salt.data()), 8) ||
        !WriteFully(*target, reinterpret_cast<const char*>(iv.data()), 8))
        return fail();
    SetKey(salt, iv);
    if (!plain->seek(0) || EncryptStreamChunked(*plain, *target, length) != length)
        return fail();
    ClearKey();
    if (!m_keys.Write(*target) || target->size() != length + kHeaderSize + TFileLockTrailer::Size ||
        !target->sync())
        return fail();
    if (!target->close()) {
        Files().removeFile(coded);
        return false;
    }
    plain->close();

    FileTimes times;
    if (GetFileTimes(FileName, times))
        SetFileTimes(coded, times);
    if (readOnly)
        Files().setReadOnly(coded, true);

    // The new name should be on disk before the old one goes; some file systems cannot flush
    // a folder, and the data itself is already flushed, so that is not a failure.
    const QString folder = FolderOf(FileName);
    Files().syncFolder(folder);
    if (!Files().removeFile(FileName)) {
        Files().removeFile(coded);
        return false;
    }
    Files().syncFolder(folder);

    // A failed move leaves the file encrypted under its coded name, which is still a success.
    if (!Rename && Files().move(coded, FileName))
        Files().syncFolder(folder);
    return true;
}

bool TBlowfishEncryption::DecryptFile(const QString& FileName) {
    if (!IsPlainFile(FileName))
        return false;

    QString target;
    const bool decoded = GetDecodedName(FileName, target);
    if (!decoded)
        target = FileName + QStringLiteral("_Tmp1");
    if (Files().exists(target)) {
        target += QLatin1Char('_') + QString::number(QRandomGenerator::global()->bounded(99));
        if (Files().exists(target))
            return false;
    }

    std::unique_ptr<IFile> source = Files().open(FileName, OpenMode::Read, true);
    if (!source)
        return false;
    if (!m_keys.Check(*source))
        return false;
    const qint64 length = source->size() - kHeaderSize - TFileLockTrailer::Size;
    if (length < 0)
        return false;

    std::unique_ptr<IFile> out = Files().open(target, OpenMode::CreateNew, true);
    if (!out)
        return false;
    // Until the protected file is gone, every failure keeps it and removes the partial output.
    auto fail = [&] {
        ClearKey();
        out->close();
        Files().removeFile(target);
        return false;
    };

    std::array<quint8, 8> salt{}, iv{};
    if (!source->seek(0) || ReadFully(*source, reinterpret_cast<char*>(salt.data()), 8) != 8 ||
        ReadFully(*source, reinterpret_cast<char*>(iv.data()), 8) != 8)
        return fail();
    SetKey(salt, iv);
    if (DecryptStreamChunked(*source, *out, length) != length)
        return fail();
    ClearKey();
    if (out->size() != length || !out->sync())
        return fail();
    if (!out->close()) {
        Files().removeFile(target);
        return false;
    }
    source->close();

    FileTimes times;
    if (GetFileTimes(FileName, times))
        SetFileTimes(target, times);
    if (Files().isReadOnly(FileName))
        Files().setReadOnly(target, true);

    const QString folder = FolderOf(FileName);
    Files().syncFolder(folder);
    if (!Files().removeFile(FileName)) {
        Files().removeFile(target);
        return false;
    }
    Files().syncFolder(folder);

    // A name that did not decode gets its plain content back under the same name.
    if (!decoded && Files().move(target, FileName))
        Files().syncFolder(folder);
    return true;
}

} // namespace qv

#pragma once
// Highest level: the whole content is encrypted with Blowfish-CBC into a new file
//   salt (8) | initialisation vector (8) | ciphertext (as long as the plain content) | trailer
// under the key RIPEMD-128(salt + password bytes). A last partial block is not padded: it is
// XORed with the encryption of the last ciphertext block (or of the vector for short files).
// The new file has no name until it is complete and on disk, and the source file goes only after
// that, so an interruption leaves the source alone or the source and a complete copy; a later run
// finishes the work once it has proven the copy.

#include "crypto/Obj_Encryption.h"

#include <array>
#include <memory>

namespace qv {

class TBlowfishEncryption : public TEncryption {
public:
    static constexpr qint64 kChunkSize = 8192;
    static constexpr qint64 kHeaderSize = 16; // salt and initialisation vector
    // Lengths in the format are 32-bit: larger files are left plain.
    static constexpr qint64 kMaxPlainSize = (qint64(1) << 32) - 1;

    TBlowfishEncryption(const Platform& platform, const QString& Password);
    ~TBlowfishEncryption() override;

    void Cancel() override;
    bool EncryptFile(const QString& FileName, bool Rename) override;
    bool DecryptFile(const QString& FileName) override;

    // Key setup: K = RIPEMD-128(salt + ANSI password bytes), chaining value = iv.
    void SetKey(const std::array<quint8, 8>& salt, const std::array<quint8, 8>& iv);
    // Wipes the key schedule and chaining value.
    void ClearKey();

    // Transform count bytes from source's position to destination's position in 8192-byte
    // chunks, continuing the CBC chain; before each whole chunk the idle hook runs, progress is
    // reported about a hundred times, and a cancel ends the loop. Returns the bytes that were
    // read, transformed and completely written; a short read or write ends the loop early.
    qint64 EncryptStreamChunked(IFile& source, IFile& destination, qint64 count);
    qint64 DecryptStreamChunked(IFile& source, IFile& destination, qint64 count);

    // Threads a long decryption may spread over (1, the default: this thread alone). CBC
    // decryption of a block needs only the ciphertext before it, so a file of at least two
    // kSpreadBatch batches is read a batch at a time and the batch decrypted in parts side by
    // side; the idle hook, progress and cancel then come once a batch.
    static constexpr qint64 kSpreadBatch = qint64(1) << 20;
    void SetDecryptThreads(unsigned threads) { m_decryptThreads = qMax(1u, threads); }

    // In-memory transforms with the same chaining and tail rule (count may be any length).
    void EncryptBuffer(quint8* data, qint64 count);
    void DecryptBuffer(quint8* data, qint64 count);

    QString Password() const { return m_password; }

private:
    struct Cipher;
    // Whether encrypted (this strategy's trailer and password) holds exactly plain's content.
    bool MatchesDecryption(IFile& encrypted, IFile& plain);
    bool IsDecryptionOf(IFile& encrypted, const QString& path);
    // Writes the encrypted (or decrypted) form of length plain (or encrypted content) bytes of
    // source to a new file, gives it the metadata of the file at sourcePath (metadata is false
    // when not all of it could be carried) and the name target once it is complete and on disk:
    // never over an existing file, or in place of target when replace is set.
    bool WriteNew(IFile& source, const QString& sourcePath, qint64 length, const QString& target,
                  bool encrypt, bool replace, bool& metadata);
    qint64 StreamChunked(IFile& source, IFile& destination, qint64 count, bool encrypt);
    qint64 DecryptSpread(IFile& source, IFile& destination, qint64 count);
    void Transform(quint8* data, qint64 count, bool encrypt);

    QString m_password;
    TLockTrailerKeys m_keys;
    std::unique_ptr<Cipher> m_cipher;
    unsigned m_decryptThreads = 1;
};

} // namespace qv

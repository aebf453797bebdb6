#pragma once
// High level: the leading bytes of a file, where formats keep their headers, are masked in place
// and a "LockHead" trailer is appended; the rest of the file is not touched. The password only
// gates unprotection through the digest in the trailer.

#include "crypto/Obj_Encryption.h"

namespace qv {

class TScrambleEncryption : public TEncryption {
public:
    TScrambleEncryption(const Platform& platform, const QString& Password, qint32 HeaderLength,
                        qint32 XorMask);

    bool EncryptFile(const QString& FileName, bool Rename) override;
    bool DecryptFile(const QString& FileName) override;

    QString Password() const { return m_password; }
    qint32 HeaderLength() const { return m_headerLength; }
    qint32 XorMask() const { return m_xorMask; }

private:
    void Mask(char* data, qint64 count) const;

    QString m_password;
    TLockTrailerKeys m_keys;
    qint32 m_headerLength;
    qint32 m_xorMask; // only the low byte is used
};

} // namespace qv

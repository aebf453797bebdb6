#pragma once
// The bytes the strategies write, for their tests: a trailer of the given tag and password, and
// the High level's form of a file's content.

#include "crypto/Obj_Encryption.h"

#include <QByteArray>

namespace qv::test {

inline QByteArray Trailer(const char* tag, const QString& password) {
    const TFileLockTrailer t = TFileLockTrailer::Make(tag, password);
    return QByteArray(reinterpret_cast<const char*>(t.bytes.data()), TFileLockTrailer::Size);
}

// What the High level must make of content: the first 8191 bytes XOR 5Bh, the rest as it was.
inline QByteArray Scrambled(const QByteArray& plain) {
    QByteArray out = plain;
    for (int i = 0; i < qMin<int>(plain.size(), 8191); ++i)
        out[i] = char(out[i] ^ 0x5B);
    return out;
}

} // namespace qv::test

#pragma once
// The 262 bytes a trailer of the given tag and password has on disk, for the strategy tests.

#include "crypto/Obj_Encryption.h"

#include <QByteArray>

namespace qv::test {

inline QByteArray Trailer(const char* tag, const QString& password) {
    const TFileLockTrailer t = TFileLockTrailer::Make(tag, password);
    return QByteArray(reinterpret_cast<const char*>(t.bytes.data()), TFileLockTrailer::Size);
}

} // namespace qv::test

#pragma once
#include "crypto/Obj_ScrambleEncryption.h"

namespace qv {

// The High level's strategy: 8191 leading bytes, mask 5Bh.
class TLockXorEncryption : public TScrambleEncryption {
public:
    static constexpr qint32 kHeaderLength = 8191;
    static constexpr qint32 kXorMask = 0x5B;

    TLockXorEncryption(const Platform& platform, const QString& Password);
};

} // namespace qv

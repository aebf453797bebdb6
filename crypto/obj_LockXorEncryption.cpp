/*
 * Binds the High level's header length and mask into the scramble base class.
 */
#include "crypto/obj_LockXorEncryption.h"

namespace qv {

TLockXorEncryption::TLockXorEncryption(const Platform& platform, const QString& Password)
    : TScrambleEncryption(platform, Password, kHeaderLength, kXorMask) {}

} // namespace qv

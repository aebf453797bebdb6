#pragma once
// The text forms in which passwords and e-mail addresses are stored. All of them work on the
// ANSI bytes of the text (ToAnsi) and give an empty result for an empty text.

#include <QByteArray>
#include <QString>
#include <array>

namespace qv {

// MD5 with the program's own rotation table; 16 bytes.
QByteArray VariantMD5(const QByteArray& data);

// VariantMD5 of the ANSI bytes, 32 characters of the alphabet "1903642857ACBEDF".
QString PasswordDigest(const QString& text);

// Standard MD5 of the ANSI bytes in lower-case hexadecimal.
QString MD5Text(const QString& text);

// 32-bit little-endian byte count, then AES-128-ECB blocks under the fixed text key, in
// upper-case hexadecimal. Empty on any error.
QString EncryptText(const QString& text);

// Extra password candidates tried on unprotect.
QString FullWidthVariant(const QString& password);
QString DoubleByteVariant(const QString& password);

namespace detail {
// The MD5 core with a chosen rotation amount per step; the published table gives plain MD5.
QByteArray Md5WithRotations(const QByteArray& data, const std::array<quint8, 64>& rotations);
} // namespace detail

} // namespace qv

/*
 * Turns text into its stored forms. An MD5 core takes its per-step rotation amounts as a table, so
 * the program's own table and the published one share one body. A digest of that variant is
 * written in a permuted hexadecimal alphabet. Standard MD5 and AES-128-ECB go through OpenSSL, and
 * two functions rewrite a password into wide-character forms. Each text entry point works on the
 * ANSI bytes from ToAnsi, and the core hashes whole 64-byte blocks before padding the rest into
 * one or two final blocks.
 */
#include "crypto/TextDigests.h"

#include "platform/Platform.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

namespace qv {

namespace {

constexpr std::array<quint8, 64> kVariantRotations = {
    12, 12, 17, 17, 17, 12, 17, 17, 7, 12, 17, 22, 17, 12, 12, 22, //
    5,  9,  14, 20, 5,  9,  14, 20, 5, 9,  14, 5,  5,  9,  14, 20, //
    4,  11, 16, 16, 4,  11, 11, 4,  4, 11, 16, 23, 4,  11, 16, 16, //
    10, 10, 10, 6,  6,  10, 15, 10, 6, 10, 10, 21, 10, 10, 15, 15};

constexpr char kPermutedHex[] = "1903642857ACBEDF";

// The 64 additive constants of MD5: the integer part of |sin(i + 1)| * 2^32.
const std::array<quint32, 64>& Md5Constants() {
    // Filled on first use only and shared by every later block.
    static const std::array<quint32, 64> constants = [] {
        std::array<quint32, 64> k{};
        for (int i = 0; i < 64; ++i)
            k[i] = static_cast<quint32>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return k;
    }();
    return constants;
}

inline quint32 Rol(quint32 x, unsigned n) {
    // Masking with 31 keeps the right shift below 32, so n = 0 returns x instead of shifting by
    // the full width.
    return (x << n) | (x >> ((32 - n) & 31));
}

void Md5Block(std::array<quint32, 4>& state, const quint8* block,
              const std::array<quint8, 64>& rotations) {
    const std::array<quint32, 64>& k = Md5Constants();
    // Message words are read little-endian: the bytes 01 02 03 04 give 0x04030201.
    quint32 m[16];
    for (int i = 0; i < 16; ++i) {
        const quint8* p = block + 4 * i;
        m[i] = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }
    quint32 a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of 16 steps, each with its own mixing function f and message order g. Step 17
    // uses word (5*17+1)%16 = 6, step 33 uses word (3*33+5)%16 = 8, and step 50 uses word 7*50%16
    // = 14. Only the rotation amount comes from the caller's table.
    for (int i = 0; i < 64; ++i) {
        quint32 f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The registers shift one place each step; only b takes the rotated sum, added to its old
        // value.
        const quint32 sum = a + f + k[i] + m[g];
        a = d;
        d = c;
        c = b;
        b = b + Rol(sum, rotations[i]);
    }
    // The block's result is added word by word to the state it started from, which chains the
    // blocks.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

namespace detail {

QByteArray Md5WithRotations(const QByteArray& data, const std::array<quint8, 64>& rotations) {
    // The standard MD5 starting words; the variant differs only in its rotations.
    std::array<quint32, 4> state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    const size_t n = static_cast<size_t>(data.size());
    size_t done = 0;
    // Whole 64-byte blocks are hashed straight from the input; done never passes n, so n - done
    // cannot wrap.
    for (; n - done >= 64; done += 64)
        Md5Block(state, bytes + done, rotations);

    // Zeroed, so every padding byte after the 0x80 marker is zero.
    quint8 tail[128] = {};
    const size_t rest = n - done;
    if (rest > 0)
        std::memcpy(tail, bytes + done, rest);
    tail[rest] = 0x80;
    // The 8-byte bit length must fit after the marker. With 10 leftover bytes, the marker sits at
    // 10 and the length at 56-63 of one block. With 60 leftover bytes, the marker sits at 60 and
    // the length at 120-127, so two blocks are hashed.
    const size_t tailSize = rest < 56 ? 64 : 128;
    // The length in bits, written little-endian; 100 bytes give 800.
    const quint64 bits = static_cast<quint64>(n) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + i] = static_cast<quint8>(bits >> (8 * i));
    for (size_t off = 0; off < tailSize; off += 64)
        Md5Block(state, tail + off, rotations);

    // The four state words are written out little-endian, 16 bytes in all.
    QByteArray digest(16, '\0');
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<char>(state[i] >> (8 * j));
    return digest;
}

} // namespace detail

QByteArray VariantMD5(const QByteArray& data) {
    return detail::Md5WithRotations(data, kVariantRotations);
}

QString PasswordDigest(const QString& text) {
    if (text.isEmpty())
        return QString();
    // Hashes the ANSI bytes, so two texts with the same ANSI bytes give the same digest.
    const QByteArray digest = VariantMD5(ToAnsi(text));
    QString result;
    result.reserve(32);
    // High nibble first: a byte 0x1F becomes kPermutedHex[1] followed by kPermutedHex[15], giving
    // 32 characters for the 16 bytes.
    for (char byte : digest) {
        const auto b = static_cast<quint8>(byte);
        result.append(QLatin1Char(kPermutedHex[b >> 4]));
        result.append(QLatin1Char(kPermutedHex[b & 0x0F]));
    }
    return result;
}

QString MD5Text(const QString& text) {
    if (text.isEmpty())
        return QString();
    const QByteArray bytes = ToAnsi(text);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A one-shot OpenSSL digest; a failed call or a size other than 16 gives an empty string.
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &size, EVP_md5(),
                   nullptr) != 1 ||
        size != 16)
        return QString();
    // toHex writes lower-case digits.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
}

QString EncryptText(const QString& text) {
    if (text.isEmpty())
        return QString();
    const QByteArray plain = ToAnsi(text);
    const qsizetype n = plain.size();
    // n can be 0 here when a non-empty text has no ANSI bytes. The upper bound keeps n plus up to
    // 15 padding bytes within the int that EVP_EncryptUpdate takes.
    if (n == 0 || n > 0x7FFFFFF0)
        return QString();

    // "vondrashelm.exe" and a zero byte.
    unsigned char key[16] = {};
    std::memcpy(key, "vondrashelm.exe", 15);

    QByteArray blocks = plain;
    // Zero bytes up to a whole block: 5 bytes get 11, and 16 bytes get none, so OpenSSL's own
    // padding can stay off.
    blocks.append(QByteArray((16 - n % 16) % 16, '\0'));

    // Four length bytes, then the cipher text: 5 plain bytes give 20 bytes, or 40 hexadecimal
    // characters.
    QByteArray out(4 + blocks.size(), '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((static_cast<quint32>(n) >> (8 * i)) & 0xFF);

    // The unique_ptr frees the context on every return path.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // Padding is off because the input is already whole blocks; ECB takes no IV.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return QString();
    int written = 0;
    int last = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + 4;
    // The update and final outputs together must cover every block exactly; anything else gives an
    // empty result.
    if (EVP_EncryptUpdate(ctx.get(), dst, &written,
                          reinterpret_cast<const unsigned char*>(blocks.constData()),
                          static_cast<int>(blocks.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + written, &last) != 1 ||
        written + last != blocks.size())
        return QString();
    return QString::fromLatin1(out.toHex().toUpper());
}

QString FullWidthVariant(const QString& password) {
    const QByteArray bytes = ToAnsi(password);
    QByteArray result;
    for (char byte : bytes) {
        const auto b = static_cast<quint8>(byte);
        // Keeps printable ASCII except '@' and '*'; any other byte, including those of multi-byte
        // characters, is dropped.
        if (b < 0x21 || b > 0x7E || b == 0x40 || b == 0x2A)
            continue;
        // '.' becomes U+3002; other bytes move to the full-width block, e.g. 'A' 0x41 + 0xFEE0 =
        // U+FF21.
        const QChar wide = b == 0x2E ? QChar(0x3002) : QChar(static_cast<char16_t>(b + 0xFEE0));
        // Each wide character is stored as its ANSI bytes, and the joined bytes are read back with
        // FromAnsi.
        result.append(ToAnsi(QString(wide)));
    }
    return FromAnsi(result);
}

QString DoubleByteVariant(const QString& password) {
    // Only printable ASCII bytes have a double-byte form (A3h, b + 80h in code page 936); other
    // bytes, the space and those of a multi-byte character included, are dropped.
    const QByteArray bytes = ToAnsi(password);
    QByteArray pairs;
    for (char byte : bytes) {
        const auto b = static_cast<quint8>(byte);
        if (b < 0x21 || b > 0x7E)
            continue;
        pairs.append(static_cast<char>(0xA3));
        pairs.append(static_cast<char>(b + 0x80));
    }
    if (pairs.isEmpty())
        return QString();
    // The pairs are read as CP936 text, then passed through ANSI bytes and back, as in
    // FullWidthVariant.
    const QString wide = Ansi().fromCharset(pairs, "CP936");
    return FromAnsi(ToAnsi(wide));
}

} // namespace qv

/*
 * Computes RIPEMD-128 digests. update gathers input into 64-byte blocks, keeps a partial block in
 * m_buffer and hands each full block to compress. compress runs the left and right lines of 64
 * steps side by side and folds both into the four state words. final feeds the padding and bit
 * length through update itself, reads the state out little-endian and resets, so one context can
 * hash several messages in turn.
 */
#include "crypto/Ripemd128.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Message word and rotation of every step, left line then right line, rounds in order.
constexpr quint8 kWordLeft[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15, //
                                  7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,  //
                                  3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12, //
                                  1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
constexpr quint8 kWordRight[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, //
                                   6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,  //
                                   15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, //
                                   8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr quint8 kShiftLeft[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr quint8 kShiftRight[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11, //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr quint32 kConstLeft[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr quint32 kConstRight[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

// Every shift comes from kShiftLeft or kShiftRight, whose values all lie between 5 and 15, so n is
// never 0 or 32.
inline quint32 Rol(quint32 x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

// The four Boolean functions; the right line uses them in reverse order.
inline quint32 F(int round, quint32 x, quint32 y, quint32 z) {
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    default:
        return (x & z) | (y & ~z);
    }
}

// Reads a word little-endian, byte by byte, so the result does not depend on the host's byte
// order.
inline quint32 LoadLe(const quint8* p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

Ripemd128Context::Ripemd128Context() {
    reset();
}

void Ripemd128Context::reset() {
    m_state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    m_buffer.fill(0);
    m_buffered = 0;
    m_length = 0;
}

void Ripemd128Context::compress(const quint8* block) {
    quint32 x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe(block + 4 * i);

    quint32 al = m_state[0], bl = m_state[1], cl = m_state[2], dl = m_state[3];
    quint32 ar = al, br = bl, cr = cl, dr = dl;
    for (int j = 0; j < 64; ++j) {
        // Steps 0–15 are round 0, steps 16–31 are round 1, and so on; the round picks the Boolean
        // function and the added constant for both lines.
        const int round = j / 16;
        quint32 t =
            Rol(al + F(round, bl, cl, dl) + x[kWordLeft[j]] + kConstLeft[round], kShiftLeft[j]);
        al = dl;
        dl = cl;
        cl = bl;
        bl = t;
        t = Rol(ar + F(3 - round, br, cr, dr) + x[kWordRight[j]] + kConstRight[round],
                kShiftRight[j]);
        ar = dr;
        dr = cr;
        cr = br;
        br = t;
    }
    // Each new state word adds one left and one right register from shifted positions. t keeps the
    // new first word until the end because m_state[0] is still needed for the new fourth word.
    const quint32 t = m_state[1] + cl + dr;
    m_state[1] = m_state[2] + dl + ar;
    m_state[2] = m_state[3] + al + br;
    m_state[3] = m_state[0] + bl + cr;
    m_state[0] = t;
}

void Ripemd128Context::update(const void* data, size_t n) {
    if (n == 0)
        return;
    const auto* p = static_cast<const quint8*>(data);
    m_length += n;
    // Tops up a partial block first; if the input still does not fill it, nothing is compressed
    // and the call ends.
    if (m_buffered > 0) {
        const size_t take = std::min(n, m_buffer.size() - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, p, take);
        m_buffered += take;
        p += take;
        n -= take;
        if (m_buffered < m_buffer.size())
            return;
        compress(m_buffer.data());
        m_buffered = 0;
    }
    // Whole blocks are compressed straight from the caller's data, without copying.
    while (n >= 64) {
        compress(p);
        p += 64;
        n -= 64;
    }
    if (n > 0) {
        std::memcpy(m_buffer.data(), p, n);
        m_buffered = n;
    }
}

std::array<quint8, 16> Ripemd128Context::final() {
    // The bit count is taken before the padding is fed in, because update adds the padding to
    // m_length.
    const quint64 bits = m_length * 8;
    quint8 tail[72] = {0x80};
    // Example: with 10 bytes buffered, padding is 46, so 0x80, zeros and the 8-byte length fill
    // exactly one block. With 60 bytes buffered, padding is 60 and 68 more bytes make two blocks.
    // The most ever fed is 64 + 8 = 72 bytes, the size of tail.
    const size_t padding = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<quint8>(bits >> (8 * i));
    update(tail, padding + 8);

    std::array<quint8, 16> digest{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<quint8>(m_state[i] >> (8 * k));
    reset();
    return digest;
}

std::array<quint8, 16> Ripemd128(const QByteArray& data) {
    Ripemd128Context context;
    context.update(data.constData(), static_cast<size_t>(data.size()));
    return context.final();
}

} // namespace qv

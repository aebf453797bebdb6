/*
 * Tests the RIPEMD-128 routines against the published test vectors, both through the one-shot
 * Ripemd128 call and through Ripemd128Context fed in pieces. Digests are compared as lowercase hex
 * text, or as raw arrays where both sides come from this code. The context must give the same
 * digest however the input is split, and it must start over after each final.
 */
#include "crypto/Ripemd128.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

namespace qv {
namespace {

// QByteArray::toHex writes lowercase digits, which matches the case of the vector strings; an
// uppercase result would fail every comparison.
QByteArray Hex(const std::array<quint8, 16>& digest) {
    return QByteArray(reinterpret_cast<const char*>(digest.data()), 16).toHex();
}

// The name is used only to label failures through SCOPED_TRACE; digest is the expected lowercase
// hex of message.
struct Vector {
    const char* name;
    QByteArray message;
    const char* digest;
};

// The published test vectors of RIPEMD-128.
std::vector<Vector> PublishedVectors() {
    // The list is rebuilt on every call, including the 1,000,000-byte message, so each test gets
    // its own copy.
    return {
        {"empty", QByteArray(""), "cdf26213a150dc3ecb610f18f6b38b46"},
        {"a", QByteArray("a"), "86be7afa339d0fc7cfc785e72f578d33"},
        {"abc", QByteArray("abc"), "c14a12199c66e4ba84636b0f69144c77"},
        {"message digest", QByteArray("message digest"), "9e327b3d6e523062afc1132d7df9d1b8"},
        {"a..z", QByteArray("abcdefghijklmnopqrstuvwxyz"), "fd2aa607f71dc8f510714922b371834e"},
        {"abcdbcde...nopq", QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "a1aa0689d0fafa2ddc22e88b49133a06"},
        {"A..Za..z0..9",
         QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
         "d1e959eb179c911faea4624c60c5c702"},
        {"8 x 1234567890", QByteArray("1234567890").repeated(8),
         "3f45ef194732c2dbb2c4a2c769795fa3"},
        {"million a", QByteArray(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
    };
}

TEST(Ripemd128, PublishedVectorsOneShot) {
    for (const Vector& v : PublishedVectors()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Hex(Ripemd128(v.message)), QByteArray(v.digest));
    }
}

// Feeding the message in pieces of every awkward size (around the 64-byte block and the 56-byte
// padding limit) must give the published digest as well.
TEST(Ripemd128, PublishedVectorsInPieces) {
    // 55 and 56 sit on either side of the padding limit, 63 to 65 around one block, and 1000
    // exceeds most messages so they go in as one update.
    const size_t pieceSizes[] = {1, 3, 7, 55, 56, 63, 64, 65, 127, 1000};
    for (const Vector& v : PublishedVectors()) {
        for (size_t piece : pieceSizes) {
            SCOPED_TRACE(std::string(v.name) + " in pieces of " + std::to_string(piece));
            Ripemd128Context context;
            const size_t total = static_cast<size_t>(v.message.size());
            // The last update takes only what remains, so 26 bytes in pieces of 7 go in as 7, 7, 7
            // and 5; an empty message makes no update and finalizes a fresh context.
            for (size_t done = 0; done < total; done += piece)
                context.update(v.message.constData() + done, std::min(piece, total - done));
            EXPECT_EQ(Hex(context.final()), QByteArray(v.digest));
        }
    }
}

// Every message length from 0 to 200 bytes crosses the padding boundaries; splitting at any
// point must not change the digest, and empty updates change nothing.
TEST(Ripemd128, SplitAnywhereMatchesOneShot) {
    QByteArray message;
    for (int i = 0; i < 200; ++i)
        message.append(static_cast<char>(i * 37 + 11));
    // Lengths run 0, 7, ..., 196, and split 0 puts the whole message in the last update.
    for (int length = 0; length <= 200; length += 7) {
        const QByteArray part = message.left(length);
        const auto expected = Ripemd128(part);
        for (int split = 0; split <= length; split += 5) {
            SCOPED_TRACE("length " + std::to_string(length) + " split " + std::to_string(split));
            Ripemd128Context context;
            context.update(part.constData(), static_cast<size_t>(split));
            // A null pointer with zero length must be accepted and leave the state as it was.
            context.update(nullptr, 0);
            context.update(part.constData() + split, static_cast<size_t>(length - split));
            EXPECT_EQ(context.final(), expected);
        }
    }
}

// Each final resets the context: the update of "a" is hashed alone, and a final with no update in
// between gives the digest of the empty message.
TEST(Ripemd128, ContextStartsOverAfterFinal) {
    Ripemd128Context context;
    context.update("abc", 3);
    EXPECT_EQ(Hex(context.final()), QByteArray("c14a12199c66e4ba84636b0f69144c77"));
    context.update("a", 1);
    EXPECT_EQ(Hex(context.final()), QByteArray("86be7afa339d0fc7cfc785e72f578d33"));
    EXPECT_EQ(Hex(context.final()), QByteArray("cdf26213a150dc3ecb610f18f6b38b46"));
}

} // namespace
} // namespace qv

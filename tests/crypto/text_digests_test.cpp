/*
 * Tests the text digest and encryption routines, using OpenSSL as the reference for plain MD5 and
 * for AES-128-ECB decryption. The fixture sets the ANSI character set each test works in, because
 * every routine hashes or encrypts the ANSI bytes of its text. The tests pin down the variant MD5
 * and its permuted hex form, MD5Text, the length-prefixed ECB layout of EncryptText, and the
 * full-width and double-byte variants. They also show how each of these depends on which
 * characters the set can hold.
 */
#include "crypto/TextDigests.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <string>

namespace qv {
namespace {

// Installs a known ANSI set for one test and restores the default afterwards.
class TextDigests : public ::testing::Test {
protected:
    // Runs after every test, also one whose assertion failed, so a set installed by Use never
    // carries over into the next test.
    void TearDown() override { SetAnsi(nullptr); }

    // ASSERT_NE in a helper returns only from Use; the test goes on with the set that was
    // installed before.
    static void Use(const char* charset) {
        auto encoding = MakeTextEncoding(QString::fromLatin1(charset));
        ASSERT_NE(encoding, nullptr) << charset;
        SetAnsi(encoding);
    }
};

// EVP_MAX_MD_SIZE covers any digest; for MD5 EVP_Digest sets size to 16, and the raw bytes are
// returned, not hex.
QByteArray OpenSslMd5(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &size,
                         EVP_md5(), nullptr),
              1);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size));
}

// The key is the 15 bytes of the literal plus a 16th zero byte left by the initializer. ECB takes
// no IV, so the IV argument is null.
QByteArray AesEcbDecrypt(const QByteArray& cipher) {
    unsigned char key[16] = {};
    memcpy(key, "vondrashelm.exe", 15);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr), 1);
    // With padding on, DecryptUpdate would hold back the last block for DecryptFinal and written
    // would fall short of the cipher size. The input must therefore be whole 16-byte blocks.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    QByteArray plain(cipher.size(), '\0');
    int written = 0;
    EXPECT_EQ(EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                                reinterpret_cast<const unsigned char*>(cipher.constData()),
                                static_cast<int>(cipher.size())),
              1);
    EXPECT_EQ(written, cipher.size());
    return plain;
}

TEST_F(TextDigests, PasswordDigestOfAbc) {
    Use("UTF-8");
    // VariantMD5 gives raw bytes; toHex(' ') and toUpper turn them into the spaced form written
    // here.
    EXPECT_EQ(VariantMD5("abc").toHex(' ').toUpper(),
              QByteArray("A9 E1 8F 20 9E 03 F0 15 01 92 A2 36 8F 0B B5 89"));
    EXPECT_EQ(PasswordDigest("abc"), QStringLiteral("A77A5BBB61719F1D64F0EA90AFF96F27"));
}

// With the published rotation table the core must be plain MD5; lengths up to 200 bytes cross
// the one- and two-block padding cases.
TEST_F(TextDigests, Md5CoreWithPublishedRotationsIsMd5) {
    // published[i] takes row i / 16 and column i % 4, so each row of four is repeated over its 16
    // steps; i = 17 gives rounds[1][1] = 9.
    std::array<quint8, 64> published{};
    const quint8 rounds[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    for (int i = 0; i < 64; ++i)
        published[i] = rounds[i / 16][i % 4];
    QByteArray data;
    for (int length = 0; length <= 200; ++length) {
        SCOPED_TRACE(length);
        // The comparison comes before the append, so lengths 0 through 200 are all checked,
        // starting with empty input.
        EXPECT_EQ(detail::Md5WithRotations(data, published), OpenSslMd5(data));
        data.append(static_cast<char>(length * 31 + 7));
    }
}

// The digest is the variant's bytes, high nibble first, through "1903642857ACBEDF", and it is
// computed over the ANSI bytes: a two-byte UTF-8 character is hashed as its two bytes.
TEST_F(TextDigests, PasswordDigestWritesVariantBytesInPermutedAlphabet) {
    Use("UTF-8");
    // A character's index in this string is its nibble value, so the pair "90" decodes to 1 * 16 +
    // 2 = 0x12.
    const QString alphabet = QStringLiteral("1903642857ACBEDF");
    const QString texts[] = {QStringLiteral("a"), QStringLiteral("password with spaces"),
                             QStringLiteral("p\u00e4ssw\u00f6rd \u4e2d"),
                             QString(QStringLiteral("0123456789")).repeated(13)};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString digest = PasswordDigest(text);
        ASSERT_EQ(digest.size(), 32);
        QByteArray decoded;
        for (int i = 0; i < 32; i += 2) {
            const qsizetype high = alphabet.indexOf(digest.at(i));
            const qsizetype low = alphabet.indexOf(digest.at(i + 1));
            ASSERT_GE(high, 0);
            ASSERT_GE(low, 0);
            decoded.append(static_cast<char>(high * 16 + low));
        }
        // Under UTF-8 the ANSI bytes equal toUtf8, so the decoded digest must be the variant MD5
        // of those bytes, and it must differ from plain MD5.
        EXPECT_EQ(decoded, VariantMD5(text.toUtf8()));
        EXPECT_NE(decoded, OpenSslMd5(text.toUtf8()));
    }
}

TEST_F(TextDigests, EmptyInputGivesEmptyOutput) {
    Use("UTF-8");
    // Wrapping the free functions in std::function lets them share one table type.
    const std::pair<const char*, std::function<QString(const QString&)>> routines[] = {
        {"PasswordDigest", PasswordDigest},
        {"MD5Text", MD5Text},
        {"EncryptText", EncryptText},
        {"FullWidthVariant", FullWidthVariant},
        {"DoubleByteVariant", DoubleByteVariant},
    };
    for (const auto& [name, routine] : routines) {
        SCOPED_TRACE(name);
        // Both a null QString and an empty literal must give an empty result, while VariantMD5 of
        // no bytes still yields 16 bytes.
        EXPECT_TRUE(routine(QString()).isEmpty());
        EXPECT_TRUE(routine(QStringLiteral("")).isEmpty());
    }
    EXPECT_EQ(VariantMD5(QByteArray()).size(), 16);
}

// MD5Text is plain MD5 in lowercase hex; the empty vector is absent because MD5Text of empty text
// is empty rather than the MD5 of no bytes.
TEST_F(TextDigests, MD5TextMatchesPublishedVectors) {
    Use("UTF-8");
    const std::pair<QString, QString> vectors[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {QString("1234567890").repeated(8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(MD5Text(text), digest);
    }
}

// Non-ASCII text is hashed in the ANSI set in use, not as UTF-8 or UTF-16.
TEST_F(TextDigests, MD5TextHashesAnsiBytes) {
    // Three characters, which are five bytes in UTF-8 and three in CP1252.
    const QString text = QStringLiteral("\u00e9t\u00e9");
    const std::pair<const char*, QByteArray> cases[] = {
        {"UTF-8", QByteArray("\xC3\xA9t\xC3\xA9")},
        {"CP1252", QByteArray("\xE9t\xE9")},
    };
    for (const auto& [charset, bytes] : cases) {
        SCOPED_TRACE(charset);
        Use(charset);
        EXPECT_EQ(MD5Text(text), QString::fromLatin1(OpenSslMd5(bytes).toHex()));
    }
}

// Length: 8 hex digits of prefix plus 32 per 16-byte block; the prefix is the byte count, least
// significant byte first; the blocks decrypt to the bytes and zero fill.
TEST_F(TextDigests, EncryptTextLayoutAndRoundTrip) {
    Use("UTF-8");
    const struct {
        QString text;
        int length;
        const char* prefix;
    } cases[] = {
        {"x", 40, "01000000"},
        {QString("a").repeated(15), 40, "0F000000"},
        {QString("b").repeated(16), 40, "10000000"},
        {QString("c").repeated(17), 72, "11000000"},
        {QString("d").repeated(32), 72, "20000000"},
        {QString("e").repeated(300), 8 + 32 * 19, "2C010000"},
        {QStringLiteral("\u00fc"), 40, "02000000"},
        {QStringLiteral("user@example.com"), 40, "10000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString result = EncryptText(c.text);
        ASSERT_EQ(result.size(), c.length);
        EXPECT_TRUE(result.startsWith(QLatin1String(c.prefix)));
        EXPECT_EQ(result, result.toUpper());
        // fromHex skips characters that are not hex, so the size check that follows confirms every
        // character was a hex digit.
        const QByteArray raw = QByteArray::fromHex(result.toLatin1());
        ASSERT_EQ(raw.size() * 2, result.size());
        QByteArray expected = c.text.toUtf8();
        // Pads to a multiple of 16: 17 bytes get 15 zeros, 16 bytes get none.
        expected.append(QByteArray((16 - expected.size() % 16) % 16, '\0'));
        // mid(4) drops the four-byte length prefix, the first 8 hex characters.
        EXPECT_EQ(AesEcbDecrypt(raw.mid(4)), expected);
    }
}

// Electronic codebook: equal plain blocks give equal cipher blocks, so nothing is chained.
TEST_F(TextDigests, EncryptTextEncryptsBlocksIndependently) {
    Use("UTF-8");
    const QString block = QStringLiteral("0123456789abcdef");
    // 32 bytes make two blocks, at hex offsets 8 and 40.
    const QString twice = EncryptText(block + block);
    ASSERT_EQ(twice.size(), 8 + 64);
    EXPECT_EQ(twice.mid(8, 32), twice.mid(40, 32));
    // The key is fixed and there is no IV, so the one-block text encrypts to the same block.
    EXPECT_EQ(twice.mid(8, 32), EncryptText(block).mid(8));
}

// Characters the set cannot hold collapse into "?", so passwords that differ only there are
// the same password in every stored form; under UTF-8 they stay apart.
TEST_F(TextDigests, PasswordsWithTheSameAnsiFormAreEqual) {
    // Neither CJK nor Cyrillic fits in CP1252, so both become "?".
    const QString first = QStringLiteral("key\u4e2d!");
    const QString second = QStringLiteral("key\u0416!");
    const QString substituted = QStringLiteral("key?!");
    const std::pair<const char*, std::function<QString(const QString&)>> routines[] = {
        {"PasswordDigest", PasswordDigest},
        {"MD5Text", MD5Text},
        {"EncryptText", EncryptText},
    };
    for (const auto& [name, routine] : routines) {
        SCOPED_TRACE(name);
        // Use switches the global set, so each routine is run under CP1252 and then under UTF-8 in
        // this order.
        Use("CP1252");
        EXPECT_EQ(routine(first), routine(second));
        EXPECT_EQ(routine(first), routine(substituted));
        Use("UTF-8");
        EXPECT_NE(routine(first), routine(second));
    }
}

TEST_F(TextDigests, FullWidthVariantUnderUtf8) {
    Use("UTF-8");
    // Spaces, "@", "*", tabs and non-ASCII are dropped; "." becomes U+3002; other printable ASCII
    // moves up by 0xFEE0.
    const std::pair<QString, QString> cases[] = {
        {"a b", QStringLiteral("\uff41\uff42")},
        {"a@b*c", QStringLiteral("\uff41\uff42\uff43")},
        {"x.y", QStringLiteral("\uff58\u3002\uff59")},
        {"Z9!~", QStringLiteral("\uff3a\uff19\uff01\uff5e")},
        {QStringLiteral("t\tab\u00e9"), QStringLiteral("\uff54\uff41\uff42")},
        {" @*", QString()},
    };
    for (const auto& [password, variant] : cases) {
        SCOPED_TRACE(password.toStdString());
        EXPECT_EQ(FullWidthVariant(password), variant);
    }
    // Each full-width character is three UTF-8 bytes, so three characters give nine bytes.
    EXPECT_EQ(ToAnsi(FullWidthVariant("x.y")), QByteArray("\xEF\xBD\x98\xE3\x80\x82\xEF\xBD\x99"));
}

// Every printable byte but "@" and "*" has exactly one full-width form.
TEST_F(TextDigests, FullWidthVariantOfEveryPrintableByte) {
    Use("UTF-8");
    // Covers "!" through "~"; "!" (0x21) plus 0xFEE0 gives U+FF01.
    for (char16_t b = 0x21; b <= 0x7E; ++b) {
        SCOPED_TRACE(static_cast<int>(b));
        const QString result = FullWidthVariant(QString(QChar(b)));
        if (b == u'@' || b == u'*')
            EXPECT_TRUE(result.isEmpty());
        else if (b == u'.')
            EXPECT_EQ(result, QString(QChar(0x3002)));
        else
            EXPECT_EQ(result, QString(QChar(static_cast<char16_t>(b + 0xFEE0))));
    }
}

// The full-width forms pass through the ANSI set: CP936 holds them, CP1252 turns each into "?".
TEST_F(TextDigests, VariantsFollowTheAnsiSet) {
    // CP936 holds both forms of ".", U+3002 for the full-width variant and U+FF0E for the
    // double-byte one, while CP1252 holds neither, so each character becomes one "?".
    const struct {
        const char* charset;
        QString fullWidth;
        QString doubleByte;
    } cases[] = {
        {"CP936", QStringLiteral("\uff41\u3002\uff42"), QStringLiteral("\uff41\uff0e\uff42")},
        {"CP1252", QStringLiteral("???"), QStringLiteral("???")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        Use(c.charset);
        EXPECT_EQ(FullWidthVariant("a.b"), c.fullWidth);
        EXPECT_EQ(DoubleByteVariant("a.b"), c.doubleByte);
    }
}

TEST_F(TextDigests, DoubleByteVariantUnderUtf8) {
    Use("UTF-8");
    // Unlike the full-width variant, "@" and "*" are kept; spaces and non-ASCII are still dropped.
    const std::pair<QString, QString> cases[] = {
        {"Ab1", QStringLiteral("\uff21\uff42\uff11")},
        {"a b", QStringLiteral("\uff41\uff42")},
        {"p@ss*", QStringLiteral("\uff50\uff20\uff53\uff53\uff0a")},
        // Code page 936 gives the yen sign and the macron for these two codes.
        {"$~", QStringLiteral("\uffe5\uffe3")},
        {QStringLiteral("\u00e9\u4e2dq"), QStringLiteral("\uff51")},
    };
    for (const auto& [password, variant] : cases) {
        SCOPED_TRACE(password.toStdString());
        EXPECT_EQ(DoubleByteVariant(password), variant);
    }
}

TEST_F(TextDigests, DoubleByteVariantOfEveryPrintableByte) {
    Use("UTF-8");
    for (char16_t b = 0x21; b <= 0x7E; ++b) {
        // "$" and "~" are the two codes that do not follow the 0xFEE0 offset.
        if (b == u'$' || b == u'~')
            continue;
        SCOPED_TRACE(static_cast<int>(b));
        EXPECT_EQ(DoubleByteVariant(QString(QChar(b))),
                  QString(QChar(static_cast<char16_t>(b + 0xFEE0))));
    }
}

} // namespace
} // namespace qv

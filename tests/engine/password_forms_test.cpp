// Accepted password forms, the short-form digest, and the retrieval token.

#include "crypto/TextDigests.h"
#include "engine/Obj_ObjsImp.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Each row pairs a typed password with a stored value, and only the digest, the keyed text form or
// the MD5 text of that same password may match. The MD5 text is compared case-sensitively, because
// the upper-case row is rejected. An empty stored value never matches, not even an empty password.
TEST(PasswordMatches, AcceptsTheThreeStoredForms) {
    const QString password = "Open Sesame 9";
    struct Case {
        const char* name;
        QString password;
        QString stored;
        bool matches;
    };
    const Case cases[] = {
        {"password digest", password, PasswordDigest(password), true},
        {"keyed text form", password, EncryptText(password), true},
        {"md5 text", password, MD5Text(password), true},
        // Published values for "abc": the program's digest and standard MD5.
        {"digest of abc", "abc", "A7D95F017D13F1941970A0325F1CC457", true},
        {"md5 of abc", "abc", "900150983cd24fb0d6963f7d28e17f72", true},
        {"wrong password", "open sesame 9", PasswordDigest(password), false},
        {"md5 in upper case", "abc", "900150983CD24FB0D6963F7D28E17F72", false},
        {"plain password stored", password, password, false},
        {"empty digest, empty password", "", "", false},
        {"empty digest, some password", password, "", false},
        {"digest, empty password", "", PasswordDigest(password), false},
    };
    // The row name is streamed so that a failing expectation says which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(PasswordMatches(c.password, c.stored), c.matches) << c.name;
}

// The digest is EncryptText of the first three characters followed by how many were kept, not the
// password's length. "sec", "secret" and "section" therefore share "sec3", and "x" gives "x1".
TEST(ShortFormDigest, KeepsThreeCharactersAndTheirCount) {
    const std::pair<QString, QString> cases[] = {
        {"ab", "ab2"}, {"secret", "sec3"}, {"sec", "sec3"}, {"section", "sec3"}, {"x", "x1"},
    };
    for (const auto& [password, input] : cases)
        EXPECT_EQ(ShortFormDigest(password), EncryptText(input)) << password.toStdString();
    // "sea" keeps three characters too, but its third differs, so the digests part.
    EXPECT_NE(ShortFormDigest("secret"), ShortFormDigest("sea"));
}

// Standard Base64 with "*" in place of "/" and "+" kept. Bytes FB FF encode to "+/8=" and so come
// out as "+*8=".
TEST(EncodeBase64Own, UsesStarInPlaceOfSlash) {
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray(), ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {QByteArray("\xFB\xFF", 2), "+*8="},
        {QByteArray("\xFF\xFF\xFF", 3), "****"},
    };
    for (const auto& [bytes, encoded] : cases)
        EXPECT_EQ(EncodeBase64Own(bytes), encoded) << bytes.toHex().constData();
}

// Reverses the token: the "*" alphabet, then XOR with the address's MD5 text.
QString DecodeToken(const QString& token, const QString& address) {
    // Undoes the alphabet change before Qt's standard Base64 decoder reads the token.
    QByteArray standard = token.toLatin1();
    standard.replace('*', '/');
    const QString mixed = FromAnsi(QByteArray::fromBase64(standard));
    const QString key = MD5Text(address);
    QString plain = mixed;
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = QChar(char16_t(mixed[i].unicode() ^ key[i % 32].unicode()));
    return plain;
}

// The address is used as given, surrounding spaces included, and the plaintext is
// "address|password".
TEST(RetrievalToken, DecodesBackToAddressAndPassword) {
    const std::pair<QString, QString> cases[] = {
        {"ann@example.com", "secret"},
        {"someone.with.a.long.address@mail.example.org", "P4ss w0rd with spaces ~!#"},
        {" padded@example.com ", "x"},
    };
    for (const auto& [address, password] : cases) {
        const QString token = MakeRetrievalToken(address, password);
        EXPECT_FALSE(token.contains('/'));
        EXPECT_EQ(DecodeToken(token, address), address + '|' + password);
    }
    // A single changed letter in the password changes the token.
    EXPECT_NE(MakeRetrievalToken("ann@example.com", "secret"),
              MakeRetrievalToken("ann@example.com", "secreT"));
}

TEST(RetrievalToken, LongTokensAreCutByTheRecord) {
    // 111 ASCII characters of address, "|" and password make 148 symbols; more exceed 150.
    const QString address = QString(60, 'a') + "@example.com";
    const QString password(60, 'p');
    const QString token = MakeRetrievalToken(address, password);
    // 72 address characters, "|" and 60 password characters make 133 bytes, so 4 × 45 = 180
    // symbols, over the record's 150.
    ASSERT_GT(token.size(), 150);
    TLockInfo info;
    info.RetrievalToken = token;
    TLockInfo back;
    // Writing the record and parsing it back keeps only the first 150 symbols of the token.
    ParseLockInfo(BuildLockInfo(info), back);
    EXPECT_EQ(back.RetrievalToken, token.left(150));
}

} // namespace
} // namespace qv

/*
 * Tests conversion between QString and the ANSI byte charset. MakeTextEncoding builds an
 * ITextEncoding from a charset name, SetAnsi installs one for the whole process, and ToAnsi,
 * FromAnsi and ToAnsiCut convert through whichever is installed. Bytes a charset cannot decode
 * travel as the lone surrogate 0xDC00 plus the byte, so they come back unchanged; DecodeFileName
 * and EncodeFileName apply the same scheme to file names. The fixture's TearDown calls
 * SetAnsi(nullptr) so later tests start from the default. The default is chosen from
 * QUILLVAULT_CODEPAGE and the locale, and is tested in child processes.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

class TextEncoding : public ::testing::Test {
protected:
    void TearDown() override { SetAnsi(nullptr); }

    // A null result is reported but still returned. ConvertsAndSubstitutesPerCharacter asserts on
    // it again before use, while the other tests dereference it directly.
    static std::shared_ptr<const ITextEncoding> Make(const char* charset) {
        auto encoding = MakeTextEncoding(QString::fromLatin1(charset));
        EXPECT_NE(encoding, nullptr) << charset;
        return encoding;
    }
};

// Another implementation of the interface, so that ToAnsiCut also runs its general path.
class Wrapped final : public ITextEncoding {
public:
    explicit Wrapped(std::shared_ptr<const ITextEncoding> inner) : m_inner(std::move(inner)) {}
    QString name() const override { return m_inner->name(); }
    QByteArray toAnsi(const QString& text) const override { return m_inner->toAnsi(text); }
    QString fromAnsi(const QByteArray& bytes) const override { return m_inner->fromAnsi(bytes); }
    QByteArray toCharset(const QString& text, const char* charset) const override {
        return m_inner->toCharset(text, charset);
    }
    QString fromCharset(const QByteArray& bytes, const char* charset) const override {
        return m_inner->fromCharset(bytes, charset);
    }

private:
    // Wrapped adds no behaviour of its own: every call is forwarded to m_inner, so both paths must
    // give identical results.
    std::shared_ptr<const ITextEncoding> m_inner;
};

// kHighSurrogate is a lone high surrogate with no low half, so it is not a character. kEmoji is
// U+1F600: one character stored as two UTF-16 units.
const QString kHighSurrogate = QString(QChar(char16_t(0xD83D)));
const QString kEmoji = QStringLiteral("\U0001F600");

// bytes holds the expected toAnsi output. When roundTrip is false, some character was replaced, so
// fromAnsi(bytes) cannot give text back.
struct Conversion {
    const char* charset;
    QString text;
    QByteArray bytes;
    bool roundTrip; // every character is representable
};

std::vector<Conversion> Conversions() {
    return {
        {"UTF-8", QStringLiteral("abc"), "abc", true},
        {"UTF-8", QStringLiteral("\u00e9\u4e2d") + kEmoji, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
         true},
        {"UTF-8", "a" + kHighSurrogate + "b",
         "a\xEF\xBF\xBD"
         "b",
         false},
        {"CP1252", QStringLiteral("\u00e9\u00f1\u20ac"), "\xE9\xF1\x80", true},
        {"CP1252", QStringLiteral("x\u4e2dy"), "x?y", false},
        {"CP1252", QStringLiteral("\u4e2d\u0416"), "??", false},
        // A surrogate pair is one character and one "?".
        {"CP1252", "a" + kEmoji + "b", "a?b", false},
        {"CP1252", "a" + kHighSurrogate + "b", "a?b", false},
        {"CP936", QStringLiteral("\u4e2d\u6587"), "\xD6\xD0\xCE\xC4", true},
        {"CP936", QStringLiteral("\uff41\u00e9\u0416"), "\xA3\xE1\xA8\xA6\xA7\xA8", true},
        {"CP936", QStringLiteral("\u4e2d\ud55c!"), "\xD6\xD0?!", false},
        {"CP936", kEmoji + kEmoji, "??", false},
    };
}

// toAnsi(fromAnsi(bytes)) is checked for every row, even lossy ones, since the expected bytes
// always decode cleanly. A capacity of 1000 exceeds every row, so ToAnsiCut must keep all the
// bytes.
TEST_F(TextEncoding, ConvertsAndSubstitutesPerCharacter) {
    for (const Conversion& c : Conversions()) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.text.toStdString());
        const auto encoding = Make(c.charset);
        ASSERT_NE(encoding, nullptr);
        EXPECT_EQ(encoding->name(), QString::fromLatin1(c.charset));
        EXPECT_EQ(encoding->toAnsi(c.text), c.bytes);
        if (c.roundTrip) {
            EXPECT_EQ(encoding->fromAnsi(c.bytes), c.text);
        }
        EXPECT_EQ(encoding->toAnsi(encoding->fromAnsi(c.bytes)), c.bytes);

        // The free functions go through the installed pair.
        SetAnsi(encoding);
        EXPECT_EQ(ToAnsi(c.text), c.bytes);
        EXPECT_EQ(FromAnsi(c.bytes), encoding->fromAnsi(c.bytes));
        EXPECT_EQ(ToAnsiCut(c.text, 1000), c.bytes);
    }
}

// Each byte b becomes U+DC00+b, e.g. 0xFF becomes U+DCFF and 0xE4 becomes U+DCE4.
QString Escaped(std::initializer_list<int> bytes) {
    QString text;
    for (int b : bytes)
        text.append(QChar(char16_t(0xDC00 + b)));
    return text;
}

// Bytes the set cannot decode come back as the same bytes: a file name read from the disk keeps
// its bytes through its ANSI form. Characters the set cannot hold still become "?".
TEST_F(TextEncoding, UndecodableBytesTravelAsEscapesAndComeBackUnchanged) {
    // A truncated UTF-8 sequence (E4 B8) escapes both bytes. The overlong C0 AF and the encoded
    // surrogate ED A0 80 escape byte by byte. A trailing C3 after a valid é escapes alone, and a
    // CP936 lead byte D6 with no trail byte is escaped.
    const struct {
        const char* charset;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-8",
         "a\xFF"
         "b",
         "a" + Escaped({0xFF}) + "b"},
        {"UTF-8", "a\xE4\xB8", "a" + Escaped({0xE4, 0xB8})},
        {"UTF-8", "\xC0\xAF\xED\xA0\x80", Escaped({0xC0, 0xAF, 0xED, 0xA0, 0x80})},
        {"UTF-8", "\xC3\xA9\xC3", QStringLiteral("\u00e9") + Escaped({0xC3})},
        {"CP936",
         "\xD6\xD0"
         "a\xD6",
         QStringLiteral("\u4e2da") + Escaped({0xD6})},
    };
    // Each case runs once through the built-in encoding and once through Wrapped, so both paths of
    // ToAnsiCut must treat escapes alike.
    for (bool wrapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.charset) + (wrapped ? " (general path)" : ""));
            auto encoding = Make(c.charset);
            EXPECT_EQ(encoding->fromAnsi(c.bytes), c.text);
            EXPECT_EQ(encoding->toAnsi(c.text), c.bytes);
            if (wrapped)
                encoding = std::make_shared<Wrapped>(encoding);
            SetAnsi(encoding);
            EXPECT_EQ(ToAnsi(FromAnsi(c.bytes)), c.bytes);
            // An escaped byte is one byte: a cut may fall right after it.
            for (int capacity = 0; capacity <= c.bytes.size(); ++capacity) {
                const QByteArray cut = ToAnsiCut(c.text, capacity);
                EXPECT_LE(cut.size(), capacity);
                EXPECT_TRUE(c.bytes.startsWith(cut));
            }
            // One byte short drops exactly the last byte. For "a\xE4\xB8" this keeps "a\xE4",
            // ending just after the first escape.
            EXPECT_EQ(ToAnsiCut(c.text, int(c.bytes.size()) - 1), c.bytes.chopped(1));
        }
    }
    // A surrogate that escapes no byte is no character and still becomes "?".
    EXPECT_EQ(Make("CP1252")->toAnsi(QString(QChar(char16_t(0xDC41)))), QByteArray("?"));
    // Under the 0xDC00+byte rule these would stand for 0x41 and 0x7F, bytes both sets decode on
    // their own. They are replaced instead: "?" in CP1252 and U+FFFD's three bytes in UTF-8.
    EXPECT_EQ(Make("UTF-8")->toAnsi(QString(QChar(char16_t(0xDC7F)))), QByteArray("\xEF\xBF\xBD"));
}

// File names are bytes; whatever they hold, the text form gives the same bytes back.
TEST(FileNames, EveryByteStringRoundTrips) {
    // Names decode as UTF-8 with escapes. Latin-1 "caf\xE9" escapes the E9. F4 90 80 80, which is
    // past U+10FFFF, escapes all four bytes. "\xE4\xB8x" escapes two bytes and keeps the x.
    // Control bytes 0x7F and 0x01 stay plain characters.
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain.txt", QStringLiteral("plain.txt")},
        {"\xC3\xA9t\xC3\xA9", QStringLiteral("\u00e9t\u00e9")},
        {"\xF0\x9F\x98\x80", kEmoji},
        {"caf\xE9", "caf" + Escaped({0xE9})},
        {"\xFF\xFE", Escaped({0xFF, 0xFE})},
        // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
        {"\xC1\xBF", Escaped({0xC1, 0xBF})},
        {"\xE0\x80\xAF", Escaped({0xE0, 0x80, 0xAF})},
        {"\xED\xB2\x80", Escaped({0xED, 0xB2, 0x80})},
        {"\xF4\x90\x80\x80", Escaped({0xF4, 0x90, 0x80, 0x80})},
        {"\xE4\xB8x", Escaped({0xE4, 0xB8}) + "x"},
        {"\x7F\x01", QStringLiteral("\x7F\x01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(DecodeFileName(c.bytes), c.text);
        EXPECT_EQ(EncodeFileName(c.text), c.bytes);
    }
    // Random bytes (no NUL), and every single byte.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes;
        const int size = int(random() % 12) + 1;
        for (int k = 0; k < size; ++k)
            bytes.append(char(random() % 255 + 1));
        ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << bytes.toHex().toStdString();
    }
    // Every single byte value except 0 must also survive the round trip.
    for (int b = 1; b < 256; ++b) {
        const QByteArray bytes(1, char(b));
        EXPECT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << b;
    }
}

TEST_F(TextEncoding, UnknownCharsetIsRefused) {
    // Both an unknown name and an empty name give nullptr rather than a fallback encoding.
    EXPECT_EQ(MakeTextEncoding(QStringLiteral("NO-SUCH-CHARSET-42")), nullptr);
    EXPECT_EQ(MakeTextEncoding(QString()), nullptr);
}

// toCharset and fromCharset use the charset they are given, not the encoding's own set, so UTF-8
// and CP1252 objects give the same CP936 bytes.
TEST_F(TextEncoding, NamedCharsetsWhateverTheAnsiSet) {
    for (const char* charset : {"UTF-8", "CP1252"}) {
        SCOPED_TRACE(charset);
        const auto encoding = Make(charset);
        EXPECT_EQ(encoding->toCharset(QStringLiteral("\uff41\u4e2d"), "CP936"),
                  QByteArray("\xA3\xE1\xD6\xD0"));
        EXPECT_EQ(encoding->fromCharset("\xA3\xE1\xD6\xD0", "CP936"),
                  QStringLiteral("\uff41\u4e2d"));
    }
}

// Cutting to a capacity keeps whole characters only.
TEST_F(TextEncoding, CutNeverSplitsACharacter) {
    const struct {
        const char* charset;
        QString text;
        int capacity;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), -1, ""},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 0, ""},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 1, "a"},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 2, "a"},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 3, "a\xC3\xA9"},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 5, "a\xC3\xA9"},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 6, "a\xC3\xA9\xE4\xB8\xAD"},
        {"UTF-8", QStringLiteral("a\u00e9\u4e2d"), 255, "a\xC3\xA9\xE4\xB8\xAD"},
        {"UTF-8", kEmoji + "z", 3, ""},
        {"UTF-8", kEmoji + "z", 4, "\xF0\x9F\x98\x80"},
        {"CP936", QStringLiteral("a\u4e2db"), 1, "a"},
        {"CP936", QStringLiteral("a\u4e2db"), 2, "a"},
        {"CP936", QStringLiteral("a\u4e2db"), 3, "a\xD6\xD0"},
        {"CP936", QStringLiteral("a\u4e2db"), 4,
         "a\xD6\xD0"
         "b"},
        {"CP936", QStringLiteral("\u4e2d") + kEmoji + "b", 3, "\xD6\xD0?"},
        {"CP1252", QStringLiteral("\u00e9\u00e9\u00e9"), 2, "\xE9\xE9"},
        {"CP1252", "x" + kEmoji + "y", 2, "x?"},
    };
    for (bool wrapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.charset) + " capacity " + std::to_string(c.capacity) +
                         (wrapped ? " (general path)" : ""));
            auto encoding = Make(c.charset);
            if (wrapped)
                encoding = std::make_shared<Wrapped>(encoding);
            SetAnsi(encoding);
            EXPECT_EQ(ToAnsiCut(c.text, c.capacity), c.bytes);
        }
    }
}

// defaultName is read before anything is installed, so SetAnsi(nullptr) is shown to return to the
// same default pair.
TEST_F(TextEncoding, SetAnsiInstallsAndRestores) {
    const QString defaultName = Ansi().name();
    SetAnsi(Make("CP1252"));
    EXPECT_EQ(Ansi().name(), QStringLiteral("CP1252"));
    EXPECT_EQ(ToAnsi(QStringLiteral("\u00e9")), QByteArray("\xE9"));
    SetAnsi(nullptr);
    EXPECT_EQ(Ansi().name(), defaultName);
}

// Info-service workers convert text while the user-interface thread does; no conversion may see
// another's state.
TEST_F(TextEncoding, ConcurrentConversionsStayCorrect) {
    // Each thread runs the same three conversions 500 times. The emoji becomes "?", and FromAnsi
    // turns that "?" back into "?". A cut at 3 keeps only 中, since 文 would need 2 more bytes.
    // Every mismatch adds to the atomic counter shared by all four threads.
    SetAnsi(Make("CP936"));
    const QString text = QStringLiteral("\u4e2d\u6587 abc \uff41") + kEmoji;
    const QByteArray bytes = "\xD6\xD0\xCE\xC4 abc \xA3\xE1?";
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (ToAnsi(text) != bytes ||
                    FromAnsi(bytes) != QStringLiteral("\u4e2d\u6587 abc "
                                                      "\uff41?") ||
                    ToAnsiCut(text, 3) != QByteArray("\xD6\xD0"))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The default pair is chosen once per process, so each case runs in a fresh copy of this
// program with its own environment.
TEST(TextEncodingDefault, ChosenFromEnvironment) {
    // The threadsafe style re-runs the test binary for each EXPECT_EXIT, so each child picks its
    // default anew from the environment set just before. A child exits 0 only when both the name,
    // compared without case, and the bytes for é match. With no codepage, the C, POSIX and C.UTF-8
    // locales give UTF-8. A set codepage overrides the locale, and an unknown codepage falls back
    // to UTF-8.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* codepage; // nullptr: unset
        const char* locale;
        const char* name;
        QByteArray eAcute;
    } cases[] = {
        {nullptr, "C", "UTF-8", "\xC3\xA9"},       {nullptr, "POSIX", "UTF-8", "\xC3\xA9"},
        {nullptr, "C.UTF-8", "UTF-8", "\xC3\xA9"}, {"CP1252", "C", "CP1252", "\xE9"},
        {"CP936", "C.UTF-8", "CP936", "\xA8\xA6"}, {"NO-SUCH-CHARSET-42", "C", "UTF-8", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codepage ? c.codepage : "(unset)") + " / " + c.locale);
        if (c.codepage)
            setenv("QUILLVAULT_CODEPAGE", c.codepage, 1);
        else
            unsetenv("QUILLVAULT_CODEPAGE");
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EXIT(
            {
                const bool named =
                    Ansi().name().compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0;
                const bool converts = ToAnsi(QStringLiteral("\u00e9")) == c.eAcute;
                std::exit(named && converts ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    unsetenv("QUILLVAULT_CODEPAGE");
    unsetenv("LC_ALL");
}

} // namespace
} // namespace qv

// The ANSI conversion pair on Linux: iconv with the locale's character set, or the one named
// by QUILLVAULT_CODEPAGE to read folders protected under a Windows code page.

#include "platform/Platform.h"

#include <QtGlobal>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <vector>

namespace qv {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A byte that no character set could decode travels in text as this lone surrogate plus the
// byte, so that it comes back unchanged.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(char32_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The code point of the well-formed UTF-8 sequence at s[0..n), and its length; 0 when none
// starts there (overlong forms, surrogates and values past U+10FFFF do not count).
int Utf8At(const unsigned char* s, qsizetype n, char32_t& cp) {
    const unsigned char b = s[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int len;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

bool IsAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool HasSurrogate(QStringView text) {
    for (const QChar c : text)
        if (c.isSurrogate())
            return true;
    return false;
}

bool IsAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// One iconv descriptor for one conversion; never shared between threads.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts [in, in + inLeft) and appends to out. Returns false on a sequence that cannot be
    // converted; in/inLeft then point at it. E2BIG is handled here.
    bool convert(const char*& in, size_t& inLeft, QByteArray& out) {
        char buffer[256];
        while (inLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            char* src = const_cast<char*>(in);
            const size_t rc = iconv(m_cd, &src, &inLeft, &dst, &dstLeft);
            const int error = errno;
            in = src;
            out.append(buffer, static_cast<qsizetype>(dst - buffer));
            if (rc != static_cast<size_t>(-1))
                continue;
            if (error == E2BIG)
                continue;
            return false;
        }
        return flush(out);
    }

    // Emits whatever a stateful set still owes and returns to the initial state.
    bool flush(QByteArray& out) {
        char buffer[64];
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, static_cast<qsizetype>(dst - buffer));
        return rc != static_cast<size_t>(-1);
    }

private:
    iconv_t m_cd;
};

// Code points of text; an unpaired surrogate is not a character and counts as U+FFFD, except
// an escaped byte, which stays as it is.
std::vector<char32_t> CodePoints(const QString& text) {
    std::vector<char32_t> result;
    result.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            result.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            result.push_back(IsEscape(unit) ? char32_t(unit) : kReplacement);
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

QByteArray Utf32Le(char32_t c) {
    const char bytes[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                           static_cast<char>((c >> 16) & 0xFF),
                           static_cast<char>((c >> 24) & 0xFF)};
    return QByteArray(bytes, 4);
}

// Encodes text into charset, one code point at a time so that an unconvertible one becomes a
// single "?" and the byte offset after every character is known. ends, when given, receives
// those offsets. Returns false when charset is unknown.
bool Encode(const QString& text, const char* charset, QByteArray& out, std::vector<int>* ends) {
    out.clear();
    if (ends)
        ends->clear();
    if (text.isEmpty())
        return true;
    Iconv cd(charset, "UTF-32LE");
    if (!cd.valid())
        return false;
    const std::vector<char32_t> points = CodePoints(text);
    if (ends)
        ends->reserve(points.size());
    for (char32_t c : points) {
        if (IsEscape(c)) {
            cd.flush(out);
            out.append(char(c - kEscapeBase));
            if (ends)
                ends->push_back(static_cast<int>(out.size()));
            continue;
        }
        const QByteArray unit = Utf32Le(c);
        const char* in = unit.constData();
        size_t inLeft = static_cast<size_t>(unit.size());
        const qsizetype before = out.size();
        if (!cd.convert(in, inLeft, out)) {
            out.truncate(before);
            cd.flush(out);
            out.append('?');
        }
        if (ends)
            ends->push_back(static_cast<int>(out.size()));
    }
    return true;
}

// Decodes bytes in charset; every byte of 0x80 and above that does not start a valid sequence,
// and each byte of a sequence cut off at the end, becomes its escape (other bytes U+FFFD), so
// that encoding the text again gives the same bytes.
QString Decode(const QByteArray& bytes, const char* charset) {
    if (bytes.isEmpty())
        return QString();
    Iconv cd("UTF-16LE", charset);
    if (!cd.valid())
        return QString();
    QByteArray utf16;
    const char* in = bytes.constData();
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (!cd.convert(in, inLeft, utf16)) {
        const auto byte = static_cast<unsigned char>(*in);
        const char16_t unit = byte >= 0x80 ? char16_t(kEscapeBase + byte) : char16_t(kReplacement);
        utf16.append(static_cast<char>(unit & 0xFF));
        utf16.append(static_cast<char>(unit >> 8));
        ++in;
        --inLeft;
    }
    QString result;
    result.reserve(utf16.size() / 2);
    for (qsizetype i = 0; i + 1 < utf16.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(utf16[i]);
        const auto hi = static_cast<unsigned char>(utf16[i + 1]);
        result.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    return result;
}

bool CharsetKnown(const QByteArray& charset) {
    Iconv to(charset.constData(), "UTF-32LE");
    Iconv from("UTF-16LE", charset.constData());
    return to.valid() && from.valid();
}

class IconvTextEncoding final : public ITextEncoding {
public:
    explicit IconvTextEncoding(QByteArray charset)
        : m_charset(std::move(charset)),
          m_utf8(m_charset.toUpper() == "UTF-8" || m_charset.toUpper() == "UTF8") {}

    QString name() const override { return QString::fromLatin1(m_charset); }
    // Plain ASCII is the same in UTF-8, and most names are plain ASCII: iconv is spared.
    QByteArray toAnsi(const QString& text) const override {
        if (m_utf8 && IsAscii(text))
            return text.toLatin1();
        return toCharset(text, m_charset.constData());
    }
    QString fromAnsi(const QByteArray& bytes) const override {
        if (m_utf8 && IsAscii(bytes))
            return QString::fromLatin1(bytes);
        return fromCharset(bytes, m_charset.constData());
    }
    QByteArray toCharset(const QString& text, const char* charset) const override {
        QByteArray out;
        Encode(text, charset, out, nullptr);
        return out;
    }
    QString fromCharset(const QByteArray& bytes, const char* charset) const override {
        return Decode(bytes, charset);
    }

    QByteArray toAnsiCut(const QString& text, int capacity) const {
        QByteArray out;
        std::vector<int> ends;
        Encode(text, m_charset.constData(), out, &ends);
        if (out.size() <= capacity)
            return out;
        int cut = 0;
        for (int end : ends) {
            if (end > capacity)
                break;
            cut = end;
        }
        return out.left(cut);
    }

private:
    QByteArray m_charset;
    bool m_utf8;
};

bool IsPlainAscii(QByteArray charset) {
    charset = charset.toUpper();
    return charset.isEmpty() || charset == "ANSI_X3.4-1968" || charset == "ASCII" ||
           charset == "US-ASCII" || charset == "646";
}

// The locale's character set as the environment sets it, without touching the process locale.
QByteArray LocaleCharset() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return QByteArray();
    const QByteArray charset(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return charset;
}

std::shared_ptr<const ITextEncoding> MakeDefault() {
    const QByteArray chosen = qgetenv("QUILLVAULT_CODEPAGE").trimmed();
    if (!chosen.isEmpty()) {
        if (CharsetKnown(chosen))
            return std::make_shared<IconvTextEncoding>(chosen);
        qWarning("QUILLVAULT_CODEPAGE names an unknown character set (%s); using the locale's",
                 chosen.constData());
    }
    QByteArray charset = LocaleCharset();
    if (IsPlainAscii(charset) || !CharsetKnown(charset))
        charset = "UTF-8";
    return std::make_shared<IconvTextEncoding>(charset);
}

const std::shared_ptr<const ITextEncoding>& DefaultEncoding() {
    static const std::shared_ptr<const ITextEncoding> encoding = MakeDefault();
    return encoding;
}

// Set only by tests; guarded because info-service threads convert text as well.
std::mutex g_installedMutex;
std::shared_ptr<const ITextEncoding> g_installed;

std::shared_ptr<const ITextEncoding> Current() {
    {
        std::lock_guard<std::mutex> lock(g_installedMutex);
        if (g_installed)
            return g_installed;
    }
    return DefaultEncoding();
}

} // namespace

QByteArray EncodeFileName(const QString& name) {
    // Without surrogates there is neither an escaped byte nor a pair to join: plain UTF-8.
    if (!HasSurrogate(name))
        return name.toUtf8();
    QByteArray out;
    out.reserve(name.size());
    for (char32_t c : CodePoints(name)) {
        if (IsEscape(c))
            out.append(char(c - kEscapeBase));
        else
            AppendUtf8(out, c);
    }
    return out;
}

QString DecodeFileName(const QByteArray& bytes) {
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = Utf8At(s + i, n - i, cp);
        if (len == 0) {
            out.append(QChar(char16_t(kEscapeBase + s[i])));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

const ITextEncoding& Ansi() {
    // Stays valid until the next SetAnsi; the default lives for the whole run.
    std::lock_guard<std::mutex> lock(g_installedMutex);
    if (g_installed)
        return *g_installed;
    return *DefaultEncoding();
}

void SetAnsi(std::shared_ptr<const ITextEncoding> encoding) {
    std::lock_guard<std::mutex> lock(g_installedMutex);
    g_installed = std::move(encoding);
}

std::shared_ptr<const ITextEncoding> MakeTextEncoding(const QString& charset) {
    const QByteArray name = charset.trimmed().toLatin1();
    if (name.isEmpty() || !CharsetKnown(name))
        return nullptr;
    return std::make_shared<IconvTextEncoding>(name);
}

QByteArray ToAnsi(const QString& text) {
    return Current()->toAnsi(text);
}

QString FromAnsi(const QByteArray& bytes) {
    return Current()->fromAnsi(bytes);
}

QByteArray ToAnsiCut(const QString& text, int capacity) {
    if (capacity <= 0)
        return QByteArray();
    const std::shared_ptr<const ITextEncoding> encoding = Current();
    if (const auto* iconvEncoding = dynamic_cast<const IconvTextEncoding*>(encoding.get()))
        return iconvEncoding->toAnsiCut(text, capacity);

    // Another implementation (a test's): code points are encoded one by one, which holds for
    // every stateless set, and the ANSI code pages are all stateless.
    const QByteArray whole = encoding->toAnsi(text);
    if (whole.size() <= capacity)
        return whole;
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len =
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ? 2
                : 1;
        const QByteArray piece = encoding->toAnsi(text.mid(i, len));
        if (out.size() + piece.size() > capacity)
            break;
        out.append(piece);
        i += len;
    }
    return out;
}

} // namespace qv

/*
 * Encodes a list of journal entries as bytes, decodes them back, and makes and recognises journal
 * file names. The bytes start with a fixed mark and an entry count. Each entry then holds a flags
 * byte, access and modify times, plain length, header size, both names as a 16-bit length plus
 * UTF-8, a trailer of TFileLockTrailer::Size bytes and the plain header, with all numbers
 * little-endian. A SHA-256 of everything before it ends the bytes, and ParseScrambleJournal checks
 * that digest before reading any field.
 */
#include "crypto/ScrambleJournal.h"

#include "crypto/Obj_Encryption.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <openssl/evp.h>

namespace qv {

namespace {

const QByteArray kMark = QByteArrayLiteral("QVJRNL01");
const QString kJournalPrefix = QStringLiteral(".qvjournal-");
constexpr int kDigestSize = 32;
constexpr int kNameDigits = 16;

enum : quint8 { kStartsProtected = 1, kReadOnly = 2 };

// Gives an empty array when OpenSSL fails or returns a digest of another length.
QByteArray Sha256(const char* data, qint64 size) {
    QByteArray digest(kDigestSize, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data, size_t(size), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_sha256(), nullptr) != 1 ||
        length != kDigestSize)
        return {};
    return digest;
}

template <class T> void Put(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

void PutName(QByteArray& out, const QString& name) {
    const QByteArray bytes = name.toUtf8();
    Put<quint16>(out, quint16(bytes.size()));
    out.append(bytes);
}

// Reads fields forward up to end, which excludes the digest, and refuses any read that would cross
// it; it keeps a reference to bytes, so those must outlive it.
class Reader {
public:
    Reader(const QByteArray& bytes, qint64 end) : m_bytes(bytes), m_end(end) {}

    template <class T> bool get(T& value) {
        if (m_end - m_at < qint64(sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(m_bytes.constData() + m_at);
        m_at += sizeof(T);
        return true;
    }
    bool bytes(qint64 count, QByteArray& out) {
        if (count < 0 || m_end - m_at < count)
            return false;
        out = m_bytes.mid(m_at, count);
        m_at += count;
        return true;
    }
    bool name(QString& out) {
        quint16 size = 0;
        QByteArray raw;
        if (!get(size) || !bytes(size, raw))
            return false;
        out = QString::fromUtf8(raw);
        // A name that IsPlainName rejects fails the whole parse.
        return IsPlainName(out);
    }
    bool atEnd() const { return m_at == m_end; }

private:
    const QByteArray& m_bytes;
    qint64 m_end;
    qint64 m_at = 0;
};

} // namespace

QByteArray BuildScrambleJournal(const QList<TScrambleJournalEntry>& entries) {
    // Sized once: a batch's journal is about a megabyte, mostly header bytes.
    qint64 size = kMark.size() + 4 + kDigestSize;
    // Three bytes per UTF-16 unit bounds the UTF-8 size of each name, so the estimate is never
    // short.
    for (const TScrambleJournalEntry& e : entries)
        size += 1 + 8 + 8 + 8 + 4 + 2 + 3 * e.PlainName.size() + 2 + 3 * e.ProtectedName.size() +
                TFileLockTrailer::Size + e.PlainHeader.size();
    QByteArray out;
    out.reserve(size);
    out.append(kMark);
    Put<quint32>(out, quint32(entries.size()));
    for (const TScrambleJournalEntry& e : entries) {
        Put<quint8>(
            out, quint8((e.StartsProtected ? kStartsProtected : 0) | (e.ReadOnly ? kReadOnly : 0)));
        Put<qint64>(out, e.Times.accessNs);
        Put<qint64>(out, e.Times.modifyNs);
        Put<qint64>(out, e.PlainLength);
        Put<quint32>(out, quint32(e.PlainHeader.size()));
        PutName(out, e.PlainName);
        PutName(out, e.ProtectedName);
        // The trailer is padded with zero bytes or cut so it is always exactly
        // TFileLockTrailer::Size bytes, the fixed width the parser reads.
        out.append(e.Trailer.leftJustified(TFileLockTrailer::Size, '\0', true));
        out.append(e.PlainHeader);
    }
    out.append(Sha256(out.constData(), out.size()));
    return out;
}

bool ParseScrambleJournal(const QByteArray& bytes, QList<TScrambleJournalEntry>& entries) {
    entries.clear();
    const qint64 body = qint64(bytes.size()) - kDigestSize;
    // Input shorter than the mark plus the digest makes body too small and is rejected here; an
    // empty digest from a failed Sha256 never equals the stored 32 bytes.
    if (body < kMark.size() || !bytes.startsWith(kMark) ||
        Sha256(bytes.constData(), body) != bytes.mid(body))
        return false;
    Reader in(bytes, body);
    QByteArray mark;
    quint32 count = 0;
    if (!in.bytes(kMark.size(), mark) || !in.get(count))
        return false;
    QList<TScrambleJournalEntry> parsed;
    for (quint32 i = 0; i < count; ++i) {
        TScrambleJournalEntry e;
        quint8 flags = 0;
        quint32 headerSize = 0;
        if (!in.get(flags) || !in.get(e.Times.accessNs) || !in.get(e.Times.modifyNs) ||
            !in.get(e.PlainLength) || !in.get(headerSize) || !in.name(e.PlainName) ||
            !in.name(e.ProtectedName) || !in.bytes(TFileLockTrailer::Size, e.Trailer) ||
            !in.bytes(headerSize, e.PlainHeader) || e.PlainLength < e.PlainHeader.size())
            return false;
        e.StartsProtected = flags & kStartsProtected;
        e.ReadOnly = flags & kReadOnly;
        parsed.append(e);
    }
    // Bytes left over after the counted entries mean the count and the body disagree.
    if (!in.atEnd())
        return false;
    // Entries are handed out only after every check has passed; on any failure the caller's list
    // stays empty from the clear at the start.
    entries = parsed;
    return true;
}

bool IsScrambleJournalName(const QString& name) {
    if (name.size() != kJournalPrefix.size() + kNameDigits || !name.startsWith(kJournalPrefix))
        return false;
    for (const QChar c : QStringView(name).mid(kJournalPrefix.size()))
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) &&
            !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    return true;
}

QString NewScrambleJournalName() {
    // The 64-bit random value is written in base 16 and zero-padded to 16 digits, so 255 becomes
    // 00000000000000ff.
    return kJournalPrefix + QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(),
                                                     kNameDigits, 16, QLatin1Char('0'));
}

} // namespace qv

/*
 * Holds what the file-protection strategies share: the fixed-size lock trailer at a file's end,
 * which carries a tag and a password digest; the keys that build and check it; read and write
 * loops that insist on full counts; and coded names. A coded name is the upper-case hex of a
 * name's ANSI bytes plus ".RN", and decoding reverses it. TLockTrailerKeys computes its trailer
 * and both accepted digests once, so Check and Write reuse them for each file. The base
 * TEncryption reports every file as failed and keeps the cancel flag, failure text and root
 * folder. SelectStrategy maps a method byte to a strategy.
 */
#include "crypto/Obj_Encryption.h"

#include "crypto/Obj_BlowfishEncryption.h"
#include "crypto/TextDigests.h"
#include "crypto/obj_LockXorEncryption.h"

#include <chrono>
#include <cstring>
#include <future>
#include <utility>

namespace qv {

namespace {

// Names longer than this many UTF-16 units are not coded by GetEncodedName.
constexpr int kMaxCodedNameUnits = 105;
// A name counts as coded when it contains this anywhere, not only at its end.
const QString kCodedSuffix = QStringLiteral(".RN");

int LastSlash(const QString& path) {
    return path.lastIndexOf(QLatin1Char('/'));
}

// Value of one hex digit in either case, or -1: 'b' gives 11.
int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Pairs of hex digits from the start; a last single digit stands alone. Empty when any pair is
// not hexadecimal.
QByteArray DecodeHex(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() / 2 + 1);
    for (int i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        // A bad digit anywhere gives an empty array, the same result as empty text.
        if (high < 0)
            return {};
        // An odd count leaves one digit, kept as its value alone: "4" gives byte 0x04, and "414"
        // gives 0x41 0x04.
        if (i + 1 == text.size()) {
            bytes.append(char(high));
            break;
        }
        const int low = HexDigit(text[i + 1]);
        if (low < 0)
            return {};
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

// The stored field and the digests compared against it are cut the same way, to the trailer's
// digest capacity in ANSI bytes.
QByteArray DigestField(const QString& digestText) {
    return ToAnsiCut(digestText, TFileLockTrailer::DigestCapacity);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TFileLockTrailer TFileLockTrailer::Make(const QString& tag, const QString& password) {
    TFileLockTrailer t;
    // Each field is cut to its capacity first, then stored as a one-byte length at its length
    // offset and the bytes at its data offset.
    const QByteArray digest = DigestField(PasswordDigest(password));
    const QByteArray tagBytes = ToAnsiCut(tag, TagCapacity);
    t.bytes[DigestLengthAt] = quint8(digest.size());
    std::memcpy(t.bytes.data() + DigestAt, digest.constData(), size_t(digest.size()));
    t.bytes[TagLengthAt] = quint8(tagBytes.size());
    std::memcpy(t.bytes.data() + TagAt, tagBytes.constData(), size_t(tagBytes.size()));
    return t;
}

QByteArray TFileLockTrailer::digest() const {
    // The length byte is clamped to the capacity, so a damaged length cannot read past the field.
    const int n = qMin<int>(bytes[DigestLengthAt], DigestCapacity);
    return QByteArray(reinterpret_cast<const char*>(bytes.data() + DigestAt), n);
}

QByteArray TFileLockTrailer::tag() const {
    const int n = qMin<int>(bytes[TagLengthAt], TagCapacity);
    return QByteArray(reinterpret_cast<const char*>(bytes.data() + TagAt), n);
}

bool TFileLockTrailer::hasMarks() const {
    // The zero byte must be zero and both lengths non-zero before the bytes count as marks.
    return bytes[ZeroAt] == 0 && bytes[TagLengthAt] != 0 && bytes[DigestLengthAt] != 0;
}

bool TFileLockTrailer::isTrailer() const {
    // The tag must also fill its whole capacity and be one of the two known tags.
    if (!hasMarks() || bytes[TagLengthAt] != TagCapacity)
        return false;
    const QByteArray t = tag();
    return t == kScrambleTag || t == kBlowfishTag;
}

// ---------------------------------------------------------------------------------------------

qint64 ReadFully(IFile& file, char* buffer, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        // A read may deliver less than asked, so the loop repeats until count is reached, end of
        // file (0) or an error (-1, returned even after some bytes were read).
        const qint64 n = file.read(buffer + done, count - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool WriteFully(IFile& file, const char* buffer, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const qint64 n = file.write(buffer + done, count - done);
        // A zero-byte write also fails, or the loop would never end.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ReadLockTrailer(IFile& file, TFileLockTrailer& trailer) {
    const qint64 size = file.size();
    // A file shorter than a trailer has none; after success the position is the file's end, so
    // callers that read content seek again.
    if (size < TFileLockTrailer::Size || !file.seek(size - TFileLockTrailer::Size))
        return false;
    return ReadFully(file, reinterpret_cast<char*>(trailer.bytes.data()), TFileLockTrailer::Size) ==
           TFileLockTrailer::Size;
}

// ---------------------------------------------------------------------------------------------

TLockTrailerKeys::TLockTrailerKeys(const QString& tag, const QString& password)
    : m_trailer(TFileLockTrailer::Make(tag, password)), m_tag(ToAnsi(tag)),
      m_digest(DigestField(PasswordDigest(password))), m_keyed(DigestField(EncryptText(password))) {
}

bool TLockTrailerKeys::Check(IFile& file) const {
    TFileLockTrailer trailer;
    if (!ReadLockTrailer(file, trailer) || !trailer.isTrailer() || trailer.tag() != m_tag)
        return false;
    const QByteArray digest = trailer.digest();
    // Either digest made from the password is accepted, but the tag must match byte for byte.
    return digest == m_digest || digest == m_keyed;
}

bool TLockTrailerKeys::Write(IFile& file) const {
    const qint64 size = file.size();
    // Appends at the current size whatever the position; a negative size (an error) writes
    // nothing.
    return size >= 0 && file.seek(size) &&
           WriteFully(file, reinterpret_cast<const char*>(m_trailer.bytes.data()),
                      TFileLockTrailer::Size);
}

// ---------------------------------------------------------------------------------------------

TEncryption::TEncryption(const Platform& platform) : m_platform(platform) {}

TEncryption::~TEncryption() = default;

void TEncryption::Cancel() {
    // Only sets the flag; nothing in progress is interrupted here.
    m_cancelled = true;
}

bool TEncryption::EncryptFile(const QString&, bool) {
    return false;
}

bool TEncryption::DecryptFile(const QString&) {
    return false;
}

QString TEncryption::TakeFailureText() {
    // Leaves the text empty, so each failure is handed out once.
    return std::exchange(m_failureText, QString());
}

void TEncryption::FinishPending() {}

QStringList TEncryption::TakeLateFailures() {
    return {};
}

QStringList TEncryption::Unresolved() const {
    return {};
}

void TEncryption::SetRootFolder(const QString& root) {
    m_root = root;
    // Trailing slashes go, but a lone "/" stays: "/a//" becomes "/a".
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

bool TEncryption::InCodedPath(const QString& path) const {
    // With a root set and the path under it, any element below the root holding ".RN" counts;
    // otherwise only the last element does. With root "/r", "/r/41.RN/x" is coded but "/q/41.RN/x"
    // is not.
    if (!m_root.isEmpty()) {
        const QString prefix = m_root.endsWith(QLatin1Char('/')) ? m_root : m_root + '/';
        if (path.startsWith(prefix))
            return path.mid(prefix.size()).contains(kCodedSuffix);
    }
    return path.mid(LastSlash(path) + 1).contains(kCodedSuffix);
}

bool TEncryption::ProtectedPathOf(const QString& path, QString& target) const {
    // Three outcomes: a name outside a coded folder gets its coded name; a name that decodes is
    // already protected and is refused with target empty; anything else (too long, or inside a
    // coded folder) keeps its own name.
    if (!InCodedPath(path) && GetEncodedName(path, target))
        return true;
    QString back;
    if (GetDecodedName(path, back)) {
        target.clear();
        return false;
    }
    target = path;
    return true;
}

bool TEncryption::SyncWithIdle(IFile& file) {
    // With a hook, the sync runs on another thread while this one calls the hook every 5 ms; the
    // loop waits until the sync is done, even after a stop, so file outlives its use there.
    if (!m_idle)
        return file.sync();
    std::future<bool> synced = std::async(std::launch::async, [&file] { return file.sync(); });
    while (synced.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        CallIdle();
    return synced.get();
}

bool TEncryption::IsPlainFile(const QString& path) {
    DirEntry e;
    // Only a regular file counts; a folder, another kind or an unreadable entry gives false.
    return Files().entry(path, e) && e.kind == EntryKind::File;
}

bool TEncryption::IsFileInUse(const QString& path) {
    // A missing file is not in use.
    if (!Files().exists(path))
        return false;
    return Files().isFileInUse(path);
}

bool TEncryption::GetEncodedName(const QString& path, QString& newPath) {
    // "/d/ab" becomes "/d/6162.RN": the last element's ANSI bytes in upper-case hex, then the
    // suffix. Empty, overlong or already coded names are refused with newPath empty.
    newPath.clear();
    const int slash = LastSlash(path);
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name.size() > kMaxCodedNameUnits || name.contains(kCodedSuffix))
        return false;
    newPath =
        path.left(slash + 1) + QString::fromLatin1(ToAnsi(name).toHex().toUpper()) + kCodedSuffix;
    return true;
}

bool TEncryption::GetDecodedName(const QString& path, QString& newPath) {
    const int slash = LastSlash(path);
    QString name = path.mid(slash + 1);
    // Every ".BF" goes, in any case, so "6162.RN.bf" decodes like "6162.RN".
    name.remove(QStringLiteral(".BF"), Qt::CaseInsensitive);

    QString decoded;
    const int coded = name.indexOf(kCodedSuffix);
    // A name that starts with ".RN" has no hex to decode; any text after the suffix is dropped.
    if (coded > 0) {
        const QByteArray bytes = DecodeHex(name.left(coded));
        // The name is input: it must not lead out of its folder or cut the path short.
        if (!bytes.contains('\0') && !bytes.contains('/'))
            decoded = FromAnsi(bytes);
    }
    // When the hex gives no usable name, the name with only ".BF" removed is tried instead.
    if (!IsPlainName(decoded))
        decoded = name;
    if (!IsPlainName(decoded)) {
        newPath = path;
        return false;
    }
    newPath = path.left(slash + 1) + decoded;
    // True only when the name changes: "/d/6162.RN" gives "/d/ab", while an unchanged name gives
    // false with newPath equal to path.
    return newPath != path;
}

bool TEncryption::HasLockTrailer(IFile& file) {
    TFileLockTrailer trailer;
    // Any known tag counts, whatever the password; Check is what ties a trailer to one password.
    return ReadLockTrailer(file, trailer) && trailer.isTrailer();
}

bool TEncryption::CheckLockTrailer(IFile& file, const QString& password, const QString& tag) {
    // Builds the keys for a single use, recomputing both digests on each call.
    return TLockTrailerKeys(tag, password).Check(file);
}

bool TEncryption::WriteLockTrailer(const QString& tag, const QString& password, IFile& file) {
    return TLockTrailerKeys(tag, password).Write(file);
}

bool TEncryption::GetFileTimes(const QString& path, FileTimes& times) {
    return Files().times(path, times);
}

bool TEncryption::SetFileTimes(const QString& path, const FileTimes& times) {
    return Files().setTimes(path, times);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TEncryption> SelectStrategy(quint8 method, const QString& password,
                                            const Platform& platform) {
    switch (method) {
    case EM_Scramble:
        return std::make_unique<TLockXorEncryption>(platform, password);
    case EM_Blowfish:
        return std::make_unique<TBlowfishEncryption>(platform, password);
    // Any other method byte throws instead of returning null.
    default:
        throw ENoEncryptionSelected();
    }
}

} // namespace qv

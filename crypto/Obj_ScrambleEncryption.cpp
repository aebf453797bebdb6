#include "crypto/Obj_ScrambleEncryption.h"

#include <QVarLengthArray>

namespace qv {

namespace {

const QString kCaption = QStringLiteral("Error!");
const QString kReadError = QStringLiteral("Error read data from file:");
const QString kWriteError = QStringLiteral("iWroteIn<>NeedBufLen. Error write data to file:");
const QString kTrailerError = QStringLiteral("Error write LockInfo to file:");

// Bytes written at position, stopping at the first failure.
qint64 WriteAt(IFile& file, qint64 position, const char* data, qint64 count) {
    if (!file.seek(position))
        return 0;
    qint64 done = 0;
    while (done < count) {
        const qint64 n = file.write(data + done, count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Clears the read-only attribute for the time the file is worked on and puts it back on every
// way out, so that a failure never leaves a once read-only file writable.
class ReadOnlyGuard {
public:
    ReadOnlyGuard(IFiles& files, const QString& path) : m_files(files), m_path(path) {
        m_wasReadOnly = m_files.isReadOnly(path);
        m_ok = !m_wasReadOnly || m_files.setReadOnly(path, false);
    }
    ~ReadOnlyGuard() { restore(); }
    // Before a rename: the guard knows the file by its old name.
    void restore() {
        if (m_wasReadOnly && m_ok)
            m_files.setReadOnly(m_path, true);
        m_wasReadOnly = false;
    }
    bool ok() const { return m_ok; }

private:
    IFiles& m_files;
    QString m_path;
    bool m_wasReadOnly = false;
    bool m_ok = true;
};

} // namespace

TScrambleEncryption::TScrambleEncryption(const Platform& platform, const QString& Password,
                                         qint32 HeaderLength, qint32 XorMask)
    : TEncryption(platform), m_password(Password),
      m_keys(QString::fromLatin1(kScrambleTag), Password), m_headerLength(qMax(0, HeaderLength)),
      m_xorMask(XorMask) {}

void TScrambleEncryption::Mask(char* data, qint64 count) const {
    const char mask = char(m_xorMask & 0xFF);
    for (qint64 i = 0; i < count; ++i)
        data[i] ^= mask;
}

bool TScrambleEncryption::EncryptFile(const QString& FileName, bool Rename) {
    // An empty password would give a trailer without a digest, which no reader recognises: the
    // file could be scrambled a second time.
    if (m_password.isEmpty() || InCodedPath(FileName) || !IsPlainFile(FileName))
        return false;

    ReadOnlyGuard readOnly(Files(), FileName);
    if (!readOnly.ok())
        return false;
    FileTimes times;
    const bool haveTimes = GetFileTimes(FileName, times);
    auto restoreTimes = [&] {
        if (haveTimes)
            SetFileTimes(FileName, times);
    };

    std::unique_ptr<IFile> file = Files().open(FileName, OpenMode::ReadWrite, true);
    if (!file)
        return false;
    if (HasLockTrailer(*file))
        return false;

    const qint64 length = file->size();
    if (length < 0)
        return false;
    const qint64 n = qMin<qint64>(length, m_headerLength);
    QVarLengthArray<char, 8192> plain(n), scrambled(n);
    if (!file->seek(0) || ReadFully(*file, plain.data(), n) != n) {
        file->close();
        DisplayMessage(kCaption, kReadError + FileName);
        return false;
    }
    std::copy(plain.begin(), plain.end(), scrambled.begin());
    Mask(scrambled.data(), n);

    const qint64 written = WriteAt(*file, 0, scrambled.data(), n);
    if (written != n) {
        WriteAt(*file, 0, plain.data(), written);
        file->close();
        restoreTimes();
        DisplayMessage(kCaption, kWriteError + FileName);
        return false;
    }

    // Until the trailer is complete and on disk, any failure puts the file back as it was,
    // former length included, so that no partial trailer stays behind.
    auto undo = [&] {
        WriteAt(*file, 0, plain.data(), n);
        file->truncate(length);
        file->sync();
        file->close();
        restoreTimes();
    };
    if (!m_keys.Write(*file)) {
        undo();
        DisplayMessage(kCaption, kTrailerError + FileName);
        return false;
    }
    if (!file->sync()) {
        undo();
        return false;
    }
    file->close();
    restoreTimes();
    readOnly.restore();

    // The content is on disk; the name only says how it was stored, and a file found under
    // either name after a crash is recognised by its trailer, so the folder is not flushed.
    QString coded;
    if (Rename && GetEncodedName(FileName, coded))
        Files().move(FileName, coded);
    return true;
}

bool TScrambleEncryption::DecryptFile(const QString& FileName) {
    if (!IsPlainFile(FileName))
        return false;

    ReadOnlyGuard readOnly(Files(), FileName);
    if (!readOnly.ok())
        return false;
    FileTimes times;
    const bool haveTimes = GetFileTimes(FileName, times);
    auto restoreTimes = [&] {
        if (haveTimes)
            SetFileTimes(FileName, times);
    };

    std::unique_ptr<IFile> file = Files().open(FileName, OpenMode::ReadWrite, true);
    if (!file)
        return false;
    if (!m_keys.Check(*file))
        return false;

    const qint64 length = file->size();
    if (length < TFileLockTrailer::Size)
        return false;
    const qint64 contentLength = length - TFileLockTrailer::Size;
    const qint64 n = qMin<qint64>(contentLength, m_headerLength);
    QVarLengthArray<char, 8192> scrambled(n), plain(n);
    if (!file->seek(0) || ReadFully(*file, scrambled.data(), n) != n) {
        file->close();
        DisplayMessage(kCaption, kReadError + FileName);
        return false;
    }
    std::copy(scrambled.begin(), scrambled.end(), plain.begin());
    Mask(plain.data(), n);

    // A header written back only in part is put back to its scrambled form and the trailer
    // stays, so that the file can still be unprotected later.
    const qint64 written = WriteAt(*file, 0, plain.data(), n);
    if (written != n) {
        WriteAt(*file, 0, scrambled.data(), written);
        file->close();
        restoreTimes();
        DisplayMessage(kCaption, kWriteError + FileName);
        return false;
    }
    // Without its trailer a file with a plain header must never be scrambled back.
    if (!file->truncate(contentLength)) {
        WriteAt(*file, 0, scrambled.data(), n);
        file->close();
        restoreTimes();
        return false;
    }
    const bool synced = file->sync();
    file->close();
    restoreTimes();
    readOnly.restore();
    if (!synced)
        return false;

    QString plainName;
    if (GetDecodedName(FileName, plainName))
        Files().move(FileName, plainName);
    return true;
}

} // namespace qv

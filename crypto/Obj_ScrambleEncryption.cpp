#include "crypto/Obj_ScrambleEncryption.h"

#include "settings/obj_MyTransLang.h"

#include <QVarLengthArray>

#include <cerrno>
#include <optional>

namespace qv {

namespace {

const QString kReadError = QStringLiteral("Error read data from file:");
const QString kWriteError = QStringLiteral("iWroteIn<>NeedBufLen. Error write data to file:");
const QString kTrailerError = QStringLiteral("Error write LockInfo to file:");

bool NoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The fixed text, and the cause on a line of its own when the disk was full.
QString WriteErrorText(const QString& path, bool diskFull, const QString& fixed = kWriteError) {
    QString text = fixed + path;
    if (diskFull) {
        // The catalogue is empty until a language is loaded.
        const QString cause = Msg_MFun_NoEnoughDiskSpace.isEmpty()
                                  ? QStringLiteral("There is no enough space on the disk.")
                                  : Msg_MFun_NoEnoughDiskSpace;
        text += QLatin1Char('\n') + cause;
    }
    return text;
}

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

} // namespace

// Clears the read-only attribute for the time the file is worked on and puts it back on every
// way out, so that a failure never leaves a once read-only file writable.
class ScrambleReadOnlyGuard {
public:
    ScrambleReadOnlyGuard(IFiles& files, const QString& path) : m_files(files), m_path(path) {
        m_wasReadOnly = m_files.isReadOnly(path);
        m_ok = !m_wasReadOnly || m_files.setReadOnly(path, false);
    }
    ~ScrambleReadOnlyGuard() { restore(); }
    // Before a rename: the guard knows the file by its old name.
    void restore() {
        if (m_wasReadOnly && m_ok)
            (void)m_files.setReadOnly(m_path, true); // best effort: no way out can report it
        m_wasReadOnly = false;
    }
    bool ok() const { return m_ok; }

private:
    IFiles& m_files;
    QString m_path;
    bool m_wasReadOnly = false;
    bool m_ok = true;
};

namespace {

// Opened for the work. The read-only attribute is looked at only when the open fails, since
// mostly it does not stop it; where it does, it is cleared for the time of the work.
std::unique_ptr<IFile> OpenToWork(IFiles& files, const QString& path,
                                  std::optional<ScrambleReadOnlyGuard>& readOnly) {
    if (std::unique_ptr<IFile> file = files.open(path, OpenMode::ReadWrite, true))
        return file;
    if (!files.isReadOnly(path))
        return nullptr;
    readOnly.emplace(files, path);
    if (!readOnly->ok())
        return nullptr;
    return files.open(path, OpenMode::ReadWrite, true);
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

bool SyncUnsupported(int error) {
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

TScrambleEncryption::TScrambleEncryption(const Platform& platform, const QString& Password,
                                         qint32 HeaderLength, qint32 XorMask)
    : TEncryption(platform), m_password(Password),
      m_keys(QString::fromLatin1(kScrambleTag), Password), m_headerLength(qMax(0, HeaderLength)),
      m_xorMask(XorMask) {}

TScrambleEncryption::~TScrambleEncryption() {
    FinishBatch();
    FlushRemovals();
}

void TScrambleEncryption::Mask(char* data, qint64 count) const {
    const char mask = char(m_xorMask & 0xFF);
    for (qint64 i = 0; i < count; ++i)
        data[i] ^= mask;
}

void TScrambleEncryption::FinishPending() {
    FinishBatch();
    FlushRemovals();
}

void TScrambleEncryption::FlushRemovals() {
    for (const QString& folder : std::as_const(m_removedUnflushed))
        (void)Files().syncFolder(folder); // best effort, as the removal itself
    m_removedUnflushed.clear();
}

QStringList TScrambleEncryption::TakeLateFailures() {
    QStringList failures;
    failures.swap(m_lateFailures);
    return failures;
}

QStringList TScrambleEncryption::Unresolved() const {
    QStringList folders(m_unresolved.begin(), m_unresolved.end());
    folders.sort();
    return folders;
}

// ---------------------------------------------------------------------------------------------
// Journals of interrupted runs

void TScrambleEncryption::EnterFolder(const QString& folder) {
    if (folder == m_folder)
        return;
    FinishBatch();
    m_folder = folder;
    if (m_listings.contains(folder))
        return;
    if (m_listings.size() >= 64)
        m_listings.clear();
    bool recovered = false;
    QStringList names = ListFiles(folder, recovered);
    // Putting files back may have renamed some.
    if (recovered)
        names = ListFiles(folder, recovered);
    m_listings.insert(folder, names);
}

QStringList TScrambleEncryption::ListFiles(const QString& folder, bool& recovered) {
    recovered = false;
    QStringList names;
    QList<DirEntry> entries;
    if (!Files().list(folder, entries))
        return names;
    for (const DirEntry& e : std::as_const(entries)) {
        if (e.kind != EntryKind::File)
            continue;
        const QString path = folder + QLatin1Char('/') + e.name;
        if (IsScrambleJournalName(e.name)) {
            RecoverJournal(folder, path);
            recovered = true;
        } else {
            names.append(e.name);
        }
    }
    return names;
}

void TScrambleEncryption::RecoverJournal(const QString& folder, const QString& journal) {
    std::unique_ptr<IFile> file = Files().open(journal, OpenMode::Read);
    if (!file)
        return;
    const qint64 size = file->size();
    if (size < 0 || size > kMaxScrambleJournalSize)
        return;
    QByteArray bytes(size, '\0');
    QList<TScrambleJournalEntry> entries;
    // A journal is published only once it is complete, so one that does not read back whole is
    // not one of ours: it stays as it is.
    if (ReadFully(*file, bytes.data(), size) != size || !ParseScrambleJournal(bytes, entries))
        return;
    (void)file->close(); // only read: a failed close loses nothing
    if (!Settle(folder, entries, false)) {
        m_unresolved.insert(folder);
        return;
    }
    // Best effort: a journal left behind is settled again on the next visit.
    (void)Files().removeFile(journal);
    (void)Files().syncFolder(folder);
}

bool TScrambleEncryption::Settle(const QString& folder, const QList<TScrambleJournalEntry>& entries,
                                 bool plain) {
    bool all = true;
    for (const TScrambleJournalEntry& entry : entries)
        all = SettleOne(folder, entry, plain) && all;
    return all;
}

TScrambleEncryption::TJournaled TScrambleEncryption::StateOf(const QString& path,
                                                             const TScrambleJournalEntry& e) {
    std::unique_ptr<IFile> file = Files().open(path, OpenMode::Read);
    if (!file)
        return TJournaled::Other;
    const qint64 size = file->size();
    const qint64 n = e.PlainHeader.size();
    if (size < e.PlainLength || size > e.PlainLength + TFileLockTrailer::Size)
        return TJournaled::Other;
    // Every leading byte is plain or masked (a header write may have been cut short), and what
    // follows the plain length is the start of the trailer.
    QByteArray header(n, '\0');
    if (!file->seek(0) || ReadFully(*file, header.data(), n) != n)
        return TJournaled::Other;
    const char mask = char(m_xorMask & 0xFF);
    qint64 masked = 0;
    for (qint64 i = 0; i < n; ++i) {
        if (header[i] == char(e.PlainHeader[i] ^ mask))
            ++masked;
        else if (header[i] != e.PlainHeader[i])
            return TJournaled::Other;
    }
    const qint64 tail = size - e.PlainLength;
    QByteArray trailer(tail, '\0');
    if (!file->seek(e.PlainLength) || ReadFully(*file, trailer.data(), tail) != tail ||
        trailer != e.Trailer.left(tail))
        return TJournaled::Other;
    if (masked == 0 && tail == 0)
        return TJournaled::Plain;
    if (masked == n && tail == TFileLockTrailer::Size)
        return TJournaled::Protected;
    return TJournaled::Between;
}

bool TScrambleEncryption::SettleOne(const QString& folder, const TScrambleJournalEntry& e,
                                    bool plain) {
    const QString plainPath = folder + QLatin1Char('/') + e.PlainName;
    const QString protectedPath = folder + QLatin1Char('/') + e.ProtectedName;
    // Where the file was when it was journaled first: a rename never replaces, so a file under
    // the other name is another file unless this one is gone.
    const QString first = e.StartsProtected ? protectedPath : plainPath;
    const QString second = e.StartsProtected ? plainPath : protectedPath;
    QString path;
    TJournaled state = TJournaled::Other;
    for (const QString& candidate : {first, second})
        if (path.isEmpty() && IsPlainFile(candidate)) {
            state = StateOf(candidate, e);
            if (state != TJournaled::Other)
                path = candidate;
        }
    // Gone, or not the file the journal knew: nothing to put back.
    if (path.isEmpty())
        return true;
    // Times and the read-only state are the file's own in either state; a write cut short may
    // have left them changed.
    auto ownAttributes = [&] {
        FileTimes times;
        if (!GetFileTimes(path, times) || !(times == e.Times))
            SetFileTimes(path, e.Times);
        if (Files().isReadOnly(path) != e.ReadOnly)
            (void)Files().setReadOnly(path, e.ReadOnly); // best effort, like the times
    };
    if (state == TJournaled::Protected && !plain) {
        // As any protected file. A protection going on again counts it done, under the name it
        // was to have; an unprotection finds it where its walk listed it.
        ownAttributes();
        if (m_protecting && !e.StartsProtected) {
            m_finished.insert(path);
            if (path == plainPath && path != protectedPath && !Files().exists(protectedPath))
                (void)Files().move(path, protectedPath); // else done under its plain name
        }
        return true;
    }

    if (state != TJournaled::Plain) {
        if (Files().isReadOnly(path) && !Files().setReadOnly(path, false))
            return false;
        std::unique_ptr<IFile> file = Files().open(path, OpenMode::ReadWrite, true);
        const qint64 n = e.PlainHeader.size();
        const bool restored = file && WriteAt(*file, 0, e.PlainHeader.constData(), n) == n &&
                              file->truncate(e.PlainLength) && file->sync();
        if (file)
            (void)file->close(); // the restore was checked up to sync() above
        if (!restored) {
            ownAttributes();
            return false;
        }
    }
    ownAttributes();
    // Plain content belongs under the plain name; a file of that name that is someone else's
    // keeps it, as a normal unprotection would leave it.
    if (path != plainPath && !Files().exists(plainPath)) {
        if (!Files().move(path, plainPath))
            return false;
        m_putBack.insert(path, plainPath);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Batches

bool TScrambleEncryption::Describe(const QString& path, bool protect, bool rename,
                                   TScrambleJournalEntry& e, std::unique_ptr<IFile>* keep) {
    // Opened once for both the description and the work; read-only or held by another program,
    // it is only read here and the work opens it again.
    std::unique_ptr<IFile> file =
        keep ? Files().open(path, OpenMode::ReadWrite, true) : std::unique_ptr<IFile>();
    const bool forWork = bool(file);
    if (!file)
        file = Files().open(path, OpenMode::Read);
    if (!file)
        return false;
    const qint64 size = file->size();
    DirEntry found;
    if (!Files().entry(path, found) || found.kind != EntryKind::File)
        return false;
    QString other;
    if (protect) {
        if (size < 0 || !ProtectedPathOf(path, other) || found.links > 1 || HasLockTrailer(*file))
            return false;
        e.PlainLength = size;
        e.PlainName = LastPathElement(path);
        e.ProtectedName = rename ? LastPathElement(other) : e.PlainName;
        e.Trailer = QByteArray(reinterpret_cast<const char*>(m_keys.Trailer().bytes.data()),
                               TFileLockTrailer::Size);
    } else {
        TFileLockTrailer trailer;
        if (!m_keys.Check(*file) || !ReadLockTrailer(*file, trailer))
            return false;
        e.PlainLength = size - TFileLockTrailer::Size;
        e.ProtectedName = LastPathElement(path);
        e.PlainName = GetDecodedName(path, other) ? LastPathElement(other) : e.ProtectedName;
        e.Trailer =
            QByteArray(reinterpret_cast<const char*>(trailer.bytes.data()), TFileLockTrailer::Size);
    }
    e.StartsProtected = !protect;
    const qint64 n = qMin<qint64>(e.PlainLength, m_headerLength);
    e.PlainHeader = QByteArray(n, '\0');
    if (!file->seek(0) || ReadFully(*file, e.PlainHeader.data(), n) != n)
        return false;
    if (!protect)
        Mask(e.PlainHeader.data(), n);
    e.ReadOnly = Files().isReadOnly(path);
    e.Times = found.times;
    if (forWork)
        *keep = std::move(file);
    return true;
}

bool TScrambleEncryption::WriteJournal(const QString& folder,
                                       const QList<TScrambleJournalEntry>& entries,
                                       QString& journal) {
    const QByteArray bytes = BuildScrambleJournal(entries);
    journal = folder + QLatin1Char('/') + NewScrambleJournalName();
    m_journalError = 0;
    // Published only when complete and on disk, so a journal found later is always whole.
    std::unique_ptr<INewFile> file = Files().createUnnamed(journal);
    if (!file || !WriteFully(*file, bytes.constData(), bytes.size()) || !file->sync() ||
        !file->publish(journal)) {
        m_journalError = Files().lastError();
        return false;
    }
    // Its name must be on disk before any file changes; only where a folder cannot be flushed
    // at all is the name left to the file system.
    if (!file->close() || (!Files().syncFolder(folder) && !SyncUnsupported(Files().lastError()))) {
        m_journalError = Files().lastError();
        (void)Files().removeFile(journal); // best effort: the result is already false
        return false;
    }
    m_removedUnflushed.remove(folder);
    return true;
}

TScrambleEncryption::TPlanned* TScrambleEncryption::Planned(const QString& path, bool protect,
                                                            bool rename, TPlan& plan) {
    const QString folder = ParentFolder(path);
    const QString name = LastPathElement(path);
    auto find = [&]() -> TPlanned* {
        if (!m_batch || m_batch->folder != folder || m_batch->protect != protect)
            return nullptr;
        for (TPlanned& p : m_batch->files) {
            const QString& from = protect ? p.entry.PlainName : p.entry.ProtectedName;
            if (!p.handed && from == name)
                return &p;
        }
        return nullptr;
    };
    plan = TPlan::Planned;
    if (TPlanned* p = find())
        return p;
    // Looked at for an earlier batch and not wanted: unless that has changed, the batch in
    // hand goes on.
    const QString key = (protect ? QLatin1Char('p') : QLatin1Char('u')) + path;
    if (m_unwanted.contains(key)) {
        TScrambleJournalEntry e;
        if (!Describe(path, protect, rename, e)) {
            plan = TPlan::NotWanted;
            return nullptr;
        }
        m_unwanted.remove(key);
    }
    FinishBatch();

    // The walker hands a folder's files over in the order it listed them, which is the order
    // of the listing made when this folder was entered: the files after this one come next.
    const QStringList& names = m_listings[folder];
    const int at = names.indexOf(name);
    const QStringList ahead = at < 0 ? QStringList{name} : names.mid(at, 4 * kBatchFiles);
    auto hold = std::make_unique<HeldFolder>(Files(), folder);
    QList<TScrambleJournalEntry> entries;
    std::vector<std::unique_ptr<IFile>> opened;
    qint64 bytes = 0;
    for (const QString& next : ahead) {
        if (entries.size() >= kBatchFiles || bytes >= kBatchBytes)
            break;
        const QString nextPath = folder + QLatin1Char('/') + next;
        TScrambleJournalEntry e;
        std::unique_ptr<IFile> file;
        if (Describe(nextPath, protect, rename, e, &file)) {
            entries.append(e);
            opened.push_back(std::move(file));
            bytes += e.PlainHeader.size() + TFileLockTrailer::Size;
        } else if (!entries.isEmpty() && OutOfDescriptors(Files().lastError())) {
            // The batch holds its files open: out of descriptors, it ends here and gives a few
            // back, for its journal and its work; the files it lets go wait for the next one.
            const qsizetype keep = qMax<qsizetype>(1, entries.size() - kSpareDescriptors);
            entries.resize(keep);
            opened.resize(size_t(keep));
            break;
        } else {
            if (next == name)
                plan = TPlan::NotWanted;
            if (m_unwanted.size() > 100000)
                m_unwanted.clear();
            m_unwanted.insert((protect ? QLatin1Char('p') : QLatin1Char('u')) + nextPath);
        }
    }
    if (entries.isEmpty())
        return nullptr;
    QString journal;
    if (!WriteJournal(folder, entries, journal)) {
        // Short of room or of descriptors, perhaps: this file's own entry needs much less.
        const QString& first = protect ? entries[0].PlainName : entries[0].ProtectedName;
        const bool alone = plan != TPlan::NotWanted && first == name && entries.size() > 1;
        if (alone) {
            entries = entries.mid(0, 1);
            opened.resize(1);
        }
        if (!alone || !WriteJournal(folder, entries, journal)) {
            if (plan != TPlan::NotWanted)
                plan = TPlan::NoJournal;
            return nullptr;
        }
    }
    m_batch = std::make_unique<TBatch>();
    m_batch->hold = std::move(hold);
    m_batch->folder = folder;
    m_batch->journal = journal;
    m_batch->protect = protect;
    m_batch->files.resize(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        m_batch->files[size_t(i)].entry = entries[i];
        m_batch->files[size_t(i)].opened = std::move(opened[size_t(i)]);
    }
    return find();
}

bool TScrambleEncryption::EndCall(const QString& path, bool done) {
    if (!m_batch)
        return done;
    for (const TPlanned& p : m_batch->files)
        if (!p.handed)
            return done;
    return FinishBatch(path) && done;
}

bool TScrambleEncryption::FinishBatch(const QString& current) {
    if (!m_batch)
        return true;
    const std::unique_ptr<TBatch> batch = std::move(m_batch);
    const QString& folder = batch->folder;
    int touched = 0;
    for (const TPlanned& p : batch->files)
        touched += p.touched ? 1 : 0;
    // One flush of the file system for the whole batch where it can promise that: a flush per
    // file costs a device flush per file.
    bool flushed = touched > 1 && Files().syncFileSystem(folder);
    // Journals removed before went to disk with it; one on another file system may come back
    // after a crash, and then finds its files whole.
    if (flushed)
        m_removedUnflushed.clear();
    const bool oneByOne = !flushed && (touched <= 1 || Files().lastError() == ENOTSUP);
    if (oneByOne)
        flushed = true;
    for (TPlanned& p : batch->files)
        if (p.touched) {
            if (oneByOne)
                flushed = p.touched->sync() && flushed;
            (void)p.touched->close(); // flushed above, one by one or with its file system
            p.touched.reset();
        }
    // The renames reach the disk before the journal goes. Not a failure if not: the contents are
    // flushed, and a file left under its former name is still whole.
    if (oneByOne && touched > 0)
        (void)Files().syncFolder(folder);
    // A failure the file could not undo (no room even to put its bytes back) is undone from the
    // journal; the journal stays until that can be done.
    QList<TScrambleJournalEntry> damaged;
    for (const TPlanned& p : batch->files)
        if (p.damaged)
            damaged.append(p.entry);
    if (flushed && !damaged.isEmpty() && !Settle(folder, damaged, true)) {
        m_unresolved.insert(folder);
        return current.isEmpty();
    }
    bool currentBack = false;
    if (!flushed) {
        // What cannot be flushed cannot be trusted to be there after a crash: every file of the
        // batch goes back to plain, which is flushed on its own.
        QList<TScrambleJournalEntry> entries;
        for (const TPlanned& p : batch->files)
            entries.append(p.entry);
        if (!Settle(folder, entries, true)) {
            m_unresolved.insert(folder);
            return current.isEmpty();
        }
        if (batch->protect)
            for (const TPlanned& p : batch->files) {
                const QString path = folder + QLatin1Char('/') + p.entry.PlainName;
                if (path == current)
                    currentBack = true;
                else if (p.succeeded)
                    m_lateFailures.append(path);
            }
    }
    // Best effort: a journal left behind is settled again on the next visit, and finds its files
    // whole. So its removal need not reach the disk at once: the next flush takes it along.
    if (Files().removeFile(batch->journal))
        m_removedUnflushed.insert(folder);
    return !currentBack;
}

// ---------------------------------------------------------------------------------------------
// The work on one file

bool TScrambleEncryption::CarriesOwnTrailer(const QString& path) {
    std::unique_ptr<IFile> file = Files().open(path, OpenMode::Read);
    return file && m_keys.Check(*file);
}

bool TScrambleEncryption::EncryptFile(const QString& Given, bool Rename) {
    SetFailureText(QString());
    m_protecting = true;
    EnterFolder(ParentFolder(Given));
    // The walker listed the folder before a journal there put its files back under their plain
    // names; the work goes on with the file under the name it has now.
    const QString FileName = m_putBack.value(Given, Given);
    const QString name = LastPathElement(FileName);
    if (m_finished.contains(Given))
        return true;
    if (IsScrambleJournalName(name))
        return !Files().exists(FileName);
    // An empty password would give a trailer without a digest, which no reader recognises: the
    // file could be scrambled a second time.
    QString target;
    DirEntry found;
    if (m_unresolved.contains(ParentFolder(FileName)) || m_password.isEmpty() ||
        !ProtectedPathOf(FileName, target) || !Files().entry(FileName, found) ||
        found.kind != EntryKind::File)
        return false;
    // Work in place would show through the file's other names, perhaps outside the folder.
    if (found.links > 1)
        return false;
    // Under its own name an earlier run's work looks like this: done, if it is this protection.
    if (target == FileName && CarriesOwnTrailer(FileName))
        return true;
    TPlan plan;
    TPlanned* planned = Planned(FileName, true, Rename, plan);
    const bool done = Protect(FileName, found, planned, plan);
    if (planned) {
        planned->handed = true;
        planned->succeeded = done;
    }
    if (done && Rename && planned && planned->entry.ProtectedName != name)
        // The name only says how the file is stored, and the journal knows both: a failed
        // rename leaves it protected under its own name, which is still a success.
        (void)Files().move(FileName, ParentFolder(FileName) + QLatin1Char('/') +
                                         planned->entry.ProtectedName);
    return EndCall(FileName, done);
}

std::unique_ptr<IFile>
TScrambleEncryption::OpenPlanned(const QString& path, const DirEntry& found, qint64 plannedSize,
                                 TPlanned* planned,
                                 std::optional<ScrambleReadOnlyGuard>& readOnly) {
    if (!planned)
        return OpenToWork(Files(), path, readOnly);
    std::unique_ptr<IFile> file = std::move(planned->opened);
    // Reading it to plan the batch may have moved its access time; a change moves the other.
    if (file && found.times.modifyNs == planned->entry.Times.modifyNs && found.size == plannedSize)
        return file;
    file.reset(); // its lock would keep the new open out
    return OpenToWork(Files(), path, readOnly);
}

bool TScrambleEncryption::Protect(const QString& FileName, const DirEntry& found, TPlanned* planned,
                                  TPlan plan) {
    std::optional<ScrambleReadOnlyGuard> readOnly;
    std::unique_ptr<IFile> file =
        OpenPlanned(FileName, found, planned ? planned->entry.PlainLength : -1, planned, readOnly);
    if (!file)
        return false;
    auto restoreTimes = [&] { SetFileTimes(FileName, found.times); };
    // A trailer added since the file was journaled changed its length, which is checked below.

    const qint64 length = file->size();
    if (length < 0)
        return false;
    const qint64 n = qMin<qint64>(length, m_headerLength);
    QVarLengthArray<char, 8192> plain(n), scrambled(n);
    if (!file->seek(0) || ReadFully(*file, plain.data(), n) != n) {
        (void)file->close(); // only read so far; the result is already false
        SetFailureText(kReadError + FileName);
        return false;
    }
    if (plan == TPlan::NoJournal) {
        SetFailureText(WriteErrorText(FileName, NoSpace(m_journalError), kTrailerError));
        return false;
    }
    // Touched only as the journal knows it.
    if (!planned || planned->entry.PlainLength != length ||
        planned->entry.PlainHeader != QByteArray(plain.data(), n))
        return false;
    std::copy(plain.begin(), plain.end(), scrambled.begin());
    Mask(scrambled.data(), n);

    const qint64 written = WriteAt(*file, 0, scrambled.data(), n);
    if (written != n) {
        const bool full = NoSpace(Files().lastError()) || written > 0;
        planned->damaged = WriteAt(*file, 0, plain.data(), written) != written;
        planned->touched = std::move(file);
        restoreTimes();
        SetFailureText(WriteErrorText(FileName, full));
        return false;
    }
    // Any failure puts the file back as it was, former length included, so that no partial
    // trailer stays behind.
    const char* trailer = reinterpret_cast<const char*>(m_keys.Trailer().bytes.data());
    if (WriteAt(*file, length, trailer, TFileLockTrailer::Size) != TFileLockTrailer::Size) {
        const bool full = NoSpace(Files().lastError());
        const bool headerBack = WriteAt(*file, 0, plain.data(), n) == n;
        planned->damaged = !file->truncate(length) || !headerBack;
        planned->touched = std::move(file);
        restoreTimes();
        SetFailureText(WriteErrorText(FileName, full, kTrailerError));
        return false;
    }
    // Flushed with the rest of the batch; the journal stays until then.
    planned->touched = std::move(file);
    restoreTimes();
    if (readOnly)
        readOnly->restore();
    return true;
}

bool TScrambleEncryption::DecryptFile(const QString& FileName) {
    SetFailureText(QString());
    const QString name = LastPathElement(FileName);
    m_protecting = false;
    EnterFolder(ParentFolder(FileName));
    if (IsScrambleJournalName(name))
        return !Files().exists(FileName);
    DirEntry found;
    if (m_unresolved.contains(ParentFolder(FileName)) || !Files().entry(FileName, found) ||
        found.kind != EntryKind::File)
        return false;
    TPlan plan;
    TPlanned* planned = Planned(FileName, false, false, plan);
    const bool done = Unprotect(FileName, found, planned, plan);
    if (planned) {
        planned->handed = true;
        planned->succeeded = done;
    }
    if (done && planned && planned->entry.PlainName != name)
        // A failed move (a file of that name exists) leaves the restored file under its coded
        // name; the result stays true.
        (void)Files().move(FileName,
                           ParentFolder(FileName) + QLatin1Char('/') + planned->entry.PlainName);
    return EndCall(FileName, done);
}

bool TScrambleEncryption::Unprotect(const QString& FileName, const DirEntry& found,
                                    TPlanned* planned, TPlan plan) {
    std::optional<ScrambleReadOnlyGuard> readOnly;
    std::unique_ptr<IFile> file = OpenPlanned(
        FileName, found, planned ? planned->entry.PlainLength + TFileLockTrailer::Size : -1,
        planned, readOnly);
    if (!file)
        return false;
    auto restoreTimes = [&] { SetFileTimes(FileName, found.times); };
    if (!m_keys.Check(*file))
        return false;

    const qint64 length = file->size();
    if (length < TFileLockTrailer::Size)
        return false;
    const qint64 contentLength = length - TFileLockTrailer::Size;
    const qint64 n = qMin<qint64>(contentLength, m_headerLength);
    QVarLengthArray<char, 8192> scrambled(n), plain(n);
    if (!file->seek(0) || ReadFully(*file, scrambled.data(), n) != n) {
        (void)file->close(); // only read so far; the result is already false
        SetFailureText(kReadError + FileName);
        return false;
    }
    if (plan == TPlan::NoJournal) {
        SetFailureText(WriteErrorText(FileName, NoSpace(m_journalError)));
        return false;
    }
    std::copy(scrambled.begin(), scrambled.end(), plain.begin());
    Mask(plain.data(), n);
    if (!planned || planned->entry.PlainLength != contentLength ||
        planned->entry.PlainHeader != QByteArray(plain.data(), n))
        return false;

    // A header written back only in part is put back to its scrambled form and the trailer
    // stays, so that the file can still be unprotected later.
    const qint64 written = WriteAt(*file, 0, plain.data(), n);
    if (written != n) {
        const bool full = NoSpace(Files().lastError()) || written > 0;
        planned->damaged = WriteAt(*file, 0, scrambled.data(), written) != written;
        planned->touched = std::move(file);
        restoreTimes();
        SetFailureText(WriteErrorText(FileName, full));
        return false;
    }
    // Without its trailer a file with a plain header must never be scrambled back.
    if (!file->truncate(contentLength)) {
        planned->damaged = WriteAt(*file, 0, scrambled.data(), n) != n;
        planned->touched = std::move(file);
        restoreTimes();
        return false;
    }
    planned->touched = std::move(file);
    restoreTimes();
    if (readOnly)
        readOnly->restore();
    return true;
}

} // namespace qv

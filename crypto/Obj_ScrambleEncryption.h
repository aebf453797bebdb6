#pragma once
// High level: the leading bytes of a file, where formats keep their headers, are masked in place
// and a "LockHead" trailer is appended; the rest of the file is not touched. The password only
// gates unprotection through the digest in the trailer.
//
// Work in place cannot be undone from the file alone once it is cut short, so no file is touched
// before a journal beside it (ScrambleJournal.h) says what the file is when plain. A folder's
// files are journaled in batches: the first call for a file looks ahead at the files that follow
// it in the folder, journals those that need the same work, and the batch's writes are flushed
// together once its last file has been handed over (or the walk moves to another folder, or
// FinishPending is called); then the journal goes. A journal found in a folder is applied before
// anything else happens there: every file it names is put back to plain.

#include "crypto/Obj_Encryption.h"
#include "crypto/ScrambleJournal.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class ScrambleReadOnlyGuard;

class TScrambleEncryption : public TEncryption {
public:
    TScrambleEncryption(const Platform& platform, const QString& Password, qint32 HeaderLength,
                        qint32 XorMask);
    ~TScrambleEncryption() override;

    // Also true for a journal of an interrupted run that is gone afterwards. A file with more
    // than one name stays plain (false): its other names would show the work.
    bool EncryptFile(const QString& FileName, bool Rename) override;
    bool DecryptFile(const QString& FileName) override;
    void FinishPending() override;
    QStringList TakeLateFailures() override;
    QStringList Unresolved() const override;

    // The most files, and about the most header bytes, one journal describes.
    static constexpr int kBatchFiles = 128;
    static constexpr qint64 kBatchBytes = 2 * 1024 * 1024;
    // Left free when a batch runs out of descriptors: its journal, flushes and renames need some.
    static constexpr qsizetype kSpareDescriptors = 8;

    QString Password() const { return m_password; }
    qint32 HeaderLength() const { return m_headerLength; }
    qint32 XorMask() const { return m_xorMask; }

private:
    struct TPlanned {
        TScrambleJournalEntry entry;
        bool handed = false;
        bool succeeded = false;
        bool damaged = false;           // failed work the file itself could not undo
        std::unique_ptr<IFile> opened;  // opened for the work when it was described
        std::unique_ptr<IFile> touched; // written to; flushed when the batch ends
    };
    struct TBatch {
        // The batch's calls reach its folder through one descriptor, not by path each time.
        std::unique_ptr<HeldFolder> hold;
        QString folder;
        QString journal;
        bool protect = true;
        std::vector<TPlanned> files;
    };
    enum class TPlan { Planned, NotWanted, NoJournal };

    void Mask(char* data, qint64 count) const;
    bool CarriesOwnTrailer(const QString& path);
    // found: the file as its name shows it now; its times are put back after the work.
    bool Protect(const QString& path, const DirEntry& found, TPlanned* planned, TPlan plan);
    bool Unprotect(const QString& path, const DirEntry& found, TPlanned* planned, TPlan plan);
    // The file opened when the batch was planned, while its name shows it as it was then (same
    // modification time and length); else, the earlier one closed, the file the name leads to.
    std::unique_ptr<IFile> OpenPlanned(const QString& path, const DirEntry& found,
                                       qint64 plannedSize, TPlanned* planned,
                                       std::optional<ScrambleReadOnlyGuard>& readOnly);

    // The first call in a folder finishes the batch of the last one and applies the journals of
    // interrupted runs it finds there.
    void EnterFolder(const QString& folder);
    QStringList ListFiles(const QString& folder, bool& recovered);
    void RecoverJournal(const QString& folder, const QString& journal);
    // Brings the files of entries to a state of their own: plain under the plain name, or wholly
    // protected (left so unless plain is asked). False when one of them could not be.
    bool Settle(const QString& folder, const QList<TScrambleJournalEntry>& entries, bool plain);
    bool SettleOne(const QString& folder, const TScrambleJournalEntry& entry, bool plain);
    // How path stands against entry: not its file, or a state the work could have left it in.
    enum class TJournaled { Other, Plain, Between, Protected };
    TJournaled StateOf(const QString& path, const TScrambleJournalEntry& entry);

    // The batch entry for path, planning a new batch from path on when it has none.
    TPlanned* Planned(const QString& path, bool protect, bool rename, TPlan& plan);
    // With keep, the file stays open there for the work when it could be opened for it.
    bool Describe(const QString& path, bool protect, bool rename, TScrambleJournalEntry& entry,
                  std::unique_ptr<IFile>* keep = nullptr);
    bool WriteJournal(const QString& folder, const QList<TScrambleJournalEntry>& entries,
                      QString& journal);
    // Ends the call for path: finishes the batch once every planned file was handed over.
    bool EndCall(const QString& path, bool done);
    // Flushes the batch's files and removes its journal; whatever cannot be flushed goes back to
    // plain. False when current is a file that went back.
    bool FinishBatch(const QString& current = QString());
    // Flushes the folders whose journal went after the last flush of the file system.
    void FlushRemovals();

    QString m_password;
    TLockTrailerKeys m_keys;
    qint32 m_headerLength;
    qint32 m_xorMask; // only the low byte is used

    std::unique_ptr<TBatch> m_batch;
    QString m_folder;                       // the folder of the last call
    bool m_protecting = false;              // the direction of the last call
    QHash<QString, QStringList> m_listings; // regular files of folders, as first listed
    QSet<QString> m_unresolved;             // folders with a journal that could not be applied
    QSet<QString> m_unwanted;               // files a batch looked at and did not take
    QSet<QString> m_finished;               // former paths of files a journal left protected
    QHash<QString, QString> m_putBack;      // former path -> plain path, of files put back
    QSet<QString> m_removedUnflushed;       // folders whose journal's removal may not be on disk
    QStringList m_lateFailures;
    int m_journalError = 0; // why the last journal could not be written
};

} // namespace qv

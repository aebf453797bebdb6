#pragma once
// The protected-folder layout: the store's names, the information record and its file, the
// password checks, and the desktop files that give a protected folder its look.
// Every function reaches the disk only through the Platform it is given.

#include "crypto/IdleHook.h"
#include "crypto/Obj_Encryption.h"
#include "engine/Obj_FileProgress.h"
#include "platform/Platform.h"
#include "settings/UConfig.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {

// ---------------------------------------------------------------------------------------------
// Information record "System.db": one packed 1756-byte record.

// Offsets and capacities of the record's fields. A short string is one length byte followed by
// at most `capacity` bytes of ANSI text; its field is capacity + 1 bytes long.
struct LockInfoLayout {
    static constexpr int Size = 1756;
    static constexpr int FolderPath = 0, FolderPathCap = 250;
    static constexpr int PswDigest = 251, PswDigestCap = 220;
    static constexpr int ShortDigest = 472, ShortDigestCap = 220;
    static constexpr int Strength = 981;    // one byte
    static constexpr int FolderIcon = 982;  // one byte
    static constexpr int ProgramCopy = 983; // one byte
    static constexpr int PswHint = 984, PswHintCap = 150;
    static constexpr int IconIndex = 1236; // signed 32-bit little-endian
    static constexpr int IconFile = 1240, IconFileCap = 200;
    static constexpr int Version = 1441, VersionCap = 8;
    static constexpr int Unused = 1450, UnusedCap = 100; // written empty, never read
    static constexpr int EmailDigest = 1551, EmailDigestCap = 50;
    static constexpr int RetrievalToken = 1602, RetrievalTokenCap = 150;
};

// The record in memory. Texts are cut to their field's capacity only when the record is built.
struct TLockInfo {
    QString FolderPath;
    // Protect receives the plain password here and replaces it by its digest.
    QString PswDigest;
    QString ShortDigest;
    int Strength = 0; // TEncryptMethod: 0 Normal, 1 High, 2 Highest
    int FolderIcon = 0;
    int ProgramCopy = 0;
    QString PswHint;
    qint32 IconIndex = 0;
    QString IconFile;
    QString Version;
    QString EmailDigest;
    QString RetrievalToken;

    bool operator==(const TLockInfo&) const = default;
};

// Exactly LockInfoLayout::Size bytes, zero wherever no text or value lies.
QByteArray BuildLockInfo(const TLockInfo& info);
// Reads the first Size bytes; bytes beyond the end of a shorter array count as zero. A length
// byte larger than its field's capacity is taken as the capacity. True when all Size bytes
// were present.
bool ParseLockInfo(const QByteArray& bytes, TLockInfo& info);

// What a text becomes after a trip through a short string of the given capacity.
QString ShortStringValue(const QString& text, int capacity);

// ---------------------------------------------------------------------------------------------
// Unprotect request: one packed 414-byte record.

enum TUnprotectMode { UM_Explore = 0, UM_Temporary = 1, UM_Complete = 2 };

struct UnlockParamsLayout {
    static constexpr int Size = 414;
    static constexpr int FolderPath = 0, FolderPathCap = 250;
    static constexpr int Password = 251, PasswordCap = 150;
    static constexpr int Mode = 402; // one byte
};

struct TUnlockParams {
    QString FolderPath;
    QString Password;
    int Mode = UM_Explore;

    bool operator==(const TUnlockParams&) const = default;
};

QByteArray BuildUnlockParams(const TUnlockParams& params);
bool ParseUnlockParams(const QByteArray& bytes, TUnlockParams& params);

// ---------------------------------------------------------------------------------------------
// Store names.

QString DefaultStoreRootName(); // "Thumbs.ms"
QString DefaultGuardName();     // "com1.{d3e34b21-9d75-101a-8c3d-00aa001a1652}"
QString DefaultVeilName();      // 007F 007F E347 00E3 002E 002E
QString ExFatVeilName();        // 007F 007F E347
QString DefaultInfoName();      // "System.db"
QString DefaultDataName();      // "LastF"
// The veil name a new store gets on a volume with this file-system name.
QString VeilNameForFileSystem(const QString& fileSystem);
// Veil names of older stores, in the order they are tried when the data folder is missing:
// E347 0020 002E 002E, then thirteen 007F and 00E3 002E 002E.
QStringList VeilVariantNames();

// The names under which the store of the folder being worked on is reached.
struct TStoreNames {
    QString Root;
    QString Guard;
    QString Veil;
    QString InfoName;
    QString Data;
};

// Process-wide; used by the user-interface thread only.
TStoreNames& StoreNames();
void ResetStoreNames();
// Sets StoreNames() for folder and moves a direct-layout store into its veil folder.
// The store root must be accessible (see StoreRootAccess).
void ResolveStoreNames(const Platform& p, const QString& folder);

// Paths built from the current StoreNames(), without a trailing "/".
QString StoreRootPath(const QString& folder);
QString GuardPath(const QString& folder);
QString VeilPath(const QString& folder);
QString DataFolderPath(const QString& folder);
QString InfoFileInVeilPath(const QString& folder);

// The name under which the entry `wanted` of dir can be reached (its short name when one is
// reported). With alternative empty and no entry called wanted, the last entry of the kind in
// listing order, or wanted itself when there is none. kind is EntryKind::File or ::Folder;
// links are never taken.
QString FindEntryName(const Platform& p, const QString& dir, const QString& wanted,
                      const QString& alternative, EntryKind kind, bool exactAlternative = false);
// defaultRoot when folder/defaultRoot/guard is a folder; otherwise the first folder of folder
// that holds guard; otherwise defaultRoot.
QString FindStoreRoot(const Platform& p, const QString& folder, const QString& guard,
                      const QString& defaultRoot);

// True when folder is a store root: it holds the guard folder (a link is never one).
bool IsStoreRoot(const Platform& p, const QString& folder);

// Whether a regular file below folder (not inside a store below it) carries a trailer.
bool HoldsEncryptedFile(const Platform& p, const QString& folder);

// True when folder, or a folder above it, is a store root: it lies inside a protected folder's
// store.
bool LiesInsideStore(const Platform& p, const QString& folder);
// False when a component of the store under the current StoreNames() exists as something
// other than a plain folder (the information file: a plain file), or cannot be reached
// without a link: such a store is nobody's we know.
bool StoreChainIsPlain(const Platform& p, const QString& folder);

// True when folder holds a store root. Leaves StoreNames() alone.
bool IsProtected(const Platform& p, const QString& folder);

// The information file of folder under the current StoreNames(): the guard folder's own one
// (direct layout) when it exists, else the one in the veil folder.
QString GetInfoFilePath(const Platform& p, const QString& folder);
// Resolves the store names and reads the record; a locked store root is opened for the read and
// locked again. found (when given) tells whether an information file was read.
TLockInfo ReadLockInfo(const Platform& p, const QString& folder, bool* found = nullptr);
// False when the file is missing or cannot be opened. Otherwise overlays the bytes present
// (up to Size) on info, so fields beyond the end of a short file keep their values.
// bytesRead (when given) receives how many bytes the file gave.
bool ReadInfoFile(const Platform& p, const QString& path, TLockInfo& info,
                  int* bytesRead = nullptr);
// Replaces the file with the whole record, durably. On any failure the old file (or none) is
// left in place, never a partial record; the result is then false.
bool WriteInfoFile(const Platform& p, const QString& path, const TLockInfo& info);

// ---------------------------------------------------------------------------------------------
// Password forms.

// True when stored is PasswordDigest, EncryptText or MD5Text of password. An empty stored
// digest matches nothing: callers that allow a record without a digest check for that first.
bool PasswordMatches(const QString& password, const QString& stored);
// EncryptText of the first three characters (fewer when shorter) followed by their count.
QString ShortFormDigest(const QString& password);
// Base64 with "*" in the place of "/".
QString EncodeBase64Own(const QByteArray& bytes);
// The token that lets the password service mail the password to address; not cut to the
// record's capacity (building the record does that).
QString MakeRetrievalToken(const QString& address, const QString& password);

// ---------------------------------------------------------------------------------------------
// Desktop files and the store root's protection.

// "[.ShellClassInfo]" and the Printers folder's class id, CRLF line ends.
QByteArray StoreRootDesktopIni();
// The protected folder's desktop.ini, in the ANSI code page with CRLF line ends.
QByteArray FolderDesktopIni(const QString& infoTip, qint32 iconIndex, const QString& iconFile);
// The ".directory" that gives the folder the icon iconName (an icon-theme name) in Dolphin;
// the default icon when iconName is not a plain icon name.
QByteArray FolderDirectoryFile(const QString& iconName = QLatin1String(DefaultFolderIconName));
// Whether a ".directory"'s bytes are of the form FolderDirectoryFile writes, whatever the icon.
bool IsOwnFolderDirectoryFile(const QByteArray& bytes);
// Whether a desktop.ini's bytes are of the form FolderDesktopIni writes.
bool IsOwnFolderDesktopIni(const QByteArray& bytes);
// Whether a store root's desktop.ini is the one that makes the root look like Printers.
bool IsOwnStoreRootDesktopIni(const QByteArray& bytes);

// Writes storeRoot/desktop.ini unless one exists, then hides it and the store root.
// False only when the file was missing and could not be written.
bool WriteStoreRootDesktopIni(const Platform& p, const QString& storeRoot);
// Gives folder its protected look from info's icon index and file and the translated info tip:
// desktop.ini and ".directory". A desktop.ini or ".directory" that is not ours is left alone
// and ours is then not written. A failed write shows "Error while attemp to create Desktop.ini
// File" through InfoBox; the result is false then.
bool WriteFolderDesktopIni(const Platform& p, const QString& folder, const TLockInfo& info,
                           const QString& infoTip,
                           const QString& iconName = QLatin1String(DefaultFolderIconName));
// Removes folder's desktop.ini and ".directory" when they are ours; leaves others alone.
void RemoveFolderDesktopFiles(const Platform& p, const QString& folder);
// Removes storeRoot/desktop.ini when it is ours; leaves others alone.
void RemoveStoreRootDesktopIni(const Platform& p, const QString& storeRoot);

// Takes every permission away from folder's store root, so file managers cannot open it.
// Call after everything has been moved in. False when there is no store root or it fails.
bool LockStoreRoot(const Platform& p, const QString& folder);
// Gives the owner full access to folder's store root again. True when a store root exists and
// is accessible afterwards.
bool UnlockStoreRoot(const Platform& p, const QString& folder);

// Opens a locked store root for the lifetime of the object and locks it again at the end when
// it was locked and still exists. Hold one while working inside a store.
class StoreRootAccess {
public:
    StoreRootAccess(const Platform& p, const QString& folder);
    ~StoreRootAccess();
    StoreRootAccess(const StoreRootAccess&) = delete;
    StoreRootAccess& operator=(const StoreRootAccess&) = delete;

    bool wasLocked() const { return m_wasLocked; }
    // Leave the root open at the end (the caller locks it itself, or it is going away).
    void keepOpen() { m_relock = false; }

private:
    Platform m_platform;
    QString m_root;
    bool m_wasLocked = false;
    bool m_relock = false;
};

// ---------------------------------------------------------------------------------------------
// The protection engine: one object for the whole run that protects and unprotects folders.
// Errors are reported as lines appended to the caller's list; the result says whether the
// operation did what was asked.

// What the temporary and virtual-drive modes of Unprotect are handed.
struct TUnprotectSession {
    QString Folder;        // the protected folder
    QString DataFolder;    // the store's data folder
    QString TypedPassword; // the password as typed (a re-protection uses it)
    QString Password;      // the form of it that matched the record (decryption used it)
    TLockInfo Info;        // the record as read before anything changed; zero when none
    bool InfoFound = false;
};

class TPooledFiles;

class TObjsImp {
public:
    explicit TObjsImp(const Platform& platform);
    ~TObjsImp();
    TObjsImp(const TObjsImp&) = delete;
    TObjsImp& operator=(const TObjsImp&) = delete;

    // Runs between cipher chunks and once per folder and file of a walk; not owned, may be null.
    void SetIdleHook(IIdleHook* hook);
    // The icon-theme name that protected folders show in Linux file managers from now on;
    // a name IsFolderIconName refuses means the default.
    void SetFolderIconName(const QString& name) { m_folderIconName = name; }
    QString FolderIconName() const { return m_folderIconName; }
    // Runs each time a protect (or a virtual drive closing) has put the contents out of reach
    // behind the locked store root, before their encryption starts: what must happen quickly
    // when the user walks away is done by then.
    void SetStoreLockedHook(std::function<void()> hook) { m_storeLocked = std::move(hook); }

    // info carries the plain password in PswDigest. Refuses the folder (false, one line at
    // least) or builds the store, moves the contents in and encrypts them; lines may be
    // appended on true as well (items that stayed where they were, files left plain).
    // A strength outside 0..2 throws ENoEncryptionSelected before anything is changed.
    // view may be null.
    bool Protect(TLockInfo info, QStringList& errors, IProgressView* view);
    // Checks the password, decrypts the data and, by mode, gives the folder its contents back
    // (UM_Complete, UM_Temporary) or hands over to the virtual-drive mode (UM_Explore).
    bool Unprotect(TUnlockParams request, QStringList& errors, IProgressView* view);
    // The refusals of Protect and Unprotect that need no password, made the same way and with
    // the same lines, so a caller can refuse before it asks for one. True when the operation
    // may go on; LastRefusal() says why not. As Protect does, a store left empty by an earlier
    // failure is removed on the way.
    bool CheckProtectable(const QString& folder, QStringList& errors);
    bool CheckUnprotectable(const QString& folder, QStringList& errors);

    // Frees the current strategy and makes the one of strength (1 High, 2 Highest; any other
    // value throws ENoEncryptionSelected), wired to the walker.
    void SelectStrategy(int strength, const QString& password, bool encrypt);
    void EncryptOneFile(const QString& file);
    void DecryptOneFile(const QString& file);
    // Ends the running encrypt walk; the file in hand is abandoned by its strategy. A decrypt
    // walk is not stopped.
    void StopWork();

    TFileProgress& Progress();
    TEncryption* Strategy() const { return m_strategy.get(); }
    // Folders of the last walk with a record of cut-short work that could not be applied, by
    // every strategy that took part (sorted, each once). Complete once the walk's held-back
    // work is done (TEncryption::FinishPending of Strategy()).
    QStringList Unresolved() const;

    // Walks folder with the strategy of strength (not 0) and password. encrypt walks may be
    // stopped. The result names, relative to folder, the files that are not in the wanted
    // state afterwards: left plain by an encrypt walk (links and other non-regular entries
    // included), or still carrying a trailer after a decrypt walk. Files a stopped encrypt walk
    // did not reach are not named; after a decrypt walk stopped through the walker itself,
    // every file still encrypted is.
    QStringList EncryptFolder(const QString& folder, int strength, const QString& password,
                              IProgressView* view);
    QStringList DecryptFolder(const QString& folder, int strength, const QString& password,
                              IProgressView* view);
    // How walks use worker threads. Highest: up to workers files at once (0: one per core), once
    // a tree holds two files or more and at least minBytes in all. High: up to workers folders
    // at once (0: twice the cores, at most kScrambleStrategies), once a tree holds at least
    // minScrambleFiles files. Smaller trees are worked on the calling thread alone.
    struct TWalkThreads {
        // Where bench/pool.cpp saw the pool start to win on a file system without sync costs
        // (tmpfs: 512 KiB a little slower, 2 MiB faster); with them it wins on smaller trees too.
        static constexpr qint64 kDefaultMinBytes = qint64(1) << 20;
        // The High level's work per file is small; below this many files two threads cost
        // more than they save.
        static constexpr quint32 kDefaultMinScrambleFiles = 64;
        // Strategies the High level runs at most when workers is left to the engine.
        static constexpr unsigned kScrambleStrategies = 4;
        unsigned workers = 0;
        qint64 minBytes = kDefaultMinBytes;
        quint32 minScrambleFiles = kDefaultMinScrambleFiles;
    };
    void SetWalkThreads(const TWalkThreads& threads) { m_walkThreads = threads; }
    // Why the last Protect or Unprotect refused, where the reason is the folder or the
    // password rather than a failure of the work itself.
    enum class TRefusal { None, WrongPassword, FolderState };
    TRefusal LastRefusal() const { return m_refusal; }

    // Whether the last walk met a folder it could not list (named in its result with a "/").
    bool WalkIncomplete() const { return m_walkIncomplete; }

    // Extension points of Unprotect. UM_Temporary: called after the complete unprotect has
    // succeeded, with the folder lock released; the contents are back in the folder. Unprotect
    // is true whatever it returns; it may append lines. UM_Explore: called after the password
    // check and the decryption, with the data still in the store; Unprotect returns its
    // result. Without a temporary handler the temporary mode is the complete mode; without an
    // explore handler the virtual-drive mode is refused before anything changes.
    using TModeHandler = std::function<bool(TObjsImp& engine, const TUnprotectSession& session,
                                            QStringList& errors, IProgressView* view)>;
    void SetTemporaryHandler(TModeHandler handler) { m_temporary = std::move(handler); }
    void SetExploreHandler(TModeHandler handler) { m_explore = std::move(handler); }

private:
    // folder made absolute and clean, without a trailing "/"; "" for an empty path.
    static QString NormalizedFolder(const QString& path);
    // The catalogue's "following files" text, a CR, then each name followed by CR LF; after it,
    // a line each, what the strategy said about the files of the last walk among names. A text
    // is given out once.
    QStringList FailureLine(const QStringList& names);

    // Refusals of the folder itself; Protect's before it takes the lock.
    bool ProtectableFolder(const QString& folder, QStringList& errors);
    // Refusals of the store under the lock, the store names set for protecting.
    bool ProtectableStore(const QString& folder, QStringList& errors);
    bool ProtectLocked(TLockInfo& info, const QString& folder, QStringList& errors,
                       IProgressView* view);
    // Unprotect's refusals of a folder that is missing or holds no store.
    bool UnprotectableFolder(const QString& folder, QStringList& errors);
    // The record as far as it can be judged without the password: found, undamaged, of a
    // version this program may unprotect.
    bool CheckRecordState(const QString& folder, TLockInfo& info, bool& found, QStringList& errors);
    bool UnprotectLocked(const TUnlockParams& request, const QString& folder,
                         TUnprotectSession& session, QStringList& errors, IProgressView* view);
    // The steps of an unprotect, in order: the store's names and shape, the record and the
    // password, the decryption in the store, and the move back with the store's removal.
    bool OpenStore(const QString& folder, QStringList& errors);
    bool CheckRecord(const TUnlockParams& request, const QString& folder,
                     TUnprotectSession& session, QStringList& errors);
    bool DecryptData(const TUnprotectSession& session, QStringList& stillEncrypted,
                     QStringList& errors, IProgressView* view);
    bool GiveContentsBack(const TUnprotectSession& session, const QStringList& stillEncrypted,
                          QStringList& errors, StoreRootAccess& access);
    // Removes the record, our desktop files (the folder's own too when asked) and the store's
    // folders from `from` up to the root as far as they are empty; false when one stays.
    bool TearDownStore(const QString& folder, const QString& from, bool folderDesktopFiles);
    bool Recover(const QString& folder, const TUnprotectSession& session, QStringList& errors,
                 StoreRootAccess& access);
    // The running program itself, or a file with its bytes, lies at the folder's top level.
    bool IsOwnProgramCopy(const QString& folder, const QString& programName);
    void PlaceProgramCopy(const QString& folder, const QString& programName);
    QStringList RunWalk(const QString& folder, int strength, const QString& password, bool encrypt,
                        IProgressView* view);
    // After the counting pass: the walk goes to worker threads when it pays.
    void StartPool(int strength, const QString& password, const QString& folder, bool encrypt,
                   quint32 files, qint64 bytes);
    // A file of a pooled walk, handed out; and the outcomes of those done, taken in the order
    // they were handed out, with the percentage of the newest.
    void HandOutFile(const QString& file, bool encrypt);
    void TakePooledOutcomes();
    void WhilePoolWaits();

    Platform m_platform;
    TFileProgress m_progress;
    std::unique_ptr<TEncryption> m_strategy;
    TWalkThreads m_walkThreads;
    std::unique_ptr<TPooledFiles> m_pool; // only while a walk runs on worker threads
    QStringList m_poolUnresolved;         // the pool's part of Unresolved()
    int m_poolPercent = -1;               // last percentage of the pool's newest file shown
    IIdleHook* m_idle = nullptr;
    QString m_folderIconName = QLatin1String(DefaultFolderIconName);
    bool m_walking = false;
    bool m_encrypting = false;
    bool m_walkIncomplete = false;
    TRefusal m_refusal = TRefusal::None;
    QStringList m_failedFiles; // full paths the running walk could not handle
    // Why files failed, as their strategy said: by full path while the walk runs, then by the
    // name the walk's result gives them.
    QHash<QString, QString> m_failureTexts;
    TModeHandler m_temporary;
    TModeHandler m_explore;
    std::function<void()> m_storeLocked;
};

// ---------------------------------------------------------------------------------------------

} // namespace qv

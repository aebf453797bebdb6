#pragma once
// The protection engine: one object for the whole run that protects and unprotects folders.
// Errors are reported as lines appended to the caller's list; the result says whether the
// operation did what was asked.

#include "app/core/Obj_FileProgress.h"
#include "crypto/IdleHook.h"
#include "crypto/Obj_Encryption.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/Platform.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {

// Shown when another run of the program is working on the same folder. The catalogue has no
// text for this case.
inline constexpr const char* kFolderBusyText =
    "This folder is being protected or unprotected by another run of the program.";

// What the temporary and virtual-drive modes of Unprotect are handed.
struct TUnprotectSession {
    QString Folder;        // the protected folder
    QString DataFolder;    // the store's data folder
    QString TypedPassword; // the password as typed (a re-protection uses it)
    QString Password;      // the form of it that matched the record (decryption used it)
    TLockInfo Info;        // the record as read before anything changed; zero when none
    bool InfoFound = false;
};

class TObjsImp {
public:
    explicit TObjsImp(const Platform& platform);
    ~TObjsImp();
    TObjsImp(const TObjsImp&) = delete;
    TObjsImp& operator=(const TObjsImp&) = delete;

    // Runs between cipher chunks and once per folder and file of a walk; not owned, may be null.
    void SetIdleHook(IIdleHook* hook);

    // info carries the plain password in PswDigest. Refuses the folder (false, one line at
    // least) or builds the store, moves the contents in and encrypts them; lines may be
    // appended on true as well (items that stayed where they were, files left plain).
    // A strength outside 0..2 throws ENoEncryptionSelected before anything is changed.
    // view may be null.
    bool Protect(TLockInfo info, QStringList& errors, IProgressView* view);
    // Checks the password, decrypts the data and, by mode, gives the folder its contents back
    // (UM_Complete, UM_Temporary) or hands over to the virtual-drive mode (UM_Explore).
    bool Unprotect(TUnlockParams request, QStringList& errors, IProgressView* view);

    // Frees the current strategy and makes the one of strength (1 High, 2 Highest; any other
    // value throws ENoEncryptionSelected), wired to the walker.
    void SelectStrategy(int strength, const QString& password, bool encrypt);
    void EncryptOneFile(const QString& file);
    void DecryptOneFile(const QString& file);
    // Ends the running walk; the file in hand is abandoned by its strategy.
    void StopWork();

    TFileProgress& Progress();
    TEncryption* Strategy() const { return m_strategy.get(); }

    // Walks folder with the strategy of strength (not 0) and password. encrypt walks may be
    // stopped. The result names, relative to folder, the files that are not in the wanted
    // state afterwards: left plain by an encrypt walk (links and other non-regular entries
    // included), or still carrying a trailer after a decrypt walk. Files a stopped walk did
    // not reach are not named.
    QStringList EncryptFolder(const QString& folder, int strength, const QString& password,
                              IProgressView* view);
    QStringList DecryptFolder(const QString& folder, int strength, const QString& password,
                              IProgressView* view);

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
    // The catalogue's "following files" text, a CR, then each name followed by CR LF.
    static QString FailureLine(const QStringList& names);

    bool ProtectLocked(TLockInfo& info, const QString& folder, QStringList& errors,
                       IProgressView* view);
    bool UnprotectLocked(const TUnlockParams& request, const QString& folder,
                         TUnprotectSession& session, QStringList& errors, IProgressView* view);
    bool Recover(const QString& folder, const TUnprotectSession& session, QStringList& errors,
                 StoreRootAccess& access);
    void PlaceProgramCopy(const QString& folder, const QString& programName,
                          const QString& dataFolder);
    QStringList RunWalk(const QString& folder, int strength, const QString& password, bool encrypt,
                        IProgressView* view);

    Platform m_platform;
    TFileProgress m_progress;
    std::unique_ptr<TEncryption> m_strategy;
    IIdleHook* m_idle = nullptr;
    bool m_encrypting = false;
    QStringList m_failedFiles; // full paths the running walk could not handle
    TModeHandler m_temporary;
    TModeHandler m_explore;
};

} // namespace qv

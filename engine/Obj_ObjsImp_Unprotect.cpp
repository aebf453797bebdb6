#include "engine/Obj_ObjsImp.h"

#include "crypto/TextDigests.h"
#include "engine/MyCommonFuns.h"
#include "engine/UnprotectModes.h"
#include "platform/FolderLock.h"
#include "settings/obj_MyTransLang.h"

#include <QRandomGenerator>

namespace qv {

namespace {

constexpr int kSalvageNames = 50;

// folder + "/Data" + a number 0..49 that is not taken; "" when every one is.
QString FreeSalvagePath(IFiles& files, const QString& folder) {
    const int first = int(QRandomGenerator::global()->bounded(kSalvageNames));
    for (int i = 0; i < kSalvageNames; ++i) {
        const QString path =
            folder + QStringLiteral("/Data") + QString::number((first + i) % kSalvageNames);
        if (!files.exists(path))
            return path;
    }
    return QString();
}

// Whether the volume lacks the room to write a plain copy of one of the files (relative to
// folder), with some to spare for the file system's own needs.
bool LacksRoomFor(IFiles& files, IVolumes& volumes, const QString& folder,
                  const QStringList& relativePaths) {
    constexpr qint64 kSpare = 1024 * 1024;
    qint64 free = 0;
    if (!volumes.freeBytes(folder, free))
        return false;
    for (const QString& relative : relativePaths) {
        DirEntry entry;
        if (files.entry(folder + '/' + relative, entry) && entry.size + kSpare > free)
            return true;
    }
    return false;
}

QString RelativeTo(const QString& folder, const QString& path) {
    return path.startsWith(folder + '/') ? path.mid(folder.size() + 1) : path;
}

} // namespace

bool TObjsImp::Unprotect(TUnlockParams request, QStringList& errors, IProgressView* view) {
    m_refusal = TRefusal::None;
    const QString folder = NormalizedFolder(request.FolderPath);
    TUnprotectSession session;
    {
        FolderLock lock(*m_platform.locks, folder);
        if (lock.busy()) {
            errors.append(Msg_Qv_FolderBusy);
            return false;
        }
        ConfinedFolder confined(*m_platform.files, folder);
        const bool done = UnprotectLocked(request, folder, session, errors, view);
        if (!done || request.Mode != UM_Temporary || !m_temporary)
            return done;
    }
    // The folder is an ordinary one again; the temporary mode protects it anew later, which
    // takes the lock itself.
    m_temporary(*this, session, errors, view);
    return true;
}

bool TObjsImp::UnprotectLocked(const TUnlockParams& request, const QString& folder,
                               TUnprotectSession& session, QStringList& errors,
                               IProgressView* view) {
    IFiles& files = *m_platform.files;
    if (!UnprotectableFolder(folder, errors))
        return false;
    StoreRootAccess access(m_platform, folder);
    if (!OpenStore(folder, errors) || !CheckRecord(request, folder, session, errors))
        return false;
    // Refused before the data is decrypted, so the folder stays as it was.
    if (request.Mode == UM_Explore && !m_explore) {
        errors.append(Msg_MFun_FailCreateImageFile);
        return false;
    }
    if (!files.isFolder(session.DataFolder + '/'))
        return Recover(folder, session, errors, access);

    QStringList stillEncrypted;
    if (!DecryptData(session, stillEncrypted, errors, view))
        return false;
    if (request.Mode == UM_Explore) {
        if (!stillEncrypted.isEmpty())
            errors.append(FailureLine(stillEncrypted));
        return m_explore(*this, session, errors, view);
    }
    return GiveContentsBack(session, stillEncrypted, errors, access);
}

bool TObjsImp::OpenStore(const QString& folder, QStringList& errors) {
    ResolveStoreNames(m_platform, folder);
    // A store reached through a link, or with a file where a folder belongs, is nobody's we
    // know: nothing is touched.
    if (!StoreChainIsPlain(m_platform, folder)) {
        errors.append(Msg_MFun_ErrorWhenDecrypt);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    // Data of the older direct layout that could not move into an existing veil stays where it
    // is; the next attempt moves it. Salvaging around it would take the veil and its record
    // and leave the data behind. (Without a veil, the salvage takes the data itself.)
    const QString stranded = GuardPath(folder) + '/' + DefaultDataName();
    if (!m_platform.files->isFolder(DataFolderPath(folder)) &&
        m_platform.files->isFolder(VeilPath(folder)) && m_platform.files->isFolder(stranded)) {
        errors.append(Msg_MFun_ErrorWhenDecrypt);
        errors.append(FailureLine({RelativeTo(folder, stranded)}));
        return false;
    }
    // A write cut short by a kill may have left a temporary name beside the store's own files;
    // only the program writes there. The folder and the data are the user's and are left alone.
    for (const QString& place :
         {StoreRootPath(folder), GuardPath(folder), ParentFolder(DataFolderPath(folder))})
        RemoveTemporaryFiles(*m_platform.files, place);
    return true;
}

bool TObjsImp::UnprotectableFolder(const QString& folder, QStringList& errors) {
    if (folder.isEmpty() || !m_platform.files->isFolder(folder)) {
        errors.append(Msg_MFun_FolderNotExist);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    // An ordinary folder has nothing to give back; it is left exactly as it is.
    if (!IsProtected(m_platform, folder)) {
        errors.append(Msg_MFun_ErrorWhenDecrypt);
        errors.append(QStringLiteral("Not exists:FLast"));
        m_refusal = TRefusal::FolderState;
        return false;
    }
    return true;
}

bool TObjsImp::CheckRecordState(const QString& folder, TLockInfo& info, bool& found,
                                QStringList& errors) {
    const QString data = DataFolderPath(folder);
    int recordBytes = 0;
    found = ReadInfoFile(m_platform, GetInfoFilePath(m_platform, folder), info, &recordBytes);
    // Without a record that holds the digest the password cannot be checked; while files are
    // encrypted that is damage, not a store without a password.
    if ((!found || recordBytes < LockInfoLayout::ShortDigest) && m_platform.files->isFolder(data) &&
        HoldsEncryptedFile(m_platform, data)) {
        errors.append(Msg_MFun_ErrorWhenDecrypt);
        errors.append(Msg_Qv_DamagedInfo);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    const QString own = QString::fromLatin1(kProgramVersion);
    if (found && !VersionAllowsUnprotect(info.Version, own)) {
        errors.append(VersionRefusedText(info.Version, own));
        m_refusal = TRefusal::FolderState;
        return false;
    }
    return true;
}

bool TObjsImp::CheckUnprotectable(const QString& path, QStringList& errors) {
    m_refusal = TRefusal::None;
    const QString folder = NormalizedFolder(path);
    FolderLock lock(*m_platform.locks, folder);
    if (lock.busy()) {
        errors.append(Msg_Qv_FolderBusy);
        return false;
    }
    ConfinedFolder confined(*m_platform.files, folder);
    if (!UnprotectableFolder(folder, errors))
        return false;
    StoreRootAccess access(m_platform, folder);
    if (!OpenStore(folder, errors))
        return false;
    TLockInfo info;
    bool found = false;
    if (!CheckRecordState(folder, info, found, errors))
        return false;
    // A level this program has no strategy for.
    if (info.Strength > EM_Blowfish) {
        errors.append(Msg_MFun_VersionNotSame);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    return true;
}

bool TObjsImp::CheckRecord(const TUnlockParams& request, const QString& folder,
                           TUnprotectSession& session, QStringList& errors) {
    const QString data = DataFolderPath(folder);
    TLockInfo info;
    bool found = false;
    if (!CheckRecordState(folder, info, found, errors))
        return false;

    // Cut as Protect cuts it, so that an over-long password still opens what it protected.
    QString password = ShortStringValue(request.Password, LockInfoLayout::PswDigestCap);
    if (found && !info.PswDigest.isEmpty()) {
        const QString fullWidth = FullWidthVariant(password);
        const QString doubleByte = DoubleByteVariant(password);
        if (PasswordMatches(fullWidth, info.PswDigest))
            password = fullWidth;
        else if (PasswordMatches(doubleByte, info.PswDigest))
            password = doubleByte;
        if (!PasswordMatches(password, info.PswDigest)) {
            errors.append(Msg_MFun_WrongPswUseRestor);
            m_refusal = TRefusal::WrongPassword;
            return false;
        }
    }
    session.Folder = folder;
    session.DataFolder = data;
    session.TypedPassword = request.Password;
    session.Password = password;
    session.Info = info;
    session.InfoFound = found;

    // A level this program has no strategy for: nothing is touched.
    if (info.Strength > EM_Blowfish) {
        errors.append(Msg_MFun_VersionNotSame);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    return true;
}

bool TObjsImp::DecryptData(const TUnprotectSession& session, QStringList& stillEncrypted,
                           QStringList& errors, IProgressView* view) {
    const QString& data = session.DataFolder;
    const int strength = session.Info.Strength;
    if (strength == EM_Hide)
        return true;
    stillEncrypted = DecryptFolder(data, strength, session.Password, view);
    if (TEncryption* strategy = Strategy()) {
        strategy->FinishPending();
        // Records of cut-short work that could not be applied: files there may be neither
        // plain nor protected, and only the records can put them right, so nothing leaves
        // the store.
        QStringList unresolved;
        for (const QString& path : Unresolved())
            unresolved.append(path == data ? QStringLiteral(".") : RelativeTo(data, path));
        if (!unresolved.isEmpty()) {
            errors.append(Msg_MFun_ErrorWhenDecrypt);
            errors.append(FailureLine(unresolved));
            return false;
        }
    }
    // Cut short, or kept out of a folder it could not list, the walk left files encrypted
    // that it never saw: they stay in the store with the rest, and the next unprotect
    // finishes the work.
    if ((m_progress.Stopped() || WalkIncomplete()) && !stillEncrypted.isEmpty()) {
        errors.append(FailureLine(stillEncrypted));
        return false;
    }
    // Files left encrypted for want of room are decrypted by a later unprotect once there
    // is room; moved out of the store they could not be. So the data stays. Other causes
    // (a file in use, a damaged file) may never pass, and must not hold the rest back.
    if (!stillEncrypted.isEmpty() &&
        LacksRoomFor(*m_platform.files, *m_platform.volumes, data, stillEncrypted)) {
        errors.append(Msg_MFun_NoEnoughDiskSpace);
        errors.append(FailureLine(stillEncrypted));
        return false;
    }
    return true;
}

bool TObjsImp::GiveContentsBack(const TUnprotectSession& session, const QStringList& stillEncrypted,
                                QStringList& errors, StoreRootAccess& access) {
    IFiles& files = *m_platform.files;
    const QString& folder = session.Folder;
    const QString& data = session.DataFolder;
    // The program's own files go first, so the user's own desktop.ini, .hidden or .directory
    // and an item named like the program copy come back under their own names.
    const QString root = StoreRootPath(folder);
    RemoveFolderDesktopFiles(m_platform, folder);
    (void)files.setHidden(root, false); // cosmetic: the store root is shown while the contents move
    const QString programName = LastPathElement(m_platform.system->programPath());
    if (!programName.isEmpty() && files.exists(data + '/' + programName) &&
        IsOwnProgramCopy(folder, programName))
        // If it stays, the user's item of that name is named in notMoved.
        (void)files.removeFile(folder + '/' + programName);

    QStringList notMoved;
    MoveContents(m_platform, data, folder, {}, {}, &notMoved);
    const QString systemText = files.lastErrorText();
    // A folder that cannot be flushed is not a failure: the moves are renames, each atomic.
    (void)files.syncFolder(folder);
    (void)files.syncFolder(data);
    if (!stillEncrypted.isEmpty())
        errors.append(FailureLine(stillEncrypted));
    if (!notMoved.isEmpty()) {
        // The folder stays protected with what did not move; a later unprotect takes the rest.
        (void)files.setHidden(root, true); // cosmetic: the folder stays protected either way
        errors.append(FailureLine(notMoved));
        if (!systemText.isEmpty())
            errors.append(systemText);
        return false;
    }
    // The data is out; leftovers of the store need not be locked away again.
    access.keepOpen();
    if (!files.removeFolder(data)) {
        errors.append(Msg_MFun_FailClearEncryptInfo);
        return false;
    }
    // The folder's own desktop files went before the move, so a user's that came back stays.
    if (!TearDownStore(folder, ParentFolder(data), false))
        errors.append(Msg_MFun_FailClearEncryptInfo);
    return true;
}

bool TObjsImp::TearDownStore(const QString& folder, const QString& from, bool folderDesktopFiles) {
    IFiles& files = *m_platform.files;
    const QString root = StoreRootPath(folder);
    // Both places a record may lie: the veil folder and, in the direct layout, the guard.
    // Best effort (one of the two is usually absent): a record that stays keeps its folder,
    // which RemoveEmptyFolders reports.
    (void)files.removeFile(InfoFileInVeilPath(folder));
    (void)files.removeFile(GuardPath(folder) + '/' + StoreNames().InfoName);
    // Only the desktop files this program wrote go; a user's own stay.
    RemoveStoreRootDesktopIni(m_platform, root);
    if (folderDesktopFiles)
        RemoveFolderDesktopFiles(m_platform, folder);
    // Best effort: the folder's own attributes, not the user's data.
    (void)files.setPlainAttributes(folder);
    return RemoveEmptyFolders(m_platform, root, from, true);
}

bool TObjsImp::Recover(const QString& folder, const TUnprotectSession& session, QStringList& errors,
                       StoreRootAccess& access) {
    IFiles& files = *m_platform.files;
    const QString root = StoreRootPath(folder);
    const QString guard0 = root + '/' + DefaultGuardName();
    const QStringList variants = VeilVariantNames();
    const QString lastF = DefaultDataName();
    // Where earlier versions kept the data, in the order they are tried.
    const QStringList candidates = {
        guard0 + '/' + DefaultVeilName(),
        guard0 + '/' + variants.value(0) + '/' + lastF,
        guard0 + '/' + variants.value(1) + '/' + lastF,
        guard0 + '/' + variants.value(0),
        guard0 + '/' + lastF,
    };
    const QString data = session.DataFolder;

    for (const QString& candidate : candidates) {
        if (!files.isFolder(candidate + '/'))
            continue;
        // Every Data name taken counts as a failed move: the store stays as it is.
        const QString target = FreeSalvagePath(files, folder);
        if (target.isEmpty() || !files.move(candidate, target)) {
            errors.append(FailureLine({RelativeTo(folder, candidate)}));
            return false;
        }
        (void)files.syncFolder(folder); // not flushed is not a failure: the rename is atomic
        access.keepOpen();
        TearDownStore(folder, ParentFolder(data), true);
        // The salvaged files were not decrypted; unless they are known to be plain, say how
        // to get them back.
        if (!session.InfoFound || session.Info.Strength != EM_Hide)
            errors.append(Msg_FolderRecoverFromError);
        return true;
    }

    // What is left in the store is not known to be ours: it stays, and stays reachable.
    access.keepOpen();
    TearDownStore(folder, data, true);
    errors.append(Msg_MFun_ErrorWhenDecrypt);
    errors.append(QStringLiteral("Not exists:FLast"));
    return false;
}

} // namespace qv

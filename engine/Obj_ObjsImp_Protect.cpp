#include "engine/Obj_ObjsImp.h"

#include "crypto/TextDigests.h"
#include "engine/MyCommonFuns.h"
#include "platform/FolderLock.h"
#include "settings/obj_MyTransLang.h"

#include <cstring>
#include <optional>

namespace qv {

namespace {

// Names of older stores: never the user's, wherever they are.
QStringList LegacyStoreNames() {
    return {QStringLiteral("Thumbs.dn"), QStringLiteral("Hushcrate")};
}

// Names that belong to the system at the root of a volume and to the user anywhere else.
QStringList VolumeRootSystemNames() {
    return QStringList{QStringLiteral("Autorun.inf"),
                       QStringLiteral("$RECYCLE.BIN"),
                       QStringLiteral("System Volume Information"),
                       QStringLiteral("RECYCLER"),
                       QStringLiteral("recycle"),
                       QStringLiteral("Windows")} +
           VolumeSystemItemNames();
}

// Whether two regular files hold the same bytes.
bool SameContent(IFiles& files, const QString& a, const QString& b) {
    std::unique_ptr<IFile> first = files.open(a, OpenMode::Read);
    std::unique_ptr<IFile> second = files.open(b, OpenMode::Read);
    if (!first || !second || first->size() < 0 || first->size() != second->size())
        return false;
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray x(kChunk, '\0'), y(kChunk, '\0');
    for (;;) {
        const qint64 got = ReadFully(*first, x.data(), kChunk);
        if (got < 0 || ReadFully(*second, y.data(), kChunk) != got)
            return false;
        if (got == 0)
            return true;
        if (std::memcmp(x.constData(), y.constData(), size_t(got)) != 0)
            return false;
    }
}

} // namespace

bool TObjsImp::Protect(TLockInfo info, QStringList& errors, IProgressView* view) {
    // A level without a strategy would leave a store that no unprotect could open; it is
    // refused before anything changes.
    if (info.Strength < EM_Hide || info.Strength > EM_Blowfish)
        throw ENoEncryptionSelected();

    m_refusal = TRefusal::None;
    const QString folder = NormalizedFolder(info.FolderPath);
    if (!ProtectableFolder(folder, errors))
        return false;
    // Held for the whole operation: a second run would otherwise take our half-built store
    // for a leftover and tear it down, or move files under our feet. A missing folder cannot
    // be locked; the checks below report it.
    FolderLock lock(*m_platform.locks, folder);
    if (lock.busy()) {
        errors.append(Msg_Qv_FolderBusy);
        return false;
    }
    // Nothing below the folder is reached through a link: one planted there cannot lead the
    // work elsewhere.
    ConfinedFolder confined(*m_platform.files, folder);
    info.FolderPath = folder;
    return ProtectLocked(info, folder, errors, view);
}

bool TObjsImp::ProtectableFolder(const QString& folder, QStringList& errors) {
    if (folder.isEmpty()) {
        errors.append(Msg_MFun_FolderNotExist);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    // Moving the contents of "/", a system folder or the home folder would break the system.
    if (IsSystemFolderForProtect(m_platform, folder)) {
        errors.append(Msg_MFun_NotAllowEncryptUpperFolder);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    // A store's contents are another folder's protected data: protecting them again would tie
    // them to a second password and break the outer folder's unprotect.
    if (LiesInsideStore(m_platform, folder)) {
        errors.append(Msg_MFun_NotAllowEncryptUpperFolder);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    return true;
}

bool TObjsImp::ProtectableStore(const QString& folder, QStringList& errors) {
    // A store name taken by a link or a file is nobody's store we know: nothing is touched.
    if (!StoreChainIsPlain(m_platform, folder)) {
        errors.append(Msg_MFun_FailCreatEncryptArea);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    if (IsProtected(m_platform, folder)) {
        errors.append(Msg_MFun_FolderHaveEncrypted);
        m_refusal = TRefusal::FolderState;
        // An empty store left by an earlier failure goes, so the next attempt can succeed;
        // anything with content in it stays.
        StoreRootAccess access(m_platform, folder);
        RemoveEmptyFolders(m_platform, StoreRootPath(folder), ParentFolder(DataFolderPath(folder)),
                           true);
        return false;
    }
    return true;
}

bool TObjsImp::CheckProtectable(const QString& path, QStringList& errors) {
    m_refusal = TRefusal::None;
    const QString folder = NormalizedFolder(path);
    if (!ProtectableFolder(folder, errors))
        return false;
    if (!m_platform.files->isFolder(folder)) {
        errors.append(Msg_MFun_FolderNotExist);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    FolderLock lock(*m_platform.locks, folder);
    if (lock.busy()) {
        errors.append(Msg_Qv_FolderBusy);
        return false;
    }
    ConfinedFolder confined(*m_platform.files, folder);
    ResetStoreNames();
    StoreNames().Veil = VeilNameForFileSystem(FileSystemName(m_platform, folder));
    return ProtectableStore(folder, errors);
}

bool TObjsImp::ProtectLocked(TLockInfo& info, const QString& folder, QStringList& errors,
                             IProgressView* view) {
    IFiles& files = *m_platform.files;

    // The password as the record would carry it.
    const QString password = ShortStringValue(info.PswDigest, LockInfoLayout::PswDigestCap);
    info.PswDigest = ShortStringValue(PasswordDigest(password), LockInfoLayout::PswDigestCap);
    info.ShortDigest = ShortStringValue(ShortFormDigest(password), LockInfoLayout::ShortDigestCap);
    const int strength = info.Strength;

    ResetStoreNames();
    StoreNames().Veil = VeilNameForFileSystem(FileSystemName(m_platform, folder));

    const QString root = StoreRootPath(folder);
    const QString data = DataFolderPath(folder);
    const QString infoFile = InfoFileInVeilPath(folder);
    const QString programName = LastPathElement(m_platform.system->programPath());

    if (!ProtectableStore(folder, errors))
        return false;
    if (!HasRoomForProgram(m_platform, folder)) {
        errors.append(Msg_MFun_NoEnoughDiskSpace);
        return false;
    }
    if (!files.isFolder(folder)) {
        errors.append(Msg_MFun_FolderNotExist);
        m_refusal = TRefusal::FolderState;
        return false;
    }
    qint64 megabytes = 0;
    if (FreeMegabytes(m_platform, folder, megabytes) && megabytes < 3) {
        errors.append(Msg_MFun_NoEnoughDiskSpace);
        return false;
    }
    // File managers here do not hold a folder's contents against moves: no windows to close.
    if (!ShortNamesEnabled(m_platform)) {
        // Linux needs no short names and never reports them off, so there is no system setting
        // to correct and no second instance to start.
        errors.append(Msg_CorrectNtfsSetting);
        return false;
    }

    if (!ForceFolders(m_platform, data)) {
        RemoveEmptyFolders(m_platform, root, data, true);
        errors.append(Msg_MFun_FailCreatEncryptArea);
        return false;
    }
    if (!WriteInfoFile(m_platform, infoFile, info)) {
        RemoveEmptyFolders(m_platform, root, data, true);
        errors.append(Msg_MFun_FileWriteFileInfo);
        return false;
    }

    // From here on nothing fails the operation: the store holds a valid record, so whatever
    // has been moved in can be taken out again by an unprotect.
    // Everything of the user's goes in, dot items and a user's own desktop.ini included; the
    // program's own files are written after the move, so nothing of ours is mistaken for the
    // user's and nothing of the user's for ours.
    QStringList stay = LegacyStoreNames();
    stay.append(StoreNames().Root);
    if (m_platform.volumes->mountPointOf(folder) == folder)
        stay.append(VolumeRootSystemNames());
    if (IsOwnProgramCopy(folder, programName))
        stay.append(programName);
    QStringList notMoved;
    MoveContents(m_platform, folder, data, stay, {}, &notMoved);
    // A folder that cannot be flushed is not a failure: the moves are renames, each atomic.
    (void)files.syncFolder(data);
    (void)files.syncFolder(folder);
    // Whatever is still beside the store (an item that could not move, or one that appeared
    // meanwhile) stays readable and is named.
    QList<DirEntry> left;
    if (files.list(folder, left)) {
        for (const DirEntry& entry : std::as_const(left))
            if (!stay.contains(entry.name) && !notMoved.contains(entry.name))
                notMoved.append(entry.name);
    }
    if (info.ProgramCopy == 1)
        PlaceProgramCopy(folder, programName);
    if (info.FolderIcon == 1)
        WriteFolderDesktopIni(m_platform, folder, info, Encrypt_Sign, m_folderIconName);
    WriteStoreRootDesktopIni(m_platform, root);
    if (!notMoved.isEmpty())
        errors.append(FailureLine(notMoved));

    // Encryption may take long, and a sleeping machine or a user walking away does not wait for
    // it: the store is locked first, and the walk reaches the files through the folder above
    // the data, held while the root could still be entered. Where that folder cannot be held
    // the root is locked after the walk, as the walk needs it open.
    std::optional<HeldFolder> held;
    if (strength != EM_Hide)
        held.emplace(files, ParentFolder(data));
    const bool lockedEarly =
        (strength == EM_Hide || held->held()) && LockStoreRoot(m_platform, folder);
    if (lockedEarly && m_storeLocked)
        m_storeLocked();
    if (strength != EM_Hide) {
        QStringList plain = EncryptFolder(data, strength, password, view);
        // Work the strategy held back is done before the result is told; a file whose
        // protection could not be flushed was put back to plain and is named with the rest.
        if (TEncryption* strategy = Strategy()) {
            strategy->FinishPending();
            for (const QString& path : strategy->TakeLateFailures())
                plain.append(path.startsWith(data + '/') ? path.mid(data.size() + 1) : path);
        }
        if (!plain.isEmpty())
            errors.append(FailureLine(plain));
    }

    held.reset();
    if (!lockedEarly && LockStoreRoot(m_platform, folder) && m_storeLocked)
        m_storeLocked();
    return true;
}

bool TObjsImp::IsOwnProgramCopy(const QString& folder, const QString& programName) {
    if (programName.isEmpty())
        return false;
    IFiles& files = *m_platform.files;
    const QString program = m_platform.system->programPath();
    const QString target = folder + '/' + programName;
    return NormalizedFolder(program) == target ||
           (files.isFile(target) && SameContent(files, program, target));
}

void TObjsImp::PlaceProgramCopy(const QString& folder, const QString& programName) {
    IFiles& files = *m_platform.files;
    const QString target = folder + '/' + programName;
    if (programName.isEmpty() || IsOwnProgramCopy(folder, programName))
        return; // the program runs from this very folder, or its copy is already there
    // A user's item of that name went into the store with the rest; one that could not stays
    // and no copy is placed.
    if (files.exists(target))
        return;
    // Best effort: the folder is protected without the copy.
    (void)files.copyFile(m_platform.system->programPath(), target);
}

} // namespace qv

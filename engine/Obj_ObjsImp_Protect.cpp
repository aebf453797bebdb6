#include "engine/Obj_ObjsImp.h"

#include "crypto/TextDigests.h"
#include "engine/MyCommonFuns.h"
#include "platform/FolderLock.h"
#include "settings/obj_MyTransLang.h"

#include <cstring>

namespace qv {

namespace {

// Top-level names of a folder that protection leaves where they are; the program's own file
// name goes in the fourth place.
QStringList ProtectExclusions(const QString& programName) {
    return {QStringLiteral("Autorun.inf"),  QStringLiteral("desktop.ini"),
            QStringLiteral("Thumbs.ms"),    programName,
            QStringLiteral("$RECYCLE.BIN"), QStringLiteral("System Volume Information"),
            QStringLiteral("Hushcrate"),    QStringLiteral("RECYCLER"),
            QStringLiteral("recycle"),      QStringLiteral("Windows"),
            QStringLiteral("Thumbs.dn")};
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

    const QString folder = NormalizedFolder(info.FolderPath);
    if (folder.isEmpty()) {
        errors.append(Msg_MFun_FolderNotExist);
        return false;
    }
    // Moving the contents of "/", a system folder or the home folder would break the system.
    if (IsSystemFolderForProtect(m_platform, folder)) {
        errors.append(Msg_MFun_NotAllowEncryptUpperFolder);
        return false;
    }
    // Held for the whole operation: a second run would otherwise take our half-built store
    // for a leftover and tear it down, or move files under our feet. A missing folder cannot
    // be locked; the checks below report it.
    FolderLock lock(folder);
    if (lock.busy()) {
        errors.append(QString::fromLatin1(kFolderBusyText));
        return false;
    }
    info.FolderPath = folder;
    return ProtectLocked(info, folder, errors, view);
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

    if (IsProtected(m_platform, folder)) {
        errors.append(Msg_MFun_FolderHaveEncrypted);
        // An empty store left by an earlier failure goes, so the next attempt can succeed;
        // anything with content in it stays.
        StoreRootAccess access(m_platform, folder);
        RemoveEmptyFolders(m_platform, root, ParentFolder(data), true);
        return false;
    }
    if (!HasRoomForProgram(m_platform, folder)) {
        errors.append(Msg_MFun_NoEnoughDiskSpace);
        return false;
    }
    if (!files.isFolder(folder)) {
        errors.append(Msg_MFun_FolderNotExist);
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

    // What an earlier run cut short by a kill was writing here is not the user's.
    RemoveTemporaryFiles(files, folder);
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
    if (info.FolderIcon == 1)
        WriteFolderDesktopIni(m_platform, folder, info, Encrypt_Sign);
    WriteStoreRootDesktopIni(m_platform, root);
    if (info.ProgramCopy == 1)
        PlaceProgramCopy(folder, programName, data);

    QStringList notMoved;
    MoveContents(m_platform, folder, data, ProtectExclusions(programName), {}, &notMoved);
    files.syncFolder(data);
    files.syncFolder(folder);
    if (!notMoved.isEmpty())
        errors.append(FailureLine(notMoved));

    if (strength != EM_Hide) {
        QStringList plain = EncryptFolder(data, strength, password, view);
        // Work the strategy held back is done before the store is locked; a file whose
        // protection could not be flushed was put back to plain and is named with the rest.
        if (TEncryption* strategy = Strategy()) {
            strategy->FinishPending();
            for (const QString& path : strategy->TakeLateFailures())
                plain.append(path.startsWith(data + '/') ? path.mid(data.size() + 1) : path);
        }
        if (!plain.isEmpty())
            errors.append(FailureLine(plain));
    }

    LockStoreRoot(m_platform, folder);
    return true;
}

void TObjsImp::PlaceProgramCopy(const QString& folder, const QString& programName,
                                const QString& dataFolder) {
    IFiles& files = *m_platform.files;
    const QString program = m_platform.system->programPath();
    const QString target = folder + '/' + programName;
    if (programName.isEmpty() || NormalizedFolder(program) == target)
        return; // the program runs from this very folder
    if (files.exists(target)) {
        // A folder or link under the program's name is the user's; so is a file that is not a
        // copy of this program. Such a file goes into the store with the rest instead of being
        // overwritten; when it cannot, no copy is placed.
        if (!files.isFile(target))
            return;
        if (!SameContent(files, program, target) &&
            !files.move(target, dataFolder + '/' + programName))
            return;
    }
    files.copyFile(program, target);
}

} // namespace qv

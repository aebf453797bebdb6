#include "engine/Obj_ObjsImp.h"

#include "crypto/TextDigests.h"
#include "engine/MyCommonFuns.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

// ---------------------------------------------------------------------------------------------
// Fixed-layout records.

namespace {

void PutShortString(QByteArray& record, int offset, int capacity, const QString& text) {
    const QByteArray bytes = ToAnsiCut(text, capacity);
    record[offset] = char(quint8(bytes.size()));
    std::memcpy(record.data() + offset + 1, bytes.constData(), size_t(bytes.size()));
}

QString GetShortString(const QByteArray& record, int offset, int capacity) {
    const int length = std::min(int(quint8(record[offset])), capacity);
    return FromAnsi(record.mid(offset + 1, length));
}

// bytes cut or zero-padded to size.
QByteArray Padded(const QByteArray& bytes, int size) {
    QByteArray out = bytes.left(size);
    if (out.size() < size)
        out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

} // namespace

QString ShortStringValue(const QString& text, int capacity) {
    return FromAnsi(ToAnsiCut(text, capacity));
}

QByteArray BuildLockInfo(const TLockInfo& info) {
    using L = LockInfoLayout;
    QByteArray record(L::Size, '\0');
    PutShortString(record, L::FolderPath, L::FolderPathCap, info.FolderPath);
    PutShortString(record, L::PswDigest, L::PswDigestCap, info.PswDigest);
    PutShortString(record, L::ShortDigest, L::ShortDigestCap, info.ShortDigest);
    record[L::Strength] = char(quint8(info.Strength));
    record[L::FolderIcon] = char(quint8(info.FolderIcon));
    record[L::ProgramCopy] = char(quint8(info.ProgramCopy));
    PutShortString(record, L::PswHint, L::PswHintCap, info.PswHint);
    qToLittleEndian<qint32>(info.IconIndex, record.data() + L::IconIndex);
    PutShortString(record, L::IconFile, L::IconFileCap, info.IconFile);
    PutShortString(record, L::Version, L::VersionCap, info.Version);
    PutShortString(record, L::EmailDigest, L::EmailDigestCap, info.EmailDigest);
    PutShortString(record, L::RetrievalToken, L::RetrievalTokenCap, info.RetrievalToken);
    return record;
}

bool ParseLockInfo(const QByteArray& bytes, TLockInfo& info) {
    using L = LockInfoLayout;
    const QByteArray record = Padded(bytes, L::Size);
    info.FolderPath = GetShortString(record, L::FolderPath, L::FolderPathCap);
    info.PswDigest = GetShortString(record, L::PswDigest, L::PswDigestCap);
    info.ShortDigest = GetShortString(record, L::ShortDigest, L::ShortDigestCap);
    info.Strength = quint8(record[L::Strength]);
    info.FolderIcon = quint8(record[L::FolderIcon]);
    info.ProgramCopy = quint8(record[L::ProgramCopy]);
    info.PswHint = GetShortString(record, L::PswHint, L::PswHintCap);
    info.IconIndex = qFromLittleEndian<qint32>(record.constData() + L::IconIndex);
    info.IconFile = GetShortString(record, L::IconFile, L::IconFileCap);
    info.Version = GetShortString(record, L::Version, L::VersionCap);
    info.EmailDigest = GetShortString(record, L::EmailDigest, L::EmailDigestCap);
    info.RetrievalToken = GetShortString(record, L::RetrievalToken, L::RetrievalTokenCap);
    return bytes.size() >= L::Size;
}

QByteArray BuildUnlockParams(const TUnlockParams& params) {
    using L = UnlockParamsLayout;
    QByteArray record(L::Size, '\0');
    PutShortString(record, L::FolderPath, L::FolderPathCap, params.FolderPath);
    PutShortString(record, L::Password, L::PasswordCap, params.Password);
    record[L::Mode] = char(quint8(params.Mode));
    return record;
}

bool ParseUnlockParams(const QByteArray& bytes, TUnlockParams& params) {
    using L = UnlockParamsLayout;
    const QByteArray record = Padded(bytes, L::Size);
    params.FolderPath = GetShortString(record, L::FolderPath, L::FolderPathCap);
    params.Password = GetShortString(record, L::Password, L::PasswordCap);
    params.Mode = quint8(record[L::Mode]);
    return bytes.size() >= L::Size;
}

// ---------------------------------------------------------------------------------------------
// Store names.

QString DefaultStoreRootName() {
    return QStringLiteral("Thumbs.ms");
}
QString DefaultGuardName() {
    return QStringLiteral("com1.{d3e34b21-9d75-101a-8c3d-00aa001a1652}");
}
QString DefaultVeilName() {
    return QString::fromUtf16(u"\u007F\u007F\uE347\u00E3..");
}
QString ExFatVeilName() {
    return QString::fromUtf16(u"\u007F\u007F\uE347");
}
QString DefaultInfoName() {
    return QStringLiteral("System.db");
}
QString DefaultDataName() {
    return QStringLiteral("LastF");
}

QString VeilNameForFileSystem(const QString& fileSystem) {
    return fileSystem.compare(QLatin1String("EXFAT"), Qt::CaseInsensitive) == 0 ? ExFatVeilName()
                                                                                : DefaultVeilName();
}

QStringList VeilVariantNames() {
    return {QString::fromUtf16(u"\uE347 .."),
            QString(13, QChar(0x7F)) + QString::fromUtf16(u"\u00E3..")};
}

TStoreNames& StoreNames() {
    static TStoreNames names{DefaultStoreRootName(), DefaultGuardName(), DefaultVeilName(),
                             DefaultInfoName(), DefaultDataName()};
    return names;
}

void ResetStoreNames() {
    StoreNames() = TStoreNames{DefaultStoreRootName(), DefaultGuardName(), DefaultVeilName(),
                               DefaultInfoName(), DefaultDataName()};
}

QString StoreRootPath(const QString& folder) {
    return folder + '/' + StoreNames().Root;
}
QString GuardPath(const QString& folder) {
    return StoreRootPath(folder) + '/' + StoreNames().Guard;
}
QString VeilPath(const QString& folder) {
    return GuardPath(folder) + '/' + StoreNames().Veil;
}
QString DataFolderPath(const QString& folder) {
    return VeilPath(folder) + '/' + StoreNames().Data;
}
QString InfoFileInVeilPath(const QString& folder) {
    return VeilPath(folder) + '/' + StoreNames().InfoName;
}

namespace {

// The name an entry is reached by.
QString ReachableName(const DirEntry& entry) {
    return entry.shortName.isEmpty() ? entry.name : entry.shortName;
}

// A folder named like the data folder is never a veil folder, whatever else the guard holds.
bool IsDataFolderName(const QString& name) {
    return name.contains(DefaultDataName(), Qt::CaseInsensitive);
}

} // namespace

QString FindEntryName(const Platform& p, const QString& dir, const QString& wanted,
                      const QString& alternative, EntryKind kind, bool exactAlternative) {
    QString result = wanted;
    QList<DirEntry> entries;
    if (!p.files->list(dir, entries))
        return result;
    for (const DirEntry& entry : std::as_const(entries)) {
        if (entry.name.startsWith('.') || entry.kind != kind)
            continue;
        const bool isWanted = entry.name == wanted;
        const bool taken =
            alternative.isEmpty() || isWanted ||
            (exactAlternative ? entry.name == alternative : entry.name.contains(alternative));
        if (!taken)
            continue;
        result = ReachableName(entry);
        if (isWanted)
            break;
    }
    return result;
}

QString FindStoreRoot(const Platform& p, const QString& folder, const QString& guard,
                      const QString& defaultRoot) {
    if (p.files->isFolder(folder + '/' + defaultRoot + '/' + guard + '/'))
        return defaultRoot;
    QList<DirEntry> entries;
    if (!p.files->list(folder, entries))
        return defaultRoot;
    for (const DirEntry& entry : std::as_const(entries)) {
        if (entry.kind == EntryKind::Folder &&
            p.files->isFolder(folder + '/' + entry.name + '/' + guard + '/'))
            return entry.name;
    }
    return defaultRoot;
}

void ResolveStoreNames(const Platform& p, const QString& folder) {
    ResetStoreNames();
    TStoreNames& n = StoreNames();
    n.Root = FindStoreRoot(p, folder, n.Guard, DefaultStoreRootName());
    n.Guard = FindEntryName(p, StoreRootPath(folder), DefaultGuardName(), {}, EntryKind::Folder);
    n.Veil = FindEntryName(p, GuardPath(folder), DefaultVeilName(), {}, EntryKind::Folder);
    // A guard that holds only a data folder must not have that folder taken for its veil.
    if (IsDataFolderName(n.Veil))
        n.Veil = DefaultVeilName();
    n.InfoName = FindEntryName(p, VeilPath(folder), DefaultInfoName(), {}, EntryKind::File);
    n.Data = FindEntryName(p, VeilPath(folder), DefaultDataName(), {}, EntryKind::Folder);

    const QString guard = GuardPath(folder);
    if (!p.files->isFolder(guard + '/') || p.files->exists(DataFolderPath(folder)))
        return;

    // Direct layout: data folder and information file lie in the guard folder itself.
    n.Root = FindStoreRoot(p, folder, n.Guard, DefaultStoreRootName());
    n.Guard = FindEntryName(p, StoreRootPath(folder), DefaultGuardName(), {}, EntryKind::Folder);
    const QString guardNow = GuardPath(folder);
    QString veil;
    QList<DirEntry> entries;
    if (p.files->list(guardNow, entries)) {
        for (const DirEntry& entry : std::as_const(entries)) {
            if (entry.kind == EntryKind::Folder && !entry.name.startsWith('.') &&
                !IsDataFolderName(entry.name)) {
                veil = ReachableName(entry);
                break;
            }
        }
    }
    n.Data = FindEntryName(p, guardNow, DefaultDataName(), DefaultDataName(), EntryKind::Folder);
    const bool direct =
        p.files->isFolder(guardNow + '/' + n.Data) || p.files->isFile(guardNow + '/' + n.InfoName);
    if (veil.isEmpty()) {
        // With no veil folder at all, one is made for the direct layout's contents, named as a
        // new store on this volume would name it. Without it the moves below fail and the data
        // stays in the guard, where the salvage finds it.
        veil = direct ? VeilNameForFileSystem(FileSystemName(p, folder)) : DefaultVeilName();
        if (direct)
            (void)p.files->makeFolder(guardNow + '/' + veil + '/');
    }
    n.Veil = veil;
    const QString veilPath = VeilPath(folder);
    const QString dataInGuard = guardNow + '/' + n.Data;
    // Whether the move worked is read from the disk below.
    (void)p.files->move(dataInGuard, veilPath + '/' + n.Data);
    // An empty data folder only where the data is nowhere: one made beside data that failed to
    // move would hide it, and the unprotect would drop its record while it stays encrypted.
    // Whether it was made the lookup below tells.
    if (!p.files->exists(veilPath + '/' + n.Data) && !p.files->isFolder(dataInGuard))
        (void)p.files->makeFolder(veilPath + '/' + n.Data + '/');
    // A record left in the guard is still found: GetInfoFilePath looks there first.
    (void)p.files->move(guardNow + '/' + n.InfoName, veilPath + '/' + n.InfoName);
    n.Data = FindEntryName(p, veilPath, DefaultDataName(), {}, EntryKind::Folder);
}

bool IsStoreRoot(const Platform& p, const QString& folder) {
    const QString path = WithoutTrailingSlash(folder);
    if (p.files->isFolder(path + '/' + DefaultGuardName() + '/'))
        return true;
    // A store root locked after protection cannot be looked into, but it is still one.
    const QString name = LastPathElement(path);
    if (name != DefaultStoreRootName() && name != QLatin1String("Thumbs.dn") &&
        name != QLatin1String("Hushcrate"))
        return false;
    QList<DirEntry> entries;
    return p.files->isFolder(path) && !p.files->list(path, entries);
}

bool LiesInsideStore(const Platform& p, const QString& folder) {
    for (QString at = WithoutTrailingSlash(folder); !at.isEmpty(); at = ParentFolder(at)) {
        if (IsStoreRoot(p, at))
            return true;
        if (at == QLatin1String("/"))
            break;
    }
    return false;
}

bool StoreChainIsPlain(const Platform& p, const QString& folder) {
    const QString data = DataFolderPath(folder);
    const struct {
        QString path;
        bool folder;
    } chain[] = {{StoreRootPath(folder), true},
                 {GuardPath(folder), true},
                 {GuardPath(folder) + '/' + StoreNames().InfoName, false},
                 {VeilPath(folder), true},
                 {InfoFileInVeilPath(folder), false},
                 {data, true}};
    for (const auto& item : chain) {
        if (!p.files->exists(item.path)) {
            // Missing is fine, and so is a locked store root that hides the rest; a link or a
            // file on the way is not.
            const int error = p.files->lastError();
            if (error == ENOENT || error == EACCES)
                continue;
            return false;
        }
        if (item.folder ? !p.files->isFolder(item.path) : !p.files->isFile(item.path))
            return false;
    }
    return true;
}

bool IsProtected(const Platform& p, const QString& folder) {
    const QString root = FindStoreRoot(p, folder, DefaultGuardName(), DefaultStoreRootName());
    return p.files->isFolder(folder + '/' + root);
}

// ---------------------------------------------------------------------------------------------
// Information file.

QString GetInfoFilePath(const Platform& p, const QString& folder) {
    const QString direct = GuardPath(folder) + '/' + StoreNames().InfoName;
    if (p.files->isFile(direct))
        return direct;
    return InfoFileInVeilPath(folder);
}

TLockInfo ReadLockInfo(const Platform& p, const QString& folder, bool* found) {
    // Read before any operation holds the folder (the program copy's start), yet it may open
    // the store root and move an older layout: no link below the folder may lead elsewhere.
    ConfinedFolder confined(*p.files, folder);
    StoreRootAccess access(p, folder);
    ResolveStoreNames(p, folder);
    TLockInfo info;
    const bool read = ReadInfoFile(p, GetInfoFilePath(p, folder), info);
    if (found)
        *found = read;
    return info;
}

bool ReadInfoFile(const Platform& p, const QString& path, TLockInfo& info, int* bytesRead) {
    if (bytesRead)
        *bytesRead = 0;
    if (!p.files->exists(path))
        return false;
    std::unique_ptr<IFile> file = p.files->open(path, OpenMode::Read);
    if (!file)
        return false;
    QByteArray bytes(LockInfoLayout::Size, '\0');
    qint64 have = 0;
    while (have < LockInfoLayout::Size) {
        const qint64 got = file->read(bytes.data() + have, LockInfoLayout::Size - have);
        if (got <= 0)
            break;
        have += got;
    }
    (void)file->close(); // read only: nothing written can be lost at close
    if (bytesRead)
        *bytesRead = int(have);
    // The bytes present replace the record's; the rest of the record stays as it was.
    QByteArray record = BuildLockInfo(info);
    std::memcpy(record.data(), bytes.constData(), size_t(have));
    ParseLockInfo(record, info);
    return true;
}

bool WriteInfoFile(const Platform& p, const QString& path, const TLockInfo& info) {
    // Written beside the old file and renamed over it, with file and folder synced: a crash or
    // a full disk leaves the old record or none, never part of one.
    return p.files->writeFileAtomic(path, BuildLockInfo(info));
}

// ---------------------------------------------------------------------------------------------
// Password forms.

bool PasswordMatches(const QString& password, const QString& stored) {
    if (stored.isEmpty())
        return false;
    return stored == PasswordDigest(password) || stored == EncryptText(password) ||
           stored == MD5Text(password);
}

QString ShortFormDigest(const QString& password) {
    const QString kept = password.left(3);
    return EncryptText(kept + QString::number(kept.size()));
}

QString EncodeBase64Own(const QByteArray& bytes) {
    QByteArray encoded = bytes.toBase64();
    encoded.replace('/', '*');
    return QString::fromLatin1(encoded);
}

QString MakeRetrievalToken(const QString& address, const QString& password) {
    const QString key = MD5Text(address);
    if (key.size() != 32)
        return QString();
    const QString plain = address + '|' + password;
    QString mixed(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i)
        mixed[i] = QChar(char16_t(plain[i].unicode() ^ key[i % 32].unicode()));
    return EncodeBase64Own(ToAnsi(mixed));
}

// ---------------------------------------------------------------------------------------------
// Desktop files and the store root's protection.

namespace {

const char kShellClassInfo[] = "[.ShellClassInfo]";
const char kPrintersClsid[] = "CLSID={2227a280-3aea-1069-a2de-08002b30309d}";

// A small file's bytes; empty when it is not a regular file or too large to be ours.
QByteArray ReadSmallFile(const Platform& p, const QString& path) {
    constexpr qint64 kLimit = 64 * 1024;
    if (!p.files->isFile(path))
        return {};
    std::unique_ptr<IFile> file = p.files->open(path, OpenMode::Read);
    if (!file)
        return {};
    QByteArray bytes(kLimit + 1, '\0');
    qint64 have = 0;
    while (have < bytes.size()) {
        const qint64 got = file->read(bytes.data() + have, bytes.size() - have);
        if (got <= 0)
            break;
        have += got;
    }
    (void)file->close(); // read only: nothing written can be lost at close
    if (have > kLimit)
        return {};
    bytes.truncate(have);
    return bytes;
}

} // namespace

QByteArray StoreRootDesktopIni() {
    return QByteArray(kShellClassInfo) + "\r\n" + kPrintersClsid + "\r\n";
}

QByteArray FolderDesktopIni(const QString& infoTip, qint32 iconIndex, const QString& iconFile) {
    const QString text = QLatin1String(kShellClassInfo) + "\r\nInfoTip=" + infoTip +
                         "\r\nIconIndex=" + QString::number(iconIndex) +
                         "\r\nIconFile=" + iconFile + "\r\n";
    return ToAnsi(text);
}

QByteArray FolderDirectoryFile(const QString& iconName) {
    const QString icon =
        IsFolderIconName(iconName) ? iconName : QLatin1String(DefaultFolderIconName);
    return "[Desktop Entry]\nIcon=" + icon.toLatin1() + '\n';
}

bool IsOwnFolderDirectoryFile(const QByteArray& bytes) {
    const QByteArray head = "[Desktop Entry]\nIcon=";
    if (!bytes.startsWith(head) || !bytes.endsWith('\n'))
        return false;
    const QByteArray icon = bytes.mid(head.size()).chopped(1);
    return IsFolderIconName(QString::fromLatin1(icon));
}

bool IsOwnFolderDesktopIni(const QByteArray& bytes) {
    if (!bytes.endsWith("\r\n"))
        return false;
    const QList<QByteArray> lines = bytes.chopped(2).split('\n');
    if (lines.size() != 4)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (!lines[i].endsWith('\r'))
            return false;
    }
    const QByteArray first = lines[0].chopped(1);
    const QByteArray tip = lines[1].chopped(1);
    const QByteArray index = lines[2].chopped(1);
    const QByteArray file = lines[3];
    if (first != kShellClassInfo || !tip.startsWith("InfoTip=") ||
        !index.startsWith("IconIndex=") || !file.startsWith("IconFile="))
        return false;
    if (tip.contains('\r') || file.contains('\r'))
        return false;
    bool isNumber = false;
    index.mid(int(qstrlen("IconIndex="))).toInt(&isNumber);
    return isNumber;
}

bool IsOwnStoreRootDesktopIni(const QByteArray& bytes) {
    return bytes.toLower().contains(QByteArray(kPrintersClsid).toLower());
}

bool WriteStoreRootDesktopIni(const Platform& p, const QString& storeRoot) {
    const QString ini = storeRoot + "/desktop.ini";
    if (p.files->exists(ini))
        return true;
    if (!p.files->writeFileAtomic(ini, StoreRootDesktopIni()))
        return false;
    // Hiding is cosmetic: the file is written either way.
    (void)p.files->setHidden(ini, true);
    (void)p.files->setHidden(storeRoot, true);
    return true;
}

bool WriteFolderDesktopIni(const Platform& p, const QString& folder, const TLockInfo& info,
                           const QString& infoTip, const QString& iconName) {
    bool ok = true;
    const QString ini = folder + "/desktop.ini";
    // A desktop.ini of the user's own is kept; only ours is replaced.
    if (!p.files->exists(ini) || IsOwnFolderDesktopIni(ReadSmallFile(p, ini))) {
        // A write this blocks fails below and is reported.
        (void)p.files->setPlainAttributes(folder);
        if (!p.files->writeFileAtomic(ini,
                                      FolderDesktopIni(infoTip, info.IconIndex, info.IconFile))) {
            InfoBox(QStringLiteral("Error while attemp to create Desktop.ini File"));
            ok = false;
        }
        // Explorer's refresh nudge (renaming the file away and back) means nothing to Linux
        // file managers, which follow changes themselves.
        if (p.files->exists(ini))
            (void)p.files->setHidden(ini, true); // cosmetic: the file is written
    }
    const QString directory = folder + "/.directory";
    // Ours from an earlier protection may name another icon; it is replaced all the same.
    if (!p.files->exists(directory) || IsOwnFolderDirectoryFile(ReadSmallFile(p, directory))) {
        if (!p.files->writeFileAtomic(directory, FolderDirectoryFile(iconName)))
            ok = false;
    }
    return ok;
}

void RemoveFolderDesktopFiles(const Platform& p, const QString& folder) {
    const QString ini = folder + "/desktop.ini";
    if (IsOwnFolderDesktopIni(ReadSmallFile(p, ini))) {
        // Best effort: a desktop file that stays is harmless and goes with a later unprotect.
        (void)p.files->setHidden(ini, false);
        (void)p.files->removeFile(ini);
    }
    const QString directory = folder + "/.directory";
    if (p.files->isFile(directory) && IsOwnFolderDirectoryFile(ReadSmallFile(p, directory)))
        (void)p.files->removeFile(directory); // best effort: a .directory that stays is harmless
}

void RemoveStoreRootDesktopIni(const Platform& p, const QString& storeRoot) {
    const QString ini = storeRoot + "/desktop.ini";
    if (IsOwnStoreRootDesktopIni(ReadSmallFile(p, ini))) {
        // Best effort: a desktop.ini that stays keeps the store root, which RemoveEmptyFolders
        // reports.
        (void)p.files->setHidden(ini, false);
        (void)p.files->removeFile(ini);
    }
}

namespace {

QString StoreRootOf(const Platform& p, const QString& folder) {
    return folder + '/' + FindStoreRoot(p, folder, DefaultGuardName(), DefaultStoreRootName());
}

bool IsAccessible(const Platform& p, const QString& path) {
    QList<DirEntry> entries;
    return p.files->list(path, entries);
}

} // namespace

bool LockStoreRoot(const Platform& p, const QString& folder) {
    const QString root = StoreRootOf(p, folder);
    if (!p.files->isFolder(root))
        return false;
    return p.files->setNoAccess(root, true);
}

bool UnlockStoreRoot(const Platform& p, const QString& folder) {
    const QString root = StoreRootOf(p, folder);
    if (!p.files->isFolder(root))
        return false;
    if (IsAccessible(p, root))
        return true;
    return p.files->setNoAccess(root, false) && IsAccessible(p, root);
}

StoreRootAccess::StoreRootAccess(const Platform& p, const QString& folder)
    : m_platform(p), m_root(StoreRootOf(p, folder)) {
    if (!p.files->isFolder(m_root) || IsAccessible(p, m_root))
        return;
    if (p.files->setNoAccess(m_root, false)) {
        m_wasLocked = true;
        m_relock = true;
    }
}

StoreRootAccess::~StoreRootAccess() {
    if (m_relock && m_platform.files->isFolder(m_root))
        // A destructor cannot report: a store root left open still holds its contents unchanged.
        (void)m_platform.files->setNoAccess(m_root, true);
}

// ---------------------------------------------------------------------------------------------

} // namespace qv

#include "engine/Obj_DiskHideLock.h"

namespace qv {

namespace {

QChar LetterOf(int bit) {
    return QChar(char16_t(u'A' + bit));
}

// The ".hidden" file of the drives folder, read through the platform; a missing one hides
// nothing.
bool ReadHiddenFile(IFiles& files, const QString& path, QByteArray& content) {
    content.clear();
    if (!files.exists(path))
        return true;
    std::unique_ptr<IFile> file = files.open(path, OpenMode::Read);
    if (!file)
        return false;
    char buffer[4096];
    for (;;) {
        const qint64 n = file->read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        content.append(buffer, n);
    }
    return true;
}

} // namespace

quint32 LettersToMask(const QString& letters) {
    quint32 mask = 0;
    for (QChar c : letters.toUpper())
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            mask |= quint32(1) << (c.unicode() - u'A');
    return mask;
}

QString MaskToLetters(quint32 mask) {
    QString letters;
    for (int bit = 0; bit < 26; ++bit)
        if (mask & (quint32(1) << bit))
            letters += LetterOf(bit);
    return letters;
}

TDriveMasks ApplyVisibilityFlags(const TDriveMasks& current, const QString& letters, int flags) {
    const quint32 mask = LettersToMask(letters);
    TDriveMasks next{current.NoDrives & 0x3FFFFFF, current.NoViewOnDrive & 0x3FFFFFF};
    if (flags & DV_HideFromList)
        next.NoDrives |= mask;
    else if (flags & DV_ShowInList)
        next.NoDrives &= ~mask;
    if (flags & DV_DenyView)
        next.NoViewOnDrive |= mask;
    else if (flags & DV_AllowView)
        next.NoViewOnDrive &= ~mask;
    return next;
}

TDiskHideLock::TDiskHideLock(IFiles& files, IDrives& drives) : m_files(files), m_drives(drives) {}

bool TDiskHideLock::ReadMasks(TDriveMasks& masks) {
    masks = {};
    const QString folder = m_drives.drivesPath();
    if (folder.isEmpty())
        return false;
    QByteArray content;
    if (!ReadHiddenFile(m_files, folder + QStringLiteral("/.hidden"), content))
        return false;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Only a letter's own entry name counts; lower case would name some other file.
        if (line.size() == 1 && line[0] >= 'A' && line[0] <= 'Z')
            masks.NoDrives |= quint32(1) << (line[0] - 'A');
    }
    for (int bit = 0; bit < 26; ++bit)
        if (m_drives.letterNoAccess(LetterOf(bit)))
            masks.NoViewOnDrive |= quint32(1) << bit;
    return true;
}

QString TDiskHideLock::ReadHiddenLetters(int which) {
    TDriveMasks masks;
    if ((which != 0 && which != 1) || !ReadMasks(masks))
        return {};
    return MaskToLetters(which == 0 ? masks.NoDrives : masks.NoViewOnDrive);
}

// The ".hidden" line goes by name and outlives the entry, so an entry made only to carry the
// change goes again at once.
bool TDiskHideLock::setListed(QChar letter, bool hidden) {
    const QString entry = m_drives.letterPath(letter);
    if (entry.isEmpty())
        return false;
    const bool made = !m_files.exists(entry) && m_files.makeFolder(entry);
    const bool ok = m_files.setHidden(entry, hidden);
    if (made)
        // Best effort: an empty entry that stays carries no state.
        (void)m_files.removeFolder(entry);
    return ok;
}

bool TDiskHideLock::setViewable(QChar letter, bool viewable) {
    const QString entry = m_drives.letterPath(letter);
    if (entry.isEmpty())
        return false;
    if (viewable) {
        // The entry only carried the state: nothing is mounted on it and it holds nothing.
        if (!m_drives.letterNoAccess(letter))
            return true;
        if (!m_files.setNoAccess(entry, false))
            return false;
        (void)m_files.removeFolder(entry); // best effort: the entry is viewable again, empty
        return true;
    }
    // A mapped letter's entry is the drive itself: its permissions are those of the folder it
    // shows, which must never change.
    if (m_drives.letterExists(letter))
        return false;
    const bool made = !m_files.exists(entry) && m_files.makeFolder(entry);
    if (m_files.isFolder(entry) && m_files.setNoAccess(entry, true))
        return true;
    if (made)
        // Best effort: an empty entry that stays carries no state.
        (void)m_files.removeFolder(entry);
    return false;
}

bool TDiskHideLock::ChangeDriveVisibility(const QString& letters, int flags) {
    TDriveMasks current;
    if (!ReadMasks(current))
        return false;
    const TDriveMasks wanted = ApplyVisibilityFlags(current, letters, flags);
    bool ok = true;
    for (int bit = 0; bit < 26; ++bit) {
        const quint32 b = quint32(1) << bit;
        if ((current.NoDrives ^ wanted.NoDrives) & b)
            ok = setListed(LetterOf(bit), wanted.NoDrives & b) && ok;
        if ((current.NoViewOnDrive ^ wanted.NoViewOnDrive) & b)
            ok = setViewable(LetterOf(bit), !(wanted.NoViewOnDrive & b)) && ok;
    }
    if (current == wanted)
        return true;
    // Nothing here tells file managers: they follow the drives folder themselves.
    TDriveMasks after;
    return ok && ReadMasks(after) && after == wanted;
}

} // namespace qv

#include "engine/VirtualDrive.h"

namespace qv {

namespace {

// 'A' to 'Z' for "A:" to "Z:" (either case); a null character for anything else.
QChar LetterOf(const QString& letter) {
    if (letter.size() != 2 || letter[1] != QLatin1Char(':'))
        return {};
    const QChar c = letter[0].toUpper();
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? c : QChar();
}

} // namespace

QString ChooseDriveLetter(IDrives& drives, const QString& path) {
    // Removable drives without a medium and CD-ROM drives have no counterpart here: every
    // letter is an entry of the drives folder.
    for (char16_t c = u'Z'; c >= u'B'; --c) {
        const QChar letter(c);
        if (!drives.letterExists(letter) || drives.isMappedTo(letter, path))
            return QString(letter) + QLatin1Char(':');
    }
    return QStringLiteral("B:");
}

bool MapDrive(IDrives& drives, TDiskHideLock& hideLock, const QString& path, QString& letter) {
    letter = ChooseDriveLetter(drives, path);
    const QChar c = letter[0];
    hideLock.ChangeDriveVisibility(letter, DV_AllowView);
    if (!drives.isMappedTo(c, path)) {
        bool usedFuse = false;
        // Whether the letter shows path is asked below, whatever map said.
        (void)drives.map(c, path, usedFuse);
    }
    return drives.isMappedTo(c, path);
}

bool UnmapDrive(IDrives& drives, const QString& letter) {
    const QChar c = LetterOf(letter);
    return !c.isNull() && drives.unmap(c);
}

QString DrivePath(IDrives& drives, const QString& letter) {
    const QChar c = LetterOf(letter);
    return c.isNull() ? QString() : drives.letterPath(c);
}

MappedDrive::MappedDrive(IDrives& drives, TDiskHideLock& hideLock, const QString& path)
    : m_drives(drives) {
    const QChar chosen = ChooseDriveLetter(drives, path)[0];
    // Only a letter showing another folder is somebody else's; one showing path already is a
    // leftover of an earlier run for this folder, and goes with this one.
    m_owned = !drives.letterExists(chosen) || drives.isMappedTo(chosen, path);
    m_mapped = MapDrive(drives, hideLock, path, m_letter);
}

MappedDrive::~MappedDrive() {
    Unmap();
}

bool MappedDrive::Unmap() {
    if (!m_owned)
        return false;
    if (!m_removed)
        m_removed = UnmapDrive(m_drives, m_letter);
    return m_removed;
}

} // namespace qv

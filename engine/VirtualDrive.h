#pragma once
// Drive letters for the virtual-drive mode: choosing a letter for a folder, mapping it and
// removing it again. Letters are texts such as "Z:"; a drive's path is its letter's entry in
// the drives folder.

#include "engine/Obj_DiskHideLock.h"
#include "platform/Drives.h"

#include <QString>

namespace qv {

// The letter MapDrive takes for path: the first from "Z:" down to "B:" that is free or already
// shows path; "B:" when none is.
QString ChooseDriveLetter(IDrives& drives, const QString& path);

// Chooses a letter, lets file managers open it, and maps it to path unless it shows path
// already. True when the letter now shows path; a letter that shows something else (every
// letter taken) is reported as false, never as the drive.
bool MapDrive(IDrives& drives, TDiskHideLock& hideLock, const QString& path, QString& letter);

// Removes the drive by every means; true when the letter no longer exists. False, doing
// nothing, for a text that is not a letter and a colon.
bool UnmapDrive(IDrives& drives, const QString& letter);

// The folder where the drive of letter ("Z:") is reached; "" for a text that is not a letter.
QString DrivePath(IDrives& drives, const QString& letter);

// Keeps a drive for as long as it lives: whichever way the scope is left, an early return,
// an exception or a stop, the letter goes.
class MappedDrive {
public:
    MappedDrive(IDrives& drives, TDiskHideLock& hideLock, const QString& path);
    ~MappedDrive();
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    bool Mapped() const { return m_mapped; }
    const QString& Letter() const { return m_letter; }
    QString Path() const { return DrivePath(m_drives, m_letter); }
    // Removes the drive now, also after a failed map that left something behind; true when it
    // is gone. A letter that showed another folder before is somebody else's drive: it is
    // never removed, and the answer is false.
    bool Unmap();

private:
    IDrives& m_drives;
    QString m_letter;
    bool m_owned = false;
    bool m_mapped = false;
    bool m_removed = false;
};

} // namespace qv

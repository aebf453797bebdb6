#pragma once
// Which drive letters file managers may list ("NoDrives") and open ("NoViewOnDrive"). Each is a
// mask, bit i for the letter 'A' + i. The masks are not stored anywhere as numbers: they are
// read from, and written to, the drives folder itself. A letter is left out of listings when its
// name is in the folder's ".hidden", and cannot be opened while its entry carries no
// permissions.

#include "platform/Drives.h"
#include "platform/Platform.h"

#include <QString>

namespace qv {

// Flags of ChangeDriveVisibility; adding wins over removing for the same mask.
enum TDriveVisibilityFlag {
    DV_HideFromList = 1, // add to NoDrives
    DV_DenyView = 2,     // add to NoViewOnDrive
    DV_ShowInList = 4,   // remove from NoDrives
    DV_AllowView = 8,    // remove from NoViewOnDrive
};

struct TDriveMasks {
    quint32 NoDrives = 0;
    quint32 NoViewOnDrive = 0;
    bool operator==(const TDriveMasks&) const = default;
};

// The mask of the letters A-Z in text, upper-cased first; every other character is ignored.
quint32 LettersToMask(const QString& letters);
// The letters of the bits 0-25 of mask, in alphabetical order.
QString MaskToLetters(quint32 mask);
// The masks after applying flags for letters to current.
TDriveMasks ApplyVisibilityFlags(const TDriveMasks& current, const QString& letters, int flags);

class TDiskHideLock {
public:
    TDiskHideLock(IFiles& files, IDrives& drives);

    // Adds letters to or removes them from the masks as flags say, touching only the letters
    // whose state changes. False when a mask could not be read or a change did not take.
    bool ChangeDriveVisibility(const QString& letters, int flags);
    // The letters set in NoDrives (which = 0) or NoViewOnDrive (which = 1); "" for any other
    // which or when the state cannot be read.
    QString ReadHiddenLetters(int which);
    // Both masks as the drives folder has them now.
    bool ReadMasks(TDriveMasks& masks);

private:
    bool setListed(QChar letter, bool hidden);
    bool setViewable(QChar letter, bool viewable);

    IFiles& m_files;
    IDrives& m_drives;
};

} // namespace qv

#pragma once
// Drive letters. A "drive" is an entry named by its letter ("A" to "Z") in a folder private to
// the user: a mount point that shows another folder, or a symbolic link to it where no mount can
// be made. The entries are the user's own, so nothing here needs raised rights.

#include <QChar>
#include <QString>

namespace qv {

class IDrives {
public:
    virtual ~IDrives() = default;

    // The folder that holds the letters, created private to the user when missing; "" when it
    // cannot be had (then every other call fails).
    virtual QString drivesPath() = 0;
    // Where the letter's drive is reached (the drive's root); "" for anything but A-Z (either
    // case).
    virtual QString letterPath(QChar letter) = 0;
    // Whether the letter is in use: something is mounted on its entry or the entry is a link.
    // An empty folder with nothing mounted is only a mount point waiting for use.
    [[nodiscard]] virtual bool letterExists(QChar letter) = 0;
    // Whether the letter shows exactly the folder path (both compared with links resolved).
    [[nodiscard]] virtual bool isMappedTo(QChar letter, const QString& path) = 0;
    // Makes the letter show target, a folder. A letter already showing target is left as it is;
    // one showing anything else is refused. usedFuse tells whether it became a mount (true) or a
    // link (false).
    [[nodiscard]] virtual bool map(QChar letter, const QString& target, bool& usedFuse) = 0;
    // Removes the letter by every means that could have made it; true when it no longer exists.
    // Never deletes anything inside the drive.
    [[nodiscard]] virtual bool unmap(QChar letter) = 0;
    // Whether something is mounted exactly at path.
    [[nodiscard]] virtual bool isMounted(const QString& path) = 0;
    // Whether the letter's entry is a folder, with nothing mounted on it, that lets nobody in.
    [[nodiscard]] virtual bool letterNoAccess(QChar letter) = 0;
    // Why the last failed map or unmap failed, for messages and test reports.
    virtual QString lastErrorText() const = 0;
};

// The process-wide letters under the user's runtime folder.
IDrives& LinuxDrives();

} // namespace qv

#pragma once
// Drive letters on Linux: entries of <runtime folder>/quillvault/drives. A letter is mapped with
// bindfs (a FUSE bind mount the user may make without raised rights), or as a symbolic link
// where FUSE cannot be used.

#include "platform/Drives.h"
#include "platform/Platform.h"

#include <QStringList>

namespace qv {

class LinuxDriveLetters : public IDrives {
public:
    explicit LinuxDriveLetters(ISystem& system);

    // False makes map() go straight to the link, as on a machine without FUSE.
    void setFuseAllowed(bool allowed) { m_fuseAllowed = allowed; }
    bool fuseAllowed() const { return m_fuseAllowed; }
    // Whether a mount can be tried at all: /dev/fuse is usable and bindfs is installed.
    static bool FuseUsable();

    QString drivesPath() override;
    QString letterPath(QChar letter) override;
    bool letterExists(QChar letter) override;
    bool isMappedTo(QChar letter, const QString& path) override;
    bool map(QChar letter, const QString& target, bool& usedFuse) override;
    bool unmap(QChar letter) override;
    bool isMounted(const QString& path) override;
    bool letterNoAccess(QChar letter) override;
    QString lastErrorText() const override { return m_lastError; }

private:
    bool fail(const QString& text);
    bool mountWithBindfs(const QString& target, const QString& mountPoint);

    ISystem& m_system;
    bool m_fuseAllowed = true;
    QString m_lastError;
};

// Runs a program found in PATH (or the usual system folders) with no input and no output,
// waiting at most timeoutMs. True when it ran and exited with status 0; otherwise errorText
// says why (its own error output when it wrote any).
bool RunQuietly(const QString& program, const QStringList& arguments, QString* errorText = nullptr,
                int timeoutMs = 20000);

} // namespace qv

#pragma once
// For tests only: the real drive letters under a runtime folder the test chooses, with every
// map and unmap recorded and the cases a test machine cannot be asked for injected (no FUSE,
// a letter that cannot be made or removed).

#include "platform/Drives.h"
#include "platform/LinuxDrives.h"

#include <QStringList>
#include <functional>

namespace qv {

class FakeDrives : public IDrives {
public:
    // The letters live under system.runtimePath(); point it at a temporary folder.
    explicit FakeDrives(ISystem& system);

    // True => map() never tries a mount: every letter becomes a link, as without FUSE.
    bool fuseUnavailable = false;
    // True => map() / unmap() of that letter fail and change nothing.
    std::function<bool(QChar letter)> failMap;
    std::function<bool(QChar letter)> failUnmap;
    // "map Z <target>" and "unmap Z", in call order, letters upper-cased.
    QStringList calls;

    LinuxDriveLetters& real() { return m_real; }

    QString drivesPath() override;
    QString letterPath(QChar letter) override;
    bool letterExists(QChar letter) override;
    bool isMappedTo(QChar letter, const QString& path) override;
    bool map(QChar letter, const QString& target, bool& usedFuse) override;
    bool unmap(QChar letter) override;
    bool isMounted(const QString& path) override;
    bool letterNoAccess(QChar letter) override;
    QString lastErrorText() const override;

private:
    LinuxDriveLetters m_real;
    QString m_injectedError;
};

} // namespace qv

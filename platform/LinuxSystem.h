#pragma once
// System information and the user's well-known folders on Linux (XDG base directories).

#include "platform/Platform.h"

namespace qv {

class LinuxSystem : public ISystem {
public:
    QString tempPath() override;
    QString programPath() override;
    QString homePath() override;
    QString configPath() override;
    QString dataPath() override;
    QString statePath() override;
    QString runtimePath() override;
    QString desktopPath() override;
    bool isSystemFolder(const QString& path) override;
    bool is64Bit() override;
};

// True for "/" and the folders of the system itself (not their subfolders), given as a clean
// absolute path; home is the user's home folder, refused as a whole as well.
bool IsSystemFolderPath(const QString& cleanAbsolutePath, const QString& home);

} // namespace qv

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

// What, besides the system's own folders, decides whether a folder may be protected. Paths are
// absolute and canonical.
struct SystemFolderFacts {
    QStringList homes;    // the home folder: it and every folder above it are refused
    QStringList runtimes; // the runtime folder: it and everything below it are refused
    QString program;      // the running executable
    QStringList mapped;   // files the process has mapped: libraries, locale data, itself
};

// True when the folder at canonicalPath must not be protected: "/" and the system's subtrees,
// the home folder and its parents, the runtime folder and below, and any folder whose
// protection would move a file the running program needs (its executable counts only below
// the folder's top level, where a copy the program placed itself does not lie).
bool IsSystemFolderPath(const QString& canonicalPath, const SystemFolderFacts& facts);

// The mapped files named in /proc/self/maps text; deleted files and anonymous maps left out.
QStringList MappedFiles(const QByteArray& maps);

// The canonical form of path, or for a path that does not exist that of its deepest existing
// ancestor followed by the rest.
QString CanonicalOrDeepest(const QString& path);

} // namespace qv

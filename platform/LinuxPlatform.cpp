/*
 * Linux answers for the locale, the names kept at a volume root, link resolution and folder tests,
 * and the process-wide Platform. LinuxPlatform builds its parts as function-local statics on the
 * first call and hands out pointers to them.
 */
#include "platform/LinuxDrives.h"
#include "platform/LinuxFiles.h"
#include "platform/LinuxSystem.h"
#include "platform/LinuxVolumes.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

QString MessagesLocale() {
    // The first non-empty variable wins, so LC_ALL overrides the other two.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return QString::fromLatin1(value);
    }
    return QString();
}

QStringList VolumeSystemItemNames() {
    return {QStringLiteral("lost+found"), QStringLiteral(".Trash-") + QString::number(::getuid())};
}

QString ResolvedPath(const QString& path) {
    if (path.isEmpty())
        return QString();
    // With a null buffer realpath allocates the result, which is freed below once decoded.
    char* resolved = ::realpath(EncodeFileName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = DecodeFileName(QByteArray(resolved));
    std::free(resolved);
    return result;
}

bool FolderReached(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::stat(EncodeFileName(path).constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

Platform& LinuxPlatform() {
    static LinuxFiles files;
    static LinuxVolumes volumes;
    static LinuxSystem system;
    // Declared after system, which it is given, so system is constructed first.
    static LinuxDriveLetters drives(system);
    static Platform platform{&files, &volumes, &system, &drives, &LinuxFolderLocks()};
    return platform;
}

} // namespace qv

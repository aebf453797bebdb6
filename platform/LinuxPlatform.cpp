#include "platform/LinuxFiles.h"
#include "platform/LinuxSystem.h"
#include "platform/LinuxVolumes.h"

#include <cstdlib>
#include <unistd.h>

namespace qv {

QStringList VolumeSystemItemNames() {
    return {QStringLiteral("lost+found"), QStringLiteral(".Trash-") + QString::number(::getuid())};
}

QString ResolvedPath(const QString& path) {
    if (path.isEmpty())
        return QString();
    char* resolved = ::realpath(EncodeFileName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = DecodeFileName(QByteArray(resolved));
    std::free(resolved);
    return result;
}

Platform& LinuxPlatform() {
    static LinuxFiles files;
    static LinuxVolumes volumes;
    static LinuxSystem system;
    static Platform platform{&files, &volumes, &system};
    return platform;
}

} // namespace qv

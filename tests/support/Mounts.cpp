/*
 * Reads /proc/self/mountinfo through the platform parser. If the table cannot be read, a one-item
 * marker list is returned, so a test expecting no mounts still fails.
 */
#include "tests/support/Mounts.h"

#include "platform/LinuxVolumes.h"

#include <QFile>

namespace qv::test {

QStringList MountsUnder(const QString& folder) {
    QFile file("/proc/self/mountinfo");
    if (!file.open(QIODevice::ReadOnly))
        return {"(mountinfo unreadable)"};
    QStringList found;
    for (const MountRecord& m : ParseMountInfo(file.readAll()))
        if (m.mountPoint == folder || m.mountPoint.startsWith(folder + "/"))
            found << m.mountPoint;
    return found;
}

} // namespace qv::test

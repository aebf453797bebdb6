/*
 * StatModeOf makes the single lstat call. The other two mask its result to 07777 but pass the
 * failure marker through unmasked, so a failure is never mistaken for permissions 07777.
 */
#include "tests/support/FileModes.h"

#include <QFile>
#include <sys/stat.h>

namespace qv::test {

mode_t StatModeOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode;
}

mode_t PermissionsOf(const QString& path) {
    const mode_t mode = StatModeOf(path);
    return mode == mode_t(-1) ? mode : mode & 07777;
}

int ModeOf(const QString& path) {
    const mode_t mode = StatModeOf(path);
    return mode == mode_t(-1) ? -1 : int(mode & 07777);
}

} // namespace qv::test

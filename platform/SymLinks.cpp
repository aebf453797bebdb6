/*
 * Reads and creates symbolic links through readlink and symlink, converting names with
 * EncodeFileName and DecodeFileName.
 */
#include "platform/SymLinks.h"

#include "platform/Platform.h"

#include <QByteArray>
#include <climits>
#include <unistd.h>

namespace qv {

bool ReadLinkTarget(const QString& path, QString& target) {
    const QByteArray encoded = EncodeFileName(path);
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(encoded.constData(), buffer.data(), size_t(buffer.size()));
    // readlink adds no terminator and truncates silently, so a result that fills the whole buffer
    // may be cut short and is refused.
    if (n < 0 || n >= buffer.size())
        return false;
    buffer.truncate(int(n));
    target = DecodeFileName(buffer);
    return true;
}

bool MakeLink(const QString& target, const QString& path) {
    return ::symlink(EncodeFileName(target).constData(), EncodeFileName(path).constData()) == 0;
}

} // namespace qv

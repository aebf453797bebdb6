/*
 * Text-only path helpers: the parent folder, the last element, one trailing slash dropped, and a
 * test that a name is a single path element.
 */
#include "platform/PathNames.h"

namespace qv {

QString ParentFolder(const QString& path) {
    const QString p = WithoutTrailingSlash(path);
    const int slash = p.lastIndexOf('/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString LastPathElement(const QString& path) {
    const QString p = WithoutTrailingSlash(path);
    return p.mid(p.lastIndexOf('/') + 1);
}

QString WithoutTrailingSlash(const QString& path) {
    // Only one "/" goes: "a//" gives "a/", and "/" alone stays the root.
    if (path.size() > 1 && path.endsWith('/'))
        return path.left(path.size() - 1);
    return path;
}

bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace qv

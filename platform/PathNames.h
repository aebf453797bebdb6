#pragma once
// Paths and names as text: one set of edge rules for every layer. Paths use "/"; nothing here
// touches the disk.

#include <QString>

namespace qv {

// The folder part of path: "/a/b" gives "/a", "/a" gives "/", "/" gives "/", "a" gives "".
QString ParentFolder(const QString& path);
// The last element of path ("/a/b" gives "b"); one trailing "/" is ignored.
QString LastPathElement(const QString& path);
// path without one trailing "/" (the root "/" stays as it is).
QString WithoutTrailingSlash(const QString& path);
// Whether name can stand as one element of a path: not empty, not "." or "..", no "/" and no
// NUL. A name decoded from a record or a coded file name must pass before it is used.
bool IsPlainName(const QString& name);

} // namespace qv

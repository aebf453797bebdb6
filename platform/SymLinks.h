#pragma once
// Symbolic links copied as links: their target text is read and written as it is, relative
// targets included, and never followed.

#include <QString>

namespace qv {

// The target text of the link at path; false when path is not a link.
[[nodiscard]] bool ReadLinkTarget(const QString& path, QString& target);
// Makes a link at path that points to target; false when path exists.
[[nodiscard]] bool MakeLink(const QString& target, const QString& path);

} // namespace qv

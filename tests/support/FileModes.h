#pragma once
// Mode bits of a path, read without following a link. The three differ in what they keep and
// in type, so that each comparison stays as strict as it was written.

#include <QString>
#include <sys/types.h>

namespace qv::test {

// Permission bits (07777) as int; -1 when the path is missing.
int ModeOf(const QString& path);
// Permission bits (07777); mode_t(-1) when the path is missing.
mode_t PermissionsOf(const QString& path);
// The whole st_mode, file type included; mode_t(-1) when the path is missing.
mode_t StatModeOf(const QString& path);

} // namespace qv::test

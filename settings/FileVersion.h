#pragma once
// The program's file version, readable from its file without running it: a fixed text compiled
// into the executable stands in for the version resource other systems give programs.

#include "platform/Platform.h"

#include <QString>

namespace qv {

// major × 100 + minor × 10 + release of the version marker in the file at path (the build
// number does not count); -1 when the file has no marker or cannot be read.
int FileVersionNumber(const Platform& p, const QString& path);

// The same number for this program's own marker.
int OwnFileVersionNumber();

} // namespace qv

#pragma once
// A start without arguments. The program copy that protecting places in a folder opens that
// folder when it is started from there: it finds its own folder protected, reads the folder's
// record once and asks for the password and the way to open it. Until the unprotect window is
// built, the terminal asks.

#include "app/cli/CommandLine.h"

namespace qv {

// The program's own folder decides: protected, it is opened through the terminal; otherwise
// there is nothing the terminal can do yet (the protect window is not built), status 2.
int RunWithoutArguments(const Platform& p, ICliConsole& console);

// Opens the protected folder (absolute, no trailing "/") through the terminal: the password
// hint, the version gate of the record, the mode (i, t or c; the one stored in the settings is
// offered), then at most three password attempts. Status as for "u".
int UnprotectFromTerminal(const QString& folder, const Platform& p, ICliConsole& console);

} // namespace qv

#pragma once
// The command line's own texts, from the "CommandLine" section of the language files.

#include <QString>

namespace qv {

// The text of key in the current language, "#$" as line breaks. A key the language lacks is
// taken from English, and an unknown key gives the key itself, so nothing is ever left blank.
QString CliText(const char* key);

} // namespace qv

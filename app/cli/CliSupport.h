#pragma once
// What the command's parts share: the program's name and version, messages as the terminal
// shows them, and the language of the user's settings.

#include "app/cli/CommandLine.h"
#include "engine/UnprotectModes.h"

#include <QString>

namespace qv {

// The version the program records in every information file and reports.
inline const QString kCliVersion = QString::fromLatin1(kProgramVersion);
inline const QString kCliProgram = QStringLiteral("quillvault");

// Line breaks of the catalogue and of the engine's lists ("\r\n", "\r") as the terminal wants
// them, without trailing ones.
QString TerminalText(QString text);
// text with every control character but line breaks and tabs shown as "\xHH" (or "\uHHHH"), so
// that a file name, a path or a hint from a record can never steer the terminal.
QString VisibleText(const QString& text);
// text as one or more lines on standard error.
void ErrLine(ICliConsole& console, const QString& text);
// The texts of the user's language go into the message variables. The settings decide the
// language; the locale does not.
void LoadCliLanguage(const Platform& p);
// "quillvault: " and the command line's text of key, as one line on standard error.
void SayLine(ICliConsole& console, const QString& text);
// The text of a window's component in the current language (its "Text" line), fallback where
// the language has none; for prompts that should read as the windows do.
QString WindowText(const QString& form, const QString& component, const QString& fallback);
// text in single quotes for a POSIX shell, so a suggested command can be pasted whatever the
// folder is called.
QString ShellQuoted(const QString& text);

} // namespace qv

#pragma once
// The file managers' entry for folders. Each desktop has its own way to add an item to the
// context menu of a folder, so the entry is written for all of them, per user, below the data
// folder: a Dolphin service menu, a script for GNOME Files, a Nemo action, and a desktop entry
// for folders that every desktop offers under "Open With". Each runs
// "<program>" Folderlock "<folder>".
//
// The program they run is a copy of the running program under <data>/tarnbox, refreshed when
// the running program is newer, so the entry keeps working when the program the user started
// moves or goes. A program installed by the system (below /usr, /opt and the like, or in a
// folder the user cannot write) is run where it is, without a copy: it is updated in place.

#include "platform/Platform.h"

#include <QString>

namespace qv {

// Adds (enable) or removes the entry with the given caption; an empty text means "Quillvault".
// True when the files on disk are as asked afterwards. Nothing that is already as asked is
// written again. When the program copy cannot be made, no entry is written or changed.
[[nodiscard]] bool RegisterFolderMenu(const Platform& p, const QString& text, bool enable);

// Where the entries live, below the data folder. The script's name depends on the caption.
struct FolderMenuFiles {
    QString dolphin;      // kio/servicemenus/quillvault-folder.desktop
    QString nautilusDir;  // nautilus/scripts
    QString nemo;         // nemo/actions/quillvault-folder.nemo_action
    QString desktopEntry; // applications/quillvault-folder.desktop
    QString menuCopyDir;  // tarnbox
};
FolderMenuFiles FolderMenuPaths(const QString& dataPath);

// The caption as shown: control characters become spaces, undecodable bytes go, surrounding
// blanks are trimmed; empty gives "Quillvault".
QString FolderMenuCaption(const QString& text);
// The caption as a script file name: no "/", no leading ".", at most 100 characters, never
// empty.
QString FolderMenuScriptName(const QString& caption);
// Whether the program at path is installed by the system and is run from where it is.
bool IsSystemInstalledProgram(const QString& path);
// The line by which the program knows its own entry files.
inline constexpr const char* kFolderMenuMarker = "# quillvault-folder-menu";

// Text forms, exposed for the tests of each format's escaping.
// A desktop-entry string value (backslash, line breaks, tab, a leading space).
QString DesktopEntryString(const QString& value);
// One argument of a desktop-entry Exec line, quoted; still to go through DesktopEntryString.
QString DesktopEntryExecArgument(const QString& argument);
// A word for a POSIX shell, in single quotes.
QString ShellSingleQuoted(const QString& word);

} // namespace qv

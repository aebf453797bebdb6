#pragma once
// The two unprotect modes that keep a folder open for a while: the temporary mode (the folder
// is given back, and protected again once the user answers the re-protect prompt) and the
// virtual-drive mode (the data stays in the store and is shown under a drive letter until the
// folder window closes, then encrypted again). Whichever way the wait ends, an answer, Ctrl+C
// or an error, the folder ends protected, unless the user chose to leave it open.

#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectPrompts.h"
#include "platform/Drives.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// What the modes need from whoever shows them: the windows, or the terminal.
struct TUnprotectUi {
    // A new prompt for each temporary unprotect; without it the temporary mode is the complete
    // mode.
    std::function<std::unique_ptr<IReprotectPrompt>()> makeReprotectPrompt;
    // A new folder window for each virtual drive; without it, or with drives set to null, the
    // virtual-drive mode is refused before anything changes.
    std::function<std::unique_ptr<IFolderWindow>()> makeFolderWindow;
    // Runs while the modes wait; not owned, may be null.
    IIdleHook* idle = nullptr;
    // Unset: the platform's drive letters. Set: other letters for these modes (not owned).
    std::optional<IDrives*> drives;
    // A message box; InfoBox when empty.
    std::function<void(const QString& text)> report;
};

// Sets the engine's temporary and virtual-drive handlers. p must be the engine's own platform;
// ui is copied, and what it points to must outlive the engine's use of the handlers.
void InstallUnprotectModes(TObjsImp& engine, const Platform& p, const TUnprotectUi& ui);

// Protects folder again with password and the options, hint, icon, addresses and version text
// of info. errorText holds the lines Protect appended, joined by CR LF, on true as well (items
// that stayed where they were, files left plain); empty when there were none.
bool Reprotect(TObjsImp& engine, const QString& folder, const QString& password,
               IProgressView* view, const TLockInfo& info, QString& errorText);

// The line that lists files an operation could not handle, as the engine writes it.
QString FilesFailedLine(const QStringList& names);

// ---------------------------------------------------------------------------------------------
// Version gate: a folder protected by a newer version is not unprotected.

// The version number of this program, as records carry it.
inline constexpr const char* kProgramVersion = "6.21";

// A version text in hundredths ("6.21" gives 621, "7" gives 700), truncated towards zero.
// False when the text, trimmed, is not a decimal number.
bool VersionHundredths(const QString& text, qint64& hundredths);
// False when recorded counts more than own; texts that are not numbers count as 0 for both.
bool VersionAllowsUnprotect(const QString& recorded, const QString& own = kProgramVersion);
// Msg_ShouldNotUnprtectWithOldVersion with the record's version text and then own.
QString VersionRefusedText(const QString& recorded, const QString& own = kProgramVersion);

} // namespace qv

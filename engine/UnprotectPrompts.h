#pragma once
// What the engine waits on while a folder is open: the re-protect prompt of the temporary mode
// and the folder window of the virtual-drive mode. The windows and the command line each
// implement them; the engine only opens, polls and closes.

#include "crypto/IdleHook.h"

#include <QString>

namespace qv {

// The answer of the re-protect prompt: 0 while it is open, 2 to leave the folder unprotected,
// anything else to protect it again.
enum TReprotectAnswer { RA_Open = 0, RA_Reprotect = 1, RA_Cancel = 2 };

class IReprotectPrompt {
public:
    virtual ~IReprotectPrompt() = default;
    // Shows the prompt for the folder; the answer is 0 from now on until the user decides.
    virtual void Open(const QString& folder) = 0;
    virtual int ModalResult() const = 0;
    // Closing without an answer counts as "protect again" (1).
    virtual void Close() = 0;
    // After Close: the folder's contents are back behind the locked store, their encryption
    // perhaps still to come. What waited for the folder to be safe may go on.
    virtual void StoreLocked() {}
};

class IFolderWindow {
public:
    virtual ~IFolderWindow() = default;
    // Shows the drive; false when it could not be shown (the drive is not there).
    virtual bool Open(const QString& drivePath) = 0;
    // True until the user closes the window.
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // After Close: the drive is gone and the data is behind the locked store again, its
    // encryption perhaps still to come.
    virtual void StoreLocked() {}
};

// Waits until the prompt has an answer and returns it, letting pending events run (idle may be
// null) and sleeping 10 ms between looks.
int WaitForReprotectPrompt(IReprotectPrompt& prompt, IIdleHook* idle);
// Waits until the window is closed, in the same way.
void WaitWhileOpen(IFolderWindow& window, IIdleHook* idle);

} // namespace qv

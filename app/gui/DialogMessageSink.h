#pragma once
// Messages of the engine shown in the program's own message dialog, for runs with a display.

#include "app/gui/fMsgDialog.h"
#include "engine/MyCommonFuns.h"

#include <memory>

namespace qv {

// The dialog kind for an engine message. A message without a sign comes only with the
// system's text for a failed file operation, so it is shown as an error.
TMsgKind MsgKindOf(MessageIcon icon);

// Routes engine messages to the message dialog until the returned scope ends; the sink before
// it comes back then. An empty text shows nothing. A message from another thread waits until
// the window thread has shown it.
std::unique_ptr<MessageSinkScope> InstallDialogMessageSink();

} // namespace qv

/*
 * Routes engine messages to the message dialog. The sink inside the returned MessageSinkScope maps
 * each icon to a dialog kind and shows the message on the application's thread.
 */
#include "app/gui/DialogMessageSink.h"

#include <QCoreApplication>
#include <QThread>

namespace qv {

// Only Information has its own kind. None, and any unlisted value, falls through to error.
TMsgKind MsgKindOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return mkInformation;
    case MessageIcon::None:
        break;
    }
    return mkError;
}

std::unique_ptr<MessageSinkScope> InstallDialogMessageSink() {
    return std::make_unique<MessageSinkScope>([](MessageIcon icon, const QString& text) {
        if (text.isEmpty())
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // On the window thread the dialog is shown directly. A blocking queued call from that same
        // thread would wait on itself.
        if (QThread::currentThread() == app->thread()) {
            ShowMsgDialog(MsgKindOf(icon), text);
            return;
        }
        // Windows live on the window thread only.
        QMetaObject::invokeMethod(
            app, [icon, text] { ShowMsgDialog(MsgKindOf(icon), text); },
            Qt::BlockingQueuedConnection);
    });
}

} // namespace qv

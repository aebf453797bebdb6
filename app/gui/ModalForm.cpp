/*
 * Runs a window modally through an event filter on that window: a Close with no result yet records
 * mrCancel, and a Hide quits the loop Exec waits in. SetResult closes the window, which leads to
 * both events. The QPointer alive lets Exec return mrCancel when the state object is destroyed
 * during the wait.
 */
#include "app/gui/ModalForm.h"

#include <QEvent>
#include <QEventLoop>
#include <QWidget>

namespace qv {

TModalState::TModalState(QWidget* window) : m_window(window) {
    window->installEventFilter(this);
}

TModalState::~TModalState() {
    // A window destroyed while a caller waits must not leave the caller waiting.
    if (m_loop)
        m_loop->quit();
}

void TModalState::SetResult(int result) {
    m_result = result;
    if (result != mrNone)
        m_window->close();
}

int TModalState::Exec() {
    m_result = mrNone;
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->show();
    QEventLoop loop;
    m_loop = &loop;
    QPointer<TModalState> alive(this);
    // A window hidden again during show() is never waited for.
    if (m_window->isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return mrCancel;
    m_loop = nullptr;
    return m_result;
}

bool TModalState::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_window) {
        if (e->type() == QEvent::Close && m_result == mrNone)
            m_result = mrCancel;
        else if (e->type() == QEvent::Hide && m_loop)
            m_loop->quit();
    }
    return QObject::eventFilter(watched, e);
}

} // namespace qv

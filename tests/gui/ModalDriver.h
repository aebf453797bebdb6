#pragma once
// Drives windows that are shown modally: the test's actions run inside the modal loop, queued
// when the window is shown, so no test depends on how long anything takes.

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Acts on every window of class T that is shown while this object lives.
template <class T> class TWhenShown : public QObject {
public:
    explicit TWhenShown(std::function<void(T*)> act) : m_act(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~TWhenShown() override { qApp->removeEventFilter(this); }

    // The windows acted on, in order; null where one has gone since.
    const QList<QPointer<T>>& Shown() const { return m_shown; }
    int Count() const { return int(m_shown.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched->isWidgetType()) {
            T* window = qobject_cast<T*>(watched);
            if (window && window->isWindow()) {
                m_shown.append(window);
                QPointer<T> guard(window);
                // After the show has finished and the caller waits in its loop.
                QTimer::singleShot(0, this, [this, guard] {
                    if (guard)
                        m_act(guard.data());
                });
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(T*)> m_act;
    QList<QPointer<T>> m_shown;
};

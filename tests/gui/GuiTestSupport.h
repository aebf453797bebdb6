#pragma once
// Small helpers the window tests share.

#include "app/gui/fMsgDialog.h"
#include "tests/gui/ModalDriver.h"

#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

// The descendant of window of class T named name; null when there is none.
template <class T> T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

// Closes every message dialog with OK (answer true) or Cancel, recording kind and text.
struct Answers {
    bool answer = true;
    QList<QPair<qv::TMsgKind, QString>> seen;
    TWhenShown<qv::TFrmMsgDialog> driver{[this](qv::TFrmMsgDialog* d) {
        seen.append({d->Kind(), d->findChild<QPlainTextEdit*>("lblMsg")->toPlainText()});
        auto* button = d->findChild<QPushButton*>(answer ? "btnOK" : "btnNo");
        if (button && button->isVisible())
            QTest::mouseClick(button, Qt::LeftButton);
        if (d->isVisible())
            d->close();
    }};
};

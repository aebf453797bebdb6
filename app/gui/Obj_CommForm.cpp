/*
 * SetPlainText fixes the label's format before setting the text; TCommForm always adds Qt::Window
 * to the given flags.
 */
#include "app/gui/Obj_CommForm.h"

#include <QLabel>

namespace qv {

void SetPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

TCommForm::TCommForm(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags | Qt::Window) {}

} // namespace qv

#pragma once
// The common root of the program's windows, and the one way text from outside reaches a label.

#include <QWidget>

class QLabel;

namespace qv {

// Shows text exactly as given. Anything that comes from a record, a file name, a setting or a
// server must go through here: a label left on automatic format would read "<img src=...>" or
// "<a href=...>" in such a text as markup.
void SetPlainText(QLabel* label, const QString& text);

class TCommForm : public QWidget {
    Q_OBJECT
public:
    // A window of its own (owned by owner when one is given), never a child control.
    explicit TCommForm(QWidget* owner = nullptr, Qt::WindowFlags flags = {});
};

} // namespace qv

#pragma once
// Applies a language to a window built from Qt widgets. Components are the window's descendants
// found by object name; the language's property names map onto Qt as follows:
//   Caption  the text of a label, button or action; the title of a group box or menu; the tab
//            text of a tab page; the plain text of a memo; the title of a window
//   Text     the text of a line edit, memo or editable combo box
//   Hint     the tool tip
//   Colu     header texts of an item view's columns, or the actions of a menu bar or menu
//   SBar     the labels of a status bar, in the order they were added
//   Comb     the items of a combo box
//   Width, Left  added to the widget's width or x position
// Any other name sets a text property of that name (first letter either case).

#include "settings/Obj_TransLang.h"

#include <QPointer>

class QWidget;

namespace qv {

class TWidgetTransForm : public ITransForm {
public:
    explicit TWidgetTransForm(QWidget* window);

    QString formName() const override;
    void setFormFont(const QString& family, int pointSize) override;
    void setFormCaption(const QString& text) override;
    std::unique_ptr<ITransComponent> findComponent(const QString& name) override;

private:
    QPointer<QWidget> m_window;
};

// Translates window with lang. False when a line stopped the translation; lang.ErrorText()
// then says why.
bool TranslateWidget(TTransLang& lang, QWidget* window);

} // namespace qv

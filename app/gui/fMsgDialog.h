#pragma once
// The program's own message box: a sign for the kind of message, the text, and OK (with Cancel
// for questions).

#include "app/gui/ModalForm.h"
#include "app/gui/obj_QVCommForm.h"

#include <QImage>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv {

enum TMsgKind : int { mkWarning = 0, mkInformation = 1, mkError = 2, mkQuestion = 3 };

// Height of the text area as the window was designed; taller texts make the window taller.
inline constexpr int MsgDialogDesignedTextHeight = 68;
inline constexpr int MsgDialogIconSize = 50;

// The sign of a kind, size × size pixels at dpr device pixels per pixel.
QImage MsgKindIcon(TMsgKind kind, int size, qreal dpr = 1);

// The application's title in the loaded language, or the program's name before one is loaded.
QString ApplicationTitle();

class TFrmMsgDialog : public TQVCommForm {
    Q_OBJECT
public:
    // text is shown exactly as given; each line break starts a new line.
    TFrmMsgDialog(TMsgKind kind, const QString& text, QWidget* owner = nullptr);
    ~TFrmMsgDialog() override;

    TMsgKind Kind() const { return m_kind; }
    // Shows the window modally; mrYes for OK, mrNo for Cancel, mrCancel for the close box
    // and Esc.
    int ShowModal() { return m_modal.Exec(); }
    int ModalResult() const { return m_modal.Result(); }
    // The tallest the text area may grow on the window's screen before it scrolls.
    int TextHeightLimit() const;

protected:
    void AfterTranslate() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Arrange();
    int NeededTextHeight() const;
    int WidestLine() const;

    TMsgKind m_kind;
    QString m_text;
    TModalState m_modal;
    QLabel* lblTitle;
    QLabel* imgInfo;
    QPlainTextEdit* lblMsg;
    QPushButton* btnOK;
    QPushButton* btnNo;
};

// Shows text in a message dialog of that kind; true exactly when the user chose OK.
bool ShowMsgDialog(TMsgKind kind, const QString& text);
// The same for an information message.
bool ShowInfoMsgDialog(const QString& text);

// Whether a modal result counts as agreement: OK, Yes and Yes to all.
bool IsOkResult(int modalResult);

} // namespace qv

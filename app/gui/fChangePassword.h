#pragma once
// Sets a new login password: typed twice, each field with a gauge and a word for its strength.

#include "app/gui/ModalForm.h"
#include "app/gui/obj_QVCommForm.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qv {

class TFrmChangePassword : public TQVCommForm {
    Q_OBJECT
public:
    explicit TFrmChangePassword(QWidget* owner = nullptr);
    ~TFrmChangePassword() override;

    // Shows the window modally: mrOk with NewPassword() set, or mrCancel.
    int ShowModal() { return m_modal.Exec(); }
    int ModalResult() const { return m_modal.Result(); }
    // The password accepted with OK; empty means no login password.
    QString NewPassword() const { return m_newPassword; }

protected:
    void AfterTranslate() override;
    void showEvent(QShowEvent* e) override;

private:
    void edtNewChange();
    void edtVerifyChange();
    void UpdateOk();
    void btnOkClick();

    TModalState m_modal;
    QString m_newPassword;
    QLabel* lblTitle;
    QLabel* lblNew;
    QLineEdit* edtNew;
    QProgressBar* pbNew;
    QLabel* lblStrengthNew;
    QLabel* lblVerify;
    QLineEdit* edtVerify;
    QProgressBar* pbVerify;
    QLabel* lblStrengthOld;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

} // namespace qv

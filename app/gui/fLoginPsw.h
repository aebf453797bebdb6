#pragma once
// The login gate: the login password must be typed before the protect window opens. Three
// wrong passwords end with Cancel.

#include "app/gui/ModalForm.h"
#include "app/gui/obj_QVCommForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TConfig;

// Wrong passwords allowed before the window gives up.
inline constexpr int LoginAttempts = 3;

class TFrmLoginPwd : public TQVCommForm {
    Q_OBJECT
public:
    // config checks the typed passwords; it is not owned.
    explicit TFrmLoginPwd(const TConfig& config, QWidget* owner = nullptr);
    ~TFrmLoginPwd() override;

    // Shows the window modally: mrOk once the password was accepted, mrCancel otherwise.
    int ShowModal() { return m_modal.Exec(); }
    int ModalResult() const { return m_modal.Result(); }
    int WrongAttempts() const { return m_wrongAttempts; }

protected:
    void AfterTranslate() override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void btnOkClick();

    const TConfig& m_config;
    TModalState m_modal;
    int m_wrongAttempts = 0;
    QLabel* lblTitle;
    QLabel* lblDescrpt;
    QLineEdit* edtPassword;
    QLabel* lblIncorrectPwdInfo;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

} // namespace qv

/*
 * Asks for the login password and checks it with TConfig::CheckLoginPassword. The result is mrOk
 * on a match, and mrCancel on Cancel or after LoginAttempts wrong tries. A wrong try clears the
 * field and shows a warning, and the event filter hides that warning at the next key press in the
 * field.
 */
#include "app/gui/fLoginPsw.h"

#include "app/gui/Artwork.h"
#include "app/gui/fMsgDialog.h"
#include "settings/UConfig.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv {

namespace {

constexpr int kLeft = 30;

} // namespace

TFrmLoginPwd::TFrmLoginPwd(const TConfig& config, QWidget* owner)
    : TQVCommForm(owner), m_config(config), m_modal(this) {
    setObjectName(QStringLiteral("FrmLoginPwd"));
    setWindowTitle(ApplicationTitle());
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblDescrpt = new QLabel(this);
    lblDescrpt->setObjectName(QStringLiteral("lblDescrpt"));
    lblDescrpt->setWordWrap(true);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    // Typing starts over: the last verdict no longer applies to what is in the field.
    edtPassword->installEventFilter(this);
    lblIncorrectPwdInfo = new QLabel(this);
    lblIncorrectPwdInfo->setObjectName(QStringLiteral("lblIncorrectPwdInfo"));
    QPalette warn = lblIncorrectPwdInfo->palette();
    warn.setColor(QPalette::WindowText, FrameColours::Error);
    lblIncorrectPwdInfo->setPalette(warn);
    lblIncorrectPwdInfo->hide();
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &TFrmLoginPwd::btnOkClick);
    connect(edtPassword, &QLineEdit::returnPressed, this, &TFrmLoginPwd::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_modal.SetResult(mrCancel); });
}

TFrmLoginPwd::~TFrmLoginPwd() = default;

void TFrmLoginPwd::btnOkClick() {
    const QString typed = edtPassword->text();
    // An empty field is ignored and is not counted as a try.
    if (typed.isEmpty())
        return;
    if (m_config.CheckLoginPassword(typed)) {
        m_modal.SetResult(mrOk);
        return;
    }
    // Never reset while the window lives. With LoginAttempts at 3, the third wrong try cancels.
    ++m_wrongAttempts;
    lblIncorrectPwdInfo->show();
    edtPassword->clear();
    edtPassword->setFocus();
    if (m_wrongAttempts >= LoginAttempts)
        m_modal.SetResult(mrCancel);
}

void TFrmLoginPwd::AfterTranslate() {
    SetTitleLabel(lblTitle);
    const int width = this->width() - 2 * kLeft;
    // Fixed positions below the title band: description, field, then the warning line.
    lblDescrpt->setGeometry(kLeft, 96, width, 24);
    edtPassword->setGeometry(kLeft, 126, width, 30);
    lblIncorrectPwdInfo->setGeometry(kLeft, 162, width, 22);
    PlaceFooterButtons({btnOk, btnCancel});
}

void TFrmLoginPwd::showEvent(QShowEvent* e) {
    TQVCommForm::showEvent(e);
    edtPassword->setFocus();
}

bool TFrmLoginPwd::eventFilter(QObject* watched, QEvent* e) {
    // The filter sees the key before the field does. On Enter, the warning hides first and
    // btnOkClick shows it again if the password is wrong; the key still reaches the field.
    if (watched == edtPassword && e->type() == QEvent::KeyPress)
        lblIncorrectPwdInfo->hide();
    return TQVCommForm::eventFilter(watched, e);
}

} // namespace qv

/*
 * Dialog for choosing a new login password, entered twice. Each edit's textChanged recomputes that
 * field's strength gauge and rating word, then re-checks whether OK may be pressed. OK, or Enter
 * in the second field while OK is enabled, stores the first field's text and ends the modal loop
 * with mrOk; Cancel ends it with mrCancel. The controls are positioned in AfterTranslate, once
 * translated texts are known.
 */
#include "app/gui/fChangePassword.h"

#include "app/gui/Artwork.h"
#include "app/gui/fMsgDialog.h"
#include "crypto/PasswordStrength.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace qv {

namespace {

constexpr int kLabelLeft = 30;
constexpr int kFieldLeft = 150;
constexpr int kFieldWidth = 210;
// The rating column starts 12 pixels right of the fields: 150 + 210 + 12 = 372.
constexpr int kRatingLeft = kFieldLeft + kFieldWidth + 12;

// Gauge colours from weakest to strongest, so that the bar warns before the word is read.
const QColor kLevelColours[StrengthLevelCount] = {
    {0xC6, 0x28, 0x28}, {0xE0, 0x5A, 0x10}, {0xE0, 0x9A, 0x10},
    {0x8C, 0xB0, 0x2A}, {0x43, 0x9A, 0x46}, {0x2F, 0x9E, 0x94},
};

QString GaugeStyle(int level) {
    // The level is clamped to the table, so a negative level takes the first colour and one past
    // the end takes the last.
    const QColor c = kLevelColours[qBound(0, level, StrengthLevelCount - 1)];
    return QStringLiteral("QProgressBar { background: #ffffff; border: 1px solid #c3ccd6;"
                          " border-radius: 3px; }"
                          "QProgressBar::chunk { background: %1; border-radius: 2px; }")
        .arg(c.name());
}

QProgressBar* NewGauge(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    // Coloured by strength here, so kept out of the shared skin.
    bar->setProperty("Tag", SkinExcludedTag);
    // ShowStrength passes the bar's own maximum to StrengthView, so the gauge position is scaled
    // to this range.
    bar->setRange(0, StrengthGaugeMaximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setStyleSheet(GaugeStyle(0));
    return bar;
}

void ShowStrength(const QString& text, QProgressBar* gauge, QLabel* rating) {
    const TStrengthView view = StrengthView(text, gauge->maximum());
    gauge->setValue(view.gaugePosition);
    // The stylesheet is rebuilt on every change, so the chunk colour follows the level as the user
    // types.
    gauge->setStyleSheet(GaugeStyle(StrengthLevel(view.score)));
    SetPlainText(rating, view.rating);
}

} // namespace

TFrmChangePassword::TFrmChangePassword(QWidget* owner) : TQVCommForm(owner), m_modal(this) {
    setObjectName(QStringLiteral("FrmChangePassword"));
    setWindowTitle(ApplicationTitle());
    const auto add = [this](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblTitle = add(new QLabel(this), "lblTitle");
    SetPlainText(lblTitle, ApplicationTitle());
    lblNew = add(new QLabel(this), "lblNew");
    edtNew = add(new QLineEdit(this), "edtNew");
    edtNew->setEchoMode(QLineEdit::Password);
    pbNew = NewGauge(this, "pbNew");
    lblStrengthNew = add(new QLabel(this), "lblStrengthNew");
    lblVerify = add(new QLabel(this), "lblVerify");
    edtVerify = add(new QLineEdit(this), "edtVerify");
    edtVerify->setEchoMode(QLineEdit::Password);
    pbVerify = NewGauge(this, "pbVerify");
    lblStrengthOld = add(new QLabel(this), "lblStrengthOld");
    btnOk = add(new QPushButton(this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = add(new QPushButton(this), "btnCancel");

    connect(edtNew, &QLineEdit::textChanged, this, &TFrmChangePassword::edtNewChange);
    connect(edtVerify, &QLineEdit::textChanged, this, &TFrmChangePassword::edtVerifyChange);
    // Enter in the first field only moves on to the second one; it never confirms.
    connect(edtNew, &QLineEdit::returnPressed, edtVerify, qOverload<>(&QWidget::setFocus));
    // Enter in the second field confirms only when OK is enabled, so the keyboard cannot get past
    // the CanConfirmNewPassword check.
    connect(edtVerify, &QLineEdit::returnPressed, this, [this] {
        if (btnOk->isEnabled())
            btnOkClick();
    });
    connect(btnOk, &QPushButton::clicked, this, &TFrmChangePassword::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_modal.SetResult(mrCancel); });
}

TFrmChangePassword::~TFrmChangePassword() = default;

void TFrmChangePassword::edtNewChange() {
    ShowStrength(edtNew->text(), pbNew, lblStrengthNew);
    UpdateOk();
}

void TFrmChangePassword::edtVerifyChange() {
    ShowStrength(edtVerify->text(), pbVerify, lblStrengthOld);
    UpdateOk();
}

void TFrmChangePassword::UpdateOk() {
    // Both texts are re-checked on every keystroke in either field.
    btnOk->setEnabled(CanConfirmNewPassword(edtNew->text(), edtVerify->text()));
}

void TFrmChangePassword::btnOkClick() {
    // The text is stored before the result is set, so NewPassword() is ready as soon as ShowModal
    // returns mrOk.
    m_newPassword = edtNew->text();
    m_modal.SetResult(mrOk);
}

void TFrmChangePassword::AfterTranslate() {
    SetTitleLabel(lblTitle);
    // Labels end 8 pixels before the fields: 150 - 30 - 8 = 112 pixels wide.
    const int labelWidth = kFieldLeft - kLabelLeft - 8;
    // The rating takes the rest of the form's width, keeping a 24-pixel right margin.
    const int ratingWidth = width() - kRatingLeft - 24;
    const auto row = [&](QLabel* label, QLineEdit* edit, QProgressBar* gauge, QLabel* rating,
                         int y) {
        label->setGeometry(kLabelLeft, y, labelWidth, 30);
        edit->setGeometry(kFieldLeft, y, kFieldWidth, 30);
        // The gauge sits 36 pixels below the row's top, which leaves a 6-pixel gap under the
        // 30-pixel edit.
        gauge->setGeometry(kFieldLeft, y + 36, kFieldWidth, 8);
        rating->setGeometry(kRatingLeft, y + 28, ratingWidth, 24);
    };
    // The two rows start 58 pixels apart, which leaves room for each row's gauge and rating.
    row(lblNew, edtNew, pbNew, lblStrengthNew, 94);
    row(lblVerify, edtVerify, pbVerify, lblStrengthOld, 152);
    PlaceFooterButtons({btnOk, btnCancel});
}

void TFrmChangePassword::showEvent(QShowEvent* e) {
    TQVCommForm::showEvent(e);
    // Focus goes to the new password each time the form is shown.
    edtNew->setFocus();
}

} // namespace qv

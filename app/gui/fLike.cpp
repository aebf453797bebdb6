/*
 * Builds the share window. It has a rate button, six share buttons and two follow buttons, each
 * opening an action page through TUpdateRegInfo, plus an email field for a subscription. Buttons
 * are named after LikeActions, so the constructor finds each one by object name and wires its
 * action. A subscription runs on a worker from m_workers and reports back through a posted event:
 * btnSubscribeClick, then the worker, then event(), then SubscribeAnswered. m_subscribing blocks a
 * second request meanwhile. With an empty server base, every online widget is hidden.
 */
#include "app/gui/fLike.h"

#include "app/gui/fMsgDialog.h"
#include "online/Obj_ThreadEx.h"
#include "online/Obj_UpdateRegInfo.h"
#include "settings/obj_MyTransLang.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qv {

namespace {

// The answer of a subscription, from its worker.
const int kSubscribeAnswer = QEvent::User + 0x1410;

// Layout in pixels: kRow is the height of rows and buttons, and kGap the space between neighbours.
constexpr int kWidth = 480;
constexpr int kHeight = 400;
constexpr int kLeft = 30;
constexpr int kRow = 30;
constexpr int kGap = 8;

// Auto-default is off, so a focused button does not become the default; btnClose, made default
// below, stays the one set.
QPushButton* MakeButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// Buttons side by side from x, each as wide as its text; the row's bottom.
void PlaceRow(const QList<QPushButton*>& buttons, int x, int y) {
    // Example: widths 50 and 90 from x = 30. The first is raised to 60 and placed at 30; the
    // second goes at 30 + 60 + 8 = 98, 90 wide.
    for (QPushButton* b : buttons) {
        const int w = qMax(60, b->sizeHint().width());
        b->setGeometry(x, y, w, kRow);
        x += w + kGap;
    }
}

} // namespace

TFrmLike::TFrmLike(TUpdateRegInfo& info, QWidget* owner)
    : TQVCommForm(owner), m_info(info), m_modal(this),
      m_workers(std::make_unique<TThreadExGroup>()) {
    setObjectName(QStringLiteral("FrmLike"));
    setWindowTitle(ApplicationTitle());
    resize(kWidth, kHeight);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblRate = new QLabel(this);
    lblRate->setObjectName(QStringLiteral("lblRate"));
    lblRate->setWordWrap(true);
    btnRate = MakeButton(this, "btnRate");
    lblShare = new QLabel(this);
    lblShare->setObjectName(QStringLiteral("lblShare"));
    // LikeActions[1..6] are the share buttons and [7..8] the follow buttons; [0] is btnRate. This
    // order is the one AfterTranslate's names rely on.
    for (int i = 0; i < 6; ++i)
        m_shareButtons << MakeButton(this, LikeActions[1 + i].button);
    lblFollow = new QLabel(this);
    lblFollow->setObjectName(QStringLiteral("lblFollow"));
    for (int i = 0; i < 2; ++i)
        m_followButtons << MakeButton(this, LikeActions[7 + i].button);
    lblSubscribe = new QLabel(this);
    lblSubscribe->setObjectName(QStringLiteral("lblSubscribe"));
    lblSubscribe->setWordWrap(true);
    edtEmail = new QLineEdit(this);
    edtEmail->setObjectName(QStringLiteral("edtEmail"));
    lblSubscribe->setBuddy(edtEmail);
    btnSubscribe = MakeButton(this, "btnSubscribe");
    btnClose = MakeButton(this, "btnClose");
    btnClose->setDefault(true);

    // Every button named in LikeActions must already exist here, or findChild finds nothing to
    // connect. The action string is copied into each lambda.
    for (const TLikeAction& a : LikeActions) {
        auto* button = findChild<QPushButton*>(QString::fromLatin1(a.button));
        const QString action = QString::fromLatin1(a.action);
        connect(button, &QPushButton::clicked, this,
                [this, action] { m_info.OpenActionPage(action); });
    }
    // textEdited fires only for user edits, not for setText, so the text the translation writes
    // never lands in m_typed.
    connect(edtEmail, &QLineEdit::textEdited, this, [this](const QString& t) { m_typed = t; });
    connect(edtEmail, &QLineEdit::returnPressed, this, &TFrmLike::btnSubscribeClick);
    connect(btnSubscribe, &QPushButton::clicked, this, &TFrmLike::btnSubscribeClick);
    connect(btnClose, &QPushButton::clicked, this, [this] { m_modal.SetResult(mrOk); });

    // Without a server every page and the subscription would fail: only Close is left.
    if (m_info.ServerBase().isEmpty()) {
        QList<QWidget*> online{lblRate,      btnRate,  lblShare,    lblFollow,
                               lblSubscribe, edtEmail, btnSubscribe};
        for (QPushButton* b : m_shareButtons + m_followButtons)
            online << b;
        for (QWidget* w : online)
            w->hide();
    }
}

TFrmLike::~TFrmLike() {
    // A subscription still on its way is given up: its answer has nobody to go to.
    m_workers->Shutdown(0);
}

void TFrmLike::AfterTranslate() {
    // The translation writes the placeholder into the field; the user's text comes back.
    if (edtEmail->text() != m_typed)
        m_placeholder = edtEmail->text();
    edtEmail->setPlaceholderText(m_placeholder);
    edtEmail->setText(m_typed);

    // Same order as LikeActions[1..6], and so as m_shareButtons.
    const QString shareNames[] = {Msg_Qv_LikeFacebook, Msg_Qv_LikeTwitter, Msg_Qv_LikeQQ,
                                  Msg_Qv_LikeQQWeibo,  Msg_Qv_LikeQzone,   Msg_Qv_LikeSinaWeibo};
    for (int i = 0; i < m_shareButtons.size(); ++i)
        m_shareButtons[i]->setText(shareNames[i]);
    m_followButtons[0]->setText(Msg_Qv_LikeFacebook);
    m_followButtons[1]->setText(Msg_Qv_LikeTwitter);

    SetTitleLabel(lblTitle);
    const int width = this->width() - 2 * kLeft;
    // Rows stack downward from below the top band. Each label takes its height plus 2, a button
    // row takes kRow plus 12, or plus 4 between the two share rows.
    int y = FrameTopBand + 12;
    lblRate->setGeometry(kLeft, y, width, 22);
    y += 24;
    PlaceRow({btnRate}, kLeft, y);
    y += kRow + 12;
    lblShare->setGeometry(kLeft, y, width, 22);
    y += 24;
    PlaceRow(m_shareButtons.mid(0, 3), kLeft, y);
    y += kRow + 4;
    PlaceRow(m_shareButtons.mid(3), kLeft, y);
    y += kRow + 12;
    lblFollow->setGeometry(kLeft, y, width, 22);
    y += 24;
    PlaceRow(m_followButtons, kLeft, y);
    y += kRow + 12;
    lblSubscribe->setGeometry(kLeft, y, width, 36);
    y += 38;
    const int buttonWidth = qMax(90, btnSubscribe->sizeHint().width());
    // The field takes the row minus the button and a gap; the button sits at the right edge, at
    // least 90 wide.
    edtEmail->setGeometry(kLeft, y, width - buttonWidth - kGap, kRow);
    btnSubscribe->setGeometry(kLeft + width - buttonWidth, y, buttonWidth, kRow);
    y += kRow + 12;
    const int height = y + FrameBottomBand;
    // The window grows to fit the rows plus the bottom band, but never shrinks.
    if (this->height() < height)
        resize(this->width(), height);
    PlaceFooterButtons({btnClose}, true);
}

void TFrmLike::btnSubscribeClick() {
    // Ignored while an answer is awaited, or with no server.
    if (m_subscribing || m_info.ServerBase().isEmpty())
        return;
    const QString address = edtEmail->text();
    // An address the check rejects starts nothing and shows no message.
    if (!IsSubscribableAddress(address, m_placeholder))
        return;
    m_subscribing = true;
    btnSubscribe->setEnabled(false);
    // The window stays responsive while the server answers; the answer comes back as an event.
    auto poster = std::make_unique<TMessagePoster>(this);
    TMessagePoster* post = poster.get();
    TUpdateRegInfo* info = &m_info;
    const bool started = m_workers->Start(
        address.trimmed(),
        [post, info](const QString& trimmed) {
            // "1" stands for success and an empty text for failure; event() tests only for
            // emptiness.
            post->Post(kSubscribeAnswer,
                       info->Subscribe(trimmed) ? QStringLiteral("1") : QString());
        },
        std::move(poster));
    // A worker that does not start is reported as a failure at once, which enables the button
    // again.
    if (!started)
        SubscribeAnswered(false);
}

void TFrmLike::SubscribeAnswered(bool ok) {
    m_subscribing = false;
    btnSubscribe->setEnabled(true);
    ShowMsgDialog(mkInformation, ok ? Msg_SuccessSubscribe : Msg_CannotSubscribe);
}

bool TFrmLike::event(QEvent* e) {
    if (int(e->type()) == kSubscribeAnswer) {
        // An event of this type without a message counts as a failure, and it is consumed either
        // way.
        auto* message = dynamic_cast<TThreadMessageEvent*>(e);
        SubscribeAnswered(message && !message->Text().isEmpty());
        return true;
    }
    return TQVCommForm::event(e);
}

} // namespace qv

/*
 * Builds the unprotect window and runs its flows. The constructor creates the controls, wires
 * their clicks and an Enter and click filter, and sets up a timer that animates the width between
 * the collapsed and expanded layouts. PlaceControls then positions everything from the current
 * width and panel state. btnUnlockClick drives one unprotect attempt through the engine: it hides
 * the window while the engine's prompt or folder window waits, and it ends the run after success
 * or too many failures. The update check, the notice page and the password mail run through
 * RunInBackground, which parks a callback in m_jobs until event() receives the worker's message.
 * closeEvent holds back closing during a run and fires closed() and Finished once.
 */
#include "app/gui/fMain.h"

#include "app/gui/AppContext.h"
#include "app/gui/Artwork.h"
#include "app/gui/ErrorBalloon.h"
#include "app/gui/GuiIdle.h"
#include "app/gui/ImageButtons.h"
#include "app/gui/fFolderWindow.h"
#include "app/gui/fLike.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fNotice.h"
#include "app/gui/fProgress.h"
#include "app/gui/fSetting.h"
#include "app/gui/fTempReprotect.h"
#include "crypto/TextDigests.h"
#include "engine/UnprotectModes.h"
#include "online/HttpGetText.h"
#include "online/Obj_ThreadEx.h"
#include "online/Obj_UpdateRegInfo.h"
#include "online/PasswordMail.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

// The help page sits in a static library; naming its initialiser makes the linker keep it.
static void RegisterHelpPage() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper sits above namespace qv;
    // OpenHelp calls it before each read of the page.
    Q_INIT_RESOURCE(qv_help);
}

namespace qv {

namespace {

// Our own message numbers for the answers of the window's workers; above the program's
// custom messages so that they can never be taken for one.
constexpr int kUpdateAnswer = 0x1480;
constexpr int kNoticeAnswer = 0x1481;
constexpr int kMailAnswer = 0x1482;

// The settings link, its picture and the version label move this far with the panel.
constexpr int kPanelShift = MainExpandedWidth - MainCollapsedWidth;
// Left margin of the collapsed layout; fieldWidth is the collapsed width less this margin on both
// sides, 370 - 60 = 310.
constexpr int kLeft = 30;
constexpr int kLogoSize = 34;
// Tick of the width animation; with steps of 7 pixels, opening the 300-pixel panel takes about 43
// ticks.
constexpr int kResizeTickMs = 4;

const QString kHelpResource = QStringLiteral(":/help/help.html");

// True only for a key press of Return or keypad Enter; key releases and other keys are not taken.
bool IsEnterKey(const QEvent* e) {
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Maps the password-mail answer kind to a dialog kind; Error and any value outside the enum fall
// through to mkError.
TMsgKind MsgKindOf(TPwdMailKind kind) {
    switch (kind) {
    case TPwdMailKind::Warning:
        return mkWarning;
    case TPwdMailKind::Information:
        return mkInformation;
    case TPwdMailKind::Error:
        break;
    }
    return mkError;
}

QString VersionLabelText() {
    return QStringLiteral("v") + QString::fromLatin1(kProgramVersion);
}

} // namespace

// Creates each control as a child of this window, so Qt deletes them with it, then lays them out
// for the collapsed width.
TFrmQVMain::TFrmQVMain(TAppContext& context, QWidget* owner)
    : TBmpSkinLangForm(QStringLiteral("ImgComm"), owner, TSkinData::MainSkin()), m_context(context),
      m_idle(std::make_unique<TGuiIdle>()), m_workers(std::make_unique<TThreadExGroup>()) {
    setObjectName(QStringLiteral("FrmQVMain"));
    setWindowTitle(ApplicationTitle());
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    SetTitleLabel(lblTitle);
    lblPwd = new QLabel(this);
    lblPwd->setObjectName(QStringLiteral("lblPwd"));
    edtPwd = new QLineEdit(this);
    edtPwd->setObjectName(QStringLiteral("edtPwd"));
    edtPwd->setEchoMode(QLineEdit::Password);
    // The label's mnemonic moves focus to the password field.
    lblPwd->setBuddy(edtPwd);
    lblPwdHnt = new QLabel(this);
    lblPwdHnt->setObjectName(QStringLiteral("lblPwdHnt"));
    // Plain text, so a hint typed by the user is never read as rich-text markup.
    lblPwdHnt->setTextFormat(Qt::PlainText);
    RbImage = new QRadioButton(this);
    RbImage->setObjectName(QStringLiteral("RbImage"));
    RbTemporary = new QRadioButton(this);
    RbTemporary->setObjectName(QStringLiteral("RbTemporary"));
    RbComplete = new QRadioButton(this);
    RbComplete->setObjectName(QStringLiteral("RbComplete"));
    btnUnlock = new QPushButton(this);
    btnUnlock->setObjectName(QStringLiteral("btnUnlock"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    imgbtnExpansion =
        MakeImageButton(this, QStringLiteral("imgbtnExpansion"), TImageButtonKind::Expand);
    imgbtnShrink = MakeImageButton(this, QStringLiteral("imgbtnShrink"), TImageButtonKind::Shrink);
    lblMailDesc = new QLabel(this);
    lblMailDesc->setObjectName(QStringLiteral("lblMailDesc"));
    lblMailDesc->setWordWrap(true);
    edtMail = new QLineEdit(this);
    edtMail->setObjectName(QStringLiteral("edtMail"));
    lblMailDesc->setBuddy(edtMail);
    btnRetrievePwd = new QPushButton(this);
    btnRetrievePwd->setObjectName(QStringLiteral("btnRetrievePwd"));
    // The retrieval panel starts closed (m_collapsed is true), so its field and button start
    // disabled; imgbtnExpansionClick enables them.
    edtMail->setEnabled(false);
    btnRetrievePwd->setEnabled(false);
    // Enter on a focused button presses it, as Space does.
    for (QPushButton* b : {btnUnlock, btnCancel, btnRetrievePwd})
        b->setAutoDefault(true);

    lblSettings = new QLabel(this);
    lblSettings->setObjectName(QStringLiteral("lblSettings"));
    lblSettings->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblSettings->setCursor(Qt::PointingHandCursor);
    QPalette link = lblSettings->palette();
    link.setColor(QPalette::WindowText, FrameColours::Accent);
    lblSettings->setPalette(link);
    imgSettings = MakeImageButton(this, QStringLiteral("imgSettings"), TImageButtonKind::Settings);
    ImgUpdate = MakeImageButton(this, QStringLiteral("ImgUpdate"), TImageButtonKind::Update);
    imgUpdateTip = MakeUpdateTip(this, QStringLiteral("imgUpdateTip"));
    ImgHomePage = MakeImageButton(this, QStringLiteral("ImgHomePage"), TImageButtonKind::HomePage);
    imgLOGO = MakeLogo(this, QStringLiteral("imgLOGO"));
    imgLOGO->setCursor(Qt::PointingHandCursor);
    ImgLike = MakeImageButton(this, QStringLiteral("ImgLike"), TImageButtonKind::Like);
    ImgHelp = MakeImageButton(this, QStringLiteral("ImgHelp"), TImageButtonKind::Help);
    lblVersion = new QLabel(VersionLabelText(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    imgbtnClose = MakeImageButton(this, QStringLiteral("imgbtnClose"), TImageButtonKind::Close);

    // Tab goes through the controls in the order they are read.
    setTabOrder(edtPwd, RbImage);
    setTabOrder(RbImage, RbTemporary);
    setTabOrder(RbTemporary, RbComplete);
    setTabOrder(RbComplete, btnUnlock);
    setTabOrder(btnUnlock, btnCancel);
    setTabOrder(btnCancel, imgbtnExpansion);
    setTabOrder(imgbtnExpansion, edtMail);
    setTabOrder(edtMail, btnRetrievePwd);
    setTabOrder(btnRetrievePwd, imgbtnShrink);
    setTabOrder(imgbtnShrink, imgSettings);
    setTabOrder(imgSettings, ImgUpdate);
    setTabOrder(ImgUpdate, ImgHomePage);
    setTabOrder(ImgHomePage, ImgLike);
    setTabOrder(ImgLike, ImgHelp);
    setTabOrder(ImgHelp, imgbtnClose);

    connect(btnUnlock, &QPushButton::clicked, this, &TFrmQVMain::btnUnlockClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(imgbtnClose, &QAbstractButton::clicked, this, &QWidget::close);
    connect(btnRetrievePwd, &QPushButton::clicked, this, &TFrmQVMain::btnRetrievePwdClick);
    connect(imgbtnExpansion, &QAbstractButton::clicked, this, &TFrmQVMain::imgbtnExpansionClick);
    connect(imgbtnShrink, &QAbstractButton::clicked, this, &TFrmQVMain::imgbtnShrinkClick);
    connect(imgSettings, &QAbstractButton::clicked, this, &TFrmQVMain::lblSettingsClick);
    connect(ImgUpdate, &QAbstractButton::clicked, this, [this] { CheckForUpdate(this); });
    connect(ImgHomePage, &QAbstractButton::clicked, this, &TFrmQVMain::OpenHomePage);
    connect(ImgHelp, &QAbstractButton::clicked, this, &TFrmQVMain::OpenHelp);
    connect(ImgLike, &QAbstractButton::clicked, this, [this] { ShowShare(this); });

    // Enter in the fields and on the mode buttons is taken before the line edits see it, so
    // that it never reaches a default button as well.
    for (QWidget* w : {static_cast<QWidget*>(edtPwd), static_cast<QWidget*>(edtMail),
                       static_cast<QWidget*>(RbImage), static_cast<QWidget*>(RbTemporary),
                       static_cast<QWidget*>(RbComplete), static_cast<QWidget*>(lblSettings),
                       static_cast<QWidget*>(imgLOGO)})
        w->installEventFilter(this);

    // Each tick moves the width one step towards m_resizeTarget, snapping to multiples of the
    // step. Opening with step 7 from 370: 370/7 = 52, so the next width is 53*7 = 371, then 378,
    // 385 and so on, until (w/7+1)*7 passes 670 and qMin caps it at 670.
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setInterval(kResizeTickMs);
    connect(m_resizeTimer, &QTimer::timeout, this, [this] {
        const int w = width();
        int next = m_resizeTarget;
        // Closing with step 8 from 670: (669/8)*8 = 664, then 656, down to 376, where (375/8)*8 =
        // 368 is raised by qMax to the target 370.
        if (w < m_resizeTarget)
            next = qMin(m_resizeTarget, (w / m_resizeStep + 1) * m_resizeStep);
        else if (w > m_resizeTarget)
            next = qMax(m_resizeTarget, ((w - 1) / m_resizeStep) * m_resizeStep);
        resize(next, height());
        // Only when the target is reached does the timer stop and the callback run.
        if (next != m_resizeTarget)
            return;
        m_resizeTimer->stop();
        // std::exchange clears m_resizeDone before the call, so a callback that starts another
        // animation keeps the new callback, and the old one runs exactly once.
        if (auto done = std::exchange(m_resizeDone, nullptr))
            done();
    });

    // The start width is set before placing, because PlaceControls reads width().
    resize(MainCollapsedWidth, height());
    ApplyServerVisibility();
    PlaceControls();
}

TFrmQVMain::~TFrmQVMain() {
    // The workers post to this window; they end before it goes.
    m_workers->Shutdown(0);
    // The notice window has no parent, so it is deleted here explicitly; the QPointer yields null
    // if it was already destroyed, and deleting null does nothing.
    delete m_notice.data();
}

void TFrmQVMain::SetLockInfo(const TLockInfo& info) {
    m_lockInfo = info;
    m_hasLockInfo = true;
    FillHintTexts();
}

// Does nothing until SetLockInfo has run. The label shows m_pwdHintLabel, a space and either the
// hint or the no-hint text; the field's tooltip is cleared when there is no hint.
void TFrmQVMain::FillHintTexts() {
    if (!m_hasLockInfo)
        return;
    if (m_lockInfo.PswHint.isEmpty()) {
        edtPwd->setToolTip(QString());
        lblPwdHnt->setText(m_pwdHintLabel + QLatin1Char(' ') + Txt_PwdHint_None);
    } else {
        edtPwd->setToolTip(Msg_Hint + m_lockInfo.PswHint);
        lblPwdHnt->setText(m_pwdHintLabel + QLatin1Char(' ') + m_lockInfo.PswHint);
    }
}

// True only with a shared info object whose server base is not empty; checked afresh on each call
// by the layout and by every online action.
bool TFrmQVMain::HasServer() const {
    return m_context.sharedInfo && !m_context.sharedInfo->ServerBase().isEmpty();
}

void TFrmQVMain::ApplyServerVisibility() {
    const bool server = HasServer();
    ImgUpdate->setVisible(server);
    ImgHomePage->setVisible(server);
    ImgLike->setVisible(server);
    if (!server)
        imgUpdateTip->hide();
    // The logo opens the home page only with a server (see OpenHomePage), so its hand cursor goes
    // with it.
    imgLOGO->setCursor(server ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Lays out every control from the current width and m_collapsed. It runs at the end of each width
// animation and after retranslation, not on every tick.
void TFrmQVMain::PlaceControls() {
    const int w = width();
    const int shift = m_collapsed ? 0 : kPanelShift;
    const int fieldWidth = MainCollapsedWidth - 2 * kLeft;
    int x = kLeft;
    // The top-left buttons are packed from kLeft with 6 pixels between them; without a server only
    // ImgHelp is placed, at x = 30. With a server, ImgUpdate is at 30, its tip at 30 + size + 6,
    // and the next button a further size + 2 along.
    for (QWidget* b : {static_cast<QWidget*>(ImgUpdate), static_cast<QWidget*>(ImgHomePage),
                       static_cast<QWidget*>(ImgLike), static_cast<QWidget*>(ImgHelp)}) {
        if (b == ImgHelp || HasServer()) {
            b->setGeometry(x, FrameTopBand + 8, ImageButtonSize, ImageButtonSize);
            x += ImageButtonSize + 6;
        }
        // An update button showing a new version is nudged by NewVersionShift after it is placed.
        if (b == ImgUpdate && ShowsNewVersion(ImgUpdate))
            b->move(b->pos() + QPoint(NewVersionShift, NewVersionShift));
        if (b == ImgUpdate && HasServer()) {
            imgUpdateTip->setGeometry(x, FrameTopBand + 8, ImageButtonSize, ImageButtonSize);
            x += ImageButtonSize + 2;
        }
    }
    // The logo and the close button are placed from the current width, so they sit at the right
    // edge of either layout.
    imgLOGO->setGeometry(w - 22 - kLogoSize, FrameTopBand + 4, kLogoSize, kLogoSize);
    lblPwd->setGeometry(kLeft, FrameTopBand + 40, fieldWidth, 20);
    edtPwd->setGeometry(kLeft, FrameTopBand + 60, fieldWidth - 34, 28);
    imgbtnExpansion->setGeometry(kLeft + fieldWidth - ImageButtonSize, FrameTopBand + 62,
                                 ImageButtonSize, ImageButtonSize);
    lblPwdHnt->setGeometry(kLeft, FrameTopBand + 92, fieldWidth, 20);
    const int third = fieldWidth / 3;
    RbImage->setGeometry(kLeft, FrameTopBand + 116, third, 24);
    RbTemporary->setGeometry(kLeft + third, FrameTopBand + 116, third, 24);
    RbComplete->setGeometry(kLeft + 2 * third, FrameTopBand + 116, third, 24);
    // shift is 0 collapsed and 300 expanded, so the version label and the settings link move right
    // with the panel.
    lblVersion->setGeometry(kLeft + shift, height() - FrameBottomBand + 18, 60, 20);
    lblSettings->setGeometry(MainCollapsedWidth - 22 - kLogoSize - 8 - 110 + shift,
                             FrameTopBand + 10, 110, 20);
    // imgSettings sits just left of the visible text: the label is right-aligned in 110 pixels, so
    // its text starts at the right edge minus textWidth, and the icon ends 2 pixels before that.
    const int textWidth = QFontMetrics(lblSettings->font()).horizontalAdvance(lblSettings->text());
    imgSettings->setGeometry(
        lblSettings->x() + lblSettings->width() - textWidth - ImageButtonSize - 2,
        lblSettings->y() + (20 - ImageButtonSize) / 2, ImageButtonSize, ImageButtonSize);
    // The retrieval panel starts 10 pixels past the collapsed width, so it is on screen only once
    // the window is widened; its width is 670 - 370 - 40 = 260.
    const int panel = MainCollapsedWidth + 10;
    const int panelWidth = MainExpandedWidth - MainCollapsedWidth - 40;
    imgbtnShrink->setGeometry(panel, FrameTopBand + 62, ImageButtonSize, ImageButtonSize);
    lblMailDesc->setGeometry(panel + ImageButtonSize + 8, FrameTopBand + 40,
                             panelWidth - ImageButtonSize - 8, 20);
    edtMail->setGeometry(panel + ImageButtonSize + 8, FrameTopBand + 60,
                         panelWidth - ImageButtonSize - 8, 28);
    // The button is at least 140 pixels wide, wider if its translated text needs it.
    btnRetrievePwd->setGeometry(panel + ImageButtonSize + 8, FrameTopBand + 96,
                                qMax(btnRetrievePwd->sizeHint().width(), 140), 28);
    lblTitle->setGeometry(TitleArea().adjusted(0, 0, -(ImageButtonSize + 20), 0));
    imgbtnClose->setGeometry(w - ImageButtonSize - 14, (FrameTopBand - 3 - ImageButtonSize) / 2,
                             ImageButtonSize, ImageButtonSize);
    PlaceFooterButtons({btnUnlock, btnCancel});
    // Raised last so the version label is drawn above its sibling controls.
    lblVersion->raise();
}

void TFrmQVMain::AfterTranslate() {
    lblTitle->setText(ApplicationTitle());
    // The label's own text, fresh from the language; the hint goes after it.
    m_pwdHintLabel = lblPwdHnt->text();
    FillHintTexts();
    // Only a button already showing a new version gets the found-version tooltip in the new
    // language.
    if (ShowsNewVersion(ImgUpdate))
        ImgUpdate->setToolTip(Txt_NewVersionFound);
    // Text widths change with the language, so the layout is redone, for instance for the settings
    // icon beside its text.
    PlaceControls();
}

void TFrmQVMain::showEvent(QShowEvent* e) {
    TBmpSkinLangForm::showEvent(e);
    // The flow hides and shows the window again while it waits; the choice stays then.
    if (!m_running && !m_shownOnce) {
        m_shownOnce = true;
        // Without config, the image mode is chosen.
        const bool temporary = m_context.config && m_context.config->Mode() == UM_Temporary;
        (temporary ? RbTemporary : RbImage)->setChecked(true);
    }
    // Every show, including the one after a wait, puts focus in the password field and brings the
    // window forward.
    edtPwd->setFocus();
    raise();
    activateWindow();
}

bool TFrmQVMain::eventFilter(QObject* watched, QEvent* e) {
    // Enter on the password field or a mode button starts the unprotect, and Enter in the mail
    // field sends the request; returning true stops the key there. Enter on the settings link or
    // the logo is passed on.
    if (IsEnterKey(e)) {
        if (watched == edtPwd || watched == RbImage || watched == RbTemporary ||
            watched == RbComplete) {
            btnUnlockClick();
            return true;
        }
        if (watched == edtMail) {
            btnRetrievePwdClick();
            return true;
        }
    }
    // A mouse release on the settings link or the logo acts as their click, since these are labels
    // with no clicked signal.
    if (e->type() == QEvent::MouseButtonRelease) {
        if (watched == RbImage || watched == RbTemporary || watched == RbComplete) {
            // The click reaches the button first, then typing goes on in the field.
            QTimer::singleShot(0, edtPwd, [this] { edtPwd->setFocus(); });
        } else if (watched == lblSettings) {
            lblSettingsClick();
            return true;
        } else if (watched == imgLOGO) {
            OpenHomePage();
            return true;
        }
    }
    return TBmpSkinLangForm::eventFilter(watched, e);
}

// Escape goes through close(), so it follows the same hold-back rule as the close buttons.
void TFrmQVMain::EscapePressed() {
    close();
}

// During a run the close is ignored and only noted; the guard in btnUnlockClick later calls
// Finish. Otherwise, once the base class accepts, closed() and Finished fire at most once, guarded
// by m_finished.
void TFrmQVMain::closeEvent(QCloseEvent* e) {
    if (m_running) {
        // The engine is working on the folder; the window goes when it has finished.
        m_closeRequested = true;
        e->ignore();
        return;
    }
    TBmpSkinLangForm::closeEvent(e);
    if (!e->isAccepted() || m_finished)
        return;
    m_finished = true;
    emit closed();
    if (Finished)
        Finished();
}

// Clears the pending request first; m_running is already false when this runs, so closeEvent lets
// the close through.
void TFrmQVMain::Finish() {
    m_closeRequested = false;
    close();
}

// Takes the folder from g_LockedDirAdd without one trailing slash or backslash: "C:\Data\" becomes
// "C:\Data", while a lone "/" is kept by the size check. With nothing set, it falls back to the
// folder of the program path.
QString TFrmQVMain::TargetFolder() const {
    QString folder = g_LockedDirAdd;
    if (folder.size() > 1 &&
        (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    if (folder.isEmpty())
        folder = QFileInfo(m_context.programPath).absolutePath();
    return folder;
}

// Marks the window as hidden for a wait so the flow shows it again later; the error balloon is
// hidden too, so it does not float without its window.
void TFrmQVMain::HideForWait() {
    m_hiddenForWait = true;
    HideErrorBalloon();
    hide();
}

// Runs one unprotect attempt. Re-entry is refused while running or while the button is disabled,
// which also covers Enter arriving through the event filter.
void TFrmQVMain::btnUnlockClick() {
    if (m_running || !btnUnlock->isEnabled())
        return;
    m_running = true;
    btnUnlock->setEnabled(false);
    // While this window is hidden for a wait, closing the prompt or the folder window closes
    // the last visible window; that must not end the run before the flow has decided.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    bool endRun = false;
    // The guard runs on every return below, the early ones included. It restores
    // quit-on-last-window, clears m_running and shows the window again unless the run is ending.
    // It then re-enables the button and either finishes or returns focus to the password field.
    const auto ending = qScopeGuard([&] {
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
        m_running = false;
        if (m_hiddenForWait && !endRun) {
            m_hiddenForWait = false;
            show();
        }
        btnUnlock->setEnabled(true);
        if (endRun || m_closeRequested) {
            Finish();
            return;
        }
        edtPwd->setFocus();
    });

    // The chosen mode is stored before the password is checked, so it is kept even when the
    // password is empty; complete mode is never stored.
    if (m_context.config) {
        try {
            if (RbImage->isChecked())
                m_context.config->SetMode(UM_Explore);
            else if (RbTemporary->isChecked())
                m_context.config->SetMode(UM_Temporary);
        } catch (const EIniFileException&) {
            // A settings file that refuses writes loses the preference, not the unprotect.
        }
    }
    const QString folder = TargetFolder();
    g_LockedDirAdd = folder;
    // With no mode button checked, the mode counts as UM_Explore.
    const int mode = RbTemporary->isChecked()  ? UM_Temporary
                     : RbComplete->isChecked() ? UM_Complete
                                               : UM_Explore;
    const QString password = edtPwd->text();
    // An empty password returns silently; the guard re-enables the button.
    if (password.isEmpty())
        return;
    // The folder's recorded version is checked before the engine is touched; a refusal shows a
    // balloon on the field and keeps the typed password.
    if (!VersionAllowsUnprotect(m_lockInfo.Version.trimmed())) {
        ShowErrorBalloon(edtPwd, VersionRefusedText(m_lockInfo.Version));
        return;
    }
    if (!m_context.engine || !m_context.platform)
        return;
    TObjsImp& engine = *m_context.engine;

    // Callbacks for the engine: each factory hides this window before making its prompt or folder
    // window, so only that window is seen while the engine waits on it.
    TUnprotectUi ui;
    ui.idle = m_idle.get();
    ui.drives = UnprotectDrives;
    // Without config, makeReprotectPrompt stays unset.
    if (m_context.config) {
        TConfig& config = *m_context.config;
        ui.makeReprotectPrompt = [this, &config]() -> std::unique_ptr<IReprotectPrompt> {
            // The folder is open by now; the prompt is all the user needs to see.
            HideForWait();
            return std::make_unique<TGuiReprotectPrompt>(config, MakeTray);
        };
    }
    // Read once here; 0 when there is no config.
    const int idleMinutes = m_context.config ? m_context.config->AutoCloseIdleMinutes() : 0;
    ui.makeFolderWindow = [this, idleMinutes]() -> std::unique_ptr<IFolderWindow> {
        HideForWait();
        return std::make_unique<TGuiFolderWindow>(nullptr, OpenUrl, idleMinutes);
    };
    ui.report = [](const QString& text) { ShowInfoMsgDialog(text); };
    InstallUnprotectModes(engine, *m_context.platform, ui);

    TUnlockParams request;
    request.FolderPath = folder;
    request.Password = password;
    request.Mode = mode;
    QStringList errors;
    bool ok = false;
    {
        // The progress window lives only for the Unprotect call; its Stop asks the engine to stop,
        // and the idle hook is removed again right after the call.
        TFrmProgress progress(this);
        progress.OnStop = [&engine] { engine.StopWork(); };
        engine.SetIdleHook(m_idle.get());
        ok = engine.Unprotect(request, errors, &progress);
        engine.SetIdleHook(nullptr);
    }
    // The modes keep references to this call's objects; nothing may reach them afterwards.
    InstallUnprotectModes(engine, *m_context.platform, TUnprotectUi{});

    // Success, or a failure with no message, ends the run; remarks from a success are shown as a
    // warning first.
    if (ok || errors.isEmpty()) {
        // Done, with or without remarks: the folder is as the user asked, so the run ends.
        if (!errors.isEmpty())
            ShowMsgDialog(mkWarning, errors.join(QLatin1Char('\n')));
        endRun = true;
        return;
    }
    // On a failure the window comes back before the error dialog so the user can retry; the
    // password is cleared and the shared failure count rises. Reaching UnlockAttempts (the third
    // failure) ends the run through the guard.
    if (m_hiddenForWait) {
        m_hiddenForWait = false;
        show();
    }
    ShowMsgDialog(mkError, errors.join(QLatin1Char('\n')));
    edtPwd->clear();
    ++g_UnlockFailCount;
    if (g_UnlockFailCount >= UnlockAttempts)
        endRun = true;
}

// Refused while the button is disabled or while an earlier mail request still waits for its
// answer.
void TFrmQVMain::btnRetrievePwdClick() {
    if (!btnRetrievePwd->isEnabled() || m_jobs.contains(kMailAnswer))
        return;
    const QString typed = edtMail->text();
    if (typed.isEmpty())
        return;
    if (m_lockInfo.EmailDigest.isEmpty()) {
        ShowMsgDialog(mkError, Msg_NoSetSafeMail);
        return;
    }
    // The address is lowercased and trimmed before hashing, so " User@Host " and "user@host" match
    // the same stored digest.
    const QString address = typed.toLower().trimmed();
    if (PasswordDigest(address) != m_lockInfo.EmailDigest) {
        ShowMsgDialog(mkError, Msg_MFun_IncorectEmail);
        return;
    }
    // When the server base is not a web address the URL stays empty; the worker then returns an
    // empty reply without a request, and PasswordMailAnswer decides what to show.
    const QString base = PwdMailServerBase();
    const QString url = IsWebAddress(base) ? base + PasswordMailQuery(m_lockInfo.RetrievalToken,
                                                                      address, TargetFolder())
                                           : QString();
    // Disabled until the answer arrives; it is re-enabled only if the panel is still open, since
    // the panel's controls stay disabled while it is closed.
    btnRetrievePwd->setEnabled(false);
    const bool started = RunInBackground(
        kMailAnswer,
        [url] { return url.isEmpty() ? QString() : HttpGetText(url, PwdMailTimeoutMs); },
        [this](const QString& reply) {
            btnRetrievePwd->setEnabled(!m_collapsed);
            const TPwdMailAnswer answer = PasswordMailAnswer(reply);
            ShowMsgDialog(MsgKindOf(answer.Kind), answer.Text);
        });
    if (!started)
        btnRetrievePwd->setEnabled(!m_collapsed);
}

// Opens the retrieval panel. The controls near the moving edge are hidden during the animation and
// shown once it ends at 670 pixels, after PlaceControls has moved them. The send button stays
// disabled while a mail request is pending.
void TFrmQVMain::imgbtnExpansionClick() {
    if (!m_collapsed)
        return;
    m_collapsed = false;
    for (QWidget* w : {static_cast<QWidget*>(imgLOGO), static_cast<QWidget*>(imgbtnExpansion),
                       static_cast<QWidget*>(lblVersion), static_cast<QWidget*>(lblSettings),
                       static_cast<QWidget*>(imgSettings)})
        w->hide();
    AnimateWidth(MainExpandedWidth, 7, [this] {
        edtMail->setEnabled(true);
        btnRetrievePwd->setEnabled(!m_jobs.contains(kMailAnswer));
        PlaceControls();
        for (QWidget* w : {static_cast<QWidget*>(imgLOGO), static_cast<QWidget*>(lblVersion),
                           static_cast<QWidget*>(lblSettings), static_cast<QWidget*>(imgSettings)})
            w->show();
        edtMail->setFocus();
    });
}

// Closes the panel: its controls are disabled at once, focus returns to the password, and the
// width shrinks by 8 per tick; only then is the expand button shown again.
void TFrmQVMain::imgbtnShrinkClick() {
    if (m_collapsed)
        return;
    m_collapsed = true;
    edtMail->setEnabled(false);
    btnRetrievePwd->setEnabled(false);
    edtPwd->setFocus();
    AnimateWidth(MainCollapsedWidth, 8, [this] {
        PlaceControls();
        imgbtnExpansion->show();
    });
}

// A new call replaces the target, step and callback of an animation still running, so the earlier
// callback never runs.
void TFrmQVMain::AnimateWidth(int target, int step, std::function<void()> done) {
    m_resizeTarget = target;
    m_resizeStep = step;
    m_resizeDone = std::move(done);
    m_resizeTimer->start();
}

// Needs both config and platform; the modal settings dialog also receives the folder's protection
// strength.
void TFrmQVMain::lblSettingsClick() {
    if (!m_context.config || !m_context.platform)
        return;
    TFrmSetting settings(*m_context.config, *m_context.platform, m_lockInfo.Strength, this);
    settings.ShowModal();
}

// The callback is stored under the message number. The worker runs work and posts the result to
// this window under the same number, and event() takes the callback out and calls it on the GUI
// thread. The poster goes to the worker group with the job.
bool TFrmQVMain::RunInBackground(int message, std::function<QString()> work,
                                 std::function<void(const QString&)> done) {
    if (m_jobs.contains(message))
        return false;
    auto poster = std::make_unique<TMessagePoster>(this);
    TMessagePoster* post = poster.get();
    m_jobs.insert(message, std::move(done));
    const bool started = m_workers->Start(
        QString(), [post, message, work](const QString&) { post->Post(message, work()); },
        std::move(poster));
    // If no worker started, the stored callback is dropped so that a later request can try again.
    if (!started)
        m_jobs.remove(message);
    return started;
}

void TFrmQVMain::CheckForUpdate(QWidget* parent) {
    if (!HasServer())
        return;
    // The manual check: a newer version is announced and its page opened, or the user is told
    // that none exists. The request runs on a worker so the windows keep answering meanwhile.
    const TUpdateRegInfo* info = m_context.sharedInfo;
    QPointer<QWidget> owner(parent);
    RunInBackground(
        kUpdateAnswer,
        [info] {
            QString version;
            const bool newer = info->CheckUpdate(version);
            // The reply is "1\n" or "0\n" followed by the version text; the handler reads the flag
            // from the first character and the version from position 2 on.
            return (newer ? QStringLiteral("1\n") : QStringLiteral("0\n")) + version;
        },
        [this, owner, parent](const QString& reply) {
            // A parent that was given but has since been destroyed drops the answer; with a null
            // parent the answer is always shown.
            if (parent && !owner)
                return;
            const QString version = reply.mid(2);
            if (reply.startsWith(QLatin1Char('1'))) {
                ShowInfoMsgDialog(
                    QString(Msg_NewVersionFound).replace(QLatin1String("%s"), version));
                const QString page =
                    m_context.sharedInfo->ActionPageUrl(QStringLiteral("checkNewVerPage"));
                if (!page.isEmpty() && OpenUrl)
                    OpenUrl(QUrl(page));
            } else {
                ShowInfoMsgDialog(Msg_LastestVersionNoNeedToUpdata);
            }
        });
}

void TFrmQVMain::OpenHomePage() {
    if (!HasServer() || !OpenUrl)
        return;
    const QString page = m_context.sharedInfo->ActionPageUrl(QStringLiteral("producthome"));
    if (!page.isEmpty())
        OpenUrl(QUrl(page));
}

// Copies the built-in help page into a private temporary folder and opens it as a local file.
// Without the resource, it falls back to the online tutorial page when a server is configured.
void TFrmQVMain::OpenHelp() {
    RegisterHelpPage();
    QFile resource(kHelpResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        if (HasServer() && OpenUrl)
            OpenUrl(QUrl(m_context.sharedInfo->ActionPageUrl(QStringLiteral("tutorial"))));
        return;
    }
    const QByteArray page = resource.readAll();
    // A folder of our own, made fresh and readable by us alone: a fixed name in the shared
    // temporary folder could be made beforehand by another user and read or replaced by them.
    if (!m_helpDir || !m_helpDir->isValid() || !QFileInfo::exists(m_helpDir->path())) {
        const QString temp = m_context.platform ? m_context.platform->system->tempPath()
                                                : QDir::tempPath() + QLatin1Char('/');
        m_helpDir =
            std::make_unique<QTemporaryDir>(temp + QStringLiteral("quillvault-help-XXXXXX"));
        // If the folder cannot be made, nothing is opened and the next call tries again.
        if (!m_helpDir->isValid()) {
            m_helpDir.reset();
            return;
        }
        QFile::setPermissions(m_helpDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
    }
    const QString path = m_helpDir->filePath(QStringLiteral("help.html"));
    QFile out(path);
    // A failed or short write opens nothing and leaves HelpPagePath unchanged.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size())
        return;
    out.close();
    m_helpPath = path;
    if (OpenUrl)
        OpenUrl(QUrl::fromLocalFile(path));
}

// The share dialog is modal and parented to the given window, or to this one when none is given.
void TFrmQVMain::ShowShare(QWidget* parent) {
    if (!HasServer())
        return;
    TFrmLike like(*m_context.sharedInfo, parent ? parent : this);
    like.ShowModal();
}

TFrmNotice* TFrmQVMain::Notice() const {
    return m_notice.data();
}

// One notice fetch at a time; anything that is not a web address is ignored.
void TFrmQVMain::ShowNotice(const QString& url) {
    if (!IsWebAddress(url) || m_jobs.contains(kNoticeAnswer))
        return;
    // The page is fetched on a worker; the window then shows what was fetched.
    RunInBackground(
        kNoticeAnswer, [url] { return HttpGetText(url, TUpdateRegInfo::DefaultReadTimeoutMs); },
        [this, url](const QString& page) {
            // An empty page shows nothing.
            if (page.isEmpty())
                return;
            // The notice window is made on first use without a parent; the destructor deletes it.
            if (!m_notice) {
                m_notice = new TFrmNotice();
                m_notice->SetLinkOpener(
                    [this](const QString& link) { return OpenUrl && OpenUrl(QUrl(link)); });
            }
            // The fetcher hands back the page already fetched whatever address it is asked for, so
            // Navigate needs no second download on this thread.
            m_notice->SetFetcher([page](const QString&) { return page; });
            if (m_notice->Navigate(url)) {
                m_notice->show();
                m_notice->raise();
            }
        });
}

// Handles the window's custom events. The new-version and notice events come from elsewhere in the
// program; the three answer numbers come from RunInBackground.
bool TFrmQVMain::event(QEvent* e) {
    const int type = int(e->type());
    if (type == WM_NEWVERSIONFOUND) {
        if (HasServer())
            ShowNewVersion(ImgUpdate, imgUpdateTip);
        return true;
    }
    if (type == WM_SHOWNOTICE) {
        if (auto* message = dynamic_cast<TThreadMessageEvent*>(e))
            ShowNotice(message->Text());
        return true;
    }
    // take removes the job even when the event is not a thread message, which frees the number for
    // the next request.
    if (type == kUpdateAnswer || type == kNoticeAnswer || type == kMailAnswer) {
        auto* message = dynamic_cast<TThreadMessageEvent*>(e);
        const auto done = m_jobs.take(type);
        if (message && done)
            done(message->Text());
        return true;
    }
    return TBmpSkinLangForm::event(e);
}

} // namespace qv

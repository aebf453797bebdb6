/*
 * Window for protecting a folder: the user picks a target by browsing or dropping, types the
 * password twice, and can open a side panel for a hint and a recovery address. The target lives in
 * the shared g_LockedDirAdd, which SetTarget writes and BuildRecord and btnLockClick read.
 * btnLockClick checks the input, settles the target, builds a TLockInfo and runs the engine's
 * Protect behind a progress window. While that runs, m_running turns away both closing and a
 * second click. On success it calls Succeeded, which closes the window by default. The top
 * buttons, the logo and the first-run question hand their work to the main form.
 */
#include "app/gui/fEncrypt.h"

#include "app/gui/AppContext.h"
#include "app/gui/Artwork.h"
#include "app/gui/ErrorBalloon.h"
#include "app/gui/GuiIdle.h"
#include "app/gui/ImageButtons.h"
#include "app/gui/fMain.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fProgress.h"
#include "app/gui/fSetting.h"
#include "crypto/TextDigests.h"
#include "engine/UnprotectModes.h"
#include "online/Obj_UpdateRegInfo.h"
#include "platform/PathNames.h"
#include "settings/Obj_AbstractInfo.h"
#include "settings/ShellIntegration.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>

namespace qv {

namespace {

constexpr int kHeight = 340;
constexpr int kLeft = 30;
constexpr int kLogoSize = 34;
constexpr int kFieldLeft = 110;
// The panel's controls start 10 pixels past the collapsed width, so they lie outside the window
// until it widens.
constexpr int kPanelLeft = EncryptCollapsedWidth + 10;
// The settings link, its picture and the version label sit this much further right while the
// panel is open.
constexpr int kFooterShift = EncryptExpandedWidth - EncryptCollapsedWidth;
constexpr int kLogoRight = 22;

// Only the first occurrence is replaced; a text without the placeholder comes back unchanged. For
// example, "%s: %s" with "/a" gives "/a: %s".
QString FillFirst(QString text, const QString& placeholder, const QString& value) {
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
    return text;
}

// Returns an empty string when the user cancels, which btnSelectClick treats as no choice.
QString DefaultBrowseFolder(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, Msg_SupportLocalMoveNetLock, QString(),
                                             QFileDialog::ShowDirsOnly);
}

// The local path a dropped URL names, its bytes kept as they are; "" for anything not local.
QString DroppedLocalPath(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    const QString host = url.host();
    // A named host other than localhost, in any letter case, is refused; an empty host or
    // "localhost" is accepted.
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing; percent-decoding then
    // yields the raw bytes for DecodeFileName.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return DecodeFileName(bytes);
}

} // namespace

// Any character above 127 is refused. After that, only the presence of '@' and '.' is checked, in
// any order: "a.b@c" passes, "user@host" fails, and an empty text fails.
bool IsValidMailAddress(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 127)
            return false;
    }
    return text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.'));
}

bool FitsCodePage(const QString& text) {
    // A character the code page cannot hold changes on the round trip, so the comparison fails; an
    // empty text always fits.
    return FromAnsi(ToAnsi(text)) == text;
}

// ---------------------------------------------------------------------------------------------

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    // Plain text keeps a translated string from being read as rich text.
    setTextFormat(Qt::PlainText);
    // Strong focus lets Tab reach the link, so keyPressEvent can activate it.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // The click counts only if the button is released inside the label, so dragging off it cancels
    // the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void TLinkLabel::keyPressEvent(QKeyEvent* e) {
    // The key is accepted here so it does not go on to the parent as well.
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(e);
}

void TLinkLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    // A new window font arrives with each language; the link keeps its underline.
    if (e->type() == QEvent::FontChange && !font().underline()) {
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
}

// ---------------------------------------------------------------------------------------------

TFrmEncrypt::TFrmEncrypt(TAppContext& context, TFrmQVMain& main, QWidget* owner)
    : TBmpSkinLangForm(QStringLiteral("ImgComm"), owner, TSkinData::MainSkin()),
      BrowseFolder(DefaultBrowseFolder), m_context(context), m_main(main) {
    setObjectName(QStringLiteral("FrmEncrypt"));
    setWindowTitle(ApplicationTitle());
    // The same header as the unprotect window's, so the two read as one program.
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    SetTitleLabel(lblTitle);
    // The default success action closes the window; the run may replace it before the user locks.
    Succeeded = [this] { close(); };
    const auto add = [this](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    ImgUpdate = MakeImageButton(this, QStringLiteral("ImgUpdate"), TImageButtonKind::Update);
    imgUpdateTip = add(new QLabel(QStringLiteral("NEW"), this), "imgUpdateTip");
    QPalette tip = imgUpdateTip->palette();
    tip.setColor(QPalette::WindowText, FrameColours::Error);
    imgUpdateTip->setPalette(tip);
    // The NEW mark stays hidden until a WM_NEWVERSIONFOUND event reaches event().
    imgUpdateTip->hide();
    ImgHomePage = MakeImageButton(this, QStringLiteral("ImgHomePage"), TImageButtonKind::HomePage);
    ImgLike = MakeImageButton(this, QStringLiteral("ImgLike"), TImageButtonKind::Like);
    ImgHelp = MakeImageButton(this, QStringLiteral("ImgHelp"), TImageButtonKind::Help);
    imgLOGO = MakeLogo(this, QStringLiteral("imgLOGO"));
    imgbtnClose = MakeImageButton(this, QStringLiteral("imgbtnClose"), TImageButtonKind::Close);

    lblFolderAddr = add(new QLabel(this), "lblFolderAddr");
    lblFolderAddr->setTextFormat(Qt::PlainText);
    btnSelect = add(new QPushButton(this), "btnSelect");
    btnSelect->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    lblPwd = add(new QLabel(this), "lblPwd");
    edtPwd = add(new QLineEdit(this), "edtPwd");
    edtPwd->setEchoMode(QLineEdit::Password);
    lblRetype = add(new QLabel(this), "lblRetype");
    edtRetype = add(new QLineEdit(this), "edtRetype");
    edtRetype->setEchoMode(QLineEdit::Password);
    // With the buddies set, a label's mnemonic moves focus to its field.
    lblPwd->setBuddy(edtPwd);
    lblRetype->setBuddy(edtRetype);
    btnLock = add(new QPushButton(this), "btnLock");
    // Enter on a focused button presses it, as Space does.
    for (QPushButton* b : {btnSelect, btnLock})
        b->setAutoDefault(true);
    imgbtnExpansion =
        MakeImageButton(this, QStringLiteral("imgbtnExpansion"), TImageButtonKind::Expand);

    lblPwdHint = add(new QLabel(this), "lblPwdHint");
    edtPwdHint = add(new QLineEdit(this), "edtPwdHint");
    lblSafeMail = add(new QLabel(this), "lblSafeMail");
    edtSafeMail = add(new QLineEdit(this), "edtSafeMail");
    lblPwdHint->setBuddy(edtPwdHint);
    lblSafeMail->setBuddy(edtSafeMail);
    lblSafeMail->setWordWrap(true);
    lblSafeMail->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // These two links start disabled with the panel; edtSafeMailChange decides when they are
    // usable.
    lblSetAsDefaultMail = add(new TLinkLabel(this), "lblSetAsDefaultMail");
    lblDontSave = add(new TLinkLabel(this), "lblDontSave");
    imgbtnShrink = MakeImageButton(this, QStringLiteral("imgbtnShrink"), TImageButtonKind::Shrink);

    imgSettings = MakeImageButton(this, QStringLiteral("imgSettings"), TImageButtonKind::Settings);
    lblSettings = add(new TLinkLabel(this), "lblSettings");
    lblSettings->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette link = lblSettings->palette();
    link.setColor(QPalette::WindowText, FrameColours::Accent);
    // The casts give the initializer list a single element type.
    for (QLabel* l : {static_cast<QLabel*>(lblSettings), static_cast<QLabel*>(lblSetAsDefaultMail),
                      static_cast<QLabel*>(lblDontSave)})
        l->setPalette(link);
    lblVersion =
        add(new QLabel(QLatin1Char('v') + QLatin1String(kProgramVersion), this), "lblVersion");

    // Keyboard order: what a user fills in first comes first.
    setTabOrder(edtPwd, edtRetype);
    setTabOrder(edtRetype, btnLock);
    setTabOrder(btnLock, imgbtnExpansion);
    setTabOrder(imgbtnExpansion, edtPwdHint);
    setTabOrder(edtPwdHint, edtSafeMail);
    setTabOrder(edtSafeMail, lblSetAsDefaultMail);
    setTabOrder(lblSetAsDefaultMail, lblDontSave);
    setTabOrder(lblDontSave, imgbtnShrink);
    setTabOrder(imgbtnShrink, btnSelect);
    setTabOrder(btnSelect, lblSettings);
    setTabOrder(lblSettings, imgSettings);
    setTabOrder(imgSettings, ImgUpdate);
    setTabOrder(ImgUpdate, ImgHomePage);
    setTabOrder(ImgHomePage, ImgLike);
    setTabOrder(ImgLike, ImgHelp);
    setTabOrder(ImgHelp, imgbtnClose);

    connect(btnSelect, &QPushButton::clicked, this, &TFrmEncrypt::btnSelectClick);
    connect(btnLock, &QPushButton::clicked, this, &TFrmEncrypt::btnLockClick);
    connect(edtRetype, &QLineEdit::returnPressed, this, &TFrmEncrypt::btnLockClick);
    connect(imgbtnExpansion, &QAbstractButton::clicked, this, &TFrmEncrypt::Expand);
    connect(imgbtnShrink, &QAbstractButton::clicked, this, &TFrmEncrypt::Shrink);
    connect(edtSafeMail, &QLineEdit::textChanged, this, &TFrmEncrypt::edtSafeMailChange);
    connect(lblSetAsDefaultMail, &TLinkLabel::clicked, this,
            &TFrmEncrypt::lblSetAsDefaultMailClick);
    connect(lblDontSave, &TLinkLabel::clicked, this, &TFrmEncrypt::lblDontSaveClick);
    connect(lblSettings, &TLinkLabel::clicked, this, &TFrmEncrypt::lblSettingsClick);
    connect(imgSettings, &QAbstractButton::clicked, this, &TFrmEncrypt::lblSettingsClick);
    connect(imgbtnClose, &QAbstractButton::clicked, this, &QWidget::close);
    // The four top buttons hand their work to the main form, passing this window where the main
    // form shows something over it.
    connect(ImgUpdate, &QAbstractButton::clicked, this, [this] { m_main.CheckForUpdate(this); });
    connect(ImgHomePage, &QAbstractButton::clicked, this, [this] { m_main.OpenHomePage(); });
    connect(ImgLike, &QAbstractButton::clicked, this, [this] { m_main.ShowShare(this); });
    connect(ImgHelp, &QAbstractButton::clicked, this, [this] { m_main.OpenHelp(); });
    imgLOGO->installEventFilter(this);
    imgLOGO->setCursor(m_main.HasServer() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Without a server, only Help stays visible; PlaceControls skips the hidden three, so Help
    // moves to the left edge.
    if (!m_main.HasServer()) {
        ImgUpdate->hide();
        ImgHomePage->hide();
        ImgLike->hide();
    }

    // The window starts at the collapsed width, with the panel's fields disabled and the shrink
    // button hidden.
    resize(EncryptCollapsedWidth, kHeight);
    edtPwdHint->setEnabled(false);
    edtSafeMail->setEnabled(false);
    lblSetAsDefaultMail->setEnabled(false);
    lblDontSave->setEnabled(false);
    imgbtnShrink->hide();
    setAcceptDrops(true);
    // The question is asked once the window is on screen; the flag goes now, so the run
    // counts as the first one whatever the user does next.
    if (m_context.config && m_context.config->FirstTimeUsed()) {
        m_firstRunAsked = true;
        try {
            m_context.config->SetFirstTimeUsed(false);
        } catch (const EIniFileException&) {
            // A settings file that refuses writes asks again next time; nothing else is lost.
        }
    }
    // Layout comes before ShowTarget, because the folder text is shortened to the label's width.
    PlaceControls();
    ShowTarget();
}

TFrmEncrypt::~TFrmEncrypt() = default;

void TFrmEncrypt::SetTarget(const QString& folder) {
    // Every later read of the target, including the protect flow, goes through this global.
    g_LockedDirAdd = folder;
    ShowTarget();
}

void TFrmEncrypt::ShowTarget() {
    const QString path = g_LockedDirAdd;
    // The path is shortened in the middle to fit the label. The tooltip carries the full path only
    // when something was cut.
    const QString shown =
        lblFolderAddr->fontMetrics().elidedText(path, Qt::ElideMiddle, lblFolderAddr->width());
    lblFolderAddr->setText(shown);
    lblFolderAddr->setToolTip(shown == path ? QString() : path);
}

void TFrmEncrypt::PlaceControls() {
    const int w = width();
    // The footer moves right by the panel's width only while the panel is open.
    const int shift = m_collapsed ? 0 : kFooterShift;
    const int top = FrameTopBand;
    // The close button is centred vertically in the top band, less its bottom 3 pixels.
    imgbtnClose->setGeometry(w - ImageButtonSize - 14, (top - 3 - ImageButtonSize) / 2,
                             ImageButtonSize, ImageButtonSize);
    lblTitle->setGeometry(TitleArea().adjusted(0, 0, -(ImageButtonSize + 20), 0));
    imgLOGO->setGeometry(w - kLogoRight - kLogoSize, top + 4, kLogoSize, kLogoSize);
    int x = kLeft;
    for (QAbstractButton* b : {ImgUpdate, ImgHomePage, ImgLike, ImgHelp}) {
        if (b != ImgHelp && !m_main.HasServer())
            continue;
        b->setGeometry(x, top + 8, ImageButtonSize, ImageButtonSize);
        x += ImageButtonSize + 6;
        if (b == ImgUpdate) {
            // The NEW mark is 32 pixels wide, and the next button starts 34 pixels past it.
            imgUpdateTip->setGeometry(x, top + 8, 32, ImageButtonSize);
            x += 34;
        }
    }

    // The left-hand controls are measured against the collapsed width, so they stay put when the
    // panel opens.
    const int right = EncryptCollapsedWidth - kLeft;
    // The select button is at least 64 pixels wide, even when its translated text is shorter.
    const int selectWidth = qMax(btnSelect->minimumSizeHint().width(), 64);
    lblFolderAddr->setGeometry(kLeft, top + 44, right - kLeft - selectWidth - 8, 26);
    btnSelect->setGeometry(right - selectWidth, top + 44, selectWidth, 26);
    // The fields stop short of the right edge, leaving room for the expand button beside the
    // retype field.
    const int fieldWidth = right - kFieldLeft - ImageButtonSize - 8;
    lblPwd->setGeometry(kLeft, top + 80, kFieldLeft - kLeft - 4, 26);
    edtPwd->setGeometry(kFieldLeft, top + 80, fieldWidth, 26);
    lblRetype->setGeometry(kLeft, top + 114, kFieldLeft - kLeft - 4, 26);
    edtRetype->setGeometry(kFieldLeft, top + 114, fieldWidth, 26);
    imgbtnExpansion->setGeometry(right - ImageButtonSize, top + 115, ImageButtonSize,
                                 ImageButtonSize);

    // The panel's fields start just right of the shrink button.
    const int fields = kPanelLeft + ImageButtonSize + 8;
    const int fieldsWidth = EncryptExpandedWidth - kLeft - fields;
    imgbtnShrink->setGeometry(kPanelLeft, top + 127, ImageButtonSize, ImageButtonSize);
    lblPwdHint->setGeometry(fields, top + 42, fieldsWidth, 20);
    edtPwdHint->setGeometry(fields, top + 62, fieldsWidth, 26);
    lblSafeMail->setGeometry(fields, top + 90, fieldsWidth, 36);
    edtSafeMail->setGeometry(fields, top + 126, fieldsWidth, 26);
    const int linkWidth = lblSetAsDefaultMail->sizeHint().width();
    lblSetAsDefaultMail->setGeometry(fields, top + 158, linkWidth, 20);
    lblDontSave->setGeometry(fields + linkWidth + 16, top + 158, lblDontSave->sizeHint().width(),
                             20);

    lblVersion->setGeometry(kLeft + shift, height() - FrameBottomBand + 18, 60, 20);
    lblSettings->setGeometry(right - 150 + shift, height() - FrameBottomBand - 26, 150, 20);
    // Its right edge 2 pixels left of the link's text, which is right-aligned in the label.
    const int textWidth = lblSettings->fontMetrics().horizontalAdvance(lblSettings->text());
    // For example, a 150-pixel label at x = 100 with 60 pixels of text puts the picture's right
    // edge at 100 + 150 - 60 - 2 = 188.
    imgSettings->setGeometry(
        lblSettings->x() + lblSettings->width() - textWidth - ImageButtonSize - 2,
        lblSettings->y() + (20 - ImageButtonSize) / 2, ImageButtonSize, ImageButtonSize);
    PlaceFooterButtons({btnLock});
    // Raised so no control placed above it hides the version.
    lblVersion->raise();
    // The label's width may have changed, so the shortened path is worked out again.
    ShowTarget();
}

void TFrmEncrypt::AfterTranslate() {
    lblTitle->setText(ApplicationTitle());
    // The translation gives the update button its plain hint back.
    if (ShowsNewVersion(ImgUpdate))
        ImgUpdate->setToolTip(Txt_NewVersionFound);
    PlaceControls();
}

void TFrmEncrypt::resizeEvent(QResizeEvent* e) {
    TBmpSkinLangForm::resizeEvent(e);
    PlaceControls();
}

void TFrmEncrypt::showEvent(QShowEvent* e) {
    TBmpSkinLangForm::showEvent(e);
    // The stored address and hint are loaded on the first showing only, so text typed later
    // survives a hide and show.
    if (!m_firstShown) {
        m_firstShown = true;
        if (m_context.config) {
            edtSafeMail->setText(m_context.config->SafeMail());
            edtPwdHint->setText(m_context.config->PasswordHint());
        }
        // Called after filling the fields, so the link states match the loaded address.
        edtSafeMailChange();
        // The question is queued with a zero delay, so it is asked only once the window is on
        // screen.
        if (m_firstRunAsked)
            QTimer::singleShot(0, this, &TFrmEncrypt::FirstRunQuestion);
    }
    // Every showing puts focus on the password and brings the window to the front.
    edtPwd->setFocus();
    raise();
    activateWindow();
}

void TFrmEncrypt::closeEvent(QCloseEvent* e) {
    // Closing ends the run; while the engine works inside the folder it must finish first.
    if (m_running) {
        e->ignore();
        return;
    }
    TBmpSkinLangForm::closeEvent(e);
}

void TFrmEncrypt::FirstRunQuestion() {
    // Only a yes goes on.
    if (!ShowMsgDialog(mkQuestion, Msg_MFun_FirstTimeUseToHelp))
        return;
    if (m_context.sharedInfo && !m_context.sharedInfo->ServerBase().isEmpty())
        m_context.sharedInfo->OpenActionPage(QStringLiteral("tutorial"));
    else
        m_main.OpenHelp(); // a yes must not come to nothing where there is no server
}

bool TFrmEncrypt::event(QEvent* e) {
    // WM_NEWVERSIONFOUND is reused as a Qt event type; it reveals the NEW mark and is consumed
    // here.
    if (e->type() == QEvent::Type(WM_NEWVERSIONFOUND)) {
        ShowNewVersion(ImgUpdate, imgUpdateTip);
        return true;
    }
    return TBmpSkinLangForm::event(e);
}

bool TFrmEncrypt::eventFilter(QObject* watched, QEvent* e) {
    // The logo is a picture; a click on it opens the home page, as the button does.
    if (watched == imgLOGO && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        m_main.OpenHomePage();
        return true;
    }
    return TBmpSkinLangForm::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Folder choice.

void TFrmEncrypt::btnSelectClick() {
    // BrowseFolder can be replaced; when it is unset, the result is an empty string and nothing
    // changes.
    const QString folder = BrowseFolder ? BrowseFolder(this) : QString();
    if (folder.isEmpty())
        return;
    edtPwd->setFocus();
    SetTarget(WithoutTrailingSlash(folder));
}

void TFrmEncrypt::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags that carry URLs are accepted.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TFrmEncrypt::dropEvent(QDropEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    // The drop is accepted even when unusable; the refusal comes afterwards as a message.
    e->acceptProposedAction();
    if (urls.isEmpty())
        return;
    // Only the first URL counts; any others are ignored.
    const QUrl& first = urls.first();
    const QString path = WithoutTrailingSlash(DroppedLocalPath(first));
    QString folder;
    // Without a platform, no path is taken as a folder and the drop is refused.
    if (!path.isEmpty() && m_context.platform) {
        IFiles& files = *m_context.platform->files;
        if (files.isFolder(path)) {
            folder = QDir::cleanPath(path);
        } else {
            // A link to a folder stands for the folder it leads to.
            const QFileInfo link(path);
            if (link.isSymLink() && link.isDir())
                folder = link.canonicalFilePath();
        }
    }
    if (folder.isEmpty()) {
        // For a non-local URL the message shows the URL itself, since there is no path to show.
        const QString shown = path.isEmpty() ? first.toDisplayString(QUrl::PreferLocalFile) : path;
        // Not while the drop is in progress: the source waits for it to end.
        QTimer::singleShot(0, this, [shown] {
            ShowMsgDialog(mkError,
                          FillFirst(Msg_Encrypt_DragFolderFailToAdd, QStringLiteral("%s"), shown));
        });
        return;
    }
    SetTarget(WithoutTrailingSlash(folder));
    edtPwd->setFocus();
}

// ---------------------------------------------------------------------------------------------
// The fold-out panel.

void TFrmEncrypt::ResizeStepwise(int target, int step) {
    // Example: growing from 420 to 600 in steps of 7 paints 427, 434, … 595, then 600. Shrinking
    // from 600 to 420 in steps of 8 paints 592, … 424, then 420. The current width is never
    // repeated, and when the target is the current width only the final resize runs.
    const int from = width();
    const int direction = target > from ? 1 : -1;
    // Every width divisible by step on the way, each one painted.
    int w = direction > 0 ? (from / step + 1) * step : ((from - 1) / step) * step;
    for (; direction > 0 ? w < target : w > target; w += direction * step) {
        resize(w, height());
        repaint();
        // User input is held back, so clicks cannot act on the window halfway through the
        // animation.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    resize(target, height());
}

void TFrmEncrypt::Expand() {
    if (!m_collapsed)
        return;
    m_collapsed = false;
    // These controls are hidden during the animation because they are still placed for the old
    // width.
    const QList<QWidget*> moving{imgLOGO, imgbtnExpansion, lblVersion, lblSettings, imgSettings};
    for (QWidget* w : moving)
        w->hide();
    ResizeStepwise(EncryptExpandedWidth, 7);
    edtPwdHint->setEnabled(true);
    edtSafeMail->setEnabled(true);
    // Re-checked after the address field is enabled, because the links depend on it being open.
    edtSafeMailChange();
    PlaceControls();
    for (QWidget* w : {static_cast<QWidget*>(imgLOGO), static_cast<QWidget*>(lblVersion),
                       static_cast<QWidget*>(lblSettings), static_cast<QWidget*>(imgSettings),
                       static_cast<QWidget*>(imgbtnShrink)})
        w->show();
    edtPwdHint->setFocus();
}

void TFrmEncrypt::Shrink() {
    if (m_collapsed)
        return;
    m_collapsed = true;
    imgbtnShrink->hide();
    // The focus leaves the panel before its fields go.
    if (edtPwdHint->hasFocus() || edtSafeMail->hasFocus() || lblSetAsDefaultMail->hasFocus() ||
        lblDontSave->hasFocus())
        btnLock->setFocus();
    ResizeStepwise(EncryptCollapsedWidth, 8);
    edtPwdHint->setEnabled(false);
    edtSafeMail->setEnabled(false);
    lblSetAsDefaultMail->setEnabled(false);
    lblDontSave->setEnabled(false);
    PlaceControls();
    imgbtnExpansion->show();
    // Focus returns to the password only if it is still empty.
    if (edtPwd->text().isEmpty())
        edtPwd->setFocus();
}

// ---------------------------------------------------------------------------------------------
// The default address.

void TFrmEncrypt::edtSafeMailChange() {
    const QString text = edtSafeMail->text();
    // An enabled address field means the panel is open. "Set as default" needs a valid address,
    // and "don't save" needs the field to equal the stored, non-empty address.
    const bool open = edtSafeMail->isEnabled();
    lblSetAsDefaultMail->setEnabled(open && IsValidMailAddress(text));
    lblDontSave->setEnabled(open && m_context.config && !text.isEmpty() &&
                            text == m_context.config->SafeMail());
}

void TFrmEncrypt::lblSetAsDefaultMailClick() {
    if (!m_context.config)
        return;
    try {
        m_context.config->SetSafeMail(edtSafeMail->text().trimmed());
    } catch (const EIniFileException& e) {
        // If the settings file refuses the write, the error is shown and the links are re-checked
        // against what is actually stored.
        ShowMsgDialog(mkError, e.message());
        edtSafeMailChange();
        return;
    }
    lblSetAsDefaultMail->setEnabled(false);
    lblDontSave->setEnabled(true);
}

void TFrmEncrypt::lblDontSaveClick() {
    if (!m_context.config)
        return;
    try {
        m_context.config->SetSafeMail(QString());
    } catch (const EIniFileException& e) {
        ShowMsgDialog(mkError, e.message());
        edtSafeMailChange();
        return;
    }
    lblDontSave->setEnabled(false);
    lblSetAsDefaultMail->setEnabled(IsValidMailAddress(edtSafeMail->text()));
}

void TFrmEncrypt::lblSettingsClick() {
    if (!m_context.config || !m_context.platform)
        return;
    // A modal settings dialog on the stack; it needs both the settings and the platform.
    TFrmSetting settings(*m_context.config, *m_context.platform, this);
    settings.ShowModal();
}

// ---------------------------------------------------------------------------------------------
// The protect flow.

void TFrmEncrypt::Refuse(QLineEdit* field, const QString& text) {
    // A panel field is refused only after the panel is open, so the balloon points at a visible
    // control.
    if (field == edtPwdHint || field == edtSafeMail)
        Expand();
    field->setFocus();
    ShowErrorBalloon(field, text);
}

bool TFrmEncrypt::CheckCodePage() {
    const QString refused = Msg_Qv_NotInCodePage.arg(Ansi().name());
    // Fields are checked in the order password, hint, address, and the first failure is the one
    // refused. The retype field already equals the password at this point.
    for (QLineEdit* field : {edtPwd, edtPwdHint, edtSafeMail}) {
        if (!FitsCodePage(field->text())) {
            Refuse(field, refused);
            return false;
        }
    }
    return true;
}

bool TFrmEncrypt::OwnFolderIsTarget() const {
    const QString program = m_context.programPath;
    // There is no usable own folder when the program path is unknown or the program is a
    // system-installed one; it is also refused when the program sits in the menu's copy folder.
    if (program.isEmpty() || IsSystemInstalledProgram(program))
        return false;
    if (m_context.platform && m_context.platform->system) {
        const QString menuCopyDir =
            FolderMenuPaths(m_context.platform->system->dataPath()).menuCopyDir;
        if (QDir::cleanPath(ParentFolder(program)) == QDir::cleanPath(menuCopyDir))
            return false;
    }
    return true;
}

TLockInfo TFrmEncrypt::BuildRecord(const QString& password) const {
    const TConfig& config = *m_context.config;
    TLockInfo info;
    info.FolderPath = g_LockedDirAdd;
    info.PswDigest = password;
    info.PswHint = edtPwdHint->text();
    // The settings' flags are stored as 1 or 0.
    info.FolderIcon = config.ShowLockSign() ? 1 : 0;
    info.ProgramCopy = config.CopyItseltToTarget() ? 1 : 0;
    info.IconIndex = config.IconIndex();
    info.IconFile = config.IconAdd();
    // Surrounding blanks are no part of an address; a digest with them would never match the
    // address typed when the password is asked for.
    const QString address = edtSafeMail->text().trimmed().toLower();
    // With no address, the email digest and retrieval token keep their default values.
    if (!address.isEmpty()) {
        info.EmailDigest = PasswordDigest(address);
        info.RetrievalToken = MakeRetrievalToken(address, password);
    }
    info.Strength = config.Strength();
    info.Version = QLatin1String(kProgramVersion);
    return info;
}

bool TFrmEncrypt::RunProtect(const TLockInfo& info, QStringList& errors) {
    TObjsImp& engine = *m_context.engine;
    // The folder icon name is set from the settings before each run.
    engine.SetFolderIconName(m_context.config->FolderIconName());
    TFrmProgress progress;
    // The progress window's stop button asks the engine to stop its work.
    progress.OnStop = [&engine] { engine.StopWork(); };
    // Pending events run between the work's steps, so both windows keep answering.
    TGuiIdle idle;
    // The hook is cleared after the run, so the engine keeps no pointer to this stack object.
    engine.SetIdleHook(&idle);
    bool done = false;
    try {
        done = engine.Protect(info, errors, &progress);
    } catch (const ENoEncryptionSelected&) {
        errors.append(QStringLiteral("No Encryption Selected"));
    }
    engine.SetIdleHook(nullptr);
    return done;
}

void TFrmEncrypt::btnLockClick() {
    // This guard turns away a second Lock click, or Enter in the retype field, during a run.
    if (m_running || !m_context.config || !m_context.engine)
        return;
    const QString password = edtPwd->text();
    // If either password field is empty, the click does nothing.
    if (password.isEmpty() || edtRetype->text().isEmpty())
        return;
    if (password != edtRetype->text()) {
        edtPwd->clear();
        edtRetype->clear();
        Refuse(edtPwd, Msg_MFun_TwoDifferentPsw);
        return;
    }
    // For example, with MaxPasswordLength at 32, a 33-character password is refused and both
    // fields are cleared.
    if (password.size() > MaxPasswordLength) {
        edtPwd->clear();
        edtRetype->clear();
        Refuse(edtPwd, FillFirst(Msg_MFun_TooLongPsw, QStringLiteral("%d"),
                                 QString::number(MaxPasswordLength)));
        return;
    }
    const QString mail = edtSafeMail->text();
    if (!mail.isEmpty() && !IsValidMailAddress(mail)) {
        Refuse(edtSafeMail, Msg_MFun_IncorectEmail);
        return;
    }
    // A character the records' character set cannot hold would be stored as "?": a password
    // that is not the one typed, a hint that says something else.
    if (!CheckCodePage())
        return;
    const QString desktop = m_context.platform && m_context.platform->system
                                ? m_context.platform->system->desktopPath()
                                : QString();
    // Protecting the desktop needs a confirmation; a no opens the folder browser instead.
    if (!g_LockedDirAdd.isEmpty() && !desktop.isEmpty() &&
        WithoutTrailingSlash(g_LockedDirAdd) == WithoutTrailingSlash(desktop) &&
        !ShowMsgDialog(mkQuestion, Msg_IfProtectDesktopFolder)) {
        btnSelectClick();
        return;
    }
    // With no target chosen, the program's own folder is used, unless OwnFolderIsTarget refuses
    // it; then the browser opens.
    if (g_LockedDirAdd.isEmpty()) {
        // The installed program's folder and the menu's copy are nobody's to protect.
        if (!OwnFolderIsTarget()) {
            btnSelectClick();
            return;
        }
        SetTarget(ParentFolder(m_context.programPath));
    }
    SetTarget(WithoutTrailingSlash(g_LockedDirAdd));

    // The flag and the disabled button together block closing and a second run until Protect
    // returns.
    m_running = true;
    btnLock->setEnabled(false);
    QStringList errors;
    const bool done = RunProtect(BuildRecord(password), errors);
    btnLock->setEnabled(true);
    m_running = false;
    // A successful run still reports any errors it gathered before calling Succeeded.
    if (done) {
        // Items that stayed in the folder or files left plain: the user must hear of them
        // before the run ends.
        if (!errors.isEmpty())
            ShowMsgDialog(mkWarning, errors.join(QLatin1Char('\n')));
        if (Succeeded)
            Succeeded();
        return;
    }
    // On failure, the general failure message is added after the engine's errors, and both
    // password fields are cleared.
    errors.append(Msg_FailToLock);
    edtPwd->clear();
    edtRetype->clear();
    ShowMsgDialog(mkError, errors.join(QLatin1Char('\n')));
    edtPwd->setFocus();
}

} // namespace qv

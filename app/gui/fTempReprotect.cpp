/*
 * Shows the prompt that stays up while a folder is temporarily unprotected, and turns how it
 * closes into an answer: protect again or cancel. TFrmTempReprotect holds the answer in m_result;
 * it starts as RA_Open in Open, and any close that is not Cancel becomes RA_Reprotect. The close
 * can come from the buttons, the tray menu, the session ending, EndSignals or the idle watch, and
 * closeEvent handles it only once. TGuiReprotectPrompt owns one window and one idle watch at a
 * time, and keeps the last answer after the window is destroyed.
 */
#include "app/gui/fTempReprotect.h"

#include "app/gui/fMsgDialog.h"
#include "platform/AutoClose.h"
#include "platform/EndSignals.h"
#include "settings/Obj_AbstractInfo.h"
#include "settings/UConfig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>

namespace qv {

namespace {

// Used as both the left and the right margin, so the label, buttons and boxes are width() - 60
// pixels wide.
constexpr int kLeft = 30;

// Gives the last path component for display; for example "/home/u/docs/" gives "docs". The loop
// keeps a lone "/", and for "/" the name is empty, so the cleaned path itself is returned.
QString LastComponent(const QString& path) {
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    const int slash = int(cleaned.lastIndexOf(QLatin1Char('/')));
    const QString name = cleaned.mid(slash + 1);
    return name.isEmpty() ? cleaned : name;
}

// Moves rect by as little as possible so that it lies within area (its top-left corner wins
// when it is larger).
QPoint Clamp(const QRect& rect, const QRect& area) {
    // Example: with an area 1920 wide from 0 and a rect 400 wide at left 1800, min(1800, 1520)
    // gives 1520. When the rect is wider than the area, the inner value goes below area.left(), so
    // the max puts it at the left edge.
    const int x = qMax(area.left(), qMin(rect.left(), area.right() + 1 - rect.width()));
    const int y = qMax(area.top(), qMin(rect.top(), area.bottom() + 1 - rect.height()));
    return {x, y};
}

} // namespace

// A null tray falls back to a TSystemTrayIcon, so m_tray is never null. The folder's last
// component is shown both in the label and in the tray balloon.
TFrmTempReprotect::TFrmTempReprotect(const QString& folder, TConfig& config,
                                     std::unique_ptr<ITrayIcon> tray, QWidget* owner)
    : TQVCommForm(owner, QStringLiteral("ImgTemunprotect")), m_folderName(LastComponent(folder)),
      m_config(config), m_tray(tray ? std::move(tray) : std::make_unique<TSystemTrayIcon>()) {
    setObjectName(QStringLiteral("FrmTempReprotect"));
    setWindowTitle(ApplicationTitle());
    setWindowIcon(ProgramIcon());
    // The frame's close button is this window's close box.
    if (auto* close = findChild<QAbstractButton*>(QStringLiteral("btnFrameClose")))
        close->setObjectName(QStringLiteral("imgbtnClose"));

    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    // Plain text, so a folder name that looks like markup is shown as it is.
    lblFolder->setTextFormat(Qt::PlainText);
    lblFolder->setText(m_folderName);
    btnRestore = new QPushButton(this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    // Default button, so Enter protects the folder again.
    btnRestore->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnToTray = new QPushButton(this);
    btnToTray->setObjectName(QStringLiteral("btnToTray"));
    chkStayOnTop = new QCheckBox(this);
    chkStayOnTop->setObjectName(QStringLiteral("chkStayOnTop"));
    chkAutoToTray = new QCheckBox(this);
    chkAutoToTray->setObjectName(QStringLiteral("chkAutoToTray"));
    pmmain = new QMenu(this);
    pmmain->setObjectName(QStringLiteral("pmmain"));
    poprestore = pmmain->addAction(QString());
    poprestore->setObjectName(QStringLiteral("poprestore"));
    popcancel = pmmain->addAction(QString());
    popcancel->setObjectName(QStringLiteral("popcancel"));

    connect(btnRestore, &QPushButton::clicked, this, &TFrmTempReprotect::btnRestoreClick);
    connect(poprestore, &QAction::triggered, this, &TFrmTempReprotect::btnRestoreClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFrmTempReprotect::btnCancelClick);
    connect(popcancel, &QAction::triggered, this, &TFrmTempReprotect::btnCancelClick);
    connect(btnToTray, &QPushButton::clicked, this, &TFrmTempReprotect::btnToTrayClick);
    connect(chkStayOnTop, &QCheckBox::clicked, this, &TFrmTempReprotect::chkStayOnTopClick);
    // The tray menu offers the same restore and cancel actions as the buttons, and clicking the
    // tray icon brings the window back.
    m_tray->SetMenu(pmmain);
    m_tray->SetActivated([this] { trycn1Click(); });

    if (qGuiApp) {
        // When the session ends, the first request cancels the shutdown if the session manager
        // allows interaction; the window is closed in any case.
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& m) {
            QueryEndSession([&m] {
                if (!m.allowsInteraction())
                    return false;
                m.cancel();
                m.release();
                return true;
            });
        });
    }
}

// Detaches the tray's menu and callback so the tray cannot call back into a destroyed window.
TFrmTempReprotect::~TFrmTempReprotect() {
    m_tray->Hide();
    m_tray->SetMenu(nullptr);
    m_tray->SetActivated({});
}

void TFrmTempReprotect::AfterTranslate() {
    lblFolder->setGeometry(kLeft, FrameTopBand + 2, width() - 2 * kLeft, 22);
    const int buttonWidth = width() - 2 * kLeft;
    // The buttons are 26 pixels tall and 29 apart, so they start at FrameTopBand + 28, + 57 and +
    // 86.
    int y = FrameTopBand + 28;
    for (QPushButton* b : {btnRestore, btnCancel, btnToTray}) {
        // The catalogue pads these texts to line them up in a fixed font.
        b->setText(b->text().trimmed());
        b->setGeometry(kLeft, y, buttonWidth, 26);
        y += 29;
    }
    const QRect footer = FooterArea();
    // Two equal boxes with 3 pixels above and below; for example a footer 50 tall gives boxes 22
    // tall at top + 3 and top + 25.
    const int boxHeight = (footer.height() - 6) / 2;
    chkStayOnTop->setGeometry(kLeft, footer.top() + 3, buttonWidth, boxHeight);
    chkAutoToTray->setGeometry(kLeft, footer.top() + 3 + boxHeight, buttonWidth, boxHeight);
}

// A stored coordinate of -1 means none was stored, and that axis is centred on the primary screen.
// Without a primary screen, a 1024 x 768 area is assumed.
QPoint TFrmTempReprotect::PlaceOnScreen(int storedX, int storedY, QSize size) {
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    const QPoint centred = primaryArea.center() - QPoint(size.width() / 2, size.height() / 2);
    QRect rect(QPoint(storedX == -1 ? centred.x() : storedX, storedY == -1 ? centred.y() : storedY),
               size);
    // A place kept from another screen layout comes back onto the screen nearest to it, whole.
    QScreen* holder = QGuiApplication::screenAt(rect.center());
    // When the centre lies on no screen, the first screen the rect touches is used; if it touches
    // none, the primary area is used.
    if (!holder) {
        for (QScreen* s : QGuiApplication::screens()) {
            if (s->availableGeometry().intersects(rect)) {
                holder = s;
                break;
            }
        }
    }
    return Clamp(rect, holder ? holder->availableGeometry() : primaryArea);
}

void TFrmTempReprotect::Open() {
    // RA_Open marks the answer as not yet given.
    m_result = RA_Open;
    chkAutoToTray->setChecked(m_config.AutoToTray());
    chkStayOnTop->setChecked(m_config.StayOnTop());
    ensurePolished();
    move(PlaceOnScreen(m_config.TempUnprotect_X(), m_config.TempUnprotect_Y(), size()));
    SetStayOnTop(chkStayOnTop->isChecked());
    // Created only once; its callback closes through the queue rather than from inside the signal.
    if (!m_endSignals)
        m_endSignals = std::make_unique<EndSignals>([this](int) { CloseLater(); });
    // When going to the tray automatically, the window is never shown.
    if (chkAutoToTray->isChecked())
        btnToTrayClick();
    else
        show();
}

void TFrmTempReprotect::SetStayOnTop(bool on) {
    // Read before the flag changes, so the window comes back in the state it had.
    const bool shown = isVisible();
    const bool minimised = isMinimized();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags hides the window.
    if (shown)
        minimised ? showMinimized() : show();
}

void TFrmTempReprotect::btnRestoreClick() {
    hide();
    // Set before close(), so closeEvent keeps this answer.
    m_result = RA_Reprotect;
    close();
}

void TFrmTempReprotect::btnCancelClick() {
    m_result = RA_Cancel;
    close();
}

void TFrmTempReprotect::btnToTrayClick() {
    // Without a tray the window is minimised instead, and the balloon count is left untouched.
    if (!m_tray->Available()) {
        showMinimized();
        return;
    }
    const QString title = ApplicationTitle();
    m_tray->Show(ProgramIcon(), title);
    const int shown = m_config.TempUnprotect_BallonShowTimes();
    // The balloon is shown only for the first ReprotectBalloonShows trips; the count still rises
    // on each trip.
    if (shown < ReprotectBalloonShows)
        m_tray->ShowBalloon(title, m_folderName);
    try {
        m_config.SetTempUnprotect_BallonShowTimes(shown + 1);
    } catch (const EIniFileException&) {
        // Only the count is lost; the window still goes to the tray.
    }
    hide();
}

void TFrmTempReprotect::chkStayOnTopClick() {
    SetStayOnTop(chkStayOnTop->isChecked());
}

void TFrmTempReprotect::trycn1Click() {
    // After closing, a tray click must not show the window again.
    if (m_closed)
        return;
    showNormal();
    raise();
    activateWindow();
}

void TFrmTempReprotect::QueryEndSession(const std::function<bool()>& cancel) {
    // Only the first end-session request is refused; later ones just close. The flag is set even
    // when cancel reports that it could not refuse.
    if (!m_sessionEndRefused && cancel) {
        m_sessionEndRefused = true;
        cancel();
    }
    CloseLater();
}

void TFrmTempReprotect::CloseLater() {
    // Queued, so the close runs after the caller, such as a session-manager or EndSignals handler,
    // has returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TFrmTempReprotect::closeEvent(QCloseEvent* e) {
    // Several close paths can arrive; m_closed lets only the first one store the settings and
    // settle the answer.
    e->accept();
    if (m_closed)
        return;
    m_closed = true;
    // Stored first, so a cancel keeps the choices too. A settings file that refuses the write
    // costs only the choices: the answer, and with it the protection, must not depend on it.
    try {
        m_config.SetAutoToTray(chkAutoToTray->isChecked());
        m_config.SetStayOnTop(chkStayOnTop->isChecked());
        m_config.SetTempUnprotect_X(x());
        m_config.SetTempUnprotect_Y(y());
    } catch (const EIniFileException&) {
    }
    // Any close without an explicit Cancel protects the folder again.
    if (m_result == RA_Open)
        m_result = RA_Reprotect;
    m_tray->Hide();
    // Dropped so that no further end signals queue another close.
    m_endSignals.reset();
    TQVCommForm::closeEvent(e);
}

// ---------------------------------------------------------------------------------------------

TGuiReprotectPrompt::TGuiReprotectPrompt(TConfig& config,
                                         std::function<std::unique_ptr<ITrayIcon>()> makeTray)
    : m_config(config), m_makeTray(std::move(makeTray)) {}

TGuiReprotectPrompt::~TGuiReprotectPrompt() {
    Close();
    ReleaseAfterReturn(std::move(m_watch));
}

void TGuiReprotectPrompt::Open(const QString& folder) {
    // A previous window is closed first, so its answer lands in m_result.
    Close();
    ReleaseAfterReturn(std::move(m_watch));
    m_window =
        std::make_unique<TFrmTempReprotect>(folder, m_config, m_makeTray ? m_makeTray() : nullptr);
    // For example, 15 idle minutes give 900 seconds.
    const int idleSeconds = m_config.AutoCloseIdleMinutes() * 60;
    m_watch =
        m_makeWatch ? m_makeWatch(idleSeconds) : std::make_unique<TAutoCloseWatch>(idleSeconds);
    // m_makeWatch may return null, and then nothing closes the window on idle.
    if (m_watch) {
        // Closing the window is "protect again", as the user's own close would be.
        QObject::connect(m_watch.get(), &TAutoCloseWatch::CloseRequested, m_window.get(),
                         [window = m_window.get()] { window->close(); });
    }
    m_window->Open();
}

int TGuiReprotectPrompt::ModalResult() const {
    // After Close has destroyed the window, the answer saved there is returned.
    return m_window ? m_window->ModalResult() : m_result;
}

void TGuiReprotectPrompt::Close() {
    // The watch stays, deaf now, and holds back sleep until the engine says the folder is safe.
    if (m_watch)
        QObject::disconnect(m_watch.get(), &TAutoCloseWatch::CloseRequested, nullptr, nullptr);
    if (!m_window)
        return;
    m_window->close();
    // Read after close(), so closeEvent has already turned RA_Open into RA_Reprotect.
    m_result = m_window->ModalResult();
    m_window.reset();
}

void TGuiReprotectPrompt::StoreLocked() {
    // Once the folder is stored locked, the idle watch no longer needs to hold back sleep.
    if (m_watch)
        m_watch->ReleaseSleepInhibitor();
}

} // namespace qv

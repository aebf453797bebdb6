#include "app/gui/fProgress.h"

#include "settings/obj_MyTransLang.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace qv {

namespace {

template <class T> T* AddControl(QWidget* parent, const char* name) {
    T* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QProgressBar* AddGauge(QWidget* parent, const char* name) {
    auto* gauge = AddControl<QProgressBar>(parent, name);
    gauge->setRange(0, 100);
    gauge->setValue(0);
    gauge->setTextVisible(false);
    return gauge;
}

QString TitleText() {
    return SoftTitle.isEmpty() ? QStringLiteral("Quillvault") : SoftTitle;
}

} // namespace

// Window modality keeps the user's clicks and keys away from the other windows, but the walk
// lets every pending event run at its idle points: a close asked for by the window manager or
// by a timer, or a drop, would act on a folder the walk is changing. The windows that were open
// when the walk began take neither until it ends.
class TFrmProgress::TModalGuard : public QObject {
public:
    explicit TModalGuard(QWidget* progress) : m_progress(progress) {}

    void Engage() {
        m_blocked.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_progress && w->isVisible() &&
                (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                m_blocked.append(w);
        qApp->installEventFilter(this);
    }

    void Release() {
        qApp->removeEventFilter(this);
        m_blocked.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Close:
            if (watched->isWidgetType() && IsBlocked(static_cast<QWidget*>(watched))) {
                e->ignore();
                return true;
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (watched->isWidgetType() && IsBlocked(static_cast<QWidget*>(watched)->window())) {
                static_cast<QDropEvent*>(e)->setDropAction(Qt::IgnoreAction);
                e->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    bool IsBlocked(const QWidget* w) const {
        for (const QPointer<QWidget>& b : m_blocked)
            if (b.data() == w)
                return true;
        return false;
    }

    QWidget* m_progress;
    QList<QPointer<QWidget>> m_blocked;
};

TFrmProgress::TFrmProgress(QWidget* owner)
    : TQVCommForm(owner), m_guard(std::make_unique<TModalGuard>(this)) {
    setObjectName(QStringLiteral("FrmProgress"));
    resize(360, 215);
    lblTitle = AddControl<QLabel>(this, "lblTitle");
    lblDescFileName = AddControl<QLabel>(this, "lblDescFileName");
    lblFileName = AddControl<QLabel>(this, "lblFileName");
    ggOneFile = AddGauge(this, "ggOneFile");
    lblDescProgress = AddControl<QLabel>(this, "lblDescProgress");
    ggTotal = AddGauge(this, "ggTotal");
    btnStop = AddControl<QPushButton>(this, "btnStop");
    btnStop->setDefault(true);
    connect(btnStop, &QPushButton::clicked, this, &TFrmProgress::btnStopClick);
    // The frame's close button stays for the look but must not end a walk's window.
    if (auto* close = findChild<QAbstractButton*>(QStringLiteral("btnFrameClose")))
        disconnect(close, nullptr, this, nullptr);
    SetPlainText(lblTitle, TitleText());
    setWindowTitle(TitleText());
}

TFrmProgress::~TFrmProgress() {
    m_guard->Release();
}

void TFrmProgress::AfterTranslate() {
    SetTitleLabel(lblTitle);
    SetPlainText(lblTitle, TitleText());
    setWindowTitle(TitleText());

    // The body between the frame's bands holds two label-and-gauge pairs, evenly spaced.
    const int left = 22, right = width() - 22, top = FrameTopBand + 8;
    const int desc = lblDescFileName->sizeHint().width() + 8;
    lblDescFileName->setGeometry(left, top, desc, 20);
    lblFileName->setGeometry(left + desc, top, right - left - desc, 20);
    ggOneFile->setGeometry(left, top + 21, right - left, 10);
    lblDescProgress->setGeometry(left, top + 38, right - left, 20);
    ggTotal->setGeometry(left, top + 59, right - left, 10);

    const QRect footer = FooterArea();
    btnStop->adjustSize();
    const int w = qMax(btnStop->sizeHint().width(), 88);
    btnStop->setGeometry(footer.right() - 18 - w + 1, footer.center().y() - 15, w, 30);
    ShowFileName();
}

void TFrmProgress::Start(const void* sender) {
    Q_UNUSED(sender);
    m_fileName.clear();
    ShowFileName();
    ggOneFile->setValue(0);
    ggTotal->setValue(0);
    if (!m_running) {
        m_running = true;
        m_guard->Engage();
    }
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TFrmProgress::Finish(const void* sender) {
    Q_UNUSED(sender);
    // The walker finishes its view when it is stopped and again when it unwinds.
    if (m_running) {
        m_running = false;
        m_guard->Release();
    }
    hide();
}

void TFrmProgress::SetFileName(const QString& fileName, qint64 fileSize) {
    Q_UNUSED(fileSize);
    m_fileName = fileName;
    ShowFileName();
    ggOneFile->setValue(0);
}

void TFrmProgress::SetFilePercent(quint8 percent) {
    ggOneFile->setValue(qMin<int>(percent, 100));
}

void TFrmProgress::SetTotalPercent(quint8 percent) {
    ggTotal->setValue(qMin<int>(percent, 100));
}

void TFrmProgress::SetStopEnabled(bool enabled) {
    btnStop->setEnabled(enabled);
}

void TFrmProgress::closeEvent(QCloseEvent* e) {
    // Only Finish ends the window of a running walk.
    if (m_running)
        e->ignore();
    else
        TQVCommForm::closeEvent(e);
}

bool TFrmProgress::event(QEvent* e) {
    const bool result = TQVCommForm::event(e);
    if (e->type() == QEvent::FontChange)
        ShowFileName();
    return result;
}

void TFrmProgress::btnStopClick() {
    if (!btnStop->isEnabled())
        return;
    // Disabled first: the walk hears the stop only at its next idle point, and a second click
    // meanwhile must not reach a walk that is already ending.
    btnStop->setEnabled(false);
    if (OnStop)
        OnStop();
}

void TFrmProgress::ShowFileName() {
    // A name is text from the disk: never markup, and shortened in the middle so that both its
    // start and its extension stay in sight.
    SetPlainText(lblFileName, lblFileName->fontMetrics().elidedText(m_fileName, Qt::ElideMiddle,
                                                                    lblFileName->width()));
}

} // namespace qv

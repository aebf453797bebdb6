/*
 * Wraps QSystemTrayIcon behind the ITrayIcon interface and builds the program's icon. The
 * constructor wires the tray's activation signal to whatever callback SetActivated stored, and
 * each other method passes straight through to the owned tray object.
 */
#include "app/gui/TrayIcon.h"

#include "app/gui/Artwork.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace qv {

TSystemTrayIcon::TSystemTrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>()) {
    // The lambda reads m_onActivated when the signal fires, so a callback set after construction
    // still takes effect.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // A Context activation is the request for the menu, so it must not also
                         // count as a click on the icon.
                         if (reason == QSystemTrayIcon::Context)
                             return;
                         if (m_onActivated)
                             m_onActivated();
                     });
}

TSystemTrayIcon::~TSystemTrayIcon() = default;

bool TSystemTrayIcon::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TSystemTrayIcon::Show(const QIcon& icon, const QString& toolTip) {
    m_icon->setIcon(icon);
    m_icon->setToolTip(toolTip);
    m_icon->show();
}

void TSystemTrayIcon::Hide() {
    m_icon->hide();
}

bool TSystemTrayIcon::IsVisible() const {
    return m_icon->isVisible();
}

void TSystemTrayIcon::ShowBalloon(const QString& title, const QString& text) {
    // Where the desktop cannot show messages, the balloon is skipped without any other notice.
    if (QSystemTrayIcon::supportsMessages())
        m_icon->showMessage(title, text, m_icon->icon());
}

void TSystemTrayIcon::SetMenu(QMenu* menu) {
    m_icon->setContextMenu(menu);
}

void TSystemTrayIcon::SetActivated(std::function<void()> onActivated) {
    m_onActivated = std::move(onActivated);
}

QIcon ProgramIcon() {
    // An icon set on the application wins, and the drawn vault mark is only the fallback.
    const QIcon own = QApplication::windowIcon();
    if (!own.isNull())
        return own;
    QIcon drawn;
    // Each size is drawn separately, so the tray can pick the crisp one for its own scale.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawVaultMark(painter, QRectF(0, 0, size, size), FrameColours::Accent);
        // The painter is ended before the pixmap is added, so the icon gets the finished drawing.
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}

} // namespace qv

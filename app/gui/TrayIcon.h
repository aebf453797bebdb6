#pragma once
// The notification-area icon as a window sees it. The desktop's own tray is one implementation;
// tests and desktops without a tray use others.

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace qv {

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Whether the desktop shows icons in a notification area at all.
    virtual bool Available() const = 0;
    virtual void Show(const QIcon& icon, const QString& toolTip) = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    virtual void ShowBalloon(const QString& title, const QString& text) = 0;
    // The icon's menu; not owned, and must outlive the icon's use of it.
    virtual void SetMenu(QMenu* menu) = 0;
    // Runs when the user clicks the icon (not when the menu is asked for).
    virtual void SetActivated(std::function<void()> onActivated) = 0;
};

// The desktop's notification area, through QSystemTrayIcon.
class TSystemTrayIcon final : public ITrayIcon {
public:
    TSystemTrayIcon();
    ~TSystemTrayIcon() override;

    bool Available() const override;
    void Show(const QIcon& icon, const QString& toolTip) override;
    void Hide() override;
    bool IsVisible() const override;
    void ShowBalloon(const QString& title, const QString& text) override;
    void SetMenu(QMenu* menu) override;
    void SetActivated(std::function<void()> onActivated) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::function<void()> m_onActivated;
};

// The program's icon: the application's, or the vault mark where the application has none.
QIcon ProgramIcon();

} // namespace qv

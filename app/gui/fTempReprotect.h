#pragma once
// The window that keeps a temporarily opened folder open: it stays on screen, or in the
// notification area, until the user restores the protection or cancels it. Every way of closing
// it other than the two cancel actions protects the folder again, a log-off and a kill
// included.

#include "app/gui/TrayIcon.h"
#include "app/gui/obj_QVCommForm.h"
#include "engine/UnprotectPrompts.h"

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace qv {

class EndSignals;
class TAutoCloseWatch;
class TConfig;

// Makes the watch that closes an open folder by itself, for an idle time in seconds (0: none).
using TAutoCloseWatchMaker = std::function<std::unique_ptr<TAutoCloseWatch>(int idleSeconds)>;

// Times the tray balloon is shown over all runs.
inline constexpr int ReprotectBalloonShows = 2;

class TFrmTempReprotect : public TQVCommForm {
    Q_OBJECT
public:
    // folder is the full path of the opened folder; config is not owned. Without a tray the
    // desktop's own is used.
    TFrmTempReprotect(const QString& folder, TConfig& config,
                      std::unique_ptr<ITrayIcon> tray = nullptr, QWidget* owner = nullptr);
    ~TFrmTempReprotect() override;

    // Takes the stored choices and place, then shows the window or puts it in the tray. The
    // answer is 0 from now on until the user decides.
    void Open();
    // 0 while undecided, 2 to leave the folder open, anything else to protect it again.
    int ModalResult() const { return m_result; }
    QString FolderName() const { return m_folderName; }
    ITrayIcon& Tray() const { return *m_tray; }

    // The desktop asks whether the session may end. cancel asks the session manager to wait and
    // says whether it could; it is used for the first request only. Either way the window closes
    // soon after, which protects the folder again.
    void QueryEndSession(const std::function<bool()>& cancel);

    // Where a window of size size goes for a stored place (-1: the centred coordinate), kept
    // on a screen.
    static QPoint PlaceOnScreen(int storedX, int storedY, QSize size);

    QLabel* lblFolder;
    QPushButton* btnRestore;
    QPushButton* btnCancel;
    QPushButton* btnToTray;
    QCheckBox* chkStayOnTop;
    QCheckBox* chkAutoToTray;
    QMenu* pmmain;
    QAction* poprestore;
    QAction* popcancel;

protected:
    void AfterTranslate() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void btnRestoreClick();
    void btnCancelClick();
    void btnToTrayClick();
    void chkStayOnTopClick();
    void trycn1Click();
    void SetStayOnTop(bool on);
    void CloseLater();

    QString m_folderName;
    TConfig& m_config;
    std::unique_ptr<ITrayIcon> m_tray;
    std::unique_ptr<EndSignals> m_endSignals;
    int m_result = RA_Open;
    bool m_sessionEndRefused = false;
    bool m_closed = false;
};

// The engine's re-protect prompt shown as the window.
class TGuiReprotectPrompt final : public IReprotectPrompt {
public:
    // config is not owned; makeTray gives each window its tray (the desktop's when empty).
    explicit TGuiReprotectPrompt(TConfig& config,
                                 std::function<std::unique_ptr<ITrayIcon>()> makeTray = {});
    ~TGuiReprotectPrompt() override;

    void Open(const QString& folder) override;
    int ModalResult() const override;
    void Close() override;
    void StoreLocked() override;

    // The window while the prompt is open; null before Open and after Close.
    TFrmTempReprotect* Window() const { return m_window.get(); }
    // The watch that closes the window with "protect again" (a locked screen, a coming sleep,
    // the idle time of the settings), from Open to Close. It holds back sleep until the engine
    // says the folder's contents are behind the locked store again (StoreLocked).
    TAutoCloseWatch* Watch() const { return m_watch.get(); }
    // Empty: the session's watch.
    void SetWatchMaker(TAutoCloseWatchMaker make) { m_makeWatch = std::move(make); }

private:
    TConfig& m_config;
    std::function<std::unique_ptr<ITrayIcon>()> m_makeTray;
    TAutoCloseWatchMaker m_makeWatch;
    std::unique_ptr<TFrmTempReprotect> m_window;
    std::unique_ptr<TAutoCloseWatch> m_watch;
    int m_result = RA_Reprotect; // closed until opened
};

} // namespace qv

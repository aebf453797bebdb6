#pragma once
// The main form: in a run inside a protected folder it is the unprotect window, asking for the
// password and the mode; in every run it owns the actions the protect window shares (update
// check, home page, help, share) and takes the workers' messages.

#include "app/gui/obj_BmpSkinLangForm.h"
#include "engine/Obj_ObjsImp.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTemporaryDir;
class QTimer;

namespace qv {

struct TAppContext;
class IDrives;
class ITrayIcon;
class TFrmNotice;
class TGuiIdle;
class TThreadExGroup;

// Widths of the window with the retrieval panel closed and open.
inline constexpr int MainCollapsedWidth = 370;
inline constexpr int MainExpandedWidth = 670;
// Failed unprotect attempts after which the run ends.
inline constexpr int UnlockAttempts = 3;

class TFrmQVMain : public TBmpSkinLangForm {
    Q_OBJECT
public:
    // context and what it points to outlive the window.
    explicit TFrmQVMain(TAppContext& context, QWidget* owner = nullptr);
    ~TFrmQVMain() override;

    // Unprotect mode: keeps the folder's record and fills the hint texts as start-up does.
    void SetLockInfo(const TLockInfo& info);
    const TLockInfo& LockInfo() const { return m_lockInfo; }

    // Actions the protect window shares; parent is the window their dialogs belong to.
    void CheckForUpdate(QWidget* parent); // ImgUpdate
    void OpenHomePage();                  // ImgHomePage, imgLOGO
    void OpenHelp();                      // ImgHelp
    void ShowShare(QWidget* parent);      // ImgLike
    // Whether an information server is configured (home, update and share buttons shown).
    bool HasServer() const;
    // The window draws its own close button.
    TBorderIcons SkinBorderIcons() const override { return {}; }

    // Tests replace how pages and files are opened (default QDesktopServices::openUrl).
    std::function<bool(const QUrl&)> OpenUrl;
    // Called once when the window closes: the run is over. Closing the window is the only
    // thing that ends it; start-up connects this (or the closed() signal) to quit the loop.
    std::function<void()> Finished;
    // Seams of the unprotect modes for tests: other drive letters, another notification area.
    std::optional<IDrives*> UnprotectDrives;
    std::function<std::unique_ptr<ITrayIcon>()> MakeTray;

    // Whether the retrieval panel is closed.
    bool Collapsed() const { return m_collapsed; }
    // Where the help page was written; "" before the first.
    QString HelpPagePath() const { return m_helpPath; }
    // Whether an update check, a notice or a password request is waiting for its answer.
    bool Busy() const { return !m_jobs.isEmpty(); }
    // Whether the unprotect flow is running.
    bool Running() const { return m_running; }
    // The notice window once a notice was shown; null before.
    TFrmNotice* Notice() const;

signals:
    void closed();

protected:
    bool event(QEvent* e) override; // WM_NEWVERSIONFOUND, WM_SHOWNOTICE
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void AfterTranslate() override;
    void EscapePressed() override;

private:
    void btnUnlockClick();
    void btnRetrievePwdClick();
    void imgbtnExpansionClick();
    void imgbtnShrinkClick();
    void lblSettingsClick();
    void ShowNotice(const QString& url);
    // Runs work on a worker, then done with its result on this thread; one job per message
    // number at a time. False when that job is already running or no worker could start.
    bool RunInBackground(int message, std::function<QString()> work,
                         std::function<void(const QString&)> done);
    void PlaceControls();
    void ApplyServerVisibility();
    void FillHintTexts();
    // Steps the width towards target by step pixels per timer tick, then runs done.
    void AnimateWidth(int target, int step, std::function<void()> done);
    void HideForWait();
    void Finish();
    QString TargetFolder() const;

    TAppContext& m_context;
    TLockInfo m_lockInfo;
    bool m_hasLockInfo = false;
    // lblPwdHnt's text as the language gave it, before the hint was added.
    QString m_pwdHintLabel;
    bool m_collapsed = true;
    bool m_running = false;
    bool m_finished = false;
    bool m_closeRequested = false;
    bool m_hiddenForWait = false;
    bool m_shownOnce = false;
    std::unique_ptr<TGuiIdle> m_idle;
    std::unique_ptr<TThreadExGroup> m_workers;
    QHash<int, std::function<void(const QString&)>> m_jobs;
    QTimer* m_resizeTimer = nullptr;
    int m_resizeTarget = 0;
    int m_resizeStep = 1;
    std::function<void()> m_resizeDone;
    QPointer<TFrmNotice> m_notice;
    std::unique_ptr<QTemporaryDir> m_helpDir;
    QString m_helpPath;

    QLabel* lblTitle;
    QLabel* lblPwd;
    QLineEdit* edtPwd;
    QRadioButton* RbImage;
    QRadioButton* RbTemporary;
    QRadioButton* RbComplete;
    QPushButton* btnUnlock;
    QPushButton* btnCancel;
    QLabel* lblPwdHnt;
    QAbstractButton* imgbtnExpansion;
    QAbstractButton* imgbtnShrink;
    QLabel* lblMailDesc;
    QLineEdit* edtMail;
    QPushButton* btnRetrievePwd;
    QLabel* lblSettings;
    QAbstractButton* imgSettings;
    QAbstractButton* ImgUpdate;
    QLabel* imgUpdateTip;
    QAbstractButton* ImgHomePage;
    QLabel* imgLOGO;
    QAbstractButton* ImgLike;
    QAbstractButton* ImgHelp;
    QLabel* lblVersion;
    QAbstractButton* imgbtnClose;
};

} // namespace qv

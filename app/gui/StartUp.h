#pragma once
// The windowed run: the application object, the start-up that chooses between the protect and
// the unprotect window, the start-of-day checks, and the shutdown that frees everything in
// order.

#include "app/gui/AppContext.h"
#include "settings/Obj_TransLang.h"

#include <QApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {

struct Platform;
class MessageSinkScope;
class TConfig;
class TFrmEncrypt;
class TFrmQVMain;
class TIniInfo;
class TObjsImp;
class TThreadExGroup;
class TUpdateRegInfo;
class TUserRecordUpload;

// Whether windows can be shown: DISPLAY or WAYLAND_DISPLAY names a display. QT_QPA_PLATFORM
// alone does not count: a run without a desktop to show it must not open invisible windows.
bool HasDisplay(const QProcessEnvironment& env);
// Whether the arguments start the windows when there is a display: none (or an empty first
// one), or "Folderlock". Every other command, "p" and "u" above all, runs in the terminal.
bool WantsWindows(const QStringList& args);

// The application of a windowed run. An exception that escapes an event handler (a settings
// file that refuses a write, say) is shown in the message dialog and the run goes on.
class TQvApplication : public QApplication {
public:
    TQvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
};

enum class TStartMode {
    None,      // not started yet, or ended at the login gate
    Unprotect, // the main form shows the protected folder
    Protect,   // the protect window shows, the main form stays hidden
};

// One run of the windows from start to shutdown. Needs the application object.
class TWindowsRun {
public:
    // args without the program name: none, or "Folderlock" and perhaps a folder.
    TWindowsRun(const QStringList& args, const Platform& p);
    // Frees the windows, then the run's objects in the order of shutdown.
    ~TWindowsRun();
    TWindowsRun(const TWindowsRun&) = delete;
    TWindowsRun& operator=(const TWindowsRun&) = delete;

    // Builds the objects, chooses the mode and shows its window. False when the run ends
    // without a window (the login gate was not passed).
    bool Start();
    // Called once the run is over: the main form closed.
    std::function<void()> Ended;
    // Told the name of each object as it is freed at shutdown.
    std::function<void(const QString& name)> Freed;
    // The running program; the platform's one unless set before Start.
    QString ProgramPath;

    TStartMode Mode() const { return m_mode; }
    TFrmQVMain* Main() const { return m_main.get(); }
    TFrmEncrypt* Encrypt() const;
    // The window the user sees, which receives the start-of-day checks' messages.
    QWidget* Visible() const;
    TAppContext& Context() { return m_context; }
    // Whether the start-of-day checks were started.
    bool DailyChecksStarted() const { return m_dailyChecks; }
    // Whether the menu-entry refresh runs or has run.
    bool MenuRefreshStarted() const { return m_menuRefresh; }
    // Waits up to ms for the menu-entry refresh to end.
    bool WaitForMenuRefresh(int ms);

private:
    void OpenSettings();
    TLanguage ReadLanguage();
    void StartDailyChecks();
    void RefreshMenuEntry();
    void Free();

    QStringList m_args;
    const Platform& m_platform;
    TAppContext m_context;
    TStartMode m_mode = TStartMode::None;
    bool m_dailyChecks = false;
    bool m_menuRefresh = false;
    bool m_freed = false;
    std::unique_ptr<MessageSinkScope> m_messages;
    std::unique_ptr<TIniInfo> m_ini;
    std::unique_ptr<TConfig> m_config;
    std::shared_ptr<TUpdateRegInfo> m_sharedInfo;
    std::shared_ptr<TUpdateRegInfo> m_ownInfo;
    std::unique_ptr<TUserRecordUpload> m_usage;
    std::unique_ptr<TObjsImp> m_engine;
    std::unique_ptr<TThreadExGroup> m_menuWorker;
    std::unique_ptr<TFrmQVMain> m_main;
    QPointer<TFrmEncrypt> m_encrypt;
};

// The windowed run from start to end, with the application object made by the caller; the
// exit status (always 0).
int RunWindows(const QStringList& args, const Platform& p);

} // namespace qv

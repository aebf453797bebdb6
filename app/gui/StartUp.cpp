#include "app/gui/StartUp.h"

#include "app/gui/DialogMessageSink.h"
#include "app/gui/Obj_CommLangForm.h"
#include "app/gui/fEncrypt.h"
#include "app/gui/fLoginPsw.h"
#include "app/gui/fMain.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fSetting.h"
#include "engine/Obj_ObjsImp.h"
#include "online/Obj_ThreadEx.h"
#include "online/Obj_UpdateRegInfo.h"
#include "online/Obj_UserRecordUpload.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/ShellIntegration.h"
#include "settings/UConfig.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <exception>

namespace qv {

namespace {

const QString kFolderlock = QStringLiteral("Folderlock");

// Shows what an event handler could not handle. The dialog runs events of its own, so a failure
// while it is open waits for its turn instead of stacking dialogs.
void ShowUnhandled(const QString& text) {
    static QStringList waiting;
    static bool showing = false;
    if (text.isEmpty())
        return;
    waiting << text;
    if (showing)
        return;
    showing = true;
    while (!waiting.isEmpty()) {
        const QString next = waiting.takeFirst();
        try {
            ShowMsgDialog(mkError, next);
        } catch (...) {
            std::fprintf(stderr, "%s\n", next.toLocal8Bit().constData());
        }
    }
    showing = false;
}

// Closes the main form once the protect window has closed for good (a close it refused, while
// it works, changes nothing).
class TCloseFollower : public QObject {
public:
    TCloseFollower(QWidget* watched, TFrmQVMain* main) : QObject(watched), m_main(main) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            QPointer<TFrmQVMain> main = m_main;
            QTimer::singleShot(0, this, [window, main] {
                if (main && (!window || !window->isVisible()))
                    main->close();
            });
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QPointer<TFrmQVMain> m_main;
};

// The main form hears of a language change for the whole program (the settings window posts
// it there): the language is read again from the settings and every open window and the
// message texts follow.
class TLanguageFanOut : public QObject {
public:
    TLanguageFanOut(QWidget* main, TConfig& config) : QObject(main), m_config(config) {
        main->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != WM_LANGUAGECHANGED || m_spreading)
            return QObject::eventFilter(watched, e);
        m_spreading = true;
        try {
            ChangeLanguage(m_config.Language());
        } catch (...) {
            m_spreading = false;
            throw;
        }
        m_spreading = false;
        return true;
    }

private:
    TConfig& m_config;
    bool m_spreading = false;
};

} // namespace

bool HasDisplay(const QProcessEnvironment& env) {
    return !env.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

bool WantsWindows(const QStringList& args) {
    return args.isEmpty() || args.first().isEmpty() || args.first() == kFolderlock;
}

TQvApplication::TQvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQvApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const EIniFileException& x) {
        ShowUnhandled(x.message());
    } catch (const std::exception& x) {
        ShowUnhandled(QString::fromLocal8Bit(x.what()));
    }
    return false;
}

TWindowsRun::TWindowsRun(const QStringList& args, const Platform& p)
    : m_args(args), m_platform(p), m_menuWorker(std::make_unique<TThreadExGroup>()) {
    m_context.platform = &p;
}

TWindowsRun::~TWindowsRun() {
    Free();
}

TFrmEncrypt* TWindowsRun::Encrypt() const {
    return m_encrypt.data();
}

QWidget* TWindowsRun::Visible() const {
    switch (m_mode) {
    case TStartMode::Unprotect:
        return m_main.get();
    case TStartMode::Protect:
        return m_encrypt.data();
    case TStartMode::None:
        break;
    }
    return nullptr;
}

void TWindowsRun::OpenSettings() {
    m_ini = std::make_unique<TIniInfo>(*m_platform.files, SettingsFileName(*m_platform.system),
                                       QLatin1String(SettingsSection));
    m_config = std::make_unique<TConfig>(m_ini.get(), *m_platform.system);
    m_context.config = m_config.get();
}

TLanguage TWindowsRun::ReadLanguage() {
    // The first start takes the language from the locale and keeps it, as an installer would.
    if (m_config->HasLanguage())
        return m_config->Language();
    const TLanguage language = LanguageFromLocale(MessagesLocale());
    try {
        m_config->SetLanguage(language);
    } catch (const EIniFileException&) {
        // Asked again at the next start.
    }
    return language;
}

bool TWindowsRun::Start() {
    QApplication::setApplicationDisplayName(ApplicationTitle());
    // Desktops find the launcher's name and icon for our windows by it (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quillvault.Quillvault"));
    // The engine's waits close and open windows; only the main form's end ends the run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_messages = InstallDialogMessageSink();
    if (ProgramPath.isEmpty())
        ProgramPath = m_platform.system->programPath();
    m_context.programPath = ProgramPath;

    OpenSettings();
    const TLanguage language = ReadLanguage();
    const TSoftInfo soft = ProgramSoftInfo(language);
    m_sharedInfo = std::make_shared<TUpdateRegInfo>(soft, *m_platform.system);
    m_sharedInfo->SetPageOpener(
        [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); });
    m_context.sharedInfo = m_sharedInfo.get();
    // Messages and every window take the language before anything is shown.
    ChangeLanguage(language);

    m_ownInfo = std::make_shared<TUpdateRegInfo>(soft, *m_platform.system);
    m_context.ownInfo = m_ownInfo.get();
    m_usage = std::make_unique<TUserRecordUpload>(m_platform, m_ownInfo,
                                                  QLatin1String(SettingsSection), soft);
    m_context.usage = m_usage.get();
    m_engine = std::make_unique<TObjsImp>(m_platform);
    m_context.engine = m_engine.get();

    g_LockedDirAdd = QFileInfo(ProgramPath).absolutePath();
    if (!m_args.isEmpty() && m_args.first() == kFolderlock)
        g_LockedDirAdd = m_args.value(1);
    else if (IsSystemInstalledProgram(ProgramPath))
        // The folder of an installed program is the system's: the protect window starts
        // without a folder rather than offer one it must refuse.
        g_LockedDirAdd.clear();

    m_main = std::make_unique<TFrmQVMain>(m_context);
    m_main->setProperty("bMouseDownToMoveClient", true);
    new TLanguageFanOut(m_main.get(), *m_config);
    m_main->Finished = [this] {
        if (Ended)
            Ended();
    };

    m_usage->Start();
    if (g_LockedDirAdd.size() > 1 && g_LockedDirAdd.endsWith(QLatin1Char('/')))
        g_LockedDirAdd.chop(1);

    if (!g_LockedDirAdd.isEmpty() && IsProtected(m_platform, g_LockedDirAdd)) {
        m_mode = TStartMode::Unprotect;
        try {
            m_config->SetFirstTimeUsed(false);
        } catch (const EIniFileException&) {
            // The question is not asked in this mode anyway.
        }
        m_main->SetLockInfo(ReadLockInfo(m_platform, g_LockedDirAdd));
        m_main->show();
    } else {
        if (m_config->HasLoginPassword()) {
            TFrmLoginPwd login(*m_config);
            if (login.ShowModal() != mrOk)
                return false;
        }
        m_mode = TStartMode::Protect;
        m_encrypt = new TFrmEncrypt(m_context, *m_main);
        m_encrypt->setAttribute(Qt::WA_DeleteOnClose, false);
        new TCloseFollower(m_encrypt, m_main.get());
        m_encrypt->show();
    }

    if (m_config->FirstRunToday())
        StartDailyChecks();
    // Copying the program for the menu entry takes a moment: after the window is on screen,
    // and on a worker.
    if (m_config->RightMenuLock())
        QTimer::singleShot(0, m_main.get(), [this] { RefreshMenuEntry(); });
    return true;
}

void TWindowsRun::StartDailyChecks() {
    QWidget* window = Visible();
    if (!window)
        return;
    m_dailyChecks = true;
    m_sharedInfo->CheckUpdateAsync(window);
    m_sharedInfo->FetchNoticeAsync(window);
}

void TWindowsRun::RefreshMenuEntry() {
    m_menuRefresh = true;
    const Platform* p = &m_platform;
    m_menuWorker->Start(m_config->RightMenuText(), [p](const QString& text) {
        // The entry is as the settings say or stays as it was; nothing to tell the user.
        (void)RegisterFolderMenu(*p, text, true);
    });
}

bool TWindowsRun::WaitForMenuRefresh(int ms) {
    return m_menuWorker->Wait(ms);
}

void TWindowsRun::Free() {
    if (m_freed)
        return;
    m_freed = true;
    const auto freed = [this](const char* name) {
        if (Freed)
            Freed(QString::fromLatin1(name));
    };
    // The windows use every object below, so they go first; the main form takes the notice
    // window with it.
    delete m_encrypt.data();
    if (m_main) {
        const bool hadNotice = m_main->Notice() != nullptr;
        m_main.reset();
        freed("TFrmQVMain");
        if (hadNotice)
            freed("TFrmNotice");
    }
    // The start-of-day answers have nobody left to go to: given up at once.
    if (m_sharedInfo) {
        m_sharedInfo->Workers().Shutdown(0);
        m_sharedInfo.reset();
        freed("TUpdateRegInfo(shared)");
    }
    // The usage report may finish for a moment; the keeper joins its worker.
    if (m_usage) {
        m_usage.reset();
        freed("TUserRecordUpload");
    }
    if (m_ownInfo) {
        m_ownInfo.reset();
        freed("TUpdateRegInfo(own)");
    }
    m_context.sharedInfo = m_context.ownInfo = nullptr;
    m_context.usage = nullptr;
    // The menu entry's copy is not cut off halfway.
    m_menuWorker->Shutdown();
    if (m_config) {
        m_config.reset();
        freed("TConfig");
    }
    if (m_ini) {
        m_ini.reset();
        freed("TIniInfo");
    }
    m_context.config = nullptr;
    if (m_engine) {
        m_engine.reset();
        freed("TObjsImp");
    }
    m_context.engine = nullptr;
    m_messages.reset();
}

int RunWindows(const QStringList& args, const Platform& p) {
    TWindowsRun run(args, p);
    run.Ended = [] { QCoreApplication::quit(); };
    try {
        if (run.Start())
            QCoreApplication::exec();
    } catch (const std::exception& x) {
        // Start-up itself failed (settings that cannot be read, say): said, and the run ends.
        const QString text = dynamic_cast<const EIniFileException*>(&x)
                                 ? static_cast<const EIniFileException&>(x).message()
                                 : QString::fromLocal8Bit(x.what());
        ShowUnhandled(text);
    }
    return 0;
}

} // namespace qv

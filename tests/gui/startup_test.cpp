/*
 * Qt Test checks of the GUI start: display detection from the environment, which arguments open
 * windows, the start mode and target folder, the login gate, ending the run, the order in which
 * objects are freed, once-a-day online checks against a local TestServer, the locale language,
 * retranslation, the menu entry refresh, and exceptions thrown from event handlers. Machine builds
 * a temporary home with an ordinary and a protected folder and a Platform whose system is a
 * TestSystem. Most tests protect the locked folder and write settings before they build
 * TWindowsRun and call Start. init runs before each test and clears the info server variable and
 * g_LockedDirAdd, so no test reaches a server or sees a folder left from an earlier test.
 */
#include "app/gui/AppContext.h"
#include "app/gui/Obj_CommLangForm.h"
#include "app/gui/StartUp.h"
#include "app/gui/fEncrypt.h"
#include "app/gui/fLoginPsw.h"
#include "app/gui/fMain.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fNotice.h"
#include "app/gui/fSetting.h"
#include "engine/Obj_ObjsImp.h"
#include "online/Obj_UpdateRegInfo.h"
#include "online/Obj_UserRecordUpload.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/ShellIntegration.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"
#include "tests/online/TestServer.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace qv;

namespace {

// The machine's system with the user's folders and the running program of the test's own.
class TestSystem : public ISystem {
public:
    // Creates the four folders under root at once, so settings, usage and menu files have
    // somewhere to go.
    TestSystem(const QString& root, const QString& program)
        : m_real(*LinuxPlatform().system), m_root(root), m_program(program) {
        for (const char* d : {"config", "data", "state", "desktop"})
            QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(d));
    }
    // The temp, home and runtime paths, the system-folder test and the bitness come from the real
    // system; config, data, state and desktop lie under root; the program path is fixed.
    QString tempPath() override { return m_real.tempPath(); }
    QString programPath() override { return m_program; }
    QString homePath() override { return m_real.homePath(); }
    QString configPath() override { return m_root + QStringLiteral("/config"); }
    QString dataPath() override { return m_root + QStringLiteral("/data"); }
    QString statePath() override { return m_root + QStringLiteral("/state"); }
    QString runtimePath() override { return m_real.runtimePath(); }
    QString desktopPath() override { return m_root + QStringLiteral("/desktop"); }
    bool isSystemFolder(const QString& path) override { return m_real.isSystemFolder(path); }
    bool is64Bit() override { return m_real.is64Bit(); }

private:
    ISystem& m_real;
    QString m_root;
    QString m_program;
};

// kHint must come back in the unprotect window's hint label and tooltip; kLoginPassword is the
// login that settings store for the gate tests.
const QString kHint = QStringLiteral("the cat's name");
const QString kLoginPassword = QStringLiteral("let me in 7");

// A home of the test's own: settings, usage file, menu entries; an ordinary folder and a
// protected one, each with a program copy.
struct Machine {
    QTemporaryDir root;
    QString ordinary;
    QString locked;
    std::unique_ptr<TestSystem> system;
    Platform platform;

    // programInLocked chooses which program copy TestSystem reports as running, which is how a
    // test starts the program from inside the protected folder.
    explicit Machine(bool programInLocked = false) {
        ordinary = root.filePath(QStringLiteral("ordinary"));
        locked = root.filePath(QStringLiteral("locked"));
        QDir().mkpath(ordinary);
        QDir().mkpath(locked);
        for (const QString& folder : {ordinary, locked}) {
            QFile program(folder + QStringLiteral("/quillvault"));
            program.open(QIODevice::WriteOnly);
            program.write("#!/bin/sh\n");
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        }
        // Gives the locked folder some content to protect.
        QFile data(locked + QStringLiteral("/diary.txt"));
        data.open(QIODevice::WriteOnly);
        data.write("dear diary");
        data.close();
        system = std::make_unique<TestSystem>(root.filePath(QStringLiteral("home")),
                                              (programInLocked ? locked : ordinary) +
                                                  QStringLiteral("/quillvault"));
        // The platform keeps LinuxPlatform's other parts but uses the test's system; system is
        // declared before platform, so it is destroyed after it.
        platform = LinuxPlatform();
        platform.system = system.get();
    }

    // Protects the folder "locked" with a hint; the program copy there stays (the fixture's).
    bool ProtectLocked() {
        // Protects with a fixed digest, strength 0 and version "6.21"; any engine errors are
        // logged, and success needs both Protect returning true and IsProtected confirming the
        // folder.
        TObjsImp engine(platform);
        TLockInfo info;
        info.FolderPath = locked;
        info.PswDigest = QStringLiteral("s3cret");
        info.Strength = 0;
        info.PswHint = kHint;
        info.Version = QStringLiteral("6.21");
        QStringList errors;
        const bool ok = engine.Protect(info, errors, nullptr);
        if (!ok)
            qWarning("%s", qPrintable(errors.join(QLatin1Char('\n'))));
        return ok && IsProtected(platform, locked);
    }

    // Writes settings as an earlier start left them.
    void Settings(const std::function<void(TConfig&)>& change) {
        // Opens the settings file through the platform's file access and sets English and
        // not-first-use before the callback, so every test starts from a known state that the
        // callback can override.
        TIniInfo ini(*platform.files, SettingsFileName(*system), QLatin1String(SettingsSection));
        TConfig config(&ini, *system);
        config.SetLanguage(Lang_EN);
        config.SetFirstTimeUsed(false);
        change(config);
    }
};

// Events of the given types that reach a window.
class TEventRecorder : public QObject {
public:
    // The filter lets each event pass on and records only the listed types, in the order they
    // arrive.
    TEventRecorder(QObject* watched, QList<int> types) : m_types(std::move(types)) {
        watched->installEventFilter(this);
    }
    QList<int> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (m_types.contains(int(e->type())))
            seen << int(e->type());
        return false;
    }

private:
    QList<int> m_types;
};

// The text of every message dialog shown while it lives; each is closed at once.
struct Dialogs {
    QStringList texts;
    QList<int> kinds;
    // Each message dialog's text is read from its plain text edit named lblMsg, along with its
    // Kind, before it is hidden.
    TWhenShown<TFrmMsgDialog> driver{[this](TFrmMsgDialog* d) {
        texts << Child<QPlainTextEdit>(d, "lblMsg")->toPlainText();
        kinds << int(d->Kind());
        d->hide();
    }};
};

// An object whose handlers fail the way a refused settings write does.
class Thrower : public QObject {
public:
    // Custom event types above QEvent::User: IniFailure throws EIniFileException, OtherFailure
    // throws std::runtime_error, and Fine only counts.
    static constexpr int IniFailure = QEvent::User + 701;
    static constexpr int OtherFailure = QEvent::User + 702;
    static constexpr int Fine = QEvent::User + 703;
    int fine = 0;

protected:
    bool event(QEvent* e) override {
        if (int(e->type()) == IniFailure)
            throw EIniFileException(QStringLiteral("Cannot write /nowhere/Tarnbox6"));
        if (int(e->type()) == OtherFailure)
            throw std::runtime_error("out of luck");
        if (int(e->type()) == Fine) {
            ++fine;
            return true;
        }
        // Every other event goes to the base handler.
        return QObject::event(e);
    }
};

// InSystem sets the run's ProgramPath to an installed location; Args selects the argument list
// built in modeFollowsTheFolder.
enum Place { InOrdinary, InLocked, InSystem };
enum Args { NoArgs, FolderlockLocked, FolderlockOrdinary, BareFolderlock };

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // No server unless a test runs one.
        qputenv("QUILLVAULT_INFO_SERVER", "");
        g_LockedDirAdd.clear();
    }

    void displayDecidesWindows_data() {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<bool>("display");
        // HasDisplay is true only when DISPLAY or WAYLAND_DISPLAY holds a value; QT_QPA_PLATFORM
        // alone and an empty DISPLAY both give false.
        QTest::newRow("X display") << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
        QTest::newRow("both") << QStringList{"DISPLAY=:1", "WAYLAND_DISPLAY=wayland-0"} << true;
        QTest::newRow("neither") << QStringList{"HOME=/root"} << false;
        QTest::newRow("Qt platform alone")
            << QStringList{"QT_QPA_PLATFORM=offscreen", "HOME=/root"} << false;
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY=", "QT_QPA_PLATFORM=xcb"} << false;
    }
    void displayDecidesWindows() {
        QFETCH(QStringList, env);
        QFETCH(bool, display);
        QProcessEnvironment e;
        // Each pair splits at its first '=', so "DISPLAY=" gives an empty value rather than no
        // key.
        for (const QString& pair : env)
            e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        QCOMPARE(HasDisplay(e), display);
    }

    void commandsKeepToTheTerminal_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("windows");
        // Windows open for no arguments, an empty first argument, or the exact word "Folderlock";
        // the other commands and the lower-case spelling stay in the terminal.
        QTest::newRow("none") << QStringList{} << true;
        QTest::newRow("empty first") << QStringList{""} << true;
        QTest::newRow("Folderlock") << QStringList{"Folderlock", "/tmp/x"} << true;
        QTest::newRow("bare Folderlock") << QStringList{"Folderlock"} << true;
        QTest::newRow("protect") << QStringList{"p", "-n", "pw", "/tmp/x"} << false;
        QTest::newRow("unprotect") << QStringList{"u", "-c", "pw", "/tmp/x"} << false;
        QTest::newRow("menu entry") << QStringList{"RightClickMenu", "1", "Lock##it"} << false;
        QTest::newRow("short names") << QStringList{"SetNtfs8Dot3"} << false;
        QTest::newRow("help") << QStringList{"--help"} << false;
        QTest::newRow("letter case counts") << QStringList{"folderlock", "/tmp/x"} << false;
    }
    void commandsKeepToTheTerminal() {
        QFETCH(QStringList, args);
        QFETCH(bool, windows);
        QCOMPARE(WantsWindows(args), windows);
    }

    void modeFollowsTheFolder_data() {
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("args");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("target"); // "ordinary", "locked" or ""
        // The program's own folder decides the mode when no arguments are given; a Folderlock path
        // overrides it; bare Folderlock and an installed program give Protect with no target.
        QTest::newRow("no args, ordinary folder")
            << int(InOrdinary) << int(NoArgs) << int(TStartMode::Protect) << "ordinary";
        QTest::newRow("no args, inside a protected folder")
            << int(InLocked) << int(NoArgs) << int(TStartMode::Unprotect) << "locked";
        QTest::newRow("Folderlock, protected folder")
            << int(InOrdinary) << int(FolderlockLocked) << int(TStartMode::Unprotect) << "locked";
        QTest::newRow("Folderlock, ordinary folder")
            << int(InLocked) << int(FolderlockOrdinary) << int(TStartMode::Protect) << "ordinary";
        QTest::newRow("bare Folderlock")
            << int(InLocked) << int(BareFolderlock) << int(TStartMode::Protect) << "";
        QTest::newRow("no args, installed program")
            << int(InSystem) << int(NoArgs) << int(TStartMode::Protect) << "";
        QTest::newRow("Folderlock, installed program")
            << int(InSystem) << int(FolderlockOrdinary) << int(TStartMode::Protect) << "ordinary";
    }
    void modeFollowsTheFolder() {
        QFETCH(int, place);
        QFETCH(int, args);
        QFETCH(int, mode);
        QFETCH(QString, target);
        // Only the InLocked rows run the copy inside the protected folder.
        Machine m(place == InLocked);
        QVERIFY(m.ProtectLocked());
        m.Settings([](TConfig&) {});
        QStringList arguments;
        if (args == FolderlockLocked)
            arguments = {QStringLiteral("Folderlock"), m.locked + QLatin1Char('/')};
        else if (args == FolderlockOrdinary)
            arguments = {QStringLiteral("Folderlock"), m.ordinary};
        else if (args == BareFolderlock)
            arguments = {QStringLiteral("Folderlock")};
        const QString expected = target == QLatin1String("locked")     ? m.locked
                                 : target == QLatin1String("ordinary") ? m.ordinary
                                                                       : QString();

        // ProgramPath is overwritten before Start, because Start reads it to choose the mode.
        TWindowsRun run(arguments, m.platform);
        if (place == InSystem)
            run.ProgramPath = QStringLiteral("/usr/bin/quillvault");
        // Start sets the mode and g_LockedDirAdd, which are checked right after it.
        QVERIFY(run.Start());
        QCOMPARE(int(run.Mode()), mode);
        QCOMPARE(g_LockedDirAdd, expected);
        QVERIFY(run.Main());
        // In Unprotect mode the main window is shown with the folder's lock info, and the hint
        // ends its label after a space and follows Msg_Hint in the password tooltip.
        if (mode == int(TStartMode::Unprotect)) {
            QVERIFY(run.Main()->isVisible());
            QVERIFY(!run.Encrypt());
            QCOMPARE(run.Visible(), static_cast<QWidget*>(run.Main()));
            QCOMPARE(run.Main()->LockInfo().PswHint, kHint);
            const QString label = Child<QLabel>(run.Main(), "lblPwdHnt")->text();
            QVERIFY2(label.endsWith(QLatin1Char(' ') + kHint), qPrintable(label));
            QCOMPARE(Child<QLineEdit>(run.Main(), "edtPwd")->toolTip(), Msg_Hint + kHint);
        } else {
            // In Protect mode the main window exists but stays hidden behind the encrypt window,
            // whose folder label shows the target in its tooltip when set, else in its text.
            QVERIFY(!run.Main()->isVisible());
            QVERIFY(run.Encrypt() && run.Encrypt()->isVisible());
            QCOMPARE(run.Visible(), static_cast<QWidget*>(run.Encrypt()));
            const QLabel* folder = run.Encrypt()->lblFolderAddr;
            QCOMPARE(folder->toolTip().isEmpty() ? folder->text() : folder->toolTip(), expected);
        }
    }

    void loginGateGuardsProtectModeOnly_data() {
        QTest::addColumn<int>("place");
        // An empty typed value clicks Cancel; any other value is typed and confirmed with Return
        // up to LoginAttempts times; logins is how often the login window must appear.
        QTest::addColumn<QString>("typed"); // "" cancels
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("logins");
        QTest::newRow("cancelled") << int(InOrdinary) << "" << false << 1;
        QTest::newRow("three wrong") << int(InOrdinary) << "wrong" << false << 1;
        QTest::newRow("right") << int(InOrdinary) << kLoginPassword << true << 1;
        // Starting inside the protected folder skips the login.
        QTest::newRow("inside a protected folder") << int(InLocked) << "" << true << 0;
    }
    void loginGateGuardsProtectModeOnly() {
        QFETCH(int, place);
        QFETCH(QString, typed);
        QFETCH(bool, started);
        QFETCH(int, logins);
        Machine m(place == InLocked);
        QVERIFY(m.ProtectLocked());
        m.Settings([](TConfig& c) { c.SetLoginPassword(kLoginPassword); });
        TWhenShown<TFrmLoginPwd> driver([&](TFrmLoginPwd* w) {
            auto* edit = Child<QLineEdit>(w, "edtPassword");
            if (typed.isEmpty()) {
                Child<QPushButton>(w, "btnCancel")->click();
            } else {
                // The loop stops as soon as the window hides, so a right password is entered once.
                for (int i = 0; i < LoginAttempts && w->isVisible(); ++i) {
                    QTest::keyClicks(edit, typed);
                    QTest::keyClick(edit, Qt::Key_Return);
                }
            }
            // Hides a window still open after the loop so Start can return.
            if (w->isVisible())
                w->hide();
        });
        TWindowsRun run({}, m.platform);
        QCOMPARE(run.Start(), started);
        QCOMPARE(driver.Count(), logins);
        // A refused login leaves no mode, no encrypt window and no visible main window.
        if (!started) {
            QCOMPARE(int(run.Mode()), int(TStartMode::None));
            QVERIFY(!run.Encrypt());
            QVERIFY(!run.Main() || !run.Main()->isVisible());
        } else {
            QCOMPARE(int(run.Mode()),
                     int(place == InLocked ? TStartMode::Unprotect : TStartMode::Protect));
            QVERIFY(run.Visible() && run.Visible()->isVisible());
        }
    }

    void closingTheVisibleWindowEndsTheRun_data() {
        QTest::addColumn<int>("place");
        QTest::newRow("protect window") << int(InOrdinary);
        QTest::newRow("unprotect window") << int(InLocked);
    }
    void closingTheVisibleWindowEndsTheRun() {
        QFETCH(int, place);
        Machine m(place == InLocked);
        QVERIFY(m.ProtectLocked());
        m.Settings([](TConfig&) {});
        TWindowsRun run({}, m.platform);
        int ended = 0;
        // Ended counts how often the run reports its end.
        run.Ended = [&] { ++ended; };
        QVERIFY(run.Start());
        QCOMPARE(ended, 0);
        // The engine's waits close and open windows; that alone must not end the run.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        // The desktop ties the windows to the installed launcher by its name.
        QCOMPARE(QGuiApplication::desktopFileName(),
                 QStringLiteral("io.github.quillvault.Quillvault"));
        // Closing whichever window is visible must end the run exactly once, with the main window
        // hidden afterwards.
        run.Visible()->close();
        QVERIFY(test::RunEventsUntil([&] { return ended > 0; }));
        QCOMPARE(ended, 1);
        QVERIFY(!run.Main()->isVisible());
    }

    void shutdownFreesInOrder_data() {
        QTest::addColumn<bool>("notice");
        QTest::newRow("without notice") << false;
        QTest::newRow("with notice") << true;
    }
    void shutdownFreesInOrder() {
        QFETCH(bool, notice);
        test::TestServer server;
        QVERIFY(server.ok());
        // The server supplies the notice page so the notice window can be created.
        server.route(QStringLiteral("/notice.html"), test::Route{200, "<p>News</p>", {}, 0, 0});
        qputenv("QUILLVAULT_INFO_SERVER", server.base().toUtf8());
        Machine m(true);
        QVERIFY(m.ProtectLocked());
        m.Settings([](TConfig&) {});
        QStringList freed;
        {
            TWindowsRun run({}, m.platform);
            // Freed records each object's name as the run releases it; the block's end destroys
            // the run, and nothing may be freed before that.
            run.Freed = [&](const QString& name) { freed << name; };
            QVERIFY(run.Start());
            if (notice) {
                // WM_SHOWNOTICE is posted to the main window with the page address; the test waits
                // until the notice window exists.
                QCoreApplication::postEvent(
                    run.Main(), new TThreadMessageEvent(
                                    WM_SHOWNOTICE, server.base() + QStringLiteral("/notice.html")));
                QVERIFY(test::RunEventsUntil([&] { return run.Main()->Notice() != nullptr; }));
            }
            QVERIFY(freed.isEmpty());
        }
        // The main form goes first, then the shared and own TUpdateRegInfo with the usage upload
        // between them, and the config, ini and engine last.
        QStringList expected{
            QStringLiteral("TFrmQVMain"),        QStringLiteral("TUpdateRegInfo(shared)"),
            QStringLiteral("TUserRecordUpload"), QStringLiteral("TUpdateRegInfo(own)"),
            QStringLiteral("TConfig"),           QStringLiteral("TIniInfo"),
            QStringLiteral("TObjsImp")};
        // When shown, the notice window is freed right after the main form.
        if (notice)
            expected.insert(1, QStringLiteral("TFrmNotice"));
        QCOMPARE(freed, expected);
    }

    void dailyChecksReachTheVisibleWindowOncePerDay_data() {
        QTest::addColumn<int>("place");
        QTest::newRow("unprotect window") << int(InLocked);
        QTest::newRow("protect window") << int(InOrdinary);
    }
    void dailyChecksReachTheVisibleWindowOncePerDay() {
        QFETCH(int, place);
        test::TestServer server;
        QVERIFY(server.ok());
        // Check-update reports a newer version, the ad route points at the notice page, and
        // custom.php takes the usage record.
        server.route(QStringLiteral("/regmgr/checkupdate.php"),
                     test::Route{200, "version=7.00;shouldupdate=1;", {}, 0, 0});
        server.route(
            QStringLiteral("/regmgr/ad.php"),
            test::Route{
                200, ("showad=1;adlink=" + server.base() + "/notice.html;").toUtf8(), {}, 0, 0});
        server.route(QStringLiteral("/notice.html"),
                     test::Route{200, "<p>Spring offer</p>", {}, 0, 0});
        server.route(QStringLiteral("/regmgr/custom.php"), test::Route{200, "", {}, 0, 0});
        qputenv("QUILLVAULT_INFO_SERVER", server.base().toUtf8());
        Machine m(place == InLocked);
        QVERIFY(m.ProtectLocked());
        // The first start ever: no earlier day is stored. The protect window asks its first-use
        // question; the unprotect window does not.
        Dialogs dialogs;
        {
            TWindowsRun run({}, m.platform);
            QVERIFY(run.Start());
            QVERIFY(run.DailyChecksStarted());
            // The recorder watches the visible window for the two daily messages and waits until
            // both have come.
            TEventRecorder recorder(run.Visible(), {WM_NEWVERSIONFOUND, WM_SHOWNOTICE});
            QVERIFY(test::RunEventsUntil([&] { return recorder.seen.size() == 2; }));
            QVERIFY(recorder.seen.contains(WM_NEWVERSIONFOUND));
            QVERIFY(recorder.seen.contains(WM_SHOWNOTICE));
            if (place == InLocked) {
                // Only the unprotect window shows notices.
                QVERIFY(test::RunEventsUntil([&] { return run.Main()->Notice() != nullptr; }));
                QCOMPARE(run.Main()->Notice()->Browser()->toPlainText().trimmed(),
                         QStringLiteral("Spring offer"));
                QVERIFY(Child<QLabel>(run.Main(), "imgUpdateTip")->isVisible());
                QVERIFY(dialogs.kinds.isEmpty());
            } else {
                // A 200 ms wait gives any notice time to appear; the protect window must show none
                // and ask only the first-use question.
                QTest::qWait(200);
                QVERIFY(!run.Main()->Notice());
                QCOMPARE(dialogs.texts, QStringList{Msg_MFun_FirstTimeUseToHelp});
                // The protect window shows the new version, and keeps showing it when the
                // language changes.
                TFrmEncrypt* window = run.Encrypt();
                QVERIFY(test::RunEventsUntil([&] { return window->imgUpdateTip->isVisible(); }));
                // The language change is sent to the main form, yet the encrypt window's update
                // tip and tooltip must stay.
                QEvent changed(WM_LANGUAGECHANGED);
                QCoreApplication::sendEvent(run.Main(), &changed);
                QVERIFY(window->imgUpdateTip->isVisible());
                QCOMPARE(window->ImgUpdate->toolTip(), Txt_NewVersionFound);
            }
            // The usage record of the start went out as well.
            QVERIFY(test::RunEventsUntil([&] {
                // Waits for the usage record among the server's requests.
                for (const auto& r : server.requests())
                    if (r.path == QLatin1String("/regmgr/custom.php"))
                        return true;
                return false;
            }));
        }
        // The server's log is cleared only after its requests are in, so the second run starts
        // with an empty log.
        QVERIFY(server.waitForRequests(3));
        server.clear();
        // Again on the same day: no check, no notice, no daily report.
        {
            TWindowsRun run({}, m.platform);
            QVERIFY(run.Start());
            // On the same day the checks do not start, no message comes in 500 ms, and the server
            // gets nothing.
            QVERIFY(!run.DailyChecksStarted());
            TEventRecorder recorder(run.Visible(), {WM_NEWVERSIONFOUND, WM_SHOWNOTICE});
            QTest::qWait(500);
            QVERIFY(recorder.seen.isEmpty());
        }
        QVERIFY(server.requests().isEmpty());
        // Each start is counted.
        TIniInfo usage(*m.platform.files, UsageFileName(*m.system, QLatin1String(SettingsSection)),
                       QLatin1String(SettingsSection));
        // TTC in the usage file counts starts: two runs give 2.
        QCOMPARE(usage.ReadInteger(QStringLiteral("TTC"), 0), 2);
    }

    void firstStartTakesTheLocalesLanguage() {
        test::TestServer server;
        QVERIFY(server.ok());
        qputenv("QUILLVAULT_INFO_SERVER", server.base().toUtf8());
        // LC_ALL is saved so it can be put back, or removed if it was unset.
        const QByteArray before = qgetenv("LC_ALL");
        qputenv("LC_ALL", "fr_FR.UTF-8");
        Machine m(true);
        QVERIFY(m.ProtectLocked());
        {
            TWindowsRun run({}, m.platform);
            QVERIFY(run.Start());
            // No settings were written, so the language comes from the locale: fr_FR gives
            // Lang_FR, for both the global and the config.
            QCOMPARE(int(g_CurLanguage), int(Lang_FR));
            QCOMPARE(int(run.Context().config->Language()), int(Lang_FR));
            // The service objects were made for that language: not the Chinese name.
            QVERIFY(test::RunEventsUntil([&] {
                for (const auto& r : server.requests())
                    if (r.path == QLatin1String("/regmgr/checkupdate.php"))
                        return true;
                return false;
            }));
            // Every check-update request must carry the name "tarnbox_brd".
            for (const auto& r : server.requests())
                if (r.path == QLatin1String("/regmgr/checkupdate.php"))
                    QCOMPARE(r.param(QStringLiteral("name")), QStringLiteral("tarnbox_brd"));
        }
        if (before.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", before);
    }

    void languageChangeKeepsHintAndNewVersionTip() {
        test::TestServer server;
        QVERIFY(server.ok());
        server.route(QStringLiteral("/regmgr/checkupdate.php"),
                     test::Route{200, "version=7.00;shouldupdate=1;", {}, 0, 0});
        qputenv("QUILLVAULT_INFO_SERVER", server.base().toUtf8());
        Machine m(true);
        QVERIFY(m.ProtectLocked());
        TWindowsRun run({}, m.platform);
        QVERIFY(run.Start());
        TFrmQVMain* main = run.Main();
        auto* tip = Child<QLabel>(main, "imgUpdateTip");
        auto* update = Child<QAbstractButton>(main, "ImgUpdate");
        QVERIFY(test::RunEventsUntil([&] { return tip->isVisible(); }));
        const QString label = Child<QLabel>(main, "lblPwdHnt")->text();
        // Each language's text is captured by building a TMyTransLang for it and reading
        // Txt_NewVersionFound; the two must differ, or the checks below would prove nothing.
        QMap<TLanguage, QString> texts;
        for (TLanguage language : {Lang_FR, Lang_EN}) {
            TMyTransLang messages(QStringLiteral("6.21"), true, language);
            texts[language] = Txt_NewVersionFound;
        }
        QVERIFY(texts[Lang_FR] != texts[Lang_EN]);
        for (TLanguage language : {Lang_FR, Lang_EN}) {
            // Settings are rewritten for the language and the change event is sent straight to the
            // main form, which must then switch the global language and text.
            m.Settings([&](TConfig& c) { c.SetLanguage(language); });
            // As the settings window tells the main form.
            QEvent changed(WM_LANGUAGECHANGED);
            QCoreApplication::sendEvent(main, &changed);
            QCOMPARE(int(g_CurLanguage), int(language));
            QCOMPARE(Txt_NewVersionFound, texts[language]);
            const QString now = Child<QLabel>(main, "lblPwdHnt")->text();
            QVERIFY2(now.endsWith(QLatin1Char(' ') + kHint), qPrintable(now));
            // The hint stays once at the end of its label, not added again on each change.
            QCOMPARE(now.count(kHint), 1);
            QCOMPARE(Child<QLineEdit>(main, "edtPwd")->toolTip(), Msg_Hint + kHint);
            QVERIFY(tip->isVisible());
            QCOMPARE(update->toolTip(), Txt_NewVersionFound);
        }
        // After French and back to English the label matches the first one exactly.
        QCOMPARE(Child<QLabel>(main, "lblPwdHnt")->text(), label);
    }

    void menuEntryRefreshWaitsForTheWindow() {
        Machine m;
        // Turns on the right-click menu entry with its text, so the run has an entry to write.
        m.Settings([](TConfig& c) {
            c.SetRightMenuLock(true);
            c.SetRightMenuText(QStringLiteral("Lock it"));
        });
        const FolderMenuFiles files = FolderMenuPaths(m.system->dataPath());
        TWindowsRun run({}, m.platform);
        QVERIFY(run.Start());
        // Nothing on the way to the first window.
        QVERIFY(!run.MenuRefreshStarted());
        // Before the first window is up the refresh has not started and no Dolphin entry file
        // exists.
        QVERIFY(!QFile::exists(files.dolphin));
        QVERIFY(test::RunEventsUntil([&] { return run.MenuRefreshStarted(); }));
        // Once the refresh has started and finished, the Dolphin entry exists and holds the
        // configured text.
        QVERIFY(run.WaitForMenuRefresh(20000));
        QVERIFY(QFile::exists(files.dolphin));
        QFile entry(files.dolphin);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Lock it"));
    }

    void handlerExceptionsAreShownNotFatal() {
        Dialogs dialogs;
        Thrower thrower;
        // Failures and fine events are posted in turn; both Fine events must be handled, so a
        // throw does not stop later events.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(Thrower::IniFailure)));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(Thrower::Fine)));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(Thrower::OtherFailure)));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(Thrower::Fine)));
        QVERIFY(test::RunEventsUntil([&] { return thrower.fine == 2; }));
        // Each exception's message comes back as one dialog, in posting order, and both dialogs
        // are of the error kind.
        QVERIFY(test::RunEventsUntil([&] { return dialogs.texts.size() == 2; }));
        QCOMPARE(dialogs.texts, (QStringList{QStringLiteral("Cannot write /nowhere/Tarnbox6"),
                                             QStringLiteral("out of luck")}));
        QCOMPARE(dialogs.kinds, (QList<int>{int(mkError), int(mkError)}));
    }
};

int main(int argc, char** argv) {
    // The tests run under TQvApplication, with argc and argv passed on to qExec.
    TQvApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"

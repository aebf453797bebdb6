/*
 * Drives the temporary re-protect window TFrmTempReprotect and the TGuiReprotectPrompt that wraps
 * it through Qt Test, with settings kept in an ini file in a temporary folder and the notification
 * area replaced by FakeTray, which only records calls. Each test builds a Settings, opens a window
 * through Opened or a prompt through its tray factory, and acts on it by clicks, tray menu
 * actions, session-end queries or raised signals. It then checks ModalResult and what a fresh
 * TConfig rereads from the same file. The answers expected are RA_Open while undecided, RA_Cancel
 * for the two cancel paths and RA_Reprotect in every other case tried here.
 */
#include "app/gui/GuiIdle.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fTempReprotect.h"
#include "platform/AutoClose.h"
#include "platform/Platform.h"
#include "settings/Obj_AbstractInfo.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "tests/gui/GuiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace qv;

namespace {

// Handed to every window and prompt; the tests expect only its last path component to appear as
// the folder name.
const QString kFolder = QStringLiteral("/home/someone/Tax papers 2026");

// Settings in a file of their own; a second TConfig over the same file sees what was written,
// as the next run would.
struct Settings {
    // Declared first, so the folder exists before ini builds its path from it and is removed only
    // after config and ini are destroyed.
    QTemporaryDir folder;
    TIniInfo ini{*LinuxPlatform().files, folder.filePath(SettingsFileBaseName), SettingsSection};
    // Holds a pointer to ini, so ini must outlive it; member order ensures that.
    TConfig config{&ini, QStringLiteral("quillvault"), DayNumber(QDate(2026, 12, 13))};
    // The returned TConfig still points at this ini, so it must not outlive the Settings it came
    // from.
    TConfig Reread() {
        return TConfig(&ini, QStringLiteral("quillvault"), DayNumber(QDate(2026, 12, 13)));
    }
    // Both choices start off, so a test that needs either one sets it itself; without this,
    // eachWayOfClosing would not find the window shown in its non-tray rows.
    Settings() {
        config.SetAutoToTray(false);
        config.SetStayOnTop(false);
    }
};

// Settings whose every write is refused once refuse is set, as a read-only file's would be.
class RefusingIni final : public TIniInfo {
public:
    explicit RefusingIni(const QString& file)
        : TIniInfo(*LinuxPlatform().files, file, SettingsSection) {}
    // Starts false so a TConfig can be built over this file first;
    // refusedSettingsWritesStillProtect sets it only afterwards.
    bool refuse = false;
    // Lets a test prove that writes were attempted and refused, not just skipped.
    int refusals = 0;
    void WriteBool(const QString& key, bool value) override {
        // Runs before the base write, so a refused value never reaches the file.
        Check();
        TIniInfo::WriteBool(key, value);
    }
    void WriteInteger(const QString& key, qint32 value) override {
        Check();
        TIniInfo::WriteInteger(key, value);
    }

private:
    // Counts each refusal, then throws the same EIniFileException type the base class uses for
    // file errors.
    void Check() {
        if (!refuse)
            return;
        ++refusals;
        throw EIniFileException(QStringLiteral("refused"));
    }
};

// A notification area that only records what it was asked to do.
class FakeTray final : public ITrayIcon {
public:
    explicit FakeTray(bool available = true) : available(available) {}
    bool Available() const override { return available; }
    void Show(const QIcon& icon, const QString& tip) override {
        visible = true;
        // Records only whether an icon came, not which one.
        iconGiven = !icon.isNull();
        toolTip = tip;
    }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void ShowBalloon(const QString& title, const QString& text) override {
        // Title and text are joined with '|' so one string comparison checks both, as
        // balloonTwiceOverAllRuns does.
        balloons << title + QLatin1Char('|') + text;
    }
    // Keeps the pointer only; the menu is not owned here.
    void SetMenu(QMenu* m) override { menu = m; }
    // Stored so a test can call it in place of a click on the icon.
    void SetActivated(std::function<void()> f) override { activated = std::move(f); }

    // Finds a menu action by objectName and gives nullptr when no menu was set or nothing matches;
    // CloseBy checks for that before triggering.
    QAction* MenuAction(const char* name) const {
        if (!menu)
            return nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }

    bool available;
    bool visible = false;
    bool iconGiven = false;
    QString toolTip;
    QStringList balloons;
    QMenu* menu = nullptr;
    std::function<void()> activated;
};

// A window with a fake tray the test keeps a hand on.
struct Opened {
    // Points into the FakeTray that window owns after the move, so it is valid only while window
    // lives.
    FakeTray* tray;
    std::unique_ptr<TFrmTempReprotect> window;
    // Passing open as false lets a test install filters or raise signals before the window opens.
    Opened(TConfig& config, bool trayAvailable = true, bool open = true) {
        // The raw pointer is taken before the move, because owned is empty once it has been moved
        // into the window.
        auto owned = std::make_unique<FakeTray>(trayAvailable);
        tray = owned.get();
        window = std::make_unique<TFrmTempReprotect>(kFolder, config, std::move(owned));
        if (open)
            window->Open();
    }
};

// A click on the box itself: a check box takes clicks on its mark and its text only.
void ClickBox(QCheckBox* box) {
    // QTest clicks the widget centre by default, which can fall past the text; this clicks six
    // pixels in from the left, halfway down.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    // Returns false so the Show event still reaches the window; it only counts.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// What a signal did that reached the handler from before the window.
volatile sig_atomic_t g_previousHandlerHits = 0;
// Only counts, keeping the handler to what is allowed in signal context.
void PreviousHandler(int) {
    g_previousHandlerHits = g_previousHandlerHits + 1;
}

// Each way a test can end the window: the two buttons, the two tray menu actions, the close box,
// Escape, session end and the two signals.
enum class Way { Restore, Cancel, PopRestore, PopCancel, CloseBox, Esc, SessionEnd, Term, HangUp };

void CloseBy(Way way, TFrmTempReprotect* w, FakeTray* tray) {
    switch (way) {
    case Way::Restore:
        QTest::mouseClick(Child<QPushButton>(w, "btnRestore"), Qt::LeftButton);
        break;
    case Way::Cancel:
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
        break;
    case Way::PopRestore:
        // Through the menu the tray was given, as the user reaches it.
        QVERIFY(tray->MenuAction("poprestore"));
        tray->MenuAction("poprestore")->trigger();
        break;
    case Way::PopCancel:
        QVERIFY(tray->MenuAction("popcancel"));
        tray->MenuAction("popcancel")->trigger();
        break;
    case Way::CloseBox:
        QVERIFY(Child<QAbstractButton>(w, "imgbtnClose"));
        QTest::mouseClick(Child<QAbstractButton>(w, "imgbtnClose"), Qt::LeftButton);
        break;
    case Way::Esc:
        QTest::keyClick(Child<QCheckBox>(w, "chkStayOnTop"), Qt::Key_Escape);
        break;
    case Way::SessionEnd:
        // The callback is what the window may call when it takes the session end; here it only
        // returns true.
        w->QueryEndSession([] { return true; });
        break;
    case Way::Term:
        ::raise(SIGTERM);
        break;
    case Way::HangUp:
        ::raise(SIGHUP);
        break;
    }
}

} // namespace

// Registers Way so QTest::addColumn and QFETCH can carry it in data rows.
Q_DECLARE_METATYPE(Way)

class TempReprotectTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each starts with a zero count and
    // PreviousHandler installed for both signals.
    void init() {
        g_previousHandlerHits = 0;
        std::signal(SIGTERM, PreviousHandler);
        std::signal(SIGHUP, PreviousHandler);
    }
    // Puts the default actions back so a signal raised after a test is not counted by the next
    // one.
    void cleanup() {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }

    // Columns give the way of closing, whether AutoToTray starts the window in the tray, and the
    // expected ModalResult as an int.
    void eachWayOfClosing_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<bool>("inTray");
        QTest::addColumn<int>("answer");
        QTest::newRow("Restore") << Way::Restore << false << int(RA_Reprotect);
        QTest::newRow("Cancel") << Way::Cancel << false << int(RA_Cancel);
        QTest::newRow("tray menu Restore") << Way::PopRestore << true << int(RA_Reprotect);
        QTest::newRow("tray menu Cancel") << Way::PopCancel << true << int(RA_Cancel);
        // Uses the tray menu while the window is still shown, so the menu works outside the tray
        // too.
        QTest::newRow("tray menu Cancel, window shown")
            << Way::PopCancel << false << int(RA_Cancel);
        QTest::newRow("close box") << Way::CloseBox << false << int(RA_Reprotect);
        QTest::newRow("Esc") << Way::Esc << false << int(RA_Reprotect);
        QTest::newRow("end of session") << Way::SessionEnd << false << int(RA_Reprotect);
        QTest::newRow("end of session, in the tray")
            << Way::SessionEnd << true << int(RA_Reprotect);
        QTest::newRow("SIGTERM") << Way::Term << false << int(RA_Reprotect);
        QTest::newRow("SIGTERM, in the tray") << Way::Term << true << int(RA_Reprotect);
        QTest::newRow("SIGHUP") << Way::HangUp << false << int(RA_Reprotect);
    }
    void eachWayOfClosing() {
        QFETCH(Way, way);
        QFETCH(bool, inTray);
        QFETCH(int, answer);
        Settings s;
        s.config.SetAutoToTray(inTray);
        Opened o(s.config);
        TFrmTempReprotect* w = o.window.get();
        // Undecided right after Open, before any action.
        QCOMPARE(w->ModalResult(), int(RA_Open));
        // Only a shown window can be exposed; in the tray it never is.
        if (!inTray)
            QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->isVisible(), !inTray);
        QCOMPARE(o.tray->visible, inTray);
        CloseBy(way, o.window.get(), o.tray);
        QTRY_COMPARE(w->ModalResult(), answer);
        QVERIFY(!w->isVisible());
        QVERIFY(!o.tray->visible);
        // The signal was the window's, and the handlers from before are back once it closed.
        QCOMPARE(int(g_previousHandlerHits), 0);
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        QCOMPARE(int(g_previousHandlerHits), 2);
        // Only the two cancel actions leave the folder open.
        QCOMPARE(s.Reread().AutoToTray(), inTray);
    }

    // Checks that the window's signal handlers exist only while it is open: SIGTERM before Open
    // reaches PreviousHandler, SIGHUP after Open does not and leads to RA_Reprotect.
    void signalsBeforeAndAfterTheWindowAreNotItsOwn() {
        Settings s;
        Opened o(s.config, true, false);
        // Not open yet: the signal goes where it went before.
        ::raise(SIGTERM);
        QCOMPARE(int(g_previousHandlerHits), 1);
        o.window->Open();
        // Lets the work that Open queues run before the answer is checked.
        QCoreApplication::processEvents();
        QCOMPARE(o.window->ModalResult(), int(RA_Open));
        ::raise(SIGHUP);
        QCOMPARE(int(g_previousHandlerHits), 1);
        QTRY_COMPARE(o.window->ModalResult(), int(RA_Reprotect));
    }

    // QueryEndSession calls its callback at most once per window: a second query while the first
    // is pending and a third after the answer is RA_Reprotect both leave the count at 1.
    void endOfSessionIsRefusedOnce() {
        Settings s;
        Opened o(s.config);
        int cancels = 0;
        const auto cancel = [&cancels] {
            ++cancels;
            return true;
        };
        o.window->QueryEndSession(cancel);
        // The session manager asks again before the close has come through.
        o.window->QueryEndSession(cancel);
        QCOMPARE(cancels, 1);
        QTRY_COMPARE(o.window->ModalResult(), int(RA_Reprotect));
        o.window->QueryEndSession(cancel);
        QCOMPARE(cancels, 1);
        QCOMPARE(o.window->ModalResult(), int(RA_Reprotect));
    }

    // Balloons show while the stored count is below two at the start of a run, but the count rises
    // on each move to the tray: run 0 starts at 0, shows one and stores 1; run 1 shows one and
    // stores 2; runs 2 and 3 show none and store 3 and 4.
    void balloonTwiceOverAllRuns() {
        Settings s;
        s.config.SetTempUnprotect_BallonShowTimes(0);
        const QList<int> balloonsPerRun{1, 1, 0, 0};
        for (int run = 0; run < balloonsPerRun.size(); ++run) {
            // Every run reads the settings anew, as the next start of the program would.
            TConfig config = s.Reread();
            Opened o(config);
            QVERIFY(QTest::qWaitForWindowExposed(o.window.get()));
            QTest::mouseClick(Child<QPushButton>(o.window.get(), "btnToTray"), Qt::LeftButton);
            QVERIFY(!o.window->isVisible());
            QVERIFY(o.tray->visible);
            QVERIFY(o.tray->iconGiven);
            QCOMPARE(o.tray->toolTip, ApplicationTitle());
            QCOMPARE(o.tray->balloons.size(), balloonsPerRun[run]);
            if (!o.tray->balloons.isEmpty())
                QCOMPARE(o.tray->balloons.first(), ApplicationTitle() + "|Tax papers 2026");
            // Rises even in runs where no balloon was shown.
            QCOMPARE(s.Reread().TempUnprotect_BallonShowTimes(), run + 1);
            // A click on the icon brings the window back, still undecided.
            QVERIFY(o.tray->activated);
            o.tray->activated();
            QVERIFY(o.window->isVisible());
            QCOMPARE(o.window->ModalResult(), int(RA_Open));
            // Each run's Opened is destroyed at the end of its iteration, so the next run builds a
            // new window and tray.
            o.window->close();
        }
    }

    // With no tray, the tray button minimises instead; no balloon is shown, the count stays 0 and
    // the window stays undecided.
    void withoutTrayTheWindowMinimises() {
        Settings s;
        s.config.SetTempUnprotect_BallonShowTimes(0);
        Opened o(s.config, false);
        QVERIFY(QTest::qWaitForWindowExposed(o.window.get()));
        QTest::mouseClick(Child<QPushButton>(o.window.get(), "btnToTray"), Qt::LeftButton);
        QVERIFY(o.window->isMinimized());
        QVERIFY(!o.tray->visible);
        QVERIFY(o.tray->balloons.isEmpty());
        QCOMPARE(s.Reread().TempUnprotect_BallonShowTimes(), 0);
        QCOMPARE(o.window->ModalResult(), int(RA_Open));
    }

    void autoToTrayNeverShowsTheWindow_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    // The filter is installed before Open so any Show the window gets is counted; qWait lets
    // queued work run first.
    void autoToTrayNeverShowsTheWindow() {
        QFETCH(bool, trayAvailable);
        Settings s;
        s.config.SetAutoToTray(true);
        Opened o(s.config, trayAvailable, false);
        ShowCounter counter;
        o.window->installEventFilter(&counter);
        o.window->Open();
        QTest::qWait(20);
        QCOMPARE(Child<QCheckBox>(o.window.get(), "chkAutoToTray")->isChecked(), true);
        QCOMPARE(o.tray->visible, trayAvailable);
        if (trayAvailable) {
            QCOMPARE(counter.shows, 0);
            QVERIFY(!o.window->isVisible());
            QCOMPARE(o.tray->balloons.size(), 1);
        } else {
            // Nowhere to hide: on the task bar, minimised, rather than in the way.
            QVERIFY(o.window->isMinimized());
        }
    }

    // Toggles stay-on-top three times and checks that FramelessWindowHint survives each change and
    // the window stays visible, since in Qt changing window flags hides a shown widget.
    void stayOnTop() {
        Settings s;
        s.config.SetStayOnTop(true);
        Opened o(s.config);
        TFrmTempReprotect* w = o.window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        ClickBox(Child<QCheckBox>(w, "chkStayOnTop"));
        // At once, and the window stays in sight.
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w->isVisible());
        ClickBox(Child<QCheckBox>(w, "chkStayOnTop"));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w->isVisible());
        // The third click turns the hint off again, so false is what the close must store.
        ClickBox(Child<QCheckBox>(w, "chkStayOnTop"));
        w->close();
        QCOMPARE(s.Reread().StayOnTop(), false);
        // Built from s.config, which holds the written value, so the new window starts without the
        // hint.
        Opened next(s.config);
        QVERIFY(!next.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    // The inner scope ends the first window, so its position is stored before the reread and the
    // second window starts from it.
    void positionStoredAndRestored() {
        Settings s;
        {
            Opened o(s.config);
            QVERIFY(QTest::qWaitForWindowExposed(o.window.get()));
            o.window->move(40, 70);
            o.window->close();
        }
        QCOMPARE(s.Reread().TempUnprotect_X(), 40);
        QCOMPARE(s.Reread().TempUnprotect_Y(), 70);
        Opened again(s.config);
        QVERIFY(QTest::qWaitForWindowExposed(again.window.get()));
        QCOMPARE(again.window->pos(), QPoint(40, 70));
    }

    // Uses the primary screen's available area and the 370 by 245 size the window has; -1 on an
    // axis means never stored and centres on that axis.
    void placeOnScreen_data() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(370, 245);
        const QPoint centred = area.center() - QPoint(size.width() / 2, size.height() / 2);
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("never stored: centred") << -1 << -1 << centred;
        QTest::newRow("x stored, y centred")
            << area.left() + 10 << -1 << QPoint(area.left() + 10, centred.y());
        QTest::newRow("y stored, x centred")
            << -1 << area.top() + 20 << QPoint(centred.x(), area.top() + 20);
        QTest::newRow("inside") << area.left() + 5 << area.top() + 6
                                << QPoint(area.left() + 5, area.top() + 6);
        // QRect::right is left + width - 1, so the furthest x is right + 1 - width; on an area
        // from 0 to 1919, a width of 370 gives 1550.
        QTest::newRow("far right and below")
            << area.right() + 4000 << area.bottom() + 3000
            << QPoint(area.right() + 1 - size.width(), area.bottom() + 1 - size.height());
        QTest::newRow("far left and above")
            << area.left() - 5000 << area.top() - 800 << area.topLeft();
        QTest::newRow("half off the right edge")
            << area.right() - 100 << area.top() + 30
            << QPoint(area.right() + 1 - size.width(), area.top() + 30);
        // Only -1 means unset; -2 is clamped like any other place, to area.left when that lies to
        // its right.
        QTest::newRow("-2 is a place, not a mark")
            << -2 << area.top() + 30 << QPoint(qMax(area.left(), -2), area.top() + 30);
    }
    // PlaceOnScreen is static and needs no window, only the stored place, the size and the screen.
    void placeOnScreen() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QPoint, expected);
        QCOMPARE(TFrmTempReprotect::PlaceOnScreen(x, y, QSize(370, 245)), expected);
    }

    // A place stored far off screen must leave the window's whole frame inside its screen's
    // available area; the failure message prints where it ended up.
    void offScreenPlaceComesBack() {
        Settings s;
        s.config.SetTempUnprotect_X(9000);
        s.config.SetTempUnprotect_Y(-7000);
        Opened o(s.config);
        QVERIFY(QTest::qWaitForWindowExposed(o.window.get()));
        const QRect area = o.window->screen()->availableGeometry();
        QVERIFY2(area.contains(o.window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(o.window->x()).arg(o.window->y())));
    }

    // A settings file that refuses writes loses the choices, never the answer.
    void refusedSettingsWritesStillProtect() {
        // The refusing file is set to refuse only after config is built, so reading the settings
        // still works.
        QTemporaryDir folder;
        RefusingIni ini(folder.filePath(SettingsFileBaseName));
        TConfig config(&ini, QStringLiteral("quillvault"), DayNumber(QDate(2026, 12, 13)));
        ini.refuse = true;
        Opened o(config);
        TFrmTempReprotect* w = o.window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::mouseClick(Child<QPushButton>(w, "btnToTray"), Qt::LeftButton);
        QVERIFY(o.tray->visible);
        QVERIFY(!w->isVisible());
        // Moving to the tray still happens while every write throws, and closing still answers
        // RA_Reprotect.
        QVERIFY(ini.refusals > 0);
        w->close();
        QCOMPARE(w->ModalResult(), int(RA_Reprotect));
    }

    // Both boxes are toggled and the window moved before Cancel; the reread shows all four values,
    // so Cancel stores choices just as the other ways out do.
    void choicesStoredEvenOnCancel() {
        Settings s;
        s.config.SetAutoToTray(false);
        s.config.SetStayOnTop(true);
        Opened o(s.config);
        TFrmTempReprotect* w = o.window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        ClickBox(Child<QCheckBox>(w, "chkAutoToTray"));
        ClickBox(Child<QCheckBox>(w, "chkStayOnTop"));
        w->move(33, 44);
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
        QCOMPARE(w->ModalResult(), int(RA_Cancel));
        TConfig stored = s.Reread();
        QCOMPARE(stored.AutoToTray(), true);
        QCOMPARE(stored.StayOnTop(), false);
        QCOMPARE(stored.TempUnprotect_X(), 33);
        QCOMPARE(stored.TempUnprotect_Y(), 44);
    }

    // Checks the labels and that the folder name is the last path component, with a trailing slash
    // ignored, so "/data/Projects/" gives "Projects"; FolderName works on a window never opened.
    void showsFolderNameAndTexts() {
        Settings s;
        Opened o(s.config);
        QVERIFY(QTest::qWaitForWindowExposed(o.window.get()));
        QCOMPARE(o.window->width(), 370);
        QCOMPARE(Child<QLabel>(o.window.get(), "lblFolder")->text(), QString("Tax papers 2026"));
        QCOMPARE(o.window->FolderName(), QString("Tax papers 2026"));
        QCOMPARE(Child<QPushButton>(o.window.get(), "btnRestore")->text(),
                 QString("Restore Protection"));
        QCOMPARE(o.tray->MenuAction("popcancel")->text(), QString("Cancel"));
        TFrmTempReprotect trailing(QStringLiteral("/data/Projects/"), s.config,
                                   std::make_unique<FakeTray>());
        QCOMPARE(trailing.FolderName(), QString("Projects"));
    }

    void promptForTheEngine_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<int>("answer");
        QTest::newRow("Cancel") << Way::Cancel << int(RA_Cancel);
        QTest::newRow("Restore") << Way::Restore << int(RA_Reprotect);
        QTest::newRow("close box") << Way::CloseBox << int(RA_Reprotect);
        QTest::newRow("SIGTERM while waiting") << Way::Term << int(RA_Reprotect);
    }
    void promptForTheEngine() {
        QFETCH(Way, way);
        QFETCH(int, answer);
        Settings s;
        FakeTray* tray = nullptr;
        // The factory runs inside Open, so tray is set only once Open has run; the checks after
        // Open depend on that.
        TGuiReprotectPrompt prompt(s.config, [&tray] {
            auto made = std::make_unique<FakeTray>();
            tray = made.get();
            return made;
        });
        // Before Open the prompt already answers RA_Reprotect.
        QCOMPARE(prompt.ModalResult(), int(RA_Reprotect));
        prompt.Open(kFolder);
        QVERIFY(prompt.Window());
        QVERIFY(tray);
        QCOMPARE(prompt.ModalResult(), int(RA_Open));
        // The window is the timer's context, so the timer is dropped if the window goes first.
        QTimer::singleShot(30, prompt.Window(), [&] { CloseBy(way, prompt.Window(), tray); });
        TGuiIdle idle(0, 20);
        // Returns the answer the chosen way produced; after Close, Window() is null and
        // ModalResult keeps the same answer.
        QCOMPARE(WaitForReprotectPrompt(prompt, &idle), answer);
        prompt.Close();
        QVERIFY(!prompt.Window());
        QCOMPARE(prompt.ModalResult(), answer);
    }

    // A locked screen, a coming sleep or the idle time of the settings answer "protect again";
    // the watch, deaf once the prompt is closed, holds back sleep until the engine says the
    // contents are behind the locked store, and goes with the prompt.
    void promptClosesWhenTheSessionAsks_data() {
        QTest::addColumn<int>("why");
        QTest::addColumn<bool>("inTray");
        QTest::newRow("screen locked") << int(TCloseReason::ScreenLocked) << false;
        QTest::newRow("sleep, in the tray") << int(TCloseReason::Sleep) << true;
        QTest::newRow("idle") << int(TCloseReason::Idle) << false;
    }
    // Ten idle minutes reach the watch maker as 600 seconds; the watch is built over a connection
    // name that was never connected, so the test alone emits its CloseRequested.
    void promptClosesWhenTheSessionAsks() {
        QFETCH(int, why);
        QFETCH(bool, inTray);
        Settings s;
        s.config.SetAutoCloseIdleMinutes(10);
        s.config.SetAutoToTray(inTray);
        auto owned = std::make_unique<TGuiReprotectPrompt>(
            s.config, [] { return std::make_unique<FakeTray>(); });
        TGuiReprotectPrompt& prompt = *owned;
        int idleSeconds = -1;
        prompt.SetWatchMaker([&idleSeconds](int seconds) {
            idleSeconds = seconds;
            const QDBusConnection none(QStringLiteral("qv-test-no-bus"));
            return std::make_unique<TAutoCloseWatch>(none, none, seconds);
        });
        QVERIFY(!prompt.Watch());
        prompt.Open(kFolder);
        QCOMPARE(idleSeconds, 600);
        QCOMPARE(prompt.Window()->isVisible(), !inTray);
        // QPointer turns null once the watch is deleted, which the last check relies on.
        QPointer<TAutoCloseWatch> watch = prompt.Watch();
        QVERIFY(watch);
        QTimer::singleShot(30, watch, [&] { emit watch->CloseRequested(TCloseReason(why)); });
        TGuiIdle idle(0, 20);
        QCOMPARE(WaitForReprotectPrompt(prompt, &idle), int(RA_Reprotect));
        prompt.Close();
        QCOMPARE(prompt.ModalResult(), int(RA_Reprotect));
        // Still holding back sleep while the engine moves the contents back ...
        QCOMPARE(prompt.Watch(), watch.data());
        QVERIFY(!watch->Released());
        // A second request after Close leaves the answer unchanged.
        emit watch->CloseRequested(TCloseReason(why));
        idle.Idle();
        QCOMPARE(prompt.ModalResult(), int(RA_Reprotect));
        // ... not once they are behind the locked store, though encryption may go on.
        prompt.StoreLocked();
        QVERIFY(watch->Released());
        owned.reset();
        // The watch goes through deferred deletion, so posted DeferredDelete events must be sent
        // before the QPointer reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watch);
    }

    // Closing an undecided prompt gives RA_Reprotect, and its handlers are gone: SIGTERM
    // afterwards reaches PreviousHandler once.
    void promptClosedWithoutAnswerProtects() {
        Settings s;
        TGuiReprotectPrompt prompt(s.config, [] { return std::make_unique<FakeTray>(); });
        prompt.Open(kFolder);
        QCOMPARE(prompt.ModalResult(), int(RA_Open));
        prompt.Close();
        QCOMPARE(prompt.ModalResult(), int(RA_Reprotect));
        // The handlers went with the window.
        ::raise(SIGTERM);
        QCOMPARE(int(g_previousHandlerHits), 1);
    }
};

// Creates the application object and runs every private slot; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TempReprotectTest)
#include "temp_reprotect_test.moc"

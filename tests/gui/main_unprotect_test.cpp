// The unprotect window driven as a user would: a folder protected by the real engine, the
// password typed, a mode chosen and Enter pressed; and the window's shared actions.

#include "app/gui/AppContext.h"
#include "app/gui/ErrorBalloon.h"
#include "app/gui/ImageButtons.h"
#include "app/gui/TrayIcon.h"
#include "app/gui/fFolderWindow.h"
#include "app/gui/fLike.h"
#include "app/gui/fMain.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fNotice.h"
#include "app/gui/fSetting.h"
#include "app/gui/fTempReprotect.h"
#include "crypto/TextDigests.h"
#include "engine/Obj_ObjsImp.h"
#include "engine/UnprotectModes.h"
#include "online/Obj_ThreadEx.h"
#include "online/Obj_UpdateRegInfo.h"
#include "platform/LinuxDrives.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/ModalDriver.h"
#include "tests/online/TestServer.cpp"

#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <sys/stat.h>

using namespace qv;
using qv::test::Route;
using qv::test::TestServer;

namespace {

// The password the folder is protected with; it also goes into the retrieval token, together with
// kAddress.
const QString kPassword = QStringLiteral("pw-1234");
const QString kAddress = QStringLiteral("someone@example.org");
// The services answer late; the window must be back long before, even on a busy machine.
constexpr double kServerDelaySeconds = 1.5;
// The longest that Enter or a click may take to return while a request is under way; it is well
// under the server's delay, so a call that blocked until the answer arrived would fail this check.
constexpr qint64 kAnswerWithinMs = 500;

// Looks up a control by object name and ends the test program with qFatal if there is none, so
// callers use the pointer without checking it.
template <class T> T* Child(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

// A marker is returned on failure, so a comparison with the expected content fails instead of
// matching an empty read.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A tray icon kept in memory: it reports that it is available and records only whether it is
// shown; menus, balloons and activation are ignored.
class FakeTray final : public ITrayIcon {
public:
    bool Available() const override { return true; }
    void Show(const QIcon&, const QString&) override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void ShowBalloon(const QString&, const QString&) override {}
    void SetMenu(QMenu*) override {}
    void SetActivated(std::function<void()>) override {}
    bool visible = false;
};

// Answers every message dialog with OK and keeps its text.
struct DialogLog {
    // texts and kinds are declared before driver so that both exist when the driver's lambda
    // appends to them.
    QStringList texts;
    QList<TMsgKind> kinds;
    TWhenShown<TFrmMsgDialog> driver{[this](TFrmMsgDialog* d) {
        texts.append(d->findChild<QPlainTextEdit*>(QStringLiteral("lblMsg"))->toPlainText());
        kinds.append(d->Kind());
        // Pressing OK closes each dialog, so the flow that opened it goes on.
        Child<QPushButton>(d, "btnOK")->click();
    }};
};

// One run of the program inside a protected folder: settings, engine, target folder and the
// main form, as start-up makes them.
struct Run {
    // Declared first, because ini takes its file path from it.
    QTemporaryDir dir;
    QString folder;
    TIniInfo ini{*LinuxPlatform().files, dir.filePath(QStringLiteral("Tarnbox6")), SettingsSection};
    TConfig config{&ini, QStringLiteral("quillvault"), DayNumber(QDate(2026, 12, 13))};
    TObjsImp engine{LinuxPlatform()};
    // Built in the constructor because it needs the serverBase argument; an empty base means no
    // server, which HasServer reports in serverButtons.
    std::unique_ptr<TUpdateRegInfo> info;
    TAppContext context;
    std::unique_ptr<TFrmQVMain> window;
    // URLs the window asks to open are collected here instead of being opened.
    QList<QUrl> opened;
    // Counts calls to the window's Finished callback; the tests expect 0 while the run goes on and
    // 1 once it has ended.
    int finished = 0;

    // serverBase "" is a run without an information server.
    explicit Run(int level = 0, const QString& hint = QStringLiteral("the blue car"),
                 const QString& serverBase = QString(), const QString& version = "6.21") {
        ResetStoreNames();
        folder = dir.filePath(QStringLiteral("Secret"));
        QDir().mkpath(folder);
        // The note whose content every flow checks afterwards, read either directly or through the
        // opened folder.
        Write(QStringLiteral("note.txt"), "inside the vault");
        TLockInfo record;
        record.FolderPath = folder;
        record.PswDigest = kPassword;
        record.Strength = level;
        record.PswHint = hint;
        record.Version = QStringLiteral("6.21");
        record.EmailDigest = PasswordDigest(kAddress);
        // The retrieval test checks that the request's m parameter is exactly this token, as read
        // back into the window.
        record.RetrievalToken = MakeRetrievalToken(kAddress, kPassword);
        QStringList errors;
        // Protection failing leaves nothing to test, so the program stops.
        if (!engine.Protect(record, errors, nullptr))
            qFatal("protect failed: %s", qPrintable(errors.join('|')));
        config.SetAutoToTray(false);
        config.SetStayOnTop(false);
        info = std::make_unique<TUpdateRegInfo>(ProgramSoftInfo(Lang_EN), *LinuxPlatform().system,
                                                serverBase);
        context.platform = &LinuxPlatform();
        context.config = &config;
        context.engine = &engine;
        context.sharedInfo = info.get();
        context.ownInfo = info.get();
        context.programPath = dir.filePath(QStringLiteral("bin/quillvault"));
        g_LockedDirAdd = folder;
        // Both globals are reset for each run; the tests read g_UnlockFailCount to count wrong
        // passwords.
        g_UnlockFailCount = 0;
        window = std::make_unique<TFrmQVMain>(context);
        // The record is read back from the protected folder, and only its Version is replaced, so
        // versionGuard can act as if the folder had been protected by another program version.
        TLockInfo read = ReadLockInfo(LinuxPlatform(), folder);
        read.Version = version;
        window->SetLockInfo(read);
        // Reports every URL as opened, so the window goes on as if a browser had taken it.
        window->OpenUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        window->MakeTray = [] { return std::make_unique<FakeTray>(); };
        window->Finished = [this] { ++finished; };
    }

    // The window goes first, so that it no longer uses the folder when permissions are opened up
    // below.
    ~Run() {
        window.reset();
        // A folder left protected has a store root that lets nobody in; open every folder so
        // that the temporary folder can go.
        OpenUp(dir.path());
    }
    // Gives every directory mode 0700, depth first from path; lstat means links are not followed,
    // and anything that is not a directory is left as it is.
    static void OpenUp(const QString& path) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        ::chmod(QFile::encodeName(path).constData(), 0700);
        const auto entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            OpenUp(path + '/' + name);
    }

    void Write(const QString& name, const QByteArray& content) {
        QFile f(folder + '/' + name);
        // A short write counts as a failure, so the note always has its full content.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(name));
    }
    bool Protected() const { return IsProtected(LinuxPlatform(), folder); }
    QByteArray Note() { return ReadFile(folder + QStringLiteral("/note.txt")); }

    template <class T> T* C(const char* name) { return Child<T>(window.get(), name); }
    void Show() {
        window->show();
        // QVERIFY returns from this void helper on failure, so a caller goes on after a window
        // that never appeared.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Types the password, picks the mode and presses Enter in the password field.
    void Unprotect(const char* mode, const QString& password = kPassword) {
        C<QRadioButton>(mode)->setChecked(true);
        QLineEdit* field = C<QLineEdit>("edtPwd");
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, password);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

} // namespace

class MainUnprotectTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;

private slots:
    void initTestCase() {
        // Fills the message texts with the English catalogue.
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
        // A non-empty message shows that constructing the catalogue object filled the global
        // texts.
        QVERIFY(!Msg_MFun_WrongPswUseRestor.isEmpty());
        // Drive letters in a folder of this test's own.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    // Mode values in the config: 0 is the virtual drive and 1 is temporary, as the preselection
    // test shows. A complete unprotect leaves the stored value as it was (0 stays 0, 1 stays 1);
    // the other modes store their own value.
    void eachModeThroughTheEngine_data() {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("storedModeBefore");
        QTest::addColumn<int>("storedModeAfter");
        QTest::addColumn<bool>("protectedAfter");
        QTest::newRow("complete, Highest") << QByteArray("RbComplete") << 2 << 0 << 0 << false;
        QTest::newRow("complete keeps temporary")
            << QByteArray("RbComplete") << 1 << 1 << 1 << false;
        QTest::newRow("temporary, High") << QByteArray("RbTemporary") << 1 << 0 << 1 << true;
        // Virtual drive at level 2: a stored 1 becomes 0 and the folder is protected again
        // afterwards.
        QTest::newRow("virtual drive, Highest") << QByteArray("RbImage") << 2 << 1 << 0 << true;
    }
    void eachModeThroughTheEngine() {
        QFETCH(QByteArray, mode);
        QFETCH(int, level);
        QFETCH(int, storedModeBefore);
        QFETCH(int, storedModeAfter);
        QFETCH(bool, protectedAfter);
        Run run(level);
        run.config.SetMode(quint8(storedModeBefore));
        run.Show();
        // Drive letters are managed in the test's runtime folder with FUSE turned off; the window
        // uses this object, so the test can check afterwards that no letter is left.
        LinuxDriveLetters drives(*LinuxPlatform().system);
        drives.setFuseAllowed(false);
        run.window->UnprotectDrives = &drives;

        // While the folder is open, only the prompt or the folder window is on screen.
        bool mainHiddenWhileOpen = false;
        QByteArray seenInside;
        // Closing the only visible window must not end the run while the flow still decides.
        bool quitOnLastWhileOpen = true;
        // While the temporary prompt is up, the driver records whether the main window was hidden
        // and how quitting on the last closed window was set, and reads the note in the open
        // folder; then it presses Restore.
        TWhenShown<TFrmTempReprotect> prompt([&](TFrmTempReprotect* w) {
            mainHiddenWhileOpen = !run.window->isVisible();
            quitOnLastWhileOpen = QGuiApplication::quitOnLastWindowClosed();
            seenInside = run.Note();
            w->btnRestore->click();
        });
        // The folder window reads the note through its own root path and is closed, which ends the
        // open period.
        TWhenShown<TFrmFolderWindow> folderWindow([&](TFrmFolderWindow* w) {
            mainHiddenWhileOpen = !run.window->isVisible();
            quitOnLastWhileOpen = QGuiApplication::quitOnLastWindowClosed();
            seenInside = ReadFile(w->RootPath() + QStringLiteral("/note.txt"));
            w->close();
        });
        DialogLog dialogs;
        run.Unprotect(mode.constData());

        // No message dialog means the unprotect succeeded without warnings.
        QCOMPARE(dialogs.texts, QStringList());
        QCOMPARE(run.finished, 1);
        QVERIFY(!run.window->isVisible());
        QCOMPARE(int(run.config.Mode()), storedModeAfter);
        QCOMPARE(run.Protected(), protectedAfter);
        QCOMPARE(g_UnlockFailCount, 0);
        // A complete unprotect opens neither window and leaves the note readable in place.
        if (mode == "RbComplete") {
            QCOMPARE(prompt.Count() + folderWindow.Count(), 0);
            QCOMPARE(run.Note(), QByteArray("inside the vault"));
        } else {
            QCOMPARE(prompt.Count(), mode == "RbTemporary" ? 1 : 0);
            QCOMPARE(folderWindow.Count(), mode == "RbImage" ? 1 : 0);
            QVERIFY(mainHiddenWhileOpen);
            QVERIFY(!quitOnLastWhileOpen);
            // Quitting on the last closed window is turned off only while the folder is open and
            // is on again afterwards.
            QVERIFY(QGuiApplication::quitOnLastWindowClosed());
            QCOMPARE(seenInside, QByteArray("inside the vault"));
            // Each letter from A to Z is checked.
            for (char c = 'A'; c <= 'Z'; ++c)
                QVERIFY2(!drives.letterExists(QLatin1Char(c)), "a drive letter was left");
            // Protected again with the same password.
            TUnlockParams request{run.folder, kPassword, UM_Complete};
            QStringList errors;
            QVERIFY2(run.engine.Unprotect(request, errors, nullptr), qPrintable(errors.join('|')));
            QCOMPARE(run.Note(), QByteArray("inside the vault"));
        }
    }

    // The record version is compared with the program's 6.21: only a newer one is refused, while
    // an older one and text that is not a number both pass.
    void versionGuard_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("refused");
        QTest::newRow("newer") << "6.30" << true;
        QTest::newRow("same") << "6.21" << false;
        QTest::newRow("older") << "5.0" << false;
        QTest::newRow("not a number") << "abc" << false;
    }
    void versionGuard() {
        QFETCH(QString, version);
        QFETCH(bool, refused);
        Run run(0, "hint", QString(), version);
        run.Show();
        HideErrorBalloon();
        DialogLog dialogs;
        run.Unprotect("RbComplete");
        QCOMPARE(dialogs.texts, QStringList());
        if (refused) {
            QVERIFY(CurrentErrorBalloonLabel());
            // The balloon names the record's version before the program's.
            const QString text = CurrentErrorBalloonLabel()->text();
            QVERIFY2(text.contains("6.30") && text.contains("6.21"), qPrintable(text));
            QCOMPARE(text.indexOf("6.30") < text.indexOf("6.21"), true);
            QVERIFY(run.Protected());
            QVERIFY(run.window->isVisible());
            // After a refusal the password stays in the field, the button stays enabled and no
            // failure is counted.
            QCOMPARE(run.C<QLineEdit>("edtPwd")->text(), kPassword);
            QVERIFY(run.C<QPushButton>("btnUnlock")->isEnabled());
            QCOMPARE(g_UnlockFailCount, 0);
        } else {
            QVERIFY(!run.Protected());
            QCOMPARE(run.finished, 1);
        }
    }

    // Each wrong password shows one error dialog with the wrong-password text, adds one to the
    // failure count and empties the field; the third also hides the window and ends the run.
    void threeWrongPasswordsEndTheRun() {
        Run run;
        run.Show();
        DialogLog dialogs;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            run.Unprotect("RbComplete", QStringLiteral("wrong %1").arg(attempt));
            QCOMPARE(dialogs.texts.size(), attempt);
            QVERIFY2(dialogs.texts.last().contains(Msg_MFun_WrongPswUseRestor),
                     qPrintable(dialogs.texts.last()));
            QCOMPARE(dialogs.kinds.last(), mkError);
            QCOMPARE(g_UnlockFailCount, attempt);
            QCOMPARE(run.C<QLineEdit>("edtPwd")->text(), QString());
            QCOMPARE(run.window->isVisible(), attempt < 3);
            QCOMPARE(run.finished, attempt < 3 ? 0 : 1);
        }
        QVERIFY(run.Protected());
    }

    void successWithWarningLinesShowsThemAndEnds() {
        Run run;
        {
            // The access object lives only inside this block, long enough to place a stray file in
            // the guard folder inside the store root.
            StoreRootAccess access(LinuxPlatform(), run.folder);
            QFile stray(run.folder + '/' + DefaultStoreRootName() + '/' + DefaultGuardName() +
                        QStringLiteral("/stray"));
            QVERIFY(stray.open(QIODevice::WriteOnly));
        }
        run.Show();
        DialogLog dialogs;
        run.Unprotect("RbComplete");
        // The unprotect still succeeds, but the stray file brings exactly one warning dialog; the
        // run ends and no failure is counted.
        QCOMPARE(dialogs.texts, QStringList{Msg_MFun_FailClearEncryptInfo});
        QCOMPARE(dialogs.kinds.size(), 1);
        QCOMPARE(run.finished, 1);
        QCOMPARE(g_UnlockFailCount, 0);
        QCOMPARE(run.Note(), QByteArray("inside the vault"));
    }

    void aTrailingSlashOnTheTargetIsDropped() {
        Run run;
        // With a trailing slash on the target, the flow stores the path without it and unprotects
        // the folder as usual.
        g_LockedDirAdd = run.folder + '/';
        run.Show();
        DialogLog dialogs;
        run.Unprotect("RbComplete");
        QCOMPARE(dialogs.texts, QStringList());
        QCOMPARE(g_LockedDirAdd, run.folder);
        QVERIFY(!run.Protected());
        QCOMPARE(run.finished, 1);
    }

    void emptyPasswordDoesNothing() {
        Run run;
        run.Show();
        DialogLog dialogs;
        // An empty password brings no dialog, counts no failure and leaves everything as it was.
        run.Unprotect("RbComplete", QString());
        QCOMPARE(dialogs.texts, QStringList());
        QCOMPARE(g_UnlockFailCount, 0);
        QVERIFY(run.window->isVisible());
        QVERIFY(run.Protected());
        QVERIFY(run.C<QPushButton>("btnUnlock")->isEnabled());
    }

    // The label is "Password Hint: " plus the hint, or "None" when there is none; the field's tool
    // tip is Msg_Hint plus the hint, or empty when there is no hint.
    void hintTexts_data() {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("hint") << "the blue car"
                              << "Password Hint: the blue car" << Msg_Hint + "the blue car";
        QTest::newRow("none") << ""
                              << "Password Hint: None"
                              << "";
    }
    void hintTexts() {
        QFETCH(QString, hint);
        QFETCH(QString, label);
        QFETCH(QString, toolTip);
        Run run(0, hint);
        run.Show();
        QCOMPARE(run.C<QLabel>("lblPwdHnt")->text(), label);
        QCOMPARE(run.C<QLineEdit>("edtPwd")->toolTip(), toolTip);
        // A language change gives the label its text again, with the hint once.
        QEvent change(WM_LANGUAGECHANGED);
        QCoreApplication::sendEvent(run.window.get(), &change);
        QCOMPARE(run.C<QLabel>("lblPwdHnt")->text(), label);
        QCOMPARE(run.C<QLabel>("lblPwd")->text(), QStringLiteral("Password:"));
        QCOMPARE(run.C<QPushButton>("btnUnlock")->text(), QStringLiteral("Unprotect"));
    }

    // The stored mode picks the checked button; a stored 2, complete, falls back to the virtual
    // drive.
    void openingPreselectsTheStoredModeAndFocusesThePassword_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QByteArray>("checked");
        QTest::newRow("virtual drive") << 0 << QByteArray("RbImage");
        QTest::newRow("temporary") << 1 << QByteArray("RbTemporary");
        QTest::newRow("complete is never preselected") << 2 << QByteArray("RbImage");
    }
    void openingPreselectsTheStoredModeAndFocusesThePassword() {
        QFETCH(int, stored);
        QFETCH(QByteArray, checked);
        Run run;
        run.config.SetMode(quint8(stored));
        run.Show();
        QVERIFY(run.C<QRadioButton>(checked.constData())->isChecked());
        // QTRY waits because focus may be given through the event loop after the window appears.
        QTRY_COMPARE(QApplication::focusWidget(), run.C<QLineEdit>("edtPwd"));
        // The window opens collapsed, with the retrieval controls disabled.
        QCOMPARE(run.window->width(), MainCollapsedWidth);
        QVERIFY(!run.C<QLineEdit>("edtMail")->isEnabled());
        QVERIFY(!run.C<QPushButton>("btnRetrievePwd")->isEnabled());
    }

    void keyboard() {
        Run run;
        run.Show();
        DialogLog dialogs;
        QLineEdit* field = run.C<QLineEdit>("edtPwd");
        field->setFocus();
        // Tab leaves the field for the chosen mode.
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), run.C<QRadioButton>("RbImage"));
        // Enter on a mode button runs the flow.
        QTest::keyClicks(field, "wrong");
        run.C<QRadioButton>("RbComplete")->setChecked(true);
        run.C<QRadioButton>("RbComplete")->setFocus();
        QTest::keyClick(run.C<QRadioButton>("RbComplete"), Qt::Key_Return);
        QCOMPARE(dialogs.texts.size(), 1);
        QCOMPARE(g_UnlockFailCount, 1);
        QVERIFY(run.window->isVisible());
        // Enter on the focused Unprotect button presses it.
        QTest::keyClicks(field, "wrong again");
        run.C<QPushButton>("btnUnlock")->setFocus();
        QTest::keyClick(run.C<QPushButton>("btnUnlock"), Qt::Key_Return);
        QCOMPARE(dialogs.texts.size(), 2);
        QCOMPARE(g_UnlockFailCount, 2);
        // Esc is Cancel: the window closes and the run ends, the folder untouched.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!run.window->isVisible());
        QCOMPARE(run.finished, 1);
        QVERIFY(run.Protected());
    }

    // Clicking a mode button gives the focus back to the password field.
    void clickingAModeReturnsToThePassword() {
        Run run;
        run.Show();
        QRadioButton* temporary = run.C<QRadioButton>("RbTemporary");
        QTest::mouseClick(temporary, Qt::LeftButton, {}, temporary->rect().center());
        QVERIFY(temporary->isChecked());
        QTRY_COMPARE(QApplication::focusWidget(), run.C<QLineEdit>("edtPwd"));
    }

    void settingsAndShareOpenTheirWindows() {
        Run run(2, "hint", QStringLiteral("http://127.0.0.1:9"));
        run.Show();
        bool fromUnprotect = false;
        TWhenShown<TFrmSetting> settings([&](TFrmSetting* w) {
            fromUnprotect = w->FromUnprotect();
            w->close();
        });
        TWhenShown<TFrmLike> share([](TFrmLike* w) { w->close(); });
        QAbstractButton* gear = run.C<QAbstractButton>("imgSettings");
        gear->setFocus();
        // Space on the gear and a click on its label both open the settings window, which knows it
        // was opened from the unprotect window.
        QTest::keyClick(gear, Qt::Key_Space);
        QCOMPARE(settings.Count(), 1);
        QVERIFY(fromUnprotect);
        QTest::mouseClick(run.C<QLabel>("lblSettings"), Qt::LeftButton);
        QCOMPARE(settings.Count(), 2);
        // The share button opens its window; none of these windows ends the run.
        run.C<QAbstractButton>("ImgLike")->click();
        QCOMPARE(share.Count(), 1);
        QVERIFY(run.window->isVisible());
        QCOMPARE(run.finished, 0);
    }

    void cancelAndCloseEndTheRun_data() {
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("cancel") << QByteArray("btnCancel");
        QTest::newRow("close") << QByteArray("imgbtnClose");
    }
    void cancelAndCloseEndTheRun() {
        QFETCH(QByteArray, button);
        Run run;
        run.Show();
        run.C<QAbstractButton>(button.constData())->click();
        QVERIFY(!run.window->isVisible());
        QCOMPARE(run.finished, 1);
        // Closing the window again after the run has ended does not call Finished a second time.
        run.window->close();
        QCOMPARE(run.finished, 1);
    }

    void serverButtons_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("none") << QString();
        QTest::newRow("configured") << QStringLiteral("http://127.0.0.1:9");
    }
    void serverButtons() {
        QFETCH(QString, server);
        Run run(0, "hint", server);
        run.Show();
        // The update, home page and share buttons show only when there is a server; help always
        // shows.
        const bool has = !server.isEmpty();
        QCOMPARE(run.window->HasServer(), has);
        for (const char* name : {"ImgUpdate", "ImgHomePage", "ImgLike"})
            QVERIFY2(run.C<QWidget>(name)->isVisible() == has, name);
        QVERIFY(!run.C<QWidget>("imgUpdateTip")->isVisible());
        QVERIFY(run.C<QWidget>("ImgHelp")->isVisible());
        // A click on the logo and OpenHomePage each open the product home page, so two URLs are
        // expected with a server and none without one.
        QTest::mouseClick(run.C<QLabel>("imgLOGO"), Qt::LeftButton);
        run.window->OpenHomePage();
        if (has) {
            QCOMPARE(run.opened.size(), 2);
            for (const QUrl& url : run.opened) {
                QVERIFY2(url.toString().startsWith(server + "/regmgr/action.php"),
                         qPrintable(url.toString()));
                QVERIFY(url.toString().contains("action=producthome"));
            }
        } else {
            QCOMPARE(run.opened, QList<QUrl>());
        }
        // A new version found by the start-of-day check shows only where there is a server.
        const QPoint before = run.C<QAbstractButton>("ImgUpdate")->pos();
        TThreadMessageEvent found(WM_NEWVERSIONFOUND, QString());
        QCoreApplication::sendEvent(run.window.get(), &found);
        // Sent twice; the button still moves only one step, as the check below shows.
        QCoreApplication::sendEvent(run.window.get(), &found);
        QCOMPARE(ShowsNewVersion(run.C<QAbstractButton>("ImgUpdate")), has);
        // The animation moves the button once, on its first step only, however long it runs.
        QTest::qWait(600);
        const QPoint moved = before + (has ? QPoint(2, 2) : QPoint());
        QCOMPARE(run.C<QAbstractButton>("ImgUpdate")->pos(), moved);
        // Laid out again (a language change), it keeps that place.
        QEvent change(WM_LANGUAGECHANGED);
        QCoreApplication::sendEvent(run.window.get(), &change);
        QCOMPARE(run.C<QAbstractButton>("ImgUpdate")->pos(), moved);
        QCOMPARE(run.C<QWidget>("imgUpdateTip")->isVisible(), has);
        if (has)
            QCOMPARE(run.C<QAbstractButton>("ImgUpdate")->toolTip(), Txt_NewVersionFound);
    }

    void helpIsWrittenPrivatelyAndOpened() {
        Run first;
        Run second;
        // Both runs write their help page; only the first run's URLs are checked.
        first.window->OpenHelp();
        second.window->OpenHelp();
        QCOMPARE(first.opened.size(), 1);
        QVERIFY(first.opened[0].isLocalFile());
        const QString page = first.opened[0].toLocalFile();
        QCOMPARE(page, first.window->HelpPagePath());
        const QString html = QString::fromUtf8(ReadFile(page));
        // The page must mention these topics, in any letter case.
        for (const char* needed : {"Blowfish", "8191", "Virtual Drive", "Temporary", "e-mail",
                                   "no integrity check", "needs no password"})
            QVERIFY2(html.contains(QLatin1String(needed), Qt::CaseInsensitive), needed);
        // Each run has a folder of its own, below the temporary folder and closed to others.
        const QString folder = QFileInfo(page).absolutePath();
        QVERIFY(folder.startsWith(QDir::tempPath() + '/'));
        QVERIFY(QFileInfo(second.window->HelpPagePath()).absolutePath() != folder);
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The folder allows only its owner in, and that owner is the current user.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
        // Asked again, the same private page is written over.
        QFile::remove(page);
        first.window->OpenHelp();
        QCOMPARE(first.opened.size(), 2);
        QVERIFY(QFileInfo::exists(page));
        // The folder goes with the run.
        first.window.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    void retrievalPanel() {
        Run run;
        run.Show();
        QAbstractButton* expand = run.C<QAbstractButton>("imgbtnExpansion");
        // Expanding widens the window, enables the mail field and its button, hides the expand
        // button and moves the focus to the mail field.
        expand->click();
        QTRY_COMPARE(run.window->width(), MainExpandedWidth);
        QTRY_VERIFY(run.C<QLineEdit>("edtMail")->isEnabled());
        QVERIFY(run.C<QPushButton>("btnRetrievePwd")->isEnabled());
        QVERIFY(!expand->isVisible());
        QCOMPARE(QApplication::focusWidget(), run.C<QLineEdit>("edtMail"));
        QVERIFY(!run.window->Collapsed());
        // A second expand changes nothing.
        expand->click();
        QTest::qWait(50);
        QCOMPARE(run.window->width(), MainExpandedWidth);
        QCOMPARE(QApplication::focusWidget(), run.C<QLineEdit>("edtMail"));

        // Shrinking undoes each of these and returns the focus to the password field.
        run.C<QAbstractButton>("imgbtnShrink")->click();
        QTRY_COMPARE(run.window->width(), MainCollapsedWidth);
        QTRY_VERIFY(expand->isVisible());
        QVERIFY(!run.C<QLineEdit>("edtMail")->isEnabled());
        QVERIFY(!run.C<QPushButton>("btnRetrievePwd")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), run.C<QLineEdit>("edtPwd"));
    }

    void retrievalAsksTheServiceWithoutBlocking_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        // The typed address is trimmed and compared without regard to case, so this row sends one
        // request; a reply of 0, with spaces around it, means the mail was sent.
        QTest::newRow("sent") << "  SomeOne@Example.ORG " << QByteArray(" 0 ") << 1
                              << Msg_PwdSentToYouMailBox;
        // -2 means a request came too soon.
        QTest::newRow("too soon") << kAddress << QByteArray("-2") << 1
                                  << Msg_PwdRecoveryIntervalRemind;
        // Any other reply is shown as it is.
        QTest::newRow("own text") << kAddress << QByteArray("busy") << 1 << "busy";
        // An address that does not match, or only spaces, sends nothing and shows the
        // wrong-address message.
        QTest::newRow("other address")
            << "else@example.org" << QByteArray("0") << 0 << Msg_MFun_IncorectEmail;
        QTest::newRow("spaces only") << "   " << QByteArray("0") << 0 << Msg_MFun_IncorectEmail;
    }
    void retrievalAsksTheServiceWithoutBlocking() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, reply);
        QFETCH(int, requests);
        QFETCH(QString, message);
        TestServer server;
        QVERIFY(server.ok());
        Route route;
        route.body = reply;
        route.delaySeconds = kServerDelaySeconds;
        server.route(QStringLiteral("/pwdback/index.php"), route);
        const QByteArray saved = qgetenv("QUILLVAULT_PWDMAIL_SERVER");
        qputenv("QUILLVAULT_PWDMAIL_SERVER", server.base().toUtf8());
        // The variable points the service at the test server; the scope guard puts the old value
        // back even when a check returns early.
        const auto restore = qScopeGuard([&] { qputenv("QUILLVAULT_PWDMAIL_SERVER", saved); });

        Run run;
        run.Show();
        run.C<QAbstractButton>("imgbtnExpansion")->click();
        QTRY_VERIFY(run.C<QLineEdit>("edtMail")->isEnabled());
        DialogLog dialogs;
        QLineEdit* mail = run.C<QLineEdit>("edtMail");
        QTest::keyClicks(mail, typed);
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(mail, Qt::Key_Return);
        // Only runs that send a request can be busy: the window must come back at once, with the
        // retrieve button disabled until the answer arrives.
        if (requests) {
            // The request is on its way; the window answers meanwhile.
            QVERIFY2(clock.elapsed() < kAnswerWithinMs,
                     qPrintable(QString::number(clock.elapsed())));
            QVERIFY(run.window->Busy());
            QVERIFY(!run.C<QPushButton>("btnRetrievePwd")->isEnabled());
        }
        // The server answers after its delay; the long timeout leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts.size(), 1, 15000);
        QCOMPARE(dialogs.texts[0], message);
        QVERIFY(run.C<QPushButton>("btnRetrievePwd")->isEnabled());
        QVERIFY(run.window->isVisible());
        const auto log = server.requests();
        QCOMPARE(int(log.size()), requests);
        if (requests) {
            QCOMPARE(log[0].path, QStringLiteral("/pwdback/index.php"));
            QCOMPARE(log[0].param("m"), run.window->LockInfo().RetrievalToken);
        }
    }

    void updateCheckRunsOnAWorker_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("pageOpened");
        QTest::newRow("newer") << QByteArray("version=7.0;shouldupdate=1;")
                               << QString(Msg_NewVersionFound).replace("%s", "7.0") << true;
        QTest::newRow("latest") << QByteArray("version=6.21;shouldupdate=0;")
                                << Msg_LastestVersionNoNeedToUpdata << false;
        // An empty reply is reported as the latest version.
        QTest::newRow("no answer") << QByteArray() << Msg_LastestVersionNoNeedToUpdata << false;
    }
    void updateCheckRunsOnAWorker() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(bool, pageOpened);
        TestServer server;
        QVERIFY(server.ok());
        Route route;
        route.body = reply;
        route.delaySeconds = kServerDelaySeconds;
        server.route(QStringLiteral("/regmgr/checkupdate.php"), route);
        Run run(0, "hint", server.base());
        run.Show();
        DialogLog dialogs;
        QElapsedTimer clock;
        clock.start();
        run.C<QAbstractButton>("ImgUpdate")->click();
        QVERIFY2(clock.elapsed() < kAnswerWithinMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(run.window->Busy());
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.texts.size(), 1, 15000);
        // The dialog shows each line break as one.
        QCOMPARE(dialogs.texts[0], QString(message).replace("\r\n", "\n"));
        QCOMPARE(dialogs.kinds[0], mkInformation);
        QCOMPARE(run.opened.size(), pageOpened ? 1 : 0);
        if (pageOpened)
            QVERIFY(run.opened[0].toString().contains("action=checkNewVerPage"));
        // One click makes exactly one request.
        QCOMPARE(server.requests().size(), 1);
    }

    void noticeIsShownInOneWindow() {
        TestServer server;
        QVERIFY(server.ok());
        Route page;
        page.body = "<html><body><p>Spring offer</p></body></html>";
        page.headers.insert("Content-Type", "text/html");
        server.route(QStringLiteral("/notice.html"), page);
        Run run(0, "hint", server.base());
        run.Show();
        // Not a web page: nothing is fetched or shown.
        TThreadMessageEvent local(WM_SHOWNOTICE, "file:///etc/passwd");
        QCoreApplication::sendEvent(run.window.get(), &local);
        QCOMPARE(run.window->Notice(), nullptr);
        QVERIFY(!run.window->Busy());

        TThreadMessageEvent notice1(WM_SHOWNOTICE, server.base() + "/notice.html");
        QCoreApplication::sendEvent(run.window.get(), &notice1);
        // The page is fetched from the test server and shown in a notice window.
        QTRY_VERIFY_WITH_TIMEOUT(run.window->Notice() && run.window->Notice()->isVisible(), 15000);
        TFrmNotice* notice = run.window->Notice();
        QVERIFY(notice->Browser()->toPlainText().contains("Spring offer"));
        QTRY_VERIFY(!run.window->Busy());
        TThreadMessageEvent notice2(WM_SHOWNOTICE, server.base() + "/notice.html");
        QCoreApplication::sendEvent(run.window.get(), &notice2);
        // The second notice is fetched again, which the server sees as a second request.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 15000);
        QTRY_VERIFY(!run.window->Busy());
        // The same notice window shows the second notice; no second window is made.
        QCOMPARE(run.window->Notice(), notice);
    }
};

QTEST_MAIN(MainUnprotectTest)
#include "main_unprotect_test.moc"

/*
 * Tests the login-password window by typing into it and pressing keys and buttons, as a user
 * would. Each test builds fresh settings in a temporary folder, with the login password set, and
 * opens a new window on them. The window is then checked for its wrong-attempt count, its modal
 * result and whether it is still visible. The Try helper is the single way a password is typed and
 * sent, either by Enter in the field or by a click on OK. The modal test runs its input from a
 * TWhenShown driver, because ShowModal does not return until the window closes.
 */
#include "app/gui/fLoginPsw.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

// The stored password. Rows compare near misses against it, such as "Open Sesame 42", which
// differs only in one capital, and expect them to count as wrong.
const QString kRight = QStringLiteral("Open sesame 42");

// Settings in a file of their own, with a login password set.
struct Settings {
    // Members are built in declaration order: the folder must exist before ini takes its path, and
    // ini before config, which keeps a pointer to it.
    QTemporaryDir folder;
    TIniInfo ini{*LinuxPlatform().files, folder.filePath(SettingsFileBaseName), SettingsSection};
    TConfig config{&ini, QStringLiteral("quillvault"), DayNumber(QDate(2026, 12, 13))};
    // Each test starts with this password already stored in its own settings file.
    Settings() { config.SetLoginPassword(kRight); }
};

// One try: the text typed (nothing for an empty field) and how it is sent.
void Try(TFrmLoginPwd* window, const QString& typed, bool withEnter) {
    // Each try types into a field that still holds no text, because the window empties the field
    // after a wrong password, as threeAttempts checks.
    auto* edit = Child<QLineEdit>(window, "edtPassword");
    edit->setFocus();
    // An empty string sends no keys, so an empty try only submits an empty field.
    QTest::keyClicks(edit, typed);
    // Enter in the field and a click on OK are expected to behave the same; each table row uses
    // one of the two for all of its tries.
    if (withEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::mouseClick(Child<QPushButton>(window, "btnOk"), Qt::LeftButton);
}

} // namespace

class LoginPwdTest : public QObject {
    Q_OBJECT

private slots:
    // Columns: the texts typed in order, how each is sent, the expected ModalResult as an int, and
    // the expected number of wrong attempts.
    void threeAttempts_data() {
        QTest::addColumn<QStringList>("tries");
        QTest::addColumn<bool>("withEnter");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("wrong");
        QTest::newRow("right at once") << QStringList{kRight} << false << int(mrOk) << 0;
        QTest::newRow("right at once with Enter") << QStringList{kRight} << true << int(mrOk) << 0;
        // Four empty submits count as no attempts, so the window stays open with mrNone.
        QTest::newRow("empty fields are no attempts")
            << QStringList{"", "", "", ""} << false << int(mrNone) << 0;
        QTest::newRow("two wrong, then right")
            << QStringList{"sesame", "Open Sesame 42", kRight} << false << int(mrOk) << 2;
        QTest::newRow("two wrong, then right, with Enter")
            << QStringList{"a", "b", kRight} << true << int(mrOk) << 2;
        // The third wrong password closes the window with mrCancel, so no row has a fourth try
        // after it.
        QTest::newRow("three wrong") << QStringList{"a", "b", "c"} << false << int(mrCancel) << 3;
        QTest::newRow("three wrong with Enter")
            << QStringList{"a", "b", "c"} << true << int(mrCancel) << 3;
        // Empty tries between wrong ones do not count: two wrong passwords leave the window open.
        QTest::newRow("empty between two wrong keeps the window open")
            << QStringList{"a", "", "b", ""} << false << int(mrNone) << 2;
        // Empty tries interleaved with two wrong passwords still leave a third chance, and the
        // right password on the sixth try gives mrOk.
        QTest::newRow("two wrong and empties, then right")
            << QStringList{"", "a", "", "b", "", kRight} << true << int(mrOk) << 2;
    }
    void threeAttempts() {
        QFETCH(QStringList, tries);
        QFETCH(bool, withEnter);
        QFETCH(int, result);
        QFETCH(int, wrong);
        Settings settings;
        TFrmLoginPwd window(settings.config);
        window.show();
        // Input is sent only after the window is on screen, so that the key and mouse events reach
        // its controls.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* incorrect = Child<QLabel>(&window, "lblIncorrectPwdInfo");
        auto* edit = Child<QLineEdit>(&window, "edtPassword");
        QVERIFY(incorrect && edit);
        QVERIFY(!incorrect->isVisible());
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        for (const QString& typed : tries) {
            // Every try must find the window open; the rows are built so that the try that closes
            // the window is always the last one.
            QVERIFY(window.isVisible());
            // A wrong attempt is detected by the counter going up, and only then are the label and
            // the field checked; right and empty tries skip those checks.
            const int before = window.WrongAttempts();
            Try(&window, typed, withEnter);
            if (window.WrongAttempts() > before) {
                // A wrong password: told so, and the field is empty for the next try.
                QVERIFY(incorrect->isVisibleTo(&window));
                QVERIFY(edit->text().isEmpty());
            }
        }
        QCOMPARE(window.WrongAttempts(), wrong);
        QCOMPARE(window.ModalResult(), result);
        // The window stays visible exactly when no result was set, that is when ModalResult is
        // mrNone.
        QCOMPARE(window.isVisible(), result == mrNone);
    }

    // After a wrong password the verdict label shows; typing one key hides it; Enter on that
    // one-letter text is the second wrong attempt and shows the label again.
    void typingHidesTheVerdict() {
        Settings settings;
        TFrmLoginPwd window(settings.config);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* incorrect = Child<QLabel>(&window, "lblIncorrectPwdInfo");
        auto* edit = Child<QLineEdit>(&window, "edtPassword");
        // The window is made active so that the later hasFocus check can hold; a widget in an
        // inactive window does not report focus.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Try(&window, "wrong", false);
        QVERIFY(incorrect->isVisible());
        // The click on OK took the focus; the next try is typed straight away.
        QVERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_O);
        QVERIFY(!incorrect->isVisible());
        QCOMPARE(edit->text(), QString("o"));
        // Enter after a wrong password shows the verdict again.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(incorrect->isVisible());
        QCOMPARE(window.WrongAttempts(), 2);
    }

    // Only polished, never shown: the object name and captions are set when the window is built.
    void texts() {
        Settings settings;
        TFrmLoginPwd window(settings.config);
        window.ensurePolished();
        QCOMPARE(window.objectName(), QString("FrmLoginPwd"));
        QCOMPARE(Child<QLabel>(&window, "lblTitle")->text(), QString("Login Password"));
        QCOMPARE(Child<QLabel>(&window, "lblDescrpt")->text(),
                 QString("Enter your password to access the program:"));
        QCOMPARE(Child<QLabel>(&window, "lblIncorrectPwdInfo")->text(),
                 QString("Incorrect password!"));
        QCOMPARE(Child<QPushButton>(&window, "btnOk")->text(), QString("OK"));
        QCOMPARE(Child<QPushButton>(&window, "btnCancel")->text(), QString("Cancel"));
    }

    // close names the control clicked after the tries; "Esc" means the Escape key in the password
    // field and an empty string means nothing is pressed.
    void shownModally_data() {
        QTest::addColumn<QStringList>("tries");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("result");
        QTest::newRow("right") << QStringList{kRight} << "" << int(mrOk);
        QTest::newRow("three wrong") << QStringList{"x", "y", "z"} << "" << int(mrCancel);
        QTest::newRow("Cancel") << QStringList{"x"} << "btnCancel" << int(mrCancel);
        // The frame's close box with no tries at all also gives mrCancel.
        QTest::newRow("close box") << QStringList{} << "btnFrameClose" << int(mrCancel);
        // One empty try (no attempt), then Escape, which cancels.
        QTest::newRow("Esc") << QStringList{""} << "Esc" << int(mrCancel);
    }
    void shownModally() {
        QFETCH(QStringList, tries);
        QFETCH(QString, close);
        QFETCH(int, result);
        Settings settings;
        TFrmLoginPwd window(settings.config);
        // The driver's lambda runs once the window is shown inside ShowModal, which is why the
        // input cannot simply follow the call.
        TWhenShown<TFrmLoginPwd> driver([&](TFrmLoginPwd* w) {
            // Later tries are skipped once the window has closed, for example after the third
            // wrong password.
            for (const QString& typed : tries)
                if (w->isVisible())
                    Try(w, typed, false);
            if (close == "Esc")
                QTest::keyClick(Child<QLineEdit>(w, "edtPassword"), Qt::Key_Escape);
            else if (!close.isEmpty())
                Child<QAbstractButton>(w, close.toLatin1().constData())->click();
            // Never leave the test waiting in the window's loop.
            if (w->isVisible())
                w->hide();
        });
        // ShowModal returns the same result that ModalResult would report.
        QCOMPARE(window.ShowModal(), result);
        QCOMPARE(driver.Count(), 1);
        QVERIFY(!window.isVisible());
    }
};

// QTEST_MAIN creates the application and runs each private slot; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(LoginPwdTest)
#include "login_pwd_test.moc"

/*
 * Drives the change-password window with real key and mouse events and checks when OK is enabled,
 * what Enter does, the two strength meters and their rating words, the ways of closing without a
 * password, and the fixed texts. The Window helper shows a fresh form and finds its edits and OK
 * button by object name, so no test inherits another's state. The modal tests put their actions in
 * a TWhenShown driver, which runs them inside ShowModal's loop once the form appears. initTestCase
 * loads the English catalogue first, so the rating words can be compared with English strings.
 */
#include "app/gui/fChangePassword.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace qv;

namespace {

// Types text key by key, characters beyond Latin-1 included.
void Type(QLineEdit* edit, const QString& text) {
    // Each character is sent as its own key event with Qt::Key_unknown and the character as text.
    // This way characters with no key code, such as those in the Chinese row, still arrive as
    // typed input.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The pointers are looked up once, right after show(); Child returns null if a name is missing
// from the form.
struct Window {
    TFrmChangePassword form;
    QLineEdit* edtNew;
    QLineEdit* edtVerify;
    QPushButton* btnOk;
    Window() {
        form.show();
        edtNew = Child<QLineEdit>(&form, "edtNew");
        edtVerify = Child<QLineEdit>(&form, "edtVerify");
        btnOk = Child<QPushButton>(&form, "btnOk");
    }
};

} // namespace

class ChangePasswordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The rating words come from the loaded catalogue.
        TMyTransLang language(QStringLiteral("6.21"), true, Lang_EN);
        QCOMPARE(Txt_PwdStrengthDesc, QString("Terrible,Weak,Fair,Good,Excellent,Fantastic"));
    }

    // OK needs both texts to be non-empty and exactly equal. Case and trailing spaces count, so
    // "River" against "river" leaves it disabled.
    void okOnlyForEqualNonEmptyTexts_data() {
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("verifyText");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("equal") << "river 9"
                               << "river 9" << true;
        QTest::newRow("different") << "river 9"
                                   << "river 8" << false;
        QTest::newRow("re-typed only in part") << "river 9"
                                               << "river" << false;
        QTest::newRow("case differs") << "River"
                                      << "river" << false;
        QTest::newRow("trailing space") << "river "
                                        << "river" << false;
        QTest::newRow("new only") << "river"
                                  << "" << false;
        QTest::newRow("re-typed only") << ""
                                       << "river" << false;
    }
    void okOnlyForEqualNonEmptyTexts() {
        QFETCH(QString, newText);
        QFETCH(QString, verifyText);
        QFETCH(bool, enabled);
        // Each row runs twice, once typing the new field first and once the re-type field first,
        // so the result cannot depend on which field changed last.
        for (bool verifyFirst : {false, true}) {
            Window w;
            QVERIFY(QTest::qWaitForWindowExposed(&w.form));
            if (verifyFirst) {
                QTest::keyClicks(w.edtVerify, verifyText);
                QTest::keyClicks(w.edtNew, newText);
            } else {
                QTest::keyClicks(w.edtNew, newText);
                QTest::keyClicks(w.edtVerify, verifyText);
            }
            // A field never typed in has had no change: type and erase one character.
            for (QLineEdit* edit : {w.edtNew, w.edtVerify})
                if (edit->text().isEmpty()) {
                    QTest::keyClick(edit, Qt::Key_X);
                    QTest::keyClick(edit, Qt::Key_Backspace);
                }
            QCOMPARE(w.btnOk->isEnabled(), enabled);
            // Enter in the second field accepts exactly when OK could be pressed.
            QTest::keyClick(w.edtVerify, Qt::Key_Return);
            // When OK is enabled, Enter closes the form with mrOk and NewPassword returns the
            // typed text. Otherwise the form stays visible, ModalResult stays mrNone and
            // NewPassword is empty.
            QCOMPARE(w.form.isVisible(), !enabled);
            QCOMPARE(w.form.ModalResult(), enabled ? int(mrOk) : int(mrNone));
            QCOMPARE(w.form.NewPassword(), enabled ? newText : QString());
        }
    }

    // With nothing typed, OK is already enabled and accepts an empty password. The driver clicks
    // OK only if it is enabled, and hides the form if it is still visible, so the test cannot hang
    // in ShowModal.
    void okAtOnceAcceptsAnEmptyPassword() {
        TFrmChangePassword form;
        TWhenShown<TFrmChangePassword> driver([](TFrmChangePassword* f) {
            auto* ok = Child<QPushButton>(f, "btnOk");
            if (ok->isEnabled())
                QTest::mouseClick(ok, Qt::LeftButton);
            if (f->isVisible())
                f->hide();
        });
        QCOMPARE(form.ShowModal(), int(mrOk));
        QCOMPARE(form.NewPassword(), QString());
    }

    // The rows pin the scale. "abcd" gives 16 and Terrible, while one more letter gives 20 and
    // Weak, so the step between the first two words lies between those values. The bar's range is
    // 0 to 100, so any higher score reads 100.
    void gaugesAndRatings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gauge");
        QTest::addColumn<QString>("rating");
        QTest::newRow("four small letters") << "abcd" << 16 << "Terrible";
        QTest::newRow("five small letters") << "abcde" << 20 << "Weak";
        QTest::newRow("four classes, four characters") << "Ab1!" << 40 << "Fair";
        QTest::newRow("ten mixed") << "Ab1!Ab1!Ab" << 100 << "Fantastic";
        QTest::newRow("eleven mixed: 101 shows as full") << "Ab1!Ab1!Ab1" << 100 << "Fantastic";
        QTest::newRow("far past the top") << "Ab1!Ab1!Ab1!Ab1!Ab1!" << 100 << "Fantastic";
        QTest::newRow("nine Chinese characters") << "保护我的文件夹密码" << 36 << "Fair";
        QTest::newRow("a space is another class") << "ab cd" << 30 << "Weak";
    }
    void gaugesAndRatings() {
        QFETCH(QString, text);
        QFETCH(int, gauge);
        QFETCH(QString, rating);
        struct Field {
            const char* edit;
            const char* bar;
            const char* label;
            const char* otherBar;
            const char* otherLabel;
        };
        // Each field is checked in turn, paired with the other field's bar and label, which must
        // stay at 0 and empty.
        for (const Field& f :
             {Field{"edtNew", "pbNew", "lblStrengthNew", "pbVerify", "lblStrengthOld"},
              Field{"edtVerify", "pbVerify", "lblStrengthOld", "pbNew", "lblStrengthNew"}}) {
            Window w;
            auto* bar = Child<QProgressBar>(&w.form, f.bar);
            QVERIFY(bar);
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 100);
            QVERIFY(!bar->isTextVisible());
            // Type is used rather than keyClicks so that the Chinese row arrives character by
            // character; the bar is read after the last key.
            Type(Child<QLineEdit>(&w.form, f.edit), text);
            QCOMPARE(Child<QLineEdit>(&w.form, f.edit)->text(), text);
            QCOMPARE(bar->value(), gauge);
            QCOMPARE(Child<QLabel>(&w.form, f.label)->text(), rating);
            // Each field has a meter of its own.
            QCOMPARE(Child<QProgressBar>(&w.form, f.otherBar)->value(), 0);
            QCOMPARE(Child<QLabel>(&w.form, f.otherLabel)->text(), QString());

            // Pasted at once: the gauge jumps straight from empty, past its top if need be.
            Window pasted;
            // insert() puts the whole text in as one change, so the meter has no intermediate
            // value to step from.
            Child<QLineEdit>(&pasted.form, f.edit)->insert(text);
            QCOMPARE(Child<QProgressBar>(&pasted.form, f.bar)->value(), gauge);
            QCOMPARE(Child<QLabel>(&pasted.form, f.label)->text(), rating);
        }
    }

    // Erasing every character brings the bar back to 0, but the label shows the first rating word
    // instead of going empty. Contrast this with an untouched field, whose label gaugesAndRatings
    // expects to be empty.
    void erasedTextFallsBackToTheFirstRating() {
        Window w;
        QTest::keyClicks(w.edtNew, "Ab1!");
        for (int n = 0; n < 4; ++n)
            QTest::keyClick(w.edtNew, Qt::Key_Backspace);
        QCOMPARE(Child<QProgressBar>(&w.form, "pbNew")->value(), 0);
        QCOMPARE(Child<QLabel>(&w.form, "lblStrengthNew")->text(), QString("Terrible"));
    }

    void endsWithoutAPassword_data() {
        QTest::addColumn<QString>("close");
        QTest::newRow("Cancel") << "btnCancel";
        QTest::newRow("close box") << "btnFrameClose";
        QTest::newRow("Esc") << "Esc";
    }
    // close holds a button's object name, or "Esc" for the Escape key. Equal texts are typed
    // first, so OK would have been possible, yet each way must still give mrCancel and an empty
    // NewPassword.
    void endsWithoutAPassword() {
        QFETCH(QString, close);
        TFrmChangePassword form;
        TWhenShown<TFrmChangePassword> driver([&](TFrmChangePassword* f) {
            QTest::keyClicks(Child<QLineEdit>(f, "edtNew"), "same");
            QTest::keyClicks(Child<QLineEdit>(f, "edtVerify"), "same");
            if (close == "Esc")
                QTest::keyClick(Child<QLineEdit>(f, "edtVerify"), Qt::Key_Escape);
            else
                Child<QAbstractButton>(f, close.toLatin1().constData())->click();
            // If a close did not work, hiding the form still ends the wait, and the comparison
            // below then fails instead of the test hanging.
            if (f->isVisible())
                f->hide();
        });
        QCOMPARE(form.ShowModal(), int(mrCancel));
        QCOMPARE(form.NewPassword(), QString());
    }

    // The form is polished but never shown, so the texts and the password echo mode must already
    // be in place by then.
    void texts() {
        TFrmChangePassword form;
        form.ensurePolished();
        QCOMPARE(form.objectName(), QString("FrmChangePassword"));
        QCOMPARE(Child<QLabel>(&form, "lblNew")->text(), QString("New Password:"));
        QCOMPARE(Child<QLabel>(&form, "lblVerify")->text(), QString("Re-type:"));
        QCOMPARE(Child<QPushButton>(&form, "btnOk")->text(), QString("OK"));
        QCOMPARE(Child<QPushButton>(&form, "btnCancel")->text(), QString("Cancel"));
        for (const char* name : {"edtNew", "edtVerify"})
            QCOMPARE(Child<QLineEdit>(&form, name)->echoMode(), QLineEdit::Password);
    }
};

QTEST_MAIN(ChangePasswordTest)
#include "change_password_test.moc"

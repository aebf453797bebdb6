/*
 * Tests TCommLangForm, the window base. It fills control texts from a language section named after
 * the window's object name, when the window is polished, when it receives WM_LANGUAGECHANGED, and
 * through TranslateOpenForms, applying the language's font each time. It also routes Esc to
 * EscapePressed, lets the window be moved by dragging its passive parts, and centres a window that
 * was not placed. SampleForm puts one control of each kind at fixed positions, supplies a
 * translator built from two small in-memory sections, and counts AfterTranslate and EscapePressed
 * calls. g_CurLanguage is global, so every test that changes it holds a LanguageGuard.
 */
#include "app/gui/Obj_CommLangForm.h"
#include "settings/Obj_TransLang.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace qv;

namespace {

// Index matters: tests read items 1 to 4 as the window title, lblTitle, btnOk and edtName's
// tooltip, taking the value after '='. Keys are an object name plus Text or Hint, under the
// section named after the form.
const QStringList kEnglish = {"[FrmSample]",  "FrmSampleText=Sample",  "lblTitleText=Title",
                              "btnOkText=OK", "edtNameHint=Your name", "[End]"};
const QStringList kChinese = {"[FrmSample]",    "FrmSampleText=示例",   "lblTitleText=标题",
                              "btnOkText=确定", "edtNameHint=您的名字", "[End]"};

// A label with a click of its own, as an image that opens something would have.
class ClickableImage : public QLabel {
public:
    using QLabel::QLabel;
    // The press is accepted here so it does not reach the form; dragRules expects this image to
    // count one click and leave the window in place.
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        ++clicks;
        e->accept();
    }
};

// The geometry is chosen so that the point (380, 100) lies outside every child, and (4, 4) inside
// each child hits that child itself.
class SampleForm : public TCommLangForm {
public:
    explicit SampleForm(bool drag = true) : TCommLangForm(nullptr, drag) {
        setObjectName("FrmSample");
        resize(400, 300);
        lblTitle = add<QLabel>("lblTitle");
        lblTitle->setGeometry(10, 10, 150, 20);
        lblFile = add<QLabel>("lblFile");
        lblFile->setGeometry(10, 40, 150, 20);
        edtName = add<QLineEdit>("edtName");
        edtName->setGeometry(10, 70, 150, 24);
        btnOk = add<QPushButton>("btnOk");
        btnOk->setGeometry(300, 250, 80, 28);
        imgPicture = add<QLabel>("imgPicture");
        QPixmap pixmap(40, 40);
        pixmap.fill(Qt::darkCyan);
        imgPicture->setPixmap(pixmap);
        imgPicture->setGeometry(200, 10, 40, 40);
        imgOpen = add<ClickableImage>("imgOpen");
        imgOpen->setPixmap(pixmap);
        imgOpen->setGeometry(250, 10, 40, 40);
        lblLink = add<QLabel>("lblLink");
        lblLink->setText("<a href=\"x\">web page</a>");
        lblLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        lblLink->setGeometry(300, 10, 90, 20);
        grpOptions = add<QGroupBox>("grpOptions");
        grpOptions->setGeometry(10, 110, 180, 80);
        pnlBottom = add<QFrame>("pnlBottom");
        pnlBottom->setGeometry(10, 200, 180, 40);
        tabs = add<QTabWidget>("tabs");
        tabs->setGeometry(200, 110, 190, 120);
        // The page is created without a parent; addTab makes it a child of the tab widget, where
        // findChild can reach it.
        tsGeneral = new QWidget;
        tsGeneral->setObjectName("tsGeneral");
        tabs->addTab(tsGeneral, "general");
    }

    // Children get the object names that both the translator's keys and the tests' findChild calls
    // rely on.
    template <class T> T* add(const char* name) {
        T* w = new T(this);
        w->setObjectName(name);
        return w;
    }

    int translations = 0;
    int escapes = 0;
    // When set, EscapePressed is still counted but the base handling is skipped, so the window
    // stays open.
    bool keepOnEsc = false;
    QLabel* lblTitle;
    QLabel* lblFile;
    QLineEdit* edtName;
    QPushButton* btnOk;
    QLabel* imgPicture;
    ClickableImage* imgOpen;
    QLabel* lblLink;
    QGroupBox* grpOptions;
    QFrame* pnlBottom;
    QTabWidget* tabs;
    QWidget* tsGeneral;

protected:
    void AfterTranslate() override { ++translations; }
    void EscapePressed() override {
        ++escapes;
        if (!keepOnEsc)
            TCommLangForm::EscapePressed();
    }
    // Reads g_CurLanguage at each call: Lang_CH selects the Chinese lines, and any other language
    // selects English.
    std::unique_ptr<TTransLang> CreateTranslator() const override {
        return std::make_unique<TTransLang>("6.21", false, g_CurLanguage,
                                            g_CurLanguage == Lang_CH ? kChinese : kEnglish);
    }
};

// Restores the global language on every exit. A failed QCOMPARE returns early, and without this
// the changed language would carry into later tests.
struct LanguageGuard {
    TLanguage saved = g_CurLanguage;
    ~LanguageGuard() { g_CurLanguage = saved; }
};

// On failure QVERIFY returns only from this helper, so the calling test goes on.
void Show(QWidget& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

} // namespace

class CommLangFormTest : public QObject {
    Q_OBJECT

private slots:
    void translatesWhenCreatedAndWhenTheLanguageChanges_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("English to Chinese") << int(Lang_EN) << int(Lang_CH);
        QTest::newRow("Chinese to English") << int(Lang_CH) << int(Lang_EN);
    }

    void translatesWhenCreatedAndWhenTheLanguageChanges() {
        QFETCH(int, first);
        QFETCH(int, second);
        LanguageGuard guard;
        g_CurLanguage = TLanguage(first);
        SampleForm form;
        const TLanguageInfo& one = LanguageInfo(first);
        // Controls made by the window take the language's font from the start.
        QCOMPARE(form.btnOk->font().family(), one.fontFamily);
        QCOMPARE(form.font().pointSize(), one.fontSize);
        // Exactly one translation has run once the window is polished, and the texts are checked
        // after that.
        form.ensurePolished();
        const QStringList& texts1 = first == Lang_CH ? kChinese : kEnglish;
        QCOMPARE(form.translations, 1);
        QCOMPARE(form.windowTitle(), texts1[1].section('=', 1));
        QCOMPARE(form.lblTitle->text(), texts1[2].section('=', 1));
        QCOMPARE(form.btnOk->text(), texts1[3].section('=', 1));
        QCOMPARE(form.edtName->toolTip(), texts1[4].section('=', 1));

        // Texts the window set itself, with no line of the language behind them, stay.
        SetPlainText(form.lblFile, "report <2024>.txt");
        form.edtName->setText("Ada");
        g_CurLanguage = TLanguage(second);
        // sendEvent delivers the event at once and returns whether the form handled it, so QVERIFY
        // requires the form to accept WM_LANGUAGECHANGED.
        QEvent changed(WM_LANGUAGECHANGED);
        QVERIFY(QCoreApplication::sendEvent(&form, &changed));
        const QStringList& texts2 = second == Lang_CH ? kChinese : kEnglish;
        const TLanguageInfo& two = LanguageInfo(second);
        QCOMPARE(form.translations, 2);
        QCOMPARE(form.windowTitle(), texts2[1].section('=', 1));
        QCOMPARE(form.lblTitle->text(), texts2[2].section('=', 1));
        QCOMPARE(form.btnOk->text(), texts2[3].section('=', 1));
        QCOMPARE(form.font().family(), two.fontFamily);
        QCOMPARE(form.lblTitle->font().family(), two.fontFamily);
        QCOMPARE(form.lblTitle->font().pointSize(), two.fontSize);
        // lblFile and edtName have no key in either section, so the second translation leaves
        // their texts exactly as set.
        QCOMPARE(form.lblFile->text(), QString("report <2024>.txt"));
        QCOMPARE(form.edtName->text(), QString("Ada"));
    }

    void openWindowsAreTranslatedTogether() {
        LanguageGuard guard;
        g_CurLanguage = Lang_EN;
        SampleForm a, b;
        Show(a);
        Show(b);
        g_CurLanguage = Lang_CH;
        // Both shown forms reach a count of 2: one translation when they were polished and one
        // from this call.
        TCommLangForm::TranslateOpenForms();
        for (SampleForm* form : {&a, &b}) {
            QCOMPARE(form->translations, 2);
            QCOMPARE(form->btnOk->text(), QString("确定"));
        }
    }

    // The program's own texts reach a window named after its section.
    void defaultTranslatorUsesTheProgramsTexts() {
        LanguageGuard guard;
        g_CurLanguage = Lang_EN;
        TCommLangForm form;
        form.setObjectName("FrmProgress");
        auto* label = new QLabel(&form);
        label->setObjectName("lblDescFileName");
        auto* button = new QPushButton(&form);
        button->setObjectName("btnStop");
        form.ensurePolished();
        QStringList lines, section;
        // Reads the program's English catalogue directly, so the test checks the controls against
        // whatever that section holds rather than hard-coded words. The final check rules out a
        // match on an empty value.
        QVERIFY(TTransLang::LoadResourceLines("EN", lines));
        QVERIFY(TTransLang::GetSection(lines, "FrmProgress", section));
        QVERIFY(section.contains("lblDescFileNameText=" + label->text()));
        QVERIFY(section.contains("btnStopText=" + button->text()));
        QVERIFY(!button->text().isEmpty());
    }

    void escapeClosesFromAnyControl_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("closes");
        QTest::newRow("edit") << "edtName" << false << true;
        QTest::newRow("button") << "btnOk" << false << true;
        QTest::newRow("window") << "" << false << true;
        QTest::newRow("window that wants Esc") << "edtName" << true << false;
    }

    void escapeClosesFromAnyControl() {
        QFETCH(QString, focus);
        QFETCH(bool, keep);
        QFETCH(bool, closes);
        SampleForm form;
        form.keepOnEsc = keep;
        Show(form);
        // An empty focus sends the key to the form itself.
        QWidget* target = focus.isEmpty() ? &form : form.findChild<QWidget*>(focus);
        QVERIFY(target);
        form.edtName->setText("typed");
        QTest::keyClick(target, Qt::Key_Escape);
        // However many controls the key passes through, EscapePressed runs once.
        QCOMPARE(form.escapes, 1);
        QCOMPARE(form.isVisible(), !closes);
        // Swallowed: the edit never saw the key.
        QCOMPARE(form.edtName->text(), QString("typed"));
    }

    // Esc in the other window closes only that window and calls no EscapePressed here. Shift+Esc
    // and ordinary letters close nothing.
    void escapeInAnotherWindowLeavesThisOne() {
        SampleForm form, other;
        Show(form);
        Show(other);
        QTest::keyClick(other.edtName, Qt::Key_Escape);
        QVERIFY(form.isVisible());
        QVERIFY(!other.isVisible());
        QCOMPARE(form.escapes, 0);
        // Keys other than a plain Esc do nothing of the kind.
        QTest::keyClick(form.edtName, Qt::Key_Escape, Qt::ShiftModifier);
        QTest::keyClick(form.edtName, Qt::Key_A);
        QVERIFY(form.isVisible());
    }

    // Passive parts move the window: the surface, labels, plain images, group boxes, frames and
    // tab pages. Controls with a press of their own do not: the clicking image, the link label,
    // the button and the edit. With drag off, nothing moves it.
    void dragRules_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("drag");
        QTest::addColumn<bool>("moves");
        QTest::newRow("surface") << "" << true << true;
        QTest::newRow("label") << "lblTitle" << true << true;
        QTest::newRow("image") << "imgPicture" << true << true;
        QTest::newRow("group box") << "grpOptions" << true << true;
        QTest::newRow("panel") << "pnlBottom" << true << true;
        QTest::newRow("tab page") << "tsGeneral" << true << true;
        QTest::newRow("image with a click") << "imgOpen" << true << false;
        QTest::newRow("link label") << "lblLink" << true << false;
        QTest::newRow("button") << "btnOk" << true << false;
        QTest::newRow("edit") << "edtName" << true << false;
        QTest::newRow("surface, drag off") << "" << false << false;
        QTest::newRow("label, drag off") << "lblTitle" << false << false;
    }

    void dragRules() {
        QFETCH(QString, target);
        QFETCH(bool, drag);
        QFETCH(bool, moves);
        SampleForm form(drag);
        form.move(60, 50);
        Show(form);
        form.tabs->setCurrentIndex(0);
        QWidget* w = target.isEmpty() ? &form : form.findChild<QWidget*>(target);
        QVERIFY(w && w->isVisible());
        const QPoint at = target.isEmpty() ? QPoint(380, 100) : QPoint(4, 4);
        // Confirms the press lands where intended: on the form itself for the empty point,
        // otherwise on the target.
        QCOMPARE(form.childAt(w->mapTo(&form, at)), target.isEmpty() ? nullptr : w);
        const QPoint start = form.pos();
        // Positions are local, as the test tool sends them: a window that follows the
        // pointer keeps it at the same local point.
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        QTest::mouseMove(w, at + QPoint(30, 20));
        // The window moves by the pointer's local offset from the press point. After (30, 20) and
        // then (15, 5) from the same point, it ends at start plus (45, 25).
        QCOMPARE(form.pos(), moves ? start + QPoint(30, 20) : start);
        const QPoint moved = form.pos();
        QTest::mouseMove(w, at + QPoint(15, 5));
        QCOMPARE(form.pos(), moves ? moved + QPoint(15, 5) : start);
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
        const QPoint end = form.pos();
        // Moving on after the release no longer drags.
        QTest::mouseMove(w, at + QPoint(5, 5));
        QCOMPARE(form.pos(), end);
        // A press on the clicking image still reaches it once, though it does not move the window.
        if (target == "imgOpen")
            QCOMPARE(form.imgOpen->clicks, 1);
    }

    void turningDragOffEndsAMove() {
        SampleForm form(true);
        form.move(60, 50);
        Show(form);
        QTest::mousePress(form.lblTitle, Qt::LeftButton, {}, QPoint(4, 4));
        // Turning dragging off in the middle of a press stops the drag already under way, and the
        // flag stays off after the release.
        form.SetMouseDownToMoveClient(false);
        QTest::mouseMove(form.lblTitle, QPoint(40, 40));
        QCOMPARE(form.pos(), QPoint(60, 50));
        QTest::mouseRelease(form.lblTitle, Qt::LeftButton, {}, QPoint(40, 40));
        QVERIFY(!form.property("bMouseDownToMoveClient").toBool());
    }

    void placedAtTheCentreUnlessMoved() {
        SampleForm centred, placed;
        placed.move(7, 9);
        Show(centred);
        Show(placed);
        const QRect area = centred.screen()->availableGeometry();
        // Up to 2 pixels of distance between the centres is allowed for rounding when the window
        // is centred on the screen's available area.
        QVERIFY((centred.geometry().center() - area.center()).manhattanLength() <= 2);
        QCOMPARE(placed.pos(), QPoint(7, 9));
    }
};

QTEST_MAIN(CommLangFormTest)
#include "comm_lang_form_test.moc"

/*
 * Checks TranslateWidget, which looks up the section named after a window's object name and
 * applies each "component+suffix=value" line to the child with that object name. The suffix picks
 * what changes: text, tooltip, width or left offset, column, list or status bar entries, tab text.
 * Numeric amounts are added to the current geometry instead of replacing it. It also sets the
 * language's font family and size on the window and the translated children. A bad amount stops it
 * partway with an error, and one further test feeds it the built-in English text for a real window
 * name.
 */
#include "app/gui/FormTranslator.h"
#include "settings/Obj_TransLang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>

using namespace qv;

namespace {

// The first section belongs to another window and must be ignored. "#$" becomes a line break in
// the memo. "|" separates entries, and missing entries keep their old text. lblGone has no
// matching widget.
const QStringList kSection = {
    "[FrmOther]",
    "lblTitleText=belongs to another window",
    "[End]",
    "[FrmTest]",
    "FrmTestText=Login",
    "lblTitleText=Login Password",
    "lblTitleHint=The title",
    "edtMailText=Email Address",
    "edtMailHint=Where the password goes",
    "grpOptionsText=Options",
    "chkStayText=Stay on top",
    "btnOkText=OK",
    "btnOkWidt=20",
    "btnOkLeft=-5",
    "lvListColu=Name|Path|",
    "tblRecentColu=When|",
    "cmbModeComb=Normal|High|Highest|",
    "sbMainSBar=Ready|3 folders|",
    "mnuMainColu=File|Help|",
    "memoInfoText=first#$second",
    "tsAboutText=About",
    "lblVersionText=Version[Version] (old)",
    "lblWrapText=a long text",
    "lblGoneText=nothing is called so",
    "[End]",
};

// A small window of plain widgets, named the way the program names its controls.
struct TestWindow {
    // The children are parented to this widget and deleted with it, so only the window needs an
    // owner.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLabel* lblTitle;
    QLineEdit* edtMail;
    QGroupBox* grpOptions;
    QCheckBox* chkStay;
    QPushButton* btnOk;
    QTreeWidget* lvList;
    QTableWidget* tblRecent;
    QComboBox* cmbMode;
    QStatusBar* sbMain;
    QLabel* panel0;
    QLabel* panel1;
    QMenuBar* mnuMain;
    QPlainTextEdit* memoInfo;
    QTabWidget* tabs;
    QWidget* tsGeneral;
    QWidget* tsAbout;
    QLabel* lblVersion;
    QLabel* lblWrap;

    // Creates a T under the given parent, or under the window, and names it. The object name is
    // the only way the translator finds it.
    template <class T> T* add(const char* name, QWidget* parent = nullptr) {
        T* w = new T(parent ? parent : window.get());
        w->setObjectName(name);
        return w;
    }

    TestWindow() {
        window->setObjectName("FrmTest");
        lblTitle = add<QLabel>("lblTitle");
        QFont bold = lblTitle->font();
        bold.setBold(true);
        lblTitle->setFont(bold);
        edtMail = add<QLineEdit>("edtMail");
        grpOptions = add<QGroupBox>("grpOptions");
        chkStay = add<QCheckBox>("chkStay", grpOptions);
        btnOk = add<QPushButton>("btnOk");
        // With btnOkWidt=20 and btnOkLeft=-5, a first pass gives (95, 40, 100, 25).
        btnOk->setGeometry(100, 40, 80, 25);
        lvList = add<QTreeWidget>("lvList");
        // Three columns but only two names in the line, so the third header keeps "c".
        lvList->setColumnCount(3);
        lvList->setHeaderLabels({"a", "b", "c"});
        tblRecent = add<QTableWidget>("tblRecent");
        tblRecent->setColumnCount(2);
        cmbMode = add<QComboBox>("cmbMode");
        cmbMode->addItems({"x", "y", "z"});
        // The translator replaces the items, and this choice of index 2 must survive it.
        cmbMode->setCurrentIndex(2);
        sbMain = add<QStatusBar>("sbMain");
        // The panels have no names. The sbMainSBar entries are matched by order: the normal widget
        // first, then the permanent one.
        panel0 = new QLabel("p0");
        panel1 = new QLabel("p1");
        sbMain->addWidget(panel0);
        sbMain->addPermanentWidget(panel1);
        mnuMain = add<QMenuBar>("mnuMain");
        mnuMain->addMenu("f");
        mnuMain->addMenu("h");
        // Three menus but two names, so "extra" stays as it is.
        mnuMain->addMenu("extra");
        memoInfo = add<QPlainTextEdit>("memoInfo");
        tabs = add<QTabWidget>("tabs");
        // The tab widget's pages are named, and tsAboutText sets the tab text of its page.
        tsGeneral = new QWidget;
        tsGeneral->setObjectName("tsGeneral");
        tsAbout = new QWidget;
        tsAbout->setObjectName("tsAbout");
        tabs->addTab(tsGeneral, "general");
        tabs->addTab(tsAbout, "about");
        lblVersion = add<QLabel>("lblVersion");
        lblWrap = add<QLabel>("lblWrap");
        lblWrap->setWordWrap(true);
    }
};

} // namespace

class FormTranslatorTest : public QObject {
    Q_OBJECT

private slots:
    void appliesEveryKindOfLine() {
        TestWindow w;
        TTransLang lang("6.21", false, Lang_EN, kSection);
        QVERIFY(TranslateWidget(lang, w.window.get()));

        QCOMPARE(w.window->windowTitle(), QString("Login"));
        QCOMPARE(w.lblTitle->text(), QString("Login Password"));
        QCOMPARE(w.lblTitle->toolTip(), QString("The title"));
        QCOMPARE(w.edtMail->text(), QString("Email Address"));
        QCOMPARE(w.edtMail->toolTip(), QString("Where the password goes"));
        QCOMPARE(w.grpOptions->title(), QString("Options"));
        QCOMPARE(w.chkStay->text(), QString("Stay on top"));
        QCOMPARE(w.btnOk->text(), QString("OK"));
        QCOMPARE(w.btnOk->geometry(), QRect(95, 40, 100, 25));
        QCOMPARE(w.lvList->headerItem()->text(0), QString("Name"));
        QCOMPARE(w.lvList->headerItem()->text(1), QString("Path"));
        QCOMPARE(w.lvList->headerItem()->text(2), QString("c"));
        QCOMPARE(w.tblRecent->model()->headerData(0, Qt::Horizontal).toString(), QString("When"));
        QCOMPARE(w.cmbMode->count(), 3);
        QCOMPARE(w.cmbMode->itemText(0), QString("Normal"));
        QCOMPARE(w.cmbMode->itemText(2), QString("Highest"));
        QCOMPARE(w.cmbMode->currentIndex(), 2);
        QCOMPARE(w.panel0->text(), QString("Ready"));
        QCOMPARE(w.panel1->text(), QString("3 folders"));
        const QList<QAction*> menus = w.mnuMain->actions();
        QCOMPARE(menus[0]->text(), QString("File"));
        QCOMPARE(menus[1]->text(), QString("Help"));
        QCOMPARE(menus[2]->text(), QString("extra"));
        QCOMPARE(w.memoInfo->toPlainText(), QString("first\nsecond"));
        QCOMPARE(w.tabs->tabText(0), QString("general"));
        QCOMPARE(w.tabs->tabText(1), QString("About"));
        // The line "Version[Version] (old)" with version "6.21" must come out as "Version 6.21".
        QCOMPARE(w.lblVersion->text(), QString("Version 6.21"));
        QCOMPARE(w.lblWrap->text(), QString("a long text"));
    }

    // A second pass adds the amounts again: width 80 + 20 + 20 = 120, left 100 - 5 - 5 = 90. The
    // combo keeps the index the user chose in between.
    void amountsAddUpAndComboKeepsItsChoice() {
        TestWindow w;
        TTransLang lang("6.21", false, Lang_EN, kSection);
        QVERIFY(TranslateWidget(lang, w.window.get()));
        w.cmbMode->setCurrentIndex(1);
        QVERIFY(TranslateWidget(lang, w.window.get()));
        QCOMPARE(w.btnOk->geometry(), QRect(90, 40, 120, 25));
        QCOMPARE(w.cmbMode->count(), 3);
        QCOMPARE(w.cmbMode->currentIndex(), 1);
    }

    void fontOfTheLanguage_data() {
        QTest::addColumn<int>("language");
        // One row per language, named by its code.
        for (int n = 0; n < LanguageCount; ++n)
            QTest::newRow(LanguageInfo(n).code.toLatin1().constData()) << n;
    }

    void fontOfTheLanguage() {
        QFETCH(int, language);
        const TLanguageInfo& info = LanguageInfo(language);
        // The family is one this system really has, not a silent fallback.
        QVERIFY2(QFontDatabase::hasFamily(info.fontFamily), qPrintable(info.fontFamily));
        TestWindow w;
        TTransLang lang("6.21", false, TLanguage(language), kSection);
        QVERIFY(TranslateWidget(lang, w.window.get()));
        QCOMPARE(w.window->font().family(), info.fontFamily);
        QCOMPARE(w.window->font().pointSize(), info.fontSize);
        // Translated components take the family and keep their own size and style.
        for (QWidget* child : {static_cast<QWidget*>(w.lblTitle), static_cast<QWidget*>(w.edtMail),
                               static_cast<QWidget*>(w.btnOk)}) {
            QCOMPARE(child->font().family(), info.fontFamily);
            QCOMPARE(child->font().pointSize(), info.fontSize);
        }
        // The bold set in the constructor survives the change of family and size.
        QVERIFY(w.lblTitle->font().bold());
    }

    void switchingLanguageTwiceLeavesTheLast() {
        TestWindow w;
        const QStringList english = {"[FrmTest]", "lblTitleText=Title", "btnOkWidt=4",
                                     "edtMailHint=Mail", "[End]"};
        const QStringList korean = {"[FrmTest]", "lblTitleText=제목", "btnOkWidt=4",
                                    "edtMailHint=메일", "[End]"};
        TTransLang en("6.21", false, Lang_EN, english);
        TTransLang ko("6.21", false, Lang_KO, korean);
        // A field with a family of its own, set before any translation.
        QFont mono = w.edtMail->font();
        // This family is set before any pass and must be replaced with the language's family every
        // time.
        mono.setFamily("DejaVu Sans Mono");
        w.edtMail->setFont(mono);
        int rounds = 0;
        // Korean, then English, then Korean, so each check follows a real change of language and
        // font size.
        for (TTransLang* lang : {&ko, &en, &ko}) {
            QVERIFY(TranslateWidget(*lang, w.window.get()));
            ++rounds;
            // The label follows every change of the window's size, not only the first.
            const TLanguageInfo& info = LanguageInfo(lang->Language());
            QCOMPARE(w.window->font().pointSize(), info.fontSize);
            QCOMPARE(w.lblTitle->font().pointSize(), info.fontSize);
            QCOMPARE(w.lblTitle->font().family(), info.fontFamily);
            QCOMPARE(w.edtMail->font().family(), info.fontFamily);
            QCOMPARE(w.edtMail->font().pointSize(), info.fontSize);
        }
        QCOMPARE(w.lblTitle->text(), QString("제목"));
        // Each of the three passes adds 4, so the width is 80 + 3 * 4 = 92.
        QCOMPARE(w.btnOk->width(), 80 + rounds * 4);
    }

    void badAmountStopsTheTranslation() {
        TestWindow w;
        TTransLang lang(
            "6.21", false, Lang_EN,
            {"[FrmTest]", "lblTitleText=before", "btnOkLeft=left", "chkStayText=after", "[End]"});
        QVERIFY(!TranslateWidget(lang, w.window.get()));
        // The error text quotes the bad value.
        QVERIFY(lang.ErrorText().contains("'left'"));
        QCOMPARE(w.lblTitle->text(), QString("before"));
        QCOMPARE(w.chkStay->text(), QString());
        QCOMPARE(w.btnOk->geometry(), QRect(100, 40, 80, 25));
    }

    void builtInLanguageSectionReachesAWindowOfThatName() {
        // The English login window: its labels and buttons, as the shipped text names them.
        QWidget window;
        window.setObjectName("FrmLoginPwd");
        QStringList section;
        QStringList lines;
        QVERIFY(TTransLang::LoadResourceLines("EN", lines));
        QVERIFY(TTransLang::GetSection(lines, "FrmLoginPwd", section));
        QList<QLabel*> targets;
        // Makes one label for each Caption line that does not name the form itself. These are the
        // targets the built-in text must reach.
        for (const QString& line : section) {
            TTransEntry entry;
            if (!TTransLang::ParseFormLine(line, "6.21", entry) || entry.suffix != "Caption" ||
                entry.component.contains("Frm"))
                continue;
            auto* label = new QLabel(&window);
            label->setObjectName(entry.component);
            targets << label;
        }
        QVERIFY(!targets.isEmpty());
        // No lines are passed here, so the translation uses the built-in English text. Every label
        // made above must end up with some text.
        TTransLang lang("6.21", false, Lang_EN);
        QVERIFY(TranslateWidget(lang, &window));
        for (QLabel* label : targets)
            QVERIFY2(!label->text().isEmpty(), qPrintable(label->objectName()));
    }
};

QTEST_MAIN(FormTranslatorTest)
#include "form_translator_test.moc"

/*
 * Qt Test cases for the settings window TFrmSetting. Tests keep their settings in a file inside a
 * temporary folder, open the window over them, and drive its controls with mouse clicks, keys or
 * direct setters. They then check what the controls show, and many also check what a second
 * TConfig reads back from the file. Settings owns the folder, the ini object and the config, in
 * that construction order. Window wraps the form and swaps its menu-entry run for a recorder,
 * while TOneVolume and TProgramSystem replace single parts of the Linux platform. Dialogs the
 * window opens are answered by TWhenShown drivers and Answers objects set up before the click that
 * opens them, and cleanup puts English back after each test.
 */
#include "app/gui/SettingSearchPage.h"
#include "app/gui/fChangePassword.h"
#include "app/gui/fIconPicker.h"
#include "app/gui/fMsgDialog.h"
#include "app/gui/fSetting.h"
#include "crypto/Obj_Encryption.h"
#include "settings/Obj_IniInfo.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace qv;

namespace {

// A fixed day number handed to every TConfig built here, so the form's config and every Reread
// config see the same day whenever the test runs.
const qint32 kToday = DayNumber(QDate(2026, 12, 13));

// Settings in a file of their own.
struct Settings {
    // Declared first because members are built in declaration order and both ini and config use
    // the folder's path; it is also destroyed last.
    QTemporaryDir folder;
    // The ini object works on a file in the temporary folder, so no test touches the user's real
    // settings.
    TIniInfo ini{*LinuxPlatform().files, folder.filePath(SettingsFileBaseName), SettingsSection};
    // The config reads and writes through the ini above, so it must not outlive this struct.
    TConfig config{&ini, QStringLiteral("quillvault"), kToday};
    // OK loads the stored language; without one that would be Simplified Chinese.
    Settings() { config.SetLanguage(Lang_EN); }
    QString FileName() const { return folder.filePath(SettingsFileBaseName); }
    // Returns an empty array when the file cannot be opened, so a comparison of two reads still
    // works before anything has been written.
    QByteArray FileText() const {
        QFile f(FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The settings as a later start of the program reads them.
    std::unique_ptr<TConfig> Reread() {
        // Builds a second TConfig over the same ini object, so a test compares against what was
        // written, not against values the form's own config holds in memory.
        return std::make_unique<TConfig>(&ini, QStringLiteral("quillvault"), kToday);
    }
};

// One volume, a folder of the test's, so a search walks only that.
class TOneVolume : public IVolumes {
public:
    // The root is the only path this volume set ever reports.
    explicit TOneVolume(QString root) : m_root(std::move(root)) {}
    QString fileSystemName(const QString&) override { return QStringLiteral("EXT4"); }
    // Reports 1 << 30 (1073741824) free bytes and success for any path.
    bool freeBytes(const QString&, qint64& bytes) override {
        bytes = 1 << 30;
        return true;
    }
    // Every path maps to the test folder as its mount point.
    QString mountPointOf(const QString&) override { return m_root; }
    // One mount only, so the search page's drive list offers only the test folder, as checked in
    // closingDuringASearchWaitsForItsEnd.
    QList<MountInfo> mounts() override {
        return {{m_root, QStringLiteral("EXT4"), QStringLiteral("test"), QString()}};
    }
    bool shortNamesEnabled() override { return true; }

private:
    QString m_root;
};

// The running program is a script of the test's.
struct TProgramSystem : ISystem {
    // The path returned by programPath; tests set it to a script they wrote, or to a path where no
    // file was written.
    QString program;
    QString tempPath() override { return QDir::tempPath() + "/"; }
    QString programPath() override { return program; }
    QString homePath() override { return QDir::homePath(); }
    QString configPath() override { return QDir::tempPath(); }
    QString dataPath() override { return QDir::tempPath(); }
    QString statePath() override { return QDir::tempPath(); }
    // No runtime folder is reported.
    QString runtimePath() override { return QString(); }
    QString desktopPath() override { return QDir::homePath(); }
    bool isSystemFolder(const QString&) override { return false; }
    bool is64Bit() override { return true; }
};

// A settings window whose menu-entry runs are recorded and succeed unless told otherwise.
struct Window {
    TFrmSetting form;
    // One entry per call to RunMenuCommand, holding the argument list exactly as it was passed.
    QList<QStringList> runs;
    // Returned from each recorded run; the lambda reads it at call time, so it can be set after
    // the window is built.
    bool runSucceeds = true;
    explicit Window(TConfig& config) : form(config, LinuxPlatform()) { Init(); }
    // The extra level argument opens the unprotect variant of the form, for which FromUnprotect()
    // returns true in the tests below.
    Window(TConfig& config, int recordedLevel) : form(config, LinuxPlatform(), recordedLevel) {
        Init();
    }
    void Init() {
        // Replaced before show() so no test through Window starts a program; the lambda captures
        // this, so the Window has to stay where it was built while the form can still call it.
        form.RunMenuCommand = [this](const QStringList& arguments) {
            runs.append(arguments);
            return runSucceeds;
        };
        // Shown so that visibility, focus and geometry checks act on a real window.
        form.show();
    }
};

// Messages may hold CRLF line ends; tests compare after turning each "\r\n" into "\n", so "a\r\nb"
// becomes "a\nb".
QString Plain(QString text) {
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The combo items carry leading spaces before the language name, so only a match on the end of the
// text finds them; an unknown name gives -1, which clears the selection.
void ChooseLanguage(TFrmSetting& form, TLanguage language) {
    form.cbbLanguage->setCurrentIndex(
        form.cbbLanguage->findText(LanguageNameOf(language), Qt::MatchEndsWith));
}

} // namespace

// QtTest runs each private slot as a test, calling initTestCase once first and cleanup after every
// test.
class SettingTest : public QObject {
    Q_OBJECT

private slots:
    // Sets English once so every caption and message compared below is the English text.
    void initTestCase() { ChangeLanguage(Lang_EN); }
    // A test that switched the language (the French one below) would otherwise leave later tests
    // comparing against French captions.
    void cleanup() {
        if (g_CurLanguage != Lang_EN)
            ChangeLanguage(Lang_EN);
    }

    // Each value is set on the config before the form is built, and each must show up in its
    // control; the stored German language only selects the combo item, since the tab captions are
    // still English.
    void opensWithTheStoredSettings() {
        Settings s;
        s.config.SetRightMenuLock(true);
        s.config.SetRightMenuText("Lock it");
        s.config.SetStrength(EM_Scramble);
        s.config.SetShowLockSign(false);
        s.config.SetCopyItseltToTarget(false);
        s.config.SetLanguage(Lang_GE);
        Window w(s.config);
        QCOMPARE(w.form.CurrentPage(), 0);
        QVERIFY(w.form.tsGeneral->isChecked());
        QCOMPARE(w.form.tsGeneral->text(), QString("General"));
        QCOMPARE(w.form.tsSearch->text(), QString("Search"));
        // The strength combo index equals the enum value, so EM_Scramble doubles as the item
        // index.
        QCOMPARE(w.form.ComboStrength->currentIndex(), int(EM_Scramble));
        QCOMPARE(w.form.ComboStrength->count(), 3);
        // Items are indented with six spaces, the same padding the language combo uses.
        QCOMPARE(w.form.ComboStrength->itemText(2), "      " + Combo_Item_ModeHighest);
        QVERIFY(!w.form.chkShowLockSign->isChecked());
        QVERIFY(!w.form.chkCopyItseltToTarget->isChecked());
        QVERIFY(w.form.chkRightMenu->isChecked());
        QVERIFY(w.form.edtRightMenu->isEnabled());
        QCOMPARE(w.form.edtRightMenu->text(), QString("Lock it"));
        QCOMPARE(w.form.cbbLanguage->count(), LanguageCount);
        for (int i = 0; i < LanguageCount; ++i)
            QCOMPARE(w.form.cbbLanguage->itemText(i), "      " + LanguageNameOf(i));
        QCOMPARE(w.form.cbbLanguage->currentIndex(), int(Lang_GE));
        // With no icon file stored, the recommended-icon radio button starts checked.
        QVERIFY(w.form.rbSelectRecIcon->isChecked());
        QVERIFY(!w.form.chkLoginPwd->isChecked());
        QVERIFY(!w.form.btnChangeLoginPwd->isEnabled());
        QCOMPARE(w.form.lblLinuxFolderIcon->text(), Msg_Qv_LinuxFolderIcon);
        QCOMPARE(w.form.btnChooseIcon->text(), Msg_Qv_ChooseIcon);
        QCOMPARE(w.form.FolderIconName(), QString(DefaultFolderIconName));
    }

    // The selected tab button must draw dark pixels (its caption) and the other tab none, only
    // light ones; this is checked on page 0, then 1, then 0 again, so switching back is covered.
    void theSelectedTabHasTheBlackCaption() {
        Settings s;
        Window w(s.config);
        // Opaque pixels of a tab button that are near black or near white.
        const auto count = [](QWidget* tab, bool dark) {
            // grab() renders the widget, and ARGB32 gives every pixel an alpha channel for the
            // test below.
            const QImage image = tab->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    // Pixels with alpha below 200 are skipped, so soft, partly transparent edges
                    // count as neither dark nor light.
                    if (qAlpha(p) < 200)
                        continue;
                    const int high = qMax(qRed(p), qMax(qGreen(p), qBlue(p)));
                    const int low = qMin(qRed(p), qMin(qGreen(p), qBlue(p)));
                    // Dark means the brightest channel is under 60 and light means the darkest is
                    // over 230; for example (40,50,55) is dark, (240,235,250) light, and
                    // (128,128,128) neither. The bool adds 0 or 1.
                    n += dark ? high < 60 : low > 230;
                }
            return n;
        };
        for (int page : {0, 1, 0}) {
            w.form.SelectPage(page);
            QAbstractButton* selected = page ? w.form.tsSearch : w.form.tsGeneral;
            QAbstractButton* other = page ? w.form.tsGeneral : w.form.tsSearch;
            // Focus is taken off both buttons so that both grabs are made in the same unfocused
            // state.
            other->clearFocus();
            selected->clearFocus();
            QVERIFY(count(selected, true) > 0);
            QCOMPARE(count(other, true), 0);
            QVERIFY(count(other, false) > 0);
            // The stacked widget, found by its object name, must show the same page as the tab
            // row.
            QCOMPARE(w.form.findChild<QStackedWidget*>("pcSetting")->currentIndex(), page);
        }
    }

    // The menu check box enables its caption field and label; both a mouse click and Space on the
    // focused box toggle it.
    void menuBoxEnablesItsText() {
        Settings s;
        Window w(s.config);
        QVERIFY(!w.form.edtRightMenu->isEnabled());
        QVERIFY(!w.form.lblRMenuText->isEnabled());
        QTest::mouseClick(w.form.chkRightMenu, Qt::LeftButton);
        QVERIFY(w.form.edtRightMenu->isEnabled());
        QVERIFY(w.form.lblRMenuText->isEnabled());
        w.form.chkRightMenu->setFocus();
        QTest::keyClick(w.form.chkRightMenu, Qt::Key_Space);
        QVERIFY(!w.form.edtRightMenu->isEnabled());
    }

    // Each row gives the stored pair, the pair left in the window, and the expected run arguments;
    // an empty list means OK must start no run.
    void okRunsTheMenuEntryOnlyForAChangedPair_data() {
        QTest::addColumn<bool>("lockBefore");
        QTest::addColumn<QString>("textBefore");
        QTest::addColumn<bool>("lockAfter");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<QStringList>("expected"); // empty: no run
        QTest::newRow("nothing changed")
            << false << "Kestrine" << false << "Kestrine" << QStringList();
        QTest::newRow("nothing changed, entry on")
            << true << "Lock" << true << "Lock" << QStringList();
        QTest::newRow("only a new caption, box off") << false << "Kestrine" << false << "Vault"
                                                     << QStringList{"RightClickMenu", "0", "Vault"};
        QTest::newRow("box turned on") << false << "Kestrine" << true << "Kestrine"
                                       << QStringList{"RightClickMenu", "1", "Kestrine"};
        QTest::newRow("box turned off") << true << "Kestrine" << false << "Kestrine"
                                        << QStringList{"RightClickMenu", "0", "Kestrine"};
        // Each space becomes "##", so the two spaces in "Lock  this folder" become "####" and give
        // "Lock####this##folder".
        QTest::newRow("spaces travel as ##")
            << false << "Kestrine" << true << "Lock  this folder"
            << QStringList{"RightClickMenu", "1", "Lock####this##folder"};
        QTest::newRow("caption emptied")
            << true << "Kestrine" << true << "" << QStringList{"RightClickMenu", "1", ""};
        // "Lock " differs from "Lock", so a run with "Lock##" is expected, although the file later
        // gives back "Lock" once the space is trimmed.
        QTest::newRow("a trailing space is a change")
            << true << "Lock" << true << "Lock " << QStringList{"RightClickMenu", "1", "Lock##"};
    }
    void okRunsTheMenuEntryOnlyForAChangedPair() {
        QFETCH(bool, lockBefore);
        QFETCH(QString, textBefore);
        QFETCH(bool, lockAfter);
        QFETCH(QString, textAfter);
        QFETCH(QStringList, expected);
        Settings s;
        s.config.SetRightMenuLock(lockBefore);
        s.config.SetRightMenuText(textBefore);
        Window w(s.config);
        // Clicks only when the box differs from the wanted state, so one click always lands on
        // lockAfter.
        if (w.form.chkRightMenu->isChecked() != lockAfter)
            QTest::mouseClick(w.form.chkRightMenu, Qt::LeftButton);
        // Typed, then erased and typed again where it ends the same: only the end counts.
        w.form.edtRightMenu->setText(textAfter + "x");
        // Only the text left in the field when OK is pressed is compared with the stored caption.
        w.form.edtRightMenu->setText(textAfter);
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(w.form.ModalResult(), int(mrOk));
        QVERIFY(!w.form.isVisible());
        // At most one run per OK, and none when neither the box nor the caption changed.
        QCOMPARE(w.runs.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(w.runs.first(), expected);
        // The form's config keeps the exact text, with any trailing space, while the reread value
        // below is trimmed.
        QCOMPARE(s.config.RightMenuText(), textAfter);
        // The settings file keeps no spaces at the ends of a value.
        const auto again = s.Reread();
        QCOMPARE(again->RightMenuLock(), lockAfter);
        QCOMPARE(again->RightMenuText(), textAfter.trimmed());
    }

    // A failed menu run gives one error message, yet the window still closes with OK and the other
    // changes are written.
    void aFailedMenuRunIsReportedOnceAndTheSettingsStillStored() {
        Settings s;
        // Built before the window; its seen list is read below as pairs of message kind and text.
        Answers answers;
        Window w(s.config);
        // Set after construction, which works because the recording lambda reads the flag on each
        // call.
        w.runSucceeds = false;
        QTest::mouseClick(w.form.chkRightMenu, Qt::LeftButton);
        // A second, unrelated change, to show that it is stored even though the run failed.
        QTest::mouseClick(w.form.chkShowLockSign, Qt::LeftButton);
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(w.runs.size(), 1);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen.first().first, mkError);
        QCOMPARE(answers.seen.first().second, Msg_Qv_MenuEntryFailed);
        QCOMPARE(w.form.ModalResult(), int(mrOk));
        const auto again = s.Reread();
        QVERIFY(again->RightMenuLock());
        QVERIFY(!again->ShowLockSign());
    }

    // Each row gives the line the script runs after recording its arguments; "kill -9 $$" ends the
    // shell by a signal, and an empty row writes no file at all, so the program cannot start.
    void theDefaultRunStartsTheProgramAndReadsItsExit_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ok");
        QTest::newRow("exit 0") << "exit 0" << true;
        QTest::newRow("exit 1") << "exit 1" << false;
        QTest::newRow("killed") << "kill -9 $$" << false;
        QTest::newRow("cannot start") << "" << false;
    }
    void theDefaultRunStartsTheProgramAndReadsItsExit() {
        QFETCH(QString, script);
        QFETCH(bool, ok);
        // A stand-in for the program that records its arguments, one a line.
        QTemporaryDir dir;
        const QString program = dir.filePath("quillvault");
        const QString record = dir.filePath("args");
        if (!script.isEmpty()) {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The script writes each argument on its own line to the record file, then runs the
            // row's line; %1 and %2 are filled by arg() with the record path and that line.
            f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n")
                        .arg(record, script)
                        .toUtf8());
            f.close();
            // Without the owner execute bit the script could not be started directly.
            QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        }
        TProgramSystem system;
        system.program = program;
        Platform platform = LinuxPlatform();
        // Only the system part is swapped, so programPath returns the script while everything else
        // stays the Linux platform.
        platform.system = &system;
        Settings s;
        Answers answers;
        // Built directly rather than through Window, so the form keeps its own RunMenuCommand,
        // which starts the program from programPath.
        TFrmSetting form(s.config, platform);
        form.show();
        QTest::mouseClick(form.chkRightMenu, Qt::LeftButton);
        form.edtRightMenu->setText("My vault");
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QCOMPARE(form.ModalResult(), int(mrOk));
        // Exit code 0 counts as success with no message; a non-zero exit, a kill or a failed start
        // each give exactly one message.
        QCOMPARE(answers.seen.size(), ok ? 0 : 1);
        if (!script.isEmpty()) {
            QFile f(record);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The arguments are recorded before the row's line runs, so they are checked even for
            // failing scripts; "My vault" arrives as "My##vault".
            QCOMPARE(QString::fromUtf8(f.readAll()), QString("RightClickMenu\n1\nMy##vault\n"));
        }
    }

    // When the settings file cannot be written, the error names the file and the window stays open
    // with no result.
    void aRefusedWriteIsShownAndTheWindowStaysOpen() {
        Settings s;
        QFile folder(s.folder.path());
        const QFile::Permissions before = folder.permissions();
        // Leaving only read and execute for the owner stops the settings file from being created
        // in the folder.
        QVERIFY(folder.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        // Restores the folder's permissions on every exit from the test, including QSKIP and
        // failed checks, so QTemporaryDir can remove the folder afterwards.
        struct Restore {
            QFile& f;
            QFile::Permissions p;
            ~Restore() { f.setPermissions(p); }
        } restore{folder, before};
        // Root, or a file system that ignores mode bits, could still write, which would make the
        // check meaningless.
        if (QFileInfo(s.folder.path()).isWritable() || ::geteuid() == 0)
            QSKIP("the file system lets this user write anyway");
        Answers answers;
        Window w(s.config);
        QTest::mouseClick(w.form.chkShowLockSign, Qt::LeftButton);
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen.first().first, mkError);
        // VERIFY2 prints the whole message when the file name is missing from it.
        QVERIFY2(answers.seen.first().second.contains(s.FileName()),
                 qPrintable(answers.seen.first().second));
        QVERIFY(w.form.isVisible());
        // mrNone means no result was set, so the window is still open for another try.
        QCOMPARE(w.form.ModalResult(), int(mrNone));
        // The language stays English when nothing could be saved.
        QCOMPARE(g_CurLanguage, Lang_EN);
    }

    // The script sleeps for 0.4 seconds; a 20 ms timer fires while OK waits for it, which shows
    // that events keep running during the wait and lets the test try to close the window
    // meanwhile.
    void theWindowStaysAliveButUnmovedWhileTheRunIsAwaited() {
        QTemporaryDir dir;
        const QString program = dir.filePath("quillvault");
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nsleep 0.4\nexit 0\n");
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner));
        TProgramSystem system;
        system.program = program;
        Platform platform = LinuxPlatform();
        platform.system = &system;
        Settings s;
        Answers answers;
        TFrmSetting form(s.config, platform);
        form.show();
        int ticks = 0;
        bool visibleMeanwhile = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            // Cancel, Esc and a second OK while the run is awaited change nothing.
            if (ticks++ == 0) {
                QTest::mouseClick(form.btnCancel, Qt::LeftButton);
                QTest::keyClick(form.edtRightMenu, Qt::Key_Escape);
                QTest::mouseClick(form.btnOK, Qt::LeftButton);
                // The frame's close button has no member of its own, so it is looked up by its
                // object name.
                QTest::mouseClick(form.findChild<QAbstractButton*>("btnFrameClose"),
                                  Qt::LeftButton);
                visibleMeanwhile = form.isVisible();
            }
        });
        timer.start(20);
        QTest::mouseClick(form.chkRightMenu, Qt::LeftButton);
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QVERIFY(ticks > 0);
        QVERIFY(visibleMeanwhile);
        // Cancel, Esc, a second OK and the close button during the wait leave the result at mrOk,
        // with no messages.
        QCOMPARE(form.ModalResult(), int(mrOk));
        QVERIFY(answers.seen.isEmpty());
        QVERIFY(s.Reread()->RightMenuLock());
    }

    // Opened with a recorded level, the window shows that level in a disabled combo, disables the
    // login, copy, lock-sign and icon controls, and on OK leaves the stored strength and the login
    // password as they were.
    void theUnprotectVariantShowsTheFolderLevelAndNeverSavesIt() {
        Settings s;
        s.config.SetStrength(EM_Hide);
        s.config.SetLoginPassword("secret");
        Window w(s.config, EM_Blowfish);
        QVERIFY(w.form.FromUnprotect());
        QCOMPARE(w.form.ComboStrength->currentIndex(), int(EM_Blowfish));
        QVERIFY(!w.form.ComboStrength->isEnabled());
        // Each disabled control is checked on its own, and its object name is printed if the check
        // fails.
        for (QWidget* disabled : std::initializer_list<QWidget*>{
                 w.form.chkLoginPwd, w.form.btnChangeLoginPwd, w.form.chkCopyItseltToTarget,
                 w.form.chkShowLockSign, w.form.rbSelectRecIcon, w.form.rbSelectwindowsIcon,
                 w.form.btnChooseIcon})
            QVERIFY2(!disabled->isEnabled(), qPrintable(disabled->objectName()));
        // The menu entry and language controls remain usable in this variant.
        QVERIFY(w.form.chkRightMenu->isEnabled());
        QVERIFY(w.form.cbbLanguage->isEnabled());
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(w.form.ModalResult(), int(mrOk));
        QCOMPARE(int(s.Reread()->Strength()), int(EM_Hide));
        QVERIFY(s.config.CheckLoginPassword("secret"));
    }

    // The normal variant writes the picked strength level on OK.
    void theProtectVariantSavesTheChosenLevel() {
        Settings s;
        Window w(s.config);
        QVERIFY(w.form.ComboStrength->isEnabled());
        w.form.ComboStrength->setCurrentIndex(EM_Blowfish);
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(int(s.Reread()->Strength()), int(EM_Blowfish));
    }

    // The idle time: off by default, the offered choices in the user's language, a time set by
    // hand kept unless another is picked, saved on OK from either window.
    void theIdleTimeIsOfferedAndSavedOnOk_data() {
        // The stored idle time, in minutes.
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("fromUnprotect");
        QTest::addColumn<int>("picked"); // -1: left as shown
        QTest::addColumn<QStringList>("items");
        // The minutes expected in the file after OK.
        QTest::addColumn<int>("saved");
        // A value not in this list is inserted in order: 20 lands at index 4, between "15 minutes"
        // and "30 minutes".
        const QStringList offered{"Never",      "5 minutes",  "10 minutes",
                                  "15 minutes", "30 minutes", "60 minutes"};
        QTest::newRow("default, left") << 0 << false << -1 << offered << 0;
        QTest::newRow("15 picked") << 0 << false << 15 << offered << 15;
        // The unprotect variant, here opened with EM_Scramble as the level, still saves the idle
        // time.
        QTest::newRow("from the unprotect window") << 30 << true << 5 << offered << 5;
        QTest::newRow("turned off") << 60 << false << 0 << offered << 0;
        QStringList withTwenty = offered;
        withTwenty.insert(4, "20 minutes");
        QTest::newRow("set by hand, kept") << 20 << false << -1 << withTwenty << 20;
        QTest::newRow("set by hand, replaced") << 20 << true << 10 << withTwenty << 10;
    }
    void theIdleTimeIsOfferedAndSavedOnOk() {
        QFETCH(int, stored);
        QFETCH(bool, fromUnprotect);
        QFETCH(int, picked);
        QFETCH(QStringList, items);
        QFETCH(int, saved);
        Settings s;
        s.config.SetAutoCloseIdleMinutes(stored);
        // A unique_ptr lets the test choose between the two constructors at run time.
        std::unique_ptr<Window> w = fromUnprotect ? std::make_unique<Window>(s.config, EM_Scramble)
                                                  : std::make_unique<Window>(s.config);
        QComboBox* combo = w->form.cbbAutoClose;
        QVERIFY(combo->isEnabled());
        QVERIFY(combo->isVisible());
        QCOMPARE(w->form.lblAutoClose->text(),
                 QString("Protect open folders again when idle for:"));
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, items);
        // Each item's data is its value in minutes, so the current item's data must equal the
        // stored value.
        QCOMPARE(combo->currentData().toInt(), stored);
        // Beside nothing else on the page.
        for (QWidget* other : w->form.findChildren<QWidget*>()) {
            if (other == combo || other == w->form.lblAutoClose || !other->isVisible() ||
                other->parentWidget() != combo->parentWidget())
                continue;
            QVERIFY2(!other->geometry().intersects(combo->geometry()) &&
                         !other->geometry().intersects(w->form.lblAutoClose->geometry()),
                     qPrintable(other->objectName()));
        }
        // The combo's bottom edge must lie inside its parent, so the combo is not cut off.
        QVERIFY(combo->geometry().bottom() < combo->parentWidget()->height());
        // findData maps minutes to an item index; for example 15 gives index 3 in the standard
        // list.
        if (picked >= 0)
            combo->setCurrentIndex(combo->findData(picked));
        // Not stored before OK.
        QCOMPARE(s.Reread()->AutoCloseIdleMinutes(), stored);
        // Only OK writes the choice; the reread just before it still showed the stored value.
        QTest::mouseClick(w->form.btnOK, Qt::LeftButton);
        QCOMPARE(w->form.ModalResult(), int(mrOk));
        QCOMPARE(s.Reread()->AutoCloseIdleMinutes(), saved);
    }

    // Cancel and Esc must both discard every pending change.
    void cancelAndEscSaveNothing_data() {
        QTest::addColumn<bool>("withEsc");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelAndEscSaveNothing() {
        QFETCH(bool, withEsc);
        Settings s;
        s.config.SetRightMenuText("Kestrine");
        // Taken after the caption was stored, so the file must stay byte for byte the same after
        // cancelling.
        const QByteArray before = s.FileText();
        Answers answers;
        Window w(s.config);
        QTest::mouseClick(w.form.chkRightMenu, Qt::LeftButton);
        w.form.edtRightMenu->setText("Other");
        QTest::mouseClick(w.form.chkShowLockSign, Qt::LeftButton);
        QTest::mouseClick(w.form.chkCopyItseltToTarget, Qt::LeftButton);
        QTest::mouseClick(w.form.rbSelectwindowsIcon, Qt::LeftButton);
        w.form.ComboStrength->setCurrentIndex(EM_Scramble);
        // The item for 30 minutes is found by its data, not by its text.
        w.form.cbbAutoClose->setCurrentIndex(w.form.cbbAutoClose->findData(30));
        ChooseLanguage(w.form, Lang_FR);
        // Esc goes to the caption field, not to the form, so it has to reach the window from a
        // focused child.
        if (withEsc)
            QTest::keyClick(w.form.edtRightMenu, Qt::Key_Escape);
        else
            QTest::mouseClick(w.form.btnCancel, Qt::LeftButton);
        QVERIFY(!w.form.isVisible());
        QCOMPARE(w.form.ModalResult(), int(mrCancel));
        // Cancelling starts no menu-entry run, even though the box and the caption both changed.
        QVERIFY(w.runs.isEmpty());
        QCOMPARE(s.FileText(), before);
        // The French choice is dropped along with the rest.
        QCOMPARE(g_CurLanguage, Lang_EN);
    }

    // Each row gives the stored icon file and index, the radio buttons clicked in order by object
    // name, and the file and index expected after OK.
    void iconChoicesDecideTheIconFileAndIndex_data() {
        QTest::addColumn<QString>("storedFile");
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        const QString shell32 = Shell32IconFile;
        // An empty file stands for the program's own icon, with index 0.
        QTest::newRow("untouched own icon") << "" << 0 << QStringList() << "" << 0;
        QTest::newRow("untouched Windows icon keeps its index")
            << shell32 << 12 << QStringList() << shell32 << 12;
        // Switching from the own icon to the Windows icons picks the padlock index.
        QTest::newRow("Windows icons: the padlock")
            << "" << 0 << QStringList{"rbSelectwindowsIcon"} << shell32 << Shell32PadlockIconIndex;
        QTest::newRow("Windows, then recommended")
            << "" << 0 << QStringList{"rbSelectwindowsIcon", "rbSelectRecIcon"} << "" << 0;
        // Clicking the already chosen Windows radio keeps the earlier index 12 rather than
        // resetting it to the padlock.
        QTest::newRow("Windows again keeps the earlier Windows index")
            << shell32 << 12 << QStringList{"rbSelectwindowsIcon"} << shell32 << 12;
        QTest::newRow("recommended from Windows")
            << shell32 << 12 << QStringList{"rbSelectRecIcon"} << "" << 0;
        // Any other stored file reads as the own icon, so the file is written back empty while its
        // index 3 is kept.
        QTest::newRow("another icon file counts as the program's own")
            << "/usr/share/icons/x.ico" << 3 << QStringList() << "" << 3;
    }
    void iconChoicesDecideTheIconFileAndIndex() {
        QFETCH(QString, storedFile);
        QFETCH(int, storedIndex);
        QFETCH(QStringList, clicks);
        QFETCH(QString, file);
        QFETCH(int, index);
        Settings s;
        s.config.SetIconAdd(storedFile);
        s.config.SetIconIndex(storedIndex);
        // The form is built on a config loaded from the file, as at a later start, rather than on
        // the one that stored the values.
        const auto config = s.Reread();
        Window w(*config);
        for (const QString& name : clicks)
            QTest::mouseClick(w.form.findChild<QRadioButton*>(name), Qt::LeftButton);
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        const auto again = s.Reread();
        // A missing key would come back as "?" and fail the comparison, so this also proves the
        // key was written, even when it is written empty.
        QCOMPARE(s.ini.ReadString("LockIconAdd", "?"), file);
        QCOMPARE(again->IconIndex(), index);
    }

    // Both rows open the icon picker; only OK in the picker changes the chosen name.
    void theLinuxFolderIconComesFromThePicker_data() {
        QTest::addColumn<bool>("pick");
        QTest::newRow("picked") << true;
        QTest::newRow("picker cancelled") << false;
    }
    void theLinuxFolderIconComesFromThePicker() {
        QFETCH(bool, pick);
        Settings s;
        s.config.SetFolderIconName("folder-documents");
        Window w(s.config);
        QString preselected;
        // The driver runs once the picker is shown; it records the preselected item, selects
        // "folder-remote", then presses OK or Cancel as the row asks.
        TWhenShown<TFrmIconPicker> driver([&](TFrmIconPicker* picker) {
            auto* list = picker->findChild<QListWidget*>("lvIcons");
            // An empty string is recorded if the picker preselected nothing.
            preselected = list->currentItem() ? list->currentItem()->text() : QString();
            const auto found = list->findItems("folder-remote", Qt::MatchExactly);
            // Exactly one item may carry that name.
            QCOMPARE(found.size(), 1);
            list->setCurrentItem(found.first());
            QTest::mouseClick(picker->findChild<QPushButton*>(pick ? "btnOK" : "btnCancel"),
                              Qt::LeftButton);
        });
        QTest::mouseClick(w.form.btnChooseIcon, Qt::LeftButton);
        // The picker was shown exactly once.
        QCOMPARE(driver.Count(), 1);
        QCOMPARE(preselected, QString("folder-documents"));
        const QString expected = pick ? "folder-remote" : "folder-documents";
        QCOMPARE(w.form.FolderIconName(), expected);
        // The preview image shows the chosen name as its tooltip and has a pixmap either way.
        QCOMPARE(w.form.imgLinuxFolderIcon->toolTip(), expected);
        QVERIFY(!w.form.imgLinuxFolderIcon->pixmap().isNull());
        // Nothing is stored before OK.
        QCOMPARE(s.Reread()->FolderIconName(), QString("folder-documents"));
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(s.Reread()->FolderIconName(), expected);
    }

    // Unchecking the copy box shows one information message, and checking it again shows nothing
    // more.
    void uncheckingTheCopyBoxExplainsWhy() {
        Settings s;
        Answers answers;
        Window w(s.config);
        QTest::mouseClick(w.form.chkCopyItseltToTarget, Qt::LeftButton);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen.first().first, mkInformation);
        QCOMPARE(answers.seen.first().second, Plain(Msg_CopyToProtectedFolder));
        QTest::mouseClick(w.form.chkCopyItseltToTarget, Qt::LeftButton);
        QCOMPARE(answers.seen.size(), 1);
        QVERIFY(w.form.chkCopyItseltToTarget->isChecked());
    }

    // A password set through the dialog is written as soon as the dialog is confirmed, so
    // cancelling the settings window afterwards keeps it.
    void aLoginPasswordSetIsKeptThroughCancel() {
        Settings s;
        // The driver types the same text into both fields and confirms.
        TWhenShown<TFrmChangePassword> driver([](TFrmChangePassword* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>("edtNew"), "new login");
            QTest::keyClicks(d->findChild<QLineEdit*>("edtVerify"), "new login");
            QTest::mouseClick(d->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        });
        Window w(s.config);
        QTest::mouseClick(w.form.chkLoginPwd, Qt::LeftButton);
        QCOMPARE(driver.Count(), 1);
        QVERIFY(w.form.chkLoginPwd->isChecked());
        QVERIFY(w.form.btnChangeLoginPwd->isEnabled());
        // Already stored here, before the settings window's own OK or Cancel.
        QVERIFY(s.Reread()->CheckLoginPassword("new login"));
        QTest::mouseClick(w.form.btnCancel, Qt::LeftButton);
        QCOMPARE(w.form.ModalResult(), int(mrCancel));
        QVERIFY(s.Reread()->CheckLoginPassword("new login"));
    }

    // Cancelling the password dialog undoes the check, keeps the change button disabled and stores
    // no password.
    void checkingTheLoginBoxButCancellingTheDialogLeavesItUnchecked() {
        Settings s;
        TWhenShown<TFrmChangePassword> driver([](TFrmChangePassword* d) {
            QTest::mouseClick(d->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        });
        Window w(s.config);
        QTest::mouseClick(w.form.chkLoginPwd, Qt::LeftButton);
        QCOMPARE(driver.Count(), 1);
        QVERIFY(!w.form.chkLoginPwd->isChecked());
        QVERIFY(!w.form.btnChangeLoginPwd->isEnabled());
        QVERIFY(!s.Reread()->HasLoginPassword());
    }

    // answers.answer decides how the question is answered in each row.
    void uncheckingTheLoginBoxAsksFirst_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("OK clears the password") << true;
        QTest::newRow("Cancel keeps it") << false;
    }
    // Unchecking the login box with a stored password asks a question first; yes clears the
    // password, while no keeps both the box and the password.
    void uncheckingTheLoginBoxAsksFirst() {
        QFETCH(bool, agree);
        Settings s;
        s.config.SetLoginPassword("old login");
        Answers answers;
        answers.answer = agree;
        Window w(s.config);
        QVERIFY(w.form.btnChangeLoginPwd->isEnabled());
        QTest::mouseClick(w.form.chkLoginPwd, Qt::LeftButton);
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen.first().first, mkQuestion);
        QCOMPARE(answers.seen.first().second, Plain(Msg_IfCancelLoginPwd));
        QCOMPARE(w.form.chkLoginPwd->isChecked(), !agree);
        QCOMPARE(w.form.btnChangeLoginPwd->isEnabled(), !agree);
        const auto again = s.Reread();
        QCOMPARE(again->HasLoginPassword(), !agree);
        if (!agree)
            QVERIFY(again->CheckLoginPassword("old login"));
    }

    // Each item of the open strength list shows a hint label; LevelHint() returns null while the
    // list is closed.
    void theLevelListShowsAHintPerItem() {
        Settings s;
        Window w(s.config);
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QVERIFY(!w.form.LevelHint());
        w.form.ComboStrength->showPopup();
        QAbstractItemView* view = w.form.ComboStrength->view();
        QTRY_VERIFY(view->isVisible());
        const QString texts[] = {Msg_Setting_ModeNormal, Msg_Setting_ModeHigh,
                                 Msg_Setting_ModeHighest};
        // Visited in the order 0, 2, 1, so the hint follows the current item and not just the next
        // one.
        for (int level : {0, 2, 1}) {
            view->setCurrentIndex(view->model()->index(level, 0));
            QLabel* hint = w.form.LevelHint();
            QVERIFY(hint);
            const QString text = Plain(texts[level]);
            QCOMPARE(hint->text(), text);
            const QStringList lines = text.split('\n');
            // Each hint text has three lines.
            QCOMPARE(lines.size(), 3);
            const QFontMetrics fm(hint->font());
            int widest = 0;
            for (const QString& line : lines)
                widest = qMax(widest, fm.horizontalAdvance(line));
            // Width is the widest line plus 25 pixels and height is (line height + 2) times 4; for
            // example, a line height of 17 gives 76 pixels.
            QCOMPARE(hint->width(), widest + 25);
            QCOMPARE(hint->height(), (fm.height() + 2) * 4);
            const QPoint comboRight =
                w.form.ComboStrength->mapToGlobal(QPoint(w.form.ComboStrength->width(), 0));
            // In global coordinates the hint sits to the right of the combo and level with its top
            // edge.
            QVERIFY(hint->geometry().left() >= comboRight.x());
            QCOMPARE(hint->geometry().top(), comboRight.y());
            // The hint's background uses the tooltip base color.
            QCOMPARE(hint->palette().color(QPalette::Window),
                     hint->palette().color(QPalette::ToolTipBase));
        }
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!view->isVisible());
        QVERIFY(!w.form.LevelHint());
        // Esc closed the list, not the window.
        QVERIFY(w.form.isVisible());
        // Moving through the list without choosing leaves the level at index 0.
        QCOMPARE(w.form.ComboStrength->currentIndex(), 0);
    }

    // Checks page switching by keys, the tab row's focus behavior, the Tab order of the General
    // page, and Enter on Cancel.
    void keyboard() {
        Settings s;
        s.config.SetRightMenuLock(true);
        Window w(s.config);
        w.form.activateWindow();
        // The focus checks need the window to be the active one.
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        // Ctrl+Tab and Ctrl+PgUp switch the tab wherever the focus is.
        w.form.edtRightMenu->setFocus();
        // Ctrl+Tab is sent to the caption field, showing that it switches tabs even while a child
        // has focus.
        QTest::keyClick(w.form.edtRightMenu, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.form.CurrentPage(), 1);
        QVERIFY(w.form.tsSearch->isChecked());
        QVERIFY(!w.form.tsGeneral->isChecked());
        QTest::keyClick(&w.form, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(w.form.CurrentPage(), 0);
        // The tab buttons take the focus and Space.
        w.form.tsSearch->setFocus();
        QCOMPARE(QApplication::focusWidget(), w.form.tsSearch);
        // Space on a focused tab button selects its page.
        QTest::keyClick(w.form.tsSearch, Qt::Key_Space);
        QCOMPARE(w.form.CurrentPage(), 1);
        // Like any row of tabs: one stop for Tab, the arrows go from tab to tab.
        QTest::keyClick(w.form.tsSearch, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), w.form.tsGeneral);
        QCOMPARE(w.form.CurrentPage(), 0);
        QTest::keyClick(w.form.tsGeneral, Qt::Key_Right);
        QCOMPARE(w.form.CurrentPage(), 1);
        // Shift+Tab from the tab row leaves the row as a single stop and lands on Cancel, the last
        // control.
        QTest::keyClick(w.form.tsSearch, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w.form.btnCancel);
        w.form.tsGeneral->setFocus();
        // Return on a tab button selects its page and does not close the window.
        QTest::keyClick(w.form.tsGeneral, Qt::Key_Return);
        QCOMPARE(w.form.CurrentPage(), 0);
        QVERIFY(w.form.isVisible());
        // Tab goes from the tabs through the General page to OK and Cancel.
        w.form.tsGeneral->setFocus();
        QList<QWidget*> order;
        // Fourteen Tab presses are enough to go from the tabs past the General page's controls to
        // OK and Cancel.
        for (int i = 0; i < 14; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget());
        }
        // indexOf gives -1 for a widget that never got focus, so the chain below fails if OK or
        // Cancel is missing.
        QVERIFY(order.indexOf(w.form.ComboStrength) < order.indexOf(w.form.edtRightMenu));
        QVERIFY(order.indexOf(w.form.edtRightMenu) < order.indexOf(w.form.cbbLanguage));
        QVERIFY(order.indexOf(w.form.cbbLanguage) < order.indexOf(w.form.btnOK));
        QVERIFY(order.indexOf(w.form.btnOK) < order.indexOf(w.form.btnCancel));
        // Guards the first comparison, which would pass by mistake if the combo got -1.
        QVERIFY(order.indexOf(w.form.ComboStrength) >= 0);
        // Enter on Cancel cancels rather than applies.
        w.form.btnCancel->setFocus();
        // Return on the focused Cancel button gives mrCancel, not mrOk.
        QTest::keyClick(w.form.btnCancel, Qt::Key_Return);
        QCOMPARE(w.form.ModalResult(), int(mrCancel));
    }

    // Keypad Enter on a check box of the General tab applies the settings and writes them.
    void enterAnywhereOnTheGeneralTabApplies() {
        Settings s;
        Window w(s.config);
        QTest::mouseClick(w.form.chkShowLockSign, Qt::LeftButton);
        w.form.chkShowLockSign->setFocus();
        QTest::keyClick(w.form.chkShowLockSign, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(w.form.ModalResult(), int(mrOk));
        QVERIFY(!s.Reread()->ShowLockSign());
    }

    // ShowModal runs until the driver presses Return in the caption field, then returns the
    // result.
    void okThroughShowModal() {
        Settings s;
        TFrmSetting form(s.config, LinuxPlatform());
        // Set by hand because this form is not wrapped in Window.
        form.RunMenuCommand = [](const QStringList&) { return true; };
        TWhenShown<TFrmSetting> driver(
            [](TFrmSetting* f) { QTest::keyClick(f->edtRightMenu, Qt::Key_Return); });
        QCOMPARE(form.ShowModal(), int(mrOk));
        QCOMPARE(driver.Count(), 1);
    }

    // Choosing French and pressing OK stores the language, switches it for the whole program and
    // retranslates windows that were already open.
    void aLanguageChangeRetranslatesOpenWindows() {
        Settings s;
        TFrmChangePassword other;
        other.show();
        auto* otherCancel = other.findChild<QPushButton*>("btnCancel");
        QCOMPARE(otherCancel->text(), QString("Cancel"));
        // What the French text says, read from the language itself.
        QStringList lines, section;
        // The French caption is read from the language resource, in the FrmChangePassword section.
        QVERIFY(TTransLang::LoadResourceLines("FR", lines));
        QVERIFY(TTransLang::GetSection(lines, "FrmChangePassword", section));
        QString frenchCancel;
        for (const QString& line : section)
            if (line.startsWith("btnCancelText="))
                frenchCancel = line.mid(14);
        // The value must exist and differ from the English one, or the later comparison would
        // prove nothing.
        QVERIFY(!frenchCancel.isEmpty());
        QVERIFY(frenchCancel != "Cancel");

        Window w(s.config);
        ChooseLanguage(w.form, Lang_FR);
        QTest::mouseClick(w.form.btnOK, Qt::LeftButton);
        QCOMPARE(w.form.ModalResult(), int(mrOk));
        QCOMPARE(s.Reread()->Language(), Lang_FR);
        QCOMPARE(g_CurLanguage, Lang_FR);
        // The password window opened before the settings window now shows the French caption.
        QCOMPARE(otherCancel->text(), frenchCancel);
        // The message texts follow too.
        TMyTransLang loaded(QStringLiteral("6.21"), false, Lang_FR);
        QVERIFY(loaded.LoadMessages());
        QCOMPARE(Txt_btnSearch, loaded.GetMessage("Txt_btnSearch"));
        QVERIFY(Txt_btnSearch != "Search");

        // Switching back must retranslate the open window to English as well.
        ChangeLanguage(Lang_EN);
        QCOMPARE(otherCancel->text(), QString("Cancel"));
    }

    // A close request made while a search is running is held until the search ends; the window is
    // still visible when SearchFinished is emitted, and it closes afterwards with mrCancel.
    void closingDuringASearchWaitsForItsEnd() {
        QTemporaryDir root;
        // Thirty folders, each three levels deep, give the search enough entries to reach a point
        // where it processes events.
        for (int i = 0; i < 30; ++i)
            QVERIFY(QDir(root.path()).mkpath(QString("d%1/e/f").arg(i)));
        TOneVolume volume(root.path());
        Platform platform = LinuxPlatform();
        // Only the volume part is swapped, so the drive list holds just the test folder.
        platform.volumes = &volume;
        Settings s;
        TFrmSetting form(s.config, platform);
        form.show();
        form.SelectPage(1);
        TSettingSearchPage* page = form.SearchPage();
        QCOMPARE(page->cbbDriveList->currentData().toString(), root.path());
        bool searchingAtClose = false;
        bool visibleAfterClose = false;
        bool visibleAtFinish = false;
        int finished = 0;
        connect(page, &TSettingSearchPage::SearchFinished, this, [&] {
            ++finished;
            visibleAtFinish = form.isVisible();
        });
        // Closed from inside the search, at its first pause.
        QTimer::singleShot(0, &form, [&] {
            searchingAtClose = page->Searching();
            form.close();
            visibleAfterClose = form.isVisible();
        });
        // Clicked at once: no event may run before the search has started.
        page->btnSearch->click();
        QVERIFY(searchingAtClose);
        QVERIFY(visibleAfterClose);
        // The search is over once the click returns.
        QVERIFY(!page->Searching());
        QTRY_COMPARE(finished, 1);
        // The finish signal saw the window still visible; it disappears only after that.
        QVERIFY(visibleAtFinish);
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(form.ModalResult(), int(mrCancel));
    }

    // OK pressed during a search waits until the search is over, then applies and writes the
    // changes and closes with mrOk.
    void okDuringASearchAppliesOnceTheSearchIsOver() {
        QTemporaryDir root;
        for (int i = 0; i < 30; ++i)
            QVERIFY(QDir(root.path()).mkpath(QString("d%1/e/f").arg(i)));
        TOneVolume volume(root.path());
        Platform platform = LinuxPlatform();
        platform.volumes = &volume;
        Settings s;
        TFrmSetting form(s.config, platform);
        form.RunMenuCommand = [](const QStringList&) { return true; };
        form.show();
        QTest::mouseClick(form.chkShowLockSign, Qt::LeftButton);
        TSettingSearchPage* page = form.SearchPage();
        bool searchingAtOk = false;
        // Fires during the search, as in the test above, and presses OK there.
        QTimer::singleShot(0, &form, [&] {
            searchingAtOk = page->Searching();
            form.btnOK->click();
        });
        page->btnSearch->click();
        QVERIFY(searchingAtOk);
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(form.ModalResult(), int(mrOk));
        // The lock-sign box unchecked before the search was written once the search had ended.
        QVERIFY(!s.Reread()->ShowLockSign());
    }
};

QTEST_MAIN(SettingTest)
#include "setting_test.moc"

/*
 * Tests the folder-icon chooser. ThemeFolderIconNames collects folder icon names from a
 * freedesktop-style icon theme spread over several search paths, following its inherited themes.
 * FolderIconChoices turns those names and the current one into the list offered. DrawnFolderIcon
 * and FolderIcon paint icons that no theme supplies, and TFrmIconPicker shows the choices in a
 * modal dialog. Themes builds a throwaway theme tree in a fresh temporary directory for each test.
 * Dialog tests drive the modal loop through TWhenShown, whose callback hides the picker if its
 * action did not, so ShowModal always returns.
 */
#include "app/gui/fIconPicker.h"
#include "app/gui/fSetting.h"
#include "settings/UConfig.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

// Writes a file (and its folders) under root.
void Put(const QString& root, const QString& relative, const QByteArray& content = "x") {
    // QVERIFY returns only from this helper on failure, so the calling test goes on without the
    // file.
    const QString path = root + "/" + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Pixels that are not fully see-through.
int Painted(const QImage& image) {
    int count = 0;
    // Converting to ARGB32 makes formats without alpha count every pixel as painted.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            count += qAlpha(argb.pixel(x, y)) > 0;
    return count;
}

// Two search paths holding a theme "Mine" that inherits "Base", which inherits "Mine" back;
// "Mine" is split across both paths, as a user's additions to a system theme are.
struct Themes {
    // Deleted with its contents when the fixture goes out of scope.
    QTemporaryDir dir;
    QString user, system;
    Themes() {
        user = dir.filePath("user");
        system = dir.filePath("system");
        // Lists two plain directories and one scaled one; the scaled section's Context is
        // lower-case, yet the expected names show it still counts as places.
        Put(user, "Mine/index.theme",
            "[Icon Theme]\n"
            "Name=Mine\n"
            "Inherits=Base\n"
            "Directories=places/48,apps/48\n"
            "ScaledDirectories=places/48@2x\n"
            "\n"
            "[places/48]\nSize=48\nContext=Places\n"
            "[apps/48]\nSize=48\nContext=Applications\n"
            "[places/48@2x]\nSize=48\nScale=2\nContext=places\n");
        Put(user, "Mine/places/48/folder-red.png");
        Put(user, "Mine/places/48/folder-locked.svg");
        Put(user, "Mine/places/48/user-home.png");       // not a folder icon
        Put(user, "Mine/places/48/folder bad.png");      // no name for a .directory file
        Put(user, "Mine/places/48/folder-notes.txt");    // not an icon file
        Put(user, "Mine/apps/48/folder-app.png");        // not among the places
        Put(user, "Mine/places/48@2x/folder-sharp.png"); // scaled folders count too
        Put(system, "Mine/places/48/folder-blue.png");   // the theme's other half
        // Only the user copy of Mine's index.theme is read, so its listed directory "other" never
        // applies, but folder-blue in the same relative directory is still found.
        Put(system, "Mine/index.theme", "[Icon Theme]\nDirectories=other\n"); // not the first
        // Base inherits Mine back, a cycle the lookup has to cross without looping.
        Put(system, "Base/index.theme",
            "[Icon Theme]\nInherits=Mine\nDirectories=places/32\n[places/32]\nContext=Places\n");
        Put(system, "Base/places/32/folder-green.png");
        Put(system, "Base/places/32/folder-red.png"); // found already in Mine
        // hicolor is inherited by neither theme, yet its folder-hi is expected in every lookup as
        // the fallback theme.
        Put(system, "hicolor/index.theme",
            "[Icon Theme]\nDirectories=places/16\n[places/16]\nContext=Places\n");
        Put(system, "hicolor/places/16/folder-hi.xpm");
    }
    QStringList Paths() const { return {user, system}; }
};

QListWidget* List(TFrmIconPicker* picker) {
    return picker->findChild<QListWidget*>("lvIcons");
}

QStringList Names(QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

enum Action { ClickOk, ClickCancel, PressEnter, PressEsc, DoubleClick, CloseBox };

} // namespace

class IconPickerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ChangeLanguage(Lang_EN); }

    void themeFolderIconsFromThePlacesOfTheThemeAndItsAncestors() {
        Themes t;
        // Expected order: Mine's places/48 from the user path (locked, red), then from the system
        // path (blue), then its scaled folder (sharp), then Base (green, its red being a
        // duplicate), and last hicolor. Other contexts, non-icon extensions, names with blanks and
        // non-folder names are left out.
        QCOMPARE(ThemeFolderIconNames(t.Paths(), "Mine"),
                 (QStringList{"folder-locked", "folder-red", "folder-blue", "folder-sharp",
                              "folder-green", "folder-hi"}));
    }

    void unknownAndUnsafeThemeNamesLeaveTheFallbackTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("missing") << "Nothing";
        QTest::newRow("empty") << "";
        QTest::newRow("leads out of the paths") << "../system/Base";
        QTest::newRow("hidden") << ".Mine";
    }
    void unknownAndUnsafeThemeNamesLeaveTheFallbackTheme() {
        QFETCH(QString, theme);
        Themes t;
        // Adds a hidden .Mine theme with an icon, so the "hidden" row would turn up folder-x if
        // names with a leading dot were accepted.
        Put(t.user, ".Mine/index.theme", "[Icon Theme]\nDirectories=p\n[p]\nContext=Places\n");
        Put(t.user, ".Mine/p/folder-x.png");
        // Only the theme every loader falls back on is left.
        QCOMPARE(ThemeFolderIconNames(t.Paths(), theme), QStringList{"folder-hi"});
    }

    void choicesStartWithTheStandardNames_data() {
        QTest::addColumn<QStringList>("theme");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("tail"); // after the standard names
        // The tail holds the theme names sorted and deduplicated, without those already among the
        // standard names, followed by the current name when it is usable and not yet listed.
        QTest::newRow("theme names sorted, standard ones once")
            << QStringList{"folder-red", "folder", "folder-blue", "folder-red"} << "folder"
            << QStringList{"folder-blue", "folder-red"};
        QTest::newRow("the current name is kept when the theme lacks it")
            << QStringList{"folder-red"} << "folder-old" << QStringList{"folder-red", "folder-old"};
        QTest::newRow("an unusable current name is not")
            << QStringList{} << "../x" << QStringList{};
        // A blank inside a name or a leading dot makes it unusable, as does the path "../x".
        QTest::newRow("unusable theme names are dropped")
            << QStringList{"folder x", ".folder", "folder-ok"} << "" << QStringList{"folder-ok"};
    }
    void choicesStartWithTheStandardNames() {
        QFETCH(QStringList, theme);
        QFETCH(QString, current);
        QFETCH(QStringList, tail);
        const QStringList choices = FolderIconChoices(theme, current);
        // Whatever the input, the list opens with the default name and then the whole standard
        // list in order.
        QCOMPARE(choices.first(), QString(DefaultFolderIconName));
        QCOMPARE(choices.mid(0, StandardFolderIconNames().size()), StandardFolderIconNames());
        QCOMPARE(choices.mid(StandardFolderIconNames().size()), tail);
    }

    void drawnIconsAreNeverBlankAndTellTheirMeaning() {
        QList<QImage> images;
        for (const QString& name : StandardFolderIconNames()) {
            const QImage image = DrawnFolderIcon(name, 48);
            QCOMPARE(image.size(), QSize(48, 48));
            // More than a quarter of the 48x48=2304 pixels, i.e. over 576, must be painted for
            // each standard name.
            QVERIFY2(Painted(image) > 48 * 48 / 4, qPrintable(name));
            images.append(image);
        }
        // The locked folder differs from the plain one and from every other.
        for (int i = 1; i < images.size(); ++i)
            QVERIFY(images[0] != images[i]);
        // Scale 2 gives 96x96 pixels marked with ratio 2, so the icon still covers 48 logical
        // pixels.
        const QImage sharp = DrawnFolderIcon("folder-locked", 48, 2);
        QCOMPARE(sharp.size(), QSize(96, 96));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
    }

    void aNameNoThemeHasStillShowsAnIcon() {
        // A name that no installed theme provides still yields a painted icon.
        const QIcon icon = FolderIcon("folder-quillvault-test-none");
        QVERIFY(!icon.isNull());
        QVERIFY(Painted(icon.pixmap(32).toImage()) > 0);
    }

    void pickerListsTheChoicesWithTheCurrentOneSelected() {
        const QStringList names{"folder-locked", "folder", "folder-red"};
        // The picker keeps the given order rather than sorting, and selects the current name.
        TFrmIconPicker picker(names, "folder-red");
        picker.show();
        QListWidget* list = List(&picker);
        QCOMPARE(Names(list), names);
        QCOMPARE(list->currentItem()->text(), QString("folder-red"));
        for (int i = 0; i < list->count(); ++i)
            QVERIFY(Painted(list->item(i)->icon().pixmap(48).toImage()) > 0);
        QCOMPARE(picker.findChild<QPushButton*>("btnOK")->text(), QString("OK"));
        QCOMPARE(picker.findChild<QPushButton*>("btnCancel")->text(), QString("Cancel"));
        QCOMPARE(picker.findChild<QLabel*>("lblTitle")->text(), Msg_Qv_IconPickerTitle);
        QCOMPARE(Msg_Qv_IconPickerTitle, QString("Choose a folder icon"));
    }

    void pickerWithoutAUsableCurrentNameWaitsForAChoice() {
        // "bad name" contains a blank and is dropped, and "gone" is not offered, so nothing starts
        // selected: OK stays disabled, clicking it leaves the dialog open, and choosing a row
        // enables it.
        TFrmIconPicker picker(QStringList{"folder", "bad name"}, "gone");
        picker.show();
        QCOMPARE(Names(List(&picker)), QStringList{"folder"});
        auto* ok = picker.findChild<QPushButton*>("btnOK");
        QVERIFY(!ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(picker.isVisible());
        List(&picker)->setCurrentRow(0);
        QVERIFY(ok->isEnabled());
    }

    void endsAsTheUserChose_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("selected");
        QTest::newRow("OK") << int(ClickOk) << int(mrOk) << "folder";
        QTest::newRow("Enter in the list") << int(PressEnter) << int(mrOk) << "folder";
        QTest::newRow("double-click") << int(DoubleClick) << int(mrOk) << "folder";
        QTest::newRow("Cancel") << int(ClickCancel) << int(mrCancel) << "";
        QTest::newRow("Esc") << int(PressEsc) << int(mrCancel) << "";
        QTest::newRow("close box") << int(CloseBox) << int(mrCancel) << "";
    }
    void endsAsTheUserChose() {
        QFETCH(int, action);
        QFETCH(int, result);
        QFETCH(QString, selected);
        TFrmIconPicker picker(QStringList{"folder-locked", "folder", "folder-red"},
                              "folder-locked");
        // Runs inside the modal loop once the picker has been shown.
        TWhenShown<TFrmIconPicker> driver([&](TFrmIconPicker* p) {
            QListWidget* list = List(p);
            // The second choice, by keyboard.
            list->setFocus();
            // The right arrow moves from the preselected folder-locked to folder.
            QTest::keyClick(list, Qt::Key_Right);
            QCOMPARE(list->currentItem()->text(), QString("folder"));
            switch (Action(action)) {
            case ClickOk:
                QTest::mouseClick(p->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
                break;
            case ClickCancel:
                QTest::mouseClick(p->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
                break;
            case PressEnter:
                QTest::keyClick(list, Qt::Key_Return);
                break;
            case PressEsc:
                QTest::keyClick(list, Qt::Key_Escape);
                break;
            case DoubleClick: {
                // Lays items out first, so visualItemRect has a laid-out position to report.
                list->doItemsLayout();
                const QPoint at = list->visualItemRect(list->currentItem()).center();
                // A single click comes before the double click, matching the sequence of a real
                // mouse.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                break;
            }
            case CloseBox:
                QTest::mouseClick(p->findChild<QAbstractButton*>("btnFrameClose"), Qt::LeftButton);
                break;
            }
            // Hides the dialog if the action left it open, so ShowModal returns and the checks
            // below report the failure.
            if (p->isVisible())
                p->hide();
        });
        // Accepting actions return mrOk with folder selected; cancelling ones return mrCancel and
        // leave SelectedName empty.
        QCOMPARE(picker.ShowModal(), result);
        // A count of 1 shows the callback ran exactly once.
        QCOMPARE(driver.Count(), 1);
        QCOMPARE(picker.SelectedName(), selected);
    }
};

QTEST_MAIN(IconPickerTest)
#include "icon_picker_test.moc"

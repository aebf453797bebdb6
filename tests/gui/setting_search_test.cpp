/*
 * Tests the settings window's search page, which finds protected folders by their marker folders.
 * Each slot builds a throwaway volume in a temporary folder from short layout lines, gives the
 * page a TestVolumes of mounts, clicks Search and checks the rows the page lists. Volume owns the
 * temporary folder and the mount list. RunSearch, EveryTurn and FoundUnder let a slot start a
 * search, act at each turn of the event loop while it runs, and read the found paths back relative
 * to the volume root. initTestCase runs first and loads the English texts that later slots compare
 * against.
 */
#include "app/gui/FormTranslator.h"
#include "app/gui/SettingSearchPage.h"
#include "platform/Platform.h"
#include "settings/obj_MyTransLang.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

namespace {

// Mounts as the test lays them out: mountPointOf answers from every mount, listed or not, so a
// mount left out of mounts() plays a pseudo file system.
class TestVolumes : public IVolumes {
public:
    // Mounts reported by mounts() and also weighed by mountPointOf; the page receives them in the
    // order they were appended.
    QList<MountInfo> listed;
    // Mount points that only mountPointOf knows, so the page meets a boundary it is never offered
    // as a choice.
    QStringList unlisted;

    // MountInfo takes path, file system, device, label, so the label and device arguments trade
    // places on the way in.
    void Mount(const QString& path, const QString& label = {}, const QString& device = {}) {
        listed.append(MountInfo{path, QStringLiteral("EXT4"), device, label});
    }

    QString fileSystemName(const QString&) override { return QStringLiteral("EXT4"); }
    // Always reports failure with zero bytes, so the page never gets a free-space figure.
    bool freeBytes(const QString&, qint64& bytes) override {
        bytes = 0;
        return false;
    }
    // Longest matching mount wins: for "/tmp/t/vol/stick/P" with mounts "/", "/tmp/t/vol" and
    // "/tmp/t/vol/stick", all three hold and "/tmp/t/vol/stick" is returned. The result is empty
    // only when no mount holds, which cannot happen once "/" is among them.
    QString mountPointOf(const QString& path) override {
        QString best;
        QStringList all = unlisted;
        for (const MountInfo& m : listed)
            all.append(m.mountPoint);
        for (const QString& mount : all) {
            // The added separator keeps "/mnt/ab" from counting as inside "/mnt/a"; "/" holds
            // every path.
            const bool holds = path == mount || mount == QLatin1String("/") ||
                               path.startsWith(mount + QLatin1Char('/'));
            // Strictly longer only, so among equal lengths the first tried wins, and unlisted
            // mounts are tried before listed ones.
            if (holds && mount.size() > best.size())
                best = mount;
        }
        return best;
    }
    QList<MountInfo> mounts() override { return listed; }
    bool shortNamesEnabled() override { return true; }
};

// A volume in a temporary folder, laid out from short lines:
//   "d:a/b"      folder       "f:a/b"      file
//   "z:a/b"      folder with every permission taken away (a locked store root)
//   "l:a/b>c/d"  link a/b to the folder c/d (relative to the temporary folder)
class Volume {
public:
    // The root is "<temporary>/vol" and becomes the only listed mount, so layout lines must begin
    // with "vol/" to land inside the volume; other lines, such as "d:outside", lie beside it.
    explicit Volume(const QStringList& layout = {}) {
        m_root = m_tmp.path() + QStringLiteral("/vol");
        QDir().mkpath(m_root);
        volumes.Mount(m_root);
        Lay(layout);
    }
    // The body runs before the members are destroyed, so permissions come back before
    // QTemporaryDir removes the tree.
    ~Volume() {
        // Locked folders would outlive the temporary folder otherwise.
        for (const QString& path : m_locked)
            ::chmod(QFile::encodeName(path).constData(), 0700);
    }

    QString root() const { return m_root; }
    // Relative to the temporary folder, not to the root, which is why every layout path names
    // "vol/" itself.
    QString at(const QString& relative) const { return m_tmp.path() + QLatin1Char('/') + relative; }

    void Lay(const QStringList& layout) {
        for (const QString& line : layout) {
            // The kind letter is followed by a colon, which mid(2) skips along with the letter.
            const QChar kind = line.at(0);
            const QString rest = line.mid(2);
            if (kind == QLatin1Char('d') || kind == QLatin1Char('z')) {
                QVERIFY(QDir().mkpath(at(rest)));
                if (kind == QLatin1Char('z')) {
                    // Mode 0 takes away even the owner's read and search rights, though a process
                    // running as root still reads it.
                    QCOMPARE(::chmod(QFile::encodeName(at(rest)).constData(), 0), 0);
                    // Prepending puts later lines first: with "z:a/b" laid before "z:a", the outer
                    // "a" is opened first on cleanup, and only then can "a/b" be reached.
                    m_locked.prepend(at(rest));
                }
            } else if (kind == QLatin1Char('f')) {
                // Parents are made first; each file holds one byte.
                QVERIFY(QDir().mkpath(QFileInfo(at(rest)).path()));
                QFile f(at(rest));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("x");
            } else {
                // parts[0] is the link and parts[1] its target, both under the temporary folder;
                // the target need not exist, so "l:vol/Q/Thumbs.dn>vol/R" leaves a dangling link
                // when vol/R is not laid.
                const QStringList parts = rest.split(QLatin1Char('>'));
                QVERIFY(QDir().mkpath(QFileInfo(at(parts[0])).path()));
                QVERIFY(QFile::link(at(parts[1]), at(parts[0])));
            }
        }
    }

    // Public so that slots can add or drop mounts after the volume is built.
    TestVolumes volumes;

private:
    QTemporaryDir m_tmp;
    QString m_root;
    QStringList m_locked;
};

// One string per top-level row from the given column and role, in row order.
QStringList Column(const QTreeWidget* list, int column, int role = Qt::DisplayRole) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.append(list->topLevelItem(i)->data(column, role).toString());
    return out;
}

// The rows' paths relative to folder, sorted.
QStringList FoundUnder(const TSettingSearchPage& page, const QString& folder) {
    QStringList out;
    for (const QString& path : Column(page.lvProtectedList, 1, Qt::UserRole))
        out.append(QDir(folder).relativeFilePath(path));
    out.sort();
    return out;
}

// Clicks Search and waits for the end the window would wait for.
bool RunSearch(TSettingSearchPage& page) {
    // The spy exists before the click because a search may already have ended when click()
    // returns; count() catches that, otherwise it waits up to ten seconds and returns false on
    // timeout.
    QSignalSpy finished(&page, &TSettingSearchPage::SearchFinished);
    page.btnSearch->click();
    return finished.count() == 1 || finished.wait(10000);
}

// Runs check at every turn of the event loop, which the search gives at every folder.
class EveryTurn {
public:
    // A zero-interval timer fires whenever the loop is idle, so check keeps running until the
    // object leaves scope and its timer is destroyed.
    explicit EveryTurn(std::function<void()> check) {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(check));
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

// Ten protected folders, each below a few plain ones, so that the search turns often between
// two finds.
QStringList TenProtected() {
    // For each i: A<i>/x/y/z and A<i>/Q/r/s are plain, A<i>/P holds Thumbs.ms, so exactly ten rows
    // result, all named P.
    QStringList layout;
    for (int i = 0; i < 10; ++i) {
        layout << QStringLiteral("d:vol/A%1/x/y/z").arg(i);
        layout << QStringLiteral("d:vol/A%1/P/Thumbs.ms").arg(i);
        layout << QStringLiteral("d:vol/A%1/Q/r/s").arg(i);
    }
    return layout;
}

} // namespace

// Slots run in declaration order; m_english lives for the whole run so every slot translates with
// it.
class SettingSearchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TMyTransLang> m_english;

private slots:
    void initTestCase() {
        // The global language is set before the translation loads; the comparison proves the
        // English status text that later slots expect is in place.
        g_CurLanguage = Lang_EN;
        m_english = std::make_unique<TMyTransLang>(QStringLiteral("6.21"), true, Lang_EN);
        QCOMPARE(Msg_Search_Completely, QStringLiteral("Search Complete."));
    }

    // The page sits inside a window named FrmSetting, and TranslateWidget is given that window;
    // AfterTranslate follows it.
    void controlsAreTranslatedByTheSettingsSection() {
        QWidget window;
        window.setObjectName(QStringLiteral("FrmSetting"));
        TestVolumes volumes;
        auto* page = new TSettingSearchPage(*LinuxPlatform().files, volumes, &window);
        QVERIFY(TranslateWidget(*m_english, &window));
        page->AfterTranslate();
        QCOMPARE(page->findChild<QLabel*>("lblDrive")->text(), QStringLiteral("Drive:"));
        QVERIFY(page->findChild<QLabel*>("lblFindDesc")->text().startsWith("When you forget"));
        auto* list = page->findChild<QTreeWidget*>("lvProtectedList");
        QVERIFY(list);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Name"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("Path"));
        QCOMPARE(page->findChild<QPushButton*>("btnSearch")->text(), QStringLiteral("Search"));
        QVERIFY(page->findChild<QComboBox*>("cbbDriveList"));
        // Nothing to report before the first search.
        QVERIFY(page->findChild<QLabel*>("lblSearching")->isHidden());
        QVERIFY(page->findChild<QLabel*>("lblSearchedDir")->isHidden());
    }

    void volumeListCarriesMountPaths() {
        // HOME is changed only while the page is built, so its default choice is taken from that
        // home: mountPointOf finds "/" and "/home" both holding it, and "/home" is longer.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/ann");
        TestVolumes volumes;
        volumes.Mount(QStringLiteral("/media/ann/STICK"), QStringLiteral("STICK"));
        volumes.Mount(QStringLiteral("/home"), QString(), QStringLiteral("/dev/sda3"));
        volumes.Mount(QStringLiteral("/boot/efi"), QString(), QStringLiteral("/dev/sda1"));
        volumes.Mount(QStringLiteral("/"), QStringLiteral("system"));
        TSettingSearchPage page(*LinuxPlatform().files, volumes);
        qputenv("HOME", home);

        QStringList data;
        for (int i = 0; i < page.cbbDriveList->count(); ++i)
            data.append(page.cbbDriveList->itemData(i, Qt::UserRole).toString());
        // The combo's order differs from the order mounted, with "/" first.
        QCOMPARE(data, QStringList({"/", "/home", "/boot/efi", "/media/ann/STICK"}));
        // The user's own files are where a forgotten folder most likely is.
        QCOMPARE(page.cbbDriveList->currentData().toString(), QStringLiteral("/home"));
        // A mount without a label is shown with its device, one with a label shows the label.
        QVERIFY(page.cbbDriveList->itemText(1).contains("/dev/sda3"));
        QVERIFY(page.cbbDriveList->itemText(3).contains("STICK"));
    }

    void volumeListFollowsPluggedVolumes() {
        TestVolumes volumes;
        volumes.Mount(QStringLiteral("/"));
        volumes.Mount(QStringLiteral("/media/a"), QStringLiteral("A"));
        TSettingSearchPage page(*LinuxPlatform().files, volumes);
        page.cbbDriveList->setCurrentIndex(page.cbbDriveList->findData("/media/a"));
        // The list is rebuilt when the page is shown again, so hiding and showing stands for
        // reopening the settings.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        volumes.Mount(QStringLiteral("/media/b"), QStringLiteral("B"));
        page.hide();
        page.show();
        QCOMPARE(page.cbbDriveList->count(), 3);
        QCOMPARE(page.cbbDriveList->itemData(2).toString(), QStringLiteral("/media/b"));
        // The choice is kept by its path, not by its index.
        QCOMPARE(page.cbbDriveList->currentData().toString(), QStringLiteral("/media/a"));

        // The chosen volume gone, the choice falls back.
        volumes.listed.removeAt(1);
        page.hide();
        page.show();
        QCOMPARE(page.cbbDriveList->count(), 2);
        QCOMPARE(page.cbbDriveList->currentIndex(), 0);
    }

    // Each row gives a layout and the folders expected, relative to the volume root: only a folder
    // with a marker name counts, files and links with the name do not, and a locked marker still
    // marks its parent.
    void markers_data() {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("Thumbs.dn") << QStringList{"d:vol/P/Thumbs.dn"} << QStringList{"P"};
        QTest::newRow("Thumbs(2).dn") << QStringList{"d:vol/P/Thumbs(2).dn"} << QStringList{"P"};
        QTest::newRow("Thumbs.ms") << QStringList{"d:vol/a/b/P/Thumbs.ms"} << QStringList{"a/b/P"};
        QTest::newRow("a file with the name")
            << QStringList{"f:vol/P/Thumbs.ms", "f:vol/Q/Thumbs.dn"} << QStringList{};
        QTest::newRow("a link with the name")
            << QStringList{"d:elsewhere", "l:vol/P/Thumbs.ms>elsewhere", "l:vol/Q/Thumbs.dn>vol/R"}
            << QStringList{};
        QTest::newRow("a locked store root")
            << QStringList{"d:vol/P", "z:vol/P/Thumbs.ms"} << QStringList{"P"};
        QTest::newRow("two markers, one row")
            << QStringList{"d:vol/P/Thumbs.ms", "d:vol/P/Thumbs.dn", "d:vol/P/Thumbs(2).dn"}
            << QStringList{"P"};
        // The walk stays out of a store, so what lies inside it is not a find of its own.
        QTest::newRow("inside a store root")
            << QStringList{"d:vol/P/Thumbs.ms/Q/Thumbs.dn"} << QStringList{"P"};
        QTest::newRow("nested protected folders")
            << QStringList{"d:vol/P/Thumbs.dn", "d:vol/P/Q/Thumbs.ms"} << QStringList{"P", "P/Q"};
    }

    // Besides the finds, every row must show in column 1 the same path it carries in UserRole, and
    // in column 0 that path's last part.
    void markers() {
        QFETCH(QStringList, layout);
        QFETCH(QStringList, found);
        Volume volume(layout);
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QVERIFY(RunSearch(page));
        QCOMPARE(FoundUnder(page, volume.root()), found);
        for (int i = 0; i < page.lvProtectedList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = page.lvProtectedList->topLevelItem(i);
            QCOMPARE(row->text(1), row->data(1, Qt::UserRole).toString());
            QCOMPARE(row->text(0), QFileInfo(row->text(1)).fileName());
        }
        QCOMPARE(page.lblSearching->text(), QStringLiteral("Search Complete."));
    }

    void linksAreNotFollowed() {
        // vol/toOutside leads to a tree with two protected folders and vol/toP to a protected
        // folder itself; neither is found through the link.
        Volume volume({"d:outside/P/Thumbs.ms", "d:outside/deep/Q/Thumbs.dn",
                       "l:vol/toOutside>outside", "l:vol/toP>outside/P", "d:vol/Mine/Thumbs.ms"});
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QVERIFY(RunSearch(page));
        QCOMPARE(FoundUnder(page, volume.root()), QStringList{"Mine"});
    }

    void otherMountsAreNotEntered() {
        // stick is a listed mount inside the volume and proc an unlisted one; both are passed by
        // when the volume root is searched.
        Volume volume({"d:vol/Mine/Thumbs.ms", "d:vol/stick/P/Thumbs.ms", "d:vol/stick/Thumbs.dn",
                       "d:vol/proc/Q/Thumbs.ms"});
        volume.volumes.Mount(volume.root() + QStringLiteral("/stick"), QStringLiteral("STICK"));
        volume.volumes.unlisted.append(volume.root() + QStringLiteral("/proc"));
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        // Chosen by data because the default comes from HOME and could be another volume.
        page.cbbDriveList->setCurrentIndex(page.cbbDriveList->findData(volume.root()));
        QVERIFY(RunSearch(page));
        QCOMPARE(FoundUnder(page, volume.root()), QStringList{"Mine"});

        // Chosen itself, the other volume is searched.
        page.cbbDriveList->setCurrentIndex(
            page.cbbDriveList->findData(volume.root() + QStringLiteral("/stick")));
        QVERIFY(RunSearch(page));
        // stick holds a marker directly in it, yet only stick/P is listed: the chosen root itself
        // never becomes a row.
        QCOMPARE(FoundUnder(page, volume.root()), QStringList{"stick/P"});
    }

    void rowsAppearWhileSearching() {
        Volume volume(TenProtected());
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        int rowsSeenWhileSearching = 0;
        QString buttonWhileSearching, statusWhileSearching;
        // Records only while Searching() is true, keeping the most rows seen and the last button
        // and status texts of the search.
        EveryTurn probe([&] {
            if (!page.Searching())
                return;
            rowsSeenWhileSearching =
                qMax(rowsSeenWhileSearching, page.lvProtectedList->topLevelItemCount());
            buttonWhileSearching = page.btnSearch->text();
            statusWhileSearching = page.lblSearching->text();
        });
        QVERIFY(RunSearch(page));
        QCOMPARE(page.lvProtectedList->topLevelItemCount(), 10);
        QVERIFY2(rowsSeenWhileSearching > 0, "no row was shown before the search ended");
        QCOMPARE(buttonWhileSearching, QStringLiteral("Stop"));
        QCOMPARE(statusWhileSearching, QStringLiteral("Search:"));
        QCOMPARE(page.btnSearch->text(), QStringLiteral("Search"));
        // Once finished, the folder-in-progress label is emptied and the button reads Search
        // again.
        QVERIFY(page.lblSearchedDir->text().isEmpty());
    }

    void stopKeepsTheRowsFound() {
        Volume volume(TenProtected());
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        int rowsAtStop = -1;
        EveryTurn probe([&] {
            // rowsAtStop < 0 makes the stop click happen once, at the first turn with a row shown.
            if (page.Searching() && rowsAtStop < 0 && page.lvProtectedList->topLevelItemCount()) {
                rowsAtStop = page.lvProtectedList->topLevelItemCount();
                page.btnSearch->click();
                // Asked, not yet done: the search ends once this turn is over.
                QVERIFY(page.Searching());
            }
        });
        QVERIFY(RunSearch(page));
        QVERIFY(rowsAtStop > 0);
        QCOMPARE(page.lvProtectedList->topLevelItemCount(), rowsAtStop);
        // Fewer than ten rows proves the search ended early rather than running to the end.
        QVERIFY(rowsAtStop < 10);
        QCOMPARE(page.lblSearching->text(), QStringLiteral("Search Complete."));
        QCOMPARE(page.btnSearch->text(), QStringLiteral("Search"));
        QVERIFY(!page.Searching());

        // The next search starts afresh and runs to the end.
        QVERIFY(RunSearch(page));
        // Ten, not ten plus the earlier rows: a new search clears the list first.
        QCOMPARE(page.lvProtectedList->topLevelItemCount(), 10);
    }

    void unreadableVolume_data() {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("root");
        // "gone" names a root that is never created; "locked" one whose every permission is taken
        // away.
        QTest::newRow("gone") << QStringList{} << "vol/gone";
        QTest::newRow("locked") << QStringList{"d:vol/locked/P/Thumbs.ms", "z:vol/locked"}
                                << "vol/locked";
    }

    void unreadableVolume() {
        QFETCH(QStringList, layout);
        QFETCH(QString, root);
        // Only the locked row is skipped for root, since the missing root fails for anyone.
        if (root.endsWith("locked") && ::geteuid() == 0)
            QSKIP("root reads every folder");
        Volume volume(layout);
        // Cleared so the unreadable root is the only mount offered and so the one chosen.
        volume.volumes.listed.clear();
        volume.volumes.Mount(volume.at(root));
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QVERIFY(RunSearch(page));
        QCOMPARE(page.lvProtectedList->topLevelItemCount(), 0);
        QCOMPARE(page.lblSearching->text(), QStringLiteral("Search Complete."));
        QCOMPARE(page.btnSearch->text(), QStringLiteral("Search"));
    }

    void unreadableFolderInsideIsPassedBy() {
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        // shut is locked, so its P stays unseen, while the walk carries on to open/Q.
        Volume volume({"d:vol/shut/P/Thumbs.ms", "z:vol/shut", "d:vol/open/Q/Thumbs.ms"});
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QVERIFY(RunSearch(page));
        QCOMPARE(FoundUnder(page, volume.root()), QStringList{"open/Q"});
    }

    void finishedOnlyAfterTheSearchHasUnwound() {
        Volume volume(TenProtected());
        QPointer<TSettingSearchPage> page =
            new TSettingSearchPage(*LinuxPlatform().files, volume.volumes);
        bool clickReturned = false;
        bool finishedInsideClick = false;
        int finished = 0;
        // What the settings window does: stop on close, then go once the search has ended.
        connect(page, &TSettingSearchPage::SearchFinished, this, [&] {
            ++finished;
            // True only if the signal came while click() was still running.
            finishedInsideClick = !clickReturned;
            delete page;
        });
        EveryTurn closeRequest([&] {
            if (page && page->Searching())
                page->StopSearch();
        });
        page->btnSearch->click();
        clickReturned = true;
        // QTRY_VERIFY turns the event loop until the page is gone or its time runs out.
        QTRY_VERIFY(page.isNull());
        QCOMPARE(finished, 1);
        QVERIFY(!finishedInsideClick);
    }

    void pageDestroyedWhileSearching() {
        Volume volume(TenProtected());
        QPointer<TSettingSearchPage> page =
            new TSettingSearchPage(*LinuxPlatform().files, volume.volumes);
        // Destroys the page at a turn taken from inside the running search.
        EveryTurn destroyer([&] {
            if (page && page->Searching())
                delete page;
        });
        page->btnSearch->click();
        // The click must have come back without touching the deleted page; qWait then lets any
        // events still queued for it run.
        QVERIFY(page.isNull());
        QTest::qWait(20);
    }

    void openingARow() {
        Volume volume({"d:vol/A/Thumbs.ms", "d:vol/B/Thumbs.ms"});
        // The folder's name is built from raw bytes that are not valid UTF-8, then marked with
        // Thumbs.dn, making three finds with A and B.
        const QByteArray odd = QFile::encodeName(volume.root()) + "/caf\xe9";
        QCOMPARE(::mkdir(odd.constData(), 0700), 0);
        QCOMPARE(::mkdir((odd + "/Thumbs.dn").constData(), 0700), 0);
        // Qt cannot name it to remove it.
        const std::shared_ptr<void> removeOdd(nullptr, [odd](void*) {
            ::rmdir((odd + "/Thumbs.dn").constData());
            ::rmdir(odd.constData());
        });
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QStringList opened;
        page.OpenFolder = [&](const QString& path) { opened.append(path); };
        QVERIFY(RunSearch(page));
        QTreeWidget* list = page.lvProtectedList;
        QCOMPARE(list->topLevelItemCount(), 3);
        page.resize(600, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The name that is not UTF-8 is shown readably and opened by its real bytes.
        QTreeWidgetItem* oddRow = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).startsWith("caf"))
                oddRow = list->topLevelItem(i);
        QVERIFY(oddRow);
        // The undecodable byte shows as a replacement character.
        QCOMPARE(oddRow->text(0), QStringLiteral("caf") + QChar(QChar::ReplacementCharacter));
        list->setCurrentItem(oddRow);
        const QRect rect = list->visualItemRect(oddRow);
        // A double click as the system delivers it: press, release, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        // The first click of a double click must not open.
        QCOMPARE(opened.size(), 0);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(opened.size(), 1);
        // Encoded back, the opened path gives the exact bytes the folder was made with.
        QCOMPARE(EncodeFileName(opened[0]), odd);

        // Whichever of the first two rows is not the odd one.
        QTreeWidgetItem* other =
            list->topLevelItem(0) == oddRow ? list->topLevelItem(1) : list->topLevelItem(0);
        list->setCurrentItem(other);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[1], other->data(1, Qt::UserRole).toString());

        // Enter with nothing selected opens nothing.
        list->clearSelection();
        // The current item may remain after clearSelection, so this shows Enter acts only on a
        // selected row.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.size(), 2);
    }

    void namesAreShownAsTheyAre() {
        const QString camera = QStringLiteral("Fotos \U0001F4F7");
        const QString markup = QStringLiteral("<b>bold<br>two");
        // A name with a character outside the basic plane and one that looks like markup must come
        // back character for character.
        Volume volume({"d:vol/" + camera + "/Thumbs.ms", "d:vol/" + markup + "/Thumbs.dn"});
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QVERIFY(RunSearch(page));
        QStringList names = Column(page.lvProtectedList, 0);
        names.sort();
        // Sorted, "<b…" precedes "Fotos…" because '<' comes before 'F'.
        QCOMPARE(names, QStringList({markup, camera}));
    }

    void enterOnARowStaysInTheList() {
        Volume volume({"d:vol/A/Thumbs.ms"});
        // A window that takes Enter for OK, both ways a window may do that.
        class Window : public QWidget {
        public:
            int enters = 0;

        protected:
            void keyPressEvent(QKeyEvent* e) override {
                if (e->key() == Qt::Key_Return)
                    ++enters;
            }
        } window;
        int shortcuts = 0;
        // The other way: a Return shortcut on the window, counted when activated.
        auto* ok = new QShortcut(QKeySequence(Qt::Key_Return), &window);
        connect(ok, &QShortcut::activated, this, [&] { ++shortcuts; });
        auto* page = new TSettingSearchPage(*LinuxPlatform().files, volume.volumes, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        QStringList opened;
        page->OpenFolder = [&](const QString& path) { opened.append(path); };
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        // Key events and shortcuts reach the window only once it is active.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(RunSearch(*page));
        QTreeWidget* list = page->lvProtectedList;
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));

        // With a selected row, Enter opens it and neither the shortcut nor the window sees the
        // key.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened, QStringList{volume.at("vol/A")});
        QCOMPARE(shortcuts, 0);
        QCOMPARE(window.enters, 0);

        // No row chosen: Enter is the window's.
        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        // Exactly one of the two window handlers takes it, whichever Qt gives the key to first.
        QCOMPARE(shortcuts + window.enters, 1);
    }

    void retranslatedStateTexts() {
        Volume volume({"d:vol/A/Thumbs.ms"});
        TSettingSearchPage page(*LinuxPlatform().files, volume.volumes);
        QVERIFY(RunSearch(page));
        // The global texts are swapped, and restored before any comparison so a failing QCOMPARE,
        // which returns early, cannot leave them changed for later slots.
        const QString search = Txt_btnSearch, complete = Msg_Search_Completely;
        Txt_btnSearch = QStringLiteral("Suchen");
        Msg_Search_Completely = QStringLiteral("Suche beendet.");
        page.AfterTranslate();
        const QString button = page.btnSearch->text(), status = page.lblSearching->text();
        Txt_btnSearch = search;
        Msg_Search_Completely = complete;
        QCOMPARE(button, QStringLiteral("Suchen"));
        QCOMPARE(status, QStringLiteral("Suche beendet."));
    }
};

// Runs every slot in declaration order under an application object; the moc include is needed
// because the Q_OBJECT class is declared in this file.
QTEST_MAIN(SettingSearchTest)
#include "setting_search_test.moc"

/*
 * Checks TFrmFolderWindow, a window that shows one folder as a "drive" and never moves above that
 * root. It hands files and links that leave the drive to an injected URL opener, and copies
 * dropped items into the folder in view. Each test builds a fresh drive in a temporary folder. The
 * Window helper records every URL given to the desktop, so a test can check both what was opened
 * and which folder is shown. Later tests drive CopyItemInto directly, and also TGuiFolderWindow,
 * the adapter an engine waits on through WaitWhileOpen, whose auto-close watch is replaced by one
 * on a bus connection that was never opened.
 */
#include "app/gui/GuiIdle.h"
#include "app/gui/fFolderWindow.h"
#include "app/gui/fMsgDialog.h"
#include "platform/AutoClose.h"
#include "platform/Platform.h"
#include "platform/SymLinks.h"
#include "tests/gui/ModalDriver.h"

#include <QDBusConnection>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace qv;

namespace {

// Creates missing parent folders first, so nested paths like docs/b.txt can be written in one
// call. A failed open is recorded by QVERIFY, which then returns from this helper.
void Write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray Read(const QString& path) {
    QFile f(path);
    // The "<missing>" marker keeps a missing file distinguishable from an empty one in a QCOMPARE.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString LinkTarget(const QString& path) {
    QString target;
    // A path that is not a link yields "<no link>", which can never equal a real target.
    return ReadLinkTarget(path, target) ? target : QStringLiteral("<no link>");
}

// A drive "Z" next to a folder outside it:
//   Z/a.txt, Z/docs/b.txt, Z/docs/deeper/, Z/out -> ../outside (a link that leaves the drive)
//   outside/secret.txt
struct Drive {
    // QTemporaryDir deletes everything under it when the Drive is destroyed. root and outside are
    // initialized after dir because they are declared after it.
    QTemporaryDir dir;
    QString root = dir.filePath("drives/Z");
    QString outside = dir.filePath("outside");
    Drive() {
        Write(root + "/a.txt", "drive a");
        Write(root + "/docs/b.txt", "drive b");
        QDir().mkpath(root + "/docs/deeper");
        Write(outside + "/secret.txt", "secret");
        // The relative target is resolved from drives/Z, so "../../outside" reaches the outside
        // folder in the temporary folder.
        QVERIFY(MakeLink("../../outside", root + "/out"));
    }
};

// Every URL handed to the desktop.
struct Opener {
    QList<QUrl> urls;
    TUrlOpener Fn() {
        // The lambda captures this, so the Opener must outlive whatever holds the function. The
        // call returns true to report success.
        return [this](const QUrl& url) {
            urls << url;
            return true;
        };
    }
};

struct Window {
    // opener is declared before w, so it is destroyed after the window that calls it.
    Opener opener;
    std::unique_ptr<TFrmFolderWindow> w;
    explicit Window(const QString& root) {
        w = std::make_unique<TFrmFolderWindow>(root, *LinuxPlatform().files, opener.Fn());
        w->show();
    }
    QModelIndex Index(const QString& path) const { return w->Model()->index(path); }
    // Rows shown for the folder in view, once the model has read it.
    QStringList Shown() const {
        QStringList names;
        // QFileSystemModel reads folders asynchronously, so the row count can be zero at first.
        // Callers therefore wrap Shown in QTRY_COMPARE. The names are sorted because the model's
        // row order is not relied on.
        const QModelIndex parent = w->tvFiles->rootIndex();
        for (int r = 0; r < w->Model()->rowCount(parent); ++r)
            names << w->Model()->index(r, 0, parent).data().toString();
        names.sort();
        return names;
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(w->tvFiles, Qt::Key(key), mods);
    }
    void Select(const QString& path) { w->tvFiles->setCurrentIndex(Index(path)); }
};

// Both events are sent synchronously, so stack objects are enough. The window must accept the
// enter event and choose Copy even though Move is also offered.
void Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

class FolderWindowTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheDrive() {
        Drive d;
        Window win(d.root);
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        // The title and the drive letter both come from the root folder's name "Z".
        QCOMPARE(win.w->windowTitle(), QString("Virtual drive Z:"));
        QCOMPARE(win.w->DriveLetter(), QString("Z:"));
        // The link "out" is listed like any other entry.
        QTRY_COMPARE(win.Shown(), (QStringList{"a.txt", "docs", "out"}));
        QVERIFY(win.w->findChild<QPushButton*>("btnOpenInFileManager")->text().contains("File"));
        // At the root there is nowhere to go up, so the Up button starts disabled.
        QVERIFY(!win.w->findChild<QToolButton*>("btnUp")->isEnabled());
    }

    void openingItems_data() {
        QTest::addColumn<QString>("item"); // relative to the drive
        QTest::addColumn<bool>("withEnter");
        // "opened" and "current" are relative to the drive root. An empty "current" means the
        // window stays at the root.
        QTest::addColumn<QString>("opened");  // handed to the desktop, relative; "" for none
        QTest::addColumn<QString>("current"); // folder shown afterwards, relative
        QTest::newRow("file, Enter") << "a.txt" << true << "a.txt"
                                     << "";
        QTest::newRow("file, double click") << "a.txt" << false << "a.txt"
                                            << "";
        QTest::newRow("folder, Enter") << "docs" << true << ""
                                       << "docs";
        QTest::newRow("folder, double click") << "docs" << false << ""
                                              << "docs";
        // A link that leaves the drive is the desktop's to follow, never this window's.
        QTest::newRow("link out of the drive") << "out" << true << "out"
                                               << "";
    }
    void openingItems() {
        QFETCH(QString, item);
        QFETCH(bool, withEnter);
        QFETCH(QString, opened);
        QFETCH(QString, current);
        Drive d;
        Window win(d.root);
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        // Waiting for the three root rows makes sure the index selected next exists in the model.
        QTRY_COMPARE(win.Shown().size(), 3);
        const QString path = d.root + "/" + item;
        win.Select(path);
        if (withEnter) {
            win.Key(Qt::Key_Return);
        } else {
            const QRect rect = win.w->tvFiles->visualRect(win.Index(path));
            QVERIFY(rect.isValid());
            // A double click comes after the first click of it.
            QTest::mouseClick(win.w->tvFiles->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(win.w->tvFiles->viewport(), Qt::LeftButton, {}, rect.center());
        }
        const QList<QUrl> expected = opened.isEmpty()
                                         ? QList<QUrl>{}
                                         : QList<QUrl>{QUrl::fromLocalFile(d.root + "/" + opened)};
        QCOMPARE(win.opener.urls, expected);
        // Opening a file or the outward link leaves the window where it was. Opening a folder
        // moves into it.
        QCOMPARE(win.w->CurrentPath(), current.isEmpty() ? d.root : d.root + "/" + current);
        if (!current.isEmpty())
            QTRY_COMPARE(win.Shown(), (QStringList{"b.txt", "deeper"}));
    }

    void fileManagerButtonOpensTheDrive() {
        Drive d;
        Window win(d.root);
        // Even with docs in view, the button hands the desktop the drive root and not the current
        // folder.
        QVERIFY(win.w->SetCurrentPath(d.root + "/docs"));
        QTest::mouseClick(win.w->findChild<QPushButton*>("btnOpenInFileManager"), Qt::LeftButton);
        QCOMPARE(win.opener.urls, QList<QUrl>{QUrl::fromLocalFile(d.root)});
    }

    void neverAboveTheRoot_data() {
        QTest::addColumn<QString>("target"); // relative to the temporary folder
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown"); // relative to the drive
        QTest::newRow("the root") << "drives/Z" << true << "";
        QTest::newRow("below") << "drives/Z/docs/deeper" << true << "docs/deeper";
        // The ".." is resolved first, so this path ends inside the drive and is accepted.
        QTest::newRow("dot dot inside") << "drives/Z/docs/../docs" << true << "docs";
        QTest::newRow("the parent") << "drives" << false << "";
        QTest::newRow("dot dot out") << "drives/Z/.." << false << "";
        // The path of "Zed" begins with the root's path, so a plain string prefix test would
        // wrongly accept it. This row proves the check works on whole folder names.
        QTest::newRow("a neighbour sharing the prefix") << "drives/Zed" << false << "";
        // The link exists and leads to a real folder, but that folder is outside the drive.
        QTest::newRow("through a link out") << "drives/Z/out" << false << "";
        QTest::newRow("a file") << "drives/Z/a.txt" << false << "";
        QTest::newRow("missing") << "drives/Z/none" << false << "";
    }
    void neverAboveTheRoot() {
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        Drive d;
        // Creates the neighbour folder so that its row points at a real directory.
        QDir().mkpath(d.dir.filePath("drives/Zed"));
        Window win(d.root);
        // A refused path returns false and leaves the window at the root.
        QCOMPARE(win.w->SetCurrentPath(d.dir.filePath(target)), accepted);
        QCOMPARE(win.w->CurrentPath(), shown.isEmpty() ? d.root : d.root + "/" + shown);
    }

    void upKeysStopAtTheRoot() {
        Drive d;
        Window win(d.root);
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        QVERIFY(win.w->SetCurrentPath(d.root + "/docs/deeper"));
        QVERIFY(win.w->findChild<QToolButton*>("btnUp")->isEnabled());
        // Backspace and Alt+Up each go up one level.
        win.Key(Qt::Key_Backspace);
        QCOMPARE(win.w->CurrentPath(), d.root + "/docs");
        win.Key(Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(win.w->CurrentPath(), d.root);
        QVERIFY(!win.w->findChild<QToolButton*>("btnUp")->isEnabled());
        // At the root both keys do nothing, GoUp returns false, the tree keeps its root index, and
        // nothing is handed to the desktop.
        win.Key(Qt::Key_Backspace);
        win.Key(Qt::Key_Up, Qt::AltModifier);
        QVERIFY(!win.w->GoUp());
        QCOMPARE(win.w->CurrentPath(), d.root);
        QCOMPARE(win.w->tvFiles->rootIndex(), win.Index(d.root));
        QVERIFY(win.opener.urls.isEmpty());
    }

    void dropCopiesIn() {
        Drive d;
        // What is dropped, from outside the drive:
        //   src/a.txt (a name the drive has), src/new.txt, src/tree/{x.txt, sub/y.txt,
        //   rel -> ../../outside/secret.txt, abs -> <outside>}, src/toplink -> <outside>
        const QString src = d.dir.filePath("src");
        Write(src + "/a.txt", "dropped a");
        Write(src + "/new.txt", "new");
        Write(src + "/tree/x.txt", "x");
        Write(src + "/tree/sub/y.txt", "y");
        QVERIFY(MakeLink("../../outside/secret.txt", src + "/tree/rel"));
        QVERIFY(MakeLink(d.outside, src + "/tree/abs"));
        QVERIFY(MakeLink(d.outside, src + "/toplink"));
        // Owner rwx plus group r-x, so the copy can be checked for keeping an unusual folder mode.
        const QFile::Permissions treeMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup;
        QVERIFY(QFile::setPermissions(src + "/tree", treeMode));
        QFile::setPermissions(src + "/new.txt",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        Window win(d.root);
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        QVERIFY(win.w->SetCurrentPath(d.root + "/docs"));
        const QString in = d.root + "/docs";
        // An a.txt already in docs collides with the dropped a.txt, which the window must leave
        // alone and report.
        Write(in + "/a.txt", "drive docs a");
        QStringList messages;
        // Runs the callback each time a TFrmMsgDialog is shown. It records the message and closes
        // the dialog so the drop does not block on it.
        TWhenShown<TFrmMsgDialog> driver([&](TFrmMsgDialog* dialog) {
            messages << dialog->findChild<QPlainTextEdit*>("lblMsg")->toPlainText();
            dialog->close();
        });
        Drop(win.w->tvFiles->viewport(),
             {QUrl::fromLocalFile(src + "/a.txt"), QUrl::fromLocalFile(src + "/new.txt"),
              QUrl::fromLocalFile(src + "/tree"), QUrl::fromLocalFile(src + "/toplink"),
              QUrl("http://127.0.0.1:9/remote.txt")});

        // The name the drive had keeps its own content.
        QCOMPARE(Read(in + "/a.txt"), QByteArray("drive docs a"));
        QCOMPARE(Read(in + "/new.txt"), QByteArray("new"));
        QCOMPARE(QFile::permissions(in + "/new.txt") & QFile::ExeOwner, QFile::ExeOwner);
        QCOMPARE(Read(in + "/tree/x.txt"), QByteArray("x"));
        QCOMPARE(Read(in + "/tree/sub/y.txt"), QByteArray("y"));
        // The User flags are masked out because Qt sets them from the current user's access, not
        // from the stored mode bits.
        QCOMPARE(QFile::permissions(in + "/tree") &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 treeMode);
        // Links come as links, with their target as written, and nothing behind them is copied.
        QVERIFY(QFileInfo(in + "/tree/rel").isSymLink());
        QCOMPARE(LinkTarget(in + "/tree/rel"), QString("../../outside/secret.txt"));
        QCOMPARE(LinkTarget(in + "/tree/abs"), d.outside);
        QCOMPARE(LinkTarget(in + "/toplink"), d.outside);
        // Neither link's target was copied beside it, and the outside folder still holds only
        // secret.txt.
        QVERIFY(!QFileInfo::exists(in + "/secret.txt"));
        QCOMPARE(QDir(d.outside).entryList(QDir::Files), QStringList{"secret.txt"});
        // One dialog names the two that did not come in, and only those.
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages.first().split('\n');
        QCOMPARE(lines.first(), QString("These items could not be copied in:"));
        // A header plus exactly two failure lines: the colliding a.txt and the remote URL.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].startsWith(src + "/a.txt"), qPrintable(lines[1]));
        QVERIFY2(lines[2].contains("127.0.0.1:9/remote.txt"), qPrintable(lines[2]));
        // The dropped items themselves are untouched.
        QCOMPARE(Read(src + "/a.txt"), QByteArray("dropped a"));
        QVERIFY(QFileInfo::exists(src + "/tree/sub/y.txt"));
    }

    void dropWithoutFailuresShowsNothing() {
        Drive d;
        Write(d.dir.filePath("one.txt"), "1");
        Window win(d.root);
        TWhenShown<TFrmMsgDialog> driver([](TFrmMsgDialog* dialog) { dialog->close(); });
        Drop(win.w->tvFiles->viewport(), {QUrl::fromLocalFile(d.dir.filePath("one.txt"))});
        QCOMPARE(Read(d.root + "/one.txt"), QByteArray("1"));
        // A drop where every item succeeds shows no dialog at all.
        QCOMPARE(driver.Count(), 0);
    }

    void folderIntoItselfIsRefused() {
        Drive d;
        // CopyItemInto returns one entry per item that failed. Copying docs into its own subfolder
        // is refused, and nothing is created there.
        const QStringList failures =
            CopyItemInto(*LinuxPlatform().files, d.root + "/docs", d.root + "/docs/deeper");
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures.first().startsWith(d.root + "/docs"));
        QCOMPARE(QDir(d.root + "/docs/deeper").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{});
        // Beside itself is fine.
        QVERIFY(CopyItemInto(*LinuxPlatform().files, d.root + "/docs/deeper", d.root).isEmpty());
        QVERIFY(QFileInfo(d.root + "/deeper").isDir());
    }

    void escapeDoesNotClose() {
        Drive d;
        Window win(d.root);
        QVERIFY(QTest::qWaitForWindowExposed(win.w.get()));
        // Escape is sent to the tree and then to the window itself, and the window must stay open
        // both times.
        win.Key(Qt::Key_Escape);
        QTest::keyClick(win.w.get(), Qt::Key_Escape);
        QVERIFY(win.w->isVisible());
        QVERIFY(win.w->IsOpen());
    }

    void adapterForTheEngine() {
        Drive d;
        Opener opener;
        TGuiFolderWindow folder(LinuxPlatform().files, opener.Fn());
        QVERIFY(!folder.IsOpen());
        // Open refuses a file and a missing path and leaves the adapter closed. It accepts only a
        // folder.
        QVERIFY(!folder.Open(d.root + "/a.txt"));
        QVERIFY(!folder.Open(d.root + "/missing"));
        QVERIFY(!folder.IsOpen());
        QVERIFY(folder.Open(d.root));
        QVERIFY(folder.IsOpen());
        QVERIFY(folder.Window()->isVisible());
        // The user closes the window while the engine waits.
        QTimer::singleShot(30, folder.Window(), [&] { folder.Window()->close(); });
        TGuiIdle idle(0, 20);
        // Returns once the window the user closed reports it is no longer open.
        WaitWhileOpen(folder, &idle);
        QVERIFY(!folder.IsOpen());
        QVERIFY(!folder.Window()->isVisible());
        // Close after the user's close deletes the window, so Window() becomes null.
        folder.Close();
        QVERIFY(!folder.Window());
        QVERIFY(!folder.IsOpen());
        // The engine may close it itself.
        QVERIFY(folder.Open(d.root + "/docs"));
        QVERIFY(folder.IsOpen());
        folder.Close();
        QVERIFY(!folder.IsOpen());
        QVERIFY(opener.urls.isEmpty());
    }

    // A locked screen, a coming sleep or the idle time close the window while the engine waits;
    // the watch stays until the engine's work is done and control is back in the event loop.
    void closesWhenTheSessionAsks_data() {
        QTest::addColumn<int>("why");
        QTest::newRow("screen locked") << int(TCloseReason::ScreenLocked);
        QTest::newRow("sleep") << int(TCloseReason::Sleep);
        QTest::newRow("idle") << int(TCloseReason::Idle);
    }
    void closesWhenTheSessionAsks() {
        QFETCH(int, why);
        Drive d;
        // The 20 given here reaches the watch maker as 20 * 60 = 1200 seconds, as the check below
        // shows.
        auto owned = std::make_unique<TGuiFolderWindow>(LinuxPlatform().files, TUrlOpener{}, 20);
        TGuiFolderWindow& folder = *owned;
        int idleSeconds = -1;
        // The factory builds a TAutoCloseWatch on a named connection that was never opened, so no
        // real session bus is involved.
        folder.SetWatchMaker([&idleSeconds](int seconds) {
            idleSeconds = seconds;
            const QDBusConnection none(QStringLiteral("qv-test-no-bus"));
            return std::make_unique<TAutoCloseWatch>(none, none, seconds);
        });
        // A watch exists only after Open succeeds.
        QVERIFY(!folder.Watch());
        QVERIFY(folder.Open(d.root));
        QCOMPARE(idleSeconds, 20 * 60);
        // The QPointer clears itself when the watch is deleted, which is checked at the end.
        QPointer<TAutoCloseWatch> watch = folder.Watch();
        QVERIFY(watch);
        // Sends the session's close request with the row's reason, as the watch would on its own.
        QTimer::singleShot(30, watch, [&] { emit watch->CloseRequested(TCloseReason(why)); });
        TGuiIdle idle(0, 20);
        WaitWhileOpen(folder, &idle);
        QVERIFY(!folder.IsOpen());
        QVERIFY(!folder.Window()->isVisible());
        // Closing the folder does not drop the watch. It stays the same object and keeps sleep
        // held back.
        folder.Close();
        // Still holding back sleep while the engine removes the drive ...
        QCOMPARE(folder.Watch(), watch.data());
        QVERIFY(!watch->Released());
        idle.Idle();
        QVERIFY(!watch->Released());
        // ... not once the data is behind the locked store, though encryption may go on.
        folder.StoreLocked();
        QVERIFY(watch->Released());
        // Destroying the adapter must also get rid of the watch. Running the pending deferred
        // deletions must leave the QPointer null.
        owned.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watch);
    }
};

QTEST_MAIN(FolderWindowTest)
#include "folder_window_test.moc"

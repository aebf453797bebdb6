/*
 * Tests the progress window alone and together with the folder engine. The view tests call Start,
 * SetFileName, the percent setters, SetStopEnabled and Finish directly, then compare a Shown
 * snapshot of the controls. The walk tests protect or unprotect a temporary folder through
 * TObjsImp with a TGuiIdle hook installed, so queued timers and clicks run at the engine's idle
 * points during the walk. ProbeWindow records each Start and each file, and how the Stop button
 * stood at that moment. Where a test may leave a folder protected, StoreUnlocker unlocks its store
 * root before the temporary folder is removed.
 */
#include "app/gui/GuiIdle.h"
#include "app/gui/fProgress.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/Platform.h"
#include "settings/obj_MyTransLang.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace qv;

namespace {

// The real window, remembering what the walk told it and how its Stop button stood then.
class ProbeWindow : public TFrmProgress {
public:
    // Number of Start calls the walk made.
    int starts = 0;
    // Number of files the walk has announced so far. onFile receives this count, starting at 1.
    int files = 0;
    // One entry per announced file: whether Stop was enabled right after the base class took the
    // name.
    QList<bool> stopAtFile;
    // Optional hook called after each file is recorded. Tests use it to queue a click for a chosen
    // file.
    std::function<void(int file)> onFile;

    void Start(const void* sender) override {
        ++starts;
        TFrmProgress::Start(sender);
    }
    void SetFileName(const QString& fileName, qint64 fileSize) override {
        TFrmProgress::SetFileName(fileName, fileSize);
        ++files;
        // Recorded after the base call, so the state reflects whatever the walk had set for this
        // file.
        stopAtFile.append(btnStop->isEnabled());
        if (onFile)
            onFile(files);
    }
};

// A window of the application that would take a folder dropped on it.
class DropTarget : public QWidget {
public:
    // Takes drops, so a drag entering it counts as accepted unless something else holds it back.
    DropTarget() { setAcceptDrops(true); }
    int enters = 0;

protected:
    // Counts each drag that reaches the widget. A zero count shows the drag event never arrived.
    void dragEnterEvent(QDragEnterEvent* e) override {
        ++enters;
        e->acceptProposedAction();
    }
};

// Relative path → bytes of every file below folder, hidden ones included.
QMap<QString, QByteArray> Contents(const QString& folder) {
    QMap<QString, QByteArray> out;
    // Includes hidden and system files, so anything the engine leaves behind after unprotecting
    // also shows up in the comparison with the original contents.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        out.insert(QDir(folder).relativeFilePath(path),
                   f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// Builds deterministic bytes that differ by seed. The i / 251 term shifts the sequence every 251
// bytes, so it never repeats with a period of 256. For example, byte 0 with seed 1 is 7.
QByteArray Pattern(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

void Write(const QString& path, const QByteArray& bytes) {
    // Creates any missing parent folders first, so paths such as sub/deeper can be written
    // directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Several files of many cipher chunks each, so that a walk has idle points inside every file.
void FillFolder(const QString& folder) {
    // Five files of 300 KiB plus k bytes, so each size is different. With the two files below, the
    // folder holds seven files.
    for (int k = 1; k <= 5; ++k)
        Write(folder + QString("/file%1.bin").arg(k), Pattern(300 * 1024 + k, k));
    Write(folder + "/sub/notes.txt", "a few words\n");
    Write(folder + "/sub/deeper/table.csv", Pattern(70000, 9));
}

// Opens a protected folder's locked store root at the end of a test, so that the temporary
// folder can be removed by a user without special rights.
struct StoreUnlocker {
    // The folder whose store root is unlocked. It is declared after its QTemporaryDir, so it is
    // destroyed first.
    QString folder;
    ~StoreUnlocker() { UnlockStoreRoot(LinuxPlatform(), folder); }
};

TLockInfo HighestInfo(const QString& folder) {
    // Protection request used by every walk test. The password must match CompleteUnlock for the
    // later unprotect to succeed.
    TLockInfo info;
    info.FolderPath = folder;
    info.PswDigest = QStringLiteral("s3cret");
    info.Strength = 2;
    info.FolderIcon = 0;
    info.ProgramCopy = 0;
    info.Version = QStringLiteral("6.21");
    return info;
}

TUnlockParams CompleteUnlock(const QString& folder) {
    // Full unlock of the folder with the password that HighestInfo set.
    TUnlockParams request;
    request.FolderPath = folder;
    request.Password = QStringLiteral("s3cret");
    request.Mode = UM_Complete;
    return request;
}

// What the window's controls show.
struct Shown {
    QString fileName;
    int filePercent;
    int totalPercent;
    bool stopEnabled;
    bool visible;
};

Shown ShownBy(const TFrmProgress& w) {
    return {w.lblFileName->text(), w.ggOneFile->value(), w.ggTotal->value(), w.btnStop->isEnabled(),
            w.isVisible()};
}

} // namespace

class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        g_CurLanguage = Lang_EN;
        // Building this object is what the check below relies on to fill SoftTitle with the
        // English texts.
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
        QVERIFY(!SoftTitle.isEmpty());
    }

    void controlsAreNamedAndTranslated() {
        TFrmProgress w;
        // Polishing applies style and settings, so the texts and sizes read below are final
        // without showing the window.
        w.ensurePolished();
        QCOMPARE(w.objectName(), QStringLiteral("FrmProgress"));
        for (const char* name : {"lblTitle", "lblDescFileName", "lblFileName", "lblDescProgress"})
            QVERIFY2(w.findChild<QLabel*>(name), name);
        for (const char* name : {"ggOneFile", "ggTotal"}) {
            auto* gauge = w.findChild<QProgressBar*>(name);
            QVERIFY2(gauge, name);
            QCOMPARE(gauge->maximum(), 100);
            QVERIFY(!gauge->isTextVisible());
        }
        QCOMPARE(w.findChild<QPushButton*>("btnStop")->text(), QStringLiteral("Stop"));
        QCOMPARE(w.findChild<QLabel*>("lblDescFileName")->text(), QStringLiteral("File Name:"));
        QCOMPARE(w.findChild<QLabel*>("lblDescProgress")->text(),
                 QStringLiteral("Total Progress:"));
        QCOMPARE(w.findChild<QLabel*>("lblTitle")->text(), SoftTitle);
        // The window has a fixed designed size.
        QCOMPARE(w.size(), QSize(360, 215));
    }

    void viewOperations() {
        struct Case {
            const char* name;
            std::function<void(TFrmProgress&)> steps;
            Shown expected;
        };
        const QString markup = QStringLiteral("<b>report</b> & <img src=x>.txt");
        // Each case runs on a fresh window, and a final Finish closes it. The expected visibility
        // is also what Running must report.
        const Case cases[] = {
            {"Start clears what an earlier walk left",
             [](TFrmProgress& w) {
                 w.SetFileName("old.txt", 10);
                 w.SetFilePercent(40);
                 w.SetTotalPercent(70);
                 // Start comes last, so everything set before it must be reset, except that Stop
                 // stays enabled.
                 w.Start(nullptr);
             },
             {"", 0, 0, true, true}},
            {"a new file restarts its gauge, the total stays",
             [](TFrmProgress& w) {
                 w.Start(nullptr);
                 w.SetTotalPercent(33);
                 w.SetFileName("a.txt", 5);
                 w.SetFilePercent(55);
                 w.SetFileName("b.txt", 5);
             },
             {"b.txt", 0, 33, true, true}},
            {"a name is shown as plain text",
             [&](TFrmProgress& w) {
                 w.Start(nullptr);
                 w.SetFileName(markup, 1);
             },
             {markup, 0, 0, true, true}},
            {"percentages reach the gauges",
             [](TFrmProgress& w) {
                 w.Start(nullptr);
                 w.SetFilePercent(37);
                 w.SetTotalPercent(81);
             },
             {"", 37, 81, true, true}},
            {"a percentage above 100 fills the gauge",
             [](TFrmProgress& w) {
                 w.Start(nullptr);
                 w.SetFilePercent(250);
                 // Values above 100 are clamped to the gauge maximum, not rejected.
                 w.SetTotalPercent(101);
             },
             {"", 100, 100, true, true}},
            {"the walk may forbid stopping",
             [](TFrmProgress& w) {
                 // The setting made before Start survives Start.
                 w.SetStopEnabled(false);
                 w.Start(nullptr);
             },
             {"", 0, 0, false, true}},
            {"and allow it again",
             [](TFrmProgress& w) {
                 w.SetStopEnabled(false);
                 w.SetStopEnabled(true);
                 w.Start(nullptr);
             },
             {"", 0, 0, true, true}},
            {"Finish hides, a second Finish is harmless",
             [](TFrmProgress& w) {
                 w.Start(nullptr);
                 w.SetFileName("c.txt", 1);
                 w.Finish(nullptr);
                 // A second Finish on an already finished window changes nothing.
                 w.Finish(nullptr);
             },
             {"c.txt", 0, 0, true, false}},
        };
        for (const Case& c : cases) {
            TFrmProgress w;
            c.steps(w);
            const Shown s = ShownBy(w);
            QVERIFY2(s.fileName == c.expected.fileName, c.name);
            QVERIFY2(s.filePercent == c.expected.filePercent, c.name);
            QVERIFY2(s.totalPercent == c.expected.totalPercent, c.name);
            QVERIFY2(s.stopEnabled == c.expected.stopEnabled, c.name);
            QVERIFY2(s.visible == c.expected.visible, c.name);
            QVERIFY2(w.Running() == c.expected.visible, c.name);
            // The name label never interprets markup, whatever the case set.
            QVERIFY2(w.lblFileName->textFormat() == Qt::PlainText, c.name);
            w.Finish(nullptr);
        }
    }

    void longNameIsShortenedInTheMiddle() {
        TFrmProgress w;
        w.Start(nullptr);
        // A name far wider than the label: a readable start, 120 filler letters and a file
        // extension.
        const QString name =
            "Quarterly statements of the household" + QString(120, u'x') + " final copy.docx";
        w.SetFileName(name, 1);
        const QString shown = w.lblFileName->text();
        // FileName keeps the full name even when the label shows a shortened one.
        QCOMPARE(w.FileName(), name);
        QVERIFY(shown != name);
        QVERIFY(shown.startsWith("Quarterly"));
        QVERIFY(shown.endsWith(".docx"));
        // The ellipsis replaces the middle, so both the start and the extension stay visible.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(w.lblFileName->fontMetrics().horizontalAdvance(shown) <= w.lblFileName->width());
        // A name that fits is left whole.
        w.SetFileName("short.txt", 1);
        QCOMPARE(w.lblFileName->text(), QStringLiteral("short.txt"));
        w.Finish(nullptr);
    }

    void escapeAndFrameCloseDoNotEndTheWindow() {
        struct Case {
            const char* name;
            std::function<void(TFrmProgress&)> act;
        };
        // Four ways a user might try to dismiss the window. None may hide it, end its run or call
        // OnStop.
        const Case cases[] = {
            {"Esc on the window", [](TFrmProgress& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
            {"Esc on the Stop button",
             [](TFrmProgress& w) { QTest::keyClick(w.btnStop, Qt::Key_Escape); }},
            {"the frame's close button",
             [](TFrmProgress& w) {
                 auto* close = w.findChild<QAbstractButton*>("btnFrameClose");
                 QVERIFY(close);
                 QTest::mouseClick(close, Qt::LeftButton);
             }},
            {"a close request", [](TFrmProgress& w) { QVERIFY(!w.close()); }},
        };
        for (const Case& c : cases) {
            TFrmProgress w;
            int stops = 0;
            w.OnStop = [&] { ++stops; };
            w.Start(nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            c.act(w);
            QVERIFY2(w.isVisible(), c.name);
            QVERIFY2(w.Running(), c.name);
            QVERIFY2(stops == 0, c.name);
            // Only Finish ends the run and hides the window.
            w.Finish(nullptr);
            QVERIFY2(!w.isVisible(), c.name);
        }
    }

    void stopButtonDisablesAndCallsBackOnce() {
        TFrmProgress w;
        int stops = 0;
        // The check inside OnStop runs while the click is handled, so it proves the button is
        // disabled before the callback.
        w.OnStop = [&] {
            QVERIFY(!w.btnStop->isEnabled()); // disabled before the walk is told
            ++stops;
        };
        w.Start(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        // The second click hits a disabled button, so OnStop is still called once only.
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
        QCOMPARE(stops, 1);
        QVERIFY(!w.btnStop->isEnabled());
        w.Finish(nullptr);
    }

    void stopDuringAnEncryptingWalk() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("F");
        FillFolder(folder);
        const QMap<QString, QByteArray> before = Contents(folder);
        const int fileCount = int(before.size());
        // Declared before the walk, so the folder is unlocked even if a check below returns early.
        const StoreUnlocker unlocker{folder}; // should the recovery below fail

        TObjsImp engine(LinuxPlatform());
        // The idle hook lets the engine process queued events during the walk. Without it, the
        // timers below would not fire until the walk ended.
        TGuiIdle idle(0, 50);
        engine.SetIdleHook(&idle);

        ProbeWindow w;
        w.OnStop = [&] { engine.StopWork(); };
        int filesAtClick = -1;
        bool enabledAfterClick = true, visibleAfterClick = true;
        // Acts only when the second file is announced, so one file is finished and the second is
        // in progress when Stop is clicked.
        w.onFile = [&](int file) {
            if (file != 2)
                return;
            // Heard at the next idle point, inside the second file's encryption.
            QTimer::singleShot(0, &w, [&] {
                QVERIFY(w.Running());
                filesAtClick = w.files;
                QTest::mouseClick(w.btnStop, Qt::LeftButton);
                // Read right after the click. The test expects the button already disabled and the
                // window already hidden by then.
                enabledAfterClick = w.btnStop->isEnabled();
                visibleAfterClick = w.isVisible();
            });
        };
        QStringList errors;
        engine.Protect(HighestInfo(folder), errors, &w);

        QCOMPARE(filesAtClick, 2);
        QVERIFY(!enabledAfterClick);
        QVERIFY(!visibleAfterClick);
        // The number of files seen after the walk equals the number at the click, so the stop was
        // honoured before another file began.
        QCOMPARE(w.files, filesAtClick); // no file after the stop
        QVERIFY(w.files < fileCount);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.Running());
        // A stopped walk still leaves the folder protected, partly encrypted.
        QVERIFY(IsProtected(LinuxPlatform(), folder));

        // The half-done folder opens again with every file as it was.
        ProbeWindow back;
        errors.clear();
        // Unprotecting the partly encrypted folder must restore every file byte for byte. Hidden
        // files count too, through Contents.
        QVERIFY2(engine.Unprotect(CompleteUnlock(folder), errors, &back),
                 qPrintable(errors.join('|')));
        QVERIFY(!IsProtected(LinuxPlatform(), folder));
        QCOMPARE(Contents(folder), before);
        QVERIFY(!back.isVisible());
    }

    void stopStaysOffDuringADecryptingWalk() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("F");
        FillFolder(folder);
        const QMap<QString, QByteArray> before = Contents(folder);

        TObjsImp engine(LinuxPlatform());
        TGuiIdle idle(0, 50);
        engine.SetIdleHook(&idle);
        QStringList errors;
        {
            TFrmProgress w;
            w.OnStop = [&] { engine.StopWork(); };
            QVERIFY2(engine.Protect(HighestInfo(folder), errors, &w), qPrintable(errors.join('|')));
        }

        ProbeWindow w;
        int stops = 0;
        w.OnStop = [&] {
            ++stops;
            engine.StopWork();
        };
        bool clicked = false;
        // Queues a Stop click for the first file. clicked proves the click happened, so zero stops
        // below means the click was ignored, not missed.
        w.onFile = [&](int file) {
            if (file == 1)
                QTimer::singleShot(0, &w, [&] {
                    clicked = true;
                    QTest::mouseClick(w.btnStop, Qt::LeftButton);
                });
        };
        errors.clear();
        QVERIFY2(engine.Unprotect(CompleteUnlock(folder), errors, &w),
                 qPrintable(errors.join('|')));
        QVERIFY(clicked);
        QCOMPARE(stops, 0);
        QCOMPARE(w.files, int(before.size()));
        // Stop was disabled at every file of the decrypting walk.
        QCOMPARE(w.stopAtFile, QList<bool>(w.files, false));
        QVERIFY(!w.isVisible());
        QCOMPARE(Contents(folder), before);
    }

    void emptyFolderShowsAndClosesTheWindow() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("E");
        QVERIFY(QDir().mkpath(folder));
        const StoreUnlocker unlocker{folder};
        TObjsImp engine(LinuxPlatform());
        TGuiIdle idle(0, 50);
        engine.SetIdleHook(&idle);

        ProbeWindow w;
        int shows = 0, hides = 0;
        // Counts Show and Hide events on the window without filtering any, so the walk's own
        // handling is unchanged.
        struct Counter : QObject {
            int *shows, *hides;
            bool eventFilter(QObject*, QEvent* e) override {
                *shows += e->type() == QEvent::Show;
                *hides += e->type() == QEvent::Hide;
                return false;
            }
        } counter;
        counter.shows = &shows;
        counter.hides = &hides;
        w.installEventFilter(&counter);
        QStringList errors;
        QVERIFY2(engine.Protect(HighestInfo(folder), errors, &w), qPrintable(errors.join('|')));
        // Even with nothing to encrypt, the window is started, shown once and hidden once, and no
        // file is announced.
        QCOMPARE(w.starts, 1);
        QCOMPARE(w.files, 0);
        QCOMPARE(shows, 1);
        QCOMPARE(hides, 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.Running());
    }

    void otherWindowsAreHeldFromStartToFinish() {
        QTemporaryDir tmp;
        const QString folder = tmp.filePath("F");
        FillFolder(folder);
        const StoreUnlocker unlocker{folder};
        DropTarget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        TObjsImp engine(LinuxPlatform());
        TGuiIdle idle(0, 50);
        engine.SetIdleHook(&idle);
        ProbeWindow w;
        w.OnStop = [&] { engine.StopWork(); };

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(folder)});
        // Sends a drag carrying the folder to the other window and reports whether it was taken.
        const auto dragEnter = [&] {
            QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&other, &e);
            return e.isAccepted() && e.dropAction() != Qt::IgnoreAction;
        };

        bool checked = false;
        // Fires at the first idle point of the walk, while the progress window is the active modal
        // window.
        QTimer::singleShot(0, &w, [&] {
            checked = true;
            QVERIFY(w.Running());
            QCOMPARE(QApplication::activeModalWidget(), &w);
            QVERIFY(w.isModal());
            QCloseEvent close;
            QApplication::sendEvent(&other, &close);
            // A close event sent to the other window is not accepted while the walk runs.
            QVERIFY(!close.isAccepted());
            QVERIFY(!other.close());
            QVERIFY(other.isVisible());
            // The drag is refused before it reaches DropTarget, since its enter count stays 0.
            QVERIFY(!dragEnter());
            QCOMPARE(other.enters, 0);
            // Esc in the middle of the walk leaves the window where it is.
            QTest::keyClick(&w, Qt::Key_Escape);
            QVERIFY(w.isVisible());
        });
        QStringList errors;
        QVERIFY2(engine.Protect(HighestInfo(folder), errors, &w), qPrintable(errors.join('|')));
        QVERIFY(checked);
        QVERIFY(w.files > 0);
        QVERIFY(!w.isVisible());

        // After Finish the other window is itself again.
        QVERIFY(QApplication::activeModalWidget() != &w);
        QVERIFY(dragEnter());
        QCOMPARE(other.enters, 1);
        QVERIFY(other.close());
        QVERIFY(!other.isVisible());
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"

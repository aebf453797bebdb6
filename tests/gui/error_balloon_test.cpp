/*
 * Checks the error balloon helpers: ShowErrorBalloon puts one top-level balloon just under a
 * widget, CurrentErrorBalloon and CurrentErrorBalloonLabel report the balloon now shown, and
 * HideErrorBalloon takes it away. Each balloon test builds a small window and waits until it is
 * exposed before showing a balloon, because the balloon is placed from the field's on-screen
 * position. Visible balloons are counted among all top-level widgets by object name, so a replaced
 * balloon that is still alive but hidden does not count. SetPlainText is checked on its own label
 * and again through the balloon's label.
 */
#include "app/gui/ErrorBalloon.h"
#include "app/gui/Obj_CommForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace qv;

namespace {

// The window owns both fields and the button as children. Members are built in declaration order,
// so the window exists before the children are created with it as their parent.
struct Window {
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);
    QPushButton* check = new QPushButton("Check", &window);
    Window() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(check);
        window.move(40, 40);
        window.resize(300, 160);
    }
};

// Counts every visible top-level widget named "qvErrorBalloon". This proves that only one balloon
// is on screen, not just that CurrentErrorBalloon returns something.
int VisibleBalloons() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "qvErrorBalloon" && w->isVisible())
            ++count;
    return count;
}

} // namespace

class ErrorBalloonTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function and each data row, so a balloon never
    // outlives the Window it points at.
    void cleanup() { HideErrorBalloon(); }

    void oneAtATime() {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ShowErrorBalloon(w.first, "first");
        QCOMPARE(VisibleBalloons(), 1);
        // A second call replaces the first balloon, so the count stays at one.
        ShowErrorBalloon(w.second, "second");
        QCOMPARE(VisibleBalloons(), 1);
        QWidget* balloon = CurrentErrorBalloon();
        QVERIFY(balloon);
        QCOMPARE(CurrentErrorBalloonLabel()->text(), QString("second"));
        // It points at the field it is about: just under it.
        const QRect field(w.second->mapToGlobal(QPoint()), w.second->size());
        // QRect::bottom() is top + height - 1. A field at y 100 with height 30 has bottom 129, so
        // the balloon must start at 130.
        QCOMPARE(balloon->geometry().top(), field.bottom() + 1);
        // The left edge may sit at most 22 pixels right of the field's left edge, and the right
        // edge must pass it, so the balloon overlaps the field horizontally.
        QVERIFY(balloon->geometry().left() <= field.left() + 22);
        QVERIFY(balloon->geometry().right() > field.left());
    }

    void hiddenAtTheNextMouseRelease_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("on the field") << "field";
        QTest::newRow("elsewhere in the window") << "window";
        QTest::newRow("on the balloon") << "balloon";
    }

    void hiddenAtTheNextMouseRelease() {
        QFETCH(QString, where);
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ShowErrorBalloon(w.first, "Please enter a password.");
        QWidget* balloon = CurrentErrorBalloon();
        QVERIFY(balloon);
        // The cast gives the conditional one common type, QWidget*, for all three targets.
        QWidget* target = where == "field"    ? static_cast<QWidget*>(w.first)
                          : where == "window" ? &w.window
                                              : balloon;
        // A press alone keeps it.
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(CurrentErrorBalloon());
        // The release at the same local point (3, 3) completes the click that must take the
        // balloon away.
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!CurrentErrorBalloon());
        QCOMPARE(VisibleBalloons(), 0);
    }

    // The click that shows a balloon ends with the release that must not take it away.
    void aClickThatShowsABalloonKeepsIt() {
        Window w;
        QObject::connect(w.check, &QPushButton::clicked,
                         [&] { ShowErrorBalloon(w.second, "The two passwords differ."); });
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ShowErrorBalloon(w.first, "old");
        // The button's clicked signal fires on the release. The release therefore both shows the
        // new balloon and must not hide it, and the earlier "old" balloon is replaced.
        QTest::mouseClick(w.check, Qt::LeftButton);
        QVERIFY(CurrentErrorBalloon());
        QCOMPARE(CurrentErrorBalloonLabel()->text(), QString("The two passwords differ."));
        QCOMPARE(VisibleBalloons(), 1);
    }

    void goneAfterItsTime() {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The third argument gives this balloon its own lifetime. qWaitFor keeps the event loop
        // running for up to 20000 ms until the balloon is gone.
        ShowErrorBalloon(w.first, "short", 30);
        QVERIFY(CurrentErrorBalloon());
        QVERIFY(QTest::qWaitFor([] { return !CurrentErrorBalloon(); }, 20000));
        QCOMPARE(VisibleBalloons(), 0);
    }

    // Texts from records, file names, settings and servers: shown as they are, never as markup.
    void plainTextFromOutside_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << "<b>secret</b>";
        QTest::newRow("link") << "<a href=\"file:///etc/passwd\">open</a>";
        QTest::newRow("image") << "<img src=\"/tmp/x.png\">hint";
        QTest::newRow("entity") << "Tom &amp; Jerry<br>";
        QTest::newRow("plain") << "notes.txt";
    }

    void plainTextFromOutside() {
        QFETCH(QString, text);
        QWidget window;
        auto* label = new QLabel(&window);
        // The label must report Qt::PlainText and return the text unchanged, including the tags
        // and entities.
        SetPlainText(label, text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
        // Every character takes room, the markup's too.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text) - 1);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The same text passed to a balloon must reach its label in plain format as well.
        ShowErrorBalloon(label, text);
        QLabel* shown = CurrentErrorBalloonLabel();
        QVERIFY(shown);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(shown->text(), text);
    }
};

// QTEST_MAIN creates the application object and runs the private slots. The .moc include is needed
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ErrorBalloonTest)
#include "error_balloon_test.moc"

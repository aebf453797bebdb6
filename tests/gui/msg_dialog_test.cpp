/*
 * Drives the message dialog through QTest: which buttons each kind of message shows and where they
 * sit, which picture each kind draws, which result each way of ending the dialog returns, how the
 * text is shown, and how the window grows, widens or scrolls for long texts. Dialogs are ended by
 * Perform, called either directly or from a TWhenShown driver that acts on a dialog once it is
 * shown inside ShowModal or one of the helpers. Tests that switch g_CurLanguage restore it through
 * LanguageGuard, so later rows start from the language they found. Layout checks first show the
 * window and wait until it is exposed.
 */
#include "app/gui/Artwork.h"
#include "app/gui/fMsgDialog.h"
#include "settings/Obj_TransLang.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

using namespace qv;

// Registers the enums so that QTest data columns can hold them and QFETCH can read them back.
Q_DECLARE_METATYPE(qv::TMsgKind)
Q_DECLARE_METATYPE(qv::TLanguage)

namespace {

// Captures the current language when constructed and puts it back when destroyed. A failing
// QCOMPARE returns early from the test, and the destructor still runs then.
struct LanguageGuard {
    TLanguage saved = g_CurLanguage;
    ~LanguageGuard() { g_CurLanguage = saved; }
};

// Builds count distinct path lines joined by single newlines, with no trailing newline. For
// example, count 3 gives file-1 to file-3 on three lines, and count 0 gives an empty string.
QString Lines(int count) {
    QStringList lines;
    for (int n = 1; n <= count; ++n)
        lines << QStringLiteral("/home/ada/failed/file-%1.txt").arg(n);
    return lines.join(QLatin1Char('\n'));
}

// How tall a line of text in font is laid out, measured on the text "1".
int LineHeight(const QFont& font) {
    // Laying out one short character gives the height of a single line in that font, and this
    // height is compared against the dialog's text area.
    QTextLayout layout(QStringLiteral("1"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The width is far wider than "1" needs, so the layout never wraps and exactly one line is
    // measured.
    line.setLineWidth(1000);
    layout.endLayout();
    // Rounds up so that a fractional height such as 17.3 counts as 18 pixels, which matches
    // whole-pixel widget heights.
    return qCeil(line.height());
}

// Each way a user can end the dialog, used as a data column by endsAsTheUserChose and by the
// helper tests.
enum class Action {
    ClickOk,
    ClickCancel,
    CloseBox,
    Escape,
    EnterOnCancel,
    EnterOnText,
    HeldEnterThenCancel
};

// Ends the dialog the way a user would.
void Perform(TFrmMsgDialog* dialog, Action action) {
    // Both buttons are looked up whatever the action is, because only some actions use them.
    auto* ok = Child<QPushButton>(dialog, "btnOK");
    auto* no = Child<QPushButton>(dialog, "btnNo");
    switch (action) {
    case Action::ClickOk:
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case Action::ClickCancel:
        QTest::mouseClick(no, Qt::LeftButton);
        break;
    case Action::CloseBox:
        Child<QAbstractButton>(dialog, "btnFrameClose")->click();
        break;
    case Action::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    // Focus is moved to Cancel first, so Return is pressed while Cancel holds focus. The data rows
    // expect this to agree, not cancel.
    case Action::EnterOnCancel:
        no->setFocus();
        QTest::keyClick(no, Qt::Key_Return);
        break;
    case Action::EnterOnText:
        // Sends the keypad Enter key, not Return, to the read-only text area.
        QTest::keyClick(Child<QPlainTextEdit>(dialog, "lblMsg"), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Action::HeldEnterThenCancel: {
        // The last constructor argument marks this press as auto-repeated, like a key still held
        // down from an earlier window. The row expects mrNo, so the dialog must ignore this press,
        // stay open, and take the Cancel click that follows.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
        QApplication::sendEvent(ok, &repeat);
        // Cancel is clicked only if the repeated Enter left the dialog open. Otherwise the result
        // already set is kept.
        if (dialog->isVisible())
            QTest::mouseClick(no, Qt::LeftButton);
        break;
    }
    }
    // Whatever the action did, the test must not stay in the dialog's loop.
    if (dialog->isVisible())
        dialog->close();
}

} // namespace

// Registered here, after the anonymous namespace, so that Action can be used as a QTest column.
Q_DECLARE_METATYPE(Action)

class MsgDialogTest : public QObject {
    Q_OBJECT

private slots:
    // Only a question shows Cancel. The other three kinds show OK alone.
    void kindsShowTheirButtons_data() {
        QTest::addColumn<TMsgKind>("kind");
        QTest::addColumn<bool>("cancelShown");
        QTest::newRow("warning") << mkWarning << false;
        QTest::newRow("information") << mkInformation << false;
        QTest::newRow("error") << mkError << false;
        QTest::newRow("question") << mkQuestion << true;
    }
    // Checks, for each kind, the dialog's name, which buttons are visible, their labels and
    // positions, the icon size and the title text.
    void kindsShowTheirButtons() {
        QFETCH(TMsgKind, kind);
        QFETCH(bool, cancelShown);
        TFrmMsgDialog dialog(kind, "Something happened.");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.objectName(), QString("FrmMsgDialog"));
        auto* ok = Child<QPushButton>(&dialog, "btnOK");
        auto* no = Child<QPushButton>(&dialog, "btnNo");
        QVERIFY(ok && no);
        QVERIFY(ok->isVisible());
        QCOMPARE(no->isVisible(), cancelShown);
        QCOMPARE(ok->text(), QString("OK"));
        QVERIFY(dialog.rect().contains(ok->geometry()));
        if (cancelShown) {
            QCOMPARE(no->text(), QString("Cancel"));
            QVERIFY(dialog.rect().contains(no->geometry()));
            // With two buttons, OK sits wholly to the left of Cancel and on the same row.
            QVERIFY(ok->geometry().right() < no->geometry().left());
            QCOMPARE(ok->y(), no->y());
        } else {
            // A lone OK is centred, within one pixel to allow for halving an odd width.
            QVERIFY(qAbs(ok->geometry().center().x() - dialog.width() / 2) <= 1);
        }
        // The buttons sit on the footer band, below the text.
        QVERIFY(ok->y() >= dialog.FooterArea().top());
        auto* icon = Child<QLabel>(&dialog, "imgInfo");
        QVERIFY(icon);
        QCOMPARE(icon->pixmap().deviceIndependentSize().toSize(),
                 QSize(MsgDialogIconSize, MsgDialogIconSize));
        // The title label shows the application title, not a title that depends on the kind of
        // message.
        QCOMPARE(Child<QLabel>(&dialog, "lblTitle")->text(), ApplicationTitle());
    }

    // Hue ranges are in degrees. The red range crosses zero, so it is written from -10 to 10.
    void eachKindHasItsOwnSign_data() {
        QTest::addColumn<TMsgKind>("kind");
        QTest::addColumn<int>("hueFrom");
        QTest::addColumn<int>("hueTo");
        QTest::newRow("warning is orange") << mkWarning << 20 << 45;
        QTest::newRow("information is blue") << mkInformation << 195 << 225;
        QTest::newRow("error is red") << mkError << -10 << 10;
        QTest::newRow("question is blue") << mkQuestion << 195 << 225;
    }
    void eachKindHasItsOwnSign() {
        QFETCH(TMsgKind, kind);
        QFETCH(int, hueFrom);
        QFETCH(int, hueTo);
        // Draws the picture at two device pixel ratios. The pixel size scales with the ratio, and
        // the sample point below scales with it too.
        for (qreal dpr : {1.0, 2.0}) {
            const QImage icon = MsgKindIcon(kind, MsgDialogIconSize, dpr);
            QCOMPARE(icon.size(), QSize(MsgDialogIconSize, MsgDialogIconSize) * dpr);
            // A point inside the sign's body, clear of the white mark in its middle.
            const QColor body = icon.pixelColor(QPoint(15, 40) * dpr);
            QCOMPARE(body.alpha(), 255);
            int hue = body.hue();
            // Folds hues near 360 onto the negative side, only for the range that starts below
            // zero. For example, a red of 355 becomes -5, which lies inside -10 to 10.
            if (hue > 180 && hueFrom < 0)
                hue -= 360;
            QVERIFY2(hue >= hueFrom && hue <= hueTo, qPrintable(QString::number(hue)));
            // Outside the sign the picture is see-through, so it sits on any background.
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        }
        // No two kinds share a picture (information and question share a colour only).
        for (TMsgKind other : {mkWarning, mkInformation, mkError, mkQuestion})
            if (other != kind)
                QVERIFY(MsgKindIcon(kind, 50) != MsgKindIcon(other, 50));
    }

    // The result column holds the ShowModal return value, and agreed holds what ShowMsgDialog
    // returns for the same action. Only OK and the two Enter actions agree. The close box and Esc
    // give mrCancel, and the Cancel button gives mrNo.
    void endsAsTheUserChose_data() {
        QTest::addColumn<TMsgKind>("kind");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("agreed");
        QTest::newRow("question OK") << mkQuestion << Action::ClickOk << int(mrYes) << true;
        QTest::newRow("question Cancel") << mkQuestion << Action::ClickCancel << int(mrNo) << false;
        QTest::newRow("question close box")
            << mkQuestion << Action::CloseBox << int(mrCancel) << false;
        QTest::newRow("question Esc") << mkQuestion << Action::Escape << int(mrCancel) << false;
        QTest::newRow("question Enter on Cancel")
            << mkQuestion << Action::EnterOnCancel << int(mrYes) << true;
        QTest::newRow("question Enter on the text")
            << mkQuestion << Action::EnterOnText << int(mrYes) << true;
        QTest::newRow("question, Enter still held from before")
            << mkQuestion << Action::HeldEnterThenCancel << int(mrNo) << false;
        QTest::newRow("error OK") << mkError << Action::ClickOk << int(mrYes) << true;
        QTest::newRow("error Esc") << mkError << Action::Escape << int(mrCancel) << false;
        QTest::newRow("warning close box")
            << mkWarning << Action::CloseBox << int(mrCancel) << false;
        QTest::newRow("information Enter on the text")
            << mkInformation << Action::EnterOnText << int(mrYes) << true;
    }
    // Ends each dialog twice, once through ShowModal on a dialog built here and once through the
    // ShowMsgDialog helper, both with the same action.
    void endsAsTheUserChose() {
        QFETCH(TMsgKind, kind);
        QFETCH(Action, action);
        QFETCH(int, result);
        QFETCH(bool, agreed);
        // The driver runs Perform on every dialog it sees shown, so both modal waits below end
        // without a real user.
        TWhenShown<TFrmMsgDialog> driver([&](TFrmMsgDialog* d) { Perform(d, action); });
        {
            TFrmMsgDialog dialog(kind, "Continue?");
            QCOMPARE(dialog.ShowModal(), result);
            QVERIFY(!dialog.isVisible());
        }
        QCOMPARE(ShowMsgDialog(kind, "Continue?"), agreed);
        // Two dialogs were shown in total: the one built here and the one the helper built.
        QCOMPARE(driver.Count(), 2);
        // The helper's window is gone once it has answered.
        QVERIFY(driver.Shown().last().isNull());
    }

    // Deleting the dialog from inside its own modal wait must still end the wait, and the wait
    // must report mrCancel.
    void aDialogDestroyedWhileShownEndsTheWait() {
        // Allocated with new because the driver's callback deletes it. The test must not delete it
        // again.
        auto* dialog = new TFrmMsgDialog(mkQuestion, "Still there?");
        TWhenShown<TFrmMsgDialog> driver([](TFrmMsgDialog* d) { delete d; });
        QCOMPARE(dialog->ShowModal(), int(mrCancel));
        QCOMPARE(driver.Count(), 1);
        QVERIFY(driver.Shown().first().isNull());
    }

    void informationHelperShowsAnInformation() {
        // Starts from a kind other than the expected one, so the comparison below proves the
        // callback ran and read Kind.
        TMsgKind seen = mkQuestion;
        QString text;
        TWhenShown<TFrmMsgDialog> driver([&](TFrmMsgDialog* d) {
            seen = d->Kind();
            text = Child<QPlainTextEdit>(d, "lblMsg")->toPlainText();
            Perform(d, Action::ClickOk);
        });
        QVERIFY(ShowInfoMsgDialog("Folder protected."));
        QCOMPARE(driver.Count(), 1);
        QCOMPARE(seen, mkInformation);
        QCOMPARE(text, QString("Folder protected."));
    }

    // Walks every result value from mrNone to mrYesToAll, so the loop relies on these values
    // forming one contiguous integer range.
    void onlyOkYesAndYesToAllAgree() {
        for (int result = mrNone; result <= mrYesToAll; ++result)
            QCOMPARE(IsOkResult(result), result == mrOk || result == mrYes || result == mrYesToAll);
    }

    // Text is shown literally, never as markup. Both CRLF and a lone CR become one line break, so
    // lines counts text blocks.
    void textIsShownAsItIs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lines");
        // Tags and the ampersand appear as typed, and the whole line is one block.
        QTest::newRow("markup") << "<b>bold</b> & <img src=x>"
                                << "<b>bold</b> & <img src=x>" << 1;
        QTest::newRow("catalogue line breaks") << "first\r\nsecond\r\nthird"
                                               << "first\nsecond\nthird" << 3;
        QTest::newRow("lone returns") << "a\rb"
                                      << "a\nb" << 2;
    }
    void textIsShownAsItIs() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, lines);
        TFrmMsgDialog dialog(mkInformation, text);
        auto* msg = Child<QPlainTextEdit>(&dialog, "lblMsg");
        QCOMPARE(msg->toPlainText(), shown);
        // Each line break becomes its own block in the text area's document, so the block count
        // equals the line count.
        QCOMPARE(msg->document()->blockCount(), lines);
        QVERIFY(msg->isReadOnly());
    }

    // Six rows: English and Chinese, each with 1, 4 and 6 lines, named for example "Chinese 4
    // lines".
    void growsForTallerTexts_data() {
        QTest::addColumn<TLanguage>("language");
        QTest::addColumn<int>("lines");
        for (TLanguage language : {Lang_EN, Lang_CH})
            for (int lines : {1, 4, 6}) {
                const QByteArray name = QByteArray(language == Lang_EN ? "English " : "Chinese ") +
                                        QByteArray::number(lines) + " lines";
                QTest::newRow(name.constData()) << language << lines;
            }
    }
    // Compares a one-line dialog with a taller one. The window keeps its designed width and grows
    // in height only by what the text needs beyond the designed text area.
    void growsForTallerTexts() {
        QFETCH(TLanguage, language);
        QFETCH(int, lines);
        LanguageGuard guard;
        g_CurLanguage = language;
        TFrmMsgDialog small(mkError, "One line.");
        // Uses the same error kind as small, so any difference in size comes from the text alone.
        TFrmMsgDialog dialog(mkError, Lines(lines));
        for (TFrmMsgDialog* d : {&small, &dialog}) {
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
        }
        // The one-line dialog is exactly as big as the frame picture it is drawn on.
        const QSize designed = FramePictureSize("ImgComm");
        QCOMPARE(small.size(), designed);
        auto* msg = Child<QPlainTextEdit>(&dialog, "lblMsg");
        const int lineHeight = LineHeight(msg->font());
        // Extra height the text needs. For example, with 18-pixel lines and a designed area of 54
        // pixels, 1 line gives 0 and 6 lines give 108 - 54 = 54.
        const int growth = qMax(0, lines * lineHeight - MsgDialogDesignedTextHeight);
        QCOMPARE(dialog.width(), designed.width());
        QCOMPARE(dialog.height(), designed.height() + growth);
        // The text area is at least as tall as the designed area, and at least as tall as all
        // lines together.
        QVERIFY(msg->height() >= qMax(MsgDialogDesignedTextHeight, lines * lineHeight));
        // The buttons move down with the footer, by the same amount.
        auto* ok = Child<QPushButton>(&dialog, "btnOK");
        QCOMPARE(ok->y(), Child<QPushButton>(&small, "btnOK")->y() + growth);
        // Every line is in view: nothing to scroll.
        QCOMPARE(msg->verticalScrollBar()->maximum(), 0);
        QVERIFY(!msg->verticalScrollBar()->isVisible());
        // The text area ends above the footer, whatever its height.
        QVERIFY(msg->geometry().bottom() < dialog.FooterArea().top());
    }

    // Eight lines widen the window. Two hundred lines also force vertical scrolling.
    void longLinesWidenTheWindowWithinTheScreen_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("a few long names") << 8;
        QTest::newRow("many long names") << 200;
    }
    void longLinesWidenTheWindowWithinTheScreen() {
        QFETCH(int, count);
        QStringList lines;
        // The numbers are padded to four digits, so every line has the same length and is too wide
        // for the designed frame.
        for (int n = 1; n <= count; ++n)
            lines << QStringLiteral("/home/ada/Documents/Tax 2024/receipts/scan-%1.pdf: "
                                    "Permission denied")
                         .arg(n, 4, 10, QLatin1Char('0'));
        TFrmMsgDialog dialog(mkError, lines.join(QLatin1Char('\n')));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect screen = dialog.screen()->availableGeometry();
        // Wider than the frame picture, yet the whole frame still fits in the screen's available
        // area.
        QVERIFY(dialog.width() > FramePictureSize("ImgComm").width());
        QVERIFY(screen.contains(dialog.frameGeometry()));
        auto* msg = Child<QPlainTextEdit>(&dialog, "lblMsg");
        // One name, one line, beside the scroll bar when there is one. The text area lays out
        // only what it has shown, so look at the top and at the end.
        QCOMPARE(msg->document()->firstBlock().layout()->lineCount(), 1);
        msg->verticalScrollBar()->setValue(msg->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(msg->document()->lastBlock().layout()->lineCount(), 1);
        // Blocks that have not been laid out report zero lines, which is why this check uses at
        // most one rather than exactly one.
        for (QTextBlock b = msg->document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.layout()->lineCount() <= 1);
        auto* ok = Child<QPushButton>(&dialog, "btnOK");
        // Even in a widened window, the single OK button stays centred within one pixel.
        QVERIFY(qAbs(ok->geometry().center().x() - dialog.width() / 2) <= 1);
    }

    void longListsScrollInsteadOfPushingTheButtonsAway_data() {
        QTest::addColumn<TLanguage>("language");
        QTest::newRow("English") << Lang_EN;
        QTest::newRow("Chinese") << Lang_CH;
    }
    void longListsScrollInsteadOfPushingTheButtonsAway() {
        QFETCH(TLanguage, language);
        LanguageGuard guard;
        g_CurLanguage = language;
        // Far more lines than the screen can hold, so the window has to cap its height and scroll.
        const int count = 200;
        TFrmMsgDialog dialog(mkError, Lines(count));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect screen = dialog.screen()->availableGeometry();
        // Checks that the window height was capped by the screen, not grown to fit every line.
        QVERIFY(dialog.height() < screen.height());
        QVERIFY(screen.contains(dialog.frameGeometry()));
        auto* ok = Child<QPushButton>(&dialog, "btnOK");
        QVERIFY(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        auto* msg = Child<QPlainTextEdit>(&dialog, "lblMsg");
        const int lineHeight = LineHeight(msg->font());
        // The text area is shorter than all 200 lines would need. Together with the next check,
        // this shows it grew but stopped short.
        QVERIFY(msg->height() < count * lineHeight);
        // It still grew, to many more lines than the designed area holds.
        QVERIFY(msg->height() > 3 * MsgDialogDesignedTextHeight);
        QVERIFY(msg->geometry().bottom() < dialog.FooterArea().top());
        QScrollBar* bar = msg->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        // The first and, scrolled down, the last name can be read.
        QCOMPARE(msg->cursorForPosition(QPoint(2, 2)).block().text(),
                 QString("/home/ada/failed/file-1.txt"));
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        // A point half a line above the bottom of the viewport falls inside the last visible line
        // once the view is scrolled to its end.
        const QPoint lastLine(2, msg->viewport()->height() - lineHeight / 2);
        QCOMPARE(msg->cursorForPosition(lastLine).block().text(),
                 QString("/home/ada/failed/file-%1.txt").arg(count));
    }
};

QTEST_MAIN(MsgDialogTest)
#include "msg_dialog_test.moc"

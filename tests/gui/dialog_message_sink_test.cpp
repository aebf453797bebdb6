/*
 * Tests InstallDialogMessageSink. While the object it returns lives, messages sent through the
 * message sink, whether by direct call or by InfoBox, appear as TFrmMsgDialog windows whose kind
 * comes from MsgKindOf. When that object goes, the earlier sink is restored. Answering notes each
 * dialog shown, with its kind, its text and the thread that owns it, then clicks OK. Messages from
 * a worker thread must appear on the application's thread, and empty texts must show no dialog.
 */
#include "app/gui/DialogMessageSink.h"
#include "tests/gui/ModalDriver.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

using namespace qv;

// These declarations let both enums serve as _data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(qv::MessageIcon)
Q_DECLARE_METATYPE(qv::TMsgKind)

namespace {

struct Seen {
    TMsgKind kind;
    QString text;
    QThread* thread;
};

// Notes every message dialog shown and answers it with OK.
struct Answering {
    QList<Seen> seen;
    TWhenShown<TFrmMsgDialog> driver{[this](TFrmMsgDialog* d) {
        seen.append(
            {d->Kind(), d->findChild<QPlainTextEdit*>("lblMsg")->toPlainText(), d->thread()});
        QTest::mouseClick(d->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        if (d->isVisible())
            d->hide();
    }};
};

// The sink installed now, left in place.
MessageSink CurrentSink() {
    // SetMessageSink returns the sink it replaces, so clearing it and putting it straight back
    // reads the current sink without changing it.
    MessageSink current = SetMessageSink({});
    SetMessageSink(current);
    return current;
}

} // namespace

class DialogMessageSinkTest : public QObject {
    Q_OBJECT

private slots:
    void engineMessagesBecomeDialogs_data() {
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<TMsgKind>("kind");
        QTest::newRow("information") << MessageIcon::Information << mkInformation;
        QTest::newRow("system error text") << MessageIcon::None << mkError;
    }
    void engineMessagesBecomeDialogs() {
        QFETCH(MessageIcon, icon);
        QFETCH(TMsgKind, kind);
        QCOMPARE(MsgKindOf(icon), kind);
        Answering answering;
        const auto scope = InstallDialogMessageSink();
        const QString text = "The folder <b>Tax</b> is busy.\nTry again later.";
        // The sink is called directly, and the markup and line break must reach the dialog text
        // unchanged.
        CurrentSink()(icon, text);
        QCOMPARE(answering.seen.size(), 1);
        QCOMPARE(answering.seen[0].kind, kind);
        QCOMPARE(answering.seen[0].text, text);
    }

    void infoBoxGoesThroughTheSink() {
        Answering answering;
        const auto scope = InstallDialogMessageSink();
        InfoBox("Error while creating a file");
        QCOMPARE(answering.seen.size(), 1);
        QCOMPARE(answering.seen[0].kind, mkInformation);
        QCOMPARE(answering.seen[0].text, QString("Error while creating a file"));
    }

    void emptyTextsShowNothing() {
        Answering answering;
        const auto scope = InstallDialogMessageSink();
        InfoBox(QString());
        CurrentSink()(MessageIcon::None, QString());
        QCOMPARE(answering.seen.size(), 0);
    }

    void theSinkBeforeComesBack() {
        QStringList recorded;
        SetMessageSink([&](MessageIcon, const QString& text) { recorded << text; });
        Answering answering;
        {
            const auto scope = InstallDialogMessageSink();
            InfoBox("shown");
        }
        InfoBox("recorded");
        // The sink is cleared before the test ends, so no later message reaches the lambda that
        // captures the local list.
        SetMessageSink({});
        QCOMPARE(answering.seen.size(), 1);
        QCOMPARE(answering.seen[0].text, QString("shown"));
        QCOMPARE(recorded, QStringList{"recorded"});
    }

    void messagesFromAnotherThreadAreShownOnTheWindowThread() {
        Answering answering;
        const auto scope = InstallDialogMessageSink();
        bool returned = false;
        // InfoBox blocks the worker until the dialog is answered. qWaitFor keeps the main thread's
        // event loop running, which lets the dialog be shown and the driver answer it; it gives up
        // after 30 seconds.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            InfoBox("from a worker");
            returned = true;
        }));
        worker->start();
        // The worker waits for the dialog, which the window thread shows and answers.
        QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, 30000));
        QVERIFY(worker->wait());
        QVERIFY(returned);
        QCOMPARE(answering.seen.size(), 1);
        QCOMPARE(answering.seen[0].text, QString("from a worker"));
        // The dialog belongs to the application's main thread, not to the worker that sent the
        // message.
        QCOMPARE(answering.seen[0].thread, QCoreApplication::instance()->thread());
    }
};

QTEST_MAIN(DialogMessageSinkTest)
#include "dialog_message_sink_test.moc"

/*
 * Tests the share window TFrmLike against a local test server. Its subscribe box sends the trimmed
 * address in one request and reports the reply in a message dialog. Its action buttons open pages
 * under the server's address, only Close is shown when no server base is given, and retranslation
 * keeps the typed address. Fixture wires TUpdateRegInfo to the server and records opened pages,
 * Dialogs captures and closes each message dialog, and WhileShown runs a test body inside the
 * modal window and then closes it.
 */
#include "app/gui/Obj_CommLangForm.h"
#include "app/gui/fLike.h"
#include "app/gui/fMsgDialog.h"
#include "online/Obj_UpdateRegInfo.h"
#include "platform/Platform.h"
#include "settings/obj_MyTransLang.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalDriver.h"
#include "tests/online/TestServer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace qv;

namespace {

// The share window over our local server, with the pages it opens written down.
struct Fixture {
    test::TestServer server;
    TUpdateRegInfo info;
    QStringList pages;
    explicit Fixture(bool withServer = true)
        : info(ProgramSoftInfo(Lang_EN), *LinuxPlatform().system,
               withServer ? server.base() : QString()) {
        // Records each URL instead of opening it and returns true, so tests can check the pages
        // without a browser.
        info.SetPageOpener([this](const QString& url) {
            pages << url;
            return true;
        });
    }
};

// The text of every message dialog shown while it lives; each is closed at once.
struct Dialogs {
    QStringList texts;
    // Records the message and hides the dialog so it does not stay open over the window under
    // test.
    TWhenShown<TFrmMsgDialog> driver{[this](TFrmMsgDialog* d) {
        texts << Child<QPlainTextEdit>(d, "lblMsg")->toPlainText();
        d->hide();
    }};
};

// Shows window, runs act in it, and closes it.
void WhileShown(TFrmLike& window, const std::function<void(TFrmLike*)>& act) {
    TWhenShown<TFrmLike> driver([&](TFrmLike* w) {
        act(w);
        // Close should end the window; the hide after it only runs if Close left the window open,
        // so ShowModal returns either way.
        Child<QPushButton>(w, "btnClose")->click();
        if (w->isVisible())
            w->hide();
    });
    window.ShowModal();
    QCOMPARE(driver.Count(), 1);
}

} // namespace

class LikeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Loads the English texts so the Msg_ strings are filled; the checks make sure success and
        // failure messages can be told apart.
        TMyTransLang english(QStringLiteral("6.21"), true, Lang_EN);
        QVERIFY(!Msg_SuccessSubscribe.isEmpty());
        QVERIFY(Msg_SuccessSubscribe != Msg_CannotSubscribe);
    }

    void subscriptionReachesTheServerWithTheAddress_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("success");
        // Only a body of exactly "0" counts as success; "0;" shows that a reply merely starting
        // with 0 is refused.
        QTest::newRow("accepted") << QByteArray("0") << true;
        QTest::newRow("refused") << QByteArray("1") << false;
        QTest::newRow("anything but 0") << QByteArray("0;") << false;
    }
    void subscriptionReachesTheServerWithTheAddress() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, success);
        Fixture f;
        QVERIFY(f.server.ok());
        test::Route route;
        route.body = reply;
        // The 0.3 s delay keeps the request pending long enough to see the disabled button and to
        // send the second press.
        route.delaySeconds = 0.3;
        f.server.route(QStringLiteral("/regmgr/subscribe.php"), route);
        TFrmLike window(f.info);
        Dialogs dialogs;
        bool disabledWhileAsking = false;
        WhileShown(window, [&](TFrmLike* w) {
            auto* edit = Child<QLineEdit>(w, "edtEmail");
            auto* button = Child<QPushButton>(w, "btnSubscribe");
            // Surrounding blanks are typed so that the request can show they were trimmed.
            QTest::keyClicks(edit, QStringLiteral("  reader+news@example.org "));
            button->click();
            disabledWhileAsking = !button->isEnabled() && w->Subscribing();
            // A second click while the first is on its way sends nothing more.
            QTest::keyClick(edit, Qt::Key_Return);
            // Waits for the reply's dialog, after which the button must be enabled again.
            QVERIFY(test::RunEventsUntil([&] { return !dialogs.texts.isEmpty(); }));
            QVERIFY(button->isEnabled());
        });
        QVERIFY(disabledWhileAsking);
        const auto requests = f.server.requests();
        // One request only: the Return press during the pending request sent nothing.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QStringLiteral("/regmgr/subscribe.php"));
        QCOMPARE(requests[0].param(QStringLiteral("email")),
                 QStringLiteral("reader+news@example.org"));
        QCOMPARE(dialogs.texts, QStringList{success ? Msg_SuccessSubscribe : Msg_CannotSubscribe});
    }

    void addressesThatCannotBeSubscribedSendNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing") << "";
        QTest::newRow("blanks") << "   ";
        QTest::newRow("no at sign") << "reader.example.org";
        QTest::newRow("no dot") << "reader@example";
        QTest::newRow("not ASCII") << "l\u00e9a@example.org";
        // The placeholder text itself is refused as an address.
        QTest::newRow("the placeholder") << "Enter your e-mail address";
    }
    void addressesThatCannotBeSubscribedSendNothing() {
        QFETCH(QString, typed);
        Fixture f;
        QVERIFY(f.server.ok());
        TFrmLike window(f.info);
        Dialogs dialogs;
        WhileShown(window, [&](TFrmLike* w) {
            // As typed or pasted; key clicks know no letters beyond ASCII.
            Child<QLineEdit>(w, "edtEmail")->insert(typed);
            Child<QPushButton>(w, "btnSubscribe")->click();
            QVERIFY(!w->Subscribing());
            QVERIFY(Child<QPushButton>(w, "btnSubscribe")->isEnabled());
        });
        // Gives any stray request 100 ms to reach the server before checking that none came.
        QTest::qWait(100);
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(dialogs.texts.isEmpty());
    }

    void buttonsOpenTheirActionPages() {
        Fixture f;
        TFrmLike window(f.info);
        WhileShown(window, [&](TFrmLike* w) {
            // Buttons are clicked in table order, so pages[i] belongs to LikeActions[i].
            for (const TLikeAction& a : LikeActions) {
                auto* button = Child<QPushButton>(w, a.button);
                QVERIFY2(button && button->isVisible(), a.button);
                QVERIFY2(!button->text().isEmpty(), a.button);
                button->click();
            }
        });
        QCOMPARE(f.pages.size(), int(std::size(LikeActions)));
        for (int i = 0; i < f.pages.size(); ++i) {
            const QUrl url(f.pages[i]);
            // Each page lies under the server's base URL and carries its entry's action in the
            // query.
            QVERIFY2(f.pages[i].startsWith(f.server.base()), qPrintable(f.pages[i]));
            QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("action")),
                     QString::fromLatin1(LikeActions[i].action));
        }
        // Pages are opened, not fetched.
        QVERIFY(f.server.requests().isEmpty());
    }

    void withoutServerOnlyCloseIsLeft() {
        // With an empty server base, the action buttons and subscription controls are hidden while
        // Close stays visible and labelled.
        Fixture f(false);
        TFrmLike window(f.info);
        WhileShown(window, [&](TFrmLike* w) {
            for (const TLikeAction& a : LikeActions)
                QVERIFY2(!Child<QPushButton>(w, a.button)->isVisible(), a.button);
            QVERIFY(!Child<QLineEdit>(w, "edtEmail")->isVisible());
            QVERIFY(!Child<QPushButton>(w, "btnSubscribe")->isVisible());
            QVERIFY(Child<QPushButton>(w, "btnClose")->isVisible());
            QVERIFY(!Child<QPushButton>(w, "btnClose")->text().isEmpty());
        });
        QVERIFY(f.pages.isEmpty());
    }

    void languageChangeKeepsTheTypedAddress() {
        Fixture f;
        TFrmLike window(f.info);
        WhileShown(window, [&](TFrmLike* w) {
            auto* edit = Child<QLineEdit>(w, "edtEmail");
            QCOMPARE(edit->text(), QString());
            QCOMPARE(edit->placeholderText(), QStringLiteral("Enter your e-mail address"));
            QTest::keyClicks(edit, QStringLiteral("me@example.org"));
            // Retranslates every open form while an address is typed; the address must survive and
            // the placeholder and button keep their English texts.
            TCommLangForm::TranslateOpenForms();
            QCOMPARE(edit->text(), QStringLiteral("me@example.org"));
            QCOMPARE(edit->placeholderText(), QStringLiteral("Enter your e-mail address"));
            QCOMPARE(Child<QPushButton>(w, "btnSubscribe")->text(), QStringLiteral("Subscribe"));
        });
    }
};

QTEST_MAIN(LikeTest)
#include "like_test.moc"

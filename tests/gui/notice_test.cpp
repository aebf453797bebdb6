/*
 * Tests the notice window: which addresses Navigate accepts, how it shows fetched pages, that it
 * loads nothing a page refers to, and where clicked links go. Window swaps in a fetcher and a link
 * opener that record each address and answer from a field, so most tests run without any network.
 * Only the last test uses a local TestServer and the window's own fetching. Each refused or failed
 * Navigate is checked to leave both the shown text and CurrentUrl as they were.
 */
#include "app/gui/fNotice.h"
#include "tests/online/TestServer.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

using namespace qv;

namespace {

// A notice window whose pages come from a table, counting the requests.
struct Window {
    // The notice under test. Its fetcher and link opener are replaced in the constructor.
    TFrmNotice notice;
    // What the replaced fetcher returns for any address. An empty value makes Navigate fail, as
    // emptyReplyLeavesTheWindowAsItWas relies on.
    QString page;
    // Every address passed to the fetcher, in order. Tests use it to prove a refused address was
    // never asked for.
    QStringList fetched;
    // Every address handed to the link opener, that is, each link the window sends out to a
    // browser.
    QStringList opened;
    Window() {
        // The lambdas capture this, so a Window must stay where it was built and must not be
        // copied or moved.
        notice.SetFetcher([this](const QString& url) {
            fetched << url;
            return page;
        });
        // Returning true reports every opening as successful.
        notice.SetLinkOpener([this](const QString& url) {
            opened << url;
            return true;
        });
    }
};

} // namespace

class NoticeTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is an address that is not an http or https page with a host: empty, local, script,
    // another protocol, no host, a bare path, or a Qt resource.
    void refusesAddressesThatAreNoWebPages_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << "";
        QTest::newRow("local file") << "file:///etc/passwd";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("ftp") << "ftp://127.0.0.1/notice.txt";
        QTest::newRow("no host") << "http://";
        QTest::newRow("plain path") << "/tmp/notice.html";
        QTest::newRow("resource") << "qrc:/lang/EN.txt";
    }
    void refusesAddressesThatAreNoWebPages() {
        QFETCH(QString, url);
        Window w;
        w.page = QStringLiteral("<b>never shown</b>");
        // A successful first page gives the window a shown address that the refused one must not
        // replace.
        QVERIFY(w.notice.Navigate(QStringLiteral("http://127.0.0.1/first")));
        QVERIFY(!w.notice.Navigate(url));
        // Nothing was asked for, and the page shown before stays.
        QCOMPARE(w.fetched, QStringList{QStringLiteral("http://127.0.0.1/first")});
        QCOMPARE(w.notice.CurrentUrl(), QStringLiteral("http://127.0.0.1/first"));
    }

    void emptyReplyLeavesTheWindowAsItWas() {
        Window w;
        w.page = QStringLiteral("first page");
        QVERIFY(w.notice.Navigate(QStringLiteral("https://127.0.0.1/a")));
        // Clearing page makes the fetcher answer the next request with nothing.
        w.page.clear();
        // An empty reply counts as a failure. The first page's text and address stay.
        QVERIFY(!w.notice.Navigate(QStringLiteral("https://127.0.0.1/b")));
        QCOMPARE(w.notice.Browser()->toPlainText(), QStringLiteral("first page"));
        QCOMPARE(w.notice.CurrentUrl(), QStringLiteral("https://127.0.0.1/a"));
    }

    // The shown column is the page's plain text after display. Scripts add nothing to it, and text
    // without markup keeps its < and & signs.
    void showsRichAndPlainTextWithoutRunningAnything_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup") << "<html><body><p>Hello <b>there</b></p></body></html>"
                                << "Hello there";
        QTest::newRow("script stays unrun")
            << "<html><body>A<script>document.write('INJECTED')</script>B</body></html>"
            << "AB";
        QTest::newRow("plain text is shown as typed") << "if a < b && c > d then x"
                                                      << "if a < b && c > d then x";
    }
    void showsRichAndPlainTextWithoutRunningAnything() {
        QFETCH(QString, page);
        QFETCH(QString, shown);
        Window w;
        w.page = page;
        QVERIFY(w.notice.Navigate(QStringLiteral("http://127.0.0.1/notice")));
        // Trimmed, because the displayed document may carry surrounding whitespace that the rows
        // do not list.
        QCOMPARE(w.notice.Browser()->toPlainText().trimmed(), shown);
        QVERIFY(!w.notice.Browser()->toPlainText().contains(QStringLiteral("INJECTED")));
    }

    // First proves that a plain QTextBrowser would load the local picture. The negative checks
    // below then show the notice's browser refuses it, rather than the file being missing.
    void loadsNothingThePageRefersTo() {
        // A picture on this machine that a page could name, and that a plain browser shows.
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("private.png"));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        const QUrl local = QUrl::fromLocalFile(picture);
        QTextBrowser plain;
        QVERIFY(plain.loadResource(QTextDocument::ImageResource, local).isValid());

        Window w;
        w.page = QStringLiteral("<p>x<img src=\"%1\"></p>").arg(local.toString());
        QVERIFY(w.notice.Navigate(QStringLiteral("http://127.0.0.1/notice")));
        // Neither the local picture nor a style sheet on the same host is loaded by the notice's
        // browser.
        QVERIFY(!w.notice.Browser()->loadResource(QTextDocument::ImageResource, local).isValid());
        QVERIFY(!w.notice.Browser()
                     ->loadResource(QTextDocument::StyleSheetResource,
                                    QUrl(QStringLiteral("http://127.0.0.1/style.css")))
                     .isValid());
        // Only the page itself went through the fetcher. Nothing it refers to was requested.
        QCOMPARE(w.fetched.size(), 1);
    }

    void linksOpenOnlyWebPagesInTheBrowser_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");
        QTest::newRow("absolute") << "https://127.0.0.1/offer"
                                  << "https://127.0.0.1/offer";
        QTest::newRow("relative to the page") << "more.html"
                                              << "http://127.0.0.1/news/more.html";
        QTest::newRow("from the root") << "/x?y=1"
                                       << "http://127.0.0.1/x?y=1";
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("mail") << "mailto:a@b.c"
                              << "";
        QTest::newRow("within the page") << "#part2"
                                         << "";
    }
    void linksOpenOnlyWebPagesInTheBrowser() {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        Window w;
        w.page = QStringLiteral("<a href=\"%1\">go</a><a name=\"part2\">two</a>").arg(link);
        QVERIFY(w.notice.Navigate(QStringLiteral("http://127.0.0.1/news/today.html")));
        // Emitting the signal directly stands in for a click on the link.
        emit w.notice.Browser()->anchorClicked(QUrl(link));
        QCOMPARE(w.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        // The window itself never leaves its page.
        QCOMPARE(w.notice.Browser()->source(), QUrl());
        QCOMPARE(w.fetched.size(), 1);
    }

    // Uses no replaced fetcher, so the window fetches from a local server. It expects one request
    // per page and a failed Navigate for a path with no route.
    void fetchesThePageFromTheServer() {
        test::TestServer server;
        QVERIFY(server.ok());
        test::Route page;
        // The body has extra bytes before the markup and a non-ASCII letter, and the expected
        // lines below show how they must come out.
        page.body = QByteArrayLiteral("\xEF\xBB\xBF<h1>Spring offer</h1><p>caf\xC3\xA9</p>");
        page.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
        server.route(QStringLiteral("/notice.html"), page);
        TFrmNotice notice;
        QVERIFY(notice.Navigate(server.base() + QStringLiteral("/notice.html")));
        // Splitting on line breaks and skipping empty parts compares the heading and the
        // paragraph, whatever blank lines lie between them.
        QCOMPARE(notice.Browser()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("Spring offer"), QStringLiteral("caf\u00e9")}));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(!notice.Navigate(server.base() + QStringLiteral("/missing.html")));
        QCOMPARE(notice.CurrentUrl(), server.base() + QStringLiteral("/notice.html"));
    }
};

QTEST_MAIN(NoticeTest)
#include "notice_test.moc"

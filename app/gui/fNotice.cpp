#include "app/gui/fNotice.h"

#include "app/gui/fMsgDialog.h"
#include "online/HttpGetText.h"
#include "online/Obj_UpdateRegInfo.h"

#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A browser that loads nothing the page refers to: no pictures or style sheets from the
// network, and above all none from local files, which a page could otherwise show back.
class TNoticeBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

} // namespace

QString NoticeLinkTarget(const QString& base, const QUrl& link) {
    const QUrl target = QUrl(base).resolved(link);
    const QString text = target.toString(QUrl::FullyEncoded);
    return IsWebAddress(text) ? text : QString();
}

TFrmNotice::TFrmNotice(QWidget* owner) : TCommLangForm(owner) {
    setObjectName(QStringLiteral("FrmNotice"));
    setWindowTitle(ApplicationTitle());
    m_browser = new TNoticeBrowser(this);
    m_browser->setObjectName(QStringLiteral("webNotice"));
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(kWidth, kHeight);
    m_fetcher = [](const QString& url) {
        return HttpGetText(url, TUpdateRegInfo::DefaultReadTimeoutMs);
    };
    m_opener = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TFrmNotice::linkClicked);
}

TFrmNotice::~TFrmNotice() = default;

bool TFrmNotice::Navigate(const QString& url) {
    if (!IsWebAddress(url) || !m_fetcher)
        return false;
    const QString page = m_fetcher(url);
    if (page.isEmpty())
        return false;
    m_url = url;
    // A web page begins with its doctype or a tag; Qt's own guess takes "a < b" for markup.
    if (page.trimmed().startsWith(QLatin1Char('<')))
        m_browser->setHtml(page);
    else
        m_browser->setPlainText(page);
    return true;
}

void TFrmNotice::linkClicked(const QUrl& link) {
    // A link within the page only moves the view.
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment()) {
        m_browser->scrollToAnchor(link.fragment());
        return;
    }
    const QString target = NoticeLinkTarget(m_url, link);
    if (!target.isEmpty() && m_opener)
        m_opener(target);
}

} // namespace qv

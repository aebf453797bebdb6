#include "app/gui/fNotice.h"

#include "online/HttpGetText.h"

#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>

namespace qv {

TFrmNotice::TFrmNotice(QWidget* owner) : TCommLangForm(owner) {
    setObjectName(QStringLiteral("FrmNotice"));
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("webNotice"));
    m_browser->setOpenLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &TFrmNotice::linkClicked);
}

TFrmNotice::~TFrmNotice() = default;

bool TFrmNotice::Navigate(const QString& url) {
    if (!IsWebAddress(url))
        return false;
    m_url = url;
    return true;
}

void TFrmNotice::linkClicked(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace qv

#pragma once
// The notice window: a page the information server pointed us to, shown as text. Nothing in
// the page runs and nothing it refers to is loaded; its web links open in the desktop's
// browser.

#include "app/gui/Obj_CommLangForm.h"

#include <QString>
#include <functional>

class QTextBrowser;
class QUrl;

namespace qv {

// Where a link of the page at base leads, when it is a web page; "" for any other kind of
// address (files, scripts, mail, the program's resources).
QString NoticeLinkTarget(const QString& base, const QUrl& link);

class TFrmNotice : public TCommLangForm {
    Q_OBJECT
public:
    using TFetcher = std::function<QString(const QString& url)>;
    using TOpener = std::function<bool(const QString& url)>;

    explicit TFrmNotice(QWidget* owner = nullptr);
    ~TFrmNotice() override;

    // Loads url (http or https only) and shows it. False, and the window left as it was, for
    // any other address or an empty reply.
    bool Navigate(const QString& url);
    QString CurrentUrl() const { return m_url; }
    QTextBrowser* Browser() const { return m_browser; }

    // Where the page comes from and where its links go; HttpGetText and the desktop's browser
    // unless set.
    void SetFetcher(TFetcher fetcher) { m_fetcher = std::move(fetcher); }
    void SetLinkOpener(TOpener opener) { m_opener = std::move(opener); }

private:
    void linkClicked(const QUrl& link);

    QTextBrowser* m_browser;
    QString m_url;
    TFetcher m_fetcher;
    TOpener m_opener;
};

} // namespace qv

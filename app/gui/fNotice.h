#pragma once
// The notice window: a page the information server pointed us to, shown as text. Nothing in
// the page runs; its links open in the desktop's browser.

#include "app/gui/Obj_CommLangForm.h"

#include <QString>
#include <functional>

class QTextBrowser;

namespace qv {

class TFrmNotice : public TCommLangForm {
    Q_OBJECT
public:
    using TFetcher = std::function<QString(const QString& url)>;
    using TOpener = std::function<bool(const QString& url)>;

    explicit TFrmNotice(QWidget* owner = nullptr);
    ~TFrmNotice() override;

    // Loads url (http or https only) and shows it; false, leaving the window as it was, for any
    // other address or an empty reply.
    bool Navigate(const QString& url);
    QString CurrentUrl() const { return m_url; }
    QTextBrowser* Browser() const { return m_browser; }

    // Where the page comes from and where its links go; HttpGetText and the desktop by default.
    void SetFetcher(TFetcher fetcher) { m_fetcher = std::move(fetcher); }
    void SetLinkOpener(TOpener opener) { m_opener = std::move(opener); }

private:
    void linkClicked(const QUrl& url);

    QTextBrowser* m_browser;
    QString m_url;
    TFetcher m_fetcher;
    TOpener m_opener;
};

} // namespace qv

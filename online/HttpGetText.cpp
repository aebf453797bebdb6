/*
 * Fetches a short text reply by HTTP GET through libcurl and resolves the two service addresses.
 * OnBody collects the body into a Transfer up to a zero byte or HttpReplyCapacity. OnProgress ends
 * the transfer when the group aborts or after timeoutMs without new bytes. HttpGetText accepts the
 * result only with a 2xx status.
 */
#include "online/HttpGetText.h"

#include "online/Obj_ThreadEx.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

#ifndef QV_INFO_SERVER_URL
#define QV_INFO_SERVER_URL ""
#endif
#ifndef QV_PWDMAIL_SERVER_URL
#define QV_PWDMAIL_SERVER_URL ""
#endif

namespace qv {

namespace {

struct Transfer {
    QByteArray body;
    bool complete = false; // a zero byte or the capacity ended the body before the server did
    QElapsedTimer idle;
    curl_off_t received = 0;
    qint64 timeoutMs = 0;
};

// Returning fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR, and complete marks
// that stop as wanted. The zero byte is searched only within what fits, so the body never grows
// past the capacity: with 10 bytes of room and 100 offered, 10 are appended, the body is full and
// 0 is returned.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const qsizetype room = HttpReplyCapacity - t->body.size();
    const qsizetype take = qMin<qsizetype>(room, qsizetype(bytes));
    const char* zero = static_cast<const char*>(memchr(data, 0, size_t(take)));
    if (zero) {
        t->body.append(data, zero - data);
        t->complete = true;
        return 0; // nothing after the zero byte is wanted
    }
    t->body.append(data, take);
    if (t->body.size() >= HttpReplyCapacity) {
        t->complete = true;
        return 0;
    }
    return bytes;
}

// libcurl calls this at least once a second, also while nothing arrives.
int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (TThreadEx::AbortRequested())
        return 1;
    // now is the download total so far, and any change counts as activity. Returning nonzero
    // aborts the transfer.
    if (now != t->received) {
        t->received = now;
        t->idle.restart();
    } else if (t->idle.hasExpired(t->timeoutMs)) {
        return 1;
    }
    return 0;
}

// curl_global_init is not thread-safe; call_once runs it once even when several workers arrive
// together.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString ServerBase(const char* variable, const char* builtIn) {
    QString base = qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable)
                                                       : QString::fromUtf8(builtIn);
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return IsWebAddress(base) ? base : QString();
}

} // namespace

bool IsWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString QueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString InfoServerBase() {
    return ServerBase("QUILLVAULT_INFO_SERVER", QV_INFO_SERVER_URL);
}

QString PwdMailServerBase() {
    return ServerBase("QUILLVAULT_PWDMAIL_SERVER", QV_PWDMAIL_SERVER_URL);
}

QString HttpGetText(const QString& url, int timeoutMs) {
    if (!IsWebAddress(url) || TThreadEx::AbortRequested())
        return QString();
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl)
        return QString();

    Transfer t;
    // At least 1 ms, because libcurl takes a zero connect timeout as its default rather than as no
    // wait.
    t.timeoutMs = qMax(1, timeoutMs);
    t.idle.start();
    const QByteArray address = url.toUtf8();
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_REFERER, address.constData());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // A redirect must not lead the program to files or other schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(t.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode result = curl_easy_perform(curl);
    // Stays 0 when no HTTP reply came, which the 2xx check rejects. It is read before cleanup
    // frees the handle.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // The header list is freed only after the handle is cleaned up, because the handle refers to
    // it until then.
    curl_slist_free_all(headers);

    // A write error counts as success only when OnBody cut the body on purpose. Any other failure,
    // including an abort from the progress callback, gives "".
    const bool received = result == CURLE_OK || (result == CURLE_WRITE_ERROR && t.complete);
    if (!received || status < 200 || status > 299)
        return QString();
    QString text = QString::fromUtf8(t.body);
    qsizetype marks = 0;
    while (marks < text.size() && text.at(marks) == QChar(0xFEFF))
        ++marks;
    return text.mid(marks);
}

} // namespace qv

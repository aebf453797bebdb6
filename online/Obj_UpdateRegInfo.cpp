/*
 * Builds the requests of the information service and parses its replies. The constructor fixes the
 * name, version, build date, system name, a hashed computer id and a checked base address. Every
 * request goes through request, which sends nothing without a base. The Async members run the same
 * calls on the group's workers and post the outcome to a window.
 */
#include "online/Obj_UpdateRegInfo.h"

#include <QCryptographicHash>
#include <QSysInfo>

namespace qv {

TSoftInfo ProgramSoftInfo(TLanguage language) {
    return TSoftInfo{QStringLiteral("tarnbox"), QStringLiteral("6.21"), 130827, language};
}

QString ReplyValue(const QString& reply, const QString& key) {
    const QString pair = key + QLatin1Char('=');
    // Example: "version=6.3;shouldupdate=1;" with key "version" gives "6.3". A last pair without
    // ";" yields the rest of the reply, but a reply with no ";" at all, including "", yields "".
    const qsizetype at = reply.indexOf(pair);
    if (at < 0 || !reply.contains(QLatin1Char(';')))
        return QString();
    const qsizetype start = at + pair.size();
    const qsizetype end = reply.indexOf(QLatin1Char(';'), start);
    return end < 0 ? reply.mid(start) : reply.mid(start, end - start);
}

QString ComputerIdentifier() {
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = QSysInfo::machineHostName().toUtf8();
    if (id.isEmpty())
        return QString();
    // The raw machine id is not ours to hand out; a digest keyed with our name is.
    const QByteArray digest =
        QCryptographicHash::hash("tarnbox:" + id, QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(32));
}

QString OsName(ISystem& system) {
    return QStringLiteral("Unknown") +
           (system.is64Bit() ? QStringLiteral("_x64") : QStringLiteral("_x86"));
}

bool IsSubscribableAddress(const QString& address, const QString& placeholder) {
    // The non-ASCII, "@" and "." tests look at the untrimmed text; only the emptiness and
    // placeholder tests use the trimmed one.
    for (QChar c : address)
        if (c.unicode() >= 128)
            return false;
    if (!address.contains(QLatin1Char('@')) || !address.contains(QLatin1Char('.')))
        return false;
    const QString trimmed = address.trimmed();
    return !trimmed.isEmpty() && trimmed != placeholder;
}

TUpdateRegInfo::TUpdateRegInfo(const TSoftInfo& info, ISystem& system, const QString& serverBase)
    : m_name(info.Name), m_version(info.Version), m_buildDate(info.BuildDate), m_os(OsName(system)),
      m_computer(ComputerIdentifier()), m_serverBase(serverBase) {
    // Every language other than Lang_CH gets the suffix on the name that requests carry.
    if (info.Language != Lang_CH)
        m_name += QStringLiteral("_brd");
    while (m_serverBase.endsWith(QLatin1Char('/')))
        m_serverBase.chop(1);
    // An unusable base is cleared, so request then returns "" without touching the network.
    if (!IsWebAddress(m_serverBase))
        m_serverBase.clear();
}

TUpdateRegInfo::~TUpdateRegInfo() {
    // Joins the workers before the fields their procedures read through this are destroyed.
    m_workers.Shutdown();
}

QString TUpdateRegInfo::request(const QString& pathAndQuery) const {
    if (m_serverBase.isEmpty())
        return QString();
    return HttpGetText(m_serverBase + pathAndQuery, m_timeoutMs);
}

bool TUpdateRegInfo::CheckUpdate(QString& version) const {
    const QString reply = request(QStringLiteral("/regmgr/checkupdate.php?name=%1&builtdate=%2")
                                      .arg(QueryValue(m_name), QString::number(m_buildDate)));
    // version is set even when no update is due. An empty reply leaves it "" and returns false.
    version = ReplyValue(reply, QStringLiteral("version"));
    return ReplyValue(reply, QStringLiteral("shouldupdate")) == QLatin1String("1");
}

void TUpdateRegInfo::CheckUpdateAsync(QObject* window) {
    // Made on the calling thread, which must be the window's. The group keeps it until the worker
    // is joined, so the raw post pointer stays valid inside the procedure.
    auto poster = std::make_unique<TMessagePoster>(window);
    TMessagePoster* post = poster.get();
    m_workers.Start(
        QString(),
        [this, post](const QString&) {
            QString version;
            if (CheckUpdate(version))
                post->Post(WM_NEWVERSIONFOUND);
        },
        std::move(poster));
}

QString TUpdateRegInfo::FetchNotice() const {
    const QString reply =
        request(QStringLiteral("/regmgr/ad.php?name=%1&ver=%2&builtdate=%3&remark1=%4")
                    .arg(QueryValue(m_name), QueryValue(m_version), QString::number(m_buildDate),
                         QueryValue(m_computer)));
    if (ReplyValue(reply, QStringLiteral("showad")) != QLatin1String("1"))
        return QString();
    const QString link = ReplyValue(reply, QStringLiteral("adlink")).trimmed();
    // The window opens this address; the server must not make it open a file or run anything.
    return IsWebAddress(link) ? link : QString();
}

void TUpdateRegInfo::FetchNoticeAsync(QObject* window) {
    auto poster = std::make_unique<TMessagePoster>(window);
    TMessagePoster* post = poster.get();
    m_workers.Start(
        QString(),
        [this, post](const QString&) {
            const QString link = FetchNotice();
            if (!link.isEmpty())
                post->Post(WM_SHOWNOTICE, link);
        },
        std::move(poster));
}

QString TUpdateRegInfo::ActionPageUrl(const QString& action) const {
    if (m_serverBase.isEmpty())
        return QString();
    return m_serverBase + QStringLiteral("/regmgr/action.php?name=%1&action=%2&ver=%3")
                              .arg(QueryValue(m_name), QueryValue(action), QueryValue(m_version));
}

bool TUpdateRegInfo::OpenActionPage(const QString& action) const {
    const QString url = ActionPageUrl(action);
    // The address is checked again here because the opener is handed it as it stands.
    if (url.isEmpty() || !IsWebAddress(url) || !m_opener)
        return false;
    return m_opener(url);
}

bool TUpdateRegInfo::Subscribe(const QString& address) const {
    // Succeeds only when the whole reply is exactly "0". A failed request gives "", which counts
    // as failure.
    return request(QStringLiteral("/regmgr/subscribe.php?action=sub&source=app&email=%1")
                       .arg(QueryValue(address))) == QLatin1String("0");
}

QString TUpdateRegInfo::usageQuery(const QString& action) const {
    // action goes in unescaped; the callers pass only fixed digits.
    return QStringLiteral("/regmgr/custom.php?name=%1&ver=%2&action=%3&remark1=%4")
        .arg(QueryValue(m_name), QueryValue(m_version), action, QueryValue(m_computer));
}

void TUpdateRegInfo::ReportFirstRun() const {
    request(usageQuery(QStringLiteral("0")));
}

void TUpdateRegInfo::ReportDailyUsage(qint32 startCount) const {
    request(usageQuery(QStringLiteral("2")) +
            QStringLiteral("&win=%1&rt=%2").arg(QueryValue(m_os), QString::number(startCount)));
}

} // namespace qv

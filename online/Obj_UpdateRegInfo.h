#pragma once
// The client of the vendor's information server: update check, notice, action pages,
// newsletter subscription and usage reports.

#include "online/HttpGetText.h"
#include "online/Obj_ThreadEx.h"
#include "platform/Platform.h"
#include "settings/Obj_TransLang.h"

#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>

namespace qv {

// Messages the workers post to a window, as TThreadMessageEvent with these types.
inline constexpr int WM_NEWVERSIONFOUND = 0x1407; // no text
inline constexpr int WM_SHOWNOTICE = 0x1408;      // the text is the notice's web address

struct TSoftInfo {
    QString Name;
    QString Version;
    qint32 BuildDate = 0; // yymmdd
    TLanguage Language = Lang_EN;
};

// This program: "tarnbox", "6.21", 130827, in the given language.
TSoftInfo ProgramSoftInfo(TLanguage language);

// The value of key in a reply of "key=value;" pairs; "" when the reply has no key + "=" or no
// ";" at all. Keys are found as plain substrings.
QString ReplyValue(const QString& reply, const QString& key);

// Stable for one computer, and says nothing about it beyond that.
QString ComputerIdentifier();
// The system name sent with the daily report: "Unknown", then "_x64" or "_x86".
QString OsName(ISystem& system);

// The address a share window may subscribe: characters below 128 only, with "@" and ".", and,
// trimmed, neither empty nor the field's placeholder.
bool IsSubscribableAddress(const QString& address, const QString& placeholder);

class TUpdateRegInfo {
public:
    static constexpr int DefaultReadTimeoutMs = 8000;

    // serverBase "" means no server: every request fails at once.
    TUpdateRegInfo(const TSoftInfo& info, ISystem& system,
                   const QString& serverBase = InfoServerBase());
    // Lets running workers finish for a moment, then makes them give up, and joins them.
    ~TUpdateRegInfo();
    TUpdateRegInfo(const TUpdateRegInfo&) = delete;
    TUpdateRegInfo& operator=(const TUpdateRegInfo&) = delete;

    QString ProductName() const { return m_name; }
    QString VersionText() const { return m_version; }
    qint32 BuildDate() const { return m_buildDate; }
    QString ServerBase() const { return m_serverBase; }

    void SetReadTimeout(int ms) { m_timeoutMs = ms; }
    // Opens a web page in the user's browser; true when it was handed on.
    void SetPageOpener(std::function<bool(const QString& url)> opener) {
        m_opener = std::move(opener);
    }

    bool CheckUpdate(QString& version) const;
    // Posts WM_NEWVERSIONFOUND to window when a newer version exists.
    void CheckUpdateAsync(QObject* window);
    // The notice's address when the server offers one; "" otherwise or when the address is not
    // an http or https page.
    QString FetchNotice() const;
    // Posts WM_SHOWNOTICE with the address to window when there is a notice.
    void FetchNoticeAsync(QObject* window);
    // The page the server keeps for action; "" without a server.
    QString ActionPageUrl(const QString& action) const;
    // Hands the action's page to the page opener; false when there is no page or no opener.
    bool OpenActionPage(const QString& action) const;
    bool Subscribe(const QString& address) const;
    void ReportFirstRun() const;
    void ReportDailyUsage(qint32 startCount) const;

    // The workers of CheckUpdateAsync and FetchNoticeAsync.
    TThreadExGroup& Workers() { return m_workers; }

private:
    QString request(const QString& pathAndQuery) const;
    QString usageQuery(const QString& action) const;

    QString m_name;
    QString m_version;
    qint32 m_buildDate;
    QString m_os;
    QString m_computer;
    QString m_serverBase;
    int m_timeoutMs = DefaultReadTimeoutMs;
    std::function<bool(const QString&)> m_opener;
    TThreadExGroup m_workers;
};

} // namespace qv

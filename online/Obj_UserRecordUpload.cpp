/*
 * Counts program starts in a usage file named after the section and reports them to the
 * information service. Start runs RecordRun on a worker. RecordRun bumps the stored counter and,
 * when the stored date differs from today, sends the reports and stores the date.
 */
#include "online/Obj_UserRecordUpload.h"

#include "platform/PathNames.h"

#include <exception>

namespace qv {

QString UsageFileName(ISystem& system, const QString& section) {
    QString folder = system.statePath();
    if (folder.isEmpty())
        folder = system.homePath();
    // Only the part after the last backslash names the file: "A\\B\\Usage" gives
    // "<folder>/Usage.lg".
    const QString name = section.mid(section.lastIndexOf(QLatin1Char('\\')) + 1);
    return WithoutTrailingSlash(folder) + QLatin1Char('/') + name + QStringLiteral(".lg");
}

QString UsageDateText(const QDate& date) {
    return date.toString(QStringLiteral("MM/dd/yy"));
}

TUserRecordUpload::TUserRecordUpload(const Platform& p, std::shared_ptr<TUpdateRegInfo> service,
                                     const QString& section, const TSoftInfo& info)
    : m_service(service ? std::move(service) : std::make_shared<TUpdateRegInfo>(info, *p.system)),
      m_ini(*p.files, UsageFileName(*p.system, section), section) {}

TUserRecordUpload::~TUserRecordUpload() {
    m_workers.Shutdown();
}

void TUserRecordUpload::Start() {
    // Two runs at once would count one start twice or lose one.
    if (m_workers.Busy())
        return;
    m_workers.Start(QString(), [this](const QString&) { RecordRun(); });
}

void TUserRecordUpload::RecordRun() {
    RecordRun(QDate::currentDate());
}

void TUserRecordUpload::RecordRun(const QDate& today) {
    try {
        const QString last = m_ini.ReadString(QStringLiteral("RunSoftDate"), QString());
        // A negative stored count reads as 0. The counter stops at INT32_MAX instead of wrapping,
        // and the value from before this run's increment is the one reported.
        const qint32 count = qMax(0, m_ini.ReadInteger(QStringLiteral("TTC"), 0));
        m_ini.WriteInteger(QStringLiteral("TTC"), count < INT32_MAX ? count + 1 : count);
        const QString todayText = UsageDateText(today);
        if (last == todayText)
            return;
        // No stored date means no run has been recorded yet, so the first-run report goes out
        // before the daily one.
        if (last.isEmpty())
            m_service->ReportFirstRun();
        if (TThreadEx::AbortRequested())
            return;
        m_service->ReportDailyUsage(count);
        // The date is stored whatever the reports returned, because request results are ignored,
        // so a failed report is not retried that day.
        m_ini.WriteString(QStringLiteral("RunSoftDate"), todayText);
    } catch (const std::exception&) {
        // A usage file that cannot be written costs a report, nothing else.
    }
}

} // namespace qv

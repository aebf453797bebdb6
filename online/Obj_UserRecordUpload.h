#pragma once
// Counts the program's starts in a small usage file and reports them once a day.

#include "online/Obj_ThreadEx.h"
#include "online/Obj_UpdateRegInfo.h"
#include "platform/Platform.h"
#include "settings/Obj_IniInfo.h"

#include <QDate>
#include <QString>
#include <memory>

namespace qv {

// The usage file: the state folder (the home folder when there is none), then the last element
// of section and ".lg".
QString UsageFileName(ISystem& system, const QString& section);
// A reporting day as stored in "RunSoftDate": "mm/dd/yy".
QString UsageDateText(const QDate& date);

class TUserRecordUpload {
public:
    // Without a service object the keeper makes its own. The service is shared so that it
    // outlives the keeper's worker whichever of its holders goes first.
    TUserRecordUpload(const Platform& p, std::shared_ptr<TUpdateRegInfo> service,
                      const QString& section, const TSoftInfo& info);
    // Lets a running worker finish for a moment, then makes it give up, and joins it.
    ~TUserRecordUpload();
    TUserRecordUpload(const TUserRecordUpload&) = delete;
    TUserRecordUpload& operator=(const TUserRecordUpload&) = delete;

    // Runs RecordRun on a worker; nothing when one still runs.
    void Start();
    void RecordRun();
    // The same with a given local date as today.
    void RecordRun(const QDate& today);

    QString FileName() const { return m_ini.FileName(); }
    TUpdateRegInfo& Service() { return *m_service; }
    TThreadExGroup& Workers() { return m_workers; }

private:
    std::shared_ptr<TUpdateRegInfo> m_service;
    TIniInfo m_ini;
    TThreadExGroup m_workers;
};

} // namespace qv

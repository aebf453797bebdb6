#pragma once
// What one run of the windows shares: the objects the start-up makes (in its order) and frees
// (in the order of shutdown), and the run's target folder.

#include <QString>

namespace qv {

class TConfig;
class TObjsImp;
class TUpdateRegInfo;
class TUserRecordUpload;
struct Platform;

// The folder the run works on: the running program's folder, the folder given with
// "Folderlock", or the one the protect window was last given; "" when there is none.
extern QString g_LockedDirAdd;
// Failed unprotect attempts in this run; the third ends it.
extern int g_UnlockFailCount;

// Not owned here; every pointer outlives the windows that use it.
struct TAppContext {
    const Platform* platform = nullptr;
    TConfig* config = nullptr;
    TObjsImp* engine = nullptr;
    // The process-wide information service: action pages and the start-of-day checks.
    TUpdateRegInfo* sharedInfo = nullptr;
    // The main form's own service and the usage record kept over it.
    TUpdateRegInfo* ownInfo = nullptr;
    TUserRecordUpload* usage = nullptr;
    // The running executable.
    QString programPath;
};

} // namespace qv

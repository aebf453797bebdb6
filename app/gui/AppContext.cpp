/*
 * Storage for the run's target folder and its failed-unprotect count, which start empty and at
 * zero.
 */
#include "app/gui/AppContext.h"

namespace qv {

QString g_LockedDirAdd;
int g_UnlockFailCount = 0;

} // namespace qv

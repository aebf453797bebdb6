/*
 * Defines the store's write exception, keeping its text as a QString.
 */
#include "settings/Obj_AbstractInfo.h"

namespace qv {

EIniFileException::EIniFileException(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

} // namespace qv

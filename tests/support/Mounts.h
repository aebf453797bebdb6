#pragma once
#include <QStringList>

namespace qv::test {

// Mount points at or below folder, from the kernel's own table.
QStringList MountsUnder(const QString& folder);

} // namespace qv::test

#pragma once
#include "crypto/IdleHook.h"

namespace qv::test {

// Counts the idle points a wait passes through.
class CountingIdle : public IIdleHook {
public:
    void Idle() override { ++calls; }
    int calls = 0;
};

} // namespace qv::test

/*
 * Checks only that a test binary including the platform header builds and runs.
 */
#include <gtest/gtest.h>
#include "platform/Platform.h"
TEST(Smoke, Builds) { EXPECT_TRUE(true); }

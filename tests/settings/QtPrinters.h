#pragma once
// Kept for the programs that still include it from here.
#include "tests/support/QtPrinters.h"

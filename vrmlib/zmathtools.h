// zmathtools.h: scalar, statistics, signal and geometry helpers (prefix "zmath").
#pragma once

// Comparator for qsort over doubles: ascending, NaN after every number so that
// the order stays consistent (qsort needs that to stay within its array).
int doubleCompare(const void* a, const void* b);

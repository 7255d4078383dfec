#include "zmathtools.h"

#include <cmath>

int doubleCompare(const void* a, const void* b) {
    double x = *(const double*)a;
    double y = *(const double*)b;
    bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);
    double d = x - y;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

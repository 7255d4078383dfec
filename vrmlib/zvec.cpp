#include "zvec.h"

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

// Constant-initialised (constexpr constructors), so they hold their values
// before any static initialiser of another file reads them.
#define ZVEC_AXES(T)                                   \
    const T T::Origin(0, 0, 0);                        \
    const T T::XAxis(1, 0, 0);                         \
    const T T::YAxis(0, 1, 0);                         \
    const T T::ZAxis(0, 0, 1);                         \
    const T T::XAxisMinus(-1, 0, 0);                   \
    const T T::YAxisMinus(0, -1, 0);                   \
    const T T::ZAxisMinus(0, 0, -1);

ZVEC_AXES(IVec3)
ZVEC_AXES(SVec3)
ZVEC_AXES(FVec3)
ZVEC_AXES(DVec3)

#undef ZVEC_AXES

// The quotient is taken first, so the result is a whole multiple of this vector.
void IVec2::project(IVec2 v) {
    int d = x * x + y * y;
    if (d == 0) {
        x = y = 0;
        return;
    }
    int s = (v.x * x + v.y * y) / d;
    x = s * x;
    y = s * y;
}

void SVec2::project(SVec2 v) {
    int ix = x, iy = y;
    int d = ix * ix + iy * iy;
    if (d == 0) {
        x = y = 0;
        return;
    }
    int s = ((int)v.x * ix + (int)v.y * iy) / d;
    x = (int16_t)(s * ix);
    y = (int16_t)(s * iy);
}

void FVec2::project(FVec2 v) {
    float d = x * x + y * y;
    if (d == 0.f) {
        x = y = 0.f;
        return;
    }
    float s = (x * v.x + y * v.y) / d;
    x *= s;
    y *= s;
}

void DVec2::project(DVec2 v) {
    double d = x * x + y * y;
    if (d == 0.0) {
        x = y = 0.0;
        return;
    }
    double s = (x * v.x + y * v.y) / d;
    x *= s;
    y *= s;
}

void FVec3::project(FVec3 v) {
    float d = x * x + y * y + z * z;
    if (d == 0.f) {
        x = y = z = 0.f;
        return;
    }
    float s = (x * v.x + y * v.y + z * v.z) / d;
    x *= s;
    y *= s;
    z *= s;
}

void FVec2::reflectAbout(FVec2 n) {
    FVec2 p = n;
    p.project(*this);
    x = 2 * p.x - x;
    y = 2 * p.y - y;
}

void DVec2::reflectAbout(DVec2 n) {
    DVec2 p = n;
    p.project(*this);
    x = 2 * p.x - x;
    y = 2 * p.y - y;
}

float FVec3::dist(FVec3 a, FVec3 b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float FVec3::dist2(FVec3 a, FVec3 b) { return sqrtf(dist(a, b)); }

void FVec3::abs() {
    x = fabsf(x);
    y = fabsf(y);
    z = fabsf(z);
}

void DVec3::abs() {
    x = std::fabs(x);
    y = std::fabs(y);
    z = std::fabs(z);
}

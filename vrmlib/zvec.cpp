/*
 * Vector projection and reflection, 2x2, 3x3 and 4x4 matrix arithmetic in float and double,
 * transform builders and quaternions. Matrices are flat column-major arrays acting on column
 * vectors, so in a product a x b the factor b acts first. The matrix methods mostly pass their
 * array m to templates in the unnamed namespaces, which take the element type and, where needed,
 * the size, so a change to one template reaches several classes. Operations mostly overwrite their
 * own object, and the inverses report success as 1 or 0. Angles are in radians, and the transform
 * builders write only some elements, relying on default construction for the rest.
 */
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
    // Integer division truncates toward zero. For (2, 0) and v = (5, 3), s = 10 / 4 = 2 and the
    // result is (4, 0); for v = (1, 3), s = 2 / 4 = 0 and the result is (0, 0).
    int s = (v.x * x + v.y * y) / d;
    x = s * x;
    y = s * y;
}

// Same whole-multiple rule as IVec2::project, worked in int and narrowed to 16 bits only when
// stored.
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

// Replaces this vector by the projection of v onto it. Its own length cancels out: for (2, 0) and
// v = (3, 4), d = 4, s = 6 / 4 = 1.5 and the result is (3, 0). A zero vector has no direction to
// project on and stays zero.
void FVec2::project(FVec2 v) {
    float d = x * x + y * y;
    if (d == 0.f) {
        x = y = 0.f;
        return;
    }
    // The factor needs the old x and y, so it is complete before either is overwritten.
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

// Mirrors this vector about the line along n: the part along n is kept and the part across it is
// negated. For (3, 4) and n = (1, 0), p becomes (3, 0) and the result is (3, -4). n need not have
// unit length; a zero n gives p = 0 and so negates the vector.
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

// Returns the squared distance without taking a root; dist2 returns the distance itself. For (0,
// 0, 0) and (3, 4, 0) they give 25 and 5.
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

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

namespace {

// Element (row r, column c) of an n x n column-major array.
template <typename T, int N>
inline T& at(T* m, int r, int c) {
    return m[c * N + r];
}

template <typename T, int N>
void matCopy(T* dst, const T* src) {
    for (int i = 0; i < N * N; i++) dst[i] = src[i];
}

template <typename T, int N>
void matIdentity(T* m) {
    // Diagonal elements lie N + 1 apart in the flat array: 0, 5, 10 and 15 for N = 4.
    for (int i = 0; i < N * N; i++) m[i] = (i % (N + 1) == 0) ? T(1) : T(0);
}

template <typename T, int N>
void matAdd(T* a, const T* b, T sign) {
    // sign is 1 or -1 at the callers, so one loop serves both add and sub.
    for (int i = 0; i < N * N; i++) a[i] += sign * b[i];
}

template <typename T, int N>
void matScale(T* a, T s) {
    for (int i = 0; i < N * N; i++) a[i] *= s;
}

template <typename T, int N>
void matDiv(T* a, T s) {
    for (int i = 0; i < N * N; i++) a[i] /= s;
}

// a := a x b, formed in local storage so that a and b may be the same matrix.
template <typename T, int N>
void matCat(T* a, const T* b) {
    T r[N * N];
    for (int c = 0; c < N; c++)
        for (int row = 0; row < N; row++) {
            T s = 0;
            // Row of a times column of b. Column c of the result is therefore a applied to column
            // c of b.
            for (int k = 0; k < N; k++) s += a[k * N + row] * b[c * N + k];
            r[c * N + row] = s;
        }
    matCopy<T, N>(a, r);
}

template <typename T, int N>
void matTranspose(T* a) {
    // Starting c at r + 1 visits each off-diagonal pair once; visiting both halves would swap
    // every pair back again.
    for (int r = 0; r < N; r++)
        for (int c = r + 1; c < N; c++) {
            T t = a[c * N + r];
            a[c * N + r] = a[r * N + c];
            a[r * N + c] = t;
        }
}

template <typename T>
T det2(const T* m) {
    return m[0] * m[3] - m[2] * m[1];
}

// Cofactor expansion along the first row.
template <typename T>
T det3(const T* m) {
    auto a = [m](int r, int c) { return m[c * 3 + r]; };
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
           a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

template <typename T>
void adj3(T* m) {
    // Every cofactor needs the original elements while m is being overwritten, so they are read
    // from a copy.
    T src[9];
    matCopy<T, 3>(src, m);
    auto a = [&src](int r, int c) { return src[c * 3 + r]; };
    // Cofactor of (r, c) from the cyclic successors of r and c, which carries the sign.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            // For r = 0, c = 1 the successors are rows 1, 2 and columns 2, 0, giving a12 * a20 -
            // a10 * a22. That is already the negated minor, so no separate sign factor may be
            // added.
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            T cof = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
            at<T, 3>(m, c, r) = cof;  // adjugate = transposed cofactors
        }
}

template <typename T>
int inv2(T* m, T minDet) {
    T det = det2(m);
    // On refusal m is left exactly as it was, and the caller learns of it only through the 0.
    if (std::fabs(det) < minDet) return 0;
    T inv = T(1) / det;
    // Swaps the diagonal, negates the other two elements and divides by the determinant. Elements
    // 1 and 2 keep their places because that pair is negated, not transposed.
    T r[4] = {m[3] * inv, -m[1] * inv, -m[2] * inv, m[0] * inv};
    matCopy<T, 2>(m, r);
    return 1;
}

// The threshold is on the magnitude: a mirror (negative determinant) is as
// invertible as a rotation.
template <typename T>
int inv3(T* m, T minDet) {
    T det = det3(m);
    if (std::fabs(det) < minDet) return 0;
    T a[9];
    matCopy<T, 3>(a, m);
    adj3(a);
    // The inverse is the adjugate over the determinant; m is written only here, after the
    // threshold check, so a refused matrix is unchanged.
    for (int i = 0; i < 9; i++) m[i] = a[i] / det;
    return 1;
}

// Gaussian elimination with partial pivoting, one right-hand side per column.
template <typename T>
int inv4(T* m) {
    // Solutions gather here because m is read again for each of the four right-hand sides.
    T result[16];
    for (int k = 0; k < 4; k++) {
        T a[4][4], b[4];
        for (int r = 0; r < 4; r++) {
            // Changes from column-major storage to a[row][column], so that whole rows can be
            // swapped and combined below.
            for (int c = 0; c < 4; c++) a[r][c] = m[c * 4 + r];
            b[r] = (r == k) ? T(1) : T(0);
        }
        for (int c = 0; c < 4; c++) {
            int pick = c;
            // Taking the largest magnitude in the column copes with a zero on the diagonal and
            // keeps the factors f at magnitude 1 or less, which limits rounding error.
            for (int r = c + 1; r < 4; r++)
                if (std::fabs(a[r][c]) > std::fabs(a[pick][c])) pick = r;
            // If even the largest candidate is zero, the column has no pivot and the matrix is
            // singular. The test is for exact zero, so unlike inv2 and inv3 there is no threshold
            // for nearly singular input.
            if (std::fabs(a[pick][c]) == T(0)) {
                // Failure overwrites the input with the identity, whereas inv2 and inv3 leave
                // theirs alone. A caller that still needs the old matrix must keep a copy.
                matIdentity<T, 4>(m);
                return 0;
            }
            if (pick != c) {
                for (int j = 0; j < 4; j++) {
                    T t = a[c][j];
                    a[c][j] = a[pick][j];
                    a[pick][j] = t;
                }
                T t = b[c];
                b[c] = b[pick];
                b[pick] = t;
            }
            // Subtracts multiples of the pivot row to clear the column below it. The same step on
            // b keeps the equations equivalent.
            for (int r = c + 1; r < 4; r++) {
                T f = -a[r][c] / a[c][c];
                a[r][c] = 0;
                for (int j = c + 1; j < 4; j++) a[r][j] += f * a[c][j];
                b[r] += f * b[c];
            }
        }
        // Back substitution on the upper triangle: the last unknown stands alone, and each earlier
        // one needs those already found, so the order is fixed.
        T x3 = b[3] / a[3][3];
        T x2 = (b[2] - a[2][3] * x3) / a[2][2];
        T x1 = (b[1] - (a[1][2] * x2 + a[1][3] * x3)) / a[1][1];
        T x0 = (b[0] - (a[0][1] * x1 + a[0][2] * x2 + a[0][3] * x3)) / a[0][0];
        // The solution for unit vector k is column k of the inverse.
        result[k * 4 + 0] = x0;
        result[k * 4 + 1] = x1;
        result[k * 4 + 2] = x2;
        result[k * 4 + 3] = x3;
    }
    matCopy<T, 4>(m, result);
    return 1;
}

// A length that is not positive divides by 1, so a zero vector stays zero.
template <typename T>
void normalizeSafe(T* v) {
    T len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison also catches a NaN length, which a plain len <= 0 would let through.
    if (!(len > 0)) len = 1;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

template <typename T>
void cross(const T* a, const T* b, T* out) {
    // All three components are formed before the first store, so out may be the same array as a or
    // b.
    T r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// Works on the upper-left 3 x 3 part of an N x N matrix; column 2 is rebuilt.
template <typename T, int N>
void ortho3(T* m) {
    // Column 0 keeps its direction, and column 1 is turned within their common plane until it is
    // perpendicular. Scale is lost, and a mirrored input comes out right-handed because column 2
    // is the cross product of the other two. For N = 4 the fourth row and column are untouched. A
    // zero column 1 leaves columns 1 and 2 zero.
    T x[3] = {m[0], m[1], m[2]};
    T c1[3] = {m[N + 0], m[N + 1], m[N + 2]};
    normalizeSafe(x);
    T z[3], y[3];
    cross(x, c1, z);
    normalizeSafe(z);
    // The operand order matters: z cross x gives y in a right-handed frame, and the reverse would
    // flip it.
    cross(z, x, y);
    normalizeSafe(y);
    for (int r = 0; r < 3; r++) {
        m[r] = x[r];
        m[N + r] = y[r];
        m[2 * N + r] = z[r];
    }
}

template <typename T>
void skew3(T* m, T x, T y, T z) {
    // Listed column by column. The matrix times a vector v equals the cross product (x, y, z) x v;
    // for example the first row is 0, -z, y.
    T r[9] = {0, z, -y, -z, 0, x, y, -x, 0};
    matCopy<T, 3>(m, r);
}

// First three components of m x (x, y, z, w).
template <typename T>
void mul4(const T* m, T x, T y, T z, T w, T* out, int count) {
    for (int r = 0; r < count; r++) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
}

}  // namespace

const FMat3 FMat3::Identity;
const DMat3 DMat3::Identity;
const FMat4 FMat4::Identity;
const DMat4 DMat4::Identity;

// FMat2 ---------------------------------------------------------------------

FMat2::FMat2(float (*a)[2]) { matCopy<float, 2>(m, &a[0][0]); }
// Elements are taken in storage order, so the first two values form the first column, not the
// first row.
FMat2::FMat2(const float* a) { matCopy<float, 2>(m, a); }
void FMat2::add(FMat2& o) { matAdd<float, 2>(m, o.m, 1.f); }
void FMat2::sub(FMat2& o) { matAdd<float, 2>(m, o.m, -1.f); }
void FMat2::mul(float s) { matScale<float, 2>(m, s); }
void FMat2::div(float s) { matDiv<float, 2>(m, s); }
void FMat2::mul(FMat2& o) { matCat<float, 2>(m, o.m); }
float FMat2::determinant() const { return det2(m); }
int FMat2::inverse() { return inv2(m, 1e-8f); }

// DMat2 ---------------------------------------------------------------------

DMat2::DMat2(double (*a)[2]) { matCopy<double, 2>(m, &a[0][0]); }
DMat2::DMat2(const double* a) { matCopy<double, 2>(m, a); }
void DMat2::add(DMat2& o) { matAdd<double, 2>(m, o.m, 1.0); }
void DMat2::sub(DMat2& o) { matAdd<double, 2>(m, o.m, -1.0); }
void DMat2::mul(double s) { matScale<double, 2>(m, s); }
void DMat2::div(double s) { matDiv<double, 2>(m, s); }
void DMat2::mul(DMat2& o) { matCat<double, 2>(m, o.m); }
double DMat2::determinant() const { return det2(m); }
int DMat2::inverse() { return inv2(m, 1e-8); }

// FMat3 ---------------------------------------------------------------------

FMat3::FMat3(float (*a)[3]) { matCopy<float, 3>(m, &a[0][0]); }
FMat3::FMat3(const float* a) { matCopy<float, 3>(m, a); }
void FMat3::identity() { matIdentity<float, 3>(m); }
void FMat3::add(FMat3 o) { matAdd<float, 3>(m, o.m, 1.f); }
void FMat3::sub(FMat3 o) { matAdd<float, 3>(m, o.m, -1.f); }
void FMat3::mul(float s) { matScale<float, 3>(m, s); }
void FMat3::div(float s) { matDiv<float, 3>(m, s); }
void FMat3::cat(const FMat3& o) { matCat<float, 3>(m, o.m); }
FVec3 FMat3::mul(FVec3 v) const {
    return FVec3(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                 m[2] * v.x + m[5] * v.y + m[8] * v.z);
}
void FMat3::transpose() { matTranspose<float, 3>(m); }
float FMat3::determinant() const { return det3(m); }
void FMat3::adjoint() { adj3(m); }
// The threshold is absolute, so it also refuses small scales: a uniform scale of 0.05 has
// determinant 0.000125 and fails here, but passes the 0.0001 limit of DMat3::inverse.
int FMat3::inverse() { return inv3(m, 0.001f); }
void FMat3::orthoNormalize() { ortho3<float, 3>(m); }
void FMat3::skewSymetric(FVec3 v) { skew3(m, v.x, v.y, v.z); }

// DMat3 ---------------------------------------------------------------------

DMat3::DMat3(double (*a)[3]) { matCopy<double, 3>(m, &a[0][0]); }
DMat3::DMat3(const double* a) { matCopy<double, 3>(m, a); }
void DMat3::identity() { matIdentity<double, 3>(m); }
void DMat3::add(DMat3& o) { matAdd<double, 3>(m, o.m, 1.0); }
void DMat3::sub(DMat3& o) { matAdd<double, 3>(m, o.m, -1.0); }
void DMat3::mul(double s) { matScale<double, 3>(m, s); }
void DMat3::div(double s) { matDiv<double, 3>(m, s); }
void DMat3::cat(const DMat3& o) { matCat<double, 3>(m, o.m); }
DVec3 DMat3::mul(DVec3 v) const {
    return DVec3(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                 m[2] * v.x + m[5] * v.y + m[8] * v.z);
}
void DMat3::transpose() { matTranspose<double, 3>(m); }
double DMat3::determinant() const { return det3(m); }
void DMat3::adjoint() { adj3(m); }
int DMat3::inverse() { return inv3(m, 0.0001); }
void DMat3::orthoNormalize() { ortho3<double, 3>(m); }
void DMat3::skewSymetric(DVec3 v) { skew3(m, v.x, v.y, v.z); }

// FMat4 ---------------------------------------------------------------------

FMat4::FMat4(float (*a)[4]) { matCopy<float, 4>(m, &a[0][0]); }
FMat4::FMat4(const float* a) { matCopy<float, 4>(m, a); }
FMat4::FMat4(double (*a)[4]) {
    // The first index of a is the column, matching the storage: i = 6 reads a[1][2], which is
    // column 1, row 2.
    for (int i = 0; i < 16; i++) m[i] = (float)a[i / 4][i % 4];
}
FMat4::FMat4(FMat3 r, FVec3 t) { set(r, t); }
// r fills the upper-left 3 x 3, t becomes the fourth column, and the bottom row is set to 0, 0, 0,
// 1. The column stride changes from 3 to 4, so r.m[5] lands in m[6].
void FMat4::set(FMat3& r, FVec3 t) {
    for (int c = 0; c < 3; c++) {
        for (int row = 0; row < 3; row++) m[c * 4 + row] = r.m[c * 3 + row];
        m[c * 4 + 3] = 0;
    }
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    m[15] = 1;
}
void FMat4::identity() { matIdentity<float, 4>(m); }
void FMat4::add(FMat4& o) { matAdd<float, 4>(m, o.m, 1.f); }
void FMat4::mul(float s) { matScale<float, 4>(m, s); }
void FMat4::cat(const FMat4& o) { matCat<float, 4>(m, o.m); }
// Treats v as a point in the plane z = 0, with w = 1 so that the translation applies.
FVec3 FMat4::mul(FVec2 v) const {
    float o[3];
    mul4(m, v.x, v.y, 0.f, 1.f, o, 3);
    return FVec3(o[0], o[1], o[2]);
}
// Treats v as a point with w = 1. The fourth result is not computed and nothing is divided by it,
// so the answer is the transformed point only for a matrix whose bottom row is 0, 0, 0, 1.
FVec3 FMat4::mul(FVec3 v) const {
    float o[3];
    mul4(m, v.x, v.y, v.z, 1.f, o, 3);
    return FVec3(o[0], o[1], o[2]);
}
FVec4 FMat4::mul(FVec4 v) const {
    float o[4];
    mul4(m, v.x, v.y, v.z, v.w, o, 4);
    return FVec4(o[0], o[1], o[2], o[3]);
}
void FMat4::mul(float* v) const {
    // Each result needs all four inputs, so v is overwritten only after o is complete.
    float o[4];
    mul4(m, v[0], v[1], v[2], v[3], o, 4);
    for (int i = 0; i < 4; i++) v[i] = o[i];
}
// Stores component by component: in and out must not overlap.
void FMat4::mul(float* in, float* out) const {
    for (int r = 0; r < 4; r++) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}
void FMat4::transpose() { matTranspose<float, 4>(m); }
int FMat4::inverse() { return inv4(m); }
void FMat4::orthoNormalize() { ortho3<float, 4>(m); }

// DMat4 ---------------------------------------------------------------------

DMat4::DMat4(double (*a)[4]) { matCopy<double, 4>(m, &a[0][0]); }
DMat4::DMat4(const double* a) { matCopy<double, 4>(m, a); }
DMat4::DMat4(FMat4& f) {
    for (int i = 0; i < 16; i++) m[i] = f.m[i];
}
DMat4::DMat4(DMat3& r, DVec3 t) { set(r, t); }
void DMat4::set(DMat3& r, DVec3 t) {
    for (int c = 0; c < 3; c++) {
        for (int row = 0; row < 3; row++) m[c * 4 + row] = r.m[c * 3 + row];
        m[c * 4 + 3] = 0;
    }
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    m[15] = 1;
}
void DMat4::identity() { matIdentity<double, 4>(m); }
void DMat4::cat(const DMat4& o) { matCat<double, 4>(m, o.m); }
DVec3 DMat4::mul(DVec2 v) const {
    double o[3];
    mul4(m, v.x, v.y, 0.0, 1.0, o, 3);
    return DVec3(o[0], o[1], o[2]);
}
DVec3 DMat4::mul(DVec3 v) const {
    double o[3];
    mul4(m, v.x, v.y, v.z, 1.0, o, 3);
    return DVec3(o[0], o[1], o[2]);
}
DVec4 DMat4::mul(DVec4 v) const {
    double o[4];
    mul4(m, v.x, v.y, v.z, v.w, o, 4);
    return DVec4(o[0], o[1], o[2], o[3]);
}
void DMat4::transpose() { matTranspose<double, 4>(m); }
int DMat4::inverse() { return inv4(m); }
void DMat4::orthoNormalize() { ortho3<double, 4>(m); }

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------

namespace {

// Column-major 3 x 3 rotation about an axis, from the cosine and sine of the angle.
template <typename T>
void axisAngle3(T ax, T ay, T az, T c, T s, T* r) {
    // The axis may have any length except zero; a zero axis leaves only c on the diagonal. For the
    // Z axis and a quarter turn, c = 0, s = 1 and t = 1, so the first two rows are 0, -1, 0 and 1,
    // 0, 0, which takes X to Y.
    T len = std::sqrt(ax * ax + ay * ay + az * az);
    if (!(len > 0)) len = 1;
    T x = ax / len, y = ay / len, z = az / len, t = 1 - c;
    T rows[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                    {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                    {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) r[col * 3 + row] = rows[row][col];
}

// Embeds a 3 x 3 rotation in an identity 4 x 4.
template <typename T>
void embed4(const T* r, T* m) {
    matIdentity<T, 4>(m);
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) m[c * 4 + row] = r[c * 3 + row];
}

// this := this x R about the matrix's own origin: the fourth column comes out unchanged.
template <typename T>
void pivot4(T* m, const T* r3) {
    // R multiplies from the right, so the axis is read in the matrix's own local frame, not in the
    // outer one.
    T saved[4] = {m[12], m[13], m[14], m[15]};
    for (int i = 12; i < 16; i++) m[i] = 0;
    T r[16];
    embed4(r3, r);
    matCat<T, 4>(m, r);
    for (int i = 0; i < 4; i++) m[12 + i] = saved[i];
}

}  // namespace

FMat4 rotate3D(FVec3 axis, float angle) { return rotate3D(axis, FVec3(cosf(angle), sinf(angle), 0)); }

// cs carries the cosine in x and the sine in y; z is ignored. The two must belong to the same
// angle, since they are not normalised here.
FMat4 rotate3D(FVec3 axis, FVec3 cs) {
    float r[9];
    axisAngle3(axis.x, axis.y, axis.z, cs.x, cs.y, r);
    FMat4 m;
    embed4(r, m.m);
    return m;
}

DMat4 rotate3D(DVec3 axis, double angle) {
    double r[9];
    axisAngle3(axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle), r);
    DMat4 m;
    embed4(r, m.m);
    return m;
}

FMat3 rotate3D_3x3(FVec3 axis, float angle) {
    FMat3 m;
    axisAngle3(axis.x, axis.y, axis.z, cosf(angle), sinf(angle), m.m);
    return m;
}

DMat3 rotate3D_3x3(DVec3 axis, double angle) {
    DMat3 m;
    axisAngle3(axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle), m.m);
    return m;
}

void FMat4::pivot(FVec3 axis, float angle) {
    float r[9];
    axisAngle3(axis.x, axis.y, axis.z, cosf(angle), sinf(angle), r);
    pivot4(m, r);
}

void DMat4::pivot(DVec3 axis, double angle) {
    double r[9];
    axisAngle3(axis.x, axis.y, axis.z, std::cos(angle), std::sin(angle), r);
    pivot4(m, r);
}

// Builds Ry(a) x Rx(b) x Rz(c), so a vector is turned about Z first, then X, then Y.
// mat3ToEulerAirplane depends on this order.
FMat3 rotate3D_3x3_EulerAirplane(float a, float b, float c) {
    FMat3 m = rotate3D_3x3(FVec3::YAxis, a);
    m.cat(rotate3D_3x3(FVec3::XAxis, b));
    m.cat(rotate3D_3x3(FVec3::ZAxis, c));
    return m;
}

// Reads the angles back from the product above. Its third column is (sin a cos b, -sin b, cos a
// cos b), and its second row begins cos b sin c, cos b cos c. m must be a pure rotation. b comes
// back within a quarter turn of zero; at exactly a quarter turn cos b vanishes and a and c cannot
// be told apart.
void mat3ToEulerAirplane(FMat3 m, float& a, float& b, float& c) {
    a = atan2f(m.m[6], m.m[8]);
    b = asinf(-m.m[7]);
    c = atan2f(m.m[1], m.m[4]);
}

FMat4 rotate3D_EulerAnglesMax(float a, float b, float c) {
    float sa = sinf(a), ca = cosf(a), sb = sinf(b), cb = cosf(b), sc = sinf(c), cc = cosf(c);
    // Column 0 depends on a and b alone, and mat4ToEulerAnglesMax reads those two angles back from
    // it.
    float x[3] = {ca * cb, sb, sa * cb};
    normalizeSafe(x);
    float u[3] = {sa * sc - ca * sb * cc, cb * cc, ca * sc - sa * sb * cc};
    float z[3], y[3];
    cross(x, u, z);
    normalizeSafe(z);
    cross(z, x, y);
    normalizeSafe(y);
    FMat4 m;
    for (int r = 0; r < 3; r++) {
        m.m[r] = x[r];
        m.m[4 + r] = y[r];
        m.m[8 + r] = z[r];
    }
    return m;
}

void mat4ToEulerAnglesMax(FMat4 m, float& a, float& b, float& c) {
    a = atan2f(m.m[2], m.m[0]);
    b = asinf(m.m[1]);
    c = atan2f(-m.m[9], m.m[5]);
}

// Writes only the diagonal and leaves the fourth row and column as default construction made them.
FMat4 scale3D(FVec3 s) {
    FMat4 m;
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

DMat4 scale3D(DVec3 s) {
    DMat4 m;
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

FMat3 scale3D_3x3(FVec3 s) {
    FMat3 m;
    m.m[0] = s.x;
    m.m[4] = s.y;
    m.m[8] = s.z;
    return m;
}

DMat3 scale3D_3x3(DVec3 s) {
    DMat3 m;
    m.m[0] = s.x;
    m.m[4] = s.y;
    m.m[8] = s.z;
    return m;
}

// A 2D translation in homogeneous 3 x 3 form: elements 6 and 7 are the top of the third column, so
// it moves points given as (x, y, 1).
FMat3 trans2D_3x3(float x, float y) {
    FMat3 m;
    m.m[6] = x;
    m.m[7] = y;
    return m;
}

FMat3 trans2D_3x3(FVec2 t) { return trans2D_3x3(t.x, t.y); }

DMat3 trans2D_3x3(double x, double y) {
    DMat3 m;
    m.m[6] = x;
    m.m[7] = y;
    return m;
}

DMat3 trans2D_3x3(DVec2 t) { return trans2D_3x3(t.x, t.y); }

FMat4 trans3D(float x, float y, float z) {
    FMat4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

FMat4 trans3D(FVec3 t) { return trans3D(t.x, t.y, t.z); }

DMat4 trans3D(double x, double y, double z) {
    DMat4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

DMat4 trans3D(DVec3 t) { return trans3D(t.x, t.y, t.z); }

// Copies the upper-left 3 x 3 as it stands, including any scale. Use orthoNormalize on the result
// when a pure rotation is needed.
FMat3 orientFromHomogenous(FMat4 m) {
    FMat3 r;
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) r.m[c * 3 + row] = m.m[c * 4 + row];
    return r;
}

// ---------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------

FQuat::FQuat(FMat4& mat) {
    const float* p = mat.m;
    // For a rotation matrix the trace is 4 * w * w - 1, so r is 2w, and each difference of
    // mirrored elements is 4w times a component. The identity has trace 3, giving r = 2, w = 1 and
    // a zero vector part.
    float tr = p[0] + p[5] + p[10];
    if (tr > 0) {
        float r = sqrtf(tr + 1);
        float f = 0.5f / r;
        w = r / 2;
        x = (p[6] - p[9]) * f;
        y = (p[8] - p[2]) * f;
        z = (p[1] - p[4]) * f;
        return;
    }
    // Largest diagonal element first keeps r away from zero.
    int i = 0;
    if (p[5] > p[0]) i = 1;
    // Element i * 5 is the diagonal entry chosen so far.
    if (p[10] > p[i * 5]) i = 2;
    int j = (i + 1) % 3, k = (j + 1) % 3;
    auto mm = [p](int a, int b) { return p[4 * a + b]; };
    // Here r is twice the magnitude of component i. A half turn about X has diagonal 1, -1, -1 and
    // trace -1, so i = 0, r = 2, x = 1 and w = 0.
    float r = sqrtf(mm(i, i) - (mm(j, j) + mm(k, k)) + 1);
    float f = (r == 0.f) ? 0.f : 0.5f / r;
    float q[3];
    q[i] = r / 2;
    q[j] = (mm(i, j) + mm(j, i)) * f;
    q[k] = (mm(i, k) + mm(k, i)) * f;
    w = (mm(j, k) - mm(k, j)) * f;
    x = q[0];
    y = q[1];
    z = q[2];
}

// The axis must have unit length, as it is not normalised here. Half the angle goes in because a
// quaternion acts on a vector from both sides: a quarter turn about Z gives z = w = 0.7071.
void FQuat::fromAxisAngle(FVec3& axis, float angle) {
    float s = sinf(angle / 2);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = cosf(angle / 2);
}

// Sets this to this x q, so q's rotation acts first, as with cat on matrices. The locals keep the
// old components until all four results exist, which also allows q to be this object.
void FQuat::mul(FQuat& q) {
    float nx = w * q.x + x * q.w + y * q.z - z * q.y;
    float ny = w * q.y + y * q.w + z * q.x - x * q.z;
    float nz = w * q.z + z * q.w + x * q.y - y * q.x;
    float nw = w * q.w - x * q.x - y * q.y - z * q.z;
    x = nx;
    y = ny;
    z = nz;
    w = nw;
}

// Assumes unit length; call normalize first if products have let it drift. With z = w = 0.7071 the
// first row is 0, -1, 0, matching axisAngle3 for a quarter turn about Z.
FMat4 FQuat::mat() const {
    float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    FMat4 m;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m.m[c * 4 + r] = rows[r][c];
    return m;
}

// For a unit quaternion this is the inverse rotation.
void FQuat::conjugate() {
    x = -x;
    y = -y;
    z = -z;
}

float FQuat::mag() const { return sqrtf(x * x + y * y + z * z + w * w); }

// At least one component must be nonzero, since the length is used as a divisor directly.
void FQuat::normalize() {
    float l = mag();
    x /= l;
    y /= l;
    z /= l;
    w /= l;
}

// Near the identity the axis is undefined; the vector part is returned as it is.
void FQuat::toAxisAngle(FVec3& axis, float& angle) {
    // Normalises this object itself, so the call changes it. acosf needs w within -1 to 1.
    normalize();
    angle = 2 * acosf(w);
    // With unit length this is the sine of half the angle and also the length of the vector part,
    // so dividing by it gives a unit axis.
    float s = sqrtf(1 - w * w);
    if (s < 0.0005f)
        axis = FVec3(x, y, z);
    else
        axis = FVec3(x / s, y / s, z / s);
}

// Composes X(a) x Y(b) x Z(c), so a vector is turned about Z first and X last; this differs from
// the Y, X, Z order of rotate3D_3x3_EulerAirplane.
void FQuat::fromEulerAngles(float a, float b, float c) {
    // fromAxisAngle takes a non-const reference, so the constant axes are copied into locals
    // first.
    FVec3 xa = FVec3::XAxis, ya = FVec3::YAxis, za = FVec3::ZAxis;
    FQuat qb, qc;
    fromAxisAngle(xa, a);
    qb.fromAxisAngle(ya, b);
    qc.fromAxisAngle(za, c);
    mul(qb);
    mul(qc);
}

// zvec.h: small geometric value types.
//
// Sections:
//   Vectors     - SVec2/3, IVec2/3, FVec2/3/4, DVec2/3/4 and the shared axis constants
//   Rectangles  - IRect, FRect, DRect (corner x, y and size w, h)
//   Matrices    - FMat2/3/4, DMat2/3/4, column-major as OpenGL takes them
//   Transforms  - axis-angle and Euler rotations, scaling, translation
//   Quaternions - FQuat, the viewpoint camera's orientation
//
// All types are plain values: public components stored contiguously in the order
// x, y, z, w, so that an array of vectors is an array of components. They never
// assert; an operation that cannot proceed does nothing or yields zero.
//
// Threads: Plain values with no shared state; any thread.
#pragma once

#include <cmath>
#include <cstdint>

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

// Two 16-bit integer components.
struct SVec2 {
    int16_t x = 0, y = 0;
    constexpr SVec2() = default;
    constexpr SVec2(int16_t x_, int16_t y_) : x(x_), y(y_) {}
    double mag() const { return std::sqrt((double)x * x + (double)y * y); }
    void project(SVec2 v);
};

// Three 16-bit integer components.
struct SVec3 {
    int16_t x = 0, y = 0, z = 0;
    constexpr SVec3() = default;
    constexpr SVec3(int16_t x_, int16_t y_, int16_t z_) : x(x_), y(y_), z(z_) {}
    double mag() const { return std::sqrt((double)x * x + (double)y * y + (double)z * z); }
    static const SVec3 Origin, XAxis, YAxis, ZAxis, XAxisMinus, YAxisMinus, ZAxisMinus;
};

// Two 32-bit integer components.
struct IVec2 {
    int x = 0, y = 0;
    constexpr IVec2() = default;
    constexpr IVec2(int x_, int y_) : x(x_), y(y_) {}
    double mag() const { return std::sqrt((double)x * x + (double)y * y); }
    void project(IVec2 v);
};

// Three 32-bit integer components.
struct IVec3 {
    int x = 0, y = 0, z = 0;
    constexpr IVec3() = default;
    constexpr IVec3(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
    double mag() const { return std::sqrt((double)x * x + (double)y * y + (double)z * z); }
    static const IVec3 Origin, XAxis, YAxis, ZAxis, XAxisMinus, YAxisMinus, ZAxisMinus;
};

struct FVec3;

// Two float components.
struct FVec2 {
    float x = 0, y = 0;
    constexpr FVec2() = default;
    constexpr FVec2(float x_, float y_) : x(x_), y(y_) {}
    float mag() const { return sqrtf(x * x + y * y); }
    void project(FVec2 v);
    void reflectAbout(FVec2 n);
    constexpr FVec2(const FVec2&) = default;
    FVec2& operator=(const FVec2&) = default;
    FVec2& operator=(FVec3 v);
};

// Three float components.
struct FVec3 {
    float x = 0, y = 0, z = 0;
    constexpr FVec3() = default;
    constexpr FVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    float mag() const { return sqrtf(x * x + y * y + z * z); }
    // The squared distance (no square root), kept under this name for its callers.
    static float dist(FVec3 a, FVec3 b);
    // The distance itself.
    static float dist2(FVec3 a, FVec3 b);
    void abs();
    void project(FVec3 v);
    static const FVec3 Origin, XAxis, YAxis, ZAxis, XAxisMinus, YAxisMinus, ZAxisMinus;
};

inline FVec2& FVec2::operator=(FVec3 v) {
    x = v.x;
    y = v.y;
    return *this;
}

// Four float components; also an RGBA colour.
struct FVec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr FVec4() = default;
    constexpr FVec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    float mag() const { return sqrtf(x * x + y * y + z * z + w * w); }
};

// Two double components.
struct DVec2 {
    double x = 0, y = 0;
    constexpr DVec2() = default;
    constexpr DVec2(double x_, double y_) : x(x_), y(y_) {}
    double mag() const { return std::sqrt(x * x + y * y); }
    void project(DVec2 v);
    void reflectAbout(DVec2 n);
};

// Three double components.
struct DVec3 {
    double x = 0, y = 0, z = 0;
    constexpr DVec3() = default;
    constexpr DVec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    double mag() const { return std::sqrt(x * x + y * y + z * z); }
    void abs();
    static const DVec3 Origin, XAxis, YAxis, ZAxis, XAxisMinus, YAxisMinus, ZAxisMinus;
};

// Four double components.
struct DVec4 {
    double x = 0, y = 0, z = 0, w = 0;
    constexpr DVec4() = default;
    constexpr DVec4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    double mag() const { return std::sqrt(x * x + y * y + z * z + w * w); }
};

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

// Shared rules of the three rectangle types; T is the coordinate type.
template <typename T>
struct ZRectT {
    T x = 0, y = 0, w = 0, h = 0;
    constexpr ZRectT() = default;
    constexpr ZRectT(T x_, T y_, T w_, T h_) : x(x_), y(y_), w(w_), h(h_) {}

    static T maxOf(T a, T b) { return a > b ? a : b; }
    static T minOf(T a, T b) { return a < b ? a : b; }

    // Only the widths decide whether a rectangle takes part (a NaN width does not).
    void unionRect(ZRectT r) {
        if (!(w > 0) || !(r.w > 0)) return;
        T right = maxOf(x + w, r.x + r.w);
        T bottom = maxOf(y + h, r.y + r.h);
        x = minOf(x, r.x);
        y = minOf(y, r.y);
        w = maxOf(T(0), right - x);
        h = maxOf(T(0), bottom - y);
    }
    // Grows only towards smaller coordinates: the right and bottom edges stay put.
    void unionPoint(T px, T py) {
        T right = x + w, bottom = y + h;
        x = minOf(x, px);
        y = minOf(y, py);
        w = maxOf(T(0), right - x);
        h = maxOf(T(0), bottom - y);
    }
    void clipTo(ZRectT r) {
        T nx = maxOf(x, r.x), ny = maxOf(y, r.y);
        w = maxOf(T(0), minOf(x + w, r.x + r.w) - nx);
        h = maxOf(T(0), minOf(y + h, r.y + r.h) - ny);
        x = nx;
        y = ny;
    }
    void deltaSize(T dw, T dh) {
        w = maxOf(T(0), w + dw);
        h = maxOf(T(0), h + dh);
    }
};

// Integer rectangle.
struct IRect : ZRectT<int> {
    using ZRectT<int>::ZRectT;
};

// Float rectangle.
struct FRect : ZRectT<float> {
    using ZRectT<float>::ZRectT;
};

// Double rectangle.
struct DRect : ZRectT<double> {
    using ZRectT<double>::ZRectT;
};

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------
// Element (row r, column c) of an n x n matrix is m[c * n + r]; products multiply
// column vectors from the left. Array constructors copy in memory order.

// 2 x 2 float matrix.
struct FMat2 {
    float m[4];
    constexpr FMat2() : m{1, 0, 0, 1} {}
    explicit FMat2(float (*a)[2]);
    explicit FMat2(const float* a);
    void add(FMat2& o);
    void sub(FMat2& o);
    void mul(float s);
    void div(float s);
    void mul(FMat2& o);
    float determinant() const;
    int inverse();
};

// 2 x 2 double matrix.
struct DMat2 {
    double m[4];
    constexpr DMat2() : m{1, 0, 0, 1} {}
    explicit DMat2(double (*a)[2]);
    explicit DMat2(const double* a);
    void add(DMat2& o);
    void sub(DMat2& o);
    void mul(double s);
    void div(double s);
    void mul(DMat2& o);
    double determinant() const;
    int inverse();
};

// 3 x 3 float matrix.
struct FMat3 {
    float m[9];
    static const FMat3 Identity;
    constexpr FMat3() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    explicit FMat3(float (*a)[3]);
    explicit FMat3(const float* a);
    void identity();
    void add(FMat3 o);
    void sub(FMat3 o);
    void mul(float s);
    void div(float s);
    void cat(const FMat3& o);
    FVec3 mul(FVec3 v) const;
    void transpose();
    float determinant() const;
    void adjoint();
    int inverse();
    void orthoNormalize();
    void skewSymetric(FVec3 v);
};

// 3 x 3 double matrix.
struct DMat3 {
    double m[9];
    static const DMat3 Identity;
    constexpr DMat3() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    explicit DMat3(double (*a)[3]);
    explicit DMat3(const double* a);
    void identity();
    void add(DMat3& o);
    void sub(DMat3& o);
    void mul(double s);
    void div(double s);
    void cat(const DMat3& o);
    DVec3 mul(DVec3 v) const;
    void transpose();
    double determinant() const;
    void adjoint();
    int inverse();
    void orthoNormalize();
    void skewSymetric(DVec3 v);
};

// 4 x 4 float matrix: linear part in positions 0-2, 4-6, 8-10, translation 12-14.
struct FMat4 {
    float m[16];
    static const FMat4 Identity;
    constexpr FMat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    explicit FMat4(float (*a)[4]);
    explicit FMat4(const float* a);
    explicit FMat4(double (*a)[4]);
    FMat4(FMat3 r, FVec3 t);
    void set(FMat3& r, FVec3 t);
    void identity();
    void add(FMat4& o);
    void mul(float s);
    void cat(const FMat4& o);
    FVec3 mul(FVec2 v) const;
    FVec3 mul(FVec3 v) const;
    FVec4 mul(FVec4 v) const;
    void mul(float* v) const;
    void mul(float* in, float* out) const;
    void transpose();
    int inverse();
    void orthoNormalize();
    void pivot(FVec3 axis, float angle);
};

// 4 x 4 double matrix.
struct DMat4 {
    double m[16];
    static const DMat4 Identity;
    constexpr DMat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    explicit DMat4(double (*a)[4]);
    explicit DMat4(const double* a);
    explicit DMat4(FMat4& f);
    DMat4(DMat3& r, DVec3 t);
    void set(DMat3& r, DVec3 t);
    void identity();
    void cat(const DMat4& o);
    DVec3 mul(DVec2 v) const;
    DVec3 mul(DVec3 v) const;
    DVec4 mul(DVec4 v) const;
    void transpose();
    int inverse();
    void orthoNormalize();
    void pivot(DVec3 axis, double angle);
};

// ---------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------
// Angles in radians; rotations are right-handed and act on column vectors.
// A zero axis gives cos(angle) times the identity in the 3 x 3 part.

FMat4 rotate3D(FVec3 axis, float angle);
DMat4 rotate3D(DVec3 axis, double angle);
// cs.x holds the cosine and cs.y the sine of the angle.
FMat4 rotate3D(FVec3 axis, FVec3 cs);
FMat3 rotate3D_3x3(FVec3 axis, float angle);
DMat3 rotate3D_3x3(DVec3 axis, double angle);

// Ry(a) x Rx(b) x Rz(c): heading, pitch, roll (roll applied to a vector first).
FMat3 rotate3D_3x3_EulerAirplane(float a, float b, float c);
void mat3ToEulerAirplane(FMat3 m, float& a, float& b, float& c);
// An orthonormal frame whose column 0 is (cos a cos b, sin b, sin a cos b).
FMat4 rotate3D_EulerAnglesMax(float a, float b, float c);
void mat4ToEulerAnglesMax(FMat4 m, float& a, float& b, float& c);

FMat4 scale3D(FVec3 s);
DMat4 scale3D(DVec3 s);
FMat3 scale3D_3x3(FVec3 s);
DMat3 scale3D_3x3(DVec3 s);
// 2-D homogeneous translation: identity with positions 6 and 7 set.
FMat3 trans2D_3x3(FVec2 t);
FMat3 trans2D_3x3(float x, float y);
DMat3 trans2D_3x3(DVec2 t);
DMat3 trans2D_3x3(double x, double y);
FMat4 trans3D(FVec3 t);
FMat4 trans3D(float x, float y, float z);
DMat4 trans3D(DVec3 t);
DMat4 trans3D(double x, double y, double z);
// The upper-left 3 x 3 part.
FMat3 orientFromHomogenous(FMat4 m);

// ---------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------

// Rotation quaternion: vector part x, y, z first, scalar part w last.
struct FQuat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr FQuat() = default;
    constexpr FQuat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // The rotation held in the upper-left 3 x 3 part of m.
    explicit FQuat(FMat4& m);
    // The axis is taken as given, not normalised.
    void fromAxisAngle(FVec3& axis, float angle);
    // this := this (x) q: q is applied first, then the old this.
    void mul(FQuat& q);
    FMat4 mat() const;
    void conjugate();
    float mag() const;
    void normalize();
    void toAxisAngle(FVec3& axis, float& angle);
    void fromEulerAngles(float a, float b, float c);
};

// nr3.h: the containers shared by the dense decompositions and their error convention.
//
// Sections:
//   Errors     - nrError and the NR_ERROR macro (print, then throw the int 1), and
//                nrAssert for programming errors
//   NRvector   - a length and elements, owned or borrowed
//   NRmatrix   - rows of one contiguous row-major block, owned or borrowed
//
// Threads: No shared state: containers and decompositions belong to their thread.
#pragma once

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// Prints "ERROR: <msg>" with the source file name and line to standard output and
// throws the int 1; callers that can recover catch it, the rest let it propagate.
[[noreturn]] void nrError(const char* msg, const char* file, int line);

#define NR_ERROR(msg) nrError((msg), __FILE__, __LINE__)

// Shape checks of the callers' arguments are programming errors. They end in the C
// library's assertion hook, whatever NDEBUG says; a program that installs its own
// handler there (the in-house library does) gets its trace and stack. So the
// decompositions stand on no library above them.
extern "C" void __assert_fail(const char* expression, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));
#define nrAssert(expr) ((expr) ? (void)0 : __assert_fail(#expr, __FILE__, __LINE__, nullptr))

// ---------------------------------------------------------------------------
// NRvector
// ---------------------------------------------------------------------------

// A vector of T: owns its elements unless it is a view of a caller's array.
template <class T>
struct NRvector {
    int length;
    int borrowed;
    T* v;

    NRvector() : length(0), borrowed(0), v(nullptr) {}
    // Owned, elements uninitialised.
    explicit NRvector(int n) : length(n), borrowed(0), v(n > 0 ? new T[n] : nullptr) {}
    // View of n elements at p: never freed here.
    NRvector(T* p, int n) : length(n), borrowed(1), v(p) {}
    // A copy always owns its elements, even when copied from a view.
    NRvector(const NRvector& o) : NRvector(o.length) { copyFrom(o); }
    NRvector& operator=(const NRvector& o) {
        if (this != &o) {
            NRvector tmp(o);
            swap(tmp);
        }
        return *this;
    }
    ~NRvector() {
        if (!borrowed) delete[] v;
    }

    int size() const { return length; }
    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }

  private:
    void copyFrom(const NRvector& o) {
        for (int i = 0; i < length; i++) v[i] = o.v[i];
    }
    void swap(NRvector& o) {
        int l = length, b = borrowed;
        T* p = v;
        length = o.length, borrowed = o.borrowed, v = o.v;
        o.length = l, o.borrowed = b, o.v = p;
    }
};

// ---------------------------------------------------------------------------
// NRmatrix
// ---------------------------------------------------------------------------

// A rows x cols matrix of T whose rows lie in one block, row i at element i * cols.
// A view owns only its array of row pointers, never the block.
template <class T>
struct NRmatrix {
    int rows;
    int cols;
    int borrowed;
    T** v;

    NRmatrix() : rows(0), cols(0), borrowed(0), v(nullptr) {}
    // Owned, elements uninitialised.
    NRmatrix(int r, int c) : rows(r), cols(c), borrowed(0), v(nullptr) {
        T* block = r * c > 0 ? new T[(long)r * c] : nullptr;
        setRows(block);
    }
    // View over the caller's row-major block of r * c elements.
    NRmatrix(T* block, int r, int c) : rows(r), cols(c), borrowed(1), v(nullptr) { setRows(block); }
    // A copy always owns its block, even when copied from a view.
    NRmatrix(const NRmatrix& o) : NRmatrix(o.rows, o.cols) {
        long count = (long)rows * cols;
        for (long i = 0; i < count; i++) v[0][i] = o.v[0][i];
    }
    NRmatrix& operator=(const NRmatrix& o) {
        if (this != &o) {
            NRmatrix tmp(o);
            swap(tmp);
        }
        return *this;
    }
    ~NRmatrix() {
        if (v) {
            if (!borrowed) delete[] v[0];
            delete[] v;
        }
    }

    int nrows() const { return rows; }
    int ncols() const { return cols; }
    T* operator[](int i) { return v[i]; }
    const T* operator[](int i) const { return v[i]; }

  private:
    void setRows(T* block) {
        if (rows <= 0) return;
        v = new T*[rows];
        for (int i = 0; i < rows; i++) v[i] = block ? block + (long)i * cols : nullptr;
        // Keeps the block reachable through v[0] even when cols is 0.
        v[0] = block;
    }
    void swap(NRmatrix& o) {
        int r = rows, c = cols, b = borrowed;
        T** p = v;
        rows = o.rows, cols = o.cols, borrowed = o.borrowed, v = o.v;
        o.rows = r, o.cols = c, o.borrowed = b, o.v = p;
    }
};

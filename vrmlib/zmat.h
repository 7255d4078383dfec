// zmat.h: the typed dense matrix ZMat, the zmat operations and the matrix file forms.
//
// Sections:
//   Element types - type codes, complex cells, names of the text form, size helpers
//   ZMat          - life cycle, cell access with conversion, import, growth, files
//   Operations    - products, element-wise arithmetic, rows and columns, sorting,
//                   the start of a non-negative factorisation
//
// Threads: A matrix carries no lock: callers that share one between threads synchronise
// themselves. Operations run on the caller's thread on the caller's matrices.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Element types
// ---------------------------------------------------------------------------

// Element type codes; 0 is an untyped matrix that has never been allocated.
const int zmatU32 = 101;
const int zmatS32 = 102;
const int zmatF32 = 103;
const int zmatF64 = 104;
const int zmatC32 = 105;
const int zmatC64 = 106;

// Single-precision complex cell: real part, then imaginary part.
struct FComplex {
    float re;
    float im;
};

// Double-precision complex cell: real part, then imaginary part.
struct DComplex {
    double re;
    double im;
};

// Names of the element types in the comma-separated form, indexed by code - 101.
extern const char* const zmatTypeStrings[6];

// Bytes per cell of a type code; 0 for a code that is not one of the six.
int zmatElemSize(int type);

// Largest cell buffer a matrix may have: sizes are kept in int32 fields and files.
const int64_t zmatMaxBytes = INT32_MAX;

// 1 when a rows x cols matrix of the type can exist: a known type, no negative
// size, and a buffer and column stride of at most zmatMaxBytes. Computed in 64 bits.
int zmatShapeFits(int rows, int cols, int type);

// Size of the text buffer of ZMat::dump.
const int ZMAT_DUMP_BUFLEN = 4096;

// Real to integer conversions: truncation toward zero, saturated at the limits of
// the destination; NaN gives 0.
uint32_t zmatDoubleToU32(double v);
int32_t zmatDoubleToS32(double v);
int64_t zmatDoubleToS64(double v);

// ---------------------------------------------------------------------------
// ZMat
// ---------------------------------------------------------------------------

// Dense matrix of one element type, stored column by column in one owned buffer.
class ZMat {
public:
    // Header in the order of the binary file form.
    int rows;
    int cols;
    int type;
    int elemSize;
    int colStride;  // rows * elemSize
    int flags;      // bit 0: the buffer is not owned; nothing in the system sets it
    char* data;

    ZMat();
    ZMat(int rows, int cols, int type);
    ZMat(const ZMat& src);
    ZMat& operator=(const ZMat& src);
    ~ZMat();

    // Life cycle. alloc always reallocates and zero-fills; the old cells are lost.
    void alloc(int rows, int cols, int type);
    void clear();
    void zero();
    void copy(const ZMat& src);
    int binaryCompare(const ZMat& other) const;

    // Address of cell (row, col) after the bounds assertion.
    char* cell(int row, int col) const;

    // Cell access with conversion between the element types.
    uint32_t fetchU(int row, int col) const;
    int32_t fetchI(int row, int col) const;
    float fetchF(int row, int col) const;
    double fetchD(int row, int col) const;
    FComplex fetchFC(int row, int col) const;
    DComplex fetchDC(int row, int col) const;
    void putU(int row, int col, uint32_t v);
    void putI(int row, int col, int32_t v);
    void putF(int row, int col, float v);
    void putD(int row, int col, double v);
    void putFC(int row, int col, FComplex v);
    void putDC(int row, int col, DComplex v);

    // Direct access to a cell of the accessor's own element type.
    uint32_t& getU(int row, int col) const;
    int32_t& getI(int row, int col) const;
    float& getF(int row, int col) const;
    double& getD(int row, int col) const;
    FComplex& getFC(int row, int col) const;
    DComplex& getDC(int row, int col) const;

    // Bulk import of rows * cols column-major cells into the existing buffer.
    void copyDataU(const uint32_t* p);
    void copyDataI(const int32_t* p);
    void copyDataF(const float* p);
    void copyDataD(const double* p);
    void copyDataFC(const FComplex* p);
    void copyDataDC(const DComplex* p);

    // Import that gives the matrix the array's shape and type; the buffer is kept
    // when shape and type already match.
    void copyU(const uint32_t* p, int rows, int cols);
    void copyI(const int32_t* p, int rows, int cols);
    void copyF(const float* p, int rows, int cols);
    void copyD(const double* p, int rows, int cols);
    void copyFC(const FComplex* p, int rows, int cols);
    void copyDC(const DComplex* p, int rows, int cols);

    void copyDataRow(const ZMat& src, int srcRow, int dstRow);

    // Growth: append columns to the right or rows below; uncovered cells are zero.
    void growCol(const ZMat& rightMat);
    void growRow(const ZMat& botMat);
    void growCol(double v);
    void growRow(double v);

    // Rewrites the buffer in row-major order for code that expects rows.
    void flipOrder();

    // Scales each column of a real matrix so that it sums to 1.
    void normalizeColumnsSumOne();

    // File forms: the "ZMAT5.0" record (reads "ZMAT4.0" too), the memory block,
    // the comma-separated text and a debugging dump. 1 success, 0 failure; a
    // failed read leaves the matrix unchanged.
    int saveBin(FILE* file) const;
    int saveBin(const char* path) const;
    int loadBin(FILE* file);
    int loadBin(const char* path);
    int* saveBin() const;
    int loadBin(const int* block);
    int saveCSV(const char* path) const;
    int loadCSV(const char* path);
    void dump() const;

private:
    void adopt(int rows, int cols, int type, char* buffer);
    void copyAs(const void* p, int rows, int cols, int type);
    void copyDataAs(const void* p);
    void grow(const ZMat& other, int byCols);
};

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------
// An output matrix that already has the result's shape and type keeps its buffer;
// otherwise it is reallocated. Element-wise operations and zmatScalarMul accept
// one of their inputs as output; the others need an output of their own.

void zmatIdentity(ZMat& mat);
double zmatDot(const ZMat& lft, const ZMat& rgt);
void zmatMul(const ZMat& lft, const ZMat& rgt, ZMat& out);
void zmatTranspose(const ZMat& in, ZMat& out);
void zmatScalarMul(const ZMat& in, double s, ZMat& out);
void zmatElemMul(const ZMat& lft, const ZMat& rgt, ZMat& out);
void zmatElemDiv(const ZMat& lft, const ZMat& rgt, ZMat& out);
void zmatAdd(const ZMat& lft, const ZMat& rgt, ZMat& out);
void zmatSub(const ZMat& lft, const ZMat& rgt, ZMat& out);
void zmatGetCol(const ZMat& in, int col, ZMat& out);
void zmatGetRow(const ZMat& in, int row, ZMat& out);
void zmatVectorToDiagonalMatrix(const ZMat& vec, ZMat& out);
void zmatDiagonalMatrixToVector(const ZMat& mat, ZMat& out);
void zmatSortColsByRow0Value(ZMat& mat);
void zmatReverseCols(ZMat& mat);

// Starts a factorisation of the n x m zmatF32 inputMat into k archetype columns
// (archtypeMat, n x k, columns summing to 1) and k coefficient rows (coefMat,
// k x m), both drawn from rand(); errorMat becomes a zero n x m matrix.
void zmatNonNegativeFactorStart(const ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat,
                                ZMat& errorMat, int k);

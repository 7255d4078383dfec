// kin_util.h: small helpers of the plug-in: elapsed-time text, the observable
// constants that may go negative, attribute texts, where a relative path was looked for;
// and the conversions
// between matrices and traces (kin_util_convert.cpp).
#pragma once

#include <string>

#include "zhashtable.h"
#include "ztl.h"

// 1 when an observable constant may take negative values: the series offsets
// ("offset_...") and the SVD amplitude weights ("svd_...").
int allowNegativeObservableConstant(const char* name);
// Elapsed time as "1h2m5s", "2m5s" or "5s", rounded to whole seconds. The buffer
// belongs to the calling thread and is overwritten by its next call.
const char* secondsToHMSString(double seconds);
// A copy of a text attribute (dflt when absent), read under the table's lock because
// attribute tables are shared with worker threads.
std::string attributeText(ZHashTable& table, const char* key, const char* dflt);
// A number attribute whatever numeric type it was stored with (older projects hold ints
// where doubles are read now, and a text may hold a number); dflt when it is absent or
// not a number. Attribute tables are thread-safe, and such tables' typed getters end
// the program on a type they would have to convert.
double attributeNumber(ZHashTable& table, const char* key, double dflt);
int attributeInt(ZHashTable& table, const char* key, int dflt);
// " (looked for from <working folder>)" for a relative path, so that a user told a file
// is missing learns where it was sought; "" for an empty or absolute path, or when the
// working folder cannot be read.
std::string lookedForFromText(const std::string& path);

// ---------------------------------------------------------------------------
// Matrix and trace conversions
// ---------------------------------------------------------------------------
// A matrix is "series by points" when row i holds series i and column j point j, and
// "points by series" when transposed. Every result is new and owned by the caller;
// every matrix made here is zmatF64.

class ZMat;
class KineticTrace;
class ProjectData;
class TraceCollection;

// x values from matrix row xRow, one series per other row, order kept.
KineticTrace* ZMatWithTimeToKineticTrace(ZMat& m, int xRow);
// nRows series of nCols points (a value <= 0 means all); only the leading block is copied.
KineticTrace* ZMatToKineticTrace(ZMat& m, double* x, int transposed, int nRows, int nCols);
// Appends one single-series trace per column (byColumn 1) or row (0) of a zmatF64 matrix.
void ZMatToKineticTraceVec(ZMat& m, double* x, v2::ZTLVec<KineticTrace*>& out, int byColumn);
// The first count series (99999: all) of t; sampled at x by smooth interpolation when x
// is given, else the stored points. first must be 0.
ZMat* KineticTraceToZMat(KineticTrace& t, int transposed, double* x, int nx, int first, int count);
// Every series of every non-null trace, stacked in order; without x all traces must
// have the same point count.
ZMat* KineticTraceVecToZMat(v2::ZTLVec<KineticTrace*>& v, int transposed, double* x, int nx);
// Row r = first series of the collection's r-th trace, for n traces. Null (logged)
// when a trace is missing or has fewer points than the first: never reads past one.
ZMat* TraceCollectionToZMat(ProjectData& repo, TraceCollection& c, int n);
// out = the square diagonal matrix of the column vector v.
void colVecToDiagMat(ZMat& v, ZMat& out);
// One single-series trace per series of t (into out[i] or appended); returns out's count.
int kineticTraceSplit(KineticTrace& t, v2::ZTLVec<KineticTrace*>& out, int append);
// All series of the traces, in order, over their common points; null for an empty vector.
KineticTrace* kineticTraceCombine(v2::ZTLVec<KineticTrace*>& v);

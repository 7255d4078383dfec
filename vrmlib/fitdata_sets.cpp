// Sets of fits: the growable FitSet with its sorting, queries and record, and the
// GridSet that files its fits on a square grid of cells over two parameters.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fitdata.h"
#include "kineticbase.h"
#include "zendian.h"
#include "zmathtools.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Slots of a set's first allocation.
const int kFirstSlots = 16;
// Bytes of the shortest fit record a set can hold, to bound a stored count.
const long kMinFitBytes = 48;
// Most cells per grid axis a record may announce (DuvAvovi grids have tens).
const int kMaxGridSteps = 1024;

// A sort key field as it is to be written: its text, then zeros.
void writableKey(const char* key, char* out) {
    // At most 31 of the 32 bytes are copied, so the result ends in a zero even when the source
    // fills its field without a terminator.
    memset(out, 0, 32);
    memcpy(out, key, strnlen(key, 31));
}

// A null key is stored as the empty key, which means unsorted. The key must not point into the
// field itself, because the field is zeroed before the key is read.
void setKey(char* field, const char* key) {
    writableKey(key ? key : "", field);
}

}  // namespace

// ---------------------------------------------------------------------------
// FitSet
// ---------------------------------------------------------------------------

FitSet::FitSet() : properties(64), ppFitData(nullptr), arraySize(0), fitCount(0) {
    ppFitData = (FitData**)calloc(kFirstSlots, sizeof(FitData*));
    zassert(ppFitData);
    arraySize = kFirstSlots;
    memset(sortKey, 0, sizeof sortKey);
}

FitSet::~FitSet() {
    clear(true);
}

// The pointer array is freed either way; deleteFits only decides whether the fits go with it. The
// set stays usable, since addFit allocates again when it finds the null array with both counts at
// zero.
void FitSet::clear(bool deleteFits) {
    properties.clear();
    if (deleteFits) {
        for (int i = 0; i < fitCount; i++) delete ppFitData[i];
    }
    free(ppFitData);
    ppFitData = nullptr;
    arraySize = 0;
    fitCount = 0;
    memset(sortKey, 0, sizeof sortKey);
}

// The set takes ownership of the fit, which clear(true) and the destructor delete. A caller
// already holding the mutex passes non-zero, as GridSet::addFit does, so that it is not locked a
// second time.
void FitSet::addFit(FitData* fit, int callerHoldsLock) {
    PMutexLock lock(callerHoldsLock ? nullptr : &mutex);
    if (!ppFitData) {
        zassert(!fitCount && !arraySize);
        ppFitData = (FitData**)calloc(kFirstSlots, sizeof(FitData*));
        zassert(ppFitData);
        arraySize = kFirstSlots;
    } else if (fitCount == arraySize) {
        // Doubling means the 17th fit grows the array from 16 to 32 slots. The array may move, so
        // a pointer into ppFitData does not survive an addFit, while the FitData pointers stored
        // in it do.
        FitData** newArray = (FitData**)realloc(ppFitData, sizeof(FitData*) * arraySize * 2);
        zassert(newArray);
        ppFitData = newArray;
        arraySize *= 2;
    }
    ppFitData[fitCount++] = fit;
}

// The copy starts from where the source's fit ended: its best-fit values become the initial
// values. The set owns the returned fit.
FitData* FitSet::allocFit(FitData& src) {
    FitData* fit = new FitData(src);
    fit->copyBestFitValuesToInitialValues();
    addFit(fit, 0);
    return fit;
}

// Reorders the set and remembers the key, which getSortValue, the minimum and maximum and the
// histogram then use. Fits added afterwards go to the end unsorted, so sort again before asking
// for those. An empty set just records the key.
void FitSet::sortByValue(const char* key) {
    if (fitCount == 0) {
        setKey(sortKey, key);
        return;
    }
    // Only the first fit is checked here; a later one without the parameter is caught by the
    // assertion in getSortValue.
    zassert(!strcmp(key, "Chi2") || ppFitData[0]->paramByName(key));
    setKey(sortKey, key);
    // The values are looked up once per fit, not in each comparison, and the stable sort leaves
    // fits with equal values in their earlier order.
    std::vector<std::pair<double, FitData*>> order((size_t)fitCount);
    for (int i = 0; i < fitCount; i++) order[(size_t)i] = {getSortValue(i, nullptr), ppFitData[i]};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return doubleCompare(&a.first, &b.first) < 0;
    });
    for (int i = 0; i < fitCount; i++) ppFitData[i] = order[(size_t)i].second;
}

// The index is checked against this set's own fitCount even when another list is passed, so that
// list must have an entry at the index.
double FitSet::getSortValue(int index, FitData** list) {
    zassert(index >= 0 && index < fitCount && "index out of range");
    zassert(sortKey[0] && "no sortKey defined");
    FitData* fit = (list ? list : ppFitData)[index];
    if (!strcmp(sortKey, "Chi2")) return fit->chi2;
    ParamInfo* p = fit->paramByName(sortKey);
    zassert(p);
    return p->bestFitVal;
}

// Relies on the order left by sortByValue and reads just the first entry. An empty set trips the
// range assertion, here and in getMaxValue, where the index would be -1.
double FitSet::getMinValue() { return getSortValue(0, nullptr); }

double FitSet::getMaxValue() { return getSortValue(fitCount - 1, nullptr); }

// Scans the whole set, so it needs a sort key but not a sorted order. On a tie the earlier fit is
// kept: for 2.5 between values 2 and 3, the one that comes first is returned.
FitData* FitSet::getNearestByValue(double v) {
    if (!sortKey[0] || fitCount == 0) return nullptr;
    FitData* nearest = nullptr;
    double best = 0.0;
    for (int i = 0; i < fitCount; i++) {
        double d = fabs(getSortValue(i, nullptr) - v);
        if (!nearest || d < best) {
            nearest = ppFitData[i];
            best = d;
        }
    }
    return nearest;
}

// Needs a sorted set, because the range comes from the first and last entries; a value below the
// first would give a negative index and trip the assertion.
void FitSet::getHistogram(int* bins, int n) {
    if (n <= 0) return;
    for (int i = 0; i < n; i++) bins[i] = 0;
    if (fitCount == 0) return;
    double min = getMinValue(), max = getMaxValue();
    // The small addition keeps the width above zero when all values are equal and puts the maximum
    // inside the last bin. For values 0 to 10 in 5 bins the width is 2.00002, so 10 gives 4.99995
    // and lands in bin 4.
    double width = (max - min + 0.0001) / n;
    for (int i = 0; i < fitCount; i++) {
        int index = (int)((getSortValue(i, nullptr) - min) / width);
        zassert(index >= 0 && index <= n);
        // With values around 1e13 the addition is lost in rounding and the maximum can come out at
        // exactly n, so it is put back in the last bin.
        if (index == n) index = n - 1;
        bins[index]++;
    }
}

// Printing has a side effect: the set stays sorted by the given key afterwards.
void FitSet::dump(const char* key) {
    trace("FitSet %s, %d fits, sorted by %s:\n", properties.getS("name", "Unnamed"), fitCount, key);
    sortByValue(key);
    for (int i = 0; i < fitCount; i++) {
        FitData* fit = ppFitData[i];
        std::string line;
        // The first fit sets the column order, and each fit's own parameter is then found by name,
        // so fits that order their parameters differently still print alike. A parameter the fit
        // lacks, or whose name does not begin with 'k', is left out.
        for (int pos = 0; pos < ppFitData[0]->paramTotal(); pos++) {
            ParamInfo* p = ppFitData[0]->paramByOrder(pos);
            ParamInfo* own = p ? fit->paramByName(p->name) : nullptr;
            if (!own || own->name[0] != 'k') continue;
            char cell[64];
            snprintf(cell, sizeof cell, "%s=%.2lf\t", own->name, own->bestFitVal);
            line += cell;
        }
        trace("%schi2=%g\n", line.c_str(), fit->chi2);
    }
}

// The order of the fields is the format: version, properties, count, fits, then the 32-byte sort
// key. loadBinary reads them in the same order, so a change here needs one there and a new
// version.
int FitSet::saveBinary(FILE* f) {
    int ok = kineticRecordWriteInt(f, FitSet_Version) && zHashTableSave(properties, f) &&
             kineticRecordWriteInt(f, fitCount);
    for (int i = 0; i < fitCount && ok; i++) ok = ppFitData[i]->saveBinary(f);
    char key[32];
    writableKey(sortKey, key);
    ok = ok && fwrite(key, 1, sizeof key, f) == sizeof key;
    return ok && !ferror(f);
}

// Read into a fresh set and taken over only when complete, so a damaged record
// leaves this set as it was.
int FitSet::loadBinary(FILE* f, int swap) {
    int version = 0, count = 0;
    if (!kineticRecordReadInt(f, swap, version) || version != FitSet_Version) return 0;
    FitSet s;
    if (!zHashTableLoad(f, s.properties)) return 0;
    // Old records kept the tolerance less 1. A set that has none (a grid's detail sets)
    // gets none: given one, a project saved, opened and saved again would differ.
    if (s.properties.has("tolerance")) {
        double tolerance = s.properties.getD("tolerance", 0.0);
        // A stored 0.05 becomes 1.05, while 1.05 is already in the present form and is not raised
        // again.
        if (tolerance < 1.0) s.properties.putD("tolerance", tolerance + 1.0);
    }
    // The count is checked against the bytes left before anything is allocated: 1000 fits need at
    // least 48000 more bytes. When the remaining length is unknown, only a negative count is
    // refused.
    if (!fitRecordReadCount(f, swap, count, kMinFitBytes)) return 0;
    for (int i = 0; i < count; i++) {
        FitData* fit = new FitData;
        // The failed fit is not in the set yet, so it is deleted here; those read before it go
        // with the local set on return.
        if (!fit->loadBinary(f, swap)) {
            delete fit;
            return 0;
        }
        s.addFit(fit, 0);
    }
    char key[32];
    if (fread(key, 1, sizeof key, f) != sizeof key) return 0;
    key[31] = 0;
    setKey(s.sortKey, key);
    // A key that names no parameter of the fits would end the first query.
    bool keyOk = true;
    // An empty key and "Chi2" need no parameter, so only other keys are looked up, in every fit,
    // because getSortValue asserts on the first fit that lacks one.
    if (s.sortKey[0] && strcmp(s.sortKey, "Chi2")) {
        for (int i = 0; i < s.fitCount; i++) keyOk = keyOk && s.ppFitData[i]->paramByName(s.sortKey);
    }
    if (!keyOk) {
        trace("FitSet record: the sort key '%s' names no parameter of its fits; the set is read "
              "as unsorted\n",
              s.sortKey);
        setKey(s.sortKey, nullptr);
    }
    takeFrom(s);
    return 1;
}

// Moves the fits by taking over the array itself. The other set must end with a null array and
// zero counts, or its destructor would delete the fits this set now owns. Taking from itself has
// to return early, since clear would destroy what is to be moved.
void FitSet::takeFrom(FitSet& other) {
    if (&other == this) return;
    clear(true);
    properties.copyFrom(other.properties);
    ppFitData = other.ppFitData;
    arraySize = other.arraySize;
    fitCount = other.fitCount;
    memcpy(sortKey, other.sortKey, sizeof sortKey);
    other.properties.clear();
    other.ppFitData = nullptr;
    other.arraySize = 0;
    other.fitCount = 0;
    memset(other.sortKey, 0, sizeof other.sortKey);
}

// ---------------------------------------------------------------------------
// GridSet
// ---------------------------------------------------------------------------

GridSet::GridSet() {}

// The base destructor clears once more, but finds a null array and a zero count, so no fit is
// deleted twice.
GridSet::~GridSet() {
    clear(true);
}

// The detail sets own their fits and lose them whatever deleteFits says. Clearing the hash after
// the fits are gone is fine, because only its elements are deleted and their payloads are not
// followed.
void GridSet::clear(bool deleteFits) {
    FitSet::clear(deleteFits);
    clearSpatialHash();
    lowerBoundsDetailP1.clear(true);
    lowerBoundsDetailP2.clear(true);
}

void GridSet::clearSpatialHash() {
    ZHash2DEnum cells(&spatialHash);
    while (cells.next()) delete cells.elem;
    spatialHash.clear();
}

// Returns false, leaving x and y untouched, when a parameter name is unset or the fit has no such
// parameter. The coordinates are best-fit values narrowed to float, the type the hash works in.
bool GridSet::fitCoords(FitData* fit, float& x, float& y) {
    // Each name is copied before the next is read: a name stored as a number (a damaged file)
    // is read through the table's scratch text, which the next read replaces.
    const char* got = properties.getS("paramName1", nullptr);
    std::string name1 = got ? got : "";
    bool has1 = got != nullptr;
    got = properties.getS("paramName2", nullptr);
    std::string name2 = got ? got : "";
    ParamInfo* p1 = has1 ? fit->paramByName(name1.c_str()) : nullptr;
    ParamInfo* p2 = got ? fit->paramByName(name2.c_str()) : nullptr;
    if (!p1 || !p2) return false;
    x = (float)p1->bestFitVal;
    y = (float)p2->bestFitVal;
    return true;
}

// The element is owned by the hash and deleted in clearSpatialHash; the payload only refers to a
// fit that the list holds.
void GridSet::fileInHash(FitData* fit, float x, float y) {
    ZHash2DElement* e = new ZHash2DElement;
    e->payload = fit;
    spatialHash.insert(e, x, y);
}

// Rebuilds the n by n grid and files the fits already in the list. Fits without both parameters
// stay in the list but occupy no cell.
void GridSet::initSpatialHash(int n, double xMin, double xMax, double yMin, double yMax) {
    clearSpatialHash();
    spatialHash.init(n, n, (float)xMin, (float)xMax, (float)yMin, (float)yMax);
    if (!properties.has("paramName1") || !properties.has("paramName2") || n <= 0) return;
    for (int i = 0; i < fitCount; i++) {
        float x, y;
        if (fitCoords(ppFitData[i], x, y)) fileInHash(ppFitData[i], x, y);
    }
}

// One lock covers both steps, so another thread calling addFit cannot come between the list and
// the hash. The cell follows the coordinates passed in, not the fit's own values.
void GridSet::addFit(FitData* fit, double x, double y) {
    PMutexLock lock(mutex);
    FitSet::addFit(fit, 1);
    fileInHash(fit, (float)x, (float)y);
}

FitData* GridSet::fitFromCoords(double x, double y) {
    if (!spatialHash.bins) return nullptr;
    ZHash2DElement* head = *spatialHash.getBin((float)x, (float)y);
    if (!head) return nullptr;
    if (head->next) printf("WARNING: more than one fit found in GridSet spatial hash bin!\n");
    return (FitData*)head->payload;
}

// Looks at the eight cells around the fit, diagonals included, and stops at the first empty one.
// With a null start it only answers the question, as isComplete needs. Otherwise *start receives a
// new fit that the caller owns; it is not written when the result is false.
bool GridSet::hasEmptyNeighbor(FitData* fit, FitData** start) {
    const char* pname1 = properties.getS("paramName1", nullptr);
    const char* pname2 = properties.getS("paramName2", nullptr);
    zassert(pname1 && pname2);
    int n = properties.getI("gridsteps", 0);
    float x, y;
    if (!fitCoords(fit, x, y) || !spatialHash.bins) return false;
    int row, col;
    spatialHash.getBinRowCol(x, y, row, col);
    static const int kAround[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                                      {1, 1},   {1, 0},  {1, -1}, {0, -1}};
    for (const auto& d : kAround) {
        int r = row + d[0], c = col + d[1];
        // Cells beyond the edge do not count as empty, so a fit in a corner has only three
        // neighbours to fill.
        if (r < 0 || r >= n || c < 0 || c >= n) continue;
        if (r >= spatialHash.rows || c >= spatialHash.cols) continue;
        if (*spatialHash.getBinByRowCol(r, c)) continue;
        if (start) {
            FitData* next = new FitData(*fit);
            next->copyBestFitValuesToInitialValues();
            float cx, cy;
            spatialHash.getBinCentroid(r, c, cx, cy);
            ParamInfo* p1 = next->paramByName(pname1);
            ParamInfo* p2 = next->paramByName(pname2);
            // Parameters of these types may not start below zero. In a cell from -0.4 to 0.2 the
            // centre -0.1 becomes 0, which is still inside that cell, as the assertion below
            // demands.
            if (cx < 0 && (p1->paramType == 1 || p1->paramType == 2)) cx = 0;
            if (cy < 0 && (p2->paramType == 1 || p2->paramType == 2)) cy = 0;
            p1->initValue = cx;
            p2->initValue = cy;
            int r2, c2;
            spatialHash.getBinRowCol(cx, cy, r2, c2);
            zassert(r2 == r && c2 == c && "spatial hash boundary issue...");
            *start = next;
        }
        return true;
    }
    return false;
}

// A grid of 20 steps is complete at 400 fits without a look at the cells. Short of that, it is
// complete once no fit with chi2 strictly below the limit has an empty neighbour, so regions of
// poor fits may stay unfilled.
bool GridSet::isComplete(double chi2Limit, double) {
    int n = properties.getI("gridsteps", -1);
    if (n == -1) return false;
    if (fitCount == n * n) return true;
    for (int i = 0; i < fitCount; i++) {
        if (ppFitData[i]->chi2 < chi2Limit && hasEmptyNeighbor(ppFitData[i], nullptr)) return false;
    }
    return true;
}

// Requires an occupied corner cell (0, 0) with chi2 no higher than the limit, and a filled first
// row and first column. For 3 steps that means cells (0,0), (1,0), (2,0), (0,1) and (0,2).
bool GridSet::lowerBoundsDetailCriteria(double chi2Limit) {
    if (!spatialHash.bins) return false;
    ZHash2DElement* corner = *spatialHash.getBinByRowCol(0, 0);
    if (!corner || ((FitData*)corner->payload)->chi2 > chi2Limit) return false;
    int n = properties.getI("gridsteps", 0);
    if (n <= 0) return true;
    for (int i = 0; i < n; i++) {
        if (i >= spatialHash.rows || i >= spatialHash.cols) return false;
        if (!*spatialHash.getBinByRowCol(i, 0) || !*spatialHash.getBinByRowCol(0, i)) return false;
    }
    return true;
}

// The new grid shares the fits of its sources and does not copy them, while its destructor deletes
// what it holds. The caller must therefore empty it with clear(false) before deleting it.
GridSet* GridSet::createShadowGridWithBoundaryFeatures(FitSet* first, FitSet* second) {
    GridSet* g = new GridSet;
    // The properties come first because fitCoords reads the two parameter names from the new grid;
    // without them no fit would be filed.
    g->properties.copyFrom(properties);
    g->initSpatialHash(spatialHash.cols, spatialHash.xMin, spatialHash.xMax, spatialHash.yMin,
                       spatialHash.yMax);
    if (!g->spatialHash.bins) return g;
    for (FitSet* s : {first, second, (FitSet*)this}) {
        for (int i = 0; s && i < s->fitCount; i++) {
            FitData* fit = s->ppFitData[i];
            float x, y;
            if (!g->fitCoords(fit, x, y)) continue;
            ZHash2DElement* held = *g->spatialHash.getBin(x, y);
            if (held) {
                // The lower chi2 wins the cell: 9.5 replaces 12. On a tie the fit filed first
                // stays, so the order of the sets matters.
                if (((FitData*)held->payload)->chi2 > fit->chi2) held->payload = fit;
                continue;
            }
            PMutexLock lock(g->mutex);
            g->FitSet::addFit(fit, 1);
            g->fileInHash(fit, x, y);
        }
    }
    return g;
}

// Only the bounds and size of the hash are written. Its contents are rebuilt from the fits on
// loading.
int GridSet::saveBinary(FILE* f) {
    float bounds[4] = {spatialHash.xMin, spatialHash.xMax, spatialHash.yMin, spatialHash.yMax};
    int ok = kineticRecordWriteInt(f, GridSet_Version) && fwrite(bounds, 4, 4, f) == 4 &&
             kineticRecordWriteInt(f, spatialHash.cols) && kineticRecordWriteInt(f, spatialHash.rows) &&
             lowerBoundsDetailP1.saveBinary(f) && lowerBoundsDetailP2.saveBinary(f) &&
             FitSet::saveBinary(f);
    return ok && !ferror(f);
}

// Read into a fresh grid and taken over only when complete, so a damaged record
// leaves this grid as it was.
int GridSet::loadBinary(FILE* f, int swap) {
    int version = 0, cols = 0, rows = 0;
    float b[4];
    if (!kineticRecordReadInt(f, swap, version) || version != GridSet_Version) return 0;
    if (freadEndian(b, 4, 4, f, swap) != 4 || !kineticRecordReadInt(f, swap, cols) ||
        !kineticRecordReadInt(f, swap, rows))
        return 0;
    for (float v : b) {
        if (!std::isfinite(v)) return 0;
    }
    // Limited before initSpatialHash uses it for both axes, so a damaged record cannot ask for
    // more than 1024 by 1024 cells.
    if (cols < 0 || cols > kMaxGridSteps) return 0;
    GridSet g;
    if (!g.lowerBoundsDetailP1.loadBinary(f, swap) || !g.lowerBoundsDetailP2.loadBinary(f, swap) ||
        !g.FitSet::loadBinary(f, swap))
        return 0;
    // The neighbour and detail tests index cells by "gridsteps".
    if (g.properties.has("gridsteps") && g.properties.getI("gridsteps", 0) != cols) return 0;
    // Equal bounds would leave cells of zero width, so the range 2 to 2 is widened to 2 to 2.001.
    if (b[0] == b[1]) b[1] = b[0] + 0.001f;
    if (b[2] == b[3]) b[3] = b[2] + 0.001f;
    // Nothing from here on can reject the record, so the old contents may now go.
    clear(true);
    FitSet::takeFrom(g);
    lowerBoundsDetailP1.takeFrom(g.lowerBoundsDetailP1);
    lowerBoundsDetailP2.takeFrom(g.lowerBoundsDetailP2);
    // This has to come last: it reads the parameter names and files the fits, both of which
    // takeFrom has just brought in.
    initSpatialHash(cols, b[0], b[1], b[2], b[3]);
    return 1;
}

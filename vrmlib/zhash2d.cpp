/*
 * Sorts points into a uniform grid and keeps each cell's elements on a doubly linked list that is
 * threaded through the elements themselves. Coordinates are turned into a row and column, then
 * into a head slot in one row-major array, and linking or unlinking touches only neighbouring
 * pointers. Each linked element remembers the address of its head slot, so elements must be
 * unlinked before that array is replaced or freed. The enumerator reads the same array and links
 * directly, one cell at a time.
 */
#include "zhash2d.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zplatform.h"

namespace {

// Bin of coordinate v along one axis, decided in float before any conversion to
// int: a NaN point or a zero-width grid (infinite or NaN quotient) still lands
// in a bin that exists.
int binOf(float v, float lo, float hi, int count) {
    if (count <= 0) return 0;
    float f = (v - lo) / ((hi - lo) / (float)count);
    // The negated test also catches NaN, which a plain f < 0 would let through to the int
    // conversion.
    if (!(f >= 0.f)) return 0;
    // With lo 0, hi 10 and count 5 a bin is 2 wide: v = 7 gives 3.5 and bin 3, while v = 10 gives
    // 5 and is held to bin 4.
    if (f >= (float)(count - 1)) return count - 1;
    return (int)f;
}

}  // namespace

ZHash2D::ZHash2D(int cols_, int rows_, float xMin_, float xMax_, float yMin_, float yMax_) {
    init(cols_, rows_, xMin_, xMax_, yMin_, yMax_);
}

ZHash2D::~ZHash2D() { free(bins); }

// A previous array is released: it holds only list heads, never elements.
void ZHash2D::init(int cols_, int rows_, float xMin_, float xMax_, float yMin_, float yMax_) {
    zassert(cols_ >= 0 && rows_ >= 0);
    free(bins);
    cols = cols_;
    rows = rows_;
    xMin = xMin_;
    xMax = xMax_;
    yMin = yMin_;
    yMax = yMax_;
    size_t n = (size_t)cols * (size_t)rows;
    bins = n ? (ZHash2DElement**)calloc(n, sizeof(ZHash2DElement*)) : nullptr;
    zassert(n == 0 || bins);
}

void ZHash2D::resize(int cols_, int rows_, float xMin_, float xMax_, float yMin_, float yMax_) {
    ZHash2DElement** hash = bins;
    for (int i = 0; hash && i < cols * rows; i++) zassert(hash[i] == 0);
    init(cols_, rows_, xMin_, xMax_, yMin_, yMax_);
}

// Keeps the array and the bounds, so the grid can take insertions at once; after clear() it needs
// init() or resize() first.
void ZHash2D::reset() {
    if (bins) memset(bins, 0, (size_t)cols * (size_t)rows * sizeof(ZHash2DElement*));
}

void ZHash2D::clear() {
    free(bins);
    bins = nullptr;
    cols = rows = 0;
    xMin = xMax = yMin = yMax = 0;
}

void ZHash2D::getBinRowCol(float x, float y, int& row, int& col) {
    col = binOf(x, xMin, xMax, cols);
    row = binOf(y, yMin, yMax, rows);
}

ZHash2DElement** ZHash2D::getBin(float x, float y) {
    int row, col;
    getBinRowCol(x, y, row, col);
    return getBinByRowCol(row, col);
}

ZHash2DElement** ZHash2D::getBinByRowCol(int row, int col) {
    zassert(bins && row >= 0 && row < rows && col >= 0 && col < cols);
    return &bins[col + row * cols];
}

void ZHash2D::getBinCentroid(int row, int col, float& x, float& y) {
    x = ((float)col + 0.5f) * ((xMax - xMin) / (float)cols) + xMin;
    y = ((float)row + 0.5f) * ((yMax - yMin) / (float)rows) + yMin;
}

namespace {

void linkAtHead(ZHash2DElement* object, ZHash2DElement** head) {
    zassert(object->bin == 0);
    object->next = *head;
    object->prev = nullptr;
    if (*head) (*head)->prev = object;
    *head = object;
    object->bin = head;
}

}  // namespace

void ZHash2D::insert(ZHash2DElement* object, float x, float y) { linkAtHead(object, getBin(x, y)); }

void ZHash2D::insertIntoBin(ZHash2DElement* object, int col, int row) {
    // The arguments change order here: this method takes column first, the lookup takes row first.
    linkAtHead(object, getBinByRowCol(row, col));
}

void ZHash2D::remove(ZHash2DElement* object) {
    zassert(object->bin);
    // The head has no predecessor, so the slot itself must be advanced to the next element.
    if (*object->bin == object) {
        zassert(object->prev == 0);
        *object->bin = object->next;
    } else {
        zassert(object->prev);
        object->prev->next = object->next;
    }
    if (object->next) object->next->prev = object->prev;
    object->next = nullptr;
    object->prev = nullptr;
    object->bin = nullptr;
}

// The element must already be linked. It becomes the head even when its bin stays the same, and a
// walk that has yet to reach the new bin will meet it again.
void ZHash2D::move(ZHash2DElement* object, float x, float y) {
    remove(object);
    insert(object, x, y);
}

int ZHash2D::checkCorrupt() {
    if (!bins) return 0;
    for (int i = 0; i < cols * rows; i++) {
        int count = 0;
        // A looped list never reaches null, so the count ends the walk: 10001 elements pass, the
        // 10002nd reports corruption.
        for (ZHash2DElement* e = bins[i]; e; e = e->next)
            if (++count >= 10002) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Enumeration
// ---------------------------------------------------------------------------

ZHash2DEnum::ZHash2DEnum(ZHash2D* hash_)
    : hash(hash_), nextElem(nullptr), elem(nullptr), minRow(0), maxRow(-1), minCol(0), maxCol(-1) {
    if (hash->bins) {
        maxRow = hash->rows - 1;
        maxCol = hash->cols - 1;
    }
    row = minRow;
    col = minCol - 1;
}

// A grid without bins gives an empty range.
ZHash2DEnum::ZHash2DEnum(ZHash2D* hash_, float x, float y, float halfWidth, float halfHeight)
    : hash(hash_), nextElem(nullptr), elem(nullptr), minRow(0), maxRow(-1), minCol(0), maxCol(-1) {
    if (hash->bins) {
        // Opposite corners give the inclusive bin range. Whole bins are walked, so elements
        // outside the rectangle can turn up and exact tests are left to the caller.
        hash->getBinRowCol(x - halfWidth, y - halfHeight, minRow, minCol);
        hash->getBinRowCol(x + halfWidth, y + halfHeight, maxRow, maxCol);
        zassert(minCol <= maxCol);
        zassert(minRow <= maxRow);
    }
    row = minRow;
    // One column before the range, because next() advances before it looks at a bin.
    col = minCol - 1;
}

int ZHash2DEnum::next() {
    if (nextElem) {
        elem = nextElem;
        // Only the current element may be unlinked between calls: remove() clears the links of the
        // saved one, which would cut off the rest of its bin.
        nextElem = elem->next;
        return 1;
    }
    for (;;) {
        // Stays true once the range is used up, so further calls keep returning 0.
        if (row > maxRow || minCol > maxCol) {
            elem = nullptr;
            return 0;
        }
        col++;
        if (col > maxCol) {
            col = minCol;
            row++;
            if (row > maxRow) {
                elem = nullptr;
                return 0;
            }
        }
        ZHash2DElement* head = hash->bins[col + row * hash->cols];
        if (head) {
            elem = head;
            nextElem = head->next;
            return 1;
        }
    }
}

// zhash2d.h: uniform grid of bins over a rectangle of the plane, each bin the
// head of a doubly linked list of user-owned elements, so that the elements
// near a point or inside a cell are found without a search.
//
// Threads: A grid has no lock of its own; a grid reached from several threads is guarded by its user.
#pragma once

// A user-allocated element linked into at most one bin (linked exactly when bin is set).
struct ZHash2DElement {
    ZHash2DElement* next = nullptr;
    ZHash2DElement* prev = nullptr;
    ZHash2DElement** bin = nullptr;  // head slot of the bin that holds this element
    void* payload = nullptr;
};

// Grid of cols x rows bins over [xMin, xMax] x [yMin, yMax]; it never owns its elements.
struct ZHash2D {
    int cols = 0, rows = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    ZHash2DElement** bins = nullptr;  // bin (col, row) at col + row * cols

    ZHash2D() = default;
    ZHash2D(int cols, int rows, float xMin, float xMax, float yMin, float yMax);
    ~ZHash2D();
    ZHash2D(const ZHash2D&) = delete;
    ZHash2D& operator=(const ZHash2D&) = delete;

    void init(int cols, int rows, float xMin, float xMax, float yMin, float yMax);
    // Only an empty grid may be resized.
    void resize(int cols, int rows, float xMin, float xMax, float yMin, float yMax);
    // Empties every bin head; the elements' links become stale and are the user's to discard.
    void reset();
    void clear();

    // Points outside the rectangle (and NaN coordinates) go to an edge bin.
    void getBinRowCol(float x, float y, int& row, int& col);
    ZHash2DElement** getBin(float x, float y);
    ZHash2DElement** getBinByRowCol(int row, int col);
    void getBinCentroid(int row, int col, float& x, float& y);
    // The element becomes the head of its bin.
    void insert(ZHash2DElement* object, float x, float y);
    void insertIntoBin(ZHash2DElement* object, int col, int row);
    void remove(ZHash2DElement* object);
    void move(ZHash2DElement* object, float x, float y);
    // 1 when some bin's list is implausibly long (in practice a loop in the links).
    int checkCorrupt();
};

// Walks the elements of a range of bins row by row, columns left to right, each
// bin from its head. The current element may be removed during the walk.
struct ZHash2DEnum {
    ZHash2D* hash;
    int row, col;
    ZHash2DElement* nextElem;  // saved before returning, so removing elem is safe
    ZHash2DElement* elem;      // the current element after next() returned 1
    int minRow, maxRow, minCol, maxCol;

    explicit ZHash2DEnum(ZHash2D* hash);
    // The bins that the rectangle centred at (x, y) touches.
    ZHash2DEnum(ZHash2D* hash, float x, float y, float halfWidth, float halfHeight);
    int next();
};

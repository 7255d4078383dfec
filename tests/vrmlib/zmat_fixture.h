// zmat_fixture.h: helpers shared by the matrix tests.
#pragma once

#include <vector>

#include "zmat.h"

// A matrix over a buffer it does not own, to see whether an operation keeps the
// buffer (it writes into storage) or replaces it (data moves elsewhere).
inline void useForeignBuffer(ZMat& m, std::vector<char>& storage, int rows, int cols, int type) {
    m.clear();
    storage.assign((size_t)rows * cols * zmatElemSize(type), 0);
    m.rows = rows;
    m.cols = cols;
    m.type = type;
    m.elemSize = zmatElemSize(type);
    m.colStride = rows * m.elemSize;
    m.flags = 1;
    m.data = storage.data();
}

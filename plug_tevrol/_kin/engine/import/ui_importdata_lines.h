// ui_importdata_lines.h: the lines of an imported data file held in one block of memory,
// and the large blocks an import fills.
//
// A file of a million lines read into a million separate strings costs more in memory
// management than in reading it; here every line lives in one text block, ends in a NUL and
// is addressed by its index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "zstr.h"

// Uninitialised memory that free() and realloc() take like malloc's. Blocks of some
// megabytes are aligned to and advised for huge pages where the system grants them: first
// touching tens of megabytes page by page costs more than parsing what they hold. Null when
// the memory cannot be had.
void* importAlloc(size_t bytes);
// The same, zero-filled.
void* importAllocZero(size_t bytes);

// A block of bytes from importAlloc, uninitialised.
class ImportBlock {
  public:
    ImportBlock() = default;
    ~ImportBlock() { release(); }
    ImportBlock(const ImportBlock&) = delete;
    ImportBlock& operator=(const ImportBlock&) = delete;

    // 0 when the memory cannot be had (the block is then empty).
    int allocate(size_t bytes);
    // Keeps the first `keep` bytes; 0 (the block as it was) when the memory cannot be had.
    int grow(size_t bytes, size_t keep);
    void release();
    char* data() const { return p; }
    size_t size() const { return bytes; }

  private:
    char* p = nullptr;
    size_t bytes = 0;
};

// An array of plain values in an ImportBlock.
template <class T>
class ImportArray {
  public:
    // 0 when the memory cannot be had.
    // Room for want values at least; growing, at least doubles the room.
    int reserve(size_t want) { return want <= cap || grow(std::max(want, cap * 2)); }
    // 0 when the memory cannot be had.
    int push(const T& v) {
        if (n == cap && !grow(cap ? cap * 2 : 1024)) return 0;
        at()[n++] = v;
        return 1;
    }
    T* at() const { return (T*)block.data(); }
    T& operator[](size_t i) const { return at()[i]; }
    size_t size() const { return n; }
    void resize(size_t m) { n = m <= cap ? m : n; }
    void clear() {
        block.release();
        n = cap = 0;
    }

  private:
    // Keeps every value of the old room: values written past the end are kept too.
    int grow(size_t want) {
        want = std::max(want, (size_t)64);
        if (!block.grow(want * sizeof(T), cap * sizeof(T))) return 0;
        cap = want;
        return 1;
    }
    ImportBlock block;
    size_t n = 0, cap = 0;
};

// The lines of a data file: CR LF and a lone CR end a line as LF does, a NUL byte reads as
// a blank, trailing white space is removed; empty lines are kept.
class DataLines {
  public:
    // 0 when the file cannot be opened or read into memory.
    int readFile(const char* path);
    // The lines of a list (a null string as an empty line).
    void fromList(ZStr* lines);
    // The lines as a list: a line that was empty in the file as a null string (as a split
    // keeps it), a line of white space as an empty one.
    ZStr* toList() const;

    int count() const { return (int)starts.size(); }
    // Bytes of text of all lines together (each with its terminator).
    size_t textBytes() const { return text.size(); }
    // Line i, never null.
    const char* line(int i) const { return i == 0 && replaced0 ? first.c_str() : text.data() + starts[(size_t)i]; }
    // Puts text in front of line i (the corner title of a spectra matrix).
    void prepend(int i, const char* textBefore);

  private:
    int addLine(size_t start, size_t end, size_t rawEnd);
    ImportBlock text;
    ImportArray<size_t> starts;
    std::vector<int> emptyLines;  // indexes of lines that were empty in the file, ascending
    std::string first;            // line 0 once something was put in front of it
    int replaced0 = 0;
};

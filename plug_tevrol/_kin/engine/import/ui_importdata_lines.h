// ui_importdata_lines.h: the lines of an imported data file held in one block of memory,
// and the large blocks an import fills.
//
// A file of a million lines read into a million separate strings costs more in memory
// management than in reading it; here every line lives in one text block, ends in a NUL and
// is addressed by its index.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdio>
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
// Gives the whole pages inside bytes from p of a block of importAlloc back to the system,
// for a block some megabytes large: their contents are gone (they read as zero).
void importRelease(void* p, size_t bytes);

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
    // The memory, which the caller frees with free(); the block is then empty.
    char* take() {
        char* q = p;
        p = nullptr;
        bytes = 0;
        return q;
    }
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
    // The values' memory, which the caller frees with free(); the array is then empty.
    T* take() {
        n = cap = 0;
        return (T*)block.take();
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
    // The same read chunk by chunk, never holding the whole text: each line goes to
    // drop(index, line) as it is read, and a line for which it returns 1 keeps no text (its
    // numbers are held elsewhere): line() gives a stand-in until restore() reads it again
    // from the file, which must not change meanwhile.
    template <class Drop>
    int readFileDropping(const char* path, Drop drop, size_t chunkBytes = (size_t)1 << 20);
    // Reads the dropped lines among from..to-1 again; 0 when the file cannot be read.
    int restore(int from, int to);
    int dropped(int i) const { return i != 0 || !replaced0 ? (starts[(size_t)i] & kDropped) != 0 : 0; }
    // The lines of a list (a null string as an empty line).
    void fromList(ZStr* lines);
    // The lines as a list: a line that was empty in the file as a null string (as a split
    // keeps it), a line of white space as an empty one.
    ZStr* toList() const;

    int count() const { return (int)starts.size(); }
    // Bytes of text of all lines together (each with its terminator).
    size_t textBytes() const { return text.size(); }
    // Line i, never null; a dropped line reads as "0", a data line whose numbers are not in it.
    const char* line(int i) const {
        if (i == 0 && replaced0) return first.c_str();
        size_t at = starts[(size_t)i];
        return at & kDropped ? "0" : text.data() + at;
    }
    // Puts text in front of line i (the corner title of a spectra matrix).
    void prepend(int i, const char* textBefore);

  private:
    // A dropped line's start holds its offset in the file with this bit set.
    static const size_t kDropped = (size_t)1 << (sizeof(size_t) * 8 - 1);
    int addLine(size_t start, size_t end, size_t rawEnd);
    // Appends a line's text (trailing white space already removed) as line `index`.
    int keepText(int index, const char* line, size_t len);
    int beginRead(const char* path);
    ImportBlock text;
    size_t used = 0;  // bytes of text in use when read by readFileDropping
    std::string path;  // the file read by readFileDropping
    ImportArray<size_t> starts;
    std::vector<int> emptyLines;  // indexes of lines that were empty in the file, ascending
    std::string first;            // line 0 once something was put in front of it
    int replaced0 = 0;
};

// The lines of a file read a piece at a time: the line ends and blanks of DataLines.
class LineScanner {
  public:
    LineScanner() = default;
    ~LineScanner();
    LineScanner(const LineScanner&) = delete;
    LineScanner& operator=(const LineScanner&) = delete;
    // 0 when the file cannot be opened.
    int open(const char* path, size_t offset, size_t chunkBytes);
    // The next line: its text in place (NUL bytes read as blanks, trailing white space
    // removed, NUL-terminated), its length, its offset in the file and whether it was empty
    // in the file. 0 after the last line or when a read fails (*failed then 1).
    int next(char** line, size_t* len, size_t* offset, int* empty);
    int failed = 0;

  private:
    int fill();
    FILE* f = nullptr;
    ImportBlock buf;
    size_t pos = 0, end = 0, base = 0;  // base: file offset of buf[0]
    int atEof = 0, done = 0;
};

template <class Drop>
int DataLines::readFileDropping(const char* filePath, Drop drop, size_t chunkBytes) {
    LineScanner scan;
    if (!scan.open(filePath, 0, chunkBytes) || !beginRead(filePath)) return 0;
    char* l;
    size_t len, offset;
    int empty;
    while (scan.next(&l, &len, &offset, &empty)) {
        if (starts.size() >= (size_t)INT_MAX / 2) return 0;
        int index = count();
        if (empty) emptyLines.push_back(index);
        if (drop(index, (const char*)l)) {
            if (!starts.push(offset | kDropped)) return 0;
        } else if (!keepText(index, l, len)) {
            return 0;
        }
    }
    return !scan.failed;
}

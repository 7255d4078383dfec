// ui_importdata_lines.cpp: a data file's lines in one block of memory.
#include "ui_importdata_lines.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zplatform.h"

namespace {

// Blocks from this size on are aligned and advised for huge pages.
const size_t kAdvisedFrom = (size_t)4 << 20;
const size_t kHugePage = (size_t)2 << 20;

// White space as chompWhite knows it, and a NUL byte, which is read as a blank.
int isTrailingBlank(char c) { return c == 0 || isspace((unsigned char)c); }

}  // namespace

void* importAlloc(size_t want) {
    if (!want) want = 1;
    if (want < kAdvisedFrom) return malloc(want);
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, want) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // Advice only: refused, the block still works. The whole huge pages inside the block.
    madvise(p, want / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return p;
}

void* importAllocZero(size_t want) {
    void* p = importAlloc(want);
    if (!p) return nullptr;
    if (want < kAdvisedFrom) {
        memset(p, 0, want ? want : 1);
        return p;
    }
    // The heap may hand back memory used before, which calloc would clear page by page: the
    // whole pages are given back instead and read as zero when first touched, so that a
    // large block nobody writes yet costs nothing.
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t from = ((size_t)p + page - 1) / page * page, to = ((size_t)p + want) / page * page;
    if (to <= from || madvise((void*)from, to - from, MADV_DONTNEED) != 0) {
        memset(p, 0, want);
        return p;
    }
    memset(p, 0, from - (size_t)p);
    memset((void*)to, 0, (size_t)p + want - to);
    return p;
}

void importRelease(void* p, size_t bytes) {
    // Smaller blocks come from the heap, whose pages may hold other blocks.
    if (!p || bytes < kAdvisedFrom) return;
    size_t from = ((size_t)p + kHugePage - 1) / kHugePage * kHugePage;
    size_t to = ((size_t)p + bytes) / kHugePage * kHugePage;
    if (to > from) madvise((void*)from, to - from, MADV_DONTNEED);
}

int ImportBlock::allocate(size_t want) {
    release();
    p = (char*)importAlloc(want);
    bytes = p ? want : 0;
    return p != nullptr;
}

int ImportBlock::grow(size_t want, size_t keep) {
    if (want <= bytes) return 1;
    char* bigger = (char*)importAlloc(want);
    if (!bigger) return 0;
    if (keep) memcpy(bigger, p, keep < bytes ? keep : bytes);
    free(p);
    p = bigger;
    bytes = want;
    return 1;
}

void ImportBlock::release() {
    free(p);
    p = nullptr;
    bytes = 0;
}

namespace {

// Spreadsheets write UTF-8 text with this mark before its first line; it is no part of the
// data, and left there it would make the first row of numbers a title.
const size_t kByteOrderMarkBytes = 3;

int startsWithByteOrderMark(const char* s, size_t size) {
    return size >= kByteOrderMarkBytes && !memcmp(s, "\xEF\xBB\xBF", kByteOrderMarkBytes);
}

}  // namespace

int DataLines::addLine(size_t start, size_t end, size_t rawEnd) {
    if (starts.size() >= (size_t)INT_MAX) return 0;
    if (rawEnd == start) emptyLines.push_back(count());
    char* s = text.data();
    while (end > start && isTrailingBlank(s[end - 1])) end--;
    s[end] = 0;
    return starts.push(start);
}

int DataLines::readFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    struct stat st;
    size_t size = 0, room = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? (size_t)st.st_size + 1 : 65536;
    int ok = text.allocate(room + 1);
    while (ok) {
        size_t n = fread(text.data() + size, 1, text.size() - 1 - size, f);
        size += n;
        if (size < text.size() - 1) break;  // the end, or a read that failed: what came is kept
        ok = text.grow(text.size() * 2, size);
    }
    fclose(f);
    if (!ok) return 0;
    starts.clear();
    emptyLines.clear();
    replaced0 = 0;
    first.clear();
    starts.reserve(size / 16 + 16);
    char* s = text.data();
    size_t start = startsWithByteOrderMark(s, size) ? kByteOrderMarkBytes : 0;
    for (size_t i = start; i < size; i++) {
        char c = s[i];
        if ((unsigned char)c > '\r') continue;
        if (c == 0) {
            s[i] = ' ';  // a NUL would cut its line short unseen; it cannot be part of a number
        } else if (c == '\n' || c == '\r') {
            size_t end = i;
            if (c == '\r' && i + 1 < size && s[i + 1] == '\n') i++;
            if (!addLine(start, end, end)) return 0;
            start = i + 1;
        }
    }
    // What follows the last line end is a last line, empty when the file ends in one.
    return addLine(start, size, size);
}

void DataLines::fromList(ZStr* lines) {
    size_t size = 0;
    for (ZStr* l = lines; l; l = l->next) size += (l->str ? strlen(l->str) : 0) + 1;
    starts.clear();
    emptyLines.clear();
    replaced0 = 0;
    first.clear();
    text.allocate(size + 1);
    size_t at = 0;
    for (ZStr* l = lines; l; l = l->next) {
        size_t n = l->str ? strlen(l->str) : 0;
        if (n) memcpy(text.data() + at, l->str, n);
        if (!l->str) emptyLines.push_back(count());
        text.data()[at + n] = 0;
        if (!starts.push(at)) break;
        at += n + 1;
    }
}

ZStr* DataLines::toList() const {
    ZStr* head = nullptr;
    ZStr** tail = &head;
    size_t nextEmpty = 0;
    for (int i = 0; i < count(); i++) {
        int empty = nextEmpty < emptyLines.size() && emptyLines[nextEmpty] == i;
        nextEmpty += empty;
        ZStr* node = new ZStr(empty ? nullptr : line(i), -1);
        if (!empty && !node->str) node->str = strdup("");
        *tail = node;
        tail = &node->next;
    }
    return head;
}

void DataLines::prepend(int i, const char* textBefore) {
    zassert(i == 0 && "only the corner title is put in front of a line");
    first = std::string(textBefore) + line(0);
    replaced0 = 1;
    if (!emptyLines.empty() && emptyLines[0] == 0) emptyLines.erase(emptyLines.begin());
}

LineScanner::~LineScanner() {
    if (f) fclose(f);
}

int LineScanner::open(const char* path, size_t offset, size_t chunkBytes) {
    f = fopen(path, "rb");
    if (!f || fseeko(f, (off_t)offset, SEEK_SET) != 0) return 0;
    base = offset;
    if (!buf.allocate(std::max(chunkBytes, (size_t)2) + 1)) return 0;
    if (offset > 0) return 1;
    while (end < kByteOrderMarkBytes && fill()) {
    }
    if (failed) return 0;
    if (startsWithByteOrderMark(buf.data(), end)) pos = kByteOrderMarkBytes;
    return 1;
}

// Moves the unread bytes to the front and reads behind them; a line longer than the buffer
// doubles it. 0 at the end of the file.
int LineScanner::fill() {
    if (atEof) return 0;
    if (pos > 0) {
        memmove(buf.data(), buf.data() + pos, end - pos);
        base += pos;
        end -= pos;
        pos = 0;
    }
    if (end + 1 >= buf.size() && !buf.grow(buf.size() * 2, end)) {
        failed = 1;
        return 0;
    }
    size_t n = fread(buf.data() + end, 1, buf.size() - 1 - end, f);
    if (n == 0) {
        failed = ferror(f) != 0;
        atEof = 1;
        return 0;
    }
    end += n;
    return 1;
}

int LineScanner::next(char** line, size_t* len, size_t* offset, int* empty) {
    if (done || failed) return 0;
    size_t i = pos;
    for (;;) {
        char* s = buf.data();
        for (; i < end; i++) {
            char c = s[i];
            if ((unsigned char)c > '\r') continue;
            if (c == 0) {
                s[i] = ' ';  // as readFile reads it
            } else if (c == '\n' || c == '\r') {
                break;
            }
        }
        // A CR at the end of what was read may be the first half of a CR LF.
        if (i < end && !(s[i] == '\r' && i + 1 == end && !atEof)) break;
        size_t before = base;
        int more = fill();
        i -= base - before;  // fill moves the unread bytes to the front
        if (!more) {
            if (failed) return 0;
            break;
        }
    }
    char* s = buf.data();
    size_t start = pos, stop = i;
    *offset = base + start;
    *empty = stop == start;
    if (i < end) {
        if (s[i] == '\r' && i + 1 < end && s[i + 1] == '\n') i++;
        pos = i + 1;
    } else {
        done = 1;  // what follows the last line end is a last line, empty when the file ends in one
        pos = end;
    }
    while (stop > start && isTrailingBlank(s[stop - 1])) stop--;
    s[stop] = 0;
    *line = s + start;
    *len = stop - start;
    return 1;
}

int DataLines::beginRead(const char* filePath) {
    starts.clear();
    emptyLines.clear();
    replaced0 = 0;
    first.clear();
    path = filePath;
    used = 0;
    // Room for the most lines the file can hold (a character and a line end each): memory
    // never written costs nothing, and a growing array would leave its old copies behind.
    struct stat st;
    size_t bytes = stat(filePath, &st) == 0 && st.st_size > 0 ? (size_t)st.st_size : 0;
    return starts.reserve(bytes / 2 + 16) && text.allocate(65536);
}

int DataLines::keepText(int index, const char* l, size_t len) {
    if (used + len + 1 > text.size() && !text.grow(std::max(text.size() * 2, used + len + 1), used)) return 0;
    memcpy(text.data() + used, l, len);
    text.data()[used + len] = 0;
    size_t at = used;
    used += len + 1;
    if ((size_t)index == starts.size()) return starts.push(at);
    starts[(size_t)index] = at;
    return 1;
}

int DataLines::restore(int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, count());
    int i = from;
    while (i < to && !dropped(i)) i++;
    if (i >= to) return 1;
    LineScanner scan;
    if (!scan.open(path.c_str(), starts[(size_t)i] & ~kDropped, (size_t)1 << 16)) return 0;
    char* l;
    size_t len, offset;
    int empty;
    for (; i < to && scan.next(&l, &len, &offset, &empty); i++) {
        if (dropped(i) && !keepText(i, l, len)) return 0;
    }
    return i >= to;
}

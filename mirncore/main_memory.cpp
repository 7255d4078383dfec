// main_memory.cpp: what the window does with its memory once it idles.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "main.h"

namespace {

const unsigned long kLargePage = 2ul << 20;

// Less than this freed since the last settle rarely empties a whole large page, the
// only kind a trim followed by a collapse gives back.
const unsigned long kFreedWorthGivingBack = 8 * kLargePage;

int freedWorthGivingBack(const MemoryState& last, const MemoryState& now) {
    return now.freeBytes >= last.freeBytes + kFreedWorthGivingBack;
}

#if defined(__linux__)
MemoryState settled;

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

// The main heap's range from the process's map; 0 when it has none.
int heapRange(unsigned long& start, unsigned long& end) {
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return 0;
    char line[512];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        unsigned long a = 0, b = 0;
        char name[256] = "";
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %255s", &a, &b, name) >= 2 && !strcmp(name, "[heap]")) {
            start = a;
            end = b;
            found = 1;
        }
    }
    fclose(f);
    return found;
}

// The whole large pages of the main heap; 0 when it holds none.
int heapLargePages(unsigned long& start, unsigned long& end) {
    if (!heapRange(start, end)) return 0;
    start = (start + kLargePage - 1) & ~(kLargePage - 1);
    end &= ~(kLargePage - 1);
    return end > start;
}

MemoryState memoryNow() {
    MemoryState m;
    unsigned long start = 0, end = 0;
    if (heapLargePages(start, end)) m.heapEnd = end;
    m.freeBytes = mallinfo2().fordblks;
    return m;
}
#endif

}  // namespace

int mainMemorySettleWorth(const MemoryState& last, const MemoryState& now) {
    return now.heapEnd > last.heapEnd || freedWorthGivingBack(last, now);
}

namespace {

// One settle at a time: its record of the last settle is its own.
std::atomic<int> settling{0};

int settleNow() {
#if defined(__linux__)
    MemoryState now = memoryNow();
    if (!mainMemorySettleWorth(settled, now)) return 0;
    // A trim splits every large page it punches a hole in, and the collapse copies each
    // of them again: a heap that only grew keeps its large pages, and the collapse, cheap
    // over those, maps the new part.
    if (freedWorthGivingBack(settled, now)) malloc_trim(0);
    unsigned long start = 0, end = 0;
    // Collapsed now, not marked for the kernel's background thread, which would fill the
    // holes the trim made while the window idles. A kernel without it leaves the pages.
    if (heapLargePages(start, end)) madvise((void*)start, end - start, MADV_COLLAPSE);
    // Measured after the trim, which may have shortened the heap.
    settled = memoryNow();
    return 1;
#else
    return 0;
#endif
}

}  // namespace

int mainMemorySettle() {
    int idle = 0;
    if (!settling.compare_exchange_strong(idle, 1)) return 0;
    int done = settleNow();
    settling.store(0);
    return done;
}

void mainMemorySettleInBackground() {
    int idle = 0;
    if (!settling.compare_exchange_strong(idle, 1)) return;
    try {
        std::thread([] {
            settleNow();
            settling.store(0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: settling here only costs the frame its time.
        settleNow();
        settling.store(0);
    }
}

int mainMemorySettling() { return settling.load(); }

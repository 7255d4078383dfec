// main_memory.cpp: what the window does with its memory once it idles.
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

#include "main.h"

#if defined(__linux__)
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {

const unsigned long kLargePage = 2ul << 20;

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

}  // namespace
#endif

void mainMemorySettle() {
#if defined(__linux__)
    malloc_trim(0);
    unsigned long start = 0, end = 0;
    if (!heapRange(start, end)) return;
    start = (start + kLargePage - 1) & ~(kLargePage - 1);
    end &= ~(kLargePage - 1);
    if (end <= start) return;
    // Collapsed now, not marked for the kernel's background thread, which would fill the
    // holes the trim made while the window idles. A kernel without it leaves the pages.
    madvise((void*)start, end - start, MADV_COLLAPSE);
#endif
}

// The idle window's memory settle: when it is worth doing again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "main.h"

namespace {

const unsigned long MB = 1ul << 20;

}  // namespace

TEST(MemorySettle, WorthDoingAgainOnlyForANewLargePageOrSixteenMegabytesFreed) {
    struct Case {
        const char* what;
        MemoryState last, now;
        int worth;
    };
    const Case cases[] = {
        {"nothing changed", {400 * MB, 44 * MB}, {400 * MB, 44 * MB}, 0},
        {"the heap grew by a large page", {400 * MB, 44 * MB}, {402 * MB, 44 * MB}, 1},
        {"the heap shrank", {400 * MB, 44 * MB}, {398 * MB, 44 * MB}, 0},
        {"16 MB more free", {400 * MB, 44 * MB}, {400 * MB, 60 * MB}, 1},
        {"a little less than 16 MB more free", {400 * MB, 44 * MB}, {400 * MB, 60 * MB - 1}, 0},
        {"freed memory used again", {400 * MB, 44 * MB}, {400 * MB, 10 * MB}, 0},
        {"a first heap", {0, 0}, {2 * MB, 0}, 1},
        {"no heap, little free", {0, 0}, {0, 1 * MB}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mainMemorySettleWorth(c.last, c.now), c.worth) << c.what;
}

#if defined(__linux__)
// The heap is grown by hand, past whatever the allocator holds, so that the case does not
// depend on which allocator the build uses.
TEST(MemorySettle, ASettleRepeatsOnlyAfterTheHeapGrew) {
    mainMemorySettle();
    EXPECT_EQ(mainMemorySettle(), 0);
    const long grown = 32 * (long)MB;
    char* old = (char*)sbrk(grown);
    ASSERT_NE(old, (char*)-1);
    EXPECT_EQ(mainMemorySettle(), 1);
    EXPECT_EQ(mainMemorySettle(), 0);
    // Given back only when the allocator did not extend the heap past it meanwhile.
    if (sbrk(0) == old + grown) {
        EXPECT_NE(sbrk(-grown), (void*)-1);
    }
}
#endif

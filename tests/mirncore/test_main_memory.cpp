// The idle window's memory settle: when it is worth doing again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "main.h"

namespace {

const unsigned long MB = 1ul << 20;

// 1 once no settle runs, 0 if one still runs after ten seconds.
int settleEnded() {
    for (int i = 0; i < 1000 && mainMemorySettling(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !mainMemorySettling();
}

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

// The frame settles on a thread of its own; what it leaves is what a settle on the
// frame would have left, and a settle asked for while it runs does nothing.
TEST(MemorySettleThread, ASettleOffTheFrameLeavesNothingToSettleAfterIt) {
    ASSERT_TRUE(settleEnded());
    mainMemorySettleInBackground();
    ASSERT_TRUE(settleEnded());
    EXPECT_EQ(mainMemorySettle(), 0);
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; i++) askers.emplace_back([] { mainMemorySettleInBackground(); });
    for (std::thread& t : askers) t.join();
    ASSERT_TRUE(settleEnded());
    EXPECT_EQ(mainMemorySettle(), 0);
}

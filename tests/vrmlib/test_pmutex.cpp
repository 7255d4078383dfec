/*
 * Checks that threads holding the mutex never overlap, that a second locker waits for the unlock,
 * and that destroying a held mutex aborts with a message. Each test makes its own mutex, so the
 * tests do not depend on their order.
 */
#include "pmutex.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(PMutex, SerialisesThreads) {
    PMutex m;
    long counter = 0;  // deliberately not atomic: only the mutex protects it
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    const int threads = 8, rounds = 20000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&] {
            for (int i = 0; i < rounds; i++) {
                EXPECT_EQ(m.lock(), 0);
                // A nonzero old count means another thread is between its own lock and unlock.
                if (inside.fetch_add(1) != 0) overlaps++;
                counter++;
                inside.fetch_sub(1);
                EXPECT_EQ(m.unlock(), 0);
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(counter, (long)threads * rounds);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(PMutex, LockBlocksOtherThreadsUntilUnlocked) {
    PMutex m;
    std::atomic<int> acquired{0};
    m.lock();
    std::thread other([&] {
        m.lock();
        acquired = 1;
        m.unlock();
    });
    // Gives the other thread time to reach its lock; if it starts late, the check below still
    // holds.
    usleep(50 * 1000);
    EXPECT_EQ(acquired.load(), 0);
    m.unlock();
    other.join();
    EXPECT_EQ(acquired.load(), 1);
}

TEST(PMutex, DestroyingAHeldMutexIsAProgrammingError) {
    ScratchFolder dir;
    // The block runs in a child process, so the abort does not end the test program.
    EXPECT_DEATH(
        {
            dir.enter();
            PMutex* m = new PMutex;
            m->lock();
            delete m;
        },
        "assert failed: '!err && \"mutex destroy failed\"'");
}

}  // namespace

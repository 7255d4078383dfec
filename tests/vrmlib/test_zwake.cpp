// The idle frame's wait: a post from another thread, before or during the wait, ends it;
// so does input on the descriptor; without either the time runs out. A broken wake
// shows as a wait of ten minutes, which the test run's time limit fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "zwake.h"

TEST(ZWakeThreads, APostFromAnotherThreadEndsTheWaitWhenEverItComes) {
    // The post lands before the flag, between flag and poll, or during the poll, as the
    // threads happen to run; every order must end the wait.
    for (int i = 0; i < 50; i++) {
        unsigned since = zWakeCount();
        std::thread poster([i] {
            if (i % 2) usleep(2000);
            zWakePost();
        });
        EXPECT_EQ(zWakeWait(-1, 600, since), 1) << "round " << i;
        poster.join();
    }
}

TEST(ZWake, APostBeforeTheWaitEndsItAtOnceAndIsNotSeenTwice) {
    unsigned since = zWakeCount();
    zWakePost();
    EXPECT_EQ(zWakeWait(-1, 600, since), 1);
    EXPECT_EQ(zWakeWait(-1, 0, zWakeCount()), 0);
}

TEST(ZWake, InputOnTheDescriptorEndsTheWaitAndWithoutItTheTimeRunsOut) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(zWakeWait(fds[0], 0.01, zWakeCount()), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(zWakeWait(fds[0], 600, zWakeCount()), 1);
    close(fds[0]);
    close(fds[1]);
}

// The idle frame's wait: a post from another thread, before or during the wait, ends it;
// so does input on any of its descriptors; without either the time runs out. A broken wake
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
        EXPECT_EQ(zWakeWait(nullptr, 0, 600, since), 1) << "round " << i;
        poster.join();
    }
}

TEST(ZWake, APostBeforeTheWaitEndsItAtOnceAndIsNotSeenTwice) {
    unsigned since = zWakeCount();
    zWakePost();
    EXPECT_EQ(zWakeWait(nullptr, 0, 600, since), 1);
    EXPECT_EQ(zWakeWait(nullptr, 0, 0, zWakeCount()), 0);
}

TEST(ZWake, InputOnAnyDescriptorEndsTheWaitAndWithoutItTheTimeRunsOut) {
    // The display's connection and the message sockets are waited on together; the
    // last of them must count as much as the first, and -1 stands for none.
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    int fds[3] = {a[0], -1, b[0]};
    EXPECT_EQ(zWakeWait(fds, 3, 0.01, zWakeCount()), 0);
    ASSERT_EQ(write(b[1], "x", 1), 1);
    EXPECT_EQ(zWakeWait(fds, 3, 600, zWakeCount()), 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

/*
 * Exercises the console functions without a real console window. The window calls must have no
 * effect, while the key functions work on standard input, which the tests replace for a while by a
 * pipe or a pseudo-terminal. Each replacement lives in its own scope, so standard input is
 * restored before the descriptors behind it are closed.
 */
#include "zconsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Puts another descriptor in place of standard input for one test.
struct StdinSwap {
    int saved;
    // The old input must be duplicated first, because dup2 closes descriptor 0 before reusing the
    // number.
    explicit StdinSwap(int fd) : saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~StdinSwap() {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

TEST(Console, WindowOperationsReportNothing) {
    zconsoleCreate();
    zconsoleShow(1);
    zconsolePositionAt(10, 20, 300, 400);
    // Odd starting values show that the call leaves its output arguments untouched.
    int x = -7, y = 8, w = 9, h = 10;
    zconsoleGetPosition(x, y, w, h);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(zconsoleIsVisible(), 0);
    EXPECT_EQ(zconsoleExists, 0);
    EXPECT_EQ(zconsoleGetConsoleHwnd(), nullptr);
    zconsoleFree();
}

TEST(Console, KbhitAndGetchOnStandardInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        StdinSwap swap(fds[0]);
        EXPECT_EQ(zconsoleKbhit(), 0);  // nothing written yet: must not block
        const unsigned char bytes[] = {'q', 0xE9};
        ASSERT_EQ(write(fds[1], bytes, 2), 2);
        EXPECT_EQ(zconsoleKbhit(), 1);
        EXPECT_EQ(zconsoleGetch(), 'q');
        EXPECT_EQ(zconsoleKbhit(), 1);
        EXPECT_EQ(zconsoleGetch(), -23);  // 0xE9 as a signed byte
        EXPECT_EQ(zconsoleKbhit(), 0);
        // This is the pipe's only write end; while it stayed open, the next read would block and
        // not report the end of input.
        close(fds[1]);
        EXPECT_EQ(zconsoleGetch(), -1);  // end of input
        zconsoleCharMode();              // no terminal: nothing to change, no failure
    }
    close(fds[0]);
}

TEST(Console, CharModeSwitchesTheTerminalToSingleCharacters) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios before, after;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    {
        // The mode belongs to the terminal, not to the descriptor, so the change made through
        // standard input is still visible through slave after the swap ends.
        StdinSwap swap(slave);
        zconsoleCharMode();
    }
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag & ICANON, 0u);
    EXPECT_EQ(after.c_lflag & ECHO, before.c_lflag & ECHO);
    // With these two values a read waits without a time limit and returns as soon as one byte is
    // there.
    EXPECT_EQ(after.c_cc[VMIN], 1);
    EXPECT_EQ(after.c_cc[VTIME], 0);

    // A single key reaches the reader without a line end.
    ASSERT_EQ(write(master, "k", 1), 1);
    {
        StdinSwap swap(slave);
        EXPECT_EQ(zconsoleGetch(), 'k');
    }
    close(slave);
    close(master);
}

}  // namespace

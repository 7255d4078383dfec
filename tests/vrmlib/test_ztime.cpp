/*
 * Drives the frame clock with two scripted readings, one for wall time and one monotonic, and
 * checks the globals that each tick updates. Most tests first reset those globals and install the
 * fake sources, then move the monotonic reading by hand and tick. Frame times, rates, pauses and
 * the simulated time base can thus be checked against exact values without waiting. The last few
 * tests read real time stamps, sleep and measure processor time instead.
 */
#include "ztime.h"

#include "zregexp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A scripted clock: the test moves both readings by hand.
long long fakeWall = 0;
long long fakeMono = 0;
long long wallNow() { return fakeWall; }
long long monoNow() { return fakeMono; }

// Each test starts from a clock that has not ticked yet, also when the tests share a process.
void resetFrameClock() {
    // Stands first so that the assignments below overwrite whatever a mode change writes into the
    // simulated time fields.
    zTimeSetSimMode(ZTIME_FOLLOW_FRAME);
    zTime = zTimeDT = zTimeFPS = zTimeAvgFPS = 0;
    zTimeDTF = 0;
    zTimeAvgWindow = 16;
    // A value that no window has, so it differs from zTimeAvgWindow and the next tick sets up the
    // ring of samples anew.
    zTimeLastAvgWindow = -1;
    zTimeAvgCount = 0;
    zTimeFrameCount = 0;
    // Makes the next reading take a new zTimeStart from the clock sources in place at that moment.
    zTimeInited = 0;
    zTimePaused = 0;
    zTimePausedAccumulator = 0;
    zTimeSim = zTimeSimStart = zTimeSimDT = 0;
    zTimeSimDTF = 0;
}

// Both readings are set before any tick, because the first reading fixes the start time from them.
// The monotonic base of 5000000 has to match the one in tickAtFrame.
void startScriptedClock(long long wallMicros) {
    resetFrameClock();
    fakeWall = wallMicros;
    fakeMono = 5000000;
    zTimeSetClockSource(wallNow, monoNow);
}

// Frames of 1/60 s without drift: frame k starts at k * 1e6 / 60 microseconds.
void tickAtFrame(int k) {
    // Computed from k each time instead of adding a rounded interval, so the truncation never adds
    // up: frame 1 lies at 16666 and frame 60 at exactly 1000000 microseconds past the base.
    fakeMono = 5000000 + (long long)k * 1000000 / 60;
    zTimeTick();
}

}  // namespace

TEST(ZTime, NowHasMillisecondResolution) {
    startScriptedClock(1000000000LL * 1000000 + 250999);
    EXPECT_DOUBLE_EQ(zTimeNow(), 1000000000.250);
    EXPECT_EQ(zTimeInited, 1);
    EXPECT_DOUBLE_EQ(zTimeStart, 1000000000.250);
    fakeMono += 1234567;
    // The sum is built in microseconds and cut to milliseconds last: 0.250999 + 1.234567 =
    // 1.485566 gives .485. Adding to the already shortened .250 would give .484.
    EXPECT_DOUBLE_EQ(zTimeNow(), 1000000001.485);
}

TEST(ZTime, AverageFrameRateAtSixtyTicksPerSecond) {
    startScriptedClock(1000000);
    ASSERT_EQ(zTimeAvgWindow, 16);
    // The average stays 0 for 17 ticks and first appears with the eighteenth, so a reader must
    // expect 0 during start-up.
    for (int k = 0; k < 17; k++) {
        tickAtFrame(k);
        EXPECT_EQ(zTimeAvgFPS, 0.0) << "tick " << k + 1;
    }
    EXPECT_EQ(zTimeFrameCount, 17);
    tickAtFrame(17);
    EXPECT_NEAR(zTimeAvgFPS, 64.0, 1e-9);  // 16 frames over 15 intervals of 1/60 s
    for (int k = 18; k < 100; k++) tickAtFrame(k);
    // Fifteen intervals are exactly 250 milliseconds wherever the window starts, so the rounding
    // cancels and the average stays at 16 / 0.25 = 64.
    EXPECT_NEAR(zTimeAvgFPS, 64.0, 1e-9);
    // A single interval is cut to 16 or 17 milliseconds, which puts the rate between about 58.8
    // and 62.5. The tolerances here allow for that.
    EXPECT_NEAR(zTimeDT, 1.0 / 60, 0.0011);
    EXPECT_NEAR(zTimeFPS, 60.0, 4.0);
    EXPECT_FLOAT_EQ(zTimeDTF, (float)zTimeDT);
    EXPECT_EQ(zTimeLastTick, zTime);
}

TEST(ZTime, FirstTickSetsNoFrameRate) {
    startScriptedClock(1000000);
    tickAtFrame(0);
    EXPECT_EQ(zTimeFPS, 0.0);
    EXPECT_EQ(zTimeDT, 0.0);
    tickAtFrame(6);  // 0.1 s later
    EXPECT_NEAR(zTimeDT, 0.1, 1e-9);
    EXPECT_NEAR(zTimeFPS, 10.0, 1e-6);
    // Ticking again at the same moment gives an interval of zero; the rate is then reported as 0
    // instead of dividing by it.
    zTimeTick();
    EXPECT_EQ(zTimeDT, 0.0);
    EXPECT_EQ(zTimeFPS, 0.0);
}

TEST(ZTime, WindowChangeRebuildsTheRing) {
    startScriptedClock(1000000);
    for (int k = 0; k < 30; k++) tickAtFrame(k);
    // The change takes effect at the next tick, which compares the window with zTimeLastAvgWindow.
    // Ten ticks are enough to fill four samples again, and the expected rate is 4 / 0.05 = 80.
    zTimeAvgWindow = 4;
    for (int k = 30; k < 40; k++) tickAtFrame(k);
    EXPECT_EQ(zTimeLastAvgWindow, 4);
    EXPECT_NEAR(zTimeAvgFPS, 4.0 / (3.0 / 60), 0.5);
    zTimeAvgWindow = 16;
    for (int k = 40; k < 80; k++) tickAtFrame(k);
    EXPECT_NEAR(zTimeAvgFPS, 64.0, 1e-9);
}

// An adjustment of the system time between frames must neither stop the program
// nor show up in the intervals: they come from the monotonic clock.
TEST(ZTime, WallClockSteppingBackDoesNotMatter) {
    startScriptedClock(1700000000LL * 1000000);
    tickAtFrame(0);
    tickAtFrame(1);
    // One hour back. The frame time must still not fall below the start value.
    fakeWall -= 3600LL * 1000000;
    tickAtFrame(2);
    EXPECT_NEAR(zTimeDT, 1.0 / 60, 0.0011);
    EXPECT_GT(zTimeFPS, 0.0);
    EXPECT_GE(zTime, 1700000000.0);
}

TEST(ZTime, PausedTimeIsLeftOut) {
    startScriptedClock(1000000);
    tickAtFrame(0);
    tickAtFrame(60);  // one second
    double before = zTime;
    // Pauses nest: two calls need two resumes before time runs again, and a surplus resume, as at
    // the end of this test, has no effect.
    zTimePause();
    zTimePause();
    EXPECT_EQ(zTimeIsPaused(), 1);
    fakeMono += 5000000;
    zTimeTick();
    EXPECT_EQ(zTimeDT, 0.0);
    EXPECT_EQ(zTimeFPS, 0.0);
    EXPECT_DOUBLE_EQ(zTime, before);
    zTimeResume();
    EXPECT_EQ(zTimeIsPaused(), 1);
    zTimeResume();
    EXPECT_EQ(zTimeIsPaused(), 0);
    EXPECT_NEAR(zTimePausedAccumulator, 5.0, 1e-9);
    fakeMono += 100000;
    zTimeTick();
    // The five paused seconds go into the accumulator and are subtracted, so only the 0.1 s after
    // the resume counts.
    EXPECT_NEAR(zTime - before, 0.1, 1e-6);
    zTimeResume();
    EXPECT_EQ(zTimeIsPaused(), 0);
}

// A second pause must not make the frame time step back either.
TEST(ZTime, RepeatedPausesNeverRunBackwards) {
    startScriptedClock(1000000);
    tickAtFrame(0);
    double last = zTime;
    // Each round runs 0.2 s, pauses for 1 s and runs 0.05 s more. The accumulator therefore has to
    // reach 3.0, and with each pause more is subtracted from the frame time.
    for (int round = 0; round < 3; round++) {
        fakeMono += 200000;
        zTimeTick();
        EXPECT_GE(zTime, last);
        last = zTime;
        zTimePause();
        fakeMono += 1000000;
        zTimeTick();
        EXPECT_GE(zTime, last);
        last = zTime;
        zTimeResume();
        fakeMono += 50000;
        zTimeTick();
        EXPECT_GE(zTime, last);
        EXPECT_GE(zTimeDT, 0.0);
        last = zTime;
    }
    EXPECT_NEAR(zTimePausedAccumulator, 3.0, 1e-6);
    zTimeResetPaused();
    EXPECT_EQ(zTimePausedAccumulator, 0.0);
}

TEST(ZTime, SimulatedTimeBase) {
    startScriptedClock(1000000);
    tickAtFrame(0);
    tickAtFrame(6);
    EXPECT_EQ(zTimeSim, zTime);
    EXPECT_EQ(zTimeSimDT, zTimeDT);
    zTimeSetSimMode(ZTIME_FIXED_STEP);
    EXPECT_EQ(zTimeSimStart, zTimeStart);
    // In fixed step mode this field is an input: each tick adds it to zTimeSim, however long the
    // real frame took.
    zTimeSimDT = 0.5;
    double start = zTimeSim;
    tickAtFrame(7);
    tickAtFrame(8);
    EXPECT_DOUBLE_EQ(zTimeSim, start + 1.0);
    zTimePause();
    tickAtFrame(9);
    // A tick during a pause sets the step to 0, so the caller's 0.5 must be remembered and put
    // back by the resume.
    EXPECT_EQ(zTimeSimDT, 0.0);
    EXPECT_DOUBLE_EQ(zTimeSim, start + 1.0);
    zTimeResume();
    EXPECT_EQ(zTimeSimDT, 0.5);
    EXPECT_FLOAT_EQ(zTimeSimDTF, 0.5f);
    tickAtFrame(10);
    EXPECT_DOUBLE_EQ(zTimeSim, start + 1.5);
    // Switching modes clears the simulated time; it equals the frame time again only after the
    // next tick.
    zTimeSetSimMode(ZTIME_FOLLOW_FRAME);
    EXPECT_EQ(zTimeSim, 0.0);
    EXPECT_EQ(zTimeSimStart, 0.0);
    tickAtFrame(11);
    EXPECT_EQ(zTimeSim, zTime);
}

TEST(ZTime, TimeStamps) {
    ZRegExp dashed("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$");
    ZRegExp runTogether("^\\d{8} \\d{2}:\\d{2}:\\d{2}$");
    EXPECT_TRUE(dashed.test(zTimeGetLocalTimeStringNumeric(0, '-')));
    // A separator of 0 leaves the date digits joined, but the colons and the blank stay.
    EXPECT_TRUE(runTogether.test(zTimeGetLocalTimeStringNumeric(0, 0)));
    EXPECT_TRUE(dashed.test(zTimeGetUTCTimeStringNumeric(0, '-')));
    char* classic = zTimeGetLocalTimeString(0);
    // Has to be an assertion that ends the test, because the next line indexes the last character
    // and would go wrong on an empty string.
    ASSERT_GT(strlen(classic), 20u);
    EXPECT_EQ(classic[strlen(classic) - 1], '\n');
    EXPECT_GT(zTimeUTC(), 1600000000LL);
}

TEST(ZTime, SleepMilliseconds) {
    EXPECT_EQ(zTimeSleepMils(2), 0);
}

// The frame's work figures count what the thread did: a sleep adds almost nothing, a
// loop adds its own time.
TEST(ZTime, ThreadCpuCountsWorkNotSleep) {
    double before = zTimeThreadCpuSeconds();
    zTimeSleepMils(100);
    EXPECT_LT(zTimeThreadCpuSeconds() - before, 0.05);
    double start = zTimeThreadCpuSeconds();
    volatile double sink = 0;
    // The volatile sink keeps the additions from being optimised away, and the limit on i ends the
    // loop even if the processor clock never advances.
    for (long i = 0; zTimeThreadCpuSeconds() - start < 0.02 && i < 2000000000L; i++) sink = sink + 1;
    EXPECT_GE(zTimeThreadCpuSeconds() - start, 0.02);
}

TEST(ZTimeDeathTest, LocalTimeIsNotAvailable) {
    int h, m, s, ms;
    EXPECT_DEATH(zTimeGetLocalTime(h, m, s, ms), "'0'");
}

/*
 * Reads time from two replaceable microsecond sources and turns it into the wall-clock value and a
 * pausable per-frame clock. zTimeTick calls zTimeNow, subtracts the paused total to get zTime,
 * then derives the interval, frame rates and simulated time from it in that order. zTimePause and
 * zTimeResume only adjust the nesting depth and that total, so their effect shows at the next
 * tick. The frame state is plain globals without locks, while the time stamps use per-thread
 * buffers.
 */
#include "ztime.h"

#include "zplatform.h"

#include <sys/time.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

double zTime = 0;
double zTimeDT = 0;
float zTimeDTF = 0;
double zTimeFPS = 0;
double zTimeAvgFPS = 0;
int zTimeAvgWindow = 16;
int zTimeLastAvgWindow = -1;
double* zTimeAvgs = nullptr;
int zTimeAvgCount = 0;
int zTimeFrameCount = 0;
double zTimeStart = 0;
double zTimeLastTick = 0;
int zTimeInited = 0;
int zTimePaused = 0;
double zTimeWhenPaused = 0;
double zTimePausedAccumulator = 0;
double zTimeSim = 0;
double zTimeSimStart = 0;
double zTimeSimDT = 0;
float zTimeSimDTF = 0;

namespace {

int zTimeSimMode = ZTIME_FOLLOW_FRAME;
// Holds the fixed step across a pause, because paused ticks set zTimeSimDT to 0.
double zTimeSimOldDT = 0;

// ---------------------------------------------------------------------------
// Clock source
// ---------------------------------------------------------------------------

long long platformWallMicros() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (long long)tv.tv_sec * 1000000LL + tv.tv_usec;
}

long long platformMonotonicMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

ZTimeMicrosFunc wallSource = platformWallMicros;
ZTimeMicrosFunc monotonicSource = platformMonotonicMicros;

// The wall clock is read once; every later reading adds the monotonic time since.
struct Anchor {
    long long wall;
    long long monotonic;
};

Anchor makeAnchor() {
    return Anchor{wallSource(), monotonicSource()};
}

Anchor& anchor() {
    // Built by the first caller, which fixes the wall time that all later readings count from.
    static Anchor a = makeAnchor();
    return a;
}

}  // namespace

void zTimeSetClockSource(ZTimeMicrosFunc wallMicros, ZTimeMicrosFunc monotonicMicros) {
    wallSource = wallMicros ? wallMicros : platformWallMicros;
    monotonicSource = monotonicMicros ? monotonicMicros : platformMonotonicMicros;
    // Both sources must be in place first: a reading of the new monotonic clock minus one of the
    // old would be meaningless.
    anchor() = makeAnchor();
}

// ---------------------------------------------------------------------------
// Wall clock
// ---------------------------------------------------------------------------

double zTimeNow() {
    const Anchor& a = anchor();
    long long us = a.wall + (monotonicSource() - a.monotonic);
    long long secs = us / 1000000LL;
    // Microseconds below a millisecond are cut, not rounded: 5250999 us gives 5 s and 250 ms, so
    // 5.25.
    long long ms = (us % 1000000LL) / 1000;
    if (!zTimeInited) zTimeInit();
    return (double)secs + (double)ms / 1000.0;
}

double zTimeThreadCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

void zTimeSleepSecs(int s) {
    // A negative count cast to unsigned would become a very long sleep, so it is treated as 0.
    sleep((unsigned)(s > 0 ? s : 0));
}

int zTimeSleepMils(int ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    // 1500 ms becomes 1 s and 500000000 ns. A negative ms gives a field nanosleep rejects,
    // returning -1; a signal also ends the sleep early with -1.
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    return nanosleep(&ts, nullptr);
}

long long zTimeUTC() {
    return (long long)time(nullptr);
}

char* zTimeGetLocalTimeString(int) {
    // The next call on the same thread overwrites the returned text, so copy it to keep it.
    static thread_local char buf[256];
    time_t t = time(nullptr);
    char tmp[64];
    if (!ctime_r(&t, tmp)) tmp[0] = 0;
    snprintf(buf, sizeof buf, "%s", tmp);
    return buf;
}

namespace {

void formatNumeric(char* buf, size_t size, const struct tm& tm, char sep) {
    // A sep of 0 makes this an empty string, so the date parts run together, as in "20240307
    // 09:05:02".
    char s[2] = {sep, 0};
    snprintf(buf, size, "%d%s%02d%s%02d %02d:%02d:%02d", tm.tm_year + 1900, s, tm.tm_mon + 1, s,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

char* zTimeGetLocalTimeStringNumeric(int, char sep) {
    static thread_local char buf[256];
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    formatNumeric(buf, sizeof buf, tm, sep);
    return buf;
}

char* zTimeGetUTCTimeStringNumeric(int, char sep) {
    static thread_local char buf[256];
    time_t t = time(nullptr);
    struct tm tm;
    gmtime_r(&t, &tm);
    formatNumeric(buf, sizeof buf, tm, sep);
    return buf;
}

void zTimeGetLocalTime(int& h, int& m, int& s, int& ms) {
    h = m = s = ms = 0;
    zassert(0);
}

// ---------------------------------------------------------------------------
// Frame clock
// ---------------------------------------------------------------------------

void zTimeInit() {
    // Set before zTimeNow is called, since zTimeNow calls back here while the flag is 0 and would
    // recurse without end.
    zTimeInited = 1;
    double now = zTimeNow();
    zTimeStart = now;
    zTimeLastTick = now;
    if (zTimeSimMode == ZTIME_FIXED_STEP) {
        zTimeSimStart = 0;
        zTimeSim = 0;
    } else {
        zTimeSimStart = now;
        zTimeSim = zTime;
    }
}

namespace {

// Paused ticks subtract the paused time too, so that the frame time never steps
// back when a later pause ends; the monotonic source does the rest.
void tickTime() {
    if (zTimePaused > 0) {
        // Freezes zTime at the moment the pause began. With a pause at 100 and a resume at 130 the
        // total becomes 30, so a tick at 131 yields 101 and an interval of 1.
        zTime = zTimeWhenPaused - zTimePausedAccumulator;
        zTimeDT = 0;
        zTimeDTF = 0;
        zTimeLastTick = zTime;
        if (zTimeFrameCount > 0) zTimeFPS = 0;
        return;
    }
    zTime = zTimeNow() - zTimePausedAccumulator;
    double dt = zTime - zTimeLastTick;
    if (dt < 0) dt = 0;
    zTimeDT = dt;
    zTimeDTF = (float)dt;
    zTimeLastTick = zTime;
    // The first tick has no earlier tick to measure from, so zTimeFPS is left alone; a zero
    // interval gives 0 instead of a division by zero.
    if (zTimeFrameCount > 0) zTimeFPS = dt > 0 ? 1.0 / dt : 0.0;
}

void resizeAverageRing(int w) {
    // On the first build zTimeLastAvgWindow is -1, so the loop copies nothing and the null
    // zTimeAvgs is never read.
    int keep = zTimeLastAvgWindow < w ? zTimeLastAvgWindow : w;
    double* ring = static_cast<double*>(calloc((size_t)w, sizeof(double)));
    for (int i = 0; i < keep; i++) ring[i] = zTimeAvgs[i];
    free(zTimeAvgs);
    zTimeAvgs = ring;
    zTimeAvgCount = keep;
    zTimeLastAvgWindow = w;
}

void tickAverages() {
    int w = zTimeAvgWindow;
    zassert(w > 0);
    if (w != zTimeLastAvgWindow) resizeAverageRing(w);
    int countedBefore = zTimeAvgCount;
    zTimeAvgs[zTimeFrameCount % w] = zTime;
    zTimeAvgCount++;
    if (countedBefore >= w) {
        // The slot after the one just written is the next to be overwritten and so holds the
        // oldest time in a filled ring.
        double span = zTime - zTimeAvgs[(zTimeFrameCount + 1) % w];
        zTimeAvgFPS = span > 0 ? w / span : 0.0;
    }
}

void tickSimulatedTime() {
    // Needs no pause test of its own, because tickTime has already set zTimeDT to 0 while paused.
    if (zTimeSimMode == ZTIME_FOLLOW_FRAME) {
        zTimeSimDT = zTimeDT;
        zTimeSimDTF = zTimeDTF;
        zTimeSim = zTime;
    } else if (zTimePaused > 0) {
        zTimeSimDT = 0;
        zTimeSimDTF = 0;
    } else {
        zTimeSim += zTimeSimDT;
    }
}

}  // namespace

void zTimeTick() {
    if (!zTimeInited) zTimeInit();
    tickTime();
    tickAverages();
    // Raised only after tickTime and tickAverages, which use the old value to recognise the first
    // tick and to pick the ring slot.
    zTimeFrameCount++;
    tickSimulatedTime();
}

void zTimePause() {
    // Nested pauses only deepen the count; the start time and saved step belong to the outermost
    // one.
    if (zTimePaused > 0) {
        zTimePaused++;
        return;
    }
    if (!zTimeInited) zTimeInit();
    zTimeWhenPaused = zTimeNow();
    if (zTimeSimMode == ZTIME_FIXED_STEP) zTimeSimOldDT = zTimeSimDT;
    zTimePaused = 1;
}

void zTimeResume() {
    // A resume without a matching pause is ignored, so the depth never drops below 0 here.
    if (zTimePaused <= 0) return;
    if (--zTimePaused > 0) return;
    zTimePausedAccumulator += zTimeNow() - zTimeWhenPaused;
    if (zTimeSimMode == ZTIME_FIXED_STEP) {
        zTimeSimDT = zTimeSimOldDT;
        zTimeSimDTF = (float)zTimeSimOldDT;
    }
}

int zTimeIsPaused() {
    return zTimePaused > 0 ? 1 : 0;
}

void zTimeResetPaused() {
    // Earlier pauses are no longer subtracted, so while the clock runs the next tick moves zTime
    // ahead by that total and includes the jump in zTimeDT.
    zTimePausedAccumulator = 0;
}

void zTimeSetSimMode(int mode) {
    if (mode == zTimeSimMode) return;
    if (zTimeSimMode == ZTIME_FIXED_STEP) {
        zTimeSimStart = 0;
        zTimeSim = 0;
    } else {
        zTimeSimStart = zTimeStart;
        zTimeSim = zTime;
    }
    zTimeSimMode = mode;
}

// ztime.h: the wall clock, the frame clock zTime advanced once per frame, sleeping and time stamps.
//
// Sections:
//   Frame clock  - globals written by zTimeTick, pausing, the simulated time base
//   Wall clock   - now, sleeping, local and UTC time stamps
//   Clock source - where the clock reads its time (tests script it)
//
// Threads: The frame clock is written by the main thread only (the frame loop) and read
// elsewhere without a lock; the wall clock and sleeping are safe on any thread.
#pragma once

// ---------------------------------------------------------------------------
// Frame clock
// ---------------------------------------------------------------------------

// How the simulated time base advances: with the frame clock, or by zTimeSimDT per tick.
enum ZTimeMode { ZTIME_FOLLOW_FRAME = 0, ZTIME_FIXED_STEP = 1 };

extern double zTime;                  // frame time: seconds since the epoch minus time spent paused
extern double zTimeDT;                // seconds between the last two ticks (0 while paused)
extern float zTimeDTF;
extern double zTimeFPS;               // 1 / zTimeDT of the last tick
extern double zTimeAvgFPS;            // frame rate averaged over zTimeAvgWindow ticks
extern int zTimeAvgWindow;            // ticks in the average (16)
extern int zTimeLastAvgWindow;        // window the ring was built for; -1 before the first tick
extern double* zTimeAvgs;             // ring of the last zTimeAvgWindow frame times
extern int zTimeAvgCount;             // ticks recorded into the ring
extern int zTimeFrameCount;           // ticks so far
extern double zTimeStart;             // wall-clock time when the clock was initialised
extern double zTimeLastTick;          // zTime of the previous tick
extern int zTimeInited;
extern int zTimePaused;               // pause nesting depth
extern double zTimeWhenPaused;        // when the outermost pause began
extern double zTimePausedAccumulator; // total seconds spent paused
extern double zTimeSim;               // simulated time base
extern double zTimeSimStart;
extern double zTimeSimDT;
extern float zTimeSimDTF;

void zTimeInit();
// One frame step: sets zTime, the interval, the frame rates and the simulated time.
void zTimeTick();
void zTimePause();
void zTimeResume();
int zTimeIsPaused();
void zTimeResetPaused();
void zTimeSetSimMode(int mode);

// ---------------------------------------------------------------------------
// Wall clock
// ---------------------------------------------------------------------------

// Seconds since the epoch with millisecond resolution. Read from a monotonic
// clock anchored at the wall clock on first use, so that an adjustment of the
// system time never makes it run backwards.
double zTimeNow();
void zTimeSleepSecs(int s);
int zTimeSleepMils(int ms);
// Seconds since the epoch.
long long zTimeUTC();
// Processor seconds the calling thread has used: work, not time spent waiting or asleep.
double zTimeThreadCpuSeconds();
// The classic local time text ending in a line feed; buffer per thread.
char* zTimeGetLocalTimeString(int unused = 0);
// "yyyy<sep>mm<sep>dd hh:mm:ss" in local time (sep 0: nothing between the date parts).
char* zTimeGetLocalTimeStringNumeric(int unused = 0, char sep = 0);
char* zTimeGetUTCTimeStringNumeric(int unused = 0, char sep = 0);
// Not available on this platform: a fatal assertion.
void zTimeGetLocalTime(int& h, int& m, int& s, int& ms);

// ---------------------------------------------------------------------------
// Clock source
// ---------------------------------------------------------------------------

// Microsecond readings of the wall clock and of a monotonic clock. Replacing them
// (null restores the platform's) re-anchors zTimeNow; tests drive the clock this way.
typedef long long (*ZTimeMicrosFunc)();
void zTimeSetClockSource(ZTimeMicrosFunc wallMicros, ZTimeMicrosFunc monotonicMicros);

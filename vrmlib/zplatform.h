// zplatform.h: the thin layer between the system and the operating system.
//
// Sections:
//   Assertions   - zassert and the handler every failed assertion ends in
//   Clipboard    - plain text on the desktop clipboard
//   Processes    - processor count, external programs, process entry points
//                  this platform does not have
//
// The console and profiler entry points live in zconsole.h and zprofglgui.h.
//
// Threads: __assert_fail may run on any thread and takes no lock (two failing threads may
// interleave their output); the clipboard and the processor count are main-thread calls.
#pragma once

#include <cstddef>
#include <cstdio>

// ---------------------------------------------------------------------------
// Assertions
// ---------------------------------------------------------------------------

// Ends the program on a programming error: writes the message and a stack trace
// to "assert.txt" in the working folder and to standard error, then exits with 1.
// Defined here so that the C library's assert() also ends up in it.
extern "C" void __assert_fail(const char* expression, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

// The system's own assertion: always compiled in, whatever NDEBUG says, because
// a programming error must never let a computation go on with wrong numbers.
#define zassert(expr) \
    ((expr) ? (void)0 : __assert_fail(#expr, __FILE__, __LINE__, nullptr))

// Writes "stack trace:\n" and one symbolic frame per line to the stream.
void printStackTrace(FILE* stream);

// ---------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------

// Reach the desktop clipboard: the window layer installs these (GLFW's clipboard
// string). The getter returns null when the clipboard holds no text.
typedef void (*ZClipboardSetFn)(const char* text);
typedef const char* (*ZClipboardGetFn)();

// Installs the hooks; nulls bring back the in-process clipboard that stands in
// while no window exists.
void zplatformSetClipboardHooks(ZClipboardSetFn set, ZClipboardGetFn get);

// Replaces the clipboard's content by len bytes of text (no terminator needed).
void zplatformCopyToClipboard(const char* text, int len);

// Copies the clipboard's text into buffer (capacity size, terminator included)
// with line separators removed and carriage returns turned into line feeds. A
// text that does not fit is cut before the first character that does not fit
// whole. An empty clipboard leaves buffer unchanged.
void zplatformGetTextFromClipboard(char* buffer, int size);

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

// Physical processor cores: distinct (physical id, core id) pairs of /proc/cpuinfo,
// else the online processors, else 4. The worker pool is sized from it.
int zplatformGetNumProcessors();

// Distinct cores described by a cpuinfo-formatted stream; 0 when it names none.
int zplatformCountCpuinfoCores(FILE* cpuinfo);

// Always 1.
int zPlatformGetNumberProcessors();

// Runs argv[0] (searched along PATH) with the argument vector argv (ended by a
// null pointer), no shell involved, and waits for it. With a log file, standard
// output and standard error are both appended to it. Returns the wait status as
// waitpid gives it, or -1 when the program could not be started.
int zPlatformSystem(const char* const* argv, const char* logfile);

// Runs argv as zPlatformSystem does (no log) and collects its standard output in
// out: at most outSize - 1 bytes and a terminating zero. *truncated (when given)
// becomes 1 when the program wrote more. Returns the wait status or -1.
int zPlatformSystemCapture(const char* const* argv, char* out, int outSize, int* truncated);

// zPlatformSystemCapture that calls watch(pid, context) every intervalMs while the
// program runs and writes nothing (a window it shows can be looked after meanwhile).
int zPlatformSystemCaptureWatching(const char* const* argv, char* out, int outSize, int* truncated,
                                   void (*watch)(int pid, void* context), void* context, int intervalMs);

// Process entry points that do nothing here: spawning returns 0, the queries 0.
int zPlatformSpawnProcess(const char* command, const char* arguments);
int zPlatformIsProcessRunning(int id);
int zPlatformKillProcess(int id);
void zPlatformNoErrorBox();

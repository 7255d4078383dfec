#include "ztrace.h"

#include "ztime.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pmutex.h"
#include "zplatform.h"

namespace {

// ---------------------------------------------------------------------------
// Per-user folder
// ---------------------------------------------------------------------------

const int kFolderMax = 512;
const int kPathMax = 1024;

// The frame's choices; written on the main thread, read by any thread that traces.
struct UserLocalConfig {
    char plugin[64];
    int ignoreUserLocal;
};
UserLocalConfig gUserLocal = {"", 0};

// Created on first use and never destroyed, so that tracing works in static
// constructors and destructors of other modules.
PMutex& userLocalMutex() {
    static PMutex* m = new PMutex;
    return *m;
}

UserLocalConfig userLocalSnapshot() {
    userLocalMutex().lock();
    UserLocalConfig c = gUserLocal;
    userLocalMutex().unlock();
    return c;
}

int fileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// ---------------------------------------------------------------------------
// Trace log
// ---------------------------------------------------------------------------

PMutex& traceMutex() {
    static PMutex* m = new PMutex;
    return *m;
}

// Shared by every thread, touched only under traceMutex.
FILE* gTraceFile = nullptr;
int gTraceFailureReported = 0;
char gTraceText[TRACE_TEXT_MAX + 1];

// Opens "trace.txt" at the first entry; after a failure, again at every entry.
void traceOpen() {
    if (gTraceFile) return;
    char* path = getUserLocalFilespec("trace.txt", 0);
    if (path) gTraceFile = fopen(path, "wt");
    if (!gTraceFile && !gTraceFailureReported) {
        fputs("failed to open trace.txt!\n", stdout);
        fflush(stdout);
        gTraceFailureReported = 1;
    }
}

// Writes the time prefix and the text; the caller holds traceMutex.
void _trace(const char* text) {
    const char* stamp = zTimeGetLocalTimeStringNumeric(0, 0);
    if (gTraceFile) fprintf(gTraceFile, "[%s] ", stamp);
    fprintf(stdout, "[%s] ", stamp);
    if (gTraceFile) {
        fputs(text, gTraceFile);
        fflush(gTraceFile);
    }
    fputs(text, stdout);
    fflush(stdout);
}

}  // namespace

void zUserLocalConfigure(const char* pluginName, int ignoreUserLocal) {
    PMutexLock lock(userLocalMutex());
    snprintf(gUserLocal.plugin, sizeof gUserLocal.plugin, "%s", pluginName ? pluginName : "");
    gUserLocal.ignoreUserLocal = ignoreUserLocal;
}

char* getUserLocalAppFolder(int) {
    thread_local char folder[kFolderMax];
    UserLocalConfig c = userLocalSnapshot();
    const char* home = getenv("HOME");
    int fits = 0;
    if (!c.ignoreUserLocal && home && home[0] && c.plugin[0]) {
        // A folder that does not fit is not cut to some other existing folder.
        int n = snprintf(folder, sizeof folder, "%s/.%s", home, c.plugin);
        fits = n > 0 && n < (int)sizeof folder;
    }
    if (!fits) {
        strcpy(folder, ".");
        printf("getUserLocalAppFolder returns [%s]\n", folder);
        fflush(stdout);
    }
    return folder;
}

char* getUserLocalFilespec(const char* name, int mustExist, bool) {
    zassert(name);
    thread_local char path[kPathMax];
    const char* folder = getUserLocalAppFolder(0);
    if (folder[0]) {
        if (!fileExists(folder)) mkdir(folder, 0700);
        int n = snprintf(path, sizeof path, "%s/%s", folder, name);
        if (n > 0 && n < (int)sizeof path && (!mustExist || fileExists(path))) return path;
    }
    if (strlen(name) >= sizeof path) return nullptr;
    strcpy(path, name);
    if (!mustExist || fileExists(path)) return path;
    return nullptr;
}

void trace(const char* fmt, ...) {
    zassert(fmt);
    PMutexLock lock(traceMutex());
    traceOpen();
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts a text beyond the buffer instead of writing past it.
    vsnprintf(gTraceText, sizeof gTraceText, fmt, args);
    va_end(args);
    _trace(gTraceText);
}

void traceNoFormat(const char* text) {
    zassert(text);
    PMutexLock lock(traceMutex());
    traceOpen();
    _trace(text);
}

/*
 * Supplies the program's assertion handler, a text clipboard, a processor count and ways to run
 * another program. A failed assertion records its message and stack in assert.txt and on stderr,
 * then ends the process. Clipboard calls go to installed hooks, or to a string kept in the process
 * where no hook is set. The run functions spawn a program without a shell, wait for it to end and
 * return its raw wait status.
 */
#include "zplatform.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

// Handed to posix_spawnp so that started programs get this process's environment.
extern char** environ;

namespace {

const int kMaxFrames = 128;

// Frame 0 is the function that captured the stack and is left out, so that the
// trace starts where the failure happened.
void writeFrames(FILE* stream, void** frames, int n) {
    fputs("stack trace:\n", stream);
    if (n <= 1) {
        fputs("  \n", stream);
        fflush(stream);
        return;
    }
    // backtrace_symbols_fd writes straight to the descriptor, past the stream's buffer. Without
    // this flush the frames could appear before the heading.
    fflush(stream);
    backtrace_symbols_fd(frames + 1, n - 1, fileno(stream));
}

}  // namespace

void printStackTrace(FILE* stream) {
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    writeFrames(stream, frames, n);
}

// The C library's assert macro calls this function by name, so this definition replaces the
// library's handler. It must not return.
extern "C" void __assert_fail(const char* expression, const char* file, unsigned int line,
                              const char* function) noexcept {
    // Captured here, once, so that neither copy of the trace shows the handler.
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);

    char msg[256];
    // snprintf cuts an over-long message instead of writing past the buffer; the
    // cut message still ends its line so that the stack trace starts on its own.
    int len = snprintf(msg, sizeof msg, "assert failed: '%s' at %s:%u func='%s'\n",
                       expression ? expression : "(null)", file ? file : "(null)", line,
                       function ? function : "(null)");
    // snprintf returns the length it wanted. When that is 256 or more, the text fills indexes 0 to
    // 254 with the terminator at 255, so index 254 becomes the line end.
    if (len >= (int)sizeof msg) msg[sizeof msg - 2] = '\n';

    FILE* f = fopen("assert.txt", "wt");
    if (f) {
        fputs(msg, f);
        fflush(f);
        writeFrames(f, frames, n);
        fclose(f);
    }
    fputs(msg, stderr);
    writeFrames(stderr, frames, n);
    fflush(stderr);
    // Skips exit handlers and static destructors, which could run on broken state. It does not
    // flush streams either, hence the explicit flushes above.
    _exit(1);
}

// ---------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------

namespace {

ZClipboardSetFn gClipboardSet = nullptr;
ZClipboardGetFn gClipboardGet = nullptr;
// The in-process clipboard; main thread only, like the desktop's.
std::string gClipboardText;
// Tells an empty text that was copied from no copy at all, for which clipboardText returns null.
int gClipboardHasText = 0;

const char* clipboardText() {
    if (gClipboardGet) return gClipboardGet();
    return gClipboardHasText ? gClipboardText.c_str() : nullptr;
}

// Bytes of the UTF-8 character that starts with c (1 for a stray byte).
int utf8Length(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF7) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

}  // namespace

// The hooks are independent: a null one sends its own direction to the in-process text.
void zplatformSetClipboardHooks(ZClipboardSetFn set, ZClipboardGetFn get) {
    gClipboardSet = set;
    gClipboardGet = get;
}

void zplatformCopyToClipboard(const char* text, int len) {
    zassert(len >= 0 && (text || len == 0));
    // The copy adds the terminator that text need not have. A hook receives a pointer into it that
    // is valid only during the call.
    std::string copy(text ? text : "", (size_t)len);
    if (gClipboardSet) {
        gClipboardSet(copy.c_str());
        return;
    }
    gClipboardText = copy;
    gClipboardHasText = 1;
}

void zplatformGetTextFromClipboard(char* buffer, int size) {
    const char* text = clipboardText();
    // With no clipboard text the buffer is left as it was, not emptied, so the caller should set
    // it beforehand.
    if (!text || !buffer || size <= 0) return;
    int out = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p;) {
        if (p[0] == 0xE2 && p[1] == 0x80 && p[2] == 0xA8) {  // U+2028 line separator
            p += 3;
            continue;
        }
        int n = utf8Length(*p);
        for (int i = 1; i < n; i++) {
            if (!p[i]) n = i;  // a cut sequence at the end of the text
        }
        // Only whole characters are copied, with one byte kept for the terminator. With size 4,
        // "aé€" takes 1 + 2 bytes; the 3 bytes of "€" no longer fit, so the result is "aé".
        if (out + n > size - 1) break;
        for (int i = 0; i < n; i++) buffer[out++] = (char)(p[i] == '\r' ? '\n' : p[i]);
        p += n;
    }
    buffer[out] = 0;
}

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

namespace {

// Reads "key<blanks>: number" at the start of a cpuinfo line.
int cpuinfoField(const char* line, const char* key, long* value) {
    size_t n = strlen(key);
    if (strncmp(line, key, n) != 0) return 0;
    const char* p = line + n;
    while (*p == ' ' || *p == '\t') p++;
    // Rejects a longer key that merely begins with the one wanted. value is written only on
    // success.
    if (*p != ':') return 0;
    char* end = nullptr;
    long v = strtol(p + 1, &end, 10);
    if (end == p + 1) return 0;
    *value = v;
    return 1;
}

}  // namespace

// Counts distinct pairs of package and core, so hardware threads of one core count once: eight
// blocks with package 0 and core ids 0 to 3, each twice, give 4. Without any "core id" line the
// result is 0.
int zplatformCountCpuinfoCores(FILE* cpuinfo) {
    if (!cpuinfo) return 0;
    std::set<std::pair<long, long>> cores;
    long physical = 0, core = 0;
    int haveCore = 0;
    // Lines longer than the buffer (the flags line) arrive in pieces; only the
    // piece that starts a line is looked at.
    int atLineStart = 1;
    char line[256];
    while (fgets(line, sizeof line, cpuinfo)) {
        size_t len = strlen(line);
        int startsLine = atLineStart;
        // A 600-character line arrives as pieces of 255, 255 and 90 characters; only the last ends
        // in a newline, so the next read starts a line again.
        atLineStart = len > 0 && line[len - 1] == '\n';
        if (!startsLine) continue;
        if (line[0] == '\n') {
            // A blank line ends one processor's block.
            if (haveCore) cores.insert(std::make_pair(physical, core));
            physical = 0;
            haveCore = 0;
            continue;
        }
        long v;
        if (cpuinfoField(line, "physical id", &v)) physical = v;
        if (cpuinfoField(line, "core id", &v)) {
            core = v;
            haveCore = 1;
        }
    }
    // The last block may end without a blank line. If it was already added, haveCore is 0.
    if (haveCore) cores.insert(std::make_pair(physical, core));
    return (int)cores.size();
}

int zplatformGetNumProcessors() {
    FILE* f = fopen("/proc/cpuinfo", "r");
    int n = zplatformCountCpuinfoCores(f);
    if (f) fclose(f);
    if (n > 0) return n;
    // Reached when cpuinfo is missing or lists no core ids; this counts logical processors instead
    // of cores.
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return (int)online;
    return 4;
}

int zPlatformGetNumberProcessors() {
    return 1;
}

// argv must end with a null pointer. The result is the status from waitpid, so exit code 3 arrives
// as 768 and needs WEXITSTATUS; -1 means the program could not be started or waited for.
int zPlatformSystem(const char* const* argv, const char* logfile) {
    zassert(argv && argv[0]);
    posix_spawn_file_actions_t actions;
    int err = posix_spawn_file_actions_init(&actions);
    zassert(!err);
    if (logfile) {
        err = posix_spawn_file_actions_addopen(&actions, 1, logfile,
                                               O_WRONLY | O_CREAT | O_APPEND, 0666);
        // Runs after the open, so stderr shares the log's descriptor and both outputs are appended
        // in the order written.
        if (!err) err = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    if (!err) err = posix_spawnp(&pid, argv[0], &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int zPlatformSystemCapture(const char* const* argv, char* out, int outSize, int* truncated) {
    return zPlatformSystemCaptureWatching(argv, out, outSize, truncated, nullptr, nullptr, 0);
}

int zPlatformSystemCaptureWatching(const char* const* argv, char* out, int outSize, int* truncated,
                                   void (*watch)(int pid, void* context), void* context, int intervalMs) {
    zassert(argv && argv[0] && out && outSize > 0);
    out[0] = 0;
    if (truncated) *truncated = 0;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile; a stray copy of
    // the write end would delay the end of the output. The child's copy on descriptor 1 stays
    // open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    int err = posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = 0;
    if (!err) err = posix_spawnp(&pid, argv[0], &actions, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go, or the read loop below would never see the end of the
    // output.
    close(pipeFds[1]);
    if (err) {
        close(pipeFds[0]);
        return -1;
    }
    // Read to the end even past the buffer, so that the program never waits on a full pipe.
    int len = 0;
    char chunk[4096];
    for (;;) {
        // watch runs when intervalMs passes without output, or when a signal interrupts the wait,
        // not while output keeps arriving. Output and the closing of the pipe both end the poll.
        if (watch) {
            struct pollfd ready = {pipeFds[0], POLLIN, 0};
            int polled = poll(&ready, 1, intervalMs);
            if (polled == 0 || (polled < 0 && errno == EINTR)) {
                watch((int)pid, context);
                continue;
            }
        }
        ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // With outSize 10, 6 bytes stored and 8 read, 10 - 1 - 6 = 3 are kept; later chunks keep 0
        // and are just drained.
        int keep = (int)n < outSize - 1 - len ? (int)n : outSize - 1 - len;
        memcpy(out + len, chunk, (size_t)keep);
        len += keep;
        if (keep < n && truncated) *truncated = 1;
    }
    out[len] = 0;
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int zPlatformSpawnProcess(const char*, const char*) {
    return 0;
}

int zPlatformIsProcessRunning(int) {
    return 0;
}

int zPlatformKillProcess(int) {
    return 0;
}

void zPlatformNoErrorBox() {}

#include "zplatform.h"

#include <execinfo.h>
#include <unistd.h>
#include <cstdlib>

namespace {

const int kMaxFrames = 128;

// Frame 0 is the capturing function itself and is left out.
void writeFrames(FILE* stream, int fd) {
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    if (n <= 1) {
        fputs("  \n", stream);
        fflush(stream);
        return;
    }
    fflush(stream);
    backtrace_symbols_fd(frames + 1, n - 1, fd);
}

}  // namespace

void printStackTrace(FILE* stream) {
    fputs("stack trace:\n", stream);
    writeFrames(stream, fileno(stream));
}

extern "C" void __assert_fail(const char* expression, const char* file, unsigned int line,
                              const char* function) noexcept {
    char msg[256];
    // snprintf cuts an over-long message instead of writing past the buffer.
    snprintf(msg, sizeof msg, "assert failed: '%s' at %s:%u func='%s'\n",
             expression ? expression : "(null)", file ? file : "(null)", line,
             function ? function : "(null)");

    FILE* f = fopen("assert.txt", "wt");
    if (f) {
        fputs(msg, f);
        fflush(f);
        printStackTrace(f);
        fclose(f);
    }
    fputs(msg, stderr);
    printStackTrace(stderr);
    fflush(stderr);
    _exit(1);
}

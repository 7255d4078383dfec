// file_size_limit.h: a full disk for the tests of failed writes. While a FileSizeLimit
// lives, writes past the given size fail; the signal that would end the process is
// ignored, as the program ignores it, so the failure reaches the writer.
#pragma once

#include <signal.h>
#include <sys/resource.h>

struct FileSizeLimit {
    struct rlimit old;
    sighandler_t prev;
    int set = 0;  // 1 when the limit is in force
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
        prev = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // Ends the limit before the object goes, so the test can write again.
    void lift() {
        if (!set) return;
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, prev);
        set = 0;
    }
    ~FileSizeLimit() { lift(); }
};

// zwake.cpp: the wake count and the pipe a waiting frame polls with the display.
#include "zwake.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

std::atomic<unsigned> posts{0};
std::atomic<int> waiting{0};

// Made once and never closed: a worker may post while the program ends.
struct WakePipe {
    int read = -1, write = -1;
    WakePipe() {
        int fds[2];
        if (pipe(fds)) return;
        for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        read = fds[0];
        write = fds[1];
    }
};

WakePipe& wakePipe() {
    static WakePipe* p = new WakePipe;
    return *p;
}

void drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

unsigned zWakeCount() { return posts.load(); }

void zWakePost() {
    posts.fetch_add(1);
    // The waiter raises its flag before it compares the count: either it sees this
    // post's count or this post sees its flag.
    if (!waiting.load()) return;
    char c = 1;
    if (write(wakePipe().write, &c, 1) < 0) {
        // Full: the waiter has enough to wake on.
    }
}

int zWakeWait(const int* fds, int count, double seconds, unsigned since) {
    WakePipe& p = wakePipe();
    waiting.store(1);
    int woken = posts.load() != since;
    if (!woken) {
        std::vector<pollfd> polled = {{p.read, POLLIN, 0}};
        for (int i = 0; i < count; i++) polled.push_back({fds[i], POLLIN, 0});
        int ms = seconds > 0 ? (int)std::ceil(seconds * 1000) : 0;
        // A signal ends the wait early, as a wake would: the frame looks again.
        woken = poll(polled.data(), polled.size(), ms) != 0;
    }
    waiting.store(0);
    // A post that saw the flag just before it fell leaves a byte: one frame too many
    // later, never a wait too long.
    drain(p.read);
    return woken;
}

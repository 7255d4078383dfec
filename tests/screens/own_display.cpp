#include "own_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Reads the display number the server writes once it accepts clients; -1 when the pipe
// closed or the time ran out first.
int readDisplayNumber(int fd, double seconds) {
    std::string text;
    int waited = 0;
    while (waited < seconds * 1000) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready < 0) return -1;
        if (ready == 0) {
            waited += 100;
            continue;
        }
        char c;
        if (read(fd, &c, 1) != 1) return -1;
        if (c == '\n') break;
        if (c < '0' || c > '9') return -1;
        text += c;
    }
    return text.empty() || waited >= seconds * 1000 ? -1 : atoi(text.c_str());
}

}  // namespace

int ownDisplayStart(OwnDisplay* d, double seconds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        // The server ends with the program, also when a time limit kills the program.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
        // The write end stays open across exec: that is where the server answers.
        int answer = dup(fds[1]);
        std::string fd = std::to_string(answer);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    int number = readDisplayNumber(fds[0], seconds);
    close(fds[0]);
    if (number < 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    d->pid = pid;
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    return 1;
}

void ownDisplayStop(OwnDisplay* d) {
    if (!d->pid) return;
    kill(d->pid, SIGTERM);
    waitpid(d->pid, nullptr, 0);
    d->pid = 0;
}

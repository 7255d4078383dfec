#include "zconsole.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

int zconsoleExists = 0;

void* zconsoleGetConsoleHwnd() {
    return nullptr;
}

void zconsoleCreate() {}
void zconsoleFree() {}
void zconsoleShow(int) {}
void zconsoleHide() {}
void zconsoleCls() {}
void zconsoleGotoXY(int, int) {}
void zconsolePositionAlongsideCurrent() {}
void zconsolePositionAt(int, int, int, int) {}
void zconsoleGetPosition(int&, int&, int&, int&) {}

int zconsoleIsVisible() {
    return 0;
}

int zconsoleKbhit() {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) ? 1 : 0;
}

void zconsoleCharMode() {
    struct termios t;
    // Standard input that is no terminal has no input mode to change.
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    t.c_lflag &= ~(tcflag_t)ICANON;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

int zconsoleGetch() {
    // Reads the descriptor itself: a stdio buffer would hide waiting input from zconsoleKbhit.
    signed char c;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? (int)c : -1;
}

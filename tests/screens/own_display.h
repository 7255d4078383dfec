// own_display.h: a virtual display of the screen test program's own. Programs that type
// keys or judge a screenshot could not share one display with other programs running at
// the same time (another window could take the keys or cover the picture), so each screen
// test program starts a server of its own and every test of it runs there. The server
// picks a free display number itself (-displayfd), so programs started together never
// race for one.
#pragma once

#include <sys/types.h>

// The server this process started; pid 0 when none runs.
struct OwnDisplay {
    pid_t pid = 0;
};

// Starts a virtual display server and points DISPLAY at it; 1 when it runs. 0 (DISPLAY
// left as it was) when the server program is missing or did not answer with its display
// number within seconds.
int ownDisplayStart(OwnDisplay* d, double seconds = 20);
// Ends the server and waits for it; nothing when none runs.
void ownDisplayStop(OwnDisplay* d);

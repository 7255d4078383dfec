// zconsole.h: the text console entry points. This platform has no separate
// console window: the window operations do nothing and report nothing, while the
// keyboard helpers work on standard input.
//
// Threads: Main thread only.
#pragma once

// Non-zero when a console window exists; stays 0 here.
extern int zconsoleExists;

void* zconsoleGetConsoleHwnd();
void zconsoleCreate();
void zconsoleFree();
void zconsoleShow(int show);
void zconsoleHide();
void zconsoleCls();
void zconsoleGotoXY(int x, int y);
void zconsolePositionAlongsideCurrent();
void zconsolePositionAt(int x, int y, int w, int h);

// Leaves its four outputs unchanged: there is no console to measure.
void zconsoleGetPosition(int& x, int& y, int& w, int& h);

int zconsoleIsVisible();

// 1 when standard input has input waiting, else 0; never blocks.
int zconsoleKbhit();

// Switches the terminal of standard input to character-at-a-time reads (echo unchanged).
void zconsoleCharMode();

// One character from standard input as a signed byte widened to int; -1 at end of input.
int zconsoleGetch();

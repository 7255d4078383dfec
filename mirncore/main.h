// main.h: the application frame: start-up, folders and options, the per-user
// files it keeps, the frame loop, plug-in switching and shutdown.
//
// Sections:
//   Globals        - options, folders, plug-in names, window flags
//   Folders        - findFolders, options files, core and plug-in paths
//   Window places  - the window and console position files
//   Frame          - plug-in switch, the "default" handler, render, one frame
//   Program        - start-up, the loop, shutdown (main wraps these)
#pragma once

#include "zhashtable.h"

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern ZHashTable options;              // configuration files, then the command line
extern char optionsFolder[512];         // absolute path of the folder with "options.cfg"
extern char mirnCoreFolder[512];        // folder with "main.zui"; core resources live there
extern const char* startupPlugin;       // plug-in to start (null: none registered)
extern char curPlugin[64];              // running plug-in, empty before the first switch
extern char newPlugin[64];              // requested plug-in, empty when none is pending
extern int bFullScreen;                 // the option "fullscreen" as read at start-up
extern int copyPixels;                  // -1 undecided, 0 off, else keep a copy of the last frame
// The program's name and version text: the window title, the trace log and the files
// the program writes all name this one.
extern const char* const programTitle;
extern const char* const programVersion;

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------

// Finds optionsFolder and mirnCoreFolder above the executable; leaves the working
// folder at the parent of the core folder. A missing folder on the way up or no
// core folder at all ends the program through an assertion.
void findFolders(const char* exePath);
// Loads "default.cfg", "options.cfg", "local.cfg" from optionsFolder into options,
// sets tweakable variables named by keys and binds "key_" options.
void loadOptionsConfigFile();
// Tells the trace log's per-user folder which plug-in and options now apply.
void userLocalRefresh();
// mirnCoreFolder joined with name; a static buffer valid until the next call.
char* mirnCorePath(const char* name);
// Registers the interface font (the file the option "controlsFont" names, in the core
// folder) under name; when that file cannot be loaded, the program's own font instead.
int loadControlsFont(const char* name, float size, int firstCode, int lastCode);
// "pluginPath_" + curPlugin; a static buffer.
char* pluginPathVariable();
// The current plug-in's folder option joined with name; asserts when the option is missing.
char* pluginPath(const char* name);

// ---------------------------------------------------------------------------
// Window places
// ---------------------------------------------------------------------------

// True when less than threshold of the w x h window at (x, y) lies in a W x H area.
bool isWindowClipped(int x, int y, int w, int h, int areaW, int areaH, float threshold);
// The visible fraction that isWindowClipped compares.
float windowVisibleFraction(int x, int y, int w, int h, int areaW, int areaH);
// The smallest window the screens are usable in.
const int windowMinWidth = 640, windowMinHeight = 480;
// Sizes the window to at least minW x minH and at most the area, then moves it wholly
// into the area at (areaX, areaY); an area without size changes nothing.
void windowClampToArea(int& x, int& y, int& w, int& h, int areaX, int areaY, int areaW, int areaH, int minW,
                       int minH);
void readWindowPos();
void writeWindowPos();
void readConsolePos();
void writeConsolePos();
void moveHandler(int x, int y);
int heapCheck(int unused);

// Reads four "%d\n" values; 0 when the file lacks any. Values outside 1..9999
// take the writer's replacements (x, y: rx, ry; w, h: rw, rh).
int windowPosFileRead(const char* path, int& x, int& y, int& w, int& h, int rx, int ry, int rw, int rh);
// Writes the four lines with the same replacements, replacing the file only after a
// complete write; 0 (errno telling why) when it cannot be written.
int windowPosFileWrite(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh);

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

// Set by the running plug-in in a frame in which nothing happens: such frames draw at
// most once a second, and only when something changed since the last drawn frame (the
// screen shows what it showed); one that does not draw waits for input or a wake from
// another thread (zwake.h), at most frameIdleWaitLimit seconds, so an idle window costs
// next to no processor time, whatever it holds. Cleared by every frame.
extern int frameIdle;
// Shorter when something is due sooner: a change not drawn yet, or a message the queue
// holds for its time or its passes (looked at every frameHeldMessageWait seconds).
extern double frameIdleWaitLimit;
const double frameHeldMessageWait = 0.1;
// Called by the first idle frame after work: gives freed memory back and maps the main
// heap in large pages where the system allows it. On a virtual machine a wake-up from a
// long wait costs processor time in proportion to the small pages the process maps
// (measured: 315 MB in 4 KB pages 4.7 ms a wake-up, in 2 MB pages 0.2 ms), so an idle
// window's cost would otherwise follow the project's size. It does so only when the
// heap grew past what the last settle mapped, or enough was freed since to give back:
// at 1,000 experiments a settle took 20 to 400 ms of the frame, and the window idles
// again 3 s after every touch of the mouse. 1 when it settled; 0 also while another
// settle runs.
int mainMemorySettle();
// The same on a thread of its own, which the frame starts: the kernel's collapse of a
// large heap takes up to a second, and the window must not stop for it. Starts nothing
// while a settle runs.
void mainMemorySettleInBackground();
// 1 while a settle runs.
int mainMemorySettling();
// What a settle looks at: the end of the main heap's large pages (0 without any) and the
// bytes malloc holds free.
struct MemoryState {
    unsigned long heapEnd = 0;
    unsigned long freeBytes = 0;
};
// 1 when memory as it is now is worth settling after a settle that left it as last.
int mainMemorySettleWorth(const MemoryState& last, const MemoryState& now);
// Set by the running plug-in in a frame while its workers compute what the screen will
// show, or while their results are on the way to it: such a frame draws for an input
// since the last drawn frame, and for any other change only when the last drawing is
// at least frameWorkDrawInterval old, so that results arriving one by one are drawn
// together; a frame that does not draw sleeps frameWorkWaitMs instead. Cleared by every
// frame.
extern int frameWorkPending;
const double frameWorkDrawInterval = 0.25;
const int frameWorkWaitMs = 8;
// Set to have the next frame draw even when idle: a picture of the window must show what
// is there now, including what changed without a message. Cleared by every frame, and set
// again by a frame that left its drawing to the next.
extern int drawNextFrame;
// A frame whose messages and update took more processor time than this (seconds) leaves
// its drawing to the next frame, which draws whatever else it finds: opening a large
// project builds and lays out thousands of widgets in one frame, and drawing them too
// would freeze the window for the sum of both, while the next frame draws them anyway.
const double frameHeavyDrawDefer = 0.2;
// Whether a message was delivered, a widget marked dirty or a layout asked for since the
// last drawn frame.
int frameChangedSinceDrawn();

void pluginMaintain();
void render();
// One frame's first half without polling, geometry or drawing; nothing calls it.
void mainLoop();
// One whole frame; returns 0 when a close request ended it before drawing.
int mainFrame();
// Forgets the last seen window geometry, so the next frame treats it as new.
void mainFrameResetGeometry();

// ---------------------------------------------------------------------------
// Program
// ---------------------------------------------------------------------------

// Steps 1 to 15 of start-up, up to the first frame.
void mainStartup(int argc, char** argv);
// Frames until a close request.
void mainRunLoop();
// Plug-in shutdown, window, saved variables; returns the exit status.
int mainShutdown();

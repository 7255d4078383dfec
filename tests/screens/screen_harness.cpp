// screen_harness.cpp: the tree, the frame's start-up and loop, and the readers of the
// screen harness.
#include "screen_harness.h"

#include <GL/gl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "_kin.h"
#include "kin_export_job.h"
#include "kin_threadpool.h"
#include "main.h"
#include "read_all.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztrace.h"
#include "ztime.h"
#include "zui.h"

// After GoogleTest and the project's headers: Xlib's macros (None, Bool, ...) break them.

namespace fs = std::filesystem;

namespace {

double now() { return zTimeNow(); }

int queueEmpty() {
    if (zMsgMutex) zMsgMutex(1);
    int empty = zMsgRead == zMsgWrite;
    if (zMsgMutex) zMsgMutex(0);
    return empty;
}

int poolIdle() {
    if (!g_pThreadPool) return 1;
    g_pThreadPool->lockTaskList();
    int n = g_pThreadPool->taskCount(nullptr, nullptr, nullptr);
    g_pThreadPool->unlockTaskList();
    return n == 0;
}

}  // namespace

bool ScreenHarness::start(const std::vector<std::string>& args, const std::string& localCfg) {
    // The frame starts once per process; the programs' main runs each test in a process of
    // its own (forked_tests.h).
    static int startedBefore = 0;
    if (startedBefore++) {
        ADD_FAILURE() << "the frame starts once per process: one start per test";
        return false;
    }
    root = dir.path;
    home = root + "/home";
    fs::create_directories(home);
    fs::create_directories(root + "/bin");
    fs::copy(KIN_BUILD_CORE, root + "/core", fs::copy_options::recursive);
    fs::create_directory_symlink(KIN_BUILD_PLUGIN, root + "/kin");
    // The first-start greeting would lie over the plots that tests look at.
    std::ofstream(root + "/core/local.cfg") << "Kin_skipTutorial = 1\n" << localCfg;
    setenv("HOME", home.c_str(), 1);
    std::vector<std::string> text = {root + "/bin/kinetics"};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The trace log opens in the per-user folder of the plug-in that runs at its first line.
    zUserLocalConfigure("kin", 0);
    // The display server may still be resetting after the previous test program.
    for (int attempt = 0; attempt < 50 && !zglfwInitialize(); attempt++) usleep(100000);
    mainStartup((int)text.size(), argv.data());
    started = true;
    double limit = now() + kHangSeconds;
    while (now() < limit && strcmp(curPlugin, "kin")) frame();
    return !strcmp(curPlugin, "kin") && settle();
}

void ScreenHarness::send(const char* fmt, ...) {
    char text[ZMSG_TEXT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    zMsgQueue("%s", text);
}

void ScreenHarness::key(const char* which) {
    zglfwTouchLastActivity();
    send("type=KeyDown which='%s'", escapeQuotes(which, 1));
    send("type=Key which='%s'", escapeQuotes(which, 1));
}

bool ScreenHarness::frame() {
    double cpu0 = zTimeThreadCpuSeconds(), wall0 = now();
    int running = mainFrame();
    longestFrameCpu = std::max(longestFrameCpu, zTimeThreadCpuSeconds() - cpu0);
    longestFrameWall = std::max(longestFrameWall, now() - wall0);
    return running != 0;
}

bool ScreenHarness::settle(double seconds) {
    // Settling draws as for a user at work: an idle plug-in skips frames, and a button sends
    // its select message only when it draws, so the queue would look empty too soon.
    zglfwTouchLastActivity();
    double limit = now() + seconds;
    while (now() < limit) {
        if (!frame()) return false;
        // A heavy frame leaves its drawing to the next, and a button sends its message
        // when it draws.
        // An export writes and draws its figures on a thread of its own; its end is a message.
        if (queueEmpty() && !drawNextFrame && !kin::simulationsPending() && !globalFit.busy && poolIdle() &&
            !kinExportPending())
            return true;
    }
    return false;
}

void ScreenHarness::runFor(double seconds) {
    double limit = now() + seconds;
    while (now() < limit && frame()) {
    }
}

int ScreenHarness::stop() {
    if (!started) return 0;
    started = false;
    return mainShutdown();
}

ScreenHarness::~ScreenHarness() { stop(); }

ZUI* ScreenHarness::widget(const char* name) { return ZUI::zuiFindByName(name); }

std::string ScreenHarness::prop(const char* name, const char* key) {
    ZUI* z = widget(name);
    if (!z || !z->has(key)) return "";
    const char* v = z->getS(key, "");
    return v ? v : "";
}

int ScreenHarness::propI(const char* name, const char* key, int dflt) {
    ZUI* z = widget(name);
    return z ? z->getI(key, dflt) : dflt;
}

std::string ScreenHarness::userFile(const char* name) { return readAll((fs::path(home) / ".kin" / name).string()); }

double ScreenHarness::cpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

ScreenShot ScreenHarness::screenshot(const std::string& ppmPath) {
    // An idle frame would leave the last drawn picture on the screen, and one drawing only
    // what changed would draw nothing: tests look at what the whole tree draws.
    drawNextFrame = 1;
    ZUI::postLayoutRender = 1;
    frame();
    // The display server shows a swap only once the renderer has finished it; read
    // before that and the picture is of an earlier frame.
    glFinish();
    return grabScreen(ppmPath);
}

ZUI* screenMessageBox(const char* title) {
    ZUI* root = ZUI::zuiFindByName("root");
    for (ZUI* z = root ? root->headChild : nullptr; z; z = z->nextSibling) {
        if (z->hidden || !z->name) continue;
        ZUI* t = ZUI::zuiFindByName((std::string(z->name) + "/dlgTitle").c_str());
        if (t && t->isS("text", title)) return z;
    }
    return nullptr;
}

int screenMessageBoxCount(const char* title) {
    int n = 0;
    ZUI* root = ZUI::zuiFindByName("root");
    for (ZUI* z = root ? root->headChild : nullptr; z; z = z->nextSibling) {
        if (z->hidden || !z->name) continue;
        ZUI* t = ZUI::zuiFindByName((std::string(z->name) + "/dlgTitle").c_str());
        n += t && t->isS("text", title);
    }
    return n;
}

std::string screenMessageBoxText(ZUI* box) {
    if (!box) return "";
    // A text of more than 512 characters is shown in the big box's own text widget.
    ZUI* t = ZUI::zuiFindByName((std::string(box->name) + "/messageBoxText").c_str());
    if (!t) t = ZUI::zuiFindByName((std::string(box->name) + "/messageBoxTextDialogBig").c_str());
    return t ? t->getS("text", "") : "";
}

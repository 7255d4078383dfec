// The program as a person runs it (under xvfb-run): started three folders below
// its core folder, looked at, driven by keys sent to its window, and quit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "screen_grab.h"
#include "read_all.h"
#include "run_program.h"

// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

void key(const char* name) {
    pid_t pid = startProgram({"xdotool", "key", name}, getenv("HOME") ? getenv("HOME") : "/", "/dev/null");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(finishProgram(pid), 0) << name;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// True when text holds a line "[yyyymmdd hh:mm:ss] " followed by line.
bool hasStampedLine(const std::string& text, const std::string& line) {
    const std::string pattern = "[dddddddd dd:dd:dd] ";
    size_t n = pattern.size();
    for (size_t at = text.find("] " + line + "\n"); at != std::string::npos; at = text.find("] " + line + "\n", at + 1)) {
        size_t begin = at + 2 - n;
        if (at + 2 < n || (begin > 0 && text[begin - 1] != '\n')) continue;
        bool ok = true;
        for (size_t i = 0; i < n; i++)
            ok = ok && (pattern[i] == 'd' ? isdigit((unsigned char)text[begin + i]) != 0 : pattern[i] == text[begin + i]);
        if (ok) return true;
    }
    return false;
}

bool waitFor(const fs::path& file, const std::string& text, double seconds = kHangSeconds) {
    for (int i = 0; i < (int)(seconds * 20); i++) {
        if (readAll(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// True when a top-level window of the display is titled title.
bool hasWindowTitled(const std::string& title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    bool found = false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; i++) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name) {
                found = title == name;
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

// A scratch tree with a copy of the build's core folder and the program linked
// three folders below it; HOME is a folder of the tree.
struct ProgramRun : ::testing::Test {
    ScratchFolder dir;
    fs::path root, home, exe;
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        root = dir.path;
        home = root / "home";
        fs::create_directories(home);
        fs::create_directories(root / "a/b/c");
        exe = root / "a/b/c/kinetics";
        fs::create_symlink(KINETICS_EXE, exe);
    }
    void copyCore() {
        fs::copy(KINETICS_CORE, root / "core", fs::copy_options::recursive);
    }
};

}  // namespace

TEST_F(ProgramRun, StartsDrawsAndQuitsByKeys) {
    copyCore();
    // A key binding from the options: delta and scale given, only delta applies.
    // A "key_" option for a key with a default binding loses to the default.
    std::ofstream(root / "core/local.cfg") << "Kin_drawZ = 3.5\nkey_q = type=SetVar key=Kin_drawZ delta=1 scale=10\n"
                                              "key_f1 = type=SetVar key=Kin_drawZ val=99\n";
    fs::path log = root / "out.txt", trace = home / ".kin/trace.txt";
    pid_t pid = startProgram({exe.string()}, home.string(), log.string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor(trace, "_kin startup")) << readAll(log);

    // The window at its default place shows the root panel's colour and the plug-in
    // button row; the screen outside the window stays black. Start-up asks the Python
    // interpreters it finds before the first frame, which takes seconds where one of them
    // is a wrapper script, so the screen is looked at until the window is drawn.
    const char* keep = getenv("KIN_SCREENSHOT");
    int panel = 0, button = 0, black = 0;
    for (int tries = 0; tries < 60 && (panel <= 1000 || button <= 10); tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ScreenShot shot = grabScreen(keep ? keep : (root / "shot.ppm").string());
        ASSERT_GT(shot.w, 0);
        panel = button = black = 0;
        for (int y = 0; y < shot.h; y += 4)
            for (int x = 0; x < shot.w; x += 4) {
                const unsigned char* p = shot.at(x, y);
                if (p[0] == 0x20 && p[1] == 0x24 && p[2] == 0x30) panel++;
                if (p[2] > 0x60 && p[2] > p[0] + 0x20) button++;
                if (!p[0] && !p[1] && !p[2]) black++;
            }
    }
    EXPECT_GT(panel, 1000);
    EXPECT_GT(button, 10);
    EXPECT_GT(black, 1000);

    // With no window manager the first key after start-up can reach the window before
    // it holds the focus and be lost; a second reset is harmless.
    key("F11");
    key("F11");
    key("q");
    key("F1");
    key("alt+x");
    ASSERT_EQ(finishProgram(pid), 0) << readAll(log);

    std::string t = readAll(trace);
    for (const char* line : {"Entered main...", "Configuration options have been loaded.", "Entering main loop...",
                             "Leaving main..."})
        EXPECT_TRUE(hasStampedLine(t, line)) << line;
    size_t first = t.find("begin shutdown...");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(t.find("begin shutdown...", first + 1), std::string::npos);   // the plug-in shuts down once
    EXPECT_EQ(readAll(home / ".kin/windowpos.txt"), "100\n100\n1024\n700\n");
    // 3.5 from "local.cfg", then the key's delta of 1 (its scale ignored).
    std::string vars = readAll(home / ".kin/varslastquit.txt");
    size_t at = vars.find("Kin_drawZ = ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_DOUBLE_EQ(strtod(vars.c_str() + at + 12, nullptr), 4.5);
    EXPECT_NE(readAll(home / ".kin/varslastquit.c.txt").find("Kin_drawZ"), std::string::npos);
}

TEST_F(ProgramRun, WithoutCoreFolderExitsWithTheAssertion) {
    fs::path log = root / "out.txt";
    pid_t pid = startProgram({exe.string()}, home.string(), log.string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finishProgram(pid), 1);
    EXPECT_NE(readAll(log).find("assert failed: 'ERROR: main.zui not found in findFolders() search!' at mirncore/main"),
              std::string::npos)
        << readAll(log);
}

TEST_F(ProgramRun, CoreWithoutRootScreenExitsWithTheAssertion) {
    copyCore();
    fs::remove(root / "core/main.zui");
    fs::path log = root / "out.txt";
    pid_t pid = startProgram({exe.string()}, home.string(), log.string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finishProgram(pid), 1);
    EXPECT_NE(readAll(log).find("zWildcardFileExists(mirnCorePath(\"main.zui\"))"), std::string::npos) << readAll(log);
}

TEST_F(ProgramRun, CommandLineNeverChoosesThePluginAndUserFilesCanStayLocal) {
    copyCore();
    // The command-line key keeps its minus, so only the files choose the plug-in;
    // "ignoreUserLocal" keeps the per-user files in the parent of the core folder.
    std::ofstream(root / "core/local.cfg") << "startupPlugin = nothere\nignoreUserLocal = 1\n";
    fs::path log = root / "out.txt", trace = root / "trace.txt";
    pid_t pid = startProgram({exe.string(), "-startupPlugin=_kin"}, home.string(), log.string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor(trace, "Entering main loop")) << readAll(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    key("alt+x");
    ASSERT_EQ(finishProgram(pid), 0) << readAll(log);
    std::string t = readAll(trace);
    EXPECT_NE(t.find("Queuing message to start with plugin 'nothere'..."), std::string::npos);
    EXPECT_EQ(t.find("_kin startup"), std::string::npos);   // an unknown plug-in stays pending
    EXPECT_EQ(t.find("copyPixels"), std::string::npos);     // no dirty rectangles: undecided, silent
    EXPECT_TRUE(fs::exists(root / "windowpos.txt"));
    EXPECT_FALSE(fs::exists(home / ".nothere"));
}

TEST_F(ProgramRun, RunsPastAFileSizeLimitWithItsVersionInTheTitle) {
    copyCore();
    fs::path log = root / "out.txt";
    std::string exePath = exe.string(), homeEnv = "HOME=" + home.string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Every file, the log and the trace among them, stops growing at 512 bytes.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(90);
        struct rlimit small = {512, 512};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(91);
        signal(SIGXFSZ, SIG_DFL);
        putenv(homeEnv.data());
        execl(exePath.c_str(), exePath.c_str(), (char*)nullptr);
        _exit(92);
    }
    const std::string title = "Kinetics Workbench v11.1.0";
    bool shown = false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !shown && !ended; i++) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        shown = hasWindowTitled(title);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "killed by the file-size signal";
    EXPECT_FALSE(ended) << "ended with status " << status;
    EXPECT_TRUE(shown) << "no window titled " << title;
}

// python_fixture.h: what the plotting-bridge tests share: a home folder and a PATH of the
// test's own (restored afterwards), the plug-in folder with the real scripts, an
// interpreter that has matplotlib, and a check that an EPS figure draws something.
#pragma once

#include <gtest/gtest.h>
#include <FreeImage.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/read_all.h"
#include "../common/scratch_folder.h"
#include "kin_hooks.h"
#include "kin_python.h"
#include "zhashtable.h"
#include "zplatform.h"
#include "ztrace.h"

namespace pyfix {

inline std::string envOr(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

// The source tree's plug-in folder, which holds the scripts in "python".
inline std::string pluginFolder() {
    return envOr("KIN_TEST_DATA") + "/../plug_tevrol/kin";
}

inline bool runs(const std::vector<std::string>& command) {
    std::vector<const char*> argv;
    for (const std::string& s : command) argv.push_back(s.c_str());
    argv.push_back(nullptr);
    int status = zPlatformSystem(argv.data(), "/dev/null");
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder holding a "python3" that can import matplotlib: the system's first, then the
// one on PATH; empty when there is none.
inline std::string matplotlibFolder() {
    std::vector<std::string> candidates = {"/usr/bin"};
    std::string path = envOr("PATH");
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) candidates.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& folder : candidates) {
        struct stat st;
        std::string program = folder + "/python3";
        if (stat(program.c_str(), &st) == 0 && runs({program, "-c", "import matplotlib"})) return folder;
    }
    return "";
}

// The plotting bridge finds no interpreter while this lives: PATH is a folder without one
// and the system's folders are not searched.
struct NoPlotter {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    const char* system = pythonSystemFolders;
    explicit NoPlotter(const ScratchFolder& dir) {
        setenv("PATH", dir.path.c_str(), 1);
        pythonSystemFolders = "";
        pythonForget();
    }
    ~NoPlotter() {
        setenv("PATH", path.c_str(), 1);
        pythonSystemFolders = system;
        pythonForget();
    }
};

// The frame's option naming the plug-in folder, and a file within that folder.
inline const char* framePluginPathVariable() {
    return "pluginPath_kin";
}
inline const char* framePluginPath(const char* name) {
    static std::string path;
    path = std::string(kinUserOptions().getS(framePluginPathVariable(), "")) + "/" + (name ? name : "");
    return path.c_str();
}

// The test's home (per-user folder home/.kin) and PATH; the bridge starts afresh.
struct BridgeHome {
    ScratchFolder dir;
    std::string home, savedHome = envOr("HOME"), savedPath = envOr("PATH");
    std::string savedPlugin;
    int hadPlugin;
    // Without the screens the fixture plays the frame's side of the plug-in folder.
    bool playsFrame = false;
    const char* savedSystemFolders = pythonSystemFolders;

    BridgeHome() {
        // The trace log opens at its first line, in the folder that is per-user then: the
        // test's working folder, not this home, which goes with the test.
        trace("plotting bridge test\n");
        home = dir.file("home");
        mkdir(home.c_str(), 0777);
        setenv("HOME", home.c_str(), 1);
        zUserLocalConfigure("kin", 0);
        playsFrame = !kinHooks.pluginPathVariable;
        if (playsFrame) {
            kinHooks.pluginPathVariable = framePluginPathVariable;
            kinHooks.pluginPath = framePluginPath;
        }
        ZHashTable& options = kinUserOptions();
        hadPlugin = options.has(kinPluginPathVariable());
        if (hadPlugin) savedPlugin = options.getS(kinPluginPathVariable(), "");
        options.putS(kinPluginPathVariable(), pluginFolder().c_str());
        pythonForget();
    }
    ~BridgeHome() {
        pythonSystemFolders = savedSystemFolders;
        pythonForget();
        setenv("HOME", savedHome.c_str(), 1);
        setenv("PATH", savedPath.c_str(), 1);
        ZHashTable& options = kinUserOptions();
        if (hadPlugin) options.putS(kinPluginPathVariable(), savedPlugin.c_str());
        else options.putS(kinPluginPathVariable(), nullptr);
        if (playsFrame) {
            kinHooks.pluginPathVariable = nullptr;
            kinHooks.pluginPath = nullptr;
        }
    }
    // Writes a file in the home folder.
    void homeFile(const char* name, const std::string& text) { std::ofstream(home + "/" + name) << text; }
    std::string userFile(const char* name) { return readAll(home + "/.kin/" + name); }
    // The trace log since this home was made.
    std::string traceLog() { return readAll(traceAt).substr(traceFrom); }
    std::string traceAt = std::filesystem::absolute("trace.txt").string();
    size_t traceFrom = readAll(traceAt).size();
};

// Renders eps with ghostscript into a PNG beside it and counts the coloured pixels: the
// curves, points and colour maps, which the scripts draw in colour while axes, ticks and
// labels are black. -1 when ghostscript or the PNG reader failed.
inline long colouredPixels(const std::string& eps) {
    std::string png = eps + ".png";
    if (!runs({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r60", "-sDEVICE=png16m",
               "-sOutputFile=" + png, eps}))
        return -1;
    FIBITMAP* image = FreeImage_Load(FIF_PNG, png.c_str(), 0);
    if (!image) return -1;
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(image);
    long coloured = 0;
    for (unsigned y = 0; rgb && y < FreeImage_GetHeight(rgb); y++) {
        BYTE* row = FreeImage_GetScanLine(rgb, (int)y);
        for (unsigned x = 0; x < FreeImage_GetWidth(rgb); x++) {
            int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
            coloured += hi - lo > 60;
        }
    }
    if (rgb) FreeImage_Unload(rgb);
    FreeImage_Unload(image);
    return coloured;
}

// The text ghostscript finds on the figure's page (legend, labels and tick numbers, one
// line of the page a line).
inline std::string pageText(const std::string& eps) {
    std::string out = eps + ".text";
    if (!runs({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite", "-sOutputFile=" + out, eps}))
        return "(no text: ghostscript failed)";
    return readAll(out);
}

// Skips the calling test unless the real scripts can run; otherwise the bridge is set up
// to find the interpreter through the home's ".profile".
#define PYFIX_REQUIRE_MATPLOTLIB(home)                                                     \
    do {                                                                                   \
        std::string folder_ = pyfix::matplotlibFolder();                                   \
        if (folder_.empty()) GTEST_SKIP() << "no python3 with matplotlib";                 \
        if (!pyfix::runs({"gs", "--version"})) GTEST_SKIP() << "no ghostscript";           \
        (home).homeFile(".profile", "export PATH=\"" + folder_ + ":$PATH\"\n");            \
        ASSERT_EQ(pythonInitialize(), 1);                                                  \
    } while (0)

}  // namespace pyfix

// main_startup.cpp: the program's start-up up to the first frame, the loop, and the
// order of shutdown.
#include <GL/gl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "zcmdparse.h"
#include "zconsole.h"
#include "zfilereplace.h"
#include "zglfont.h"
#include "zglfw3tools.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zplugin.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_framecopy.h"
#include "zvars.h"
#include "zwildcard.h"

// Brings the program from its command line to a first frame that is ready to draw, runs frames
// until one reports the end, then takes everything down. Options come first, because the plug-in
// choice, the window size and the font all read them; the window follows, and its scaling factor
// sets the font size. The first plug-in is only asked for by a queued message, so it starts inside
// the frame loop. Shutdown runs the plug-in's own shutdown while widgets and window still exist.
const char* const programTitle = "Kinetics Workbench";
const char* const programVersion = "v11.1.0";

// Calling __assert_fail directly keeps the check in builds with NDEBUG, and it ends the process,
// so code after a mainFail can rely on the condition.
#define mainFail(text) __assert_fail(text, "mirncore/main", __LINE__, __func__)

namespace {

// The interface font; the option "controlsFont" names another file.
const char* const kDefaultControlsFont = "DejaVuSans.ttf";

ZHashTable commandLine(64);
// Owns the characters startupPlugin points to; changing this string later would leave that pointer
// dangling.
std::string startupPluginName;
char workingFolder[512];

struct DefaultKey {
    const char* key;
    const char* msg;
};
const DefaultKey kDefaultKeys[] = {
    {"escape", "type=QuitApp"},
    {"alt_x", "type=QuitApp"},
    {"alt_z", "type=ZUISet key=hidden toggle=1 toZUI=fpsGraph"},
    {"alt_w", "type=ResetWindow"},
    {"f11", "type=ResetWindow"},
    {"f1", "type=ToggleConsole"},
    {"f2", "type=ZProfToggle"},
    {"f3", "type=ZProfResetAvg"},
    {"f4", "type=ZProfDump"},
};

// One leading underscore is dropped, so "_abc" selects "abc". With no name configured, the first
// plug-in the enumeration yields is taken; with none at all, startupPlugin stays null.
void chooseStartupPlugin() {
    const char* opt = options.getS("startupPlugin", "");
    if (opt[0] == '_') opt++;
    if (opt[0]) {
        startupPluginName = opt;
    } else {
        int i = -1;
        ZHashTable* exports = nullptr;
        if (zPluginEnum(i, exports)) startupPluginName = exports->getS("name", "");
    }
    startupPlugin = startupPluginName.empty() ? nullptr : startupPluginName.c_str();
}

void openWindow() {
    if (!zglfwInitialize()) {
        trace("No window system: the program cannot open its window.\n");
        fprintf(stderr, "No window system: the program cannot open its window.\n");
        // _exit skips static destructors and the normal shutdown, which would otherwise run on an
        // interface that was never built.
        _exit(1);
    }
    int w = 1024, h = 700;
    if (options.getI("fullscreen", 0)) {
        bFullScreen = 1;
        zglfwGetFullScreenSize(w, h);
    }
    std::string title = std::string(programTitle) + " " + programVersion;
    zglfwCreateWindow(w, h, title.c_str(), bFullScreen != 0);
    if (!zglfwWindowInitialized()) {
        trace("The window could not be created.\n");
        fprintf(stderr, "The window could not be created.\n");
        _exit(1);
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ZUI_SCALING = zglfwGetScalingFactor();
}

// Frees every widget and queued message, so that the process ends with nothing
// allocated by the interface (the leak checker sees a clean exit).
void freeInterface() {
    // The pointers are collected before any widget dies, so the walk does not depend on the name
    // table staying unchanged. Every immortal flag is cleared before the first die().
    std::vector<ZUI*> all;
    for (int i = 0; i < ZUI::zuiByNameHash.size; i++) {
        if (ZUI::zuiByNameHash.getKey(i)) all.push_back((ZUI*)ZUI::zuiByNameHash.getValp(i));
    }
    for (ZUI* z : all) z->putI("immortal", 0);
    for (ZUI* z : all)
        if (!z->getI("dead", 0)) z->die();
    ZUI::zuiGarbageCollect();
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

void saveVariables(const std::string& path, int declarations) {
    if (zVarsSave(path.c_str(), declarations)) return;
    // errno is read straight after the failed save, before trace can overwrite it.
    std::string reason = zFileWriteErrorText(errno);
    trace("ERROR: the variables could not be saved to %s: %s\n", path.c_str(), reason.c_str());
}

}  // namespace

// Returns nonzero once a font is registered under name. The default file is tried once only: if it
// was the chosen one and failed, the result is 0 without a retry.
int loadControlsFont(const char* name, float size, int firstCode, int lastCode) {
    std::string chosen = options.getS("controlsFont", kDefaultControlsFont);
    if (zglFontLoad(name, std::string(mirnCorePath(chosen.c_str())).c_str(), size, firstCode, lastCode)) return 1;
    if (chosen == kDefaultControlsFont) return 0;
    // Unregistered, the font would leave every text drawn in it blank.
    trace("font: controlsFont '%s' could not be loaded; %s stands in for it as %s\n", chosen.c_str(),
          kDefaultControlsFont, name);
    return zglFontLoad(name, std::string(mirnCorePath(kDefaultControlsFont)).c_str(), size, firstCode, lastCode);
}

void mainStartup(int argc, char** argv) {
    // Past a file-size limit a write is to fail and be reported, not end the program.
    signal(SIGXFSZ, SIG_IGN);
    zCmdParseCommandLine(argc, argv, &commandLine);
    findFolders(argc > 0 ? argv[0] : "");
    loadOptionsConfigFile();
    // Copied after the configuration files are loaded, so a command-line value replaces a file's
    // value for every later read, such as startupPlugin or fullscreen.
    options.copyFrom(commandLine);
    char* dump = options.dumpToString();
    if (dump) printf("%s\n", dump);
    delete[] dump;
    chooseStartupPlugin();
    // curPlugin is still empty here, so this configures the user folder from startupPlugin and
    // must follow its choice.
    userLocalRefresh();

    zconsoleCreate();
    zconsolePositionAt(0, 0, 800, 1000);
    trace("Console created...\n");
    char* cmd = commandLine.dumpToString();
    trace("Command Line Options:\n%s\n", cmd ? cmd : "");
    delete[] cmd;
    trace("mirnCore folder is %s\n", mirnCoreFolder);
    trace("optionsFolder is %s\n", optionsFolder);
    trace("userLocalData is %s\n", getUserLocalAppFolder(0));
    trace("userSharedData is %s\n", getUserLocalAppFolder(0));
    trace("Entered main...\n");
    trace("Configuration options have been loaded.\n");

    // Until this is set, the queue is used without a lock.
    zMsgMutex = msgQueueMutexFunc;
    zglFontSetTTFSearchPaths("./;./core/;../mirncore/;../;../..;art/fonts/;./fonts/;../Resources/core");

    openWindow();
    trace("Reading window position...\n");
    readWindowPos();
    readConsolePos();
    trace("Setting up glfw callbacks...\n");
    zglfwRegisterCallbacks();
    zglfwRegisterMouseCallbacks(zMouseMsgButtonHandler, zMouseMsgMotionHandler, zMouseScrollHandler);

    zMsgQueue("type=WindowPos_Load");
    for (const DefaultKey& k : kDefaultKeys) ZUI::zuiBindKey(k.key, k.msg);
    zMsgSetHandler("default", defaultDispatch);
    zMsgQueue("type=WindowPos_Load");

    std::string parent = std::string(optionsFolder) + "/..";
    if (chdir(parent.c_str()) != 0 || !getcwd(workingFolder, sizeof workingFolder)) workingFolder[0] = 0;

    // Kept as a string because mirnCorePath returns one static buffer, which loading the font
    // below overwrites before the path is used again.
    std::string mainZui = mirnCorePath("main.zui");
    trace("From folder %s, will check to see if %s exists...\n", workingFolder, mainZui.c_str());
    // The folder is tested first: an empty one would make the path "/main.zui", a file at the root
    // of the disk.
    int exists = mirnCoreFolder[0] && zWildcardFileExists(mainZui.c_str());
    trace(exists ? "Yes.\n" : "No!\n");
    if (!exists) mainFail("zWildcardFileExists(mirnCorePath(\"main.zui\"))");

    trace("Loading fonts, processing ZUI file '%s'...\n", mainZui.c_str());
    // The size follows the display: a scaling of 2 gives 20.
    loadControlsFont("controls", ZUI_SCALING * 10, 1, 255);
    ZUI::zuiExecuteFile(mainZui.c_str(), nullptr);

    zMsgQueue("type=BuildPluginChoiceButton");
    trace("Queuing message to start with plugin '%s'...\n", startupPlugin ? startupPlugin : "(null)");
    // The first frame's dispatch only stores the name in newPlugin; pluginMaintain runs earlier in
    // the frame, so the plug-in starts in the second one. An empty name is ignored by the handler.
    zMsgQueue("type=PluginChange which=%s", startupPlugin ? startupPlugin : "");
    trace("Entering main loop...\n");
}

// The body is empty because mainFrame does its own waiting when idle; it returns 0 only when a
// close request stands after the plug-in was asked.
void mainRunLoop() {
    while (mainFrame()) {
    }
}

int mainShutdown() {
    trace("Shutdown the plugin...\n");
    // curPlugin is empty if the program closes before the first switch.
    if (curPlugin[0] && zPlugins) {
        if (ZHashTable* exports = (ZHashTable*)zPlugins->getp(curPlugin))
            if (void (*f)() = (void (*)())exports->getp("shutdown")) f();
    }
    freeInterface();
    zuiFrameCopyRelease();
    zglfwDestroyWindow();
    std::string plain = getUserLocalFilespec("varslastquit.txt", 0);
    std::string source = getUserLocalFilespec("varslastquit.c.txt", 0);
    // Saved after the plug-in's shutdown, so values it sets there are included.
    saveVariables(plain, 0);
    saveVariables(source, 1);
    zconsoleFree();
    trace("Leaving main...\n");
    return 0;
}

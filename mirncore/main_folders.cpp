// main_folders.cpp: where the program finds its core folder and options, and the
// paths of core and plug-in files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main.h"
#include "zconfig.h"
#include "zfilespec.h"
#include "zplatform.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zui.h"
#include "zvars.h"

// Assertions of this module name it by its source path.
#define mainFail(text) __assert_fail(text, "mirncore/main", __LINE__, __func__)

ZHashTable options(64);
char optionsFolder[512];
char mirnCoreFolder[512];
const char* startupPlugin = nullptr;
char curPlugin[64];
char newPlugin[64];
int bFullScreen = 0;

namespace {

const int kFolderLevels = 25;   // the start folder and 24 above it

// Copies text into a fixed buffer; an over-long text leaves the buffer empty
// rather than naming some other folder.
void copyInto(char* dst, size_t size, const std::string& text) {
    if (text.size() < size) memcpy(dst, text.c_str(), text.size() + 1);
    else dst[0] = 0;
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the working folder into dst; empty when it does not fit.
void storeWorkingFolder(char* dst, size_t size) {
    if (!getcwd(dst, size)) dst[0] = 0;
}

// Steps 2 to 4 of the search from the relative folder start. Returns 1 with the
// working folder at the core folder when one was found.
int searchFrom(std::string start) {
    std::string rel = start;
    for (int level = 0; level < kFolderLevels; level++) {
        if (isFile(rel + "core/options.cfg")) {
            if (chdir((rel + "core").c_str()) != 0) return 0;
            storeWorkingFolder(optionsFolder, sizeof optionsFolder);
            if (isFile("main.zui")) {
                copyInto(mirnCoreFolder, sizeof mirnCoreFolder, optionsFolder);
            } else if (isFile("../../mirncore/main.zui")) {
                copyInto(mirnCoreFolder, sizeof mirnCoreFolder, std::string(optionsFolder) + "/../../mirncore/");
            }
            return 1;
        }
        std::string parent = "../" + rel;
        char here[512], above[512];
        // At the top of the tree ".." is the folder itself: no level is left.
        if (realpath(rel.c_str(), here) && realpath(parent.c_str(), above) && !strcmp(here, above)) {
            trace("ERROR: cannot go up one level in findFolders search for options.cfg, current dir is [%s]", here);
            return 0;
        }
        if (!isFolder(parent)) mainFail("ERROR: options.cfg not found in findFolders() search!");
        rel = parent;
    }
    return 0;
}

}  // namespace

void findFolders(const char* exePath) {
    mirnCoreFolder[0] = 0;
    optionsFolder[0] = 0;
    std::string exe = exePath ? exePath : "";
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos && chdir(exe.substr(0, slash + 1).c_str()) != 0) {
        mainFail("ERROR: main.zui not found in findFolders() search!");
    }
    char start[512];
    storeWorkingFolder(start, sizeof start);
    int found = searchFrom("./");
    if (!found && !mirnCoreFolder[0]) {
        // An application bundle keeps its core folder among its resources.
        // Only where there is one: outside a bundle the retry would only fail on its
        // first missing folder instead of reporting that no core folder exists.
        if (chdir(start) == 0 && isFolder("../Resources/")) found = searchFrom("../Resources/");
    }
    if (!found) mainFail("ERROR: main.zui not found in findFolders() search!");
    if (chdir("..") != 0) mainFail("ERROR: main.zui not found in findFolders() search!");
}

void loadOptionsConfigFile() {
    static const char* const files[] = {"default.cfg", "options.cfg", "local.cfg"};
    for (const char* f : files) {
        std::string path = std::string(optionsFolder) + "/" + f;
        zConfigLoadFile(path.c_str(), &options);
    }
    ZRegExp keyOption("^key_([a-zA-Z0-9]+)");
    for (int i = 0; i < options.size; i++) {
        const char* key = options.getKey(i);
        if (!key) continue;
        std::string k = key;
        std::string value = options.getS(k.c_str(), "");
        if (ZVarPtr* v = zVarsLookup(k.c_str())) v->setFromDouble(strtod(value.c_str(), nullptr));
        if (keyOption.test(k.c_str())) {
            std::string name = keyOption.get(1);
            ZUI::zuiBindKey(name.c_str(), value.c_str());
        }
    }
}

void userLocalRefresh() {
    zUserLocalConfigure(curPlugin[0] ? curPlugin : startupPlugin, options.getI("ignoreUserLocal", 0));
}

char* mirnCorePath(const char* name) {
    static char path[512];
    copyInto(path, sizeof path, std::string(mirnCoreFolder) + "/" + (name ? name : ""));
    trace("mirnCorePath returns %s\n", path);
    return path;
}

char* pluginPathVariable() {
    static char key[80];
    copyInto(key, sizeof key, std::string("pluginPath_") + curPlugin);
    return key;
}

char* pluginPath(const char* name) {
    static char path[512];
    const char* currentPlugPath = options.getS(pluginPathVariable(), nullptr);
    if (!(currentPlugPath && "Current plugin path is not set!"))
        mainFail("currentPlugPath && \"Current plugin path is not set!\"");
    copyInto(path, sizeof path, std::string(currentPlugPath) + "/" + (name ? name : ""));
    return path;
}

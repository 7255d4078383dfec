// kin_python.cpp: the bridge to the external plotting scripts: finding the interpreter,
// its versions, and running one script per plot.
#include "kin_python.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kin_hooks.h"
#include "zhashtable.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zregexp.h"
#include "ztrace.h"

// Set to 1 by pythonInitialize once its search and version check have run, and back to 0 by
// pythonForget. While it is 0, pythonPrepareRun refuses every run, whatever _pythonAvailable says.
int pythonInitialized = 0;
int _pythonAvailable = 0;
// The chosen interpreter's folder, kept with its trailing slash so that pythonProgram can append
// the name directly. Empty means that no folder was chosen.
char pythonPath[256] = "";
char pythonVersions[64] = "";
// Colon-separated like PATH, and tried last, after the start-up files' folders and PATH itself.
const char* pythonSystemFolders = "/usr/bin:/bin:/usr/local/bin";

namespace {

// The interpreter's name inside pythonPath: Debian installs only "python3"; a folder of
// an older installation may hold only "python".
char pythonName[16] = "python3";

// The order is the preference: a folder that holds both names yields "python3".
const char* const kInterpreterNames[] = {"python3", "python"};

int isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whatever exists and is not a folder counts. stat follows links, so a link to an interpreter is
// accepted and a dangling one is not. Execute permission is not looked at here; an interpreter
// that cannot run is turned down later, when importsMatplotlib starts it.
int isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The interpreter's name in folder, or null when it holds none.
const char* interpreterIn(const std::string& folder) {
    for (const char* name : kInterpreterNames)
        if (isFile(folder + "/" + name)) return name;
    return nullptr;
}

// Cuts text to size - 1 bytes and still ends it with a null, so size must be at least 1.
void copyText(char* dst, size_t size, const std::string& text) {
    snprintf(dst, size, "%s", text.c_str());
}

// Runs argv (null-ended) and waits; 1 when it exited with status 0.
int exitedCleanly(const char* const* argv, const char* log) {
    int status = zPlatformSystem(argv, log);
    // -1 is no wait status, so it is ruled out before the macros take the value apart. A program
    // ended by a signal counts as a failure too, since WIFEXITED is false for it.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Shows only that the program pythonProgram names can be started and ends with status 0; it says
// nothing about matplotlib.
int askVersion() {
    std::string program = pythonProgram();
    const char* argv[] = {program.c_str(), "--version", nullptr};
    int ok = exitedCleanly(argv, nullptr);
    trace("pythonIsAvailable: %s\n", ok ? "YES" : "NO");
    return ok;
}

// The choice the plug-in's own interpreter makes: pythonPath and matplotlib's folder.
void useOwnInterpreter(const std::string& folder) {
    const char* name = interpreterIn(folder);
    // The fallback "python" is the same one initPythonPath uses when it tests this folder, so the
    // program that passed the test is the program that gets run.
    copyText(pythonName, sizeof pythonName, name ? name : "python");
    copyText(pythonPath, sizeof pythonPath, folder + "/");
    trace("initPythonPath: using tevrol-local installation at %s.\n", folder.c_str());
    const char* mpl = getUserLocalFilespec(".matplotlib", 0);
    // matplotlib reads its configuration and cache folder from this variable. It is set in this
    // process's own environment, replacing a value already there, and child processes inherit it.
    if (mpl) setenv("MPLCONFIGDIR", mpl, 1);
}

// The folders of "export PATH=" lines that hold an interpreter, in the order the lines come.
std::vector<std::string> gStartupFolders;

// Empty pieces are dropped: "/usr/bin::/bin:" gives "/usr/bin" and "/bin". A shell would take an
// empty piece of PATH as the working folder, which is not searched here.
std::vector<std::string> splitFolders(const std::string& list) {
    std::vector<std::string> folders;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(':', start);
        std::string piece = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) folders.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return folders;
}

// Searches one start-up file; every folder of an "export PATH=" line that holds an
// interpreter is noted, the later lines to be tried first.
void searchStartupFile(const char* relative) {
    // The callers' names start with "../", so they mean files one level above the user-local
    // folder. Without such a folder the name is used as it stands, relative to the working folder.
    const char* found = getUserLocalFilespec(relative, 0);
    std::string path = found ? found : relative;
    if (!isFile(path)) {
        trace("  %s doesn't exist.\n", path.c_str());
        return;
    }
    std::ifstream in(path);
    if (!in) {
        trace("  %s exists but can't be read.\n", path.c_str());
        return;
    }
    ZRegExp exportLine("^export PATH=\"?(.+)\"?");
    for (std::string line; std::getline(in, line);) {
        // getline removes only the newline, so a file with CRLF line ends would leave a carriage
        // return on the last folder's name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!exportLine.test(line.c_str())) continue;
        std::string captured = exportLine.get(1);
        trace("  %s: found path command %s\n", path.c_str(), captured.c_str());
        std::vector<std::string> inLine;
        // The pieces are plain text with nothing expanded: "$PATH" or "~/bin" is looked up under
        // that literal name. The folders of the real PATH get their turn later, in initPythonPath.
        for (const std::string& piece : splitFolders(captured)) {
            const char* name = interpreterIn(piece);
            trace("  %s python here: %s\n", name ? "Found" : "NO", piece.c_str());
            if (name) inLine.push_back(piece);
        }
        // Inserting at the front puts later lines, and later files, first, while the folders of
        // one line keep their order. A line with /a:/b followed by a line with /c gives /c, /a,
        // /b.
        gStartupFolders.insert(gStartupFolders.begin(), inLine.begin(), inLine.end());
    }
}

// A figure needs matplotlib; an interpreter without it would fail every figure. Found, not
// imported: importing it takes a second at every start-up.
int importsMatplotlib(const std::string& program) {
    // find_spec returns None when the module is missing; "is None" is then True, and
    // sys.exit(True) ends with status 1. When it is found, sys.exit(False) ends with status 0,
    // which exitedCleanly turns into 1. An interpreter that lacks importlib.util fails with an
    // error and is rejected as well.
    const char* argv[] = {program.c_str(), "-c",
                          "import importlib.util, sys; sys.exit(importlib.util.find_spec('matplotlib') is None)",
                          nullptr};
    return exitedCleanly(argv, "/dev/null");
}

// Takes folder's interpreter when it imports matplotlib; 1 when taken.
int tryFolder(const std::string& folder, const char* from) {
    // One name per folder is tried: if its python3 lacks matplotlib, a "python" beside it is not
    // tested.
    const char* name = interpreterIn(folder);
    if (!name) return 0;
    std::string program = folder + "/" + name;
    if (!importsMatplotlib(program)) {
        trace("  %s (%s) cannot import matplotlib\n", program.c_str(), from);
        return 0;
    }
    // Name and folder change together and only after the test has passed, so a rejected folder
    // leaves the current choice untouched.
    copyText(pythonName, sizeof pythonName, name);
    copyText(pythonPath, sizeof pythonPath, folder + "/");
    trace("  ** Using %s (%s) for python.\n", program.c_str(), from);
    return 1;
}

// Set by the search when no interpreter it found imports matplotlib.
int gNoMatplotlib = 0;

}  // namespace

int pluginFolderKnown() {
    if (kinUserOptions().has(kinPluginPathVariable())) return 1;
    // A frame without the plug-in's folder runs without its screens (and scripts).
    trace("Plugin folder option %s is not set: the plotting scripts cannot be found\n", kinPluginPathVariable());
    return 0;
}

// With no folder chosen, the bare name "python3" is returned and pythonName is not consulted.
std::string pythonProgram() {
    if (!pythonPath[0]) return "python3";
    return std::string(pythonPath) + pythonName;
}

// Returns a static buffer that the next successful call overwrites, or null when neither folder
// exists. Only the folder's existence is checked here; whether it holds a usable interpreter is
// for initPythonPath to find out.
char* getTevrolPythonPath() {
    static char folder[512];
    if (!pluginFolderKnown()) return nullptr;
    std::string own = getFullPathForPythonScript("python3/bin");
    // Made absolute because this text ends up in pythonPath, where a relative folder would stop
    // working once the working folder changed.
    std::string shown = std::filesystem::absolute(own).lexically_normal().string();
    trace("Checking Python exists at path: %s\n", shown.c_str());
    if (isFolder(own)) {
        copyText(folder, sizeof folder, shown);
        return folder;
    }
    trace("Did not find bundled Python at %s \n", shown.c_str());
    // A development tree keeps the interpreter three folders above the working folder.
    std::string up = std::filesystem::absolute("../../../python/python3/bin").lexically_normal().string();
    trace("DEV Trying dir %s next \n", up.c_str());
    if (isFolder(up)) {
        trace("Found Python bundled at %s\n", up.c_str());
        copyText(folder, sizeof folder, up);
        return folder;
    }
    return nullptr;
}

// Takes the first interpreter that finds matplotlib, in the order bundled, start-up files, PATH,
// system folders. All earlier results are reset first. If nothing fits, pythonPath stays empty and
// gNoMatplotlib tells pythonInitialize to report Python as unavailable.
void initPythonPath() {
    pythonPath[0] = 0;
    copyText(pythonName, sizeof pythonName, "python3");
    gNoMatplotlib = 0;
    if (char* own = getTevrolPythonPath()) {
        std::string folder = own;
        if (importsMatplotlib(folder + "/" + (interpreterIn(folder) ? interpreterIn(folder) : "python"))) {
            useOwnInterpreter(folder);
            return;
        }
        trace("initPythonPath: the bundled interpreter at %s cannot import matplotlib\n", folder.c_str());
    }
    trace("Searching the shell start-up files, PATH and the system for a python3 with matplotlib...\n");
    // The list outlives a search, so without this a second search would try the folders of the
    // first one again.
    gStartupFolders.clear();
    for (const char* file : {"../.bash_profile", "../.profile", "../.bashrc", "../.zshrc"})
        searchStartupFile(file);
    for (const std::string& folder : gStartupFolders)
        if (tryFolder(folder, "shell start-up file")) return;
    const char* path = getenv("PATH");
    for (const std::string& folder : splitFolders(path ? path : ""))
        if (tryFolder(folder, "PATH")) return;
    for (const std::string& folder : splitFolders(pythonSystemFolders ? pythonSystemFolders : ""))
        if (tryFolder(folder, "system")) return;
    gNoMatplotlib = 1;
    trace("  Done: no python3 with matplotlib found; exports write their text alone.\n");
}

// Removes the old log and version file, then lets pythonTest.py write a new version file at the
// path it is given and reads that back. It relies on pythonInitialized being 1 already, because
// pythonPrepareRun refuses the script otherwise.
void readPythonVersions() {
    const char* logPath = getUserLocalFilespec("python.log", 0);
    if (logPath && isFile(logPath)) {
        trace("readPythonVersions: unlinking %s to start fresh log...\n", logPath);
        unlink(logPath);
    }
    const char* found = getUserLocalFilespec("python.txt", 0);
    // Cleared before the early returns, so versions from an earlier interpreter do not remain when
    // none can be read now.
    pythonVersions[0] = 0;
    if (!found) return;
    std::string path = found;
    if (isFile(path)) {
        trace("readPythonVersions: unlinking %s to write fresh version info\n", path.c_str());
        unlink(path.c_str());
    }
    if (!_pythonAvailable) return;
    // The result is not needed: if the script wrote no file, the stream fails to open, the loop
    // reads nothing and pythonVersions stays empty.
    pythonRunScript("pythonTest.py", {path});
    trace("readPythonVersions: after pythonTest.py, %s exists: %d\n", path.c_str(), isFile(path));
    std::ifstream in(path);
    std::string versions;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The "p-" line starts the text and the first "m-" line completes it and ends the reading.
        // For example, "p-3.11" followed by "m-3.7" gives "p-3.11 m-3.7".
        if (line.compare(0, 2, "p-") == 0) versions = line;
        if (line.compare(0, 2, "m-") == 0) {
            versions += " " + line;
            break;
        }
    }
    copyText(pythonVersions, sizeof pythonVersions, versions);
    trace("pythonVersions is now: %s\n", pythonVersions);
}

// Does its work once; later calls return the stored answer until pythonForget is called.
int pythonInitialize() {
    if (pythonInitialized) return _pythonAvailable;
    initPythonPath();
    // askVersion alone is not enough here: after a failed search pythonProgram still returns
    // "python3", which may well start but was not found to have matplotlib.
    _pythonAvailable = gNoMatplotlib ? 0 : askVersion();
    if (gNoMatplotlib) trace("pythonIsAvailable: NO\n");
    // Must come before readPythonVersions, whose script run pythonPrepareRun would refuse while
    // this is 0.
    pythonInitialized = 1;
    readPythonVersions();
    return _pythonAvailable;
}

// Before pythonInitialize, each call starts the interpreter anew, since the answer is stored
// without marking the search as done. That early answer covers starting only, so it can turn from
// 1 to 0 once pythonInitialize has looked for matplotlib.
int pythonIsAvailable() {
    if (pythonInitialized) return _pythonAvailable;
    _pythonAvailable = askVersion();
    return _pythonAvailable;
}

// Leaves the chosen interpreter and its versions in place; pythonForget is the call that drops
// them.
void pythonShutdown() {}

// Returns to the state before the first search, so that the next pythonInitialize searches again.
// The last script error is kept.
void pythonForget() {
    pythonInitialized = 0;
    _pythonAvailable = 0;
    pythonPath[0] = 0;
    pythonVersions[0] = 0;
    copyText(pythonName, sizeof pythonName, "python3");
    gNoMatplotlib = 0;
}

// Returns a static buffer that the next call overwrites, so callers copy the result before asking
// for another path. A null name gives the scripts' folder itself.
char* getFullPathForPythonScript(const char* name) {
    static char path[512];
    copyText(path, sizeof path, kinPluginPath((std::string("python/") + (name ? name : "")).c_str()));
    char cwd[512];
    // The working folder serves the trace line alone; failing to get it does not affect the path.
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    trace("DEV pluginPath is currently at %s, path is %s, current working dir is: %s\n",
          kinUserOptions().getS(kinPluginPathVariable(), ""), path, cwd);
    return path;
}

// The last error line of the last script that failed.
static std::string gLastError;

// The last line that is not blank of what the log got from offset on.
static std::string lastLineFrom(const std::string& log, off_t offset) {
    std::ifstream in(log, std::ios::binary);
    if (!in) return "";
    // Starting at the offset keeps messages of earlier runs in the same log from being taken for
    // this one's. A Python traceback ends with the exception's own message, which is why the last
    // line is the one wanted.
    in.seekg(offset);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

// The lines a plotting script wrote from offset on about settings its figure could not
// take (kinplot's FALLBACK_PREFIX), without the prefix, joined by "; ".
static std::string fallbacksFrom(const std::string& log, off_t offset) {
    // Must match the script's text exactly, including the final space. Two lines ending in "a" and
    // "b" after the prefix give "a; b". A line with nothing after the prefix loses its final space
    // in the trimming below, no longer matches, and is skipped.
    static const std::string prefix = "Figure fallback: ";
    std::ifstream in(log, std::ios::binary);
    if (!in) return "";
    in.seekg(offset);
    std::string all;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        all += (all.empty() ? "" : "; ") + line.substr(prefix.size());
    }
    return all;
}

static void queueStatusLine(const std::string& text) {
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "Kin_StatusLine");
    m->putS("text", text.c_str());
    zMsgQueue(m);
}

// Empty for a null text, so that a missing argument keeps its place in the vector.
static std::string arg(const char* text) { return text ? text : ""; }

// One decimal place: 12.34 is passed as "12.3" and 0.04 as "0.0".
static std::string numberArg(double value) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

// The full argument vector: interpreter, script path, then the script's own arguments in order.
// Each stays a separate string, so a blank in a label or path does not split it.
std::vector<std::string> pythonScriptCommand(const char* script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {pythonProgram(), getFullPathForPythonScript(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The command as a reader of the trace log sees it: each piece in double quotes.
static std::string shownCommand(const std::vector<std::string>& command) {
    std::string shown;
    for (const std::string& a : command) shown += (shown.empty() ? "\"" : " \"") + a + "\"";
    return shown;
}

// First of three steps, to be followed by pythonExecuteRun and pythonFinishRun. It copies the
// interpreter, script path and log path into run, so a later change of pythonPath does not affect
// a prepared run. On a 0 return run is left as it was and must not be executed.
int pythonPrepareRun(const char* script, const std::vector<std::string>& args, PythonRun& run) {
    if (!pythonInitialized || !_pythonAvailable) {
        trace("WARNING: pythonRunScript called but pythonInitialized, pythonAvailable = %d,%d\n",
              pythonInitialized, _pythonAvailable);
        return 0;
    }
    if (!pluginFolderKnown()) return 0;
    run.script = script;
    run.command = pythonScriptCommand(script, args);
    // The name shown in status lines. The plot functions here put eps first, so that is normally
    // the name; with no first argument, or an empty one, the script's name stands in.
    run.what = args.empty() || args[0].empty() ? std::string(script) : args[0];
    run.log = arg(getUserLocalFilespec("python.log", 0));
    // Until the run is executed it counts as one that could not be started, which is how
    // pythonFinishRun reads -1.
    run.status = -1;
    return 1;
}

// Works from run alone, without reading the interpreter globals. argv borrows its pointers from
// run.command, so that vector must not change before zPlatformSystem returns.
void pythonExecuteRun(PythonRun& run) {
    std::vector<const char*> argv;
    for (const std::string& a : run.command) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    trace("PYTHON ------------------------------------------\n%s\n\n", shownCommand(run.command).c_str());
    struct stat before;
    // The log's size before the run marks where its own messages begin: with 1200 bytes already
    // there, pythonFinishRun reads from byte 1200. A log that does not exist yet starts at 0.
    run.logStart = stat(run.log.c_str(), &before) == 0 ? (long long)before.st_size : 0;
    run.status = zPlatformSystem(argv.data(), run.log.c_str());
}

// Turns the wait status into 1 or 0 and tells the user what happened. Success queues a status line
// only if the script reported fallbacks; failure stores gLastError and, except for the version
// check, queues a line with it.
int pythonFinishRun(const PythonRun& run) {
    int status = run.status;
    const std::string& what = run.what;
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // A figure drawn with a default in place of a setting it could not take says which.
        std::string fallbacks = fallbacksFrom(run.log, (off_t)run.logStart);
        if (!fallbacks.empty()) queueStatusLine("Figure drawn with defaults: " + what + ": " + fallbacks);
        return 1;
    }
    // The user's figure is missing: the log tells why, this line tells where to look.
    trace("pythonRunScript: %s failed (status %d); its messages are in %s\n", run.script.c_str(), status,
          run.log.c_str());
    gLastError = lastLineFrom(run.log, (off_t)run.logStart);
    const std::string& program = run.command[0];
    // A script that failed without writing anything still gets a reason, made from its status. -1
    // is tested first because the macros apply only to a real wait status.
    if (gLastError.empty()) {
        if (status == -1) gLastError = program + " could not be started";
        else if (WIFEXITED(status)) gLastError = program + " ended with exit status " + std::to_string(WEXITSTATUS(status));
        else gLastError = program + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    // The version check at start-up draws nothing: the trace log has its failure.
    if (run.script == "pythonTest.py") return 0;
    queueStatusLine("Figure not drawn: " + what + ": " + gLastError);
    return 0;
}

// Blocks until the script has ended. Returns 1 only for exit status 0; a run refused by
// pythonPrepareRun also gives 0, but queues no status line.
int pythonRunScript(const char* script, const std::vector<std::string>& args) {
    PythonRun run;
    if (!pythonPrepareRun(script, args, run)) return 0;
    pythonExecuteRun(run);
    return pythonFinishRun(run);
}

// Empty until a script has failed. Neither a later success nor a refused run clears it, so it is
// meaningful only right after a failed run.
std::string pythonLastError() { return gLastError; }

// The script receives these by position, so the order must match what plotExperiment.py reads, and
// a null text becomes an empty argument rather than shifting the rest. eps comes first although it
// is the fourth parameter, because pythonPrepareRun names the run after the first argument.
std::vector<std::string> plotExperimentArgs(const char* f1, const char* f2, const char* f3,
                                            const char* eps, const char* xLabel,
                                            const char* yLabel, int mode, double number,
                                            const char* f4, const char* f5, const char* plotCfg) {
    return {arg(eps),    arg(f1),     arg(f2),  arg(f3),
            arg(xLabel), arg(yLabel), std::to_string(mode), numberArg(number),
            arg(f4),     arg(f5),     arg(plotCfg)};
}

// Nine positional arguments, again with eps moved to the front; plotData passes this same list, so
// a change here reaches both.
std::vector<std::string> plotDataArgs(const char* data, const char* reference, const char* eps,
                                      const char* xLabel, const char* yLabel, int style,
                                      double number, const char* lineStyle, const char* plotCfg) {
    return {arg(eps),    arg(data),  arg(reference), arg(xLabel), arg(yLabel), std::to_string(style),
            numberArg(number), arg(lineStyle), arg(plotCfg)};
}

int plotExperiment(const char* f1, const char* f2, const char* f3, const char* eps,
                   const char* xLabel, const char* yLabel, int mode, double number,
                   const char* f4, const char* f5, const char* plotCfg) {
    return pythonRunScript("plotExperiment.py", plotExperimentArgs(f1, f2, f3, eps, xLabel, yLabel,
                                                                   mode, number, f4, f5, plotCfg));
}

int plotData(const char* data, const char* reference, const char* eps, const char* xLabel,
             const char* yLabel, int style, double number, const char* lineStyle,
             const char* plotCfg) {
    return pythonRunScript("plotData.py", plotDataArgs(data, reference, eps, xLabel, yLabel, style,
                                                       number, lineStyle, plotCfg));
}

// Builds its list in place: depthLabel follows the two axis labels, and viewMode sits where
// plotData passes its style.
int plotData3D(const char* data, const char* reference, const char* eps, const char* xLabel,
               const char* yLabel, const char* depthLabel, int viewMode, double number,
               const char* plotCfg) {
    return pythonRunScript("plotData3D.py", {arg(eps), arg(data), arg(reference), arg(xLabel), arg(yLabel),
                                             arg(depthLabel), std::to_string(viewMode), numberArg(number),
                                             arg(plotCfg)});
}

int plotRateVsConc(const char* data, const char* eps, const char* xLabel, const char* yLabel,
                   const char* letter, const char* flag) {
    return pythonRunScript("plotRateVsConc.py",
                           {arg(eps), arg(data), arg(xLabel), arg(yLabel), arg(letter), arg(flag)});
}

int plotFreeEnergy(const char* data, const char* eps, const char* xLabel, const char* yLabel,
                   const char* settings) {
    return pythonRunScript("plotFreeEnergy.py", {arg(eps), arg(data), arg(xLabel), arg(yLabel), arg(settings)});
}

int plotDuvAvovi(const char* data, const char* eps, const char* kind, const char* style) {
    return pythonRunScript("plotDuvavovi.py", {arg(eps), arg(data), arg(kind), arg(style)});
}

// The same list that plotDuvAvovi builds for itself, for callers that want the arguments without
// running the script. The two must be changed together.
std::vector<std::string> plotDuvAvoviArgs(const char* data, const char* eps, const char* kind, const char* style) {
    return {arg(eps), arg(data), arg(kind), arg(style)};
}

// Repeats the list inside plotFreeEnergy, so an argument added to one has to be added to the other
// at the same position.
std::vector<std::string> plotFreeEnergyArgs(const char* data, const char* eps, const char* xLabel, const char* yLabel,
                                            const char* settings) {
    return {arg(eps), arg(data), arg(xLabel), arg(yLabel), arg(settings)};
}

// kin_python.h: the bridge to the external plotting scripts.
//
// The interpreter is looked for once at plug-in start-up (pythonInitialize): the first that
// can import matplotlib of the plug-in's own "python/python3/bin", the folders of the
// "export PATH=" lines of the user's shell start-up files (the last line first), every
// folder of the process's PATH and the system's folders. Each script runs blocking, as an
// argument vector without a shell, its output and errors appended to the per-user
// "python.log": labels and paths stored in a project or chosen by the user stay single
// arguments whatever characters they hold, and have no length limit. A script that fails
// puts its figure and the interpreter's last error line in the status line.
// Main thread only, but for pythonExecuteRun.
#pragma once

#include <string>
#include <vector>

extern int pythonInitialized;  // pythonInitialize has run
extern int _pythonAvailable;   // the interpreter answered "--version" with exit status 0
extern char pythonPath[256];   // folder of the interpreter ending in "/", or empty: PATH
extern char pythonVersions[64];  // "p-..." and "m-..." lines of the test script
// The system's folders searched after PATH, separated by ':' (tests that hide every
// interpreter empty it).
extern const char* pythonSystemFolders;

// Once per run: finds the interpreter, asks it for its version, traces
// "pythonIsAvailable: YES|NO", reads the versions. 1 when the interpreter is available.
int pythonInitialize();
// The recorded answer after initialisation; before it, asks the interpreter now.
int pythonIsAvailable();
// Nothing to release: the scripts run to their end one at a time.
void pythonShutdown();
// Forgets the search, the answer and the versions, so that the next pythonInitialize
// searches again (tests change HOME and PATH between runs).
void pythonForget();

// Sets pythonPath (empty when nothing was found in the plug-in or the start-up files).
void initPythonPath();
// The folder of the plug-in's own interpreter (without "bin"), or null.
char* getTevrolPythonPath();
// Resets "python.log", runs "pythonTest.py" and reads "python.txt" into pythonVersions.
void readPythonVersions();
// The plug-in folder, "python" and name joined; a buffer that the next call overwrites.
char* getFullPathForPythonScript(const char* name);
// 1 when the plug-in's folder option is set (the scripts lie in its "python" folder);
// else 0 with a trace line: no script can be run.
int pluginFolderKnown();
// The interpreter's program: pythonPath followed by its name, or "python3" for PATH.
std::string pythonProgram();

// The vector that runs script with args: the interpreter, the script's path, then each
// argument as given (no quoting, no escaping: no shell ever reads it).
std::vector<std::string> pythonScriptCommand(const char* script, const std::vector<std::string>& args);

// Runs script with args, output and errors appended to the per-user "python.log".
// 1 when the script ran and exited with status 0. Refused (0, with the warning line)
// while the bridge is not both initialised and available.
int pythonRunScript(const char* script, const std::vector<std::string>& args);
// One script run in three steps, so that the waiting for the interpreter can leave the main
// thread: prepared (main thread: the command, the log), executed (any thread: it reads only
// the run itself and writes its status), finished (main thread: the status line, the last
// error). pythonRunScript is the three in a row.
struct PythonRun {
    std::string script, what, log;
    std::vector<std::string> command;
    long long logStart = 0;
    int status = -1;
};
// 0 (with the warning line) while the bridge is not both initialised and available.
int pythonPrepareRun(const char* script, const std::vector<std::string>& args, PythonRun& run);
void pythonExecuteRun(PythonRun& run);
// 1 when the script exited with status 0.
int pythonFinishRun(const PythonRun& run);

// The last error line the interpreter wrote for the script that failed last (or what
// became of the interpreter when it wrote none); "" before any failure.
std::string pythonLastError();

// Arguments of "plotExperiment.py": eps, f1, f2, f3, xLabel, yLabel, mode ("%d"),
// number ("%.1f"), f4, f5, plotCfg. Null texts pass as empty arguments.
std::vector<std::string> plotExperimentArgs(const char* f1, const char* f2, const char* f3,
                                            const char* eps, const char* xLabel,
                                            const char* yLabel, int mode, double number,
                                            const char* f4, const char* f5, const char* plotCfg);
// Arguments of "plotData.py": eps, data, reference, xLabel, yLabel, style ("%d"),
// number ("%.1f"), lineStyle, plotCfg.
std::vector<std::string> plotDataArgs(const char* data, const char* reference, const char* eps,
                                      const char* xLabel, const char* yLabel, int style,
                                      double number, const char* lineStyle, const char* plotCfg);

// The plot functions; each runs its script with the EPS path as the first argument and
// returns what pythonRunScript returns. File arguments are paths or "none".
int plotExperiment(const char* f1, const char* f2, const char* f3, const char* eps,
                   const char* xLabel, const char* yLabel, int mode, double number,
                   const char* f4, const char* f5, const char* plotCfg);
int plotData(const char* data, const char* reference, const char* eps, const char* xLabel,
             const char* yLabel, int style, double number, const char* lineStyle,
             const char* plotCfg);
int plotData3D(const char* data, const char* reference, const char* eps, const char* xLabel,
               const char* yLabel, const char* depthLabel, int viewMode, double number,
               const char* plotCfg);
int plotRateVsConc(const char* data, const char* eps, const char* xLabel, const char* yLabel,
                   const char* letter, const char* flag);
int plotFreeEnergy(const char* data, const char* eps, const char* xLabel, const char* yLabel,
                   const char* settings);
int plotDuvAvovi(const char* data, const char* eps, const char* kind, const char* style);
// The arguments plotDuvAvovi and plotFreeEnergy pass to their scripts ("plotDuvavovi.py",
// "plotFreeEnergy.py"), for a run prepared with pythonPrepareRun.
std::vector<std::string> plotDuvAvoviArgs(const char* data, const char* eps, const char* kind, const char* style);
std::vector<std::string> plotFreeEnergyArgs(const char* data, const char* eps, const char* xLabel, const char* yLabel,
                                            const char* settings);

// kin_python.cpp: the plotting scripts' entry points, least form.
#include "kin_python.h"

#include <cstdio>

#include "zplatform.h"
#include "ztrace.h"

// Builds the argument lists of two plotting scripts and runs them as external processes.
// plotExperiment and plotData each have a builder that fixes the argument order; its result goes
// to pythonRunScript, which checks availability, lets pythonScriptCommand put interpreter and
// script in front, logs the command and starts it. The builders and pythonScriptCommand start
// nothing themselves, so a command can be put together without running it. With the availability
// answer fixed at 0, a run ends at the warning and returns 0.
int pythonIsAvailable() { return 0; }

// Empty for a null text, so that a missing argument keeps its place in the vector.
static std::string arg(const char* text) { return text ? text : ""; }

// format must take exactly one double: "%.1f" turns 3.14159 into "3.1". Text beyond 63 characters
// is cut off by snprintf.
static std::string numberArg(const char* format, double value) {
    char buf[64];
    snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::vector<std::string> pythonScriptCommand(const char* script, const std::vector<std::string>& args) {
    // The scripts ship in the folder "python"; the interpreter is the system's until the
    // interpreter search picks the plug-in's own.
    std::vector<std::string> argv = {"python3", std::string("python/") + arg(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int pythonRunScript(const char* script, const std::vector<std::string>& args) {
    if (!pythonIsAvailable()) {
        trace("WARNING: pythonRunScript called but pythonInitialized, pythonAvailable = %d,%d\n", 0, 0);
        return 0;
    }
    // argv below holds pointers into these strings, so command must stay alive and unchanged until
    // the process call returns.
    std::vector<std::string> command = pythonScriptCommand(script, args);
    std::vector<const char*> argv;
    std::string shown = "PYTHON ------------------------------------------\n";
    for (const std::string& a : command) {
        argv.push_back(a.c_str());
        shown += "[" + a + "] ";
    }
    // The array is passed without a length; the null entry marks its end.
    argv.push_back(nullptr);
    // Labels and paths may contain percent signs, which a formatting trace call would take for
    // conversions.
    traceNoFormat((shown + "\n\n").c_str());
    char* log = getUserLocalFilespec("python.log", 0);
    // Just a negative result counts as failure; a positive one still returns 1.
    return zPlatformSystem(argv.data(), log) >= 0 ? 1 : 0;
}

std::vector<std::string> plotExperimentArgs(const char* f1, const char* f2, const char* f3,
                                            const char* eps, const char* xLabel,
                                            const char* yLabel, int mode, double number,
                                            const char* f4, const char* f5, const char* plotCfg) {
    // The order here is the script's, not that of the parameters: eps moves to the front. The
    // entries are all strings, so the compiler would not notice two of them swapped.
    return {arg(eps),    arg(f1),     arg(f2),  arg(f3),
            arg(xLabel), arg(yLabel), std::to_string(mode), numberArg("%.1f", number),
            arg(f4),     arg(f5),     arg(plotCfg)};
}

std::vector<std::string> plotDataArgs(const char* data, const char* reference, const char* eps,
                                      const char* xLabel, const char* yLabel, int style,
                                      double number, const char* lineStyle, const char* plotCfg) {
    // Nine entries, again with eps first; a missing reference stays as an empty third entry so
    // that the labels do not shift.
    return {arg(eps),    arg(data),  arg(reference), arg(xLabel), arg(yLabel), std::to_string(style),
            numberArg("%.1f", number), arg(lineStyle), arg(plotCfg)};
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

// kin_python.h: the plotting scripts' entry points, least form.
//
// Until the interpreter search exists, pythonIsAvailable answers 0 and every plot call
// refuses with a trace-log line, so the exports write their text files only. The
// commands are argument vectors run without a shell: labels and paths stored in a
// project or chosen by the user stay single arguments whatever characters they hold.
#pragma once

#include <string>
#include <vector>

// 1 when the plotting scripts can be run; 0 until the interpreter search is built.
int pythonIsAvailable();

// The vector that runs script with args: the interpreter, the script's path, then each
// argument as given (no quoting, no escaping: no shell ever reads it).
std::vector<std::string> pythonScriptCommand(const char* script, const std::vector<std::string>& args);

// Runs script with args, output and errors appended to the per-user "python.log".
// 0 (with a trace-log line) while the interpreter is unavailable or it could not start.
int pythonRunScript(const char* script, const std::vector<std::string>& args);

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

// Draws an experiment's exported tables into eps. 1 when the script ran.
int plotExperiment(const char* f1, const char* f2, const char* f3, const char* eps,
                   const char* xLabel, const char* yLabel, int mode, double number,
                   const char* f4, const char* f5, const char* plotCfg);
// Draws data (and a reference) into eps. 1 when the script ran.
int plotData(const char* data, const char* reference, const char* eps, const char* xLabel,
             const char* yLabel, int style, double number, const char* lineStyle,
             const char* plotCfg);

// kin_export_sim.h: the text tables of the simulation and fit exports.
//
// Sections: TableBuilder (column-aligned tables of one-row traces), trace lists,
// experiment names, writing a table so that a failed write fails, the export system,
// the simulation and analytic-fit exports, generated data sets.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ztl.h"

class KineticTrace;
class KineticExperiment;

// One printed table: data columns of one-row traces, each with its time column when its
// time points differ from the previous column's.
struct TableBuilder {
    // One data column of the table.
    struct TableColumn {
        int masterOrdinal = 0;            // ordinal of the column's master experiment
        int seriesIndex = 0;              // 1-based place in the series
        int observableIndex = 0;          // observable row or list position
        KineticTrace* valueTrace = 0;     // trace whose row 0 is printed; not owned
        int newTimeColumn = 0;            // 1 when preceded by its own time column
    };

    ZTLPVec<TableColumn> columns;  // print order; owned (grows by 100)
    int maxRows = 0;               // the largest time-point count of the columns
    std::string cellFormat;        // "%-13s", or "%s\t" under Kin_simExportUseTabs
    int hasSigma = 0;              // 1 when every data column is followed by its sigma
    std::string timeHeader = "Time";

    TableBuilder();
    // Appends a column; its time column is new for the first column and whenever the
    // trace's times differ from those of the previous column.
    void addColumn(int masterOrdinal, int seriesIndex, int observableIndex, KineticTrace* trace);
    // Experiment, series, sigma (on request) and names lines. 1 when written.
    int printHeaders(FILE* file, int sigmaHeader);
    // One line per time point; cells beyond a column's points are "NaN". 1 when written.
    int printData(FILE* file, double timeOffset);
};

// Prints traces as one table, one column per trace. Returns the column count, or -1
// when the write failed.
int printTraces(const std::vector<KineticTrace*>& traces, FILE* file, double timeOffset,
                int sigmaHeader);

// The experiment's "name" with a trailing letter removed, so that series members (3a,
// 3b) give their master's name (3). Static buffer of 31 characters.
char* simpleExperimentName(KineticExperiment* experiment);

// Writes traces as a table to path, replacing it only when the whole write succeeded.
// 1 on success; 0 (path left as it was) on a failed write.
int exportTracesTable(const char* path, const std::vector<KineticTrace*>& traces,
                      double timeOffset, int sigmaHeader);

class KineticSystem;
class TevrolSystem;
struct ZTmpStr;

// Prints the measured traces of every series member of every master of system as one
// table, under the time header "Time" (or "pH" / "Conc" when the first master is an
// equilibrium titration shown along its scanned step). indicesOut (when given)
// receives null or a new text (free() it) of the printed rows' indices for the plotting
// script. Returns the data column count, or -1 when the
// write failed.
int printMeasured(KineticSystem& system, FILE* file, double timeOffset, int withSigma,
                  char** indicesOut, int sigmaHeader);

// What a figure's legend calls row of e: "<experiment name>: <observable>", the
// observable being its expression (a reagent past the expressions of an equilibrium
// experiment, else "S<row + 1>"); the observable alone when e has no name.
std::string observableLegendName(KineticExperiment* e, int row);
// The legend names of the data columns printMeasured prints for system, in its order.
// The tables keep their short column names; the figures take these.
std::vector<std::string> measuredLegend(KineticSystem& system);
// A fit of repository traces runs on a stand-in system: one experiment named after the
// traces' file, observing "A", one series member per trace. Its figure names each column
// by the trace the member holds, "<source>: <name in the repository>"; names that still
// coincide get their member's place, " [member n]". The names are taken, by member and
// row, while the members hold the repository's traces, and serve the fitted functions'
// columns of the same members later.
using RepositoryColumnNames = std::map<std::pair<const KineticExperiment*, int>, std::string>;
RepositoryColumnNames repositoryColumnNames(KineticSystem& system);
// The legend names of the columns printMeasured prints for system, from names; a column
// names does not know keeps its measuredLegend name.
std::vector<std::string> repositoryFitLegend(KineticSystem& system, const RepositoryColumnNames& names);
// The plot settings line "key name<TAB>name...\n" (tabs and line ends in a name become
// blanks); empty without names.
std::string legendSetting(const char* key, const std::vector<std::string>& names);

// 1 when an export of experiment takes every master experiment: asked for (allMasters),
// or the experiment's plot combines them ("plotCombined").
int exportTakesEveryMaster(KineticExperiment* experiment, int allMasters);

// Fills the empty export system with a copy of experiment's model: every master
// (allMasters), the plotted ones (a combined plot) or the experiment alone, each with its
// whole series, keeping ids; measured traces only with copyMeasured. The parameter values follow and the copy
// is compiled.
void initExportSystem(KineticExperiment* experiment, TevrolSystem& system, int copyMeasured, int allMasters = 0);

// ---------------------------------------------------------------------------
// Simulation and analytic-fit exports
// ---------------------------------------------------------------------------

// Writes the tables of what experiment's plot shows beside plotcfg (or filespec when
// plotcfg is empty): ".data.txt", ".res.txt", ".resu.txt" (with data), ".txt",
// ".info.txt", ".fsbounds.txt", ".svd.txt" (when they have columns), then hands them to
// the plotter with the legend names of the data and simulation columns. allMasters: every
// master experiment, as a combined plot shows them. Every file is written whole or not at
// all; a failed write stops the export with the "Failed Export" box and returns 0.
int exportTevrolSimulation(KineticExperiment* experiment, const char* filespec, const char* plotcfg,
                           int allMasters = 0);
// The y axis label of experiment's figures: the user's label, else the expressions of its
// plotted observables ("C + D, A"), else "Concentration (uM)".
std::string yAxisLabelFor(KineticExperiment* experiment);

// Writes an empirical-function fit of experiment beside basePath: ".data.txt" (the fitted
// observables, with withData), ".sim.txt" (only without a data file) and ".fn.txt", then
// hands them to the plotter (plotData with plotAsData), the columns' legend names added to
// plotcfg. 0 after a failed write (box shown).
int exportTevrolAnalyticFit(KineticExperiment* experiment, const char* basePath,
                            const char* epsPath, const char* plotcfg, int withData, int plotAsData);

// The time the export's tables count from: the start of the shown mixing step, or 0 when
// the whole experiment is shown. withEquilibrium: an equilibrium experiment shown along
// its scanned step counts from that scan slot's start.
double exportTimeOffset(KineticExperiment* experiment, int withEquilibrium);

// Plot colours of the masters' observables for the plotting script, "," separated:
// "#RRGGBB" or "0" for each observable (null when none has a colour of its own), or with
// plottedOnly one entry per plotted observable, uncoloured ones taking their default
// plot colour (null when none is plotted). A new text: free() it.
char* getCustomPlotColors(TevrolSystem& system, int plottedOnly);

// The ".info.txt" line: simple name, "Mixstep %d" of the shown step, project file. 1 when written.
int printSimExportDescription(KineticExperiment* experiment, FILE* file);

// outPath := path with its extension replaced by suffix; deletes any file there and opens
// it for writing. Null (after the "Failed Export" box) when it cannot be opened.
FILE* openExportFile(const char* suffix, const char* path, ZTmpStr& outPath);

// The lines the simulation export appends to the plot settings file: sigma, residual and
// colour settings, the index texts (each may be null) and the weights of the weighted
// residuals. allMasters as for exportTevrolSimulation.
std::string simExportPlotSettings(KineticExperiment* experiment, TevrolSystem& system,
                                  const char* dataIndices, const char* simIndices,
                                  const char* resIndices, const std::vector<double>& weights,
                                  int allMasters = 0);

// ---------------------------------------------------------------------------
// Generated data sets (kin_export_sim_gen.cpp): each turns what a file is to show into
// measured traces of the export system (or a plain trace list).
// ---------------------------------------------------------------------------

// Replaces the measured traces of every series member with exact samples of the
// simulation, Kin_simExportN + 1 per mixing step; members of a series share times.
void genMeasuredFromSimulation(KineticSystem& system);

// Measured values := residuals (weighted: divided by each point's weight). With weighted
// and weights given, weights receives the distinct constant weights of the plotted rows
// in order of first appearance. The result has no meaning.
double genMeasuredFromResiduals(TevrolSystem& system, int weighted, std::vector<double>* weights);
// Measured traces of every series member := the rows of overlay; count is not read.
void genMeasuredFromSVDOverlay(TevrolSystem& system, KineticTrace* overlay, int count);
// Measured traces := the fitted empirical functions' evaluation curves (shared, not owned).
void genMeasuredFromAnalyticFitEval(KineticSystem& system);
// Appends the curves of the DuvAvovi boundary fits (owned by the caller) and returns the
// list's length.
int getTracesFromDuvAvoviBoundaryFits(TevrolSystem& system, std::vector<KineticTrace*>& traces);
// The clearing every generator starts a series member with: its data references are
// removed and its measured list becomes one empty, owned slot per observable row.
void exportClearMemberMeasured(KineticExperiment* e);


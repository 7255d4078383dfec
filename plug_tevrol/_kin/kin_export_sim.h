// kin_export_sim.h: the text tables of the simulation and fit exports.
//
// Sections: TableBuilder (column-aligned tables of one-row traces), trace lists,
// experiment names, writing a table so that a failed write fails.
#pragma once

#include <cstdio>
#include <string>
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

// Prints the measured traces of every series member of every master of system as one
// table. indicesOut (when given) receives null or a new text (free() it) of the printed
// rows' indices for the plotting script. Returns the data column count, or -1 when the
// write failed.
int printMeasured(KineticSystem& system, FILE* file, double timeOffset, int withSigma,
                  char** indicesOut, int sigmaHeader);

// Fills the empty export system with a copy of experiment's model: the plotted masters
// ("plotCombined") or the experiment alone, each with its whole series, keeping ids;
// measured traces only with copyMeasured. The parameter values follow and the copy is
// compiled.
void initExportSystem(KineticExperiment* experiment, KineticSystem& system, int copyMeasured);

// Replaces the measured traces of every series member with exact samples of the
// simulation, Kin_simExportN + 1 per mixing step; members of a series share times.
void genMeasuredFromSimulation(KineticSystem& system);

// ---------------------------------------------------------------------------
// Generated data sets (kin_export_sim_gen.cpp): each turns what a file is to show into
// measured traces of the export system (or a plain trace list).
// ---------------------------------------------------------------------------

class TevrolSystem;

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

// Writes the ".txt" simulation table and the ".info.txt" description beside basePath.
// 1 when both were written whole; on a failed write 0 and the message in error.
int exportSimulationTables(KineticExperiment* experiment, const char* basePath,
                           const char* projectName, std::string& error);

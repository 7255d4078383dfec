// The simulation and analytic-fit exports as files: which suffixes are written, kept
// or deleted, the description line, the time offset, failed writes with their box, the
// titration time header, plot colours and the plot settings lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/scratch_folder.h"
#include "fitdata.h"
#include "kin_duvavovi2.h"
#include "kin_exp_overlays.h"
#include "export_fixture.h"
#include "kin_export_sim.h"
#include "kin_project.h"
#include "kin_python.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "model_fit_fixture.h"
#include "python_fixture.h"
#include "screen_hooks_fixture.h"
#include "tbutil_plotcolors.h"
#include "zmsg.h"
#include "ztmpstr.h"

using namespace exportfix;

namespace {

// Titles of the message boxes shown since the last call, and the last one's text; every
// queued message is dropped.
std::vector<std::string> queuedBoxTitles(std::string* lastText = nullptr) {
    while (ZHashTable* m = zMsgDequeue()) delete m;
    // Without a new box the list is empty and *lastText keeps whatever it held before, so the
    // titles should be compared along with the text.
    std::vector<std::string> titles;
    for (const screenhooks::Box& b : screenhooks::takeBoxes()) {
        titles.push_back(b.title);
        if (lastText) *lastText = b.text;
    }
    return titles;
}

// "A = B" with one plotted observable A over one step of 4 s and measured A at 0, 1, 2.
struct OneExperiment {
    // e points into the experiments of s. A copy of this struct would still point at the
    // experiment of the one it was copied from, so tests build it in place and don't copy it.
    TevrolSystem s;
    KineticExperiment* e = nullptr;
    explicit OneExperiment(bool withData) {
        modelfit::buildAB(s, {1.0}, 1.0, 0.5, 4.0);
        s.viewInfo.putS("filename", "p.kin");
        e = s.experiments.vec[0];
        e->viewInfo.putS("name", "3");
        // The simulation export covers plotted observables, so the tests that need a simulated
        // column rely on this flag.
        e->viewInfo.putI("obs0-plot", 1);
        if (withData) modelfit::setMeasured(e, 0, modelfit::makeTrace({0, 1, 2}, {1, 0.75, 0.625}));
    }
};

}  // namespace

TEST(ExportSimulationFiles, DataGivesDataAndBothResidualFiles) {
    ExportFlags keep;
    OneExperiment x(true);
    ScratchFolder dir;
    // Drops what earlier tests may have left in the queue, so that the empty list at the end
    // speaks of this export alone.
    queuedBoxTitles();
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    for (const char* suffix : {"run.data.txt", "run.res.txt", "run.resu.txt", "run.txt", "run.info.txt"})
        EXPECT_TRUE(exists(dir.file(suffix))) << suffix;
    // The whole experiment is shown, so the times stay as measured, with no offset taken off.
    EXPECT_EQ(readLines(dir.file("run.data.txt")),
              (std::vector<std::string>{"Time\tS1\t", "0\t1\t", "1\t0.75\t", "2\t0.625\t"}));
    EXPECT_TRUE(queuedBoxTitles().empty());
}

TEST(ExportSimulationFiles, ShownStepShiftsDataAndNamesTheStep) {
    ExportFlags keep;
    OneExperiment x(false);
    // The first step lasts 4 s and the new one 3 s. The data at 4 and 5 s therefore lie in the
    // second step, 0 and 1 s after its start.
    x.e->newMixstep(nullptr, 1.0, 3.0);
    x.s.compile();
    modelfit::setMeasured(x.e, 0, modelfit::makeTrace({4, 5}, {0.5, 0.4}));
    // The shown step counts from 0, while the description line counts from 1 and calls this one
    // "Mixstep 2".
    x.e->mixstepDomain = 1;
    ScratchFolder dir;
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    EXPECT_EQ(readLines(dir.file("run.data.txt")),
              (std::vector<std::string>{"Time\tS1\t", "0\t0.5\t", "1\t0.4\t"}));
    // The description is followed by an empty line, which the exact comparison includes.
    EXPECT_EQ(readLines(dir.file("run.info.txt")),
              (std::vector<std::string>{"3 Mixstep 2 exported from file 'p.kin'.", ""}));
    // The simulation samples the shown step alone, in that step's own time.
    std::vector<std::string> sim = readLines(dir.file("run.txt"));
    // The number of samples does not depend on what is shown: one step of 3 s gets the same 201 as
    // a whole experiment.
    ASSERT_EQ(sim.size(), 1u + 201u);
    EXPECT_EQ(sim[1].substr(0, 2), "0\t");
}

TEST(ExportSimulationFiles, PlotSettingsBaseNamesTheFilesAndMakesHistograms) {
    ExportFlags keep;
    OneExperiment x(false);
    ScratchFolder dir;
    pyfix::NoPlotter none(dir);
    std::string cfg = dir.write("plot.cfg", "font 12\n");
    // Given a settings file, the tables take their base name from it and not from the figure:
    // "plot.cfg" leads to "plot.txt", and "fig.txt" is never made.
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("fig.eps").c_str(), cfg.c_str()), 1);
    EXPECT_TRUE(exists(dir.file("plot.txt")));
    EXPECT_TRUE(exists(dir.file("plot.info.txt")));
    EXPECT_FALSE(exists(dir.file("fig.txt")));
    EXPECT_TRUE(exists(dir.file("Histograms")));
    // Without the plotter nothing is appended to the settings.
    EXPECT_EQ(readLines(cfg), std::vector<std::string>{"font 12"});
}

TEST(ExportSimulationFiles, FailedWriteStopsTheExportWithTheBox) {
    // A folder where a file is to go makes its write fail after the table was printed.
    struct Case {
        const char* blocked;
        // The two lists follow the order of writing: data, weighted residuals, plain residuals,
        // description and last the simulation. This is why a blocked "run.txt" still leaves
        // "run.info.txt" behind, while a blocked "run.resu.txt" stops the export before it.
        std::vector<const char*> written, absent;
    } cases[] = {
        {"run.data.txt", {}, {"run.res.txt", "run.txt", "run.info.txt"}},
        {"run.resu.txt", {"run.data.txt", "run.res.txt"}, {"run.txt", "run.info.txt"}},
        {"run.txt", {"run.data.txt", "run.res.txt", "run.resu.txt", "run.info.txt"}, {}},
    };
    for (const Case& c : cases) {
        ExportFlags keep;
        OneExperiment x(true);
        ScratchFolder dir;
        ASSERT_EQ(mkdir(dir.file(c.blocked).c_str(), 0755), 0);
        // A file inside keeps the folder from being removed or replaced, as an empty folder could
        // be, so the block holds.
        dir.write(std::string(c.blocked) + "/keep", "x");
        queuedBoxTitles();
        EXPECT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 0) << c.blocked;
        std::string text;
        EXPECT_EQ(queuedBoxTitles(&text), std::vector<std::string>{"Failed Export"}) << c.blocked;
        // The user learns which file failed and why.
        EXPECT_EQ(text, "The file '" + dir.file(c.blocked) + "' could not be saved: Is a directory.");
        for (const char* f : c.written) EXPECT_TRUE(exists(dir.file(f))) << c.blocked << ": " << f;
        for (const char* f : c.absent) EXPECT_FALSE(exists(dir.file(f))) << c.blocked << ": " << f;
        // No temporary file is left behind.
        int entries = 0;
        for (const auto& d : std::filesystem::directory_iterator(dir.path)) {
            (void)d;
            entries++;
        }
        // The blocked folder itself counts as one entry and its content is not visited, as the
        // iterator does not descend. For "run.txt" this gives 1 + 4 = 5, and a temporary file left
        // over would make it 6.
        EXPECT_EQ(entries, 1 + (int)c.written.size()) << c.blocked;
    }
}

TEST(ExportSimulationFiles, WriteToAFullDeviceFailsTheExport) {
    // "run.txt" leads to /dev/full: its table cannot be written whole.
    ExportFlags keep;
    OneExperiment x(false);
    ScratchFolder dir;
    // Opening the link succeeds and only writing fails, so this reaches the error after the open,
    // which the missing folders and blocked names of other tests do not.
    ASSERT_EQ(symlink("/dev/full", dir.file("run.txt").c_str()), 0);
    queuedBoxTitles();
    EXPECT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 0);
    std::string text;
    EXPECT_EQ(queuedBoxTitles(&text), std::vector<std::string>{"Failed Export"});
    EXPECT_EQ(text, "The file '" + dir.file("run.txt") + "' could not be saved: No space left on device.");
    // The description is written before the simulation table, so it is there although the export
    // failed.
    EXPECT_TRUE(exists(dir.file("run.info.txt")));

    // The analytic-fit export fails the same way.
    ASSERT_EQ(symlink("/dev/full", dir.file("fit.sim.txt").c_str()), 0);
    EXPECT_EQ(exportTevrolAnalyticFit(x.e, dir.file("fit.txt").c_str(), "", "", 0, 0), 0);
    EXPECT_EQ(queuedBoxTitles(), std::vector<std::string>{"Failed Export"});
    // The fitted function's file comes after the simulation's, so the failure of the first keeps
    // the second from being made.
    EXPECT_FALSE(exists(dir.file("fit.fn.txt")));
}

TEST(ExportSimulationFiles, OverlayIsExportedOnlyWithBestFitPlotting) {
    ExportFlags keep;
    OneExperiment x(false);
    KineticTrace* overlay = modelfit::makeTrace({0, 1, 2}, {0.1, 0.2, 0.3});
    // Overlays are stored apart from the system, under the experiment's id. They would outlast x,
    // so the test clears them at its end; otherwise a later experiment with the same id could show
    // this one.
    setExperimentPlotOverlay(x.e->id, 1, overlay);
    ScratchFolder dir;
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    EXPECT_FALSE(exists(dir.file("run.svd.txt")));
    // The second export runs with the same names and differs only in this switch, so the overlay's
    // file can come from nothing else.
    Kin_PlotBestModelFit = 1;
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    EXPECT_TRUE(exists(dir.file("run.svd.txt")));
    clearExperimentPlotOverlays();
}

TEST(ExportSimulationFiles, TimeOffsetIsTheShownStepsStart) {
    OneExperiment x(false);
    KineticExperiment* e = x.e;
    // The three steps last 1, 2 and 3 s and so start at 0, 1 and 3 s. Showing step 2 gives the
    // offset 3.
    e->mixstepSetDuration(0, 1.0);
    e->newMixstep(nullptr, 1.0, 2.0);
    e->newMixstep(nullptr, 1.0, 3.0);
    struct Case {
        // shown is the step's index, with -1 for the whole experiment. withEquilibrium is passed
        // on to the call and decides whether the titration's slots are used at all: with 0 a
        // titration gets the plain start of its step.
        int shown, equilibrium, withEquilibrium;
        double t0;
    } cases[] = {
        {-1, 0, 1, 0.0}, {0, 0, 1, 0.0}, {2, 0, 1, 3.0},
        // A stale shown step that the experiment no longer has shows it whole.
        {7, 0, 1, 0.0},
        // A titration shown along its scan counts from the scan slot: (2 - 1) * 4 + 1.
        {2, 1, 1, 5.0}, {2, 1, 0, 3.0}, {0, 1, 1, 0.0},
    };
    e->mixstepIndexForSeries = 1;
    // This is the width of one slot in the scan. The scan starts with step 1 at 1 s, so step 2
    // lies one slot further on, at 5 s. Step 0 comes before the scan and keeps its real start, 0.
    e->viewInfo.putD("eqEnd", 4.0);
    for (const Case& c : cases) {
        e->mixstepDomain = c.shown;
        // Written in every pass, because all cases share one experiment and would otherwise
        // inherit the flag of the case before.
        e->viewInfo.putI("isEquilibrium", c.equilibrium);
        EXPECT_NEAR(exportTimeOffset(e, c.withEquilibrium), c.t0, 1e-9) << c.shown << " " << c.equilibrium;
    }
}

TEST(ExportSimulationFiles, TitrationAlongItsScanIsPrintedAgainstConcentrationOrPH) {
    ExportFlags keep;
    OneExperiment x(true);
    KineticExperiment* e = x.e;
    e->viewInfo.putI("isEquilibrium", 1);
    e->mixstepIndexForSeries = 0;
    e->reagentIndexForSeries = x.s.reagentFindByName("A");
    auto header = [&]() {
        FILE* f = tmpfile();
        printMeasured(x.s, f, 0.0, 0, nullptr, 0);
        // After printing, the stream stands at its end. C also requires a repositioning call
        // between writing to a stream and reading from it.
        rewind(f);
        char line[64] = "";
        // An empty table leaves nothing to read; the line then becomes an empty text and the
        // comparison fails plainly.
        if (!fgets(line, sizeof line, f)) line[0] = 0;
        fclose(f);
        return std::string(line);
    };
    EXPECT_EQ(header(), "Time\tS1\t\n");
    // Being a titration is not enough for the concentration header: the check above still finds
    // "Time". It changes once a selected step is stored, here the step of the series, 0.
    e->viewInfo.putI("mixstepSelected", 0);
    EXPECT_EQ(header(), "Conc\tS1\t\n");
    // The names are C strings from malloc, so the old one is freed and the new one comes from
    // strdup, which the system can free in its turn.
    free(x.s.reagents.vec[e->reagentIndexForSeries]);
    x.s.reagents.vec[e->reagentIndexForSeries] = strdup("pH");
    EXPECT_EQ(header(), "pH\tS1\t\n");
}

TEST(ExportAnalyticFit, DataFileReplacesTheSimulationOnlyWhenItHasFittedColumns) {
    struct Case {
        int withData, fitted;
        // Tells which of the two files is expected. Just one of them appears in each case, and the
        // data file needs both the request and a fitted observable.
        bool data, sim;
    } cases[] = {{1, 1, true, false}, {1, 0, false, true}, {0, 1, false, true}};
    for (const Case& c : cases) {
        ExportFlags keep;
        OneExperiment x(true);
        fitDataContext& fit = x.e->fitContext;
        fit.nObservables = 1;
        fit.observableFitEnabled[0] = c.fitted;
        // The curve has times 0 and 2, unlike the data and the simulation, so the check on
        // "fit.fn.txt" shows that it is not resampled onto either.
        fit.evalTrace[0] = modelfit::makeTrace({0, 2}, {1.0, 0.6});
        ScratchFolder dir;
        std::string base = dir.file("fit.txt");
        ASSERT_EQ(exportTevrolAnalyticFit(x.e, base.c_str(), dir.file("fit.eps").c_str(), "", c.withData, 0), 1);
        EXPECT_EQ(exists(dir.file("fit.data.txt")), c.data) << c.withData << c.fitted;
        EXPECT_EQ(exists(dir.file("fit.sim.txt")), c.sim) << c.withData << c.fitted;
        // The fitted function's own curve, on its own times.
        EXPECT_EQ(readLines(dir.file("fit.fn.txt")),
                  (std::vector<std::string>{"Time\tS1\t", "0\t1\t", "2\t0.6\t"}))
            << c.withData << c.fitted;
        // The data file carries a Sigma line above the names, with one mark per value column, even
        // though no sigma columns were asked for.
        if (c.data) {
            EXPECT_EQ(readLines(dir.file("fit.data.txt")),
                      (std::vector<std::string>{"Sigma\t*\t", "Time\tS1\t", "0\t1\t", "1\t0.75\t",
                                                "2\t0.625\t"}));
        }
        if (c.sim) {
            EXPECT_EQ(readLines(dir.file("fit.sim.txt")).size(), 1u + 201u);
        }
    }
}

TEST(ExportPlotColors, OwnColoursOrDefaultsOfPlottedObservables) {
    TevrolSystem s;
    modelfit::buildAB(s, {1.0, 2.0}, 1.0, 0.5);
    KineticExperiment* e0 = s.experiments.vec[0];
    KineticExperiment* e1 = s.experiments.vec[1];
    // Each experiment now has two observables, so the full list has four places: both of the first
    // experiment, then both of the second.
    for (KineticExperiment* e : {e0, e1}) e->observableInstructions.add(strdup("B"));
    // As long as no observable has a colour of its own the answer is null and not a list of
    // defaults.
    EXPECT_EQ(getCustomPlotColors(s, 0), nullptr);
    EXPECT_EQ(getCustomPlotColors(s, 1), nullptr);
    // The colour sits in the upper three bytes as red, green and blue, and the lowest byte is
    // ignored: 0xFF800011 becomes #FF8000. The value does not fit a signed int, hence the cast.
    e0->viewInfo.putI("obs0-color", (int)0xFF800011u);
    e1->viewInfo.putI("obs1-color", (int)0x00FF0080u);
    char* all = getCustomPlotColors(s, 0);
    ASSERT_NE(all, nullptr);
    // In the full list an observable without its own colour is written as 0.
    EXPECT_STREQ(all, "#FF8000,0,0,#00FF00");
    // The list is handed over to the caller, who releases it with free.
    free(all);
    e0->viewInfo.putI("obs0-plot", 1);
    e1->viewInfo.putI("obs0-plot", 1);
    e1->viewInfo.putI("obs1-plot", 1);
    const unsigned char* c0 = getPlotColorPtr(0, 0);
    char dflt[16];
    snprintf(dflt, sizeof dflt, "#%02X%02X%02X", c0[0], c0[1], c0[2]);
    char* plotted = getCustomPlotColors(s, 1);
    ASSERT_NE(plotted, nullptr);
    // The list of plotted observables has three places, as the second observable of the first
    // experiment is not plotted. Here a missing colour is filled with the default for its place,
    // not with 0.
    EXPECT_EQ(std::string(plotted), std::string("#FF8000,") + dflt + ",#00FF00");
    free(plotted);
}

TEST(ExportPlotSettings, LinesForSigmaResidualsOffsetIndicesAndWeights) {
    ExportFlags keep;
    Kin_simExportDataSigma = 1;
    globalFit.forceNormalizeType = 0;
    TevrolSystem s;
    modelfit::buildAB(s, {1.0}, 1.0, 0.5);
    KineticExperiment* e = s.experiments.vec[0];
    e->observableInstructions.add(strdup("svd_111*A"));
    e->viewInfo.putI("plotResiduals", 1);
    e->viewInfo.putI("plotTransformedObservables", 1);
    e->viewInfo.putI("eigenCountSVD", 2);
    // An index text that is null gives no line, as the fourth argument shows. The weights are
    // written with enough digits to read back exactly, so 1/3 takes 16 of them.
    EXPECT_EQ(simExportPlotSettings(e, s, "0", nullptr, "0,1", {0.1, 0.25, 1.0 / 3.0}),
              "plot_sigma 1\n"
              "plot_residuals 1\n"
              "norm_residuals 1\n"
              "color_offset 1,2\n"
              "data_indices 0\n"
              "res_indices 0,1\n"
              "data_sigmas 0.1,0.25,0.3333333333333333\n");

    // Combined plots list the plotted rows' colours and drop the index texts.
    Kin_simExportDataSigma = 0;
    globalFit.forceNormalizeType = 1;
    e->viewInfo.putI("plotResiduals", 0);
    e->viewInfo.putI("eigenCountSVD", 0);
    e->viewInfo.putI("plotCombined", 1);
    e->viewInfo.putI("obs1-plot", 1);
    e->viewInfo.putI("obs1-color", (int)0x102030FFu);
    // The index text "1" picks the second observable alone, so the list has one colour, 0x102030FF
    // without its lowest byte. The empty list of weights gives no data_sigmas line.
    EXPECT_EQ(simExportPlotSettings(e, s, "1", "1", nullptr, {}),
              "plot_sigma 0\n"
              "plot_residuals 0\n"
              "norm_residuals 0\n"
              "custom_colors #102030\n");
    // Without index texts both observables are listed, and the first, which has no colour, gets 0.
    EXPECT_EQ(simExportPlotSettings(e, s, nullptr, nullptr, nullptr, {}),
              "plot_sigma 0\n"
              "plot_residuals 0\n"
              "norm_residuals 0\n"
              "custom_colors 0,#102030\n");
}

TEST(ExportSimulationFiles, SeriesMembersShareOneTimeColumn) {
    ExportFlags keep;
    OneExperiment x(false);
    // Two members are added to the series of experiment 0, which makes three with the master.
    x.s.addSeriesExperiment(0, -1, -1, 0);
    x.s.addSeriesExperiment(0, -1, -1, 0);
    // The parameters and the compiled system are set up again after the members are added, so that
    // both cover all three before the simulation runs.
    x.s.allocParameterInfo(nullptr);
    x.s.compile();
    for (int i = 0; i < x.s.experiments.count; i++) x.s.experiments.vec[i]->viewInfo.putI("obs0-plot", 1);
    ScratchFolder dir;
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    std::vector<std::string> sim = readLines(dir.file("run.txt"));
    ASSERT_EQ(sim.size(), 2u + 201u);
    // The columns belong to one master, so the upper line calls them Series1 to Series3 and not
    // Experiment. They share their sample times and need one time column.
    EXPECT_EQ(sim[0], " \tSeries1\tSeries2\tSeries3\t");
    EXPECT_EQ(sim[1], "Time\tS1\tS1\tS1\t");
}

TEST(ExportSimulationFiles, CombinedPlotExportsEveryPlottedMaster) {
    ExportFlags keep;
    TevrolSystem s;
    modelfit::buildAB(s, {1.0, 2.0, 3.0}, 1.0, 0.5);
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        e->viewInfo.putI("obs0-plot", 1);
        modelfit::setMeasured(e, 0, modelfit::makeTrace({0, 1}, {double(i + 1), 0.5}));
    }
    // The flag is read from the exported experiment and brings in the other masters; the next line
    // hides the second of them.
    s.experiments.vec[0]->viewInfo.putI("plotCombined", 1);
    s.experiments.vec[1]->viewInfo.putI("expPlot", 0);
    ScratchFolder dir;
    ASSERT_EQ(exportTevrolSimulation(s.experiments.vec[0], dir.file("run.eps").c_str(), ""), 1);
    // The labels count the columns written, not the experiments: "Experiment1" stands over the
    // data of the third experiment, recognisable by its first value, 3.
    EXPECT_EQ(readLines(dir.file("run.data.txt")),
              (std::vector<std::string>{" \tExperiment0\tExperiment1\t", "Time\tS1\tS1\t", "0\t1\t3\t",
                                        "1\t0.5\t0.5\t"}));
}

TEST(ExportSimulationFiles, OpenExportFileReplacesOrShowsTheBox) {
    ScratchFolder dir;
    std::string old = dir.write("run.svd.txt", "old text");
    ZTmpStr out;
    // The suffix replaces the extension, so "run.eps" becomes "run.svd.txt", and out receives the
    // finished path.
    FILE* f = openExportFile(".svd.txt", dir.file("run.eps").c_str(), out);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(out.s), old);
    fclose(f);
    // Opening alone already empties an existing file, before anything is written to it.
    EXPECT_TRUE(readLines(old).empty());
    queuedBoxTitles();
    EXPECT_EQ(openExportFile(".txt", dir.file("missing/run.eps").c_str(), out), nullptr);
    EXPECT_EQ(queuedBoxTitles(), std::vector<std::string>{"Failed Export"});
}

// ---------------------------------------------------------------------------
// Files filled by the generated data sets
// ---------------------------------------------------------------------------

namespace {

// Data of A = B (k+1 1, k-1 0.5, A0 1) at 0 .. 4 s plus a wiggle, each point of sigma 0.02
// weighted by its own sigma.
KineticTrace* wiggledData() {
    std::vector<double> t = {0, 1, 2, 3, 4}, y, sigma(t.size(), 0.02);
    // The wiggle is known exactly, so the residuals of a perfect model are known too: 0.01 sin(7t)
    // plain and, divided by the sigma 0.02, 0.5 sin(7t).
    for (double ti : t) y.push_back(modelfit::exactA(1.0, 1.0, 0.5, ti) + 0.01 * sin(7 * ti));
    KineticTrace* d = modelfit::makeTrace(t, y, &sigma);
    d->attributes.putI("sigmaNormalizeTypeForFit", 1);
    return d;
}

// Time and value of each data line of a two-column table (header lines skipped).
std::vector<std::pair<double, double>> timeValueRows(const std::string& path) {
    std::vector<std::pair<double, double>> rows;
    for (const std::string& l : readLines(path)) {
        double t, v;
        // Header lines start with a word, so fewer than two numbers are found and the line is
        // skipped. The tab in the format matches any blanks, so tables in fixed-width cells are
        // read as well.
        if (sscanf(l.c_str(), "%lf\t%lf", &t, &v) == 2) rows.push_back({t, v});
    }
    return rows;
}

// DuvAvovi results of the rate k+1 (k-1 fixed at 0): the best fit at 1 and boundary fits
// at 0.8 and 1.3 within 1.2 times the best chi2, one at 2.0 beyond it.
struct BoundaryResults {
    // Each pair is a rate and its chi2. The best chi2 is 1.0 and the bound 1.2, so 1.1 and 1.15
    // are within and 1.4 is not.
    BoundaryResults() { fileRateBoundaryFits({{1.0, 1.0}, {0.8, 1.1}, {1.3, 1.15}, {2.0, 1.4}}); }
    // The results are global. Clearing them in the destructor also covers a test that leaves early
    // through a failed ASSERT.
    ~BoundaryResults() { gDuvAvoviData.clear(); }
};

}  // namespace

TEST(ExportSimulationFiles, ResidualFilesHoldDataMinusModelPlainAndDividedBySigma) {
    ExportFlags keep;
    OneExperiment x(false);
    modelfit::setMeasured(x.e, 0, wiggledData());
    ScratchFolder dir;
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    EXPECT_EQ(readLines(dir.file("run.resu.txt"))[0], "Time\tS1\t");
    std::vector<std::pair<double, double>> plain = timeValueRows(dir.file("run.resu.txt"));
    std::vector<std::pair<double, double>> weighted = timeValueRows(dir.file("run.res.txt"));
    // The sizes are asserted and not just expected, because the loop below indexes both lists up
    // to 4.
    ASSERT_EQ(plain.size(), 5u);
    ASSERT_EQ(weighted.size(), 5u);
    for (size_t i = 0; i < 5; i++) {
        double t = (double)i;
        EXPECT_EQ(plain[i].first, t);
        EXPECT_NEAR(plain[i].second, 0.01 * sin(7 * t), 1e-7) << t;
        EXPECT_EQ(weighted[i].first, t);
        // The tolerance is wider than for the plain residuals because dividing by 0.02 multiplies
        // an error by 50: 1e-7 becomes 5e-6, still below 1e-5.
        EXPECT_NEAR(weighted[i].second, 0.5 * sin(7 * t), 1e-5) << t;
    }
}

TEST(ExportSimulationFiles, DataBoundsAndOverlayGiveEverySuffix) {
    ExportFlags keep;
    Kin_PlotDuvAvoviBoundsTraces = 1;
    Kin_PlotBestModelFit = 1;
    // The boundary fits have to be in place while the export runs, so this object lives to the end
    // of the test.
    BoundaryResults duvavovi;
    OneExperiment x(false);
    modelfit::setMeasured(x.e, 0, wiggledData());
    setExperimentPlotOverlay(x.e->id, 1, modelfit::makeTrace({0, 1, 2}, {0.1, 0.2, 0.3}));
    ScratchFolder dir;
    ASSERT_EQ(exportTevrolSimulation(x.e, dir.file("run.eps").c_str(), ""), 1);
    clearExperimentPlotOverlays();
    for (const char* f : {"run.data.txt", "run.res.txt", "run.resu.txt", "run.txt", "run.info.txt",
                          "run.fsbounds.txt", "run.svd.txt"})
        EXPECT_TRUE(exists(dir.file(f))) << f;

    // One curve per boundary fit within the bound (k+1 at 0.8 and 1.3) on shared times.
    std::vector<std::string> bounds = readLines(dir.file("run.fsbounds.txt"));
    ASSERT_EQ(bounds.size(), 1u + 201u);
    // Both columns carry the same name: the header tells the observable, not which boundary fit a
    // curve belongs to.
    EXPECT_EQ(bounds[0], "Time\tS1a\tS1a\t");
    for (size_t r : {1u, 101u, 201u}) {
        double t, a1, a2;
        ASSERT_EQ(sscanf(bounds[r].c_str(), "%lf\t%lf\t%lf", &t, &a1, &a2), 3) << bounds[r];
        // With k-1 at 0 the reaction only runs forward and A falls as exp(-kt). At 4 s this gives
        // about 0.041 for 0.8 and 0.0055 for 1.3, far enough apart to notice swapped columns.
        EXPECT_NEAR(a1, exp(-0.8 * t), 2e-6) << t;
        EXPECT_NEAR(a2, exp(-1.3 * t), 2e-6) << t;
    }
    EXPECT_NEAR(atof(bounds.back().c_str()), 4.0, 1e-9);

    // The overlay's row is shown in the shown step's time.
    EXPECT_EQ(readLines(dir.file("run.svd.txt")),
              (std::vector<std::string>{"Time\tS1\t", "0\t0.1\t", "1\t0.2\t", "2\t0.3\t"}));
}

// The figures' legend names every column by its experiment and observable; the tables
// keep their short names.
TEST(ExportPlotSettings, LegendNamesEachColumnsExperimentAndObservable) {
    TevrolSystem s;
    // The last argument gives each experiment its own observable: "A" for the first and "A + B"
    // for the second.
    modelfit::buildAB(s, {1.0, 2.0}, 1.0, 0.5, 4.0, {"A", "A + B"});
    KineticExperiment* e0 = s.experiments.vec[0];
    KineticExperiment* e1 = s.experiments.vec[1];
    e0->observableInstructions.add(strdup("B"));
    renameExperiments(s);
    e0->viewInfo.putI("obs0-plot", 1);
    e0->viewInfo.putI("obs1-plot", 0);  // not plotted: no column
    e1->viewInfo.putI("obs0-plot", 1);
    modelfit::setMeasured(e0, 0, modelfit::makeTrace({0, 1}, {1, 0.5}));
    // This observable has data but is not plotted, so the legend below must not name it; otherwise
    // its names would no longer match the columns.
    modelfit::setMeasured(e0, 1, modelfit::makeTrace({0, 1}, {0, 0.5}));
    modelfit::setMeasured(e1, 0, modelfit::makeTrace({0, 1}, {2, 1.5}));
    EXPECT_EQ(measuredLegend(s), (std::vector<std::string>{"Experiment 1: A", "Experiment 2: A + B"}));

    e1->viewInfo.putS("name", "");
    EXPECT_EQ(observableLegendName(e1, 0), "A + B");  // no name: the observable alone
    // The experiment has no observable with index 5. The name falls back to S and the index plus
    // one, S6, as in the tables.
    EXPECT_EQ(observableLegendName(e0, 5), "Experiment 1: S6");

    // A tab separates the names and a line break ends the setting, so either one inside a name is
    // turned into a blank. Left as they were, "a" and "b" would count as two names.
    EXPECT_EQ(legendSetting("data_legend", {"a\tb", "c\nd"}), "data_legend a b\tc d\n");
    EXPECT_EQ(legendSetting("data_legend", {}), "");
}

// The members of a series share their master's name: the legend tells each by the value
// it varies, or by its place while they are all alike.
TEST(ExportPlotSettings, LegendTellsSeriesMembersApart) {
    TevrolSystem s;
    modelfit::buildAB(s, {1.0}, 1.0, 0.5);
    s.addSeriesExperiment(0, -1, -1, 0);
    s.addSeriesExperiment(0, -1, -1, 0);
    s.allocParameterInfo(nullptr);
    renameExperiments(s);
    int a = s.reagentFindByName("A");
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        e->viewInfo.putI("obs0-plot", 1);
        modelfit::setMeasured(e, 0, modelfit::makeTrace({0, 1}, {1, 0.5}));
    }
    // Taken once from the master, as the members differ only in what follows in brackets.
    std::string name = observableLegendName(s.experiments.vec[0], 0);
    EXPECT_EQ(measuredLegend(s),
              (std::vector<std::string>{name + " [member 1]", name + " [member 2]", name + " [member 3]"}));
    // A now starts at 0.5, 1 and 1.5 in the three members. The values differ, so they replace the
    // member numbers in the legend.
    for (int i = 0; i < 3; i++) s.paramSetIC(i, a, 0.5 * (i + 1));
    EXPECT_EQ(measuredLegend(s), (std::vector<std::string>{name + " [0.5]", name + " [1]", name + " [1.5]"}));
}

// A fit of repository traces runs on a stand-in: one experiment named after the file (the
// importer's "source", with its blank at the end), observing "A", one member per trace.
// Its figure names the traces as the repository does, after their file; names that still
// coincide get their member's place; the fitted functions' columns, whose traces carry no
// names, take their members' names.
TEST(ExportPlotSettings, RepositoryFitLegendNamesEachTraceByItsFileAndName) {
    TevrolSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A=B"), 1);
    KineticExperiment* master = s.newExperiment();
    master->viewInfo.putS("name", "/data/run.csv ");
    master->observableInstructions.add(strdup("A"));
    master->mixstepSetDuration(0, 2);
    int a = s.reagentFindByName("A");
    s.addSeriesExperiment(0, a, 0, 0);
    s.addSeriesExperiment(0, a, 0, 0);
    s.allocParameterInfo(nullptr);
    // The second and third trace share a name on purpose. Only these two get a member's place,
    // while "A" is unique and stays as it is.
    const char* names[] = {"A", "B", "B"};
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        e->viewInfo.putI("obs0-plot", 1);
        KineticTrace* t = modelfit::makeTrace({0, 1}, {1, 0.5});
        t->attributes.putS("source", "/data/run.csv ");
        t->attributes.putS("name", names[i]);
        modelfit::setMeasured(e, 0, t);
    }
    const std::vector<std::string> expected = {"/data/run.csv: A", "/data/run.csv: B [member 2]",
                                               "/data/run.csv: B [member 3]"};
    // The names are collected while the traces still carry them. They are used again after those
    // traces are deleted, so the result must hold the texts and not point into the traces.
    RepositoryColumnNames byColumn = repositoryColumnNames(s);
    EXPECT_EQ(repositoryFitLegend(s, byColumn), expected);
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        delete e->measured[0];
        // The new traces have neither source nor name, like those of a fitted function, so the
        // legend can only come from byColumn.
        modelfit::setMeasured(e, 0, modelfit::makeTrace({0, 2}, {1, 0.4}));
    }
    EXPECT_EQ(repositoryFitLegend(s, byColumn), expected);
    // Without collected names the legend is the ordinary one, built from experiment and
    // observable.
    EXPECT_EQ(repositoryFitLegend(s, RepositoryColumnNames()), measuredLegend(s));
}

// Asked for every experiment, the tables hold every master, also those the plot hides;
// without the choice the selected experiment alone.
TEST(ExportSimulationFiles, EveryExperimentWhenAskedAlsoTheHiddenOnes) {
    ExportFlags keep;
    TevrolSystem s;
    modelfit::buildAB(s, {1.0, 2.0}, 1.0, 0.5);
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        e->viewInfo.putI("obs0-plot", 1);
        modelfit::setMeasured(e, 0, modelfit::makeTrace({0, 1}, {double(i + 1), 0.5}));
    }
    // Hides the second experiment from the plot. In a combined plot this would also leave it out
    // of the tables.
    s.experiments.vec[1]->viewInfo.putI("expPlot", 0);
    ScratchFolder dir;
    pyfix::NoPlotter none(dir);
    ASSERT_EQ(exportTevrolSimulation(s.experiments.vec[0], dir.file("one.eps").c_str(), "", 0), 1);
    // A single experiment needs no line of experiment names, so the table starts with the column
    // names.
    EXPECT_EQ(readLines(dir.file("one.data.txt")),
              (std::vector<std::string>{"Time\tS1\t", "0\t1\t", "1\t0.5\t"}));
    // The last argument asks for all experiments. It overrides the hidden flag and needs no
    // combined plot: the second experiment's column, starting with 2, is there.
    ASSERT_EQ(exportTevrolSimulation(s.experiments.vec[0], dir.file("all.eps").c_str(), "", 1), 1);
    EXPECT_EQ(readLines(dir.file("all.data.txt")),
              (std::vector<std::string>{" \tExperiment0\tExperiment1\t", "Time\tS1\tS1\t", "0\t1\t2\t",
                                        "1\t0.5\t0.5\t"}));
}

// The plotting scripts on what the program exports: each figure is written as EPS, and
// ghostscript's rendering of it is not blank. Skipped where no python3 with matplotlib
// or no ghostscript is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "export_fixture.h"
#include "kin_data.h"
#include "kin_export_sim.h"
#include "kin_system.h"
#include "model_fit_fixture.h"
#include "python_fixture.h"
#include "tbutil_text.h"
#include "zmsg.h"

namespace {

// Curves, points or a colour map: the axes and their labels are black.
const long kDrawn = 150;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long inkOf(const std::string& eps) {
    if (!exists(eps)) return -2;
    return pyfix::colouredPixels(eps);
}

// "A = B" observing A over 4 s, measured at 30 points with a little noise.
struct Experiment {
    TevrolSystem s;
    KineticExperiment* e = nullptr;
    Experiment() {
        modelfit::buildAB(s, {1.0}, 1.0, 0.5, 4.0);
        s.viewInfo.putS("filename", "/models/mech.mec");
        e = s.experiments.vec[0];
        e->viewInfo.putS("name", "1");
        e->viewInfo.putI("obs0-plot", 1);
        std::vector<double> t, y;
        for (int i = 0; i < 30; i++) {
            t.push_back(i * 4.0 / 29);
            y.push_back(modelfit::exactA(1.0, 1.0, 0.5, t.back()) + 0.01 * std::sin(7.0 * i));
        }
        modelfit::setMeasured(e, 0, modelfit::makeTrace(t, y));
    }
};

// Where the export dialog keeps the settings of an export file: the file's name with
// ".cfg" in the sub-folder "Text & cfg files" beside it, where the export writes its
// data texts too.
std::string settingsPath(const std::string& file) {
    const char* moved = addSubfolder(file.c_str(), "Text & cfg files", true);
    const char* cfg = moved ? replaceExtension(moved, ".cfg", true) : nullptr;
    return cfg ? cfg : "";
}

// The settings file the export dialog writes for a figure of the given labels.
std::string dialogSettings(const pyfix::BridgeHome& home, const char* name, const std::string& xLabel) {
    std::string path = settingsPath(home.dir.file(name));
    std::ofstream(path) << "fontserif 1\nfont_size 12\nlinewidth 1.2\nline_brightness 0.8\nmarker_size 3\n"
                           "data_lines 0\nx_label "
                        << xLabel << "\ny_label Concentration (uM)\nplot_sigma 0\nx0 0\nx1 4\ny0 0\ny1 1.05\n";
    return path;
}

KineticTrace* spectrum(int times, const std::vector<double>& wavelengths) {
    KineticTrace* k = new KineticTrace;
    k->init((int)wavelengths.size(), times, 0, 1);
    k->cols = times;
    for (size_t r = 0; r < wavelengths.size(); r++) k->rowCoords[r] = wavelengths[r];
    for (int c = 0; c < times; c++) {
        double t = 0.1 * c;
        for (size_t r = 0; r < wavelengths.size(); r++) {
            double band = std::exp(-std::pow((wavelengths[r] - 450) / 40, 2));
            k->set(c, (int)r, t, band * std::exp(-t) + 0.3 * band * (1 - std::exp(-t)), nullptr);
        }
    }
    return k;
}

}  // namespace

TEST(PlottingScripts, SimulationExportDrawsItsDataSimulationAndResiduals) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    Experiment x;
    x.e->viewInfo.putI("plotResiduals", 1);
    std::string cfg = dialogSettings(home, "fig.eps", "it's \"t\" $(touch pwned)");
    ASSERT_EQ(exportTevrolSimulation(x.e, home.dir.file("fig.eps").c_str(), cfg.c_str()), 1);
    EXPECT_GT(inkOf(home.dir.file("fig.eps")), kDrawn) << home.userFile("python.log");
    EXPECT_TRUE(exists(home.dir.file("Text & cfg files/fig.data.txt")));
    EXPECT_FALSE(exists("pwned"));
}

TEST(PlottingScripts, AnalyticFitExportDrawsAsDataAndAsExperiment) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    for (int asData : {1, 0}) {
        Experiment x;
        fitDataContext& fit = x.e->fitContext;
        fit.nObservables = 1;
        fit.observableFitEnabled[0] = 1;
        fit.evalTrace[0] = modelfit::makeTrace({0, 1, 2, 3, 4}, {1, 0.74, 0.63, 0.58, 0.56});
        std::string eps = home.dir.file(asData ? "afit-data.eps" : "afit-exp.eps");
        std::string cfg = dialogSettings(home, asData ? "afit-data.eps" : "afit-exp.eps", "Time (s)");
        std::string base = replaceExtension(cfg.c_str(), ".txt", true);
        ASSERT_EQ(exportTevrolAnalyticFit(x.e, base.c_str(), eps.c_str(), cfg.c_str(), 1, asData), 1);
        EXPECT_GT(inkOf(eps), kDrawn) << asData << home.userFile("python.log");
    }
}

TEST(PlottingScripts, RepositoryExportDrawsTraces) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    ProjectData data;
    v2::ZTLVec<KineticTrace*> traces;
    std::vector<double> t = {0, 1, 2, 3, 4, 5}, s = {0.05, 0.05, 0.04, 0.04, 0.03, 0.03};
    traces.add(modelfit::makeTrace(t, {1, 0.6, 0.4, 0.3, 0.25, 0.22}));
    traces.add(modelfit::makeTrace(t, {0, 0.4, 0.6, 0.7, 0.75, 0.78}));
    traces[0]->attributes.putS("name", "A obs");
    traces[1]->attributes.putS("name", "B");
    TraceCollection* flat = data.addAsCollection(traces);
    std::string flatText = home.dir.file("traces-data.txt");
    ASSERT_EQ(data.exportCollectionAsText(flat->properties.getI("id"), flatText.c_str(), 0), 1);
    std::string eps2 = home.dir.file("traces-data.eps");
    EXPECT_EQ(plotData(flatText.c_str(), "none", eps2.c_str(), "xx", "yy", 2, -99.0, "-", "none"), 1);
    EXPECT_GT(inkOf(eps2), kDrawn) << home.userFile("python.log");
}

TEST(PlottingScripts, RepositoryExportDrawsSpectraAsMapAndAgainstWavelength) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    ProjectData data;
    // One trace of a row per wavelength, as the spectra import keeps it.
    TraceCollection* spectra = new TraceCollection;
    spectra->ids.add(data.add(spectrum(40, {380, 400, 420, 440, 460, 480, 500, 520})));
    spectra->properties.putI("dimensions", 3);
    data.add(spectra);
    std::string spectraText = home.dir.file("spectra-data.txt");
    ASSERT_EQ(data.exportCollectionAsText(spectra->properties.getI("id"), spectraText.c_str(), 0), 1);
    for (int view : {0, 2}) {
        std::string eps = home.dir.file(view ? "spectra-wl.eps" : "spectra-map.eps");
        EXPECT_EQ(plotData3D(spectraText.c_str(), "none", eps.c_str(), "xx", "yy", "zz", view, -99.0, "none"), 1);
        EXPECT_GT(inkOf(eps), kDrawn) << view << home.userFile("python.log");
    }
}

// A report the program wrote (its own test holds it equal to the program's output).
static void drawDuvAvovi(std::initializer_list<const char*> kinds) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    std::string report = pyfix::envOr("KIN_TEST_DATA") + "/kin/data/duvavovi_report.txt";
    for (const char* kind : kinds) {
        std::string eps = home.dir.file((std::string(kind) + ".eps").c_str());
        EXPECT_EQ(plotDuvAvovi(report.c_str(), eps.c_str(), kind, "default"), 1) << kind;
        EXPECT_GT(inkOf(eps), kDrawn) << kind << home.userFile("python.log");
    }
}

TEST(PlottingScripts, DuvAvoviReportDrawsItsOneDimensionalFigure) { drawDuvAvovi({"1d"}); }

TEST(PlottingScripts, DuvAvoviReportDrawsItsContoursAndNormalisedRates) {
    drawDuvAvovi({"contourf1024", "normrates"});
}

TEST(PlottingScripts, FreeEnergyProfileDraws) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    // The text the free-energy export writes: one block per drawn path.
    std::string fe = home.dir.write("fe.txt",
                                    "\nReactionCoordinate\tkcal/mol\n0\t0\n0.5\t12\n1\t-3\n1.5\t8\n2\t-6\n\n"
                                    "Label\tx\ty\nA\t0\t0\nB\t1\t-3\nC\t2\t-6\n\n");
    std::string feCfg = home.dir.write("fe.cfg", "annotate_fontsize 10\n");
    std::string feEps = home.dir.file("fe.eps");
    EXPECT_EQ(plotFreeEnergy(fe.c_str(), feEps.c_str(), "Reaction Coordinate", "Free Energy (kcal/mol)",
                             feCfg.c_str()), 1);
    EXPECT_GT(inkOf(feEps), kDrawn) << home.userFile("python.log");
}

TEST(PlottingScripts, RatesAndAmplitudesDrawAgainstTheSeriesValue) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    // The series summary of an analytic fit report.
    std::string report = home.dir.write(
        "rates.txt", "Total Chi2   : 0.1\n\n" + std::string(86, '-') + "\nSeries Summary:\n\n"
                     "[A]\ta1\tsigma\tb1\tsigma\t\n1\t0.5\t0.01\t2\t0.1\n2\t0.6\t0.01\t3\t0.1\n"
                     "4\t0.7\t0.02\t5\t0.2\n8\t0.75\t0.02\t9\t0.3\n");
    for (const char* letter : {"a", "b"}) {
        std::string eps = home.dir.file((std::string(letter) + "rate.eps").c_str());
        EXPECT_EQ(plotRateVsConc(report.c_str(), eps.c_str(), "[A] (uM)", *letter == 'a' ? "Amplitude" : "Rate",
                                 letter, "1"), 1);
        EXPECT_GT(inkOf(eps), kDrawn) << letter << home.userFile("python.log");
    }
}

// A settings file is text anyone may edit: "inf" and "nan" for numbers and switches
// (int() of infinity once stopped the script with a traceback) draw with the defaults.
TEST(PlottingScripts, SettingsOfInfinityAndNanDrawWithTheDefaults) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    Experiment x;
    x.e->viewInfo.putI("plotResiduals", 1);
    std::string cfg = settingsPath(home.dir.file("inf.eps"));
    std::ofstream(cfg) << "fontserif inf\nfont_size inf\nlinewidth -inf\nline_brightness nan\nmarker_size inf\n"
                          "data_lines inf\nx_label inf\ny_label nan\nplot_sigma inf\nx0 -inf\nx1 inf\ny0 nan\ny1 inf\n"
                          "plot_residuals inf\nnorm_residuals nan\n";
    ASSERT_EQ(exportTevrolSimulation(x.e, home.dir.file("inf.eps").c_str(), cfg.c_str()), 1);
    EXPECT_GT(inkOf(home.dir.file("inf.eps")), kDrawn) << home.userFile("python.log");
    EXPECT_EQ(home.userFile("python.log").find("Traceback"), std::string::npos) << home.userFile("python.log");
}

// The status lines the bridge queued since the queue was last emptied.
static std::vector<std::string> queuedStatusLines() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        if (!strcmp(m->getS("type", ""), "Kin_StatusLine")) out.push_back(m->getS("text", ""));
        delete m;
    }
    return out;
}

// A label matplotlib cannot typeset, a font size no font takes and a colour that is none
// once stopped the script with a traceback and no figure. The figure is drawn with the
// label as plain text, the default size and the default colours, and the status line
// names each setting it could not take.
TEST(PlottingScripts, UntypesettableLabelHugeFontAndNoColourFallBackAndSaySo) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    Experiment x;
    struct Case {
        const char *name, *settings, *said;
    } cases[] = {
        {"label.eps", "x_label $x^$\n", "label '$x^$' cannot be typeset: shown as plain text"},
        {"size.eps", "font_size 2147483648\n", "font size 2147483648 cannot be drawn: the default 12 used"},
        {"colour.eps", "custom_colors -1,-1,-1\n", "colour '-1' is no colour: the default colour used"},
        {"fine.eps", "x_label $\\alpha$ (s)\nfont_size 10\ncustom_colors #00aa00\n", nullptr},
    };
    for (const Case& c : cases) {
        queuedStatusLines();
        std::string eps = home.dir.file(c.name);
        std::string cfg = settingsPath(eps);
        std::ofstream(cfg) << c.settings;
        ASSERT_EQ(exportTevrolSimulation(x.e, eps.c_str(), cfg.c_str()), 1) << c.name;
        EXPECT_GT(inkOf(eps), kDrawn) << c.name << home.userFile("python.log");
        std::vector<std::string> lines = queuedStatusLines();
        if (!c.said) {
            EXPECT_TRUE(lines.empty()) << c.name << ": " << (lines.empty() ? "" : lines[0]);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name << home.userFile("python.log");
        EXPECT_EQ(lines[0], "Figure drawn with defaults: " + eps + ": " + c.said);
    }
    EXPECT_EQ(home.userFile("python.log").find("Traceback"), std::string::npos) << home.userFile("python.log");
}

namespace {

// Pixels of the rendered figure within 40 of the colour in every channel.
long pixelsNear(const std::string& eps, int r, int g, int b) {
    std::string png = eps + ".near.png";
    if (!pyfix::runs({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r80", "-sDEVICE=png16m",
                      "-sOutputFile=" + png, eps}))
        return -1;
    FIBITMAP* image = FreeImage_Load(FIF_PNG, png.c_str(), 0);
    if (!image) return -1;
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(image);
    long near = 0;
    for (unsigned y = 0; rgb && y < FreeImage_GetHeight(rgb); y++) {
        BYTE* row = FreeImage_GetScanLine(rgb, (int)y);
        for (unsigned x = 0; x < FreeImage_GetWidth(rgb); x++)
            near += std::abs(row[3 * x + 2] - r) <= 40 && std::abs(row[3 * x + 1] - g) <= 40 &&
                    std::abs(row[3 * x] - b) <= 40;
    }
    if (rgb) FreeImage_Unload(rgb);
    FreeImage_Unload(image);
    return near;
}

}  // namespace

// The fitted curve is drawn in a colour of its own, not its data's: the data's dark red
// markers and the fit's blue line both show, for the figure drawn as data and as an
// experiment.
TEST(PlottingScripts, FitIsALineInAColourOtherThanItsDataMarkers) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    for (int asData : {1, 0}) {
        Experiment x;
        fitDataContext& fit = x.e->fitContext;
        fit.nObservables = 1;
        fit.observableFitEnabled[0] = 1;
        std::vector<double> t, y;
        for (int i = 0; i <= 40; i++) {
            t.push_back(i * 0.1);
            y.push_back(modelfit::exactA(1.0, 1.0, 0.5, t.back()));
        }
        fit.evalTrace[0] = modelfit::makeTrace(t, y);
        std::string name = asData ? "fit-data.eps" : "fit-exp.eps";
        std::string eps = home.dir.file(name.c_str());
        std::string cfg = dialogSettings(home, name.c_str(), "Time (s)");
        std::string base = replaceExtension(cfg.c_str(), ".txt", true);
        ASSERT_EQ(exportTevrolAnalyticFit(x.e, base.c_str(), eps.c_str(), cfg.c_str(), 1, asData), 1);
        EXPECT_GT(pixelsNear(eps, 0xbb, 0x00, 0x00), 100) << asData << home.userFile("python.log");
        EXPECT_GT(pixelsNear(eps, 0x1e, 0x90, 0xff), 100) << asData << home.userFile("python.log");
    }
}

// Without a label of the user's, a figure's y axis names what is drawn: the expressions
// of the plotted observables.
TEST(PlottingScripts, YAxisLabelIsThePlottedObservablesExpression) {
    Experiment x;
    EXPECT_EQ(yAxisLabelFor(x.e), "A");
    x.e->viewInfo.putS("exportSimEPSAxis2Label", "Absorbance");
    EXPECT_EQ(yAxisLabelFor(x.e), "Absorbance");
}

namespace {

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

}  // namespace

// Every curve of a figure is named in its legend by its experiment and observable: the
// data as the name, the simulation beside them and a fitted function after it, while the
// tables keep their short column names. The simulation beside data is a line in a colour
// of its own, not the data's dark red.
TEST(PlottingScripts, LegendNamesEachCurvesExperimentAndObservable) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    {
        Experiment x;
        x.e->viewInfo.putS("name", "Stopped flow 1");
        std::string eps = home.dir.file("legend.eps");
        std::string cfg = dialogSettings(home, "legend.eps", "Time (s)");
        ASSERT_EQ(exportTevrolSimulation(x.e, eps.c_str(), cfg.c_str()), 1);
        std::string text = pyfix::pageText(eps);
        EXPECT_EQ(occurrences(text, "Stopped flow 1: A"), 2) << text << home.userFile("python.log");
        EXPECT_NE(text.find("Stopped flow 1: A simulation"), std::string::npos) << text;
        EXPECT_NE(readAll(home.dir.file("Text & cfg files/legend.data.txt")).find("S1"), std::string::npos);
        EXPECT_GT(pixelsNear(eps, 0xbb, 0x00, 0x00), 50) << home.userFile("python.log");
        EXPECT_GT(pixelsNear(eps, 0x1e, 0x90, 0xff), 100) << home.userFile("python.log");
    }
    for (int asData : {1, 0}) {
        Experiment x;
        x.e->viewInfo.putS("name", "Stopped flow 2");
        fitDataContext& fit = x.e->fitContext;
        fit.nObservables = 1;
        fit.observableFitEnabled[0] = 1;
        fit.evalTrace[0] = modelfit::makeTrace({0, 1, 2, 3, 4}, {1, 0.74, 0.63, 0.58, 0.56});
        std::string name = asData ? "legend-afit-data.eps" : "legend-afit-exp.eps";
        std::string eps = home.dir.file(name.c_str());
        std::string cfg = dialogSettings(home, name.c_str(), "Time (s)");
        std::string base = replaceExtension(cfg.c_str(), ".txt", true);
        ASSERT_EQ(exportTevrolAnalyticFit(x.e, base.c_str(), eps.c_str(), cfg.c_str(), 1, asData), 1);
        std::string text = pyfix::pageText(eps);
        EXPECT_EQ(occurrences(text, "Stopped flow 2: A"), 2) << asData << text;
        EXPECT_NE(text.find("Stopped flow 2: A fit"), std::string::npos) << asData << text;
    }
}

// A fit of two repository traces of one file: its figure tells the traces and their fitted
// functions apart by the names the repository gives the traces.
TEST(PlottingScripts, RepositoryFitFigureNamesEachTraceAndItsFit) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    exportfix::ExportFlags keep;
    TevrolSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A=B"), 1);
    KineticExperiment* master = s.newExperiment();
    master->viewInfo.putS("name", "/data/run.csv ");
    master->observableInstructions.add(strdup("A"));
    master->mixstepSetDuration(0, 4);
    s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
    s.allocParameterInfo(nullptr);
    const char* names[] = {"first", "second"};
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        e->viewInfo.putI("obs0-plot", 1);
        KineticTrace* t = modelfit::makeTrace({0, 1, 2, 3, 4}, {1.0 + i, 0.7 + i, 0.6 + i, 0.55 + i, 0.52 + i});
        t->attributes.putS("source", "/data/run.csv ");
        t->attributes.putS("name", names[i]);
        modelfit::setMeasured(e, 0, t);
        fitDataContext& fit = e->fitContext;
        fit.nObservables = 1;
        fit.observableFitEnabled[0] = 1;
        fit.evalTrace[0] = modelfit::makeTrace({0, 2, 4}, {1.0 + i, 0.6 + i, 0.52 + i});
    }
    std::string eps = home.dir.file("rfit.eps");
    std::string cfg = dialogSettings(home, "rfit.eps", "Time (s)");
    std::string base = replaceExtension(cfg.c_str(), ".txt", true);
    ASSERT_EQ(exportTevrolAnalyticFit(master, base.c_str(), eps.c_str(), cfg.c_str(), 1, 1), 1);
    std::string text = pyfix::pageText(eps);
    for (const char* name : {"first", "second"}) {
        std::string data = std::string("/data/run.csv: ") + name;
        EXPECT_EQ(occurrences(text, data), 2) << data << "\n" << text << home.userFile("python.log");
        EXPECT_EQ(occurrences(text, data + " fit"), 1) << data << "\n" << text;
    }
}

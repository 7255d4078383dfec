// The plot export dialog in the running program: opening it fills the fields from the
// options and the plot's computed defaults, choosing a file writes the settings file in
// table order and queues the export with both paths, the stored values come back next
// time and reset brings the defaults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "main.h"
#include "../kin/python_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zui.h"

namespace {

// The export message the dialog queues at its end, as the export handler would get it.
std::vector<std::string> gExports;

void captureExport(ZHashTable* msg) {
    gExports.push_back(std::string(msg->getS("filespec", "")) + "|" + msg->getS("plotcfg", ""));
}

ZMsgRegister registerCapture("Test_ExportCaptured", captureExport);

std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

ZUI* field(ScreenHarness& screen, const char* dialog, const char* option) {
    return screen.widget((std::string(dialog) + "/" + option).c_str());
}

int selectedChild(ZUI* group) {
    int i = 0;
    for (ZUI* c = group ? group->headChild : nullptr; c; c = c->nextSibling, i++)
        if (c->getI("selected", 0)) return i;
    return -1;
}

void clickChild(ZUI* group, int index) {
    int i = 0;
    for (ZUI* c = group->headChild; c; c = c->nextSibling, i++) c->putI("selected", i == index);
}

const char* kOpenSim =
    "type=Kin_ExportDialog dlgName=exportDialog expType=exportSim exportHandler=Test_ExportCaptured "
    "dlgTitle='Export Simulation' pathKey=Kin_outputSimPath fileSuf=-sim";

}  // namespace

TEST_F(ScreenTest, ExportDialogFillsSavesInTableOrderAndQueuesTheExport) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, true);
    experimentSelected = 0;
    int id = kSystem.experiments.vec[0]->id;
    ASSERT_TRUE(screen.settle());
    screen.send("%s", kOpenSim);
    ASSERT_TRUE(screen.settle());

    EXPECT_EQ(screen.propI("exportDialog", "hidden", -1), 0);
    EXPECT_EQ(screen.prop("exportDialog/dialogTitle", "text"), "Export Simulation");
    // Four measured points: large markers, full brightness, the thick line of sparse data.
    EXPECT_DOUBLE_EQ(field(screen, "exportDialog", "marker_size")->getD("val"), 3.0);
    EXPECT_DOUBLE_EQ(field(screen, "exportDialog", "line_brightness")->getD("val"), 1.0);
    EXPECT_DOUBLE_EQ(field(screen, "exportDialog", "linewidth")->getD("val"), 1.5);
    EXPECT_EQ(field(screen, "exportDialog", "font_size")->getI("val"), 12);
    EXPECT_EQ(screen.prop("exportDialog/x_label", "text"), "Time (s)");
    EXPECT_EQ(screen.prop("exportDialog/y_label", "text"), "Concentration (uM)");
    EXPECT_EQ(selectedChild(field(screen, "exportDialog", "fontserif")), 0);
    std::string send = screen.prop("exportDialog/exportButton", "sendMsg");
    EXPECT_NE(send.find("type=Kin_ExportChooseFile"), std::string::npos);
    EXPECT_NE(screen.prop("exportDialog/resetButton", "sendMsg").find("Kin_ExportDialogReset"), std::string::npos);
    screen.screenshot(screen.dir.file("export-dialog.ppm"));

    // The user's choices: a serif font of 14 points and a label no shell may read.
    const char* label = "it's \"t\" $(touch pwned)";
    field(screen, "exportDialog", "x_label")->putS("text", label);
    field(screen, "exportDialog", "font_size")->putI("val", 14);
    clickChild(field(screen, "exportDialog", "fontserif"), 1);
    std::string folder = screen.dir.file("out");
    mkdir(folder.c_str(), 0777);
    std::string chosen = folder + "/it's fig.eps";
    setenv("KIN_FILE_PANEL_ANSWER", chosen.c_str(), 1);
    screen.send("%s", send.c_str());
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");

    std::string cfg = folder + "/Text & cfg files/it's fig.cfg";
    ASSERT_EQ(gExports.size(), 1u);
    EXPECT_EQ(gExports[0], chosen + "|" + cfg);
    EXPECT_EQ(screen.propI("exportDialog", "hidden", -1), 1);
    std::vector<std::string> want = {"fontserif 1",         "font_size 14",
                                     "linewidth 1.5",       "line_brightness 1",
                                     "marker_size 3",       "data_lines 0",
                                     std::string("x_label ") + label, "y_label Concentration (uM)",
                                     "plot_sigma 0"};
    std::vector<std::string> got = lines(cfg);
    ASSERT_EQ(got.size(), want.size() + 5);  // and x0, x1, y0, y1, all_experiments
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + want.size()), want);
    EXPECT_EQ(got[9].substr(0, 3), "x0 ");
    EXPECT_EQ(got[12].substr(0, 3), "y1 ");
    EXPECT_EQ(got[13], "all_experiments 0");

    // The experiment's settings stay with its project.
    std::string key = "exp" + std::to_string(id) + "_exportSim_font_size";
    EXPECT_EQ(projectOptions.getI(key.c_str(), 0), 14);
    EXPECT_FALSE(options.has(key.c_str()));
    struct stat st;
    EXPECT_NE(stat("pwned", &st), 0);

    // Opened again: the stored values; reset: the defaults.
    screen.send("%s", kOpenSim);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(field(screen, "exportDialog", "font_size")->getI("val"), 14);
    EXPECT_EQ(screen.prop("exportDialog/x_label", "text"), label);
    EXPECT_EQ(selectedChild(field(screen, "exportDialog", "fontserif")), 1);
    screen.send("%s", screen.prop("exportDialog/resetButton", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(field(screen, "exportDialog", "font_size")->getI("val"), 12);
    EXPECT_EQ(screen.prop("exportDialog/x_label", "text"), "Time (s)");
    EXPECT_EQ(selectedChild(field(screen, "exportDialog", "fontserif")), 0);

    // A cancelled panel leaves the dialog open and exports nothing.
    setenv("KIN_FILE_PANEL_ANSWER", "", 1);
    screen.send("%s", screen.prop("exportDialog/exportButton", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    EXPECT_EQ(gExports.size(), 1u);
    EXPECT_EQ(screen.propI("exportDialog", "hidden", -1), 0);
}

TEST_F(ScreenTest, ExportDialogOfTransformedPlotKeepsItsSettingsInTheProjectAndDataTakesCollectionBounds) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, true);
    experimentSelected = 0;
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->viewInfo.putI("plotTransformedObservables", 1);
    ASSERT_TRUE(screen.settle());
    screen.send("%s", kOpenSim);
    ASSERT_TRUE(screen.settle());
    setenv("KIN_FILE_PANEL_ANSWER", screen.dir.file("t.eps").c_str(), 1);
    screen.send("%s", screen.prop("exportDialog/exportButton", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    ASSERT_EQ(gExports.size(), 1u);
    // Keys of a plot of transformed observables belong to the project as much as the others.
    std::string key = "exp" + std::to_string(e->id) + ":1_exportSim_font_size";
    EXPECT_EQ(projectOptions.getI(key.c_str(), 0), 12);
    EXPECT_FALSE(options.has(key.c_str()));

    // Two-dimensional data: the ranges of the selected collection's plot, which pads its
    // data (times 0 to 3, values up to 1.3) by half a point step and a 5 % border.
    std::unique_ptr<KineticTrace> source(screentest::trace4(2.0));  // copied row by row
    TraceCollection* c = projectData.addAsCollection(source.get());
    viewDataCreate(0);
    setSelectedCollection(c, 1);
    screen.send("type=Kin_ExportDialog dlgName=exportData2Dialog expType=exportData2 "
                "exportHandler=Test_ExportCaptured dlgTitle='Export 2D Data' pathKey=Kin_outputDataPath fileSuf=-data");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("exportData2Dialog", "hidden", -1), 0);
    EXPECT_EQ(screen.prop("exportData2Dialog/dialogTitle", "text"), "Export 2D Data");
    EXPECT_DOUBLE_EQ(field(screen, "exportData2Dialog", "x0")->getD("val"), 0.0);
    EXPECT_DOUBLE_EQ(field(screen, "exportData2Dialog", "x1")->getD("val"), 3.0 + 3.0 / 8);
    EXPECT_NEAR(field(screen, "exportData2Dialog", "y1")->getD("val"), 1.3 * (1 + 0.04999995), 1e-6);
    EXPECT_EQ(screen.prop("exportData2Dialog/y_label", "text"), "Value");
    EXPECT_EQ(screen.traceLog().find("should be added to options.cfg"), std::string::npos);
}

TEST_F(ScreenTest, SimulationExportThroughTheDialogDrawsItsFigure) {
    std::string folder = pyfix::matplotlibFolder();
    if (folder.empty()) GTEST_SKIP() << "no python3 with matplotlib";
    if (!pyfix::runs({"gs", "--version"})) GTEST_SKIP() << "no ghostscript";
    // The interpreter as a user's shell start-up file names it.
    std::string home = screen.dir.file("home");
    mkdir(home.c_str(), 0777);
    std::ofstream(home + "/.profile") << "export PATH=\"" << folder << ":$PATH\"\n";
    ASSERT_TRUE(screen.start());
    EXPECT_NE(screen.traceLog().find("pythonIsAvailable: YES"), std::string::npos);
    screentest::buildModel(1, true);
    experimentSelected = 0;
    kSystem.experiments.vec[0]->viewInfo.putI("obs0-plot", 1);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ExportSimulation");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("exportDialog", "hidden", -1), 0);
    std::string chosen = screen.dir.file("sim.eps");
    setenv("KIN_FILE_PANEL_ANSWER", chosen.c_str(), 1);
    screen.send("%s", screen.prop("exportDialog/exportButton", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    EXPECT_GT(pyfix::colouredPixels(chosen), 150) << screen.userFile("python.log");
    // The legend names the experiment and the observable of the data and of the simulation.
    std::string page = pyfix::pageText(chosen);
    EXPECT_NE(page.find("Experiment 1: B simulation"), std::string::npos) << page;
    size_t data = page.find("Experiment 1: B");
    EXPECT_NE(data, std::string::npos) << page;
    EXPECT_NE(page.find("Experiment 1: B", data + 1), std::string::npos) << page;  // and the simulation's
    std::string text = screen.dir.file("Text & cfg files");
    struct stat st;
    EXPECT_EQ(stat((text + "/sim.txt").c_str(), &st), 0);
    EXPECT_EQ(stat((text + "/sim.data.txt").c_str(), &st), 0);
    std::vector<std::string> cfg = lines(text + "/sim.cfg");
    ASSERT_GE(cfg.size(), 15u);
    EXPECT_EQ(cfg[0], "fontserif 0");
    EXPECT_EQ(cfg[14], "plot_sigma 0");  // the export's own lines follow the dialog's
    EXPECT_NE(std::string(options.getS("Kin_outputSimPath", "")).find(screen.dir.path), std::string::npos);
}

namespace {

// Title of the message box on screen, "" when none shows.
std::string shownBoxTitle(ScreenHarness& screen) {
    ZUI* root = screen.widget("root");
    for (ZUI* c = root ? root->headChild : nullptr; c; c = c->nextSibling) {
        if (c->hidden || !c->isS("localName", "zuiDialog")) continue;
        for (ZUI* d = c->headChild; d; d = d->nextSibling)
            if (d->isS("localName", "dlgTitle")) return d->getS("text", "");
    }
    return "";
}

}  // namespace

TEST_F(ScreenTest, SimulationExportWithoutPythonWritesTheTablesThroughThePlainPanel) {
    // No interpreter anywhere: PATH holds an empty folder.
    std::string empty = screen.dir.file("nobin");
    mkdir(empty.c_str(), 0777);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", empty.c_str(), 1);
    const char* systemFolders = pythonSystemFolders;
    pythonSystemFolders = "";
    ASSERT_TRUE(screen.start());
    EXPECT_NE(screen.traceLog().find("pythonIsAvailable: NO"), std::string::npos);
    screentest::buildModel(1, true);
    experimentSelected = 0;
    kSystem.experiments.vec[0]->viewInfo.putI("obs0-plot", 1);
    ASSERT_TRUE(screen.settle());
    std::string chosen = screen.dir.file("plain.txt");
    setenv("KIN_FILE_PANEL_ANSWER", chosen.c_str(), 1);
    screen.send("type=Kin_ExportSimulation");
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    setenv("PATH", path.c_str(), 1);
    pythonSystemFolders = systemFolders;
    EXPECT_EQ(screen.propI("exportDialog", "hidden", -1), 1);
    struct stat st;
    EXPECT_EQ(stat(chosen.c_str(), &st), 0);
    EXPECT_EQ(stat(screen.dir.file("plain.data.txt").c_str(), &st), 0);
    EXPECT_NE(stat(screen.dir.file("plain.eps").c_str(), &st), 0);
    EXPECT_EQ(std::string(options.getS("Kin_outputSimPath", "")), screen.dir.path + "/*.txt");

    // A plot of known spectra is exported from the repository instead.
    kSystem.experiments.vec[0]->viewInfo.putI("plotTransformedObservables", 3);
    screen.send("type=Kin_ExportSimulation");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(shownBoxTitle(screen), "Export Known Spectra");
}

// Stored settings come from project files: a font size of 1e300 (once cast to int
// unchecked), a choice past the last button, infinity or NaN leave the fields as they
// showed, and a field that holds infinity writes no line for the figure script.
TEST_F(ScreenTest, ExportDialogRefusesStoredSettingsNoFieldCanTake) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, true);
    experimentSelected = 0;
    std::string prefix = "exp" + std::to_string(kSystem.experiments.vec[0]->id) + "_exportSim_";
    ASSERT_TRUE(screen.settle());
    screen.send("%s", kOpenSim);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(field(screen, "exportDialog", "font_size")->getI("val"), 12);
    const struct {
        const char* name;
        double value;
    } stored[] = {{"font_size", 1e300}, {"fontserif", 7}, {"data_lines", -1}, {"plot_sigma", -1e300},
                  {"linewidth", INFINITY}, {"marker_size", NAN}};
    for (const auto& s : stored) projectOptions.putD((prefix + s.name).c_str(), s.value);
    screen.send("%s", kOpenSim);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(field(screen, "exportDialog", "font_size")->getI("val"), 12);
    EXPECT_EQ(selectedChild(field(screen, "exportDialog", "fontserif")), 0);
    EXPECT_EQ(selectedChild(field(screen, "exportDialog", "data_lines")), 0);
    EXPECT_EQ(field(screen, "exportDialog", "plot_sigma")->getI("selected", 0), 0);
    EXPECT_DOUBLE_EQ(field(screen, "exportDialog", "linewidth")->getD("val"), 1.5);
    EXPECT_DOUBLE_EQ(field(screen, "exportDialog", "marker_size")->getD("val"), 3.0);
    EXPECT_NE(screen.traceLog().find("the stored " + prefix + "font_size of 1e+300 is no value of the field"),
              std::string::npos);

    field(screen, "exportDialog", "linewidth")->putD("val", INFINITY);
    std::string chosen = screen.dir.file("inf.eps");
    setenv("KIN_FILE_PANEL_ANSWER", chosen.c_str(), 1);
    screen.send("%s", screen.prop("exportDialog/exportButton", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    std::vector<std::string> got = lines(screen.dir.file("Text & cfg files/inf.cfg"));
    ASSERT_EQ(got.size(), 13u);
    for (const std::string& l : got) EXPECT_NE(l.substr(0, 10), "linewidth ") << l;
    EXPECT_EQ(got[1], "font_size 12");
}

// "All experiments" in the dialog: the export's tables hold every master experiment, not
// the selected one alone, and the choice stays with the experiment's export settings.
TEST_F(ScreenTest, ExportDialogTakesEveryExperiment) {
    ASSERT_TRUE(screen.start());
    pyfix::NoPlotter none(screen.dir);
    screentest::buildModel(2, true);
    experimentSelected = 1;
    for (int i = 0; i < 2; i++) kSystem.experiments.vec[i]->viewInfo.putI("obs0-plot", 1);
    ASSERT_TRUE(screen.settle());
    const char* open =
        "type=Kin_ExportDialog dlgName=exportDialog expType=exportSim exportHandler=Kin_ExportSim "
        "dlgTitle='Export Simulation' pathKey=Kin_outputSimPath fileSuf=-sim";
    for (int all : {0, 1}) {
        screen.send("%s", open);
        ASSERT_TRUE(screen.settle());
        ZUI* check = field(screen, "exportDialog", "all_experiments");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->getI("selected", -1), 0) << all;  // the stored choice of the last round is off
        // The choice and the buttons below it show inside the dialog, and a click takes it.
        screentest::Rect box = screentest::windowRect(screen.widget("exportDialog"));
        for (ZUI* z : {check, field(screen, "exportDialog", "exportButton")}) {
            screentest::Rect r = screentest::windowRect(z);
            EXPECT_TRUE(r.x0 >= box.x0 && r.x1 <= box.x1 && r.y0 >= box.y0 && r.y1 <= box.y1) << z->name;
        }
        if (all) screentest::clickWidget(screen, check);
        EXPECT_EQ(check->getI("selected", -1), all);
        std::string name = all ? "all.eps" : "one.eps";
        setenv("KIN_FILE_PANEL_ANSWER", screen.dir.file(name.c_str()).c_str(), 1);
        screen.send("%s", screen.prop("exportDialog/exportButton", "sendMsg").c_str());
        ASSERT_TRUE(screen.settle());
        unsetenv("KIN_FILE_PANEL_ANSWER");
        std::string base = screen.dir.file("Text & cfg files/") + (all ? "all" : "one");
        std::vector<std::string> cfg = lines(base + ".cfg");
        ASSERT_GE(cfg.size(), 14u) << all;
        EXPECT_EQ(cfg[13], "all_experiments " + std::to_string(all));
        // The header line names the master of each column only when they differ.
        std::vector<std::string> data = lines(base + ".data.txt");
        ASSERT_FALSE(data.empty()) << all;
        EXPECT_EQ(data[0].find("Experiment1") != std::string::npos, all == 1) << data[0];
    }
    // The plain file panel (no plotting bridge) shows no choice: the stored one does not count.
    std::string plain = screen.dir.file("plain.txt");
    screen.send("type=Kin_ExportSim filespec='%s'", plain.c_str());
    ASSERT_TRUE(screen.settle());
    std::vector<std::string> data = lines(screen.dir.file("plain.data.txt"));
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0].find("Experiment1"), std::string::npos) << data[0];
}

namespace {

// The chooser as the user meets it: zenity shown on the test's display. The watcher the
// window layer installed looks at it; once it reports the chooser inside the screen (or
// after a while) the chooser is closed, which the panel takes for a cancel.
struct ChooserWatch {
    static ZFilePanelKeepInsideFn real;
    static int inside;
    static int looks;
    static int keep(int pid, const ZFilePanelArea* area) {
        int r = real ? real(pid, area) : 0;
        looks++;
        if (r) inside = 1;
        // 300 looks: half a minute for a slow display to show the chooser.
        if (r || looks > 300) kill(pid, SIGTERM);
        return r;
    }
};
ZFilePanelKeepInsideFn ChooserWatch::real = nullptr;
int ChooserWatch::inside = 0;
int ChooserWatch::looks = 0;

int programOnPath(const char* name) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    size_t at = 0;
    for (;;) {
        size_t colon = path.find(':', at);
        std::string dir = path.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return 1;
        if (colon == std::string::npos) return 0;
        at = colon + 1;
    }
}

}  // namespace

// The desktop chooser takes its own size from its font (1096 x 822 for the default one),
// more than a 1024 x 700 or a 1280 x 800 screen holds: the panel brings it inside the screen
// the window is on, so that its Save and Cancel buttons can be reached.
TEST_F(ScreenTest, TheChooserLiesInsideTheScreenItOpensOn) {
    if (!programOnPath("zenity")) GTEST_SKIP() << "no zenity here";
    ASSERT_TRUE(screen.start());
    ZFilePanelAreaFn where = nullptr;
    ZFilePanelKeepInsideFn keep = nullptr;
    zFilePanelGetHooks(&where, &keep);
    ASSERT_NE(where, nullptr) << "the window layer tells where a panel opens";
    ZFilePanelArea area;
    ASSERT_TRUE(where(&area));
    std::vector<std::string> args = zFilePanelArgs('s', screen.dir.path.c_str(), "run.txt", "txt", &area);
    EXPECT_EQ(args[args.size() - 2], "--width=" + std::to_string(area.w - 2 * kFilePanelMargin));
    ChooserWatch::real = keep;
    ChooserWatch::inside = ChooserWatch::looks = 0;
    zFilePanelSetHooks(where, ChooserWatch::keep);
    unsetenv(FILE_PANEL_ANSWER_VARIABLE);
    GetSaveFileFromUser("Export", screen.dir.path.c_str(), "run.txt", "txt", "type=Test_ChooserAnswered", nullptr);
    zFilePanelSetHooks(where, keep);
    EXPECT_EQ(ChooserWatch::inside, 1) << "the chooser was not seen inside the " << area.w << " x " << area.h
                                       << " screen in " << ChooserWatch::looks << " looks";
}

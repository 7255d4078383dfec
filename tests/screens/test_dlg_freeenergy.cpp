// The free-energy dialog in the running program: opening it on a model, its ligand rows
// bound by key, the refused settings, the drawn profile (checked by pixel statistics) and
// the export with its figure through the plotting bridge. KIN_SCREENSHOT keeps the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_project.h"
#include "dlg_freeenergy.h"
#include "kin_loadsave.h"
#include "kin_python.h"
#include "kineticbase.h"
#include "plot.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "ui_plots.h"
#include "zglfont.h"
#include "zui.h"

namespace {

const char* const kEnzyme = "E+S=ES\nES=EP\nEP=E+P";

void buildModel(const char* text, double rate) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText(text), 1);
    kSystem.allocParameterInfo(nullptr);
    for (int r = 0; r < kSystem.reactionCount(); r++) kSystem.paramSetReactionRate(r, rate * (r + 1));
    kSystem.viewInfo.putS("reactionText", text);
    experimentSelected = -1;
    // A new model makes its mechanism graph again, as the model screens do.
    viewModelRemove();
    viewModelFSCreate();
}

std::string readFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string keep(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : "";
}

void open(ScreenHarness& screen) {
    screen.send("type=Kin_freeEnergy initLigands=1");
    ASSERT_TRUE(screen.settle());
    screen.runFor(0.3);
}

// The tick labels the grids drew, as boxes in the window.
std::vector<screentest::Rect> gridLabels;
void recordGridLabel(const char* text, float x, float y) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text, w, h, d, "controls");
    gridLabels.push_back(screentest::Rect{x, y, x + w, y + zglFontGetLineH("controls")});
    plotGridOutputDefault.label(text, x, y);
}

}  // namespace

// A look at the dialog is no change to a saved project: its checks announce their state
// when first drawn, and the values in force they send must not be written as new ones.
// (A model with ligands does change: the dialog remembers their concentrations from then on.)
TEST_F(ScreenTest, FreeEnergyOpenedAndClosedLeavesTheProjectSaved) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C", 10);
    std::string path = screen.dir.file("p.mec");
    ASSERT_EQ(modelSave(path.c_str()), 1);
    // Saved once from the window, as a user's project is: it then holds what its plots keep.
    for (const char* type : {"Kin_Open", "Kin_Save", "Kin_Open"}) {
        screen.send("type=%s filespec='%s'", type, path.c_str());
        ASSERT_TRUE(screen.settle());
    }
    ASSERT_EQ(projectUnsaved(), 0);
    open(screen);
    ASSERT_TRUE(screentest::shown(screen.widget("kinFreeEnergyDialog")));
    screen.send("%s", screen.prop("freeEnergyClose", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectUnsaved(), 0);
    // A unit the user chooses is a change.
    open(screen);
    screen.send("type=Kin_freeEnergyUnitsJoules val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectUnsaved(), 1);
}

// Opened by its button in the model section, the dialog's plot shows its top y tick label
// whole: no label the plot draws reaches past its edges.
TEST_F(ScreenTest, FreeEnergyTopYLabelLiesInsideThePlot) {
    ASSERT_TRUE(screen.start());
    buildModel(kEnzyme, 10);
    ASSERT_TRUE(screen.settle());
    if (!screentest::shown(screen.widget("freeEnergyProfile"))) screentest::clickNamed(screen, "toggleModelEditor");
    screentest::clickNamed(screen, "freeEnergyProfile");
    screen.runFor(0.3);
    ZUI* plot = screen.widget("kinFreeEnergyDialog/dialogPlot");
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(screentest::shown(plot));
    gridLabels.clear();
    plotGridOutput = {plotGridOutputDefault.lines, recordGridLabel};
    screen.screenshot();
    plotGridOutput = plotGridOutputDefault;
    screentest::Rect p = screentest::windowRect(plot);
    int yLabels = 0;
    float highest = -1e9f;
    for (const screentest::Rect& l : gridLabels) {
        if (!l.meets(p)) continue;
        EXPECT_TRUE(l.x0 >= p.x0 && l.x1 <= p.x1 && l.y0 >= p.y0 && l.y1 <= p.y1 + 0.5f)
            << "a label from (" << l.x0 << ", " << l.y0 << ") to (" << l.x1 << ", " << l.y1 << ") is cut by the plot "
            << p.x0 << ", " << p.y0 << " to " << p.x1 << ", " << p.y1;
        if (l.x0 < p.x0 + 4) yLabels++, highest = std::max(highest, l.y1);
    }
    EXPECT_GE(yLabels, 2);
    EXPECT_GT(highest, p.y1 - (p.y1 - p.y0) / 3) << "the top label is drawn in the plot's upper third";
}

TEST_F(ScreenTest, FreeEnergyDialogDrawsTheProfile) {
    ASSERT_TRUE(screen.start());
    buildModel(kEnzyme, 10);
    open(screen);
    ZUI* dlg = screen.widget("kinFreeEnergyDialog");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->hidden, 0);
    EXPECT_EQ(screen.prop("kinFreeEnergyDialog/dialogTitle", "text"), "Free Energy Profile  (kcal/mol)");
    // Two ligands (S binding, P binding in reverse): 485 + 17 x 2.
    EXPECT_EQ(screen.propI("kinFreeEnergyDialog", "layoutManual_h"), 519);
    ZUI* rows = screen.widget("kinFreeEnergyDialog/ligandConcentrations");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->childCount(), 6);
    ASSERT_EQ(freeEnergyLabels.size(), 1u);
    std::vector<std::string> states;
    for (const feName& p : freeEnergyLabels[0])
        if (!p.isTransition) states.push_back(p.name);
    EXPECT_EQ(states, (std::vector<std::string>{"E+S", "ES", "EP", "E+P"}));
    // The plot's range follows the profile: right edge at the walk's end.
    ZUI* plot = screen.widget("kinFreeEnergyDialog/dialogPlot");
    ASSERT_NE(plot, nullptr);
    EXPECT_FLOAT_EQ(plot->getF("x1"), (float)xmax);
    EXPECT_LT(plot->getF("y0"), 0.0f);

    ScreenShot shot = screen.screenshot(keep("h62a_freeenergy.ppm"));
    ASSERT_GT(shot.w, 0);
    float px = 0, py = 0;
    plot->getWindowXY(px, py);
    int top = (int)(screen.widget("root")->h - py - plot->h);
    // Path 0 is red: its curve and its four state labels.
    auto red = [](int r, int g, int b) { return r > 120 && g < 90 && b < 90; };
    int curve = shot.count((int)px, top, (int)plot->w, (int)plot->h, red);
    EXPECT_GT(curve, 300) << "red pixels of the profile";
    // The curve spans the plot: red in the left and in the right third.
    EXPECT_GT(shot.count((int)px, top, (int)plot->w / 3, (int)plot->h, red), 30);
    EXPECT_GT(shot.count((int)(px + plot->w * 2 / 3), top, (int)plot->w / 3, (int)plot->h, red), 30);
}

TEST_F(ScreenTest, FreeEnergyLigandFieldWritesByKey) {
    ASSERT_TRUE(screen.start());
    buildModel(kEnzyme, 10);
    open(screen);
    EXPECT_DOUBLE_EQ(ligandConcentrations.getD("S", 0), 1e-9);
    ZUI* rows = screen.widget("kinFreeEnergyDialog/ligandConcentrations");
    ASSERT_NE(rows, nullptr);
    ZUI* field = nullptr;
    for (ZUI* c = rows->headChild; c; c = c->nextSibling)
        if (c->isS("ligand", "S")) field = c;
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->has("valPtr"));
    EXPECT_EQ(std::string(field->getS("sendMsgOnEditComplete", "")), "type=Kin_freeEnergy ligand='S'");
    double before = freeEnergies[0];
    // What the field sends after an edit.
    screen.send("type=Kin_freeEnergy ligand='S' key='' val=0.001 oldval=1e-9");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(ligandConcentrations.getD("S", 0), 1e-3);
    EXPECT_DOUBLE_EQ(kSystem.viewInfo.getD("feLigand-S", 0), 1e-3);
    // A million times the concentration lowers the barrier by RT ln 1e6.
    EXPECT_NEAR(before - freeEnergies[0], 1.986 * 300 * std::log(1e6) / 1000, 1e-9);
    // The next initialising opening takes the remembered value.
    open(screen);
    EXPECT_DOUBLE_EQ(ligandConcentrations.getD("S", 0), 1e-3);
}

TEST_F(ScreenTest, FreeEnergyRefusesSettingsWithoutLogarithm) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B", 10);
    open(screen);
    struct Case {
        const char* msg;
        const char* key;
    } cases[] = {{"type=Kin_freeEnergyTemp val=0", "feTemp"},
                 {"type=Kin_freeEnergyTemp val=-20", "feTemp"},
                 {"type=Kin_freeEnergyTrans val=0", "feTrans"},
                 {"type=Kin_freeEnergyTrans val=-1", "feTrans"}};
    for (const Case& c : cases) {
        screen.send("%s", c.msg);
        ASSERT_TRUE(screen.settle());
        ZUI* box = screenMessageBox("Free Energy Error");
        ASSERT_NE(box, nullptr) << c.msg;
        EXPECT_NE(screenMessageBoxText(box).find("greater than 0"), std::string::npos) << screenMessageBoxText(box);
        EXPECT_FALSE(kSystem.viewInfo.has(c.key)) << c.msg;
        box->die();
        ASSERT_TRUE(screen.settle());
    }
    for (double e : freeEnergies) EXPECT_TRUE(std::isfinite(e));
    screen.send("type=Kin_freeEnergyTemp val=310");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(kSystem.viewInfo.getD("feTemp", 0), 310);
    EXPECT_EQ(screenMessageBox("Free Energy Error"), nullptr);
}

TEST_F(ScreenTest, FreeEnergyRefusesZeroRates) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B", 10);
    kSystem.paramSetReactionRate(1, 0);
    open(screen);
    ZUI* box = screenMessageBox("Free Energy Error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box).find("Your model contains some 0-valued rates"), 0u);
    EXPECT_EQ(screen.widget("kinFreeEnergyDialog")->hidden, 1);
}

TEST_F(ScreenTest, FreeEnergyExportWritesTextAndFigure) {
    ASSERT_TRUE(screen.start());
    buildModel(kEnzyme, 10);
    open(screen);
    std::string chosen = screen.home + "/fe.txt";
    screen.send("type=Kin_ExportFreeEnergy filespec='%s'", chosen.c_str());
    ASSERT_TRUE(screen.settle());
    int python = pythonIsAvailable();
    // The text where the user pointed; the figure's settings in the text folder.
    std::string textPath = chosen;
    std::string text = readFile(textPath);
    EXPECT_EQ(text.rfind("\nReactionCoordinate\tkcal/mol\n", 0), 0u) << textPath;
    EXPECT_NE(text.find("\nLabel\tx\ty\nE+S\t"), std::string::npos);
    EXPECT_NE(text.find("\nE+P\t"), std::string::npos);
    if (python) {
        std::string cfg = readFile(screen.home + "/Text & cfg files/fe.cfg");
        EXPECT_EQ(cfg.rfind("annotate_fontsize ", 0), 0u) << cfg;
        // The figure goes through the plotting bridge; it is drawn where matplotlib exists.
        EXPECT_NE(screen.traceLog().find("plotFreeEnergy.py\" \"" + screen.home + "/fe.eps\""), std::string::npos);
        if (std::string(pythonVersions).find("m-none") == std::string::npos) {
            std::string eps = readFile(screen.home + "/fe.eps");
            EXPECT_EQ(eps.rfind("%!PS", 0), 0u) << "the figure";
        }
    }
    EXPECT_EQ(screenMessageBox("Export Free Energy"), nullptr);
    // A folder that does not exist: the save error box, nothing written.
    screen.send("type=Kin_ExportFreeEnergy filespec='%s/missing/fe.txt'", screen.home.c_str());
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Export Free Energy");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), saveErrorMsg);
}

// Reagent endpoints of the selected experiment: A = B (k+1 2, k-1 1) settles at A = A0/3
// and B = 2 A0/3, in the file (one line per reagent; a block per member of a series
// naming the series' own parameter; only the final titration of an equilibrium
// experiment; pH written as pH) and in the endpoint panel's table; files that cannot be
// written say so; the panels' show and hide and the figure's axis labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_datarepo.h"
#include "cpui_experiment_series.h"
#include "kin_loadsave.h"
#include "kin_util.h"
#include "read_all.h"
#include "scratch_folder.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "zui.h"

namespace {

typedef KineticParameterInfo KPI;

// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // A line feed at the end does not produce an empty last line, but empty lines in between are
    // kept: "\nX\n" gives "" and "X". The tests count on both when they check the number of lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// "<name>\t<value>" split; false when the line has no tab.
bool endpointLine(const std::string& line, std::string& name, double& value) {
    // Splits at the first tab. Without one, name and value keep what they held, so callers assert
    // on the result before reading them.
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    name = line.substr(0, tab);
    value = atof(line.c_str() + tab + 1);
    return true;
}

// Each test starts from the small model of build(), whose equilibrium is known in closed form, so
// the endpoints can be checked against exact fractions of A0.
class Endpoints : public ZuiRootTest {
  protected:
    ScratchFolder dir;

    void SetUp() override {
        ZuiRootTest::SetUp();
        build("A = B");
    }
    void TearDown() override {
        dropQueued();
        modelClear(1);
        modelValid = 0;
        experimentSelected = -1;
        projectOptions.clear();
        ZuiRootTest::TearDown();
    }

    // One experiment of one 100 s step, A0 = 9 and every other reagent 0; k+1 = 2, k-1 = 1
    // (further reactions 0).
    void build(const char* mechanism) {
        // Clearing first lets a test call build() again with another mechanism, as the pH test
        // does after SetUp() has already built A = B.
        modelClear(1);
        ASSERT_EQ(kSystem.reactionsAddByFullText(mechanism), 1);
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("B"));
        // Long enough to settle fully: A = B relaxes at k+1 + k-1 = 3 per second, so the remainder
        // after 100 s is of the order of exp(-300).
        e->mixstepSetDuration(0, 100);
        kSystem.allocParameterInfo(nullptr);
        // Forward and reverse rates count separately: index 0 is k+1 and index 1 is k-1 of the
        // first reaction. A second reaction gets 0 for both, so its reagents keep their initial
        // values.
        for (int r = 0; r < kSystem.reactionCount(); r++) kSystem.paramSetReactionRate(r, r == 0 ? 2 : r == 1 ? 1 : 0);
        for (int r = 0; r < kSystem.reagentCount(); r++) kSystem.paramSetIC(0, r, 0.0);
        kSystem.paramSetIC(0, kSystem.reagentFindByName("A"), 9.0);
        kSystem.compile();
        renameExperiments(kSystem);
        modelValid = 1;
        experimentSelected = 0;
        dropQueued();
    }
    void simulate() { ASSERT_TRUE(kSystem.simulate(1, -1)); }
    // Makes the series through the handler the user interface uses, then drops what it queued. The
    // keys go into the message as they are, after the index of reagent A.
    void concEntry(const char* keys) {
        ZHashTable* msg = zHashTable("type=Kin_InitialConcSeriesEdit exp=0 which=%d %s", kSystem.reagentFindByName("A"), keys);
        handleKin_InitialConcSeriesEdit(msg);
        delete msg;
        dropQueued();
    }
    std::string exportText() {
        std::string path = dir.file("end.txt");
        EXPECT_EQ(exportReagentEndpoints(path.c_str()), 1);
        return readAll(path);
    }
    static void run(void (*handler)(ZHashTable*), const char* text) {
        ZHashTable* m = zHashTable("%s", text);
        handler(m);
        delete m;
    }
};

// The tolerance scales with the expected value, 3e-5 for 3. For an expected 0 it is 0, which
// demands an exact match.
void expectRelative(double got, double want) { EXPECT_NEAR(got, want, 1e-5 * std::fabs(want)); }

}  // namespace

// A0 is 9 here, so zeros show that the endpoints come from simulated results and not from the
// initial concentrations.
TEST_F(Endpoints, BeforeTheFirstSimulationEveryEndpointIsZero) {
    EXPECT_EQ(exportText(), "A\t0\nB\t0\n");
}

TEST_F(Endpoints, OneExperimentWritesALinePerReagentAtEquilibrium) {
    simulate();
    std::vector<std::string> lines = linesOf(exportText());
    ASSERT_EQ(lines.size(), 2u);
    std::string name;
    double v = 0;
    ASSERT_TRUE(endpointLine(lines[0], name, v));
    EXPECT_EQ(name, "A");
    // k-1 / (k+1 + k-1) = 1/3 of the 9 stays as A and 2/3 becomes B, hence 3 and 6.
    expectRelative(v, 3);
    ASSERT_TRUE(endpointLine(lines[1], name, v));
    EXPECT_EQ(name, "B");
    expectRelative(v, 6);
}

TEST_F(Endpoints, ASeriesWritesABlockPerMemberNamingItsValue) {
    concEntry("seriesCount=3 val0=1 val1=2 val2=5");
    ASSERT_EQ(kSystem.experiments.count, 3);
    simulate();
    std::vector<std::string> lines = linesOf(exportText());
    ASSERT_EQ(lines.size(), 12u);
    const double a0[] = {1, 2, 5};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(lines[(size_t)(4 * k)], "");
        char head[64];
        snprintf(head, sizeof head, "Series experiment, A = %g", a0[k]);
        EXPECT_EQ(lines[(size_t)(4 * k + 1)], head);
        std::string name;
        double v = 0;
        ASSERT_TRUE(endpointLine(lines[(size_t)(4 * k + 2)], name, v));
        expectRelative(v, a0[k] / 3);
        ASSERT_TRUE(endpointLine(lines[(size_t)(4 * k + 3)], name, v));
        expectRelative(v, 2 * a0[k] / 3);
    }
}

TEST_F(Endpoints, ATemperatureSeriesNamesTheTemperatureNotAConcentration) {
    // Set before allocParameterInfo(), which then creates the temperature parameter that the
    // series varies and the test looks up below.
    kSystem.viewInfo.putI("rateDependType", KineticSystem::DependTemperature);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    run(handleKin_VoltageOrTemperatureSeriesEdit,
        "type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=2 val0=280 val1=310");
    dropQueued();
    ASSERT_EQ(kSystem.experiments.count, 2);
    // No simulation is run, since the test reads just the headings.
    std::string text = exportText();
    KPI* t = kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, 1, 0);
    ASSERT_NE(t, nullptr);
    std::string want = std::string("\nSeries experiment, ") + t->name + " = 310\n";
    EXPECT_NE(text.find(want), std::string::npos) << text;
    // Reagent lines put a tab after the name, so "A = " could only come from a heading that named
    // the concentration.
    EXPECT_EQ(text.find("A = "), std::string::npos) << text;
}

TEST_F(Endpoints, AnEquilibriumExperimentWritesItsFinalTitrationOnly) {
    concEntry("seriesCount=2 isEquilibrium=1 val0=1 val1=2 start=1 end=2 steps=5");
    ASSERT_EQ(kSystem.experiments.count, 2);
    simulate();
    std::vector<std::string> lines = linesOf(exportText());
    // A note, an empty line and one line per reagent. The two experiments do not get a block each,
    // unlike those of an ordinary series.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Equilibrium titration, reagent endpoints are for the final titration.");
    EXPECT_EQ(lines[1], "");
    std::string name;
    double v = 0;
    ASSERT_TRUE(endpointLine(lines[2], name, v));
    EXPECT_EQ(name, "A");
    ASSERT_TRUE(endpointLine(lines[3], name, v));
    EXPECT_EQ(name, "B");
}

TEST_F(Endpoints, APHReagentIsWrittenAsPH) {
    build("A = B\npH = C");
    // With both rates of pH = C at 0 this stays 0.1 through the simulation. Read as micromolar it
    // is 1e-7 M, and -log10 of that is the 7 expected below.
    kSystem.paramSetIC(0, kSystem.reagentFindByName("pH"), 0.1);
    simulate();
    std::string text = exportText();
    size_t at = text.find("pH\t");
    ASSERT_NE(at, std::string::npos) << text;
    expectRelative(atof(text.c_str() + at + 3), 7);
}

TEST_F(Endpoints, AFileThatCannotBeWrittenSaysSo) {
    simulate();
    std::string path = dir.file("no-such-folder/end.txt");
    EXPECT_EQ(exportReagentEndpoints(path.c_str()), 0);
    std::vector<ZHashTable*> msgs = takeQueued();
    int boxes = 0;
    // Counts boxes with this title, so the check fails both when the failure is silent and when it
    // is reported twice.
    for (ZHashTable* m : msgs) boxes += m->isS("type", "zuiDialogOpen") && m->isS("title", "Export Endpoints");
    freeAll(msgs);
    EXPECT_EQ(boxes, 1);
}

TEST_F(Endpoints, ExportWithoutAFileOpensTheSavePanelAndResetsTabs) {
    // Set to 1 beforehand so that the 0 afterwards must come from the handler, which resets it
    // even when it has no file to write.
    FF_USETABS = 1;
    run(handleKin_ExportEndpoints, "type=Kin_ExportEndpoints");
    EXPECT_EQ(FF_USETABS, 0);
    std::vector<ZHashTable*> msgs = takeQueued();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0]->isS("type", "Kin_ExportEndpointsAs"));
    freeAll(msgs);

    // The panel answers with a file: the endpoints are written there.
    std::string path = dir.file("chosen.txt");
    setenv("KIN_FILE_PANEL_ANSWER", path.c_str(), 1);
    run(handleKin_ExportEndpointsAs, "type=Kin_ExportEndpointsAs");
    unsetenv("KIN_FILE_PANEL_ANSWER");
    msgs = takeQueued();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(msgs[0]->isS("type", "Kin_ExportEndpoints"));
    EXPECT_EQ(std::string(msgs[0]->getS("filespec", "")), path);
    // The same handler as at the start, but this message carries a filespec, so it writes the file
    // instead of asking again. The message is freed after the call, because the handler reads from
    // it.
    handleKin_ExportEndpoints(msgs[0]);
    freeAll(msgs);
    EXPECT_EQ(readAll(path), "A\t0\nB\t0\n");
}

TEST_F(Endpoints, ThePanelIsFilledWhenShownAndRefreshedOnlyWhileShown) {
    ZUI* panel = place("ZUIPanel", "Kin_EndpointPanel0", 0, 0, 200, 100);
    panel->putI("hidden", 1);
    ZUI* table = ZUI::factory("Kin_EndpointPanelTable0", "ZUIPanel");
    table->attachTo(panel);
    run(handleKin_EndpointPanel, "type=Kin_EndpointPanel show=1");
    EXPECT_EQ(projectOptions.getI("Kin_EndpointPanel", -1), 1);
    EXPECT_EQ(panel->hidden, 0);
    std::vector<std::string> texts;
    // The cells are direct children of the table in reading order, name then value. The second
    // child is therefore A's value, which the checks below reach through headChild->nextSibling.
    for (ZUI* c = table->headChild; c; c = c->nextSibling) texts.push_back(c->getS("text", "?"));
    EXPECT_EQ(texts, (std::vector<std::string>{"A", "0", "B", "0"}));

    simulate();
    run(handleKin_UpdateEndpoints, "type=Kin_UpdateEndpoints");
    expectRelative(atof(table->headChild->nextSibling->getS("text", "")), 3);

    // Without a "show" key the command hides the panel and stores 0 in the options.
    run(handleKin_EndpointPanel, "type=Kin_EndpointPanel");
    EXPECT_EQ(projectOptions.getI("Kin_EndpointPanel", -1), 0);
    EXPECT_EQ(panel->hidden, 1);
    // A marker that a refresh would overwrite with a number. It survives because the update skips
    // a panel that is hidden.
    table->headChild->nextSibling->putS("text", "stale");
    run(handleKin_UpdateEndpoints, "type=Kin_UpdateEndpoints");
    EXPECT_STREQ(table->headChild->nextSibling->getS("text", ""), "stale");
}

TEST_F(Endpoints, ExportPanelAndAxisLabels) {
    ZUI* panel = place("ZUIPanel", "Kin_ExportSimPanel0", 0, 0, 200, 100);
    panel->putI("hidden", 1);
    run(handleKin_ExportSimPanel, "type=Kin_ExportSimPanel show=1");
    EXPECT_EQ(panel->hidden, 0);
    EXPECT_EQ(projectOptions.getI("Kin_ExportSimPanel", -1), 1);
    run(handleKin_ExportSimPanel, "type=Kin_ExportSimPanel");
    EXPECT_EQ(panel->hidden, 1);

    // The quotes keep a label with spaces and brackets together as one value. Each label is stored
    // in the viewInfo of the experiment that "ei" names.
    run(handleKin_exportSimEPSAxis1Label, "type=Kin_exportSimEPSAxis1Label ei=0 text='t (ms)'");
    run(handleKin_exportSimEPSAxis2Label, "type=Kin_exportSimEPSAxis2Label ei=0 text='[B] (uM)'");
    EXPECT_EQ(attributeText(kSystem.experiments.vec[0]->viewInfo, "exportSimEPSAxis1Label", ""), "t (ms)");
    EXPECT_EQ(attributeText(kSystem.experiments.vec[0]->viewInfo, "exportSimEPSAxis2Label", ""), "[B] (uM)");
    // An experiment that is not there is ignored.
    run(handleKin_exportSimEPSAxis1Label, "type=Kin_exportSimEPSAxis1Label ei=7 text=x");
    run(handleKin_exportSimEPSAxis1Label, "type=Kin_exportSimEPSAxis1Label text=x");
    // Neither an index past the last experiment nor a missing one may fall back to experiment 0,
    // whose label would then read "x".
    EXPECT_EQ(attributeText(kSystem.experiments.vec[0]->viewInfo, "exportSimEPSAxis1Label", ""), "t (ms)");
}

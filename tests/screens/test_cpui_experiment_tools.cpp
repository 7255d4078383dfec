// The experiment editor's tool panels in the running program with the real screen file:
// the "Gen/Clear Data" toggle opens its panel, "Generate" turns the simulation into
// repository data tied to the observable and selected in the repository list, "Clear
// Data" unties it again and keeps the traces, and the panel is drawn (pixel statistics;
// KIN_SCREENSHOT keeps the picture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "kin_tuning.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_zuilist_data.h"
#include "zui.h"

namespace {

ZUI* findByText(ZUI* z, const char* text) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->isS("text", text)) return c;
        if (ZUI* f = findByText(c, text)) return f;
    }
    return nullptr;
}

int refId(KineticExperiment* e) {
    auto& refs = e->mixsteps[0].dataRefs;
    return refs.count > 0 && refs.vec[0] ? refs.vec[0]->dataId : -1;
}

}  // namespace

TEST_F(ScreenTest, GenerateAndClearDataThroughTheToolPanel) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    Kin_genDataSigma = 0;
    Kin_genDataN = 50;
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    ZUI* panel = screen.widget("Kin_GenDataPanel0");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getI("hidden", 0), 1);

    // The user presses "Gen/Clear Data".
    ZUI* toggle = findByText(screen.widget("experimentControls"), "Gen/Clear Data");
    ASSERT_NE(toggle, nullptr);
    screen.send("type=ZUISet key=selected val=1 toZUI=%s", toggle->getS("name", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("Kin_GenDataPanel0", "hidden", 1), 0);
    EXPECT_EQ(projectOptions.getI("Kin_GenerateDataPanel", 0), 1);

    screen.send("type=Kin_GenerateData");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectData.collections.count, 1);
    TraceCollection* c = projectData.collections.vec[0];
    EXPECT_STREQ(c->properties.getS("name", ""), "Experiment 1 (generated)");
    EXPECT_STREQ(c->properties.getS("source", ""), "N 50, Sigma 0, Deadtime 0");
    EXPECT_EQ(getSelectedTraceCollection(), c);
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_EQ(c->ids.size(), 1u);
    EXPECT_EQ(refId(e), c->ids[0]);
    // The rebuilt panel stays open and now offers "Clear Data".
    EXPECT_EQ(screen.propI("Kin_GenDataPanel0", "hidden", 1), 0);
    ZUI* clear = findByText(screen.widget("Kin_GenDataPanel0"), "Clear Data");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->getI("disabled", 0), 0);
    // Sigma 0: the data are B of A = B (k+1 2, k-1 1, A0 1) at the sampled times.
    KineticTrace* t = projectData.getTraceFromId(c->ids[0]);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 50);
    for (int j = 0; j < t->cols; j += 7)
        EXPECT_NEAR(t->data[j], (2.0 / 3.0) * (1 - exp(-3 * t->time[j])), 1e-4) << j;

    EXPECT_EQ(zuiControlPanelTop("Kin_GenDataPanel0"), 1);
    ASSERT_TRUE(screen.settle());
    const char* keep = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(keep ? keep : "");
    ZUI* gp = screen.widget("Kin_GenDataPanel0");
    float wx = 0, wy = 0;
    gp->getWindowXY(wx, wy);
    int x0 = (int)wx, y0 = (int)(ZUI::rootH - (wy + gp->h)), pw = (int)gp->w, ph = (int)gp->h;
    ASSERT_GT(pw * ph, 0);
    // The buttons are shaded: their hue is what counts.
    int green = shot.count(x0, y0, pw, ph, [](int r, int g, int b) { return g > r + 50 && g > b + 50; });
    int red = shot.count(x0, y0, pw, ph, [](int r, int g, int b) { return r > g + 80 && r > b + 80; });
    int text = shot.count(x0, y0, pw, ph, [](int r, int g, int b) { return r + g + b > 3 * 0x90; });
    EXPECT_GT(green, 300) << "the Generate button";
    EXPECT_GT(red, 300) << "the Clear buttons";
    EXPECT_GT(text, 200) << "labels and values";

    int traces = projectData.traces.count;
    screen.send("type=Kin_ClearData");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(refId(e), -1);
    EXPECT_EQ(projectData.traces.count, traces);
    EXPECT_EQ(projectOptions.getI("Kin_GenerateDataPanel", 1), 0);
    EXPECT_EQ(screen.propI("Kin_GenDataPanel0", "hidden", 0), 1);
}

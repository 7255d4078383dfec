// The plot panel as built: the buttons on the plot (maximize, and the mode button of
// experiments with transformed observables or spectra) and the per-observable labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "zmsg.h"

namespace {

// Builds the plot panel of an experiment with two observables, B at index 0 and A at index 1, and
// reads back the widgets it contains. Options are read while the panel is being built, so a test
// changes viewInfo or projectOptions first and then calls buttons(), which replaces the old panel
// with a new one. The last panel stays in the fixture for lookups by name until the next build or
// TearDown.
class PlotPanel : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("B"));
        e->observableInstructions.add(strdup("A"));
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    void TearDown() override {
        // The panel goes before the model, since it was built from an experiment that
        // kSystem.clear() removes.
        if (panel) panel->die();
        ZUI::zuiGarbageCollect();
        while (ZHashTable* m = zMsgDequeue()) delete m;
        // projectOptions outlives the test, so a maximized plot left here would change the buttons
        // in later tests.
        projectOptions.putI("maximizePlotId", -1);
        projectOptions.putI("maximizePlotType", -1);
        kSystem.clear();
        ZuiRootTest::TearDown();
    }
    // The texts of the buttons on the plot, in order.
    std::string buttons() {
        if (panel) {
            // The old panel must be gone before the new one is built, because the plot is looked
            // up below by a name both would share.
            panel->die();
            ZUI::zuiGarbageCollect();
        }
        panel = createExperimentPlotUI(e, 0, 0, 1);
        panel->attachTo(root);
        std::string out;
        for (ZUI* c = ZUI::zuiFindByName("Kin_ExperimentPlot0")->headChild; c; c = c->nextSibling)
            out += std::string(out.empty() ? "" : "|") + c->getS("text", "");
        return out;
    }
    KineticExperiment* e = nullptr;
    ZUI* panel = nullptr;
};

TEST_F(PlotPanel, ButtonsFollowTheMaximizedPlotAndTheKindsOfObservables) {
    EXPECT_EQ(buttons(), ">");
    projectOptions.putI("maximizePlotId", e->id);
    projectOptions.putI("maximizePlotType", 0);
    EXPECT_EQ(buttons(), "<");
    // The id still matches but the type does not; "<" needs both.
    projectOptions.putI("maximizePlotType", 1);
    EXPECT_EQ(buttons(), ">");
    e->viewInfo.putI("hasObservableSpectra", 1);
    EXPECT_EQ(buttons(), ">|Species Spectra");
    // With spectra and no stored mode, building the panel itself stores mode 3.
    EXPECT_EQ(e->viewInfo.getI("plotTransformedObservables", -1), 3);
    // Clears the mode stored by the previous build; spectra are still present, so 3 would
    // otherwise remain a valid choice and hide the default being tested.
    e->viewInfo.putS("plotTransformedObservables", nullptr);
    e->viewInfo.putI("hasTransformedObservables", 1);
    EXPECT_EQ(buttons(), ">|Species + SVD");
}

TEST_F(PlotPanel, ObservableLabelsOnlyWhenAskedForAndHiddenWhenUnplotted) {
    e->viewInfo.putI("obs1-plot", 0);
    // Called only to build the panel; the texts are not needed.
    buttons();
    EXPECT_NE(ZUI::zuiFindByName(kinWidgetName("Kin_ObsSSE", 0, 0, 0).c_str()), nullptr);
    ZUI* unplotted = ZUI::zuiFindByName(kinWidgetName("Kin_ObsSSE", 0, 1, 0).c_str());
    ASSERT_NE(unplotted, nullptr);
    // The label of an unplotted observable is built but hidden, whereas displayObservableSSE=0
    // below leaves the labels out and keeps only the plot's own.
    EXPECT_EQ(unplotted->hidden, 1);
    e->viewInfo.putI("displayObservableSSE", 0);
    buttons();
    EXPECT_EQ(ZUI::zuiFindByName(kinWidgetName("Kin_ObsSSE", 0, 0, 0).c_str()), nullptr);
    EXPECT_NE(ZUI::zuiFindByName("Kin_ExperimentPlotSSE0"), nullptr);
}

}  // namespace

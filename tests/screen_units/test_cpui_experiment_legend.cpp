// The experiment plot's title: the axis prefix of equilibrium experiments, which data
// source is named, and the texts that stay out of it; and the legend's fit test without
// its strip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kineticbase_trace.h"
#include "zmsg.h"

namespace {

// The "val" of the last queued "ZUISet" for the widget, the queue left empty.
std::string takeSetText(const char* widget) {
    // "(none)" tells a label that got no message from one that was set to an empty text, since a
    // message without "val" yields "". Messages for other widgets are dropped too, so a second
    // call sees just what was queued after the first.
    std::string text = "(none)";
    while (ZHashTable* m = zMsgDequeue()) {
        if (!strcmp(m->getS("type", ""), "ZUISet") && !strcmp(m->getS("toZUI", ""), widget))
            text = m->getS("val", "");
        delete m;
    }
    return text;
}

// Works on the second of two experiments, index 1, which is why the expected titles start with
// "Exp 2.". It observes "B" and "A", so it has two slots that can each carry a measured trace.
class PlotTitle : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("pH + A = B"), 1);
        for (int i = 0; i < 2; i++) kSystem.newExperiment()->observableInstructions.add(strdup("B"));
        e()->observableInstructions.add(strdup("A"));
        // Parameters are allocated and the model compiled once reactions, experiments and
        // observables are all in place; the queue is then emptied so that a test sees its own
        // messages alone.
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        while (ZHashTable* m = zMsgDequeue()) delete m;
    }
    void TearDown() override {
        while (ZHashTable* m = zMsgDequeue()) delete m;
        kSystem.clear();
        ZuiRootTest::TearDown();
    }
    TevrolExperiment* e() { return dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[1]); }
    // Measured traces for both slots with these sources (null: no trace).
    void sources(const char* first, const char* second) {
        // resize() writes null just to the entries it adds. A caller that sets sources again must
        // empty the vector first, or a null source would leave the previous trace in its slot.
        e()->measured.resize(2, nullptr);
        e()->measuredOwned = 1;
        const char* texts[] = {first, second};
        for (int i = 0; i < 2; i++) {
            if (!texts[i]) continue;
            KineticTrace* t = new KineticTrace;
            t->init(1, 1, 0, 0);
            t->attributes.putS("source", texts[i]);
            e()->measured[(size_t)i] = t;
        }
    }
    std::string title() {
        setExperimentPlotLabel(e());
        return takeSetText("Kin_ExperimentPlotLabel1");
    }
};

TEST_F(PlotTitle, EquilibriumStepsAfterTheTitrationShowConcentrationOrPh) {
    e()->viewInfo.putS("desc", "titration");
    EXPECT_EQ(title(), "Exp 2. (TIME) titration");
    // The equilibrium flag alone does not change the prefix. With reagent and mixing step set but
    // no step selected the title stays at (TIME); selecting step 0 switches it, and the reagent
    // then decides between (CONC.) and (pH).
    e()->viewInfo.putI("isEquilibrium", 1);
    e()->mixstepIndexForSeries = 0;
    e()->reagentIndexForSeries = kSystem.reagentFindByName("A");
    EXPECT_EQ(title(), "Exp 2. (TIME) titration");  // no step shown: "mixstepSelected" -1
    e()->viewInfo.putI("mixstepSelected", 0);
    EXPECT_EQ(title(), "Exp 2. (CONC.) titration");
    e()->reagentIndexForSeries = kSystem.reagentFindByName("pH");
    EXPECT_EQ(title(), "Exp 2. (pH) titration");
}

TEST_F(PlotTitle, APlottedSlotsSourceWinsOverAnEarlierUnplottedOne) {
    struct Case {
        const char *first, *second;
        int plot0, plot1;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/first.txt", "C:\\runs\\second.txt", 0, 1, "Exp 2. (TIME) (no description) / second.txt"},
        {"/data/first.txt", "second.txt", 1, 1, "Exp 2. (TIME) (no description) / first.txt"},
        {"first", "second", 0, 0, "Exp 2. (TIME) (no description) / second"},
        {"first", "TODO later", 0, 1, "Exp 2. (TIME) (no description) / first"},
        {nullptr, nullptr, 1, 1, "Exp 2. (TIME) (no description)"},
    };
    for (const Case& c : cases) {
        // The vector holds plain pointers, so clear() would drop the traces without freeing them.
        for (KineticTrace* t : e()->measured) delete t;
        e()->measured.clear();
        sources(c.first, c.second);
        e()->viewInfo.putI("obs0-plot", c.plot0);
        e()->viewInfo.putI("obs1-plot", c.plot1);
        EXPECT_EQ(title(), c.expected) << (c.first ? c.first : "-") << " " << (c.second ? c.second : "-");
    }
}

TEST_F(PlotTitle, WithoutItsStripTheLegendLeavesExpressionsOut) {
    EXPECT_EQ(experimentLegendIncludeObservableInstructions(1), 0);
}

}  // namespace

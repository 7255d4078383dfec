// The rate dependency table in the running program: choosing and clearing the condition
// (clearing a condition that series vary asks first, and nothing changes while a fit
// runs), the activation-energy unit, coefficient link groups, and the reference
// temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_model.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"
#include "screen_harness.h"
#include "zmsg.h"
#include "zui.h"
#include "zuivar.h"

using KPI = KineticParameterInfo;

namespace {

// The index counts directional rates, not reactions: 0 is k+1, 1 is k-1, 2 is k+2 and 3 is k-2.
// The pointer leads to the model's own parameter, so the tests change the model by assigning
// through it.
KPI* rate(int reaction) { return kSystem.paramGetRateCoefs(reaction, KPI::PI_REACTION_RATE); }
// Null unless the temperature is the condition in force, so a test has to choose it before reading
// a value here.
KPI* ea(int reaction) { return rateDependCoefficient(reaction, KPI::PI_TEMPERATURE_COEF); }

// A = B (k+1 2, k-1 1) and B = C (k+2 3, k-2 4) in masters experiments with the table shown.
void buildModel(ScreenHarness& screen, int masters) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    projectOptions.putI("rateDependencyDisplay", 1);
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on with a
    // half-built model, so the first failure reported is the one to read.
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C"), 1);
    for (int i = 0; i < masters; i++) kSystem.newExperiment()->mixstepSetDuration(0, 1);
    // Comes after the reactions and experiments are added and before rate() is used to fill in the
    // values; compile then follows with the values in place.
    kSystem.allocParameterInfo(nullptr);
    const double k[] = {2, 1, 3, 4};
    for (int r = 0; r < 4; r++) rate(r)->value = k[r];
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    // The model was filled directly, without messages, so the panels have to be torn down and
    // built again before a test can look up their widgets.
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
}

// What clicking the box of a dependence type sends.
void clickType(ScreenHarness& screen, int type, int selected) {
    // The types used here are 0 for voltage, 1 for temperature and 3 for solvent; selected=0
    // clears the condition. The message is sent directly, so the check box itself is not toggled
    // first.
    screen.send("type=Kin_RateDepend dtype=%d selected=%d", type, selected);
    ASSERT_TRUE(screen.settle());
}

void press(ScreenHarness& screen, ZUI* box, const char* button) {
    // Dialog buttons are named after their box, as in "<box>/dlgOK". The box is dereferenced at
    // once, so callers assert that it exists first.
    ZUI* b = ZUI::zuiFindByName((std::string(box->name) + "/" + button).c_str());
    ASSERT_NE(b, nullptr) << button;
    screen.send("%s", b->getS("sendMsg", ""));
    ASSERT_TRUE(screen.settle());
}

// Takes an index into the experiment list, whereas the link between experiments is stored as an
// id. Deleting experiments can shift indices; the masters are created first and so keep 0 and 1.
int slavesOf(int master) {
    int n = 0;
    for (int i = 0; i < kSystem.experiments.count; i++)
        n += kSystem.experiments.vec[i]->slaveToExperimentId == kSystem.experiments.vec[master]->id;
    return n;
}

// A link selector has no name to look up, but sits just ahead of its value field among the
// parent's children. Null if the field is absent, has no parent or is the first child.
ZUI* before(ZUI* w) {
    ZUI* prev = nullptr;
    for (ZUI* c = w && w->parent ? w->parent->headChild : nullptr; c; c = c->nextSibling) {
        if (c == w) return prev;
        prev = c;
    }
    return nullptr;
}

}  // namespace

TEST_F(ScreenTest, ActivationEnergiesFollowTheirUnit) {
    ASSERT_TRUE(screen.start());
    buildModel(screen, 1);
    clickType(screen, 1, 1);
    EXPECT_EQ(kSystem.viewInfo.getI("rateDependType", -1), 1);
    EXPECT_EQ(screen.prop("voltageExponentName", "text"), "Ea kJ/mol");
    EXPECT_EQ(screen.propI("rateDepend1", "selected"), 1);
    EXPECT_EQ(screen.propI("rateDepend0", "selected"), 0);
    ASSERT_NE(ea(0), nullptr);
    // The field is bound to the coefficient itself rather than to a copy.
    EXPECT_EQ(static_cast<ZUIVar*>(screen.widget("rateCoef0"))->boundAddress(), (void*)&ea(0)->value);
    ea(0)->value = 41.84;
    struct Step {
        int kcal;
        double ea;
        const char* header;
    };
    // The unit already chosen changes nothing.
    const Step steps[] = {{1, 10, "Ea kcal/mol"}, {1, 10, "Ea kcal/mol"}, {0, 41.84, "Ea kJ/mol"}};
    // Changing the unit converts the stored number: 41.84 / 4.184 = 10, and back to 41.84. The
    // repeated step guards against converting twice, which would leave about 2.39.
    for (const Step& s : steps) {
        screen.send("type=Kin_EaUnitKCal val=%d", s.kcal);
        ASSERT_TRUE(screen.settle());
        EXPECT_NEAR(ea(0)->value, s.ea, 1e-12) << s.kcal;
        EXPECT_EQ(screen.prop("voltageExponentName", "text"), s.header);
        EXPECT_EQ(kSystem.viewInfo.getI("ea_kcal", -1), s.kcal);
    }
}

TEST_F(ScreenTest, ClearingAConditionThatSeriesVaryAsksBeforeDeletingThem) {
    ASSERT_TRUE(screen.start());
    buildModel(screen, 2);
    // Master 0 varies the temperature over 3 members, master 1 the voltage over 2.
    kSystem.addSeriesExperiment(0, -1, 0, 2);
    // The last argument is the kind of series, numbered differently from rateDependType: 2 is
    // temperature and 1 voltage here, against 1 and 0 there. Each call adds one member, so two
    // masters and three members make five experiments.
    kSystem.addSeriesExperiment(0, -1, 0, 2);
    kSystem.addSeriesExperiment(1, -1, 0, 1);
    kSystem.viewInfo.putI("rateDependType", 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 5);

    clickType(screen, 1, 0);
    ZUI* box = screenMessageBox("Delete Series Experiments?");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box),
              "Clearing the temperature dependence deletes the temperature series of 1 experiment(s): 2 series "
              "experiment(s) and their data.  Press OK to continue...");
    // Until the question is answered, both the experiments and the condition stay as they were.
    EXPECT_EQ(kSystem.experiments.count, 5);
    EXPECT_EQ(kSystem.viewInfo.getI("rateDependType", -1), 1);
    press(screen, box, "dlgCancel");
    EXPECT_EQ(kSystem.experiments.count, 5);
    EXPECT_EQ(screen.propI("rateDepend1", "selected"), 1);

    clickType(screen, 1, 0);
    box = screenMessageBox("Delete Series Experiments?");
    ASSERT_NE(box, nullptr);
    press(screen, box, "dlgOK");
    EXPECT_EQ(kSystem.viewInfo.getI("rateDependType", -1), -1);
    // Only the two temperature members go, 5 - 2 = 3. Master 1 keeps its voltage member although
    // no condition is left.
    ASSERT_EQ(kSystem.experiments.count, 3);
    EXPECT_EQ(slavesOf(0), 0);
    EXPECT_EQ(slavesOf(1), 1);
    EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getI("seriesType", -1), -1);
    EXPECT_EQ(kSystem.experiments.vec[1]->viewInfo.getI("seriesType", -1), 1);
    EXPECT_EQ(screen.widget("voltageExponentName"), nullptr);
}

TEST_F(ScreenTest, SwitchingTheConditionKeepsEverySeries) {
    ASSERT_TRUE(screen.start());
    buildModel(screen, 1);
    kSystem.addSeriesExperiment(0, -1, 0, 2);
    kSystem.viewInfo.putI("rateDependType", 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    // Set before any switch, so that the new coefficients have a group other than the default to
    // take over.
    rate(0)->group = 3;
    struct Case {
        int type;
        const char* header;
        int coefKind;
    };
    const Case cases[] = {{0, "Charge", KPI::PI_VOLTAGE_COEF}, {3, "m", KPI::PI_SOLVENTCONC_COEF}};
    for (const Case& c : cases) {
        clickType(screen, c.type, 1);
        EXPECT_EQ(screenMessageBox("Delete Series Experiments?"), nullptr);
        EXPECT_EQ(kSystem.experiments.count, 2);
        EXPECT_EQ(kSystem.viewInfo.getI("rateDependType", -1), c.type);
        EXPECT_EQ(screen.prop("voltageExponentName", "text"), c.header);
        // The coefficients take their rate's group, and count as linked from now on.
        ASSERT_NE(rateDependCoefficient(0, c.coefKind), nullptr);
        EXPECT_EQ(rateDependCoefficient(0, c.coefKind)->group, 3);
        EXPECT_NE(parameterLinkInfo.getb(rateDependCoefficient(0, c.coefKind)->name), nullptr);
        // Only the solvent exponent may be negative.
        EXPECT_EQ(screen.widget("rateCoef0")->has("rangeLow"), c.type != 3) << c.type;
    }
}

TEST_F(ScreenTest, TheConditionCannotChangeWhileAFitRuns) {
    ASSERT_TRUE(screen.start());
    buildModel(screen, 1);
    globalFit.busy = 1;
    // Not sent through clickType, which settles: settling waits for running jobs, and this busy
    // flag is cleared only by the test. A few frames are enough to handle the message.
    screen.send("type=Kin_RateDepend dtype=1 selected=1");
    for (int i = 0; i < 5; i++) screen.frame();
    globalFit.busy = 0;
    ZUI* box = screenMessageBox("Computation Running");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("rate dependence cannot be changed"), std::string::npos);
    EXPECT_EQ(kSystem.viewInfo.getI("rateDependType", -1), -1);
    EXPECT_EQ(rateDependCoefficient(0, KPI::PI_TEMPERATURE_COEF), nullptr);
}

TEST_F(ScreenTest, LinkedCoefficientsKeepTheirRatioAndShowHighGroupsAsFree) {
    ASSERT_TRUE(screen.start());
    buildModel(screen, 1);
    clickType(screen, 1, 1);
    ea(0)->value = 1;
    ea(1)->value = 2;
    // ctype=64 addresses the activation energies. Both join group 4 while they stand at 1 and 2,
    // which fixes the ratio: setting the first to 5 takes the second to 10.
    for (int which : {0, 1}) screen.send("type=Kin_RateCoefLinkChanged which=%d ctype=64 selected=4", which);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(ea(1)->group, 4);
    screen.send("type=ZUIVar_EditCallback toZUI='rateCoef0' text='5'");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(ea(0)->value, 5);
    EXPECT_DOUBLE_EQ(ea(1)->value, 10);

    // The selector has 28 states, 0 to 27, so group 100 has none and is shown as 0, free. The
    // message after it makes the table show the new group, which must itself survive.
    ea(2)->group = 100;
    screen.send("type=Kin_rateDependencyDisplay val=1");
    ASSERT_TRUE(screen.settle());
    ZUI* selector = before(screen.widget("rateCoef2"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getI("selected", -1), 0);
    EXPECT_EQ(selector->getI("stateCount", 0), 28);
    EXPECT_EQ(ea(2)->group, 100);
    // Messages naming no coefficient change nothing.
    screen.send("type=Kin_RateCoefLinkChanged which=9 ctype=64 selected=2; type=Kin_RateCoefValueEdit which=0 ctype=16 val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(ea(0)->value, 5);
}

TEST_F(ScreenTest, AReferenceTemperatureRestatesTheRatesOnlyWhenItChanges) {
    ASSERT_TRUE(screen.start());
    buildModel(screen, 1);
    clickType(screen, 1, 1);
    ea(0)->value = 50;  // kJ/mol
    double k298 = rate(0)->value;
    screen.send("type=Kin_ReferenceTemperature val=298");
    ASSERT_TRUE(screen.settle());
    // Compared exactly: restating at the temperature already in force must not even cause a
    // rounding change.
    EXPECT_EQ(rate(0)->value, k298);
    // With 50 kJ/mol the exponent is about 0.781, a factor of about 2.184, so k+1 rises from 2 to
    // about 4.37.
    screen.send("type=Kin_ReferenceTemperature val=310");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.viewInfo.getD("referenceTemperature", 0), 310);
    // Arrhenius: k(310) = k(298) exp(-Ea/R (1/310 - 1/298)).
    double expected = k298 * exp(-50 / 8.314462618e-3 * (1.0 / 310 - 1.0 / 298));
    EXPECT_NEAR(rate(0)->value / expected, 1, 1e-6);
    EXPECT_DOUBLE_EQ(rate(1)->value, 1);  // no activation energy: the same at every temperature
}

// The fits at one standard error either side of each fitted parameter, asked for through the
// fit panel's "Std. err. bounds" check after a fit of "A = B", and the rows through which the
// panel shows and bounds the observable constants and the series scale and offset factors,
// built into a panel of the running screen and driven by the messages their fields send.
// KIN_SCREENSHOT keeps a picture of the boundary rows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "held_evaluations.h"
#include "kin_fit_funjac.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"
#include "zuivar.h"

namespace {

using KPI = KineticParameterInfo;

double exactA(double a0, double k1, double k2, double t) {
    double s = k1 + k2;
    return a0 * (k2 + k1 * exp(-s * t)) / s;
}

// Measured A of "A = B" at k+1 3 and k-1 1 with constant sigma.
KineticTrace* dataTrace(double a0, int points, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    KineticTrace* k = new KineticTrace;
    k->init(1, points, 1, 0);
    k->cols = points;
    for (int i = 0; i < points; i++) {
        double t = 4.0 * i / (points - 1), s = 0.01;
        k->set(i, 0, t, exactA(a0, 3.0, 1.0, t) + noise(rng), &s);
    }
    return k;
}

// "A = B" with one experiment per starting A observing A; k-1 held at 1 when holdBack.
void buildProject(int holdBack) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    const double a0s[] = {1.0, 2.0, 0.5};
    for (int i = 0; i < 3; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup("A"));
        e->mixstepSetDuration(0, 4.0);
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        int id = projectData.add(dataTrace(a0s[i], 80, 21 + (unsigned)i));
        e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 2.0);
    kSystem.paramSetReactionRate(1, holdBack ? 1.0 : 0.7);
    int a = kSystem.reagentFindByName("A");
    for (KPI& p : kSystem.paramInfo) {
        if (p.type == KPI::PI_INIT_COND) {
            p.value = p.reagent == a ? a0s[p.experiment] : 0.0;
            p.fitFlag = 0;
        }
        // Link group 1 holds a rate fixed.
        if (holdBack && p.type == KPI::PI_REACTION_RATE && p.reaction == 1) p.group = 1;
    }
    kSystem.compile();
    renameExperiments(kSystem);
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    experimentSelected = 0;
    globalFitToModelUICreate();
}

void fitAll(ScreenHarness& screen) {
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(globalFit.fitFuncType, FT_MODEL);
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
}

double paramOf(FitData* f, const char* name) {
    ParamInfo* p = f->paramByName(name);
    return p ? p->bestFitVal : NAN;
}

// Child i of a widget, or null.
ZUI* child(ZUI* parent, int i) {
    ZUI* z = parent ? parent->headChild : nullptr;
    while (z && i-- > 0) z = z->nextSibling;
    return z;
}

KPI constant(const char* name, double value, int fitted) {
    KPI c = KPI::blank(KPI::PI_OBS_CONST);
    snprintf(c.name, sizeof c.name, "%s", name);
    c.value = value;
    c.fitFlag = fitted;
    return c;
}

ZUI* scratchTable(ZUI*& host) {
    host = ZUI::zuiFindByName("obsConstDynamicTablePanel");
    EXPECT_NE(host, nullptr);
    host->killChildren();
    return ocInteriorTablePanel(host, "ocTest", nullptr);
}

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

}  // namespace

// Two fitted rates: four refits, the held rate at best - sigma and best + sigma, the other
// rate following it; the band's traces reach every experiment, and switching the band off
// and on again redraws from the same fits.
TEST_F(ScreenTest, BoundaryFitsRefitTwicePerFittedParameter) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    ParamInfo* k1 = globalFit.paramByName("k+1");
    ParamInfo* k2 = globalFit.paramByName("k-1");
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    ASSERT_GT(k1->covarStdError, 0);
    ASSERT_LT(k1->covarStdError, k1->bestFitVal);
    double bestChi2 = globalFit.chi2;
    // The DuvAvovi band is on: the standard-error band replaces it.
    Kin_PlotDuvAvoviBoundsTraces = 1;
    screen.widget("plotDuvAvoviBoundTraces")->putI("selected", 1);
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 1);
    EXPECT_EQ(Kin_PlotDuvAvoviBoundsTraces, 0);
    EXPECT_EQ(screen.propI("plotDuvAvoviBoundTraces", "selected"), 0);

    ASSERT_EQ(stdErrBoundFits.fitCount, 4);
    // Pairs by fit index, lower first.
    const char* held[] = {"k+1", "k+1", "k-1", "k-1"};
    const char* other[] = {"k-1", "k-1", "k+1", "k+1"};
    for (int f = 0; f < 4; f++) {
        FitData* b = stdErrBoundFits.ppFitData[f];
        ParamInfo* src = globalFit.paramByName(held[f]);
        double expected = f % 2 == 0 ? std::max(src->bestFitVal - src->covarStdError, 0.0)
                                     : src->bestFitVal + src->covarStdError;
        EXPECT_DOUBLE_EQ(paramOf(b, held[f]), expected) << f;
        EXPECT_EQ(b->paramByName(held[f])->constraint, CT_FIXED) << f;
        // Refitted: the best fit is the minimum, and the equilibrium A0 k-1/(k+1 + k-1),
        // which the data fix well, makes the other rate follow the held one.
        EXPECT_GT(b->chi2, bestChi2) << f;
        double moved = paramOf(b, other[f]) - globalFit.paramByName(other[f])->bestFitVal;
        EXPECT_GT(f % 2 == 0 ? -moved : moved, 0.0) << f;
        EXPECT_EQ(b->fitSystem, globalFit.fitSystem) << f;
    }
    for (int i = 0; i < kSystem.experiments.count; i++)
        EXPECT_EQ(kSystem.experiments.vec[i]->traceOCExtra.count, 4) << i;

    FitData* first = stdErrBoundFits.ppFitData[0];
    screen.send("type=Kin_PlotStdErrBoundsFits val=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 0);
    EXPECT_EQ(stdErrBoundFits.fitCount, 4);
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(stdErrBoundFits.fitCount, 4);
    EXPECT_EQ(stdErrBoundFits.ppFitData[0], first);
    EXPECT_EQ(kSystem.experiments.vec[0]->traceOCExtra.count, 4);
    Kin_PlotStdErrBoundsTraces = 0;
}

// One fitted rate: its two boundary fits are not refitted; a standard error larger than the
// value puts the lower one at 0.
TEST_F(ScreenTest, OneFittedParameterIsMovedNotRefitted) {
    ASSERT_TRUE(screen.start());
    buildProject(1);
    fitAll(screen);
    ASSERT_EQ(globalFit.paramCount(-1, 1, 0), 1);
    ParamInfo* k1 = globalFit.paramByName("k+1");
    ASSERT_NE(k1, nullptr);
    double best = k1->bestFitVal;
    k1->covarStdError = 2 * best;
    // What a tick of the panel's check sends.
    ASSERT_EQ(screen.prop("plotStdErrBoundTraces", "sendMsgOnSelect"), "type=Kin_PlotStdErrBoundsFits val=1");
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(stdErrBoundFits.fitCount, 2);
    FitData* lower = stdErrBoundFits.ppFitData[0];
    FitData* upper = stdErrBoundFits.ppFitData[1];
    EXPECT_EQ(paramOf(lower, "k+1"), 0.0);
    EXPECT_DOUBLE_EQ(paramOf(upper, "k+1"), 3 * best);
    for (FitData* b : {lower, upper}) {
        EXPECT_EQ(paramOf(b, "k-1"), 1.0);
        EXPECT_EQ(b->chi2, globalFit.chi2);
    }
    Kin_PlotStdErrBoundsTraces = 0;
}

// The last model fit keeps no measured data; its boundary fits still refit, from the
// repository's data, and end sharing the last fit's own systems.
TEST_F(ScreenTest, BoundaryFitsOfTheLastModelFitRefitFromTheRepository) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    resetDatafit(0);
    ASSERT_EQ(globalFit.fitFuncType, FT_NONE);
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(stdErrBoundFits.fitCount, 4);
    for (int f = 0; f < 4; f++) {
        FitData* b = stdErrBoundFits.ppFitData[f];
        EXPECT_GT(b->chi2, lastModelFit.chi2) << f;
        EXPECT_EQ(b->fitSystem, lastModelFit.fitSystem) << f;
        EXPECT_EQ(b->jacSystem, lastModelFit.jacSystem) << f;
    }
    Kin_PlotStdErrBoundsTraces = 0;
}

// The band of a fit the project file brought, with or without the fit pending: the refits
// run from the repository's data as after a fit of this session, and give the same band.
TEST_F(ScreenTest, BoundaryFitsOfAFitOpenedFromTheProjectFile) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(stdErrBoundFits.fitCount, 4);
    std::vector<double> session;
    for (int f = 0; f < 4; f++) session.push_back(stdErrBoundFits.ppFitData[f]->chi2);
    screen.send("type=Kin_PlotStdErrBoundsFits val=0");
    ASSERT_TRUE(screen.settle());
    struct Case {
        const char* before;  // what is done before the save
        const char* file;
    } cases[] = {{"", "pending.mec"}, {"type=Kin_CopyFitToModel", "accepted.mec"}};
    for (const Case& c : cases) {
        if (*c.before) screen.send("%s", c.before);
        ASSERT_TRUE(screen.settle()) << c.file;
        std::string path = screen.dir.path + "/" + c.file;
        ASSERT_EQ(modelSave(path.c_str()), 1) << c.file;
        screen.send("type=Kin_Open filespec='%s'", path.c_str());
        ASSERT_TRUE(screen.settle()) << c.file;
        ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL) << c.file;
        ASSERT_EQ(stdErrBoundFits.fitCount, 0) << c.file;
        // What a tick of the panel's check sends.
        screen.send("%s", screen.prop("plotStdErrBoundTraces", "sendMsgOnSelect").c_str());
        ASSERT_TRUE(screen.settle()) << c.file;
        ASSERT_EQ(stdErrBoundFits.fitCount, 4) << c.file;
        for (int f = 0; f < 4; f++) {
            FitData* b = stdErrBoundFits.ppFitData[f];
            EXPECT_NEAR(b->chi2, session[(size_t)f], 1e-4 * session[(size_t)f]) << c.file << f;
        }
        for (int i = 0; i < kSystem.experiments.count; i++)
            EXPECT_EQ(kSystem.experiments.vec[i]->traceOCExtra.count, 4) << c.file << i;
        screen.send("type=Kin_PlotStdErrBoundsFits val=0");
        ASSERT_TRUE(screen.settle());
    }
    // A model fit with no model left to refit on (its systems emptied, no last fit) is
    // refused with a box; the check goes back off.
    stdErrBoundFits.clear(true);
    globalFit.fitFuncType = FT_MODEL;
    if (globalFit.fitSystem) globalFit.fitSystem->clear();
    lastModelFit.clear();
    lastModelFit.fitFuncType = FT_MODEL;
    screen.send("%s", screen.prop("plotStdErrBoundTraces", "sendMsgOnSelect").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(stdErrBoundFits.fitCount, 0);
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 0);
    EXPECT_EQ(screen.propI("plotStdErrBoundTraces", "selected"), 0);
    EXPECT_NE(screenMessageBox("Boundaries Not Computed"), nullptr);
    lastModelFit.clear();
    Kin_PlotStdErrBoundsTraces = 0;
}

// While a fit or DuvAvovi job runs the refits are refused with a box that says why; the
// check goes back off.
TEST_F(ScreenTest, BoundaryFitsRefusedWhileAJobRuns) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    gComputingDuvAvovi = true;
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    gComputingDuvAvovi = false;
    EXPECT_EQ(stdErrBoundFits.fitCount, 0);
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 0);
    EXPECT_EQ(screen.propI("plotStdErrBoundTraces", "selected"), 0);
    ZUI* box = screenMessageBox("Boundaries Not Computed");
    ASSERT_NE(box, nullptr);
    ZUI* text = ZUI::zuiFindByName((std::string(box->name) + "/messageBoxText").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text->getS("text", "")).find("running"), std::string::npos);
}

// Constant rows: boundary rows around a fitted constant only, written defaults, the value
// field's range by name, a stored -1 kept, a constant of 0 left free above.
TEST_F(ScreenTest, ConstantRowsAndTheirBoundaries) {
    ASSERT_TRUE(screen.start());
    globalFit.properties.clear();
    ZUI* host = nullptr;
    ZUI* table = scratchTable(host);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getI("table_cols", 0), 5);
    EXPECT_DOUBLE_EQ(table->getD("table_colWeight3", 0), 3.5);

    KPI eps = constant("eps", 2.0, 1);
    v2::ZTLVec<ZUI*> fields;
    ocTableRowCreate(eps, 4, table, 1, &fields);
    ASSERT_EQ(table->childCount(), 15);
    EXPECT_EQ(fields.count, 1);
    EXPECT_STREQ(child(table, 1)->getS("text", ""), " U");
    EXPECT_DOUBLE_EQ(child(table, 2)->getD("val", 0), 2000);
    EXPECT_DOUBLE_EQ(child(table, 2)->getD("rangeLow", -1), 2.0);
    EXPECT_STREQ(child(table, 5)->getS("text", ""), "eps");
    EXPECT_EQ(child(table, 6)->getI("selected", -1), 0);
    EXPECT_STREQ(child(table, 6)->getS("sendMsgOnSelect", ""), "type=Kin_HoldOutputFactorFixedChanged fixed=1 index=4");
    // A record outside the model's table: the field shows its value and keeps no address.
    EXPECT_EQ(static_cast<ZUIVar*>(child(table, 7))->boundAddress(), nullptr);
    EXPECT_DOUBLE_EQ(static_cast<ZUIVar*>(child(table, 7))->getDouble(), 2.0);
    EXPECT_STREQ(child(table, 7)->getS("sendMsgOnVarChanging", ""), "type=Kin_ObsConstValueEdit index=4 twiddle=1");
    EXPECT_STREQ(child(table, 11)->getS("text", ""), " L");
    EXPECT_DOUBLE_EQ(child(table, 12)->getD("val", -1), 0);
    EXPECT_DOUBLE_EQ(child(table, 12)->getD("rangeHigh", -1), 2.0);
    // Written at once, so the fit reads what the rows show.
    EXPECT_DOUBLE_EQ(globalFit.properties.getD("epsU", 0), 2000);
    EXPECT_TRUE(globalFit.properties.has("epsL"));

    // A held constant: its row only, check selected.
    table->killChildren();
    KPI held = constant("held", 5.0, 0);
    ocTableRowCreate(held, 0, table, 1, nullptr);
    EXPECT_EQ(table->childCount(), 5);
    EXPECT_EQ(child(table, 1)->getI("selected", 0), 1);
    EXPECT_FALSE(globalFit.properties.has("heldU"));

    // Value fields: negative values only for offsets and amplitude coefficients.
    struct Case {
        const char* name;
        int negative;
    } cases[] = {{"offset_base", 1}, {"svd_1", 1}, {"eps2", 0}, {"scale_1a", 0}};
    for (const Case& c : cases) {
        table->killChildren();
        KPI k = constant(c.name, 1.0, 0);
        ocTableRowCreate(k, 0, table, 0, nullptr);
        ZUI* field = child(table, 2);
        EXPECT_EQ(field->has("rangeLow") && field->getD("rangeLow", 0) >= 0, !c.negative) << c.name;
    }

    // A bound of -1 set by the user for an offset is a bound, not "unset".
    table->killChildren();
    globalFit.properties.putD("offset_baseL", -1);
    KPI off = constant("offset_base", -0.5, 1);
    ocTableRowCreate(off, 0, table, 1, nullptr);
    EXPECT_DOUBLE_EQ(globalFit.properties.getD("offset_baseL", 0), -1);
    EXPECT_DOUBLE_EQ(child(table, 12)->getD("val", 0), -1);
    EXPECT_LT(child(table, 12)->getD("rangeLow", 0), -1);
    // Its upper default is not below its value.
    EXPECT_GE(globalFit.properties.getD("offset_baseU", -1e300), -0.5);

    // A constant of 0 is not pinned by an upper bound of 0.
    table->killChildren();
    KPI zero = constant("zero", 0.0, 1);
    ocTableRowCreate(zero, 0, table, 1, nullptr);
    EXPECT_GT(globalFit.properties.getD("zeroU", 0), 0);
    EXPECT_DOUBLE_EQ(globalFit.properties.getD("zeroL", -1), 0);
    host->killChildren();
}

// An edit of a bound field stores its value; while a job runs it waits for the job's end.
// Only bounds of the model's constants and the four factor bounds are stored.
TEST_F(ScreenTest, BoundaryEditsAreStoredAfterAnyRunningJob) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(e, nullptr);
    e->observableInstructions.add(strdup("eps*A"));
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    KPI* eps = nullptr;
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_OBS_CONST && !strcmp(p.name, "eps")) eps = &p;
    ASSERT_NE(eps, nullptr);
    eps->value = 2.0;
    eps->fitFlag = 1;
    globalFit.properties.clear();
    ZUI* host = nullptr;
    ZUI* table = scratchTable(host);
    ocTableRowCreate(*eps, 0, table, 1, nullptr);
    std::string upperMsg = child(table, 2)->getS("sendMsgOnEditComplete", "");
    EXPECT_EQ(upperMsg, "type=Kin_ConstantBoundaryEdit name='epsU'");
    screen.send("%s val=50", upperMsg.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(globalFit.properties.getD("epsU", 0), 50);

    // The record's status keys are out of the fields' reach.
    screen.send("type=Kin_ConstantBoundaryEdit name=fitTime val=3");
    screen.send("type=Kin_ConstantBoundaryEdit name=epsX val=3");
    screen.send("type=Kin_ScaleOffsetBoundaryEdit name=fitStopReason val=3");
    ASSERT_TRUE(screen.settle());
    for (const char* k : {"fitTime", "epsX", "fitStopReason"}) EXPECT_FALSE(globalFit.properties.has(k)) << k;

    gComputingDuvAvovi = true;
    screen.send("type=Kin_ScaleOffsetBoundaryEdit name=scaleConstantL val=0.75");
    screen.runFor(0.3);
    EXPECT_FALSE(globalFit.properties.has("scaleConstantL"));
    gComputingDuvAvovi = false;
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(globalFit.properties.getD("scaleConstantL", 0), 0.75);
    host->killChildren();
}

// Scale and offset groups: "Apply To Data" only when a factor is away from its neutral
// value (1 for scale, 0 for offset); the shared bounds show their defaults unwritten.
TEST_F(ScreenTest, ScaleAndOffsetGroupsAndTheirBounds) {
    ASSERT_TRUE(screen.start());
    globalFit.properties.clear();
    ZUI* host = nullptr;
    ZUI* table = scratchTable(host);
    struct Case {
        int offset;
        double first, second;
        int button;
    } cases[] = {
        {0, 1.0, 1.0, 0}, {0, 1.0, 1.2, 1}, {1, 0.0, 0.0, 0}, {1, 0.001, 0.001, 1}, {1, 0.0, -0.02, 1},
    };
    for (const Case& c : cases) {
        table->killChildren();
        const char* pre = c.offset ? "offset" : "scale";
        std::string a = std::string(pre) + "_2a", b = std::string(pre) + "_2b", other = std::string(pre) + "_1a";
        KPI params[] = {constant(other.c_str(), 7.0, 1), constant(a.c_str(), c.first, 1),
                        constant(b.c_str(), c.second, 1)};
        int lines = ocExperimentScaleOrOffsetCreate(params, 3, 1, table, c.offset);
        EXPECT_EQ(lines, 3 + 2 * c.button) << pre << " " << c.second;
        EXPECT_EQ(table->childCount(), 5 * (3 + c.button)) << pre << " " << c.second;
        EXPECT_STREQ(child(table, 0)->getS("text", ""), c.offset ? "Experiment 2 Offset Factors" : "Experiment 2 Scale Factors");
        EXPECT_STREQ(child(table, 5)->getS("text", ""), a.c_str());
        if (c.button) {
            ZUI* button = child(table, 15);
            EXPECT_STREQ(button->getS("text", ""), "Apply To Data");
            EXPECT_STREQ(button->getS("sendMsg", ""),
                         c.offset ? "type=Kin_ApplyOffsetFactor exp=1" : "type=Kin_ApplyScaleFactor exp=1");
        }
    }

    table->killChildren();
    scaleOffsetBoundaryUICreate(table);
    ASSERT_EQ(table->childCount(), 15);
    const double shown[] = {0.9, 1.1, -0.1, 0.1};
    const int at[] = {7, 9, 12, 14};
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(child(table, at[i])->getD("val", 0), shown[i]) << i;
    EXPECT_STREQ(child(table, 5)->getS("text", ""), "Scale Boundaries");
    EXPECT_STREQ(child(table, 14)->getS("sendMsgOnEditComplete", ""), "type=Kin_ScaleOffsetBoundaryEdit name=offsetConstantU");
    for (const char* k : {"scaleConstantL", "scaleConstantU", "offsetConstantL", "offsetConstantU"})
        EXPECT_FALSE(globalFit.properties.has(k)) << k;
    host->killChildren();
}

// A titled sub-table: its check box opens and closes it and keeps the state in the project
// options; a toggle that matches the option only shows or hides.
TEST_F(ScreenTest, CollapsibleSubTableKeepsItsState) {
    ASSERT_TRUE(screen.start());
    projectOptions.putS("ocDemoSelect", nullptr);
    ZUI* host = ZUI::zuiFindByName("obsConstDynamicTablePanel");
    ASSERT_NE(host, nullptr);
    host->killChildren();
    ZUI* panel = ocInteriorTablePanel(host, "ocDemo", "Demo Constants");
    std::string name = panel->name;
    ZUI* check = screen.widget((name + "Check").c_str());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(child(host, 0), check);
    EXPECT_EQ(child(host, 1), panel);
    EXPECT_EQ(check->getI("selected", 0), 1);
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    std::string closeMsg = check->getS("sendMsgOnUnselect", "");
    EXPECT_EQ(closeMsg, "type=Kin_ConstantSubpanelToggle optionName='ocDemoSelect' panelName='" + name + "' show=0");
    // The check's first drawing announces its state, which matches the option: no change.
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.traceLog().find("processing subpanel toggle message"), std::string::npos);
    EXPECT_EQ(panel->getI("hidden", 1), 0);

    screen.send("%s", closeMsg.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("ocDemoSelect", 1), 0);
    EXPECT_EQ(screen.propI(name.c_str(), "hidden"), 1);
    EXPECT_NE(screen.traceLog().find("processing subpanel toggle message"), std::string::npos);

    // A rebuild starts closed; showing again with the option already 1 only shows.
    host->killChildren();
    panel = ocInteriorTablePanel(host, "ocDemo", "Demo Constants");
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    EXPECT_EQ(screen.widget((std::string(panel->name) + "Check").c_str())->getI("selected", 1), 0);
    ASSERT_TRUE(screen.settle());
    projectOptions.putI("ocDemoSelect", 1);
    screen.send("type=Kin_ConstantSubpanelToggle optionName=ocDemoSelect panelName='%s' show=1", panel->name);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    EXPECT_EQ(projectOptions.getI("ocDemoSelect", 0), 1);
    host->killChildren();
}

// The starting-concentrations check stores its state, so a tick survives the rebuild of
// the fit panel; the boundary-display and concentration-percent options are stored too.
TEST_F(ScreenTest, FitPanelOptionsSurviveTheRebuild) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    screen.send("type=ZUISelect toZUI=fitOptionsToggle");
    ASSERT_TRUE(screen.settle());
    // A click on the check, as the window delivers it.
    screen.send("type=ZUIMouseClickOn dir=D which=L toZUI=showInitConcFitStatus");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("initConcFitDisplay", 0), 1);
    EXPECT_EQ(screen.propI("initConcDynamicTablePanel", "hidden"), 0);
    globalFitToModelUICreate();
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("showInitConcFitStatus", "selected"), 1);
    EXPECT_EQ(screen.propI("initConcDynamicTablePanel", "hidden"), 0);

    screen.send("type=ZUIMouseClickOn dir=D which=L toZUI=showInitConcFitStatus");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("initConcFitDisplay", 1), 0);
    globalFitToModelUICreate();
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("showInitConcFitStatus", "selected"), 0);
    EXPECT_EQ(screen.propI("initConcDynamicTablePanel", "hidden"), 1);

    screen.send("type=Kin_constantBoundariesDisplay val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("constantBoundariesDisplay", 0), 1);

    struct Case {
        const char* val;
        double stored;
    } cases[] = {{"12.5", 12.5}, {"0", 12.5}, {"-3", 12.5}, {"nan", 12.5}, {"100", 100}};
    for (const Case& c : cases) {
        screen.send("type=Kin_fitConcentrationBoundaryPercent val=%s", c.val);
        ASSERT_TRUE(screen.settle());
        EXPECT_DOUBLE_EQ(projectOptions.getD("fitConcentrationBoundaryPercent", 0), c.stored) << c.val;
    }
}

namespace {

// The experiment headers of the starting-concentrations table, in order.
std::vector<std::string> startingConcentrationHeaders(ScreenHarness& screen) {
    std::vector<std::string> out;
    ZUI* panel = screen.widget("initConcDynamicTablePanel");
    for (ZUI* c = panel ? panel->headChild : nullptr; c; c = c->nextSibling) {
        std::string text = c->getS("text", "");
        if (text.rfind("Experiment ", 0) == 0) out.push_back(text);
    }
    return out;
}

}  // namespace

// The table has rows per experiment and starts closed: it is built when its check shows it
// and rebuilt while shown, and a closed one is left empty by a rebuild.
TEST_F(ScreenTest, StartingConcentrationTableIsBuiltWhenItsCheckShowsIt) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    screen.send("type=ZUISelect toZUI=fitOptionsToggle");
    ASSERT_TRUE(screen.settle());
    const std::vector<std::string> all = {"Experiment 1", "Experiment 2", "Experiment 3"};
    EXPECT_EQ(screen.propI("initConcDynamicTablePanel", "hidden"), 1);
    EXPECT_TRUE(startingConcentrationHeaders(screen).empty());
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        screen.send("type=ZUIMouseClickOn dir=D which=L toZUI=showInitConcFitStatus");
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.propI("initConcDynamicTablePanel", "hidden"), 0);
        EXPECT_EQ(startingConcentrationHeaders(screen), all);
        globalFitToModelUICreate();
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(startingConcentrationHeaders(screen), all) << "rebuilt while shown";
        screen.send("type=ZUIMouseClickOn dir=D which=L toZUI=showInitConcFitStatus");
        ASSERT_TRUE(screen.settle());
        globalFitToModelUICreate();
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.propI("initConcDynamicTablePanel", "hidden"), 1);
        EXPECT_TRUE(startingConcentrationHeaders(screen).empty());
    }
}

// A picture of boundary rows in the fit panel.
TEST_F(ScreenTest, BoundaryRowsPicture) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    globalFit.properties.clear();
    ZUI* host = nullptr;
    ZUI* table = scratchTable(host);
    static KPI eps = constant("eps", 2.0, 1);
    static KPI held = constant("baseline", 0.25, 0);
    ocTableRowCreate(eps, 0, table, 1, nullptr);
    ocTableRowCreate(held, 1, table, 1, nullptr);
    scaleOffsetBoundaryUICreate(table);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    ScreenShot shot = screen.screenshot(keepShot("datafit_boundaries.ppm"));
    ASSERT_GT(shot.w, 0);
    // Each bound field shows its number in the twiddler's green; the blank cell right of it
    // shows none.
    auto green = [](int r, int g, int b) { return g > 150 && r < 150 && b < 150; };
    for (int i : {2, 12}) {
        ZUI* field = child(table, i);
        ASSERT_NE(field, nullptr);
        float x = 0, y = 0;
        field->getWindowXY(x, y);
        int top = (int)(ZUI::rootH - y - field->h);
        EXPECT_GT(shot.count((int)x, top, (int)field->w, (int)field->h, green), 15) << i;
        ZUI* blank = child(table, i + 1);
        float bx = 0, by = 0;
        blank->getWindowXY(bx, by);
        EXPECT_LT(shot.count((int)bx + 2, top, 30, (int)field->h, green), 3) << i;
    }
    host->killChildren();
}

// With the minimal interface shown, a sub-table that opens grows it by its lines and one
// that closes shrinks it by as many; with it hidden nothing changes.
TEST_F(ScreenTest, MinimalInterfaceFollowsSubTableToggles) {
    ASSERT_TRUE(screen.start());
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    if (!minimal) {
        minimal = ZUI::factory("kinMinimalUI", "ZUIPanel");
        minimal->attachTo(ZUI::zuiFindByName("root"));
    }
    minimal->putI("hidden", 0);
    minimal->putD("layoutManual_h", 100);
    ZUI* sub = ZUI::factory("minimalTestSubTable", "ZUIPanel");
    sub->attachTo(minimal);
    sub->putI("lineCount", 4);
    screen.send("type=Kin_AdjustMinimalUIForPanelToggle panel=minimalTestSubTable show=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(minimal->getD("layoutManual_h", 0), 100 + 4 * 15.2, 1e-9);
    screen.send("type=Kin_AdjustMinimalUIForPanelToggle panel=minimalTestSubTable show=0");
    screen.send("type=Kin_AdjustMinimalUIForPanelToggle panel=noSuchPanel show=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(minimal->getD("layoutManual_h", 0), 100, 1e-9);
    minimal->putI("hidden", 1);
    screen.send("type=Kin_AdjustMinimalUIForPanelToggle panel=minimalTestSubTable show=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(minimal->getD("layoutManual_h", 0), 100, 1e-9);
}

namespace {


// A left click at the widget's centre as the window sends it, without waiting for the
// pool to fall idle.
void clickNow(ScreenHarness& screen, const char* name) {
    ZUI* z = screen.widget(name);
    ASSERT_NE(z, nullptr) << name;
    screentest::Rect r = screentest::windowRect(z);
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    screentest::mouse(screen, "MouseMove", 'L', "U", x, y);
    ASSERT_TRUE(screen.frame());
    screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
    screentest::mouse(screen, "MouseClick", 'L', "U", x, y);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
}

// Frames until done() or a generous bound on a loaded machine; false on a failed frame.
template <class Done>
bool framesUntil(ScreenHarness& screen, Done done, double seconds = 120) {
    double limit = zTimeNow() + seconds;
    while (!done() && zTimeNow() < limit)
        if (!screen.frame()) return false;
    return done();
}

}  // namespace

// The tick of "Std. err. bounds" starts the refits as a fit job on the pool: the window
// draws and answers, the panel shows Stop and nothing of the previous fit, the gate refuses
// edits; Stop ends the refits and leaves no band; a second tick computes the band.
TEST_F(ScreenTest, ThreadBoundaryRefitsAreAJobThatStopEnds) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    ASSERT_TRUE(screentest::bringIntoView(screen, "plotStdErrBoundTraces"));
    {
        HeldEvaluations hold;
        clickNow(screen, "plotStdErrBoundTraces");
        ASSERT_TRUE(framesUntil(screen, [] { return HeldEvaluations::held.load() != 0; }));
        for (int i = 0; i < 10; i++) ASSERT_TRUE(screen.frame());
        EXPECT_EQ(kinJobOpenKind(), KJ_FIT);
        EXPECT_EQ(screen.propI("stopMultiFit", "hidden"), 0);
        EXPECT_EQ(screen.propI("performModelFit2", "hidden"), 1);
        for (const char* b : {"acceptFit", "refineFit", "revertFit", "discardFit", "exportFit"})
            EXPECT_EQ(screen.propI(b, "disabled"), 1) << b;
        screen.send("type=Kin_NewExperiment");
        ASSERT_TRUE(screen.frame());
        EXPECT_EQ(screenMessageBoxCount("Computation Running"), 1);
        EXPECT_EQ(kSystem.experiments.count, 3);
        ZUI* box = screenMessageBox("Computation Running");
        ASSERT_NE(box, nullptr);
        screen.send("%s", ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str())->getS("sendMsg", ""));
        for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
        ASSERT_TRUE(screentest::bringIntoView(screen, "stopMultiFit"));
        clickNow(screen, "stopMultiFit");
        ASSERT_TRUE(framesUntil(screen, [] { return !kinJobIsOpen(); }));
    }
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(stdErrBoundFits.fitCount, 0);
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 0);
    EXPECT_EQ(screen.propI("plotStdErrBoundTraces", "selected"), 0);
    EXPECT_EQ(screen.propI("stopMultiFit", "hidden"), 1);
    EXPECT_EQ(screen.propI("performModelFit2", "hidden"), 0);
    EXPECT_EQ(kSystem.experiments.vec[0]->traceOCExtra.count, 0);

    ASSERT_TRUE(screentest::bringIntoView(screen, "plotStdErrBoundTraces"));
    clickNow(screen, "plotStdErrBoundTraces");
    ASSERT_TRUE(framesUntil(screen, [] { return !kinJobIsOpen(); }));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(stdErrBoundFits.fitCount, 4);
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 1);
    for (int i = 0; i < kSystem.experiments.count; i++)
        EXPECT_EQ(kSystem.experiments.vec[i]->traceOCExtra.count, 4) << i;
    Kin_PlotStdErrBoundsTraces = 0;
}

// A fit record whose data type names neither simulated nor measured data (as a project
// file may hold) cannot be refitted: refused with a box that says why, never run.
TEST_F(ScreenTest, BoundaryFitsOfARecordThatCannotBeRefittedAreRefused) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    struct Case {
        const char* what;
        const char* says;
    } cases[] = {{"type", "cannot be refitted"}, {"error", "is undetermined"}};
    for (const Case& c : cases) {
        if (!strcmp(c.what, "type")) {
            globalFit.typeOfDataToFit = 7;
        } else {
            globalFit.typeOfDataToFit = DT_EMPIRICAL;
            globalFit.paramByName("k+1")->covarStdError = NAN;
        }
        screen.send("%s", screen.prop("plotStdErrBoundTraces", "sendMsgOnSelect").c_str());
        ASSERT_TRUE(screen.settle()) << c.what;
        EXPECT_EQ(stdErrBoundFits.fitCount, 0) << c.what;
        EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 0) << c.what;
        EXPECT_EQ(kinJobIsOpen(), 0) << c.what;
        ZUI* box = screenMessageBox("Boundaries Not Computed");
        ASSERT_NE(box, nullptr) << c.what;
        EXPECT_NE(screenMessageBoxText(box).find(c.says), std::string::npos) << screenMessageBoxText(box);
        ZUI* ok = ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str());
        ASSERT_NE(ok, nullptr);
        screen.send("%s", ok->getS("sendMsg", ""));
        ASSERT_TRUE(screen.settle());
    }
}

namespace {

// Saves to path as the save command does, with frames only (the pool may be held), and
// returns the file's bytes.
std::string saveNow(ScreenHarness& screen, const std::string& path) {
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(screen.frame());
    return readAll(path);
}

// The refits of the open job held in their first evaluation: a save meanwhile, then the
// refits let go and waited for; returns the bytes saved during the job.
std::string saveDuringHeldRefits(ScreenHarness& screen, HeldEvaluations& hold, const std::string& path) {
    EXPECT_TRUE(framesUntil(screen, [] { return HeldEvaluations::held.load() != 0; }));
    EXPECT_EQ(kinJobOpenKind(), KJ_FIT);
    std::string during = saveNow(screen, path);
    EXPECT_EQ(kinJobOpenKind(), KJ_FIT) << "the save came after the refits";
    HeldEvaluations::released = 1;
    (void)hold;
    EXPECT_TRUE(framesUntil(screen, [] { return !kinJobIsOpen(); }));
    EXPECT_TRUE(screen.settle());
    return during;
}

}  // namespace

// A save while the std. err. refits run writes the project as it stands, its fit included:
// byte for byte what a save after the refits writes, and it reopens with that fit.
TEST_F(ScreenTest, ThreadASaveDuringTheBoundaryRefitsWritesTheFit) {
    ASSERT_TRUE(screen.start());
    buildProject(0);
    fitAll(screen);
    double k1 = paramOf(&lastModelFit, "k+1");
    // Saved once, so that the project has its file name.
    std::string p = screen.dir.file("p.mec");
    saveNow(screen, p);
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(screentest::bringIntoView(screen, "plotStdErrBoundTraces"));
    std::string during;
    {
        HeldEvaluations hold;
        clickNow(screen, "plotStdErrBoundTraces");
        during = saveDuringHeldRefits(screen, hold, p);
    }
    EXPECT_EQ(stdErrBoundFits.fitCount, 4);
    std::string after = saveNow(screen, p);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(during == after) << "sizes " << during.size() << " and " << after.size();
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(paramOf(&lastModelFit, "k+1"), k1);
    Kin_PlotStdErrBoundsTraces = 0;
}

// Two projects in a row: the second, opened with its bounds box ticked, starts its refits on
// opening; a save meanwhile writes its own fit, never the fit kept for the first project's.
TEST_F(ScreenTest, ThreadASaveDuringRefitsOnOpenWritesThatProjectsFit) {
    ASSERT_TRUE(screen.start());
    // The second project: its first series fitted, the band shown, saved.
    buildProject(0);
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_PerformModelFit domain=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    double k1 = paramOf(&lastModelFit, "k+1");
    screen.send("type=Kin_PlotStdErrBoundsFits val=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(stdErrBoundFits.fitCount, 4);
    std::string second = screen.dir.file("second.mec");
    saveNow(screen, second);
    ASSERT_TRUE(screen.settle());
    // The first project: the band off, two fits of every experiment.
    screen.send("type=Kin_PlotStdErrBoundsFits val=0");
    buildProject(0);
    fitAll(screen);
    fitAll(screen);
    ASSERT_NE(paramOf(&lastModelFit, "k+1"), k1);

    std::string during;
    {
        HeldEvaluations hold;
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(second.c_str(), 1));
        during = saveDuringHeldRefits(screen, hold, second);
    }
    std::string after = saveNow(screen, second);
    EXPECT_TRUE(during == after) << "sizes " << during.size() << " and " << after.size();
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(second.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    EXPECT_EQ(paramOf(&lastModelFit, "k+1"), k1);
    Kin_PlotStdErrBoundsTraces = 0;
}

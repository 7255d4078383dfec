// "Fit All" clicked in the window on a two-experiment study reaches the least-squares minimum
// that scipy's least_squares finds on the same data (chi2 349.61864) from the program's default
// rates, and the results panel shows a converged fit; a fit held to too few iterations says
// "not converged" with why, and Accept asks before it takes such values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "reference_curves.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "zui.h"

namespace {

using KPI = KineticParameterInfo;

using refcurves::Lcg;

// C + D of "A + B = C", "C = D" at rates 2, 0.5, 1, 0.1 from A0 = 1 and B0, by RK4 (step 1e-4).
std::vector<double> exactCD(double b0, const std::vector<double>& times) {
    const double k[4] = {2, 0.5, 1, 0.1};
    double y[4] = {1.0, b0, 0, 0}, t = 0;
    auto rate = [&](const double* s, double* d) {
        double r1 = k[0] * s[0] * s[1] - k[1] * s[2], r2 = k[2] * s[2] - k[3] * s[3];
        d[0] = -r1, d[1] = -r1, d[2] = r1 - r2, d[3] = r2;
    };
    std::vector<double> out;
    for (double target : times) {
        while (t < target - 1e-12) {
            double h = std::min(1e-4, target - t), k1[4], k2[4], k3[4], k4[4], s[4];
            rate(y, k1);
            for (int i = 0; i < 4; i++) s[i] = y[i] + h / 2 * k1[i];
            rate(s, k2);
            for (int i = 0; i < 4; i++) s[i] = y[i] + h / 2 * k2[i];
            rate(s, k3);
            for (int i = 0; i < 4; i++) s[i] = y[i] + h * k3[i];
            rate(s, k4);
            for (int i = 0; i < 4; i++) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            t += h;
        }
        out.push_back(y[2] + y[3]);
    }
    return out;
}

// The study as a user makes it: two experiments observing "C + D", 200 points on 0..5 s with
// sigma 0.002 from the repository, the program's default rates, the tolerance a new
// experiment gets.
void buildStudy() {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A + B = C\nC = D"), 1);
    std::vector<double> times;
    for (int i = 0; i < 200; i++) times.push_back(5.0 * i / 199);
    Lcg g{20261215};
    const double b0s[2] = {1.0, 2.0};
    for (double b0 : b0s) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup("C + D"));
        e->mixstepSetDuration(0, 5.0);
        e->viewInfo.putD("integratorErrorTolerance", 1e-8);
        std::vector<double> exact = exactCD(b0, times);
        KineticTrace* k = new KineticTrace;
        k->init(1, 200, 1, 0);
        k->cols = 200;
        for (int i = 0; i < 200; i++) {
            double s = 0.002;
            k->set(i, 0, times[(size_t)i], exact[(size_t)i] + s * g.gauss(), &s);
        }
        int id = projectData.add(k);
        e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    const double rates[4] = {10, 1, 10, 1};
    for (int r = 0; r < 4; r++) kSystem.paramSetReactionRate(r, rates[r]);
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) {
            p.value = 0;
            p.fitFlag = 0;
        }
    int a = kSystem.reagentFindByName("A"), b = kSystem.reagentFindByName("B");
    for (int e = 0; e < 2; e++) {
        kSystem.paramSetIC(e, a, 1.0);
        kSystem.paramSetIC(e, b, b0s[e]);
    }
    kSystem.compile();
    renameExperiments(kSystem);
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    ZUI::zuiFindByName("toggleExperimentEditor")->putI("selected", 1);
    experimentSelected = 0;
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
}

// NIST StRD Lanczos3 as three decays A = P, B = Q, C = R seen as A + B + C, unweighted, from
// NIST's second start: the rates k+1..k+3 and the starting A, B, C fitted.
void buildLanczos3() {
    static const double y[24] = {2.5134, 2.0443, 1.6684, 1.3664, 1.1232, 0.9269, 0.7679, 0.6389,
                                 0.5338, 0.4479, 0.3776, 0.3197, 0.2720, 0.2325, 0.1997, 0.1723,
                                 0.1493, 0.1301, 0.1138, 0.1000, 0.0883, 0.0783, 0.0698, 0.0624};
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = P\nB = Q\nC = R"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(e, nullptr);
    e->observableInstructions.add(strdup("A + B + C"));
    e->mixstepSetDuration(0, 1.15);
    e->viewInfo.putD("integratorErrorTolerance", 1e-11);
    KineticTrace* k = new KineticTrace;
    k->init(1, 24, 0, 0);
    k->cols = 24;
    for (int i = 0; i < 24; i++) k->set(i, 0, 0.05 * i, y[i], nullptr);
    int id = projectData.add(k);
    e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    kSystem.allocParameterInfo(nullptr);
    const double rates[6] = {0.7, 0, 4.2, 0, 6.3, 0};
    for (int r = 0; r < 6; r++) kSystem.paramSetReactionRate(r, rates[r]);
    for (KPI& p : kSystem.paramInfo) {
        if (p.type == KPI::PI_REACTION_RATE && p.reaction % 2 == 1) p.group = 1;
        if (p.type == KPI::PI_INIT_COND) {
            p.value = 0;
            p.fitFlag = 0;
        }
    }
    const char* fitted[3] = {"A", "B", "C"};
    const double starts[3] = {0.5, 3.6, 4.0};
    for (int i = 0; i < 3; i++) {
        int r = kSystem.reagentFindByName(fitted[i]);
        kSystem.paramSetIC(0, r, starts[i]);
        for (KPI& p : kSystem.paramInfo)
            if (p.type == KPI::PI_INIT_COND && p.reagent == r) p.fitFlag = 1;
    }
    kSystem.compile();
    renameExperiments(kSystem);
    e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    ZUI::zuiFindByName("toggleExperimentEditor")->putI("selected", 1);
    experimentSelected = 0;
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
}

// Every shown text under the widget, in order.
void collectTexts(ZUI* z, std::string& out) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->getI("hidden", 0)) continue;
        if (c->has("text")) out += std::string(c->getS("text", "")) + "\n";
        collectTexts(c, out);
    }
}

void fitAllByClick(ScreenHarness& screen) {
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "performModelFit2");
    for (int i = 0; i < 4000 && (globalFit.busy || tpFitJobLive()); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
}

struct MaxIterGuard {
    int was = Kin_fitLevmarMaxIter;
    ~MaxIterGuard() { Kin_fitLevmarMaxIter = was; }
};

}  // namespace

TEST_F(ScreenTest, FitAllReachesTheMinimumOfTheTwoExperimentStudy) {
    ASSERT_TRUE(screen.start());
    buildStudy();
    fitAllByClick(screen);
    EXPECT_NEAR(lastModelFit.chi2, 349.61864, 0.01 * 349.61864);
    const double scipy[4] = {1.99666, 0.493254, 0.985551, 0.0981774};
    const char* names[4] = {"k+1", "k-1", "k+2", "k-2"};
    for (int r = 0; r < 4; r++) {
        ParamInfo* p = lastModelFit.paramByName(names[r]);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->bestFitVal, scipy[r], 0.01 * scipy[r]) << names[r];
        EXPECT_TRUE(std::isfinite(p->covarStdError)) << names[r];
    }
    std::string panel;
    collectTexts(ZUI::zuiFindByName("g_fitResultPanel"), panel);
    EXPECT_EQ(panel.find("not converged"), std::string::npos) << panel;
    EXPECT_EQ(screen.prop("fitConvergence", "text"), "");
}

// Five iterations leave Lanczos3 far up its curved valley, and the end's further steps do not
// reach its floor: the panel says "not converged" and why, and Accept asks first; Cancel keeps
// the model's rates.
TEST_F(ScreenTest, FitStoppedShortSaysNotConvergedAndAcceptAsks) {
    MaxIterGuard guard;
    ASSERT_TRUE(screen.start());
    buildLanczos3();
    Kin_fitLevmarMaxIter = 5;
    fitAllByClick(screen);
    EXPECT_GT(lastModelFit.chi2, 1.5 * 1.6117193594e-08);
    std::string why = screen.prop("fitConvergence", "text");
    EXPECT_EQ(why.find("Not converged: the iteration limit (5 iterations) was reached"), 0u) << why;
    screentest::clickNamed(screen, "acceptFit");
    ZUI* box = screenMessageBox("Accept Undetermined Values?");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find(why), std::string::npos) << screenMessageBoxText(box);
    screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgCancel").c_str()));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Accept Undetermined Values?"), nullptr);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 0.7);
}

// "Fit All" clicked in the window on time-resolved spectra of A = B = C (41 wavelengths by 51
// times, every spectrum unknown, fitted through the SVD amplitudes): from the program's default
// rates the panel shows the tied rates' errors as "undetermined" with why; from every rate 0,
// whence the fit's steps run rates off to where nothing changes, it says "not converged" and
// why; and in both Accept asks before it takes the values, Cancel leaving the model's rates.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_spectra.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_util.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "spectral_abc_fixture.h"
#include "../kin/spectra_abc_study.h"
#include "../kin/spectra_model_fixture.h"
#include "zmat.h"
#include "zui.h"

namespace {
using KPI = KineticParameterInfo;
// Every shown text under the widget, in order.
void collectTexts(ZUI* z, std::string& out) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->getI("hidden", 0)) continue;
        if (c->has("text")) out += std::string(c->getS("text", "")) + "\n";
        collectTexts(c, out);
    }
}

// The spectra of A = B = C at rates 3, 0.3, 1, 0.1 from A0 = 1 (noise 0.002) decomposed into the
// repository, and one experiment observing A, B and C that fits the amplitudes, its rates at
// start, its tolerance the one a new experiment gets.
void buildStudy(const double* start) {
    int kept = 0;
    TevrolExperiment* e = screentest::addSpectralAbcExperiment(0.002, 4242, &kept);
    ASSERT_NE(e, nullptr);
    e->viewInfo.putD("integratorErrorTolerance", 1e-8);
    for (int q = 0; q < 4; q++) kSystem.paramSetReactionRate(q, start[q]);
    int a = kSystem.reagentFindByName("A");
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) {
            p.value = p.reagent == a ? 1.0 : 0.0;
            p.fitFlag = 0;
        }
    screentest::finishSpectralAbcExperiment(e);
    ASSERT_GE(kept, 3);
    for (int i = 0; i < kept; i++) e->fitContext.observableFitEnabled[3 + i] = 1;
    modelValid = 1;
    ZUI::zuiFindByName("toggleExperimentEditor")->putI("selected", 1);
    experimentSelected = 0;
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    globalFitToModelUICreate();
}

// "Fit All" by its button; the amplitudes carry no sigma, so the window asks first and the user
// fits anyway.
void fitAllByClick(ScreenHarness& screen) {
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "performModelFit2");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Sigma Unavailable");
    ASSERT_NE(box, nullptr);
    screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str()));
    for (int i = 0; i < 4000 && (globalFit.busy || tpFitJobLive()); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
}

// Accept asks, its question holds what the panel said, and Cancel keeps the model's first rate.
void acceptAsksAndCancelKeeps(ScreenHarness& screen, const std::string& said, double rate) {
    screentest::clickNamed(screen, "acceptFit");
    ZUI* box = screenMessageBox("Accept Undetermined Values?");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find(said), std::string::npos) << screenMessageBoxText(box);
    screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgCancel").c_str()));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Accept Undetermined Values?"), nullptr);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), rate);
}

}  // namespace

TEST_F(ScreenTest, SpectralFitFromDefaultRatesShowsTiedRatesUndeterminedAndAcceptAsks) {
    ASSERT_TRUE(screen.start());
    const double start[4] = {10, 1, 10, 1};
    buildStudy(start);
    fitAllByClick(screen);
    EXPECT_EQ(lastModelFit.properties.getI("fitNotConverged", 0), 0);
    EXPECT_EQ(screen.prop("fitConvergence", "text"), "");
    std::string panel;
    collectTexts(ZUI::zuiFindByName("g_fitResultPanel"), panel);
    // k+1 and k+2 at least: which of the four the decay rates tie depends on where the fit ends.
    size_t undetermined = 0;
    for (size_t at = panel.find("\nundetermined\n"); at != std::string::npos; at = panel.find("\nundetermined\n", at + 1))
        undetermined++;
    EXPECT_GE(undetermined, 2u) << panel;
    for (const char* name : {"k+1", "k-1", "k+2", "k-2"}) {
        ParamInfo* p = lastModelFit.paramByName(name);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->covarStdError, 0.0) << name;
        EXPECT_FALSE(std::isfinite(p->covarStdError) && p->covarStdError > p->bestFitVal) << name;
    }
    std::string why = screen.prop("fitUndeterminedWhy", "text");
    EXPECT_EQ(why.find("Undetermined: "), 0u) << why;
    acceptAsksAndCancelKeeps(screen, why, 10);
}

TEST_F(ScreenTest, SpectralFitFromEveryRateZeroSaysNotConvergedAndAcceptAsks) {
    ASSERT_TRUE(screen.start());
    const double start[4] = {0, 0, 0, 0};
    buildStudy(start);
    fitAllByClick(screen);
    std::string why = screen.prop("fitConvergence", "text");
    // The end's steps leave 0 and take rates of A = B to where only their ratio counts.
    EXPECT_EQ(why.find("Not converged: k"), 0u) << why;
    EXPECT_NE(why.find("ran off to where the data no longer tell"), std::string::npos) << why;
    for (const char* name : {"k+1", "k-1", "k+2", "k-2"}) {
        ParamInfo* p = lastModelFit.paramByName(name);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::isnan(p->covarStdError)) << name;
    }
    acceptAsksAndCancelKeeps(screen, why, 0);
}

// Labels that fit, in the default 1024x700 window: on each screen reached with the mouse,
// every control shown lies inside its panel, no two controls' rectangles overlap (a picture
// drawn larger than its box counts as drawn), and every one-line text is no wider than its
// control: the minimal interface's rates table, the rate-dependency table, the analytic
// fit's function choices, the import dialog's averaging advice, a plot card's long
// description and a reconstructed spectrum's card buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../kin/spectra_model_fixture.h"
#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "kin_data.h"
#include "kin_spectra.h"
#include "kin_system.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zglfont.h"
#include "zmat.h"
#include "zui.h"
#include "zuibutton.h"
#include "zuitext.h"

namespace {

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

// The widget's name, class and text, for a message.
std::string nameOf(ZUI* z) {
    if (!z) return "?";
    char at[64];
    Rect r = windowRect(z);
    snprintf(at, sizeof at, " at [%g,%g]x[%g,%g]", r.x0, r.x1, r.y0, r.y1);
    return std::string(z->name ? z->name : "?") + " (" + z->getS("class", "") + " \"" + z->getS("text", "") + "\")" + at;
}

// What z draws: its rectangle, or for a many-state check box's picture, the square it fills
// at its scale.
Rect drawnRect(ZUI* z) {
    Rect r = windowRect(z);
    if (dynamic_cast<ZUICheckMulti*>(z) && z->getI("textureID", -1) != -1) {
        float side = std::max(z->w, z->h);
        r.x1 = r.x0 + side * z->getF("scaleX", 1);
        r.y1 = r.y0 + side * z->getF("scaleY", 1);
    }
    return r;
}

float textWidth(const std::string& text, const char* font) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text.c_str(), w, h, d, font);
    return w;
}

// How wide z's one-line text draws from z's left edge; -1 for wrapped or text-less widgets.
float oneLineTextReach(ZUI* z) {
    if (z->getI("wordWrap", 0)) return -1;
    if (auto* c = dynamic_cast<ZUICheck*>(z)) {
        std::string text = c->getText();
        if (text.empty()) return -1;
        float qw = 0, qh = 0, qd = 0;
        zglFontGetDim("Q", qw, qh, qd, c->getS("font", ""));
        return c->labelX(c->h, qw) + textWidth(text, c->getS("font", ""));
    }
    if (auto* b = dynamic_cast<ZUIButton*>(z)) {
        std::string text = b->getText();
        // The button draws its text inside a margin of 4 on either side.
        return text.empty() ? -1 : textWidth(text, b->getS(b->has("buttonFont") ? "buttonFont" : "font", "")) + 8;
    }
    if (auto* t = dynamic_cast<ZUIText*>(z)) {
        std::string text = t->getText();
        return text.empty() ? -1 : textWidth(text, t->getS("font", ""));
    }
    return -1;
}

// The widgets a panel shows that draw something of their own: no panels, no empty texts.
std::vector<ZUI*> shownControls(ZUI* panel) {
    std::vector<ZUI*> out, stack;
    for (ZUI* c = panel->headChild; c; c = c->nextSibling) stack.push_back(c);
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        // A control squeezed to nothing is no less there: its text fails to fit.
        if (z->hidden) continue;
        if (z->headChild) {
            for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
            continue;
        }
        if (z->isS("class", "ZUIPanel") || z->isS("class", "ZUILine")) continue;
        if (dynamic_cast<ZUIText*>(z) && !*dynamic_cast<ZUIText*>(z)->getText()) continue;
        out.push_back(z);
    }
    return out;
}

// The three rules over a panel's controls; returns how many controls it checked.
int expectLabelsFit(ZUI* panel, const char* screenName) {
    EXPECT_TRUE(panel && shown(panel)) << screenName;
    if (!panel || !shown(panel)) return 0;
    // Inside the frame the panel draws over its edge.
    Rect box = windowRect(panel);
    float frame = (float)panel->getI("panelFrame", 0);
    box.x0 += frame, box.x1 -= frame, box.y0 += frame, box.y1 -= frame;
    std::vector<ZUI*> controls = shownControls(panel);
    for (size_t i = 0; i < controls.size(); i++) {
        ZUI* z = controls[i];
        Rect r = drawnRect(z);
        EXPECT_TRUE(r.x0 >= box.x0 - 0.5f && r.x1 <= box.x1 + 0.5f && r.y0 >= box.y0 - 0.5f && r.y1 <= box.y1 + 0.5f)
            << screenName << ": " << nameOf(z) << " [" << r.x0 << "," << r.x1 << "]x[" << r.y0 << "," << r.y1
            << "] leaves " << nameOf(panel) << " [" << box.x0 << "," << box.x1 << "]x[" << box.y0 << "," << box.y1 << "]";
        float reach = oneLineTextReach(z);
        if (reach >= 0) {
            EXPECT_LE(reach, z->w + 0.5f) << screenName << ": the text of " << nameOf(z) << " is wider than it";
        }
        for (size_t j = i + 1; j < controls.size(); j++)
            EXPECT_FALSE(r.meets(drawnRect(controls[j])))
                << screenName << ": " << nameOf(z) << " overlaps " << nameOf(controls[j]);
    }
    return (int)controls.size();
}

// --- the screens, each reached through the window's own clicks --------------------------

ZUI* minimalInterface(ScreenHarness& screen) {
    screentest::clickNamed(screen, "minimalInterface");
    return screen.widget("kinMinimalUI");
}

ZUI* rateDependencyTable(ScreenHarness& screen) {
    screentest::clickNamed(screen, "rateDependencyDisplay");
    screentest::clickNamed(screen, "rateDepend1");
    ZUI* table = screen.widget("rateDependencyDynamicTablePanel");
    return table ? table->parent : nullptr;
}

ZUI* analyticFunctionChoice(ScreenHarness& screen) {
    std::string aFit = kinWidgetName("Exp", 0) + kinWidgetName("Obs", 0) + "aFit";
    screentest::clickNamed(screen, aFit.c_str());
    ZUI* first = screen.widget("ft1");
    return first ? first->parent->parent : nullptr;
}

// Data with every time twice and more than 2000 points: the dialog advises averaging.
ZUI* importAveragingAdvice(ScreenHarness& screen) {
    std::string path = screen.root + "/repeated.txt";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return nullptr;
    fputs("Time\tB\n", f);
    for (int i = 0; i < 2400; i++) fprintf(f, "%g\t%g\n", (i / 2) * 0.01, 0.5 + 0.001 * i);
    fclose(f);
    setenv("KIN_FILE_PANEL_ANSWER", path.c_str(), 1);
    screentest::clickNamed(screen, "repoImportTraces");
    unsetenv("KIN_FILE_PANEL_ANSWER");
    EXPECT_NE(screen.prop("datapointCountWarning2", "text").find("average to 2000"), std::string::npos);
    return screen.widget("importMapperDlg2");
}

struct LabelScreen {
    const char* name;
    ZUI* (*reach)(ScreenHarness&);
};

const LabelScreen kScreens[] = {
    {"MinimalInterface", minimalInterface},
    {"RateDependencyTable", rateDependencyTable},
    {"AnalyticFitFunctions", analyticFunctionChoice},
    {"ImportAveragingAdvice", importAveragingAdvice},
};

struct LabelScreenTest : ScreenTest, ::testing::WithParamInterface<LabelScreen> {};

}  // namespace

// One program per screen: each is reached from the project of two experiments with data.
TEST_P(LabelScreenTest, EveryControlFitsItsPanelAndItsText) {
    const LabelScreen& s = GetParam();
    screentest::startWithProject(screen);
    ZUI* panel = s.reach(screen);
    ASSERT_NE(panel, nullptr) << s.name;
    EXPECT_GT(expectLabelsFit(panel, s.name), 3) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Screens, LabelScreenTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<LabelScreen>& info) { return std::string(info.param.name); });

namespace {

const int kTimes = 11, kWaves = 20;

// Spectra of "A = B" (k+1 0.8) made of two Gaussian bands, a row per time, assigned to the
// one experiment; the model simulated.
void buildSpectraModel() {
    modelClear(1);
    ASSERT_NE(addABExperiment(kSystem, 0), nullptr);
    setABParameters(kSystem, 0.8);
    renameExperiments(kSystem);
    modelValid = 1;
    kSystem.simulate(1, -1);
    ZMat m(kTimes, kWaves, zmatF64);
    std::vector<double> times, waves;
    for (int i = 0; i < kTimes; i++) times.push_back(0.5 * i);
    for (int j = 0; j < kWaves; j++) waves.push_back(400 + 10 * j);
    for (int i = 0; i < kTimes; i++)
        for (int j = 0; j < kWaves; j++) {
            double a = exp(-0.8 * times[(size_t)i]);
            m.putD(i, j, a * exp(-pow((waves[(size_t)j] - 450) / 40, 2)) +
                             (1 - a) * 0.7 * exp(-pow((waves[(size_t)j] - 580) / 60, 2)));
        }
    int id = projectData.add(zmatSpectraToKineticTrace(m, times.data(), waves.data()));
    kSystem.experiments.vec[0]->viewInfo.putI("spectralData", id);
}

TraceCollection* collectionWithSource(const char* source) {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        if (!strcmp(c->properties.getS("source", ""), source)) return c;
    }
    return nullptr;
}

// The card a plot panel draws: its framed child.
ZUI* cardOf(ZUI* panel) { return panel ? panel->headChild : nullptr; }

}  // namespace

// After a spectra fit the reconstructed spectra's card sits in the plot grid beside the
// others; its buttons ("Residual", the view, "Log") stay inside it, clear of each other.
TEST_F(ScreenTest, ReconstructedSpectraCardHoldsItsButtons) {
    ASSERT_TRUE(screen.start());
    buildSpectraModel();
    ASSERT_TRUE(screen.settle());
    FitData fd;
    fd.fitSystem = &kSystem;
    fd.properties.putU("utc", 4242);
    updateSpectralFitResults(fd, 1);
    ASSERT_TRUE(screen.settle());
    TraceCollection* rec = collectionWithSource("SpectraFit: Reconstructed");
    ASSERT_NE(rec, nullptr);
    // Seven cards: the grid gives each a third of the plot area's width.
    for (int i = 0; i < 5; i++) {
        v2::ZTLVec<KineticTrace*> one;
        one.add(screentest::trace4(1 + i));
        projectData.addAsCollection(one)->properties.putI("plot", 1);
    }
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    ZUI* panel = screen.widget(("Kin_DataPlotPanel" + std::to_string(rec->properties.getI("id", -1))).c_str());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(shown(panel));
    EXPECT_GE(expectLabelsFit(cardOf(panel), "reconstructed spectra card"), 3);
}

// A description longer than its card wraps inside it: the title keeps to the card's width.
TEST_F(ScreenTest, ALongDescriptionWrapsInsideItsCard) {
    screentest::startWithProject(screen);
    std::string desc = "Stopped-flow run at 25 C with the enzyme from the second preparation, diluted twice";
    kSystem.experiments.vec[0]->viewInfo.putS("desc", desc.c_str());
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    ZUI* label = screen.widget(kinWidgetName("Kin_ExperimentPlotLabel", 0).c_str());
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(shown(label));
    ASSERT_NE(std::string(label->getS("text", "")).find(desc), std::string::npos);
    ZUI* card = label->parent;
    while (card && !card->getI("panelFrame", 0)) card = card->parent;
    ASSERT_NE(card, nullptr);
    Rect r = windowRect(label), box = windowRect(card);
    EXPECT_LE(r.x1, box.x1 + 0.5f);
    float widest = 0, height = 0;
    label->printWordWrap(label->getS("text", ""), 0, 0, label->w, label->h, &widest, &height);
    EXPECT_LE(widest, label->w + 0.5f);
    EXPECT_GT(height, zglFontGetLineH(label->getS("font", "")) * 1.5f) << "the description is not wrapped";
    EXPECT_GE(label->h, height - 0.5f);
}

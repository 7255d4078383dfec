// Contrast of what the screens draw in colours of their own choosing: observable labels on
// their white ground, the cycles dialog's rows, a rate field while its reaction is
// highlighted on the graph, the cycles' colours on the data-fit section and on the graph,
// and the plot palette over the plot's ground and grid. Text keeps 4.5:1, curves and marks
// 3:1. Two of them are judged on screenshots of the default 1024x700 window, reached by
// the window's own events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "kineticbase.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "tbutil_plotcolors.h"
#include "ui_colors.h"
#include "ui_plots_exp.h"
#include "zcontrast.h"
#include "zui.h"
#include "zui_modelview.h"
#include "zuitext.h"

namespace {

using screentest::Rect;
using screentest::windowRect;

unsigned palette(const char* name) { return ZUI::colorPaletteHash.getU(name, 0) | 0xFFu; }

unsigned packed(const unsigned char* rgb) {
    return (unsigned)rgb[0] << 24 | (unsigned)rgb[1] << 16 | (unsigned)rgb[2] << 8 | 0xFFu;
}

// What a text box of the screenshot shows: the colour most of its pixels have (the
// ground) and, of the others, the one that stands out most from it (the glyphs' core).
struct Seen {
    unsigned ground = 0, ink = 0;
    double ratio() const { return zContrastRatio(ink, ground); }
};

Seen seenIn(const ScreenShot& shot, const Rect& r) {
    ZUI* root = ZUI::zuiFindByName("root");
    int x0 = std::max(0, (int)r.x0), x1 = std::min(shot.w, (int)r.x1);
    int y0 = std::max(0, (int)(root->h - r.y1)), y1 = std::min(shot.h, (int)(root->h - r.y0));
    std::map<unsigned, int> count;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) count[packed(shot.at(x, y))]++;
    Seen s;
    int most = 0;
    for (const auto& c : count)
        if (c.second > most) s.ground = c.first, most = c.second;
    s.ink = s.ground;
    for (const auto& c : count)
        if (zContrastRatio(c.first, s.ground) > zContrastRatio(s.ink, s.ground)) s.ink = c.first;
    return s;
}

void collectTexts(ZUI* z, std::vector<ZUIText*>& out) {
    for (ZUI* c = z->headChild; c; c = c->nextSibling) {
        if (ZUIText* t = dynamic_cast<ZUIText*>(c)) out.push_back(t);
        collectTexts(c, out);
    }
}

// One experiment with data observing B, A, B + A and 2 B: its labels take the first four
// plot colours (red, green, blue, yellow).
void startWithFourObservables(ScreenHarness& screen) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, true);
    KineticExperiment* e = kSystem.experiments.vec[0];
    for (const char* obs : {"A", "B + A", "2 * B"}) e->observableInstructions.add(strdup(obs));
    kSystem.compile();
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
}

}  // namespace

// Each colour the screens choose against the ground it is drawn on, with the palette of the
// running program's layout file.
TEST_F(ScreenTest, ChosenColoursKeepTheirContrastOnTheirGrounds) {
    ASSERT_TRUE(screen.start());
    struct Case {
        std::string what;
        unsigned fg, bg;
        double min;
    };
    std::vector<Case> cases = {
        {"cycles row text", 0x000000FFu, palette("kinPanelGreyMedium"), ZCONTRAST_MIN},
        {"cycles selected row text", 0x000000FFu, palette("dataFrameSelected"), ZCONTRAST_MIN},
        {"highlighted rate field", palette("darkGreenText"), palette("kinRateHilight"), ZCONTRAST_MIN},
        // The plots' dark red simulation of an observable with data, measured at 1.96 on the
        // grid before.
        {"dark red curve on the minor grid", zContrastLegible(0xBB0000FFu, kinPlotGround(), 3), palette("plotMinorColor"), 3},
    };
    const char* plotGrounds[] = {"plotBackground", "plotMinorColor", "plotMajorColor"};
    for (int i = 0; i < 12; i++)
        for (int dark = 0; dark < 2; dark++) {
            unsigned drawn = zContrastLegible((unsigned)getPlotColorI(i, 255, dark), kinPlotGround(), 3);
            for (const char* g : plotGrounds)
                cases.push_back({"plot colour " + std::to_string(i) + (dark ? " dark" : "") + " on " + g, drawn,
                                 palette(g), ZCONTRAST_MIN_GRAPHIC});
        }
    for (const Case& c : cases)
        EXPECT_GE(zContrastRatio(c.fg, c.bg), c.min) << c.what << ": " << std::hex << c.fg << " on " << c.bg;
    // The grid recedes: the palette's first colour, pure red, is drawn as it is over it.
    EXPECT_EQ(zContrastLegible(0xFF0000FFu, kinPlotGround(), 3), 0xFF0000FFu);
}

// The data-fit section's list of cycles names each in its colour on the graph, lighter
// where that would not read.
TEST_F(ScreenTest, CycleColoursReadOnTheDataFitSection) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A=B\nB=C\nC=A"), 1);
    kSystem.allocParameterInfo(nullptr);
    modelValid = 1;
    screen.send("type=Kin_UpdateThermodynamicCyclesForSystem");
    ASSERT_TRUE(screen.settle());
    ZUI* panel = screen.widget("thermoCyclesPanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->headChild, nullptr);
    unsigned text = panel->headChild->getColorI("textColor");
    EXPECT_GE(zContrastRatio(text, KIN_SECTION_BACKGROUND), ZCONTRAST_MIN) << std::hex << text;
    // Still the cycle's red.
    EXPECT_EQ(text >> 24, 0xFFu);
    EXPECT_LT((text >> 16) & 0xFF, 0x80u);
}

// The observable labels of the experiment editor, scrolled into view with the wheel: on
// their white ground each reads at 4.5:1, and the four stay apart in colour.
TEST_F(ScreenTest, ObservableLabelsReadOnTheirGroundInTheWindow) {
    startWithFourObservables(screen);
    std::vector<Seen> seen;
    for (int r = 0; r < 4; r++) {
        std::string name = kinWidgetName("Kin_ExperimentObservablesCheck", 0, r);
        ASSERT_TRUE(screentest::bringIntoView(screen, name.c_str())) << name;
    }
    screen.runFor(1.1);
    ScreenShot shot = screen.screenshot();
    ASSERT_GT(shot.w, 0);
    for (int r = 0; r < 4; r++) {
        ZUI* check = screen.widget(kinWidgetName("Kin_ExperimentObservablesCheck", 0, r).c_str());
        ASSERT_TRUE(screentest::inView(check)) << r;
        Rect box = windowRect(check);
        box.x0 += check->h + 2;  // the label, right of the box
        Seen s = seenIn(shot, box);
        EXPECT_EQ(s.ground, check->parent->getColorI("panelColor")) << r;
        EXPECT_GE(s.ratio(), ZCONTRAST_MIN) << "label " << r << " " << std::hex << s.ink << " on " << s.ground;
        seen.push_back(s);
    }
    for (size_t i = 0; i < seen.size(); i++)
        for (size_t j = i + 1; j < seen.size(); j++) EXPECT_NE(seen[i].ink, seen[j].ink) << i << " " << j;
    // The picker starts from the colour itself, not from the label's darker form.
    KineticExperiment* e = kSystem.experiments.vec[0];
    EXPECT_EQ(observableColor(e, 1), (unsigned)getPlotColorI(1, 255, 0));
    EXPECT_NE(screen.widget(kinWidgetName("Kin_ExperimentObservablesCheck", 0, 1).c_str())->getColorI("checkTextColor"),
              observableColor(e, 1));
}

// The cycles dialog, opened by its button: the text of its rows reads on their grey and on
// the selected row's yellow.
TEST_F(ScreenTest, CyclesDialogRowsReadInTheWindow) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A=B\nB=C\nC=A\nB=D\nD=C\nA=D"), 1);
    kSystem.allocParameterInfo(nullptr);
    for (int r = 0; r < kSystem.reactionCount(); r++) kSystem.paramSetReactionRate(r, 1.0 + r);
    modelValid = 1;
    kSystemCycles.init(kSystem, 1);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    if (!screentest::shown(screen.widget("editCycles"))) screentest::clickNamed(screen, "toggleModelEditor");
    screentest::clickNamed(screen, "editCycles");
    ZUI* list = screen.widget("cyclesList");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(screentest::shown(list));
    std::vector<ZUIText*> rows;
    collectTexts(list, rows);
    // Each row's text, beside the list's own "+" marks.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](ZUIText* t) { return !strchr(t->getS("text", ""), '='); }),
               rows.end());
    ASSERT_EQ(rows.size(), 4u);
    // The first row selected by a click on it.
    screentest::clickWidget(screen, rows[0]);
    screen.runFor(1.1);
    ScreenShot shot = screen.screenshot();
    ASSERT_GT(shot.w, 0);
    for (size_t i = 0; i < rows.size(); i++) {
        Seen s = seenIn(shot, windowRect(rows[i]));
        EXPECT_EQ(s.ground, palette(i == 0 ? "dataFrameSelected" : "kinPanelGreyMedium")) << i << " " << std::hex << s.ground;
        EXPECT_GE(s.ratio(), ZCONTRAST_MIN) << "row " << i << " " << std::hex << s.ink << " on " << s.ground;
    }
}

// The pointer over a reaction's arrow on the graph highlights its rate field: the field's
// green value reads on the highlight.
TEST_F(ScreenTest, HighlightedRateFieldReadsInTheWindow) {
    screentest::startWithProject(screen);
    auto* view = dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(screentest::shown(view));
    screen.send("type=Kin_ModelLayoutDefault");
    ASSERT_TRUE(screen.settle());
    ZUI* field = screen.widget("ReactionRate0-0");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(screentest::inView(field));
    // A window point over A's arrow to B, as the view's own hit test finds it.
    Rect area = windowRect(view);
    float hitX = -1, hitY = -1;
    for (float y = area.y0; y < area.y1 && hitX < 0; y += 2)
        for (float x = area.x0; x < area.x1; x += 2) {
            ZHashTable* e = view->reactionAt(view->winToModelCoords(x - area.x0, y - area.y0));
            if (e && e->getI("reactionIndex", -1) == 0) {
                hitX = x, hitY = y;
                break;
            }
        }
    ASSERT_GE(hitX, 0);
    screentest::mouse(screen, "MouseMove", 'L', "U", hitX, hitY);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(view->getI("hilightedModelReaction", -1), 0);
    screen.runFor(1.1);
    ScreenShot shot = screen.screenshot();
    ASSERT_GT(shot.w, 0);
    Seen s = seenIn(shot, windowRect(field));
    EXPECT_EQ(s.ground, palette("kinRateHilight")) << std::hex << s.ground;
    EXPECT_GE(s.ratio(), ZCONTRAST_MIN) << std::hex << s.ink << " on " << s.ground;
}

// A rate field clicked at 1024x700 opens its editor with the whole value selected: the
// selection is drawn, and the field's text reads on it.
TEST_F(ScreenTest, NumberEditorsSelectedTextReadsOnItsSelection) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, true);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(screen.widget("ReactionRate0-0"), nullptr);
    screentest::clickNamed(screen, "ReactionRate0-0");
    ZUI* editor = screen.widget("ReactionRate0-0")->headChild;
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(screen.propI("ReactionRate0-0", "inEditMode"), 1);
    ASSERT_EQ(editor->getI("focused", 0), 1);
    ASSERT_NE(editor->getI("markBeg", 0), editor->getI("markEnd", 0));
    unsigned mark = editor->getColorI("textEditMarkColor") | 0xFFu, text = editor->getColorI("textEditTextColor") | 0xFFu;
    ScreenShot shot = screen.screenshot();
    Rect r = windowRect(editor);
    int root = (int)ZUI::zuiFindByName("root")->h;
    int marked = shot.count((int)r.x0, root - (int)r.y1, (int)(r.x1 - r.x0), (int)(r.y1 - r.y0),
                            [&](unsigned char R, unsigned char G, unsigned char B) {
                                unsigned char rgb[3] = {R, G, B};
                                return packed(rgb) == mark;
                            });
    EXPECT_GT(marked, 20) << "the selection is not drawn";
    EXPECT_GE(zContrastRatio(text, mark), ZCONTRAST_MIN) << std::hex << text << " on " << mark;
}

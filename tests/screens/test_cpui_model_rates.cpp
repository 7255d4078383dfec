// The rates table in the running program: link groups keep their ratios when a member is
// edited (also from an old value of 0), a pH pair shows and edits its pKa, the bounds of
// bounded fits appear where the table says and move with the value as doubles, the
// selector shows groups it has no state for as free, a click into a rate and away changes
// nothing. (The picture of the selectors: the program test_cpui_model_rates_picture, which
// runs alone on the shared display.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "cpui_project.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "zui.h"
#include "zuitexteditor.h"
#include "zuivar.h"

using KPI = KineticParameterInfo;

namespace {

KPI* rate(int reaction) { return kSystem.paramGetRateCoefs(reaction, KPI::PI_REACTION_RATE); }

// The mechanism in one experiment with the given rates (directional order), its panels built.
void buildMechanism(ScreenHarness& screen, const char* text, std::initializer_list<double> rates) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText(text), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(e, nullptr);
    e->observableInstructions.add(strdup(kSystem.reagents.vec[0]));
    e->mixstepSetDuration(0, 1);
    kSystem.allocParameterInfo(nullptr);
    int r = 0;
    for (double k : rates) rate(r++)->value = k;
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    saveGroupParameters();
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
}

// What typing text into a field and pressing Return sends.
void typeInto(ScreenHarness& screen, const char* field, const char* text) {
    ASSERT_NE(screen.widget(field), nullptr) << field;
    screen.send("type=ZUIVar_EditCallback toZUI='%s' text='%s'", field, text);
    ASSERT_TRUE(screen.settle());
}

// What a click that steps a link selector to state sends.
void link(ScreenHarness& screen, int which, int state) {
    screen.send("type=Kin_RateLinkChanged which=%d selected=%d", which, state);
    ASSERT_TRUE(screen.settle());
}

// The widget just before w in its parent: the selector of a rate field.
ZUI* before(ZUI* w) {
    ZUI* prev = nullptr;
    for (ZUI* c = w && w->parent ? w->parent->headChild : nullptr; c; c = c->nextSibling) {
        if (c == w) return prev;
        prev = c;
    }
    return nullptr;
}

double bound(const char* key) { return globalFit.properties.getD(key, -99); }

}  // namespace

TEST_F(ScreenTest, EditingALinkedRateKeepsTheGroupsRatios) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A = B\nB = C", {1, 2, 4, 7});
    for (int which : {0, 1, 2}) link(screen, which, 2);
    typeInto(screen, "ReactionRate0-0", "10");
    EXPECT_DOUBLE_EQ(rate(0)->value, 10);
    EXPECT_DOUBLE_EQ(rate(1)->value, 20);
    EXPECT_DOUBLE_EQ(rate(2)->value, 40);
    EXPECT_EQ(rate(3)->value, 7);
    EXPECT_EQ(gModelParamsDirty, 1);
    // 0.7 has no exact float: read as one, the ratio would be off in the eighth digit.
    typeInto(screen, "ReactionRate0-0", "0.7");
    EXPECT_EQ(rate(0)->value, 0.7);
    EXPECT_NEAR(rate(1)->value, 1.4, 1e-14);
    EXPECT_NEAR(rate(2)->value, 2.8, 1e-14);
    // The rebuilt table's selectors show the groups.
    screen.send("type=Kin_LinkedReactionRatesTableRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(before(screen.widget("ReactionRate1-0"))->getI("selected", -1), 2);
    EXPECT_EQ(before(screen.widget("ReactionRate3-0"))->getI("selected", -1), 0);
    EXPECT_EQ(before(screen.widget("ReactionRate1-0"))->getI("stateCount", 0), 28);
}

TEST_F(ScreenTest, AnOldValueOfZeroScalesFromTheRecordedValuesOrNotAtAll) {
    struct Case {
        double recordedFirst;  // k+1 when the group was recorded
        double secondAfter;    // k-1 after the second member moved since the recording
        double second, third;  // expected after k+1 is set to 5 from 0
    };
    const Case cases[] = {
        {1, 3, 10, 20},  // restored to 2 and 4, then scaled by 5 / 1
        {0, 3, 2, 4},    // recorded as 0 too: restored, but no ratio, nothing divided by 0
    };
    ASSERT_TRUE(screen.start());
    for (const Case& c : cases) {
        buildMechanism(screen, "A = B\nB = C", {c.recordedFirst, 2, 4, 7});
        for (int which : {0, 1, 2}) link(screen, which, 2);
        rate(1)->value = c.secondAfter;
        rate(0)->value = 5;
        screen.send("type=Kin_RateValueEdit which=0 val=5 oldval=0");
        ASSERT_TRUE(screen.settle());
        EXPECT_DOUBLE_EQ(rate(1)->value, c.second) << c.recordedFirst;
        EXPECT_DOUBLE_EQ(rate(2)->value, c.third) << c.recordedFirst;
        EXPECT_TRUE(std::isfinite(rate(1)->value) && std::isfinite(rate(2)->value));
    }
}

TEST_F(ScreenTest, APHPairShowsItsPKaAndSetsTheProducingRateFromIt) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A + pH = HA", {1e4, 1e3});
    ZUI* pKa = screen.widget("ReactionRate1-0");
    ASSERT_NE(pKa, nullptr);
    EXPECT_DOUBLE_EQ(pKa->getD("val", 0), 7);
    EXPECT_EQ(screen.widget("ReactionRate0-0"), nullptr);
    EXPECT_EQ(pKa->getS("sendMsgOnEditComplete", ""), std::string("type=Kin_pKaValueEdit which=1"));
    typeInto(screen, "ReactionRate1-0", "8");
    EXPECT_NEAR(rate(1)->value, 100, 1e-10);
    EXPECT_EQ(rate(0)->value, 1e4);
    // A message for a reaction without pH changes nothing and ends nothing.
    screen.send("type=Kin_pKaValueEdit which=0 val=3");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(rate(1)->value, 100, 1e-10);
}

TEST_F(ScreenTest, BoundsAppearOncePerGroupAndStartAtAThousandTimesTheRate) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A = B\nB = C\nC = D", {0.5, 2, 4, 8, 3, 1});
    link(screen, 1, 2);
    link(screen, 2, 2);
    link(screen, 4, 1);
    screen.send("type=ZUISet key=hidden val=0 toZUI=rateBoundariesDisplay; type=Kin_rateBoundariesDisplay val=1");
    ASSERT_TRUE(screen.settle());
    struct Field {
        const char* name;
        bool shown;
    };
    // k-1 is the first of group 2, k+2 the second; k+3 is fixed.
    const Field fields[] = {{"k+1U0", true}, {"k+1L0", true}, {"k-1U0", true}, {"k+2U0", false},
                            {"k-2L0", true}, {"k+3U0", false}, {"k-3U0", true}};
    for (const Field& f : fields) EXPECT_EQ(screen.widget(f.name) != nullptr, f.shown) << f.name;
    EXPECT_DOUBLE_EQ(screen.widget("k+1U0")->getD("val", 0), 500);
    EXPECT_EQ(screen.widget("k+1L0")->getD("val", -1), 0);
    EXPECT_DOUBLE_EQ(bound("k+1U"), 500);
    EXPECT_EQ(bound("k+1L"), 0);
    EXPECT_DOUBLE_EQ(bound("k-2U"), 8000);
    // The header, three pairs with their two bound rows each.
    EXPECT_EQ(linkedReactionRatesTableCreate(screen.widget("ratesDynamicTablePanel"), 0), 10);
    screen.send("type=Kin_rateBoundariesDisplay val=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.widget("k+1U0"), nullptr);
    EXPECT_EQ(linkedReactionRatesTableCreate(screen.widget("ratesDynamicTablePanel"), 0), 4);
}

TEST_F(ScreenTest, BoundsFollowTheValueInDoublePrecisionButNotWhileDragging) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A = B", {0.5, 1});
    screen.send("type=ZUISet key=hidden val=0 toZUI=rateBoundariesDisplay; type=Kin_rateBoundariesDisplay val=1");
    ASSERT_TRUE(screen.settle());
    // 0.7 and 0.3 have no exact float: read as floats the upper bound would lie below the
    // value and the lower above it.
    screen.send("type=Kin_RateBoundaryEdit name='k+1U' val=0.6; type=Kin_RateBoundaryEdit name='k+1L' val=0.4");
    ASSERT_TRUE(screen.settle());
    typeInto(screen, "ReactionRate0-0", "0.7");
    EXPECT_EQ(bound("k+1U"), 0.7);
    EXPECT_GE(bound("k+1U"), rate(0)->value);
    EXPECT_EQ(screen.widget("k+1U0")->getD("val", 0), 0.7);
    typeInto(screen, "ReactionRate0-0", "0.3");
    EXPECT_EQ(bound("k+1L"), 0.3);
    EXPECT_LE(bound("k+1L"), rate(0)->value);
    EXPECT_EQ(screen.widget("k+1L0")->getD("val", -1), 0.3);
    typeInto(screen, "k+1U0", "0.7");
    EXPECT_EQ(bound("k+1U"), 0.7);

    screen.send("type=Kin_RateValueEdit which=0 twiddle=1 val=5 oldval=0.3");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(bound("k+1U"), 0.7);
    // Names that are no bound of the model are ignored.
    screen.send("type=Kin_RateBoundaryEdit name='k+9U' val=3; type=Kin_RateBoundaryEdit name='x' val=3");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(globalFit.properties.has("k+9U"));
    EXPECT_FALSE(globalFit.properties.has("x"));
}

TEST_F(ScreenTest, ModelGroupsAboveTheSelectorShowAsFreeAndAreKept) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A = B", {1, 2});
    rate(0)->group = 100;
    screen.send("type=Kin_LinkedReactionRatesTableRebuild");
    ASSERT_TRUE(screen.settle());
    ZUI* selector = before(screen.widget("ReactionRate0-0"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getI("selected", -1), 0);
    EXPECT_EQ(selector->getI("lastSelectedState", -1), 0);
    EXPECT_EQ(rate(0)->group, 100);
    // Messages naming no rate or no state change nothing.
    screen.send("type=Kin_RateLinkChanged which=7 selected=2; type=Kin_RateLinkChanged which=0 selected=28");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(rate(0)->group, 100);
}

TEST_F(ScreenTest, ARepeatedBlockListsItsFirstCopyWhoseLinksReachEveryCopy) {
    ASSERT_TRUE(screen.start());
    // Three copies of one pair, then a pair of its own.
    buildMechanism(screen, "{E(i) + S = E(i+1)}(i=1,3)\nE4 = P", {1, 1, 2, 2, 3, 3, 4, 4});
    ASSERT_EQ(kSystem.viewInfo.getI("preprocessedLinkedReactionCount", 0), 3);
    struct Field {
        const char* name;
        bool listed;
    };
    const Field fields[] = {{"ReactionRate0-0", true}, {"ReactionRate1-0", true}, {"ReactionRate2-0", false},
                            {"ReactionRate4-0", false}, {"ReactionRate6-0", true}};
    for (const Field& f : fields) EXPECT_EQ(screen.widget(f.name) != nullptr, f.listed) << f.name;
    int groups[8];
    for (int which = 0; which < 8; which++) groups[which] = rate(which)->group;
    link(screen, 0, 5);
    for (int which : {0, 2, 4}) EXPECT_EQ(rate(which)->group, 5) << which;
    for (int which : {1, 3, 5, 6}) EXPECT_EQ(rate(which)->group, groups[which]) << which;
    // With every copy shown, a link stays where it is made.
    kSystem.viewInfo.putI("modelRepeatReactionUI", 1);
    screen.send("type=Kin_LinkedReactionRatesTableRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(screen.widget("ReactionRate4-0"), nullptr);
    link(screen, 1, 6);
    for (int which : {3, 5}) EXPECT_EQ(rate(which)->group, groups[which]) << which;
    EXPECT_EQ(rate(1)->group, 6);
}

// The field shows the rate rounded; a click into it and away is no edit: the value keeps
// every digit, the project stays unchanged and saves the same bytes.
TEST_F(ScreenTest, AClickIntoARateAndAwayChangesNeitherTheValueNorTheSavedProject) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A = B", {3.03731, 1});
    std::string p = screen.dir.file("p.mec");
    std::string save = "type=Kin_Save filespec='" + std::string(escapeQuotes(p.c_str(), 1)) + "'";
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    std::string before = readAll(p);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(gProjectChanged, 0);

    ZUIVar* field = dynamic_cast<ZUIVar*>(screen.widget("ReactionRate0-0"));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->getDoubleStr(), "3.04");
    screentest::clickNamed(screen, "ReactionRate0-0");
    ASSERT_EQ(field->getI("inEditMode"), 1);
    EXPECT_EQ(screen.prop(field->headChild->name, "text"), "3.03731");
    screentest::clickNamed(screen, "modelFilename");
    EXPECT_EQ(field->getI("inEditMode"), 0);
    EXPECT_EQ(rate(0)->value, 3.03731);
    EXPECT_EQ(gProjectChanged, 0);
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(readAll(p) == before) << "the saved project changed";
}

TEST_F(ScreenTest, APressThatSlipsIsAClickAndADragKeepsTheDigitsTheRateFieldHides) {
    ASSERT_TRUE(screen.start());
    buildMechanism(screen, "A = B", {2.00429, 1});
    ASSERT_TRUE(screentest::bringIntoView(screen, "ReactionRate0-0"));
    ZUIVar* field = dynamic_cast<ZUIVar*>(screen.widget("ReactionRate0-0"));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->getDoubleStr(), "2");
    gProjectChanged = 0;
    screentest::Rect r = screentest::windowRect(field);
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    auto press = [&](float x1, float y1) {
        screentest::mouse(screen, "MouseMove", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseMove", 'L', "D", x1, y1);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseClick", 'L', "U", x1, y1);
        ASSERT_TRUE(screen.settle());
    };
    // A click whose hand slips 4 px sideways: the value stays whole, and the editor opens
    // on it, all of it selected and shown.
    press(x + 4, y);
    EXPECT_EQ(rate(0)->value, 2.00429);
    EXPECT_EQ(gProjectChanged, 0);
    ASSERT_EQ(field->getI("inEditMode"), 1);
    ZUITextEditor* editor = dynamic_cast<ZUITextEditor*>(field->headChild);
    ASSERT_NE(editor, nullptr);
    EXPECT_STREQ(editor->text(), "2.00429");
    EXPECT_EQ(editor->getI("markBeg"), 0);
    EXPECT_EQ(editor->getI("markEnd"), 7);
    EXPECT_GE(editor->w - 6, editor->textWidth("2.00429", 7) + 2);
    EXPECT_EQ(editor->getI("viewWindowPixelX"), 0);
    // The keys replace what is selected.
    for (const char* k : {"1", "0", "\n"}) screen.key(k);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(rate(0)->value, 10);
    EXPECT_EQ(field->getI("inEditMode"), 0);
    // Shown "10", it opens as "10".
    screentest::clickNamed(screen, "ReactionRate0-0");
    ASSERT_EQ(field->getI("inEditMode"), 1);
    EXPECT_STREQ(editor->text(), "10");
    for (const char* k : {"ctrl_a", "2", ".", "0", "0", "4", "2", "9", "\n"}) screen.key(k);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(rate(0)->value, 2.00429);

    // A drag of 30 px moves by its own amount: 2.00429 x exp(26/50) = 3.371271 (python3), a
    // change of 1.37 in the field's steps of 0.01; the digits it hides stay.
    press(x, y + 30);
    EXPECT_DOUBLE_EQ(rate(0)->value, 2.00429 + 1.37);
    EXPECT_EQ(field->getI("inEditMode"), 0);
    EXPECT_STREQ(field->getDoubleStr(), "3.37");
}

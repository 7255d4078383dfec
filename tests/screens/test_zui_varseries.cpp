// The series entry field in the running program with the real screen file: the
// messages and texts of typed entries (lists, plain numbers, fixed, titration, purge,
// invalid and empty entries, dropped duplicates), a series shown on top of the field
// (pixel statistics; KIN_SCREENSHOT keeps the picture), and a list typed into a field
// that drives the real series handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_varseries.h"

namespace {

std::vector<std::string> entries;  // every key of each recorded series message, "k=v " sorted
void recordEntry(ZHashTable* m) {
    int n = 0;
    char** keys = m->getKeys(n);
    std::vector<std::string> kv;
    for (int i = 0; i < n; i++) {
        std::string k = keys[i];
        if (k != "type" && k != "fromZUI" && k.compare(0, 2, "__") != 0) kv.push_back(k + "=" + m->getS(keys[i], ""));
        free(keys[i]);
    }
    free(keys);
    std::sort(kv.begin(), kv.end());
    std::string all;
    for (const std::string& s : kv) all += s + " ";
    entries.push_back(all);
}
ZMsgRegister registerEntry("Test_SeriesEntry", recordEntry);

double fieldValue = 1.0;

// A panel on the plug-in's view with a label and a series field per row, as the editor
// lays out its concentration table.
ZUI* buildFields() {
    ZUI* panel = ZUI::factory("seriesFieldsPanel", "ZUIPanel");
    panel->attachTo(ZUI::zuiFindByName("root"));
    panel->layoutManual = 1;
    panel->putS("layoutManual_x", "460");
    panel->putS("layoutManual_y", "H 200 -");
    panel->putS("layoutManual_w", "260");
    panel->putS("layoutManual_h", "90");
    panel->putS("layout", "table");
    panel->putI("table_cols", 2);
    panel->putI("table_colWeight1", 1);
    panel->putI("table_colWeight2", 8);
    panel->putS("*layout_cellFill", "wh");
    panel->putS("panelColor", "0x283044FF");
    panel->putI("panelFrame", 1);
    const char* names[] = {"seriesFieldA", "seriesFieldB", "seriesFieldC"};
    const char* labels[] = {"A", "B", "C"};
    for (int i = 0; i < 3; i++) {
        ZUI* label = ZUI::factory(nullptr, "ZUIText");
        label->attachTo(panel);
        label->putS("text", labels[i]);
        ZUI* f = ZUI::factory(names[i], "ZUIVarSeries");
        f->attachTo(panel);
        f->putS("style", "styleKinTwiddler");
        f->putS("type", "double");
        f->putI("formatShortest", 1);
        f->putS("panelColor", "0x101418FF");
        f->putI("panelFrame", 1);
        if (i == 0) {
            f->putP("valPtr", &fieldValue);
            f->putS("sendMsg", "type=Test_SeriesEntry");
            f->putI("allowReagentPurge", 1);
            f->putI("discardDuplicateValues", 1);
        } else {
            f->putD("val", i);
        }
    }
    ZUI::layoutRequest();
    return panel;
}

std::string editorOf(const char* field) {
    ZUI* f = ZUI::zuiFindByName(field);
    return f && f->headChild && f->headChild->name ? f->headChild->name : "";
}

// What the field's editor sends when the user ends typing text.
void type(ScreenHarness& screen, const char* field, const char* text) {
    ZHashTable* m = zHashTable("type=ZUIVar_EditCallback fromEnter=1");
    m->putS("toZUI", field);
    m->putS("fromZUI", editorOf(field).c_str());
    m->putS("text", text);
    zMsgQueue(m);
    ASSERT_TRUE(screen.settle());
}

}  // namespace

TEST_F(ScreenTest, SeriesFieldSendsTheEntriesItReads) {
    ASSERT_TRUE(screen.start());
    buildFields();
    ASSERT_TRUE(screen.settle());
    struct Case {
        const char* text;
        const char* message;  // "" when none is sent
        const char* editorText;
        int uniqueCount;
        double value;  // the field's value afterwards
    };
    const Case cases[] = {
        {"1, 2, 3", "oldVal0=1 seriesCount=3 val0=1 val1=2 val2=3 ", "1, 2, 3", 3, 1},
        {"5", "oldVal0=1 seriesCount=1 val0=5 ", "", 1, 5},
        {"[1,2]", "isFixedConcentration=1 oldVal0=5 seriesCount=2 val0=1 val1=2 ", "[1,2]", 2, 5},
        {"@0.1-10,5", "end=10 isEquilibrium=1 oldVal0=5 seriesCount=2 start=0.1 steps=5 val0=0.1 val1=10 ",
         "@0.1-10,5", 2, 5},
        {"%", "isPurge=1 oldVal0=5 seriesCount=1 val0=0 ", "%", 1, 5},
        {"[abc]", "", "invalid", 1, 5},
        {"1,1,2,2", "oldVal0=5 seriesCount=2 val0=1 val1=2 ", "1,2", 2, 5},
        {"0.1,0.30000000000000004", "oldVal0=5 seriesCount=2 val0=0.1 val1=0.30000000000000004 ",
         "0.1,0.30000000000000004", 2, 5},
        {"", "", "", 2, 5},
        {"2.5e-7", "oldVal0=5 seriesCount=1 val0=2.5e-07 ", "", 1, 2.5e-7},
    };
    std::string editor = editorOf("seriesFieldA");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        entries.clear();
        // The editor holds the typed text, as after typing.
        ZUI::zuiFindByName(editor.c_str())->putS("text", c.text);
        type(screen, "seriesFieldA", c.text);
        if (*c.message) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0], c.message);
        } else {
            EXPECT_TRUE(entries.empty());
        }
        if (*c.editorText) {
            EXPECT_EQ(screen.prop(editor.c_str(), "text"), c.editorText);
        }
        EXPECT_EQ(screen.propI("seriesFieldA", "uniqueCount"), c.uniqueCount);
        EXPECT_EQ(fieldValue, c.value);
    }
    // A list stays in the editor on top of the field; a plain number hides it again.
    screen.send("type=ZUITakeFocus toZUI=seriesFieldA");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI(editor.c_str(), "hidden"), 0);
    type(screen, "seriesFieldA", "4,5");
    EXPECT_EQ(screen.propI(editor.c_str(), "hidden"), 0);
    EXPECT_EQ(screen.widget("seriesFieldA")->getD("val1", 0), 5);
    // Emptied, the field keeps its series on show.
    ZUI::zuiFindByName(editor.c_str())->putS("takeFocusContents", "4,5");
    entries.clear();
    type(screen, "seriesFieldA", "  ");
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(screen.prop(editor.c_str(), "text"), "4,5");
    EXPECT_EQ(screen.propI(editor.c_str(), "hidden"), 0);
    EXPECT_EQ(screen.propI("seriesFieldA", "uniqueCount"), 2);
    type(screen, "seriesFieldA", "6");
    EXPECT_EQ(screen.propI(editor.c_str(), "hidden"), 1);
    EXPECT_EQ(screen.propI("seriesFieldA", "isFixedConcentration"), 0);
    EXPECT_EQ(fieldValue, 6);
}

TEST_F(ScreenTest, SeriesFieldShowsASeriesOnTopOfItsNumber) {
    ASSERT_TRUE(screen.start());
    buildFields();
    ASSERT_TRUE(screen.settle());
    const char* shot = getenv("KIN_SCREENSHOT");
    ZUI* field = screen.widget("seriesFieldB");
    ASSERT_NE(field, nullptr);
    float wx = 0, wy = 0;
    field->getWindowXY(wx, wy);
    ScreenShot before = screen.screenshot(shot ? std::string(shot) + ".before.ppm" : "");
    screen.send("type=ZUIVarSeries_SetSeries text='1, 2, 3' toZUI=seriesFieldB");
    ASSERT_TRUE(screen.settle());
    std::string editor = editorOf("seriesFieldB");
    EXPECT_EQ(screen.propI("seriesFieldB", "setSeries"), 1);
    EXPECT_EQ(screen.prop(editor.c_str(), "text"), "1, 2, 3");
    EXPECT_EQ(screen.propI(editor.c_str(), "hidden"), 0);
    EXPECT_EQ(screen.prop(editor.c_str(), "sendMsg"), "type=ZUIVar_EditCallback toZUI='seriesFieldB'");
    ZUI* e = screen.widget(editor.c_str());
    EXPECT_EQ(e->w, field->w);
    EXPECT_EQ(e->h, field->h + 6);
    ScreenShot after = screen.screenshot(shot ? std::string(shot) + ".ppm" : "");
    ASSERT_GT(after.w, 0);
    // The series text is drawn where the field is: more text pixels than the single "1".
    int top = (int)ZUI::rootH - (int)(wy + field->h) - 3;
    auto bright = [](int r, int g, int b) { return r + g + b > 300; };
    int x = (int)wx, w = (int)field->w, h = (int)field->h + 6;
    EXPECT_GT(after.count(x, top, w, h, bright), 2 * before.count(x, top, w, h, bright) + 10);

    // Focus gives the editor the edit colours; losing it takes them away.
    screen.send("type=ZUITextEditor_GainFocus fromZUI='%s' toZUI=seriesFieldB", editor.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop(editor.c_str(), "panelColor"), "seriesFieldEditPanel");
    EXPECT_EQ(screen.propI(editor.c_str(), "panelFrame"), 2);
    if (shot) screen.screenshot(std::string(shot) + ".focus.ppm");
    screen.send("type=ZUITextEditor_LostFocus fromZUI='%s' toZUI=seriesFieldB", editor.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI(editor.c_str(), "panelFrame"), 0);
}

TEST_F(ScreenTest, SeriesFieldDrivesTheSeriesHandler) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    buildFields();
    ZUI* field = screen.widget("seriesFieldC");
    field->putS("sendMsg", "type=Kin_ExpValueEdited; type=Kin_InitialConcSeriesEdit exp=0 which=0");
    ASSERT_TRUE(screen.settle());
    type(screen, "seriesFieldC", "1,2,3");
    EXPECT_EQ(kSystem.experiments.count, 3);
    ASSERT_TRUE(screen.settle());
    if (const char* shot = getenv("KIN_SCREENSHOT")) screen.screenshot(std::string(shot) + ".series.ppm");
    type(screen, "seriesFieldC", "1,2");
    EXPECT_EQ(kSystem.experiments.count, 2);
    type(screen, "seriesFieldC", "5");
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(kSystem.paramGetIC(0, 0), 5);
    type(screen, "seriesFieldC", "@10-100,8");
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getD("eqStart", 0), 10);
    EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getD("eqEnd", 0), 100);
    EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getI("eqSteps", 0), 8);
    // Each titration point is a whole simulation: a count past the bound, or past an int,
    // is refused in words naming the range, and nothing of it is stored.
    for (const char* text : {"@0.1-10,100000000", "@0.1-10,1e12", "@0.1-10,1001"}) {
        SCOPED_TRACE(text);
        int boxes = screenMessageBoxCount("Titration");
        type(screen, "seriesFieldC", text);
        EXPECT_EQ(screenMessageBoxCount("Titration"), boxes + 1);
        std::string said = screenMessageBoxText(screenMessageBox("Titration"));
        EXPECT_NE(said.find("from 0 to 1000 points are allowed"), std::string::npos) << said;
        ASSERT_EQ(kSystem.experiments.count, 2);
        EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getD("eqStart", 0), 10);
        EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getD("eqEnd", 0), 100);
        EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getI("eqSteps", 0), 8);
    }
    type(screen, "seriesFieldC", "@1-2,20");
    EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getI("eqSteps", 0), 20);
}

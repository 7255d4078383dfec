// The plug-in switch, the plug-in buttons and "SetVar", without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "frame_fixture.h"
#include "zvars.h"

namespace {

// Queues one message and dispatches at once, standing in for the part of a frame that delivers
// messages. The "%s" keeps a percent sign in the text from being read as a format.
void send(const char* text) {
    zMsgQueue("%s", text);
    zMsgDispatch(0);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST_F(FrameWidgets, PluginSwitchRunsTheStepsInOrder) {
    registerAlpha();
    registerBeta();
    // Stands for a widget left by the previous plug-in: the switch has to empty "pluginExtraZUI",
    // so the lookup by name later finds nothing.
    ZUI* child = ZUI::factory("extraChild", "ZUIPanel");
    child->attachTo(ZUI::zuiFindByName("pluginExtraZUI"));
    send("type=PluginChange which=alpha");
    EXPECT_STREQ(newPlugin, "alpha");
    EXPECT_EQ(alphaCalls.startup, 0);   // the switch waits for the next frame's maintenance
    pluginMaintain();
    EXPECT_STREQ(curPlugin, "alpha");
    EXPECT_STREQ(newPlugin, "");
    EXPECT_EQ(alphaCalls.startup, 1);
    EXPECT_STREQ(ZUI::zuiFindByName("pluginPanel")->getS("plugin", ""), "alpha");
    EXPECT_EQ(ZUI::zuiFindByName("extraChild"), nullptr);
    // Reading the queue also empties it, so the check after the second switch can't be met by
    // messages left from this one.
    std::vector<std::string> q = queuedTypes();
    // The whole list is compared, so both the set and the order of messages are fixed. The
    // variable pattern is built from the plug-in's name with its first letter raised: "alpha"
    // gives "^Alpha_.*".
    const std::vector<std::string> expected = {
        "ZUISet toZUIGroup=pluginChoiceButtons key=selected val=0",
        "ZUIVarEdit_Add toZUI=pluginVars regexp=^Alpha_.*",
        "ZUIVarEdit_Sort toZUI=pluginVars which=order",
        "PluginChanged",
        "PluginLoadZUI",
    };
    EXPECT_EQ(q, expected);

    send("type=PluginChange which=beta");
    pluginMaintain();
    EXPECT_EQ(alphaCalls.shutdown, 1);
    EXPECT_EQ(betaCalls.startup, 1);
    EXPECT_STREQ(curPlugin, "beta");
    EXPECT_TRUE(contains(queuedTypes(), "ZUIVarEdit_Add toZUI=pluginVars regexp=^Beta_.*"));
}

TEST_F(FrameWidgets, PluginChangeToTheRunningOrAnUnknownPlugin) {
    registerAlpha();
    send("type=PluginChange which=alpha");
    pluginMaintain();
    // Called only to drain the queue, so that the next send() doesn't deliver the messages left by
    // the first switch.
    queuedTypes();
    send("type=PluginChange which=alpha");   // already running: nothing
    EXPECT_STREQ(newPlugin, "");
    send("type=PluginChange");               // no name: nothing
    EXPECT_STREQ(newPlugin, "");
    send("type=PluginChange which=beta");    // not registered: stays pending
    // Run twice to show that the pending name survives repeated maintenance. The running plug-in
    // isn't shut down until its successor can be found.
    pluginMaintain();
    pluginMaintain();
    EXPECT_STREQ(curPlugin, "alpha");
    EXPECT_STREQ(newPlugin, "beta");
    EXPECT_EQ(alphaCalls.shutdown, 0);
    registerBeta();                           // ... and switches once it exists
    pluginMaintain();
    EXPECT_STREQ(curPlugin, "beta");
    EXPECT_EQ(alphaCalls.shutdown, 1);
    EXPECT_EQ(betaCalls.startup, 1);
}

TEST_F(FrameWidgets, PluginButtonsAreSortedAndNumbered) {
    // 20 plug-ins and "null": 21 names make three columns; "null" gets no button.
    static ZHashTable tables[21];
    // Static, like the tables, so the pointers handed to the registration stay valid after the
    // test ends.
    static std::string names[21];
    for (int i = 0; i < 21; i++) {
        char n[8];
        // Index 0 gives "p20" and index 19 gives "p01"; index 20 would give "p00" but is replaced
        // by "null".
        snprintf(n, sizeof n, "p%02d", 20 - i);   // registered out of order
        names[i] = i == 20 ? "null" : n;
        ZPluginRegister reg(names[i].c_str(), &tables[i]);
        ZPluginExportRegister e("name", names[i].c_str(), &tables[i]);
    }
    send("type=BuildPluginChoiceButton");
    ZUI* panel = ZUI::zuiFindByName("pluginButtonPanel");
    EXPECT_EQ(panel->getI("table_cols", 0), 3);
    std::vector<std::string> order;
    std::map<std::string, std::string> keys;
    // Follows the sibling chain, so `order` holds the buttons as they stand in the panel, not
    // sorted by the test. The map keeps each binding under its button's text.
    for (ZUI* b = panel->headChild; b; b = b->nextSibling) {
        order.push_back(b->getS("text", ""));
        keys[b->getS("text", "")] = b->getS("keyBinding", "");
        EXPECT_EQ(std::string(b->getS("sendMsg", "")), "type=PluginChange which=" + order.back());
    }
    // An ASSERT, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(order.size(), 20u);
    EXPECT_EQ(order.front(), "p01");
    EXPECT_EQ(order.back(), "p20");
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Button n is bound to 5 + n/10 written with one decimal: the first gets 5.1, the tenth
    // carries over to 6.0 and the twentieth reaches 7.0.
    EXPECT_EQ(keys["p01"], "5.1");
    EXPECT_EQ(keys["p09"], "5.9");
    EXPECT_EQ(keys["p10"], "6.0");   // the tenth button
    EXPECT_EQ(keys["p11"], "6.1");
    EXPECT_EQ(keys["p20"], "7.0");
}

TEST_F(FrameWidgets, FewPluginsMakeTwoColumnsAndNoPanelNothing) {
    registerAlpha();
    send("type=BuildPluginChoiceButton");
    ZUI* panel = ZUI::zuiFindByName("pluginButtonPanel");
    EXPECT_EQ(panel->getI("table_cols", 0), 2);
    ASSERT_NE(panel->headChild, nullptr);
    EXPECT_STREQ(panel->headChild->getS("keyBinding", ""), "5.1");
    panel->die();
    // The collection follows die() so that the panel is really gone before the message arrives.
    ZUI::zuiGarbageCollect();
    send("type=BuildPluginChoiceButton");   // without the panel: nothing, no crash
}

TEST(FrameSetVar, FirstFieldPresentApplies) {
    // Static because the variable registry is given their addresses, not just their values.
    static int toggled = 1;
    static double value = 2;
    zVarsAdd("Test_toggled", &toggled, 0, 1);
    zVarsAdd("Test_value", &value, -100, 100);
    struct Case {
        const char* msg;
        double expect;
    };
    // The cases share one variable and each starts from the result before it, so their order
    // matters: 2, 5, 5+3=8, 8*2=16, 1, 100, then 7 reset to the 2 it was registered with, and last
    // 2 untouched.
    const Case cases[] = {
        {"type=SetVar key=Test_value val=5", 5},
        {"type=SetVar key=Test_value delta=3 scale=10", 8},    // delta wins over scale
        {"type=SetVar key=Test_value scale=2", 16},
        {"type=SetVar key=Test_value val=1 delta=50", 1},      // val wins over delta
        {"type=SetVar key=Test_value val=500", 100},           // clamped to the bound
        {"type=SetVar key=Test_value val=7 reset=1", 2},       // reset after the change
        {"type=SetVar key=Test_missing val=7", 2},             // unknown name: nothing
    };
    for (const Case& c : cases) {
        send(c.msg);
        EXPECT_DOUBLE_EQ(value, c.expect) << c.msg;
    }
    // Sent twice, since a single change from 1 to 0 would also pass if toggling merely cleared the
    // variable.
    send("type=SetVar key=Test_toggled toggle=1");
    EXPECT_EQ(toggled, 0);
    send("type=SetVar key=Test_toggled toggle=1");
    EXPECT_EQ(toggled, 1);
    zVarsDel("Test_");
}

// The reaction editor in the running program: opening on the model's mechanism, the
// validation line and the Create button while the user types, applying a mechanism (values
// follow their reactions; new pairs start at 10 and 1; exchanged sides exchange k+ and k-;
// path constraints survive; a text longer than any message text), a click that comes in
// the same frame as the key that broke the text, cancel, the reaction sets, and the rate
// table exported and imported from the dialog. (The picture of the dialog: the program
// test_dlg_reactioneditor_picture, which runs alone on the shared display.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "dlg_reactioneditor.h"
#include "filedialog_native.h"
#include "kin_loadsave.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zglfw3tools.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zui.h"

#include <GLFW/glfw3.h>

using screentest::buildModel;
using KPI = KineticParameterInfo;

namespace {

struct PanelAnswer {
    explicit PanelAnswer(const std::string& path) { setenv(FILE_PANEL_ANSWER_VARIABLE, path.c_str(), 1); }
    ~PanelAnswer() { unsetenv(FILE_PANEL_ANSWER_VARIABLE); }
};

KPI* rate(int reaction) { return kSystem.paramGetRateCoefs(reaction, KPI::PI_REACTION_RATE); }

std::string modelText(const char* key) {
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS(key, nullptr, nullptr, nullptr, 1);
    std::string text = v ? v : "";
    kSystem.viewInfo.unlock();
    return text;
}

int dialogModal() {
    ZUI* d = ZUI::zuiFindByName("editReactionDlg");
    for (int i = 0; i < ZUI::modalStackTop; i++)
        if (ZUI::modalStack[i] == d) return 1;
    return 0;
}

// What the editor does on each change: its text, then the change message carrying it.
void typeText(ScreenHarness& screen, const std::string& text) {
    editReactionsEditorText(text);
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", screen.widget("reactionText")->getS("sendMsgOnChange", "type=Kin_ReactionsChanged") + 5);
    m->putS("text", text.c_str());
    zMsgQueue(m);
}

// The types of the messages waiting in the queue, in order.
std::vector<std::string> queuedTypes() {
    std::vector<std::string> types;
    for (int i = zMsgRead; i != zMsgWrite; i = (i + 1) % ZMSG_QUEUE_SIZE)
        if (zMsgs[i]) types.push_back(zMsgs[i]->getS("type", ""));
    return types;
}

// A <=> B with k+1 = 5 (link group 3, fitted) and k-1 = 1, one experiment starting at A = 1.
void startWithModel(ScreenHarness& screen) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    rate(0)->value = 5;
    rate(0)->group = 3;
    rate(0)->fitFlag = 1;
    rate(1)->value = 1;
    ASSERT_TRUE(screen.settle());
}

void openEditor(ScreenHarness& screen) {
    screen.send("type=Kin_EditReaction");
    ASSERT_TRUE(screen.settle());
}

void applyText(ScreenHarness& screen, const std::string& text) {
    typeText(screen, text);
    screen.send("type=Kin_ReactionsUpdate");
    ASSERT_TRUE(screen.settle());
}

// S0 = S1 ... with long names: 500 pairs make a text far longer than a message text.
std::string longMechanism(int pairs) {
    std::string t;
    for (int i = 0; i < pairs; i++)
        t += "Intermediate_species_" + std::to_string(i) + " = Intermediate_species_" + std::to_string(i + 1) + "\n";
    return t;
}

}  // namespace

TEST_F(ScreenTest, EditorOpensOnTheModelAlreadyValidatedAndCancelChangesNothing) {
    startWithModel(screen);
    openEditor(screen);
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    EXPECT_TRUE(dialogModal());
    EXPECT_EQ(screen.prop("editReactionDlgTitle", "text"), "Edit Reaction");
    EXPECT_EQ(screen.prop("reactionText", "text"), "A = B");
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 2 Reactions: 1");
    EXPECT_EQ(screen.prop("reactionUpdateButton", "text"), "Create");
    EXPECT_EQ(screen.prop("reactionUpdateButton", "sendMsg"), "type=Kin_ReactionsUpdate");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
    EXPECT_EQ(screen.propI("reactionCopyButton", "hidden"), 1);
    EXPECT_EQ(screen.propI("modelRepeatReactionUI", "disabled"), 1);

    typeText(screen, "A = B\nB = C");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ReactionsCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 1);
    EXPECT_FALSE(dialogModal());
    EXPECT_EQ(kSystem.reactionCount(), 2);
    EXPECT_EQ(rate(0)->value, 5);
}

TEST_F(ScreenTest, EditorIgnoresOpeningWhileAFitRuns) {
    startWithModel(screen);
    globalFit.busy = 1;
    screen.send("type=Kin_EditReaction; type=Kin_SetFreeEnergyReactions; type=Kin_SetPathConstraintReactions");
    // No settling while the fit flag is up: a few frames see every message handled.
    for (int i = 0; i < 5; i++) screen.frame();
    globalFit.busy = 0;
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 1);
    EXPECT_FALSE(dialogModal());
}

TEST_F(ScreenTest, ValidationLineAndCreateButtonFollowTheText) {
    startWithModel(screen);
    openEditor(screen);
    struct Case {
        std::string text, line, color;
        int disabled;
    } cases[] = {
        {"A = B\nB = C", "Reactants: 3 Reactions: 2", "white", 0},
        {"A + B + C = D", "Syntax Error\nline 1: a side holds at most two species at \"C = D\"", "yellow", 1},
        {"C -> E", "Syntax Error\nline 1: expected \"+\", \"=\" or a line end at \"-> E\"", "yellow", 1},
        {"C <=> E", "Syntax Error\nline 1: expected \"+\", \"=\" or a line end at \"<=> E\"", "yellow", 1},
        {"A += E", "Syntax Error\nline 1: \"+=\" is no operator; a step joins species with \"+\" and \"=\" at \"+= E\"",
         "yellow", 1},
        {"A = B +", "Mechanism Incomplete", "white", 1},
        // A reaction whose two sides are the same changes nothing: refused, saying which.
        {"A =A = B", "Reaction Refused\nReaction 1, \"A = A\", has the same species on both sides: it changes nothing.",
         "yellow", 1},
        {"A = B\nB + C = C + B", "Reaction Refused\nReaction 2, \"B + C = C + B\", has the same species on both sides: it "
         "changes nothing.", "yellow", 1},
        {"X = X + X", "Reactants: 1 Reactions: 1", "white", 0},
        {"A + A = A", "Reactants: 1 Reactions: 1", "white", 0},
        // A new "c" next to "C" is told, and may still be created.
        {"A = B\nB = C\nC = c", "Reactants: 4 Reactions: 3\n\"c\" differs from \"C\" only by case", "yellow", 0},
        {longMechanism(501), "Error: Too many reactions (501)", "yellow", 1},
        {longMechanism(500), "Reactants: 501 Reactions: 500", "white", 0},
    };
    for (const Case& c : cases) {
        typeText(screen, c.text);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), c.line);
        EXPECT_EQ(screen.prop("reactionParseErrorText", "textColor"), c.color) << c.line;
        EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), c.disabled) << c.line;
    }
    // An empty text leaves the line and the button as they were.
    typeText(screen, "");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 501 Reactions: 500");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
}

// The validation line above the buttons keeps its room whatever it says: the buttons stay
// under the pointer while the user types, the note never reaches them, and all of it lies
// inside the dialog.
TEST_F(ScreenTest, ValidationNotesMoveNoButton) {
    startWithModel(screen);
    openEditor(screen);
    ZUI* dialog = screen.widget("editReactionDlg");
    ZUI* buttons = screen.widget("reactionUpdateButton")->parent;
    ZUI* note = screen.widget("reactionParseErrorText");
    ZUI* status = screen.widget("BatchReactionEditStatus");
    screentest::Rect before = screentest::windowRect(buttons);
    const char* cases[] = {
        "A = B\nB = C",                       // one line
        "A + B + C = D",                      // two lines
        "A = B\nB = C\nC = c",                // two lines, a warning
        "A = B\nB + C = C + B",               // the longest refusal
        "A = B",
    };
    for (const char* const& text : cases) {
        typeText(screen, text);
        ASSERT_TRUE(screen.settle());
        screentest::Rect after = screentest::windowRect(buttons), n = screentest::windowRect(note);
        EXPECT_FLOAT_EQ(after.y0, before.y0) << text;
        EXPECT_FLOAT_EQ(after.x0, before.x0) << text;
        float noteW = 0, noteH = 0;
        note->layoutQueryNonContainer(note->w, 10000, note->w, 10000, noteW, noteH, 1);
        EXPECT_LE(noteH, note->h) << text << ": the note is cut";
        EXPECT_GE(n.y0, after.y1) << text << ": the note runs into the buttons";
        screentest::Rect d = screentest::windowRect(dialog), st = screentest::windowRect(status);
        EXPECT_GE(st.y0, d.y0) << text << ": the status line leaves the dialog";
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "/reaction_note_" + std::to_string(&text - cases) + ".ppm");
    }
}

// A reaction added through the editor lengthens the mechanism above the model's buttons
// while the pointer rests where the dialog's Create was: the user looked at the dialog, not
// at the rows hidden under it, so the row of the button that opened it stays where it was
// ("Cycles..." beside it is the next click), with the panel at its top and scrolled down.
TEST_F(ScreenTest, AddingAReactionLeavesTheModelButtonsWhereTheyWere) {
    startWithModel(screen);
    ZUI* panel = screentest::scroller();
    for (int scrolled : {0, 1}) {
        ASSERT_TRUE(screentest::bringIntoView(screen, "editCycles"));
        if (scrolled) {
            screentest::Rect v = screentest::scrollerView();
            screentest::wheel(screen, "wheelbackward", v.x0 + 1, (v.y0 + v.y1) / 2);
            ASSERT_GT(panel->scrollY, 0);
        } else {
            ASSERT_EQ(panel->scrollY, 0);
        }
        ASSERT_TRUE(screentest::inView(screen.widget("editCycles")));
        screentest::Rect before = screentest::windowRect(screen.widget("editCycles"));
        screentest::clickNamed(screen, "editReactionsButton");
        ASSERT_TRUE(dialogModal());
        std::string text = modelText("reactionText");
        typeText(screen, text + "\nB" + std::to_string(scrolled) + " = C" + std::to_string(scrolled));
        ASSERT_TRUE(screen.settle());
        ZUI* create = screen.widget("reactionUpdateButton");
        ASSERT_TRUE(screentest::windowRect(create).meets(screentest::scrollerView()))
            << "Create does not lie over the panel: the case tries nothing";
        screentest::clickWidget(screen, create);
        ASSERT_FALSE(dialogModal());
        ASSERT_EQ(kSystem.reactionCount(), 4 + 2 * scrolled) << "the reaction was not added";
        screentest::Rect after = screentest::windowRect(screen.widget("editCycles"));
        EXPECT_NEAR(after.y0, before.y0, 1) << (scrolled ? "scrolled: " : "at the top: ") << "Cycles... moved";
        EXPECT_NEAR(screentest::windowRect(screen.widget("editReactionsButton")).y0, before.y0, 1);
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "/reaction_added_" + std::to_string(scrolled) + ".ppm");
    }
}

TEST_F(ScreenTest, ApplyKeepsValuesByReactionAndGivesNewPairsTenAndOne) {
    startWithModel(screen);
    openEditor(screen);
    // Extended and reordered: A = B is now the second pair.
    applyText(screen, "C = D\nA = B");
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 1);
    EXPECT_FALSE(dialogModal());
    ASSERT_EQ(kSystem.reactionCount(), 4);
    EXPECT_EQ(rate(0)->value, 10);
    EXPECT_EQ(rate(1)->value, 1);
    EXPECT_EQ(rate(2)->value, 5);
    EXPECT_EQ(rate(2)->group, 3);
    EXPECT_EQ(rate(2)->fitFlag, 1);
    EXPECT_EQ(rate(3)->value, 1);
    EXPECT_EQ(kSystem.paramGetIC(0, kSystem.reagentFindByName("A")), 1.0);
    EXPECT_EQ(modelText("reactionText"), "C = D\nA = B");
    EXPECT_EQ(modelValid, 1);
    // The link groups are recorded under the constants' new names.
    ASSERT_NE(parameterLinkInfo.getb("k+2"), nullptr);
    EXPECT_EQ(parameterLinkInfo.getb("k+1"), nullptr);

    // Sides exchanged: the old reverse constant is the new forward one and the other way.
    rate(3)->value = 0.25;
    openEditor(screen);
    applyText(screen, "B = A\nC = D");
    EXPECT_EQ(rate(0)->value, 0.25);
    EXPECT_EQ(rate(1)->value, 5);
    EXPECT_EQ(rate(1)->group, 3);
    EXPECT_EQ(rate(2)->value, 10);

    // A renamed species drops the values of its reactions and its starting concentration.
    openEditor(screen);
    applyText(screen, "X = A\nC = D");
    EXPECT_EQ(rate(0)->value, 10);
    EXPECT_EQ(rate(1)->value, 1);
    EXPECT_EQ(kSystem.reagentFindByName("B"), -1);
    EXPECT_EQ(kSystem.paramGetIC(0, kSystem.reagentFindByName("A")), 1.0);
}

TEST_F(ScreenTest, ApplyQueuesTheModelMessagesInOrder) {
    startWithModel(screen);
    openEditor(screen);
    typeText(screen, "A = B\nB = C");
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(queuedTypes().empty());
    ZHashTable msg;
    msg.putS("type", "Kin_ReactionsUpdate");
    handleKin_ReactionsUpdate(&msg);
    std::vector<std::string> want = {"Kin_UpdateThermodynamicCyclesForSystem", "Kin_UpdateEQPathsForSystem",
                                     "Kin_ModelDirty", "Kin_ModelLayoutDefault"};
    std::vector<std::string> got;
    for (const std::string& t : queuedTypes())
        if (t == want[0] || t == want[1] || t == want[2] || t == want[3]) got.push_back(t);
    EXPECT_EQ(got, want);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.reactionCount(), 4);
}

TEST_F(ScreenTest, ApplyChecksTheTextItselfWhenClickedInTheSameFrameAsTheError) {
    startWithModel(screen);
    openEditor(screen);
    typeText(screen, "A = B\nB = C");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
    for (std::string bad : {std::string("A = B\nB + C + D = E"), longMechanism(501)}) {
        // The key and the click before the frame that would disable the button.
        typeText(screen, bad);
        screen.send("type=Kin_ReactionsUpdate");
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(kSystem.reactionCount(), 2);
        EXPECT_EQ(rate(0)->value, 5);
        EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
        EXPECT_TRUE(dialogModal());
        EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 1);
        EXPECT_EQ(screen.prop("reactionParseErrorText", "textColor"), "yellow");
    }
    // An incomplete text closes the dialog and changes nothing.
    applyText(screen, "A = B\nB =");
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 1);
    EXPECT_FALSE(dialogModal());
    EXPECT_EQ(kSystem.reactionCount(), 2);
}

// A quick hand types the last reaction and clicks Create before the next frame: the keys
// and the click come out of one pass over the window's events, the click after them. The
// keys reach the text before the click takes its focus, and the mechanism is created whole.
TEST_F(ScreenTest, KeysTypedJustBeforeTheClickOnCreateAreInTheMechanism) {
    startWithModel(screen);
    openEditor(screen);
    screentest::clickWidget(screen, screen.widget("reactionText"));
    zglfw3KeyHandler(nullptr, GLFW_KEY_END, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    zglfw3KeyHandler(nullptr, GLFW_KEY_END, 0, GLFW_RELEASE, GLFW_MOD_CONTROL);
    screentest::Rect create = screentest::windowRect(screen.widget("reactionUpdateButton"));
    screentest::mouse(screen, "MouseMove", 'L', "U", (create.x0 + create.x1) / 2, (create.y0 + create.y1) / 2);
    ASSERT_TRUE(screen.settle());
    zglfw3KeyHandler(nullptr, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    zglfw3KeyHandler(nullptr, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
    for (char c : std::string("B = C")) zglfw3CharHandler(nullptr, (unsigned char)c, 0);
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    zMouseMsgButtonHandler(nullptr, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 1);
    ASSERT_EQ(kSystem.reactionCount(), 4);
    EXPECT_EQ(rate(0)->value, 5);
    EXPECT_STREQ(kSystem.reactionGetString(2, 1), "B = C");
}

TEST_F(ScreenTest, FiveHundredPairsLongerThanAnyMessageTextOpenAndApply) {
    startWithModel(screen);
    // The cycle search over 500 species takes seconds of its own; it is not what this
    // test is about, so the request for it is only counted.
    static int cycleRequests = 0;
    zMsgSetHandler("Kin_UpdateThermodynamicCyclesForSystem", [](ZHashTable*) { cycleRequests++; });
    openEditor(screen);
    std::string text = longMechanism(500);
    ASSERT_GT(text.size(), (size_t)ZMSG_TEXT_SIZE);
    applyText(screen, text);
    ASSERT_EQ(kSystem.reactionCount(), 1000);
    EXPECT_EQ(kSystem.reagentCount(), 501);
    EXPECT_EQ(cycleRequests, 1);
    // Opening again shows the whole text and validates it.
    openEditor(screen);
    EXPECT_EQ(screen.prop("reactionText", "text"), modelText("reactionText"));
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 501 Reactions: 500");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
    // Closing lays the window out again, the 500 pairs' rate tables with it.
    screen.send("type=Kin_ReactionsCancel");
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, ApplyKeepsThePathConstraints) {
    startWithModel(screen);
    openEditor(screen);
    applyText(screen, "A = B\nB = C\nA = C");
    const std::string path = "PATH:\nA = B\nB = C";
    screen.send("type=Kin_UpdateEQPathsForSystem text='%s'", path.c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(modelText("pathConstraintsReactionText"), path);
    int paths = kSystemPaths.paths.count;
    ASSERT_GT(paths, 0);

    openEditor(screen);
    applyText(screen, "A = B\nB = C\nA = C\nC = D");
    EXPECT_EQ(modelText("pathConstraintsReactionText"), path);
    EXPECT_EQ(kSystemPaths.paths.count, paths);
}

TEST_F(ScreenTest, ReactionSetsOpenOnTheMechanismAndMatchTheModel) {
    startWithModel(screen);
    openEditor(screen);
    applyText(screen, "A = B\nB + C = D");
    screen.send("type=Kin_SetFreeEnergyReactions");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    EXPECT_EQ(screen.prop("editReactionDlgTitle", "text"), "Edit Free Energy Reactions");
    EXPECT_EQ(screen.prop("reactionText", "text"), "PATH:\nA = B\nB + C = D");
    EXPECT_EQ(screen.prop("reactionUpdateButton", "text"), "Accept");
    EXPECT_EQ(screen.prop("reactionUpdateButton", "sendMsg"), "type=Kin_FreeEnergyReactionsUpdate");
    EXPECT_EQ(screen.propI("reactionCopyButton", "hidden"), 0);
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 4 Reactions: 2");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);

    struct Case {
        std::string text, line, color;
        int disabled;
    } cases[] = {
        {"PATH:\nD = B + C\nB = A", "Reactants: 4 Reactions: 2", "white", 0},
        {"PATH:\nA = B\nA = C", "Error: A = C", "yellow", 1},
        {"PATH:\nA = B C", "Syntax Error", "yellow", 1},
    };
    for (const Case& c : cases) {
        typeText(screen, c.text);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), c.line);
        EXPECT_EQ(screen.prop("reactionParseErrorText", "textColor"), c.color);
        EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), c.disabled);
    }
    screen.send("type=Kin_FreeEnergyReactionsCopy");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("reactionText", "text"), "PATH:\nA = B\nB + C = D");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
    screen.send("type=Kin_ReactionsCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(dialogModal());

    // The path set opens on the stored set, with its own accept message.
    kSystem.viewInfo.putS("pathConstraintsReactionText", "PATH:\nB = A");
    screen.send("type=Kin_SetPathConstraintReactions");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("editReactionDlgTitle", "text"), "Edit Equilibrium Constraint Reactions");
    EXPECT_EQ(screen.prop("reactionText", "text"), "PATH:\nB = A");
    EXPECT_EQ(screen.prop("reactionUpdateButton", "sendMsg"), "type=Kin_PathConstraintReactionsUpdate");
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 2 Reactions: 1");
    screen.send("type=Kin_ReactionsCancel");
    ASSERT_TRUE(screen.settle());
    // The mechanism editor takes its own title, button and change message back.
    openEditor(screen);
    EXPECT_EQ(screen.prop("reactionUpdateButton", "sendMsg"), "type=Kin_ReactionsUpdate");
    EXPECT_EQ(screen.prop("reactionText", "sendMsgOnChange"), "type=Kin_ReactionsChanged");
    EXPECT_EQ(screen.propI("reactionCopyButton", "hidden"), 1);
}

TEST_F(ScreenTest, RateTableExportAndImportThroughTheDialog) {
    startWithModel(screen);
    openEditor(screen);
    applyText(screen, "A = B\nB = C");
    rate(0)->value = 2.5e-7;
    rate(1)->value = 1e-12;
    rate(2)->value = 3;
    rate(3)->value = 6;
    rate(2)->group = rate(3)->group = 2;
    saveGroupParameters();
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    std::string path = screen.dir.file("rates.tsv");
    {
        PanelAnswer answer(path);
        screen.send("type=Kin_ExportReactionsTSVOpen");
        ASSERT_TRUE(screen.settle());
    }
    EXPECT_EQ(readAll(path), "Reaction\tk_forward\tk_reverse\nA = B\t2.5e-07\t1e-12\nB = C\t3\t6\n");
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "Reaction export completed.");
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "textColor"), "darkGreenText");

    screen.send("type=Kin_ExportReactionsTSVSelected filespec='%s'", screen.dir.file("none/x.tsv").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "Reaction export failed.");
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "textColor"), "darkRedText");

    // A mismatch in the second line changes nothing, not even the first pair.
    std::string bad = screen.dir.write("bad.tsv", "Reaction\tk_forward\tk_reverse\nA = B\t7\t7\nB = D\t1\t1\n");
    screen.send("type=Kin_ImportReactionsTSVSelected filespec='%s'", bad.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "Reaction names mismatch, file: B = D, system: B = C");
    EXPECT_EQ(rate(0)->value, 2.5e-7);
    EXPECT_EQ(revertToParamsStack.count, 1);
    EXPECT_EQ(datafitRevertPossible(), 0);

    screen.send("type=Kin_ImportReactionsTSVSelected");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "Reaction import cancelled");

    // Import: every rate, the groups recorded with the file's values, experiments simulated
    // again, and revert goes back to the values before.
    std::string good = screen.dir.write("good.tsv", "Reaction\tk_forward\tk_reverse\nA=B\t4\t0.5\nB = C\t10\t20\n");
    {
        PanelAnswer answer(good);
        screen.send("type=Kin_ImportReactionsTSVOpen");
        ASSERT_TRUE(screen.settle());
    }
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "Reaction import success.");
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "textColor"), "darkGreenText");
    EXPECT_EQ(rate(0)->value, 4);
    EXPECT_EQ(rate(1)->value, 0.5);
    EXPECT_EQ(rate(2)->value, 10);
    EXPECT_EQ(rate(3)->value, 20);
    ParameterLinkRecord* k2 = (ParameterLinkRecord*)parameterLinkInfo.getb("k+2");
    ASSERT_NE(k2, nullptr);
    EXPECT_EQ(k2->value, 10);
    EXPECT_EQ(datafitRevertPossible(), 1);
    EXPECT_EQ(revertToParamsStack.count, 2);
    revertToParamsStackPop();
    EXPECT_EQ(rate(0)->value, 2.5e-7);
    EXPECT_EQ(rate(1)->value, 1e-12);
    EXPECT_EQ(rate(3)->value, 6);

    // The import asks for every experiment to be simulated again.
    ASSERT_TRUE(queuedTypes().empty());
    ZHashTable msg;
    msg.putS("type", "Kin_ImportReactionsTSVSelected");
    msg.putS("filespec", good.c_str());
    handleKin_ImportReactionsTSVSelected(&msg);
    std::vector<std::string> types = queuedTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "Kin_ModelDirty"), types.end());
    EXPECT_EQ(rate(0)->value, 4);
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, SpeciesNamesWithQuotesReachTheEditorAndTheSetsIntact) {
    startWithModel(screen);
    openEditor(screen);
    const std::string mechanism = "A' = B\"\nB\" + C'' = D";
    applyText(screen, mechanism);
    ASSERT_EQ(kSystem.reactionCount(), 4);
    ASSERT_GE(kSystem.reagentFindByName("A'"), 0);
    openEditor(screen);
    EXPECT_EQ(screen.prop("reactionText", "text"), mechanism);
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 4 Reactions: 2");
    screen.send("type=Kin_ReactionsCancel");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_SetFreeEnergyReactions");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("reactionText", "text"), "PATH:\n" + mechanism);
    EXPECT_EQ(screen.prop("reactionParseErrorText", "text"), "Reactants: 4 Reactions: 2");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
}

TEST_F(ScreenTest, ApplyAndImportAreRefusedWhileAFitRuns) {
    startWithModel(screen);
    openEditor(screen);
    std::string file = screen.dir.write("r.tsv", "Reaction\tk_forward\tk_reverse\nA = B\t7\t8\n");
    typeText(screen, "A = B\nB = C");
    globalFit.busy = 1;
    screen.send("type=Kin_ReactionsUpdate");
    screen.send("type=Kin_ImportReactionsTSVSelected filespec='%s'", file.c_str());
    for (int i = 0; i < 5; i++) screen.frame();
    globalFit.busy = 0;
    EXPECT_EQ(kSystem.reactionCount(), 2);
    EXPECT_EQ(rate(0)->value, 5);
    // The dialog stays open with the text, and the user learns why.
    EXPECT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    EXPECT_EQ(screen.prop("reactionText", "text"), "A = B\nB = C");
    EXPECT_NE(screen.prop("BatchReactionEditStatus", "text").find("refused"), std::string::npos);
    bool box = false;
    ZUI* root = ZUI::zuiFindByName("root");
    for (ZUI* z = root ? root->headChild : nullptr; z; z = z->nextSibling) {
        if (z->hidden || !z->name) continue;
        ZUI* t = ZUI::zuiFindByName((std::string(z->name) + "/dlgTitle").c_str());
        box = box || (t && t->isS("text", "Computation Running"));
    }
    EXPECT_TRUE(box);
}

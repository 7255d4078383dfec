// The observable handlers of the experiment editor: expressions typed, changed and
// cleared with every per-slot list kept aligned, the pulse-chase marker, and which
// masters an observable constant's edit re-simulates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "tbutil_plotcolors.h"
#include "zmsg.h"
#include "zrgbhsv.h"
#include "zuivar.h"

namespace {

// Every queued message text, the queue left empty.
std::vector<std::string> takeQueued() {
    // Each message is reduced to its type and, where present, "exp", "allExperiments" and "text".
    // A comparison with this list thus checks number, order and targets of the messages but says
    // nothing about their other keys.
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        std::string type = m->getS("type", "");
        if (m->has("exp")) type += " exp=" + std::string(m->getS("exp", ""));
        if (m->has("allExperiments")) type += " allExperiments=" + std::string(m->getS("allExperiments", ""));
        if (m->has("text")) type += " text=" + std::string(m->getS("text", ""));
        out.push_back(type);
        delete m;
    }
    return out;
}

// Every value of every queued message, the queue left empty.
std::string queuedTextsDump() {
    std::string out;
    while (ZHashTable* m = zMsgDequeue()) {
        int n = 0;
        // The caller owns both the key array and each string in it, hence the two kinds of free().
        char** keys = m->getKeys(n);
        for (int i = 0; i < n; i++) {
            out += std::string(keys[i]) + "=" + m->getS(keys[i], "") + "\n";
            free(keys[i]);
        }
        free(keys);
        delete m;
    }
    return out;
}

// Counts whole-text matches, so "Kin_ModelDirty" does not match an entry that carries " exp=0".
int countOf(const std::vector<std::string>& list, const std::string& text) {
    int n = 0;
    for (const std::string& s : list) n += s == text;
    return n;
}

// Shared base for the handler tests: a one-reaction model, with experiments added per test through
// master() and completed by finish(). The edit messages carry a slot but no experiment, so
// experimentSelected decides whose observable is changed. It and modelValid are globals and are
// put back in TearDown().
class ObservableEdits : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        modelValid = 1;
        experimentSelected = 0;
    }
    void TearDown() override {
        takeQueued();
        kSystem.clear();
        modelValid = 0;
        experimentSelected = -1;
        ZuiRootTest::TearDown();
    }

    // Observables added here are not yet compiled; finish() must follow before a handler is
    // called. The strings are heap copies made with strdup(), since the literals passed in must
    // not end up in a list that is edited later.
    TevrolExperiment* master(const std::vector<const char*>& observables) {
        KineticExperiment* e = kSystem.newExperiment();
        for (const char* o : observables) e->observableInstructions.add(strdup(o));
        return dynamic_cast<TevrolExperiment*>(e);
    }
    // Called once all masters and series members exist. It ends by emptying the queue, so that a
    // later takeQueued() returns what the handler under test has sent.
    void finish() {
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        takeQueued();
    }
    TevrolExperiment* at(int i) { return dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]); }
    static std::vector<std::string> expressions(KineticExperiment* e) {
        std::vector<std::string> out;
        for (int i = 0; i < e->observableInstructions.count; i++) out.push_back(e->observableInstructions.vec[i]);
        return out;
    }
    static void edit(int which, const char* text) {
        // A table keeps the text's blanks and tab as typed.
        ZHashTable msg;
        msg.putS("type", "Kin_ObservableExpressionChanged");
        msg.putI("which", which);
        msg.putS("text", text);
        handleKin_ObservableExpressionChanged(&msg);
    }
};

TEST_F(ObservableEdits, TypingIntoTheEmptyRowAddsASlotToEveryMember) {
    master({"A", "B"});
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    finish();
    // Called on the master, yet it fills the data references of the member too, as the next check
    // shows. Without these entries the later count of 3 would not show that the edit adds exactly
    // one.
    at(0)->mixstepDataRefsAddNewObsForSeries();
    ASSERT_EQ(at(1)->mixsteps[0].dataRefs.count, 2);
    // Slots 0 and 1 are taken, so 2 is the empty row and the text is appended instead of replacing
    // an expression.
    edit(2, "A+2*B");
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(expressions(at(i)), (std::vector<std::string>{"A", "B", "A+2*B"})) << i;
        EXPECT_EQ(at(i)->mixsteps[0].dataRefs.count, 3) << i;
    }
    // Two experiments changed, but one message for the master is enough.
    EXPECT_EQ(countOf(takeQueued(), "Kin_ModelDirty exp=0"), 1);
    // Clearing the empty row changes nothing and queues nothing.
    edit(3, "");
    EXPECT_EQ(expressions(at(0)).size(), 3u);
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(ObservableEdits, ClearingASlotMovesEveryPerSlotKeyDown) {
    // Slot 1 of three is cleared, so slot 0 must stay as it is, slot 2 must become slot 1, and no
    // key may remain for the old slot 2. Values that differ from slot to slot show where each one
    // ended up.
    TevrolExperiment* e = master({"A", "B", "A+B"});
    finish();
    e->mixstepDataRefsAddNewObsForSeries();
    ZHashTable& v = e->viewInfo;
    v.putI("observableSpectraId1", 11);
    v.putI("observableSpectraId2", 12);
    v.putI("obs0-plot", 1);
    v.putI("obs1-plot", 0);
    v.putI("obs2-plot", 1);
    v.putI("obs1-color", 0x11223344);
    // Stored as unsigned because 0xAABBCCDD does not fit a signed 32-bit int; the colour must come
    // through the move bit for bit.
    v.putU("obs2-color", 0xAABBCCDDu);
    v.putI("obs0-color", 0x01020304);
    e->fitContext.observableFitEnabled[1] = 0;
    e->fitContext.observableFitEnabled[2] = 1;
    edit(1, "");
    EXPECT_EQ(expressions(e), (std::vector<std::string>{"A", "A+B"}));
    EXPECT_EQ(e->mixsteps[0].dataRefs.count, 2);
    EXPECT_EQ(v.getI("observableSpectraId1", -1), 12);
    EXPECT_EQ(v.getI("obs1-plot", -1), 1);
    EXPECT_EQ(v.getU("obs1-color", 0), 0xAABBCCDDu);
    // The fit flags live in an array of the fit context and not in viewInfo, so they have to be
    // moved separately. The 1 found here was set for slot 2.
    EXPECT_EQ(e->fitContext.observableFitEnabled[1], 1);
    EXPECT_EQ(v.getI("obs0-color", 0), 0x01020304);
    for (const char* gone : {"observableSpectraId2", "obs2-plot", "obs2-color"}) EXPECT_FALSE(v.has(gone)) << gone;
    // An absent key of a later slot leaves the earlier slot without one.
    v.putI("observableSpectraId0", 5);
    v.putS("observableSpectraId1", nullptr);
    edit(0, "");
    EXPECT_FALSE(v.has("observableSpectraId0"));
    EXPECT_FALSE(v.has("observableSpectraId1"));
    // This colour began in slot 2, went to slot 1 with the first clearing and reaches slot 0 with
    // the second.
    EXPECT_EQ(v.getU("obs0-color", 0), 0xAABBCCDDu);
}

TEST_F(ObservableEdits, ChaseMarkerMakesAndRemovesTheChaseMember) {
    master({"B"});
    finish();
    // The blanks and the tab around the text must be trimmed before the marker is looked for, as
    // ">" counts at the start of the expression.
    edit(0, "  >A\t");
    EXPECT_EQ(expressions(at(0)), std::vector<std::string>{">A"});
    EXPECT_EQ(at(0)->viewInfo.getI("isPulseChase", 0), 1);
    ASSERT_EQ(kSystem.experiments.count, 2);
    // The chase member is tied to its master by id, not by position in the list.
    EXPECT_EQ(at(1)->slaveToExperimentId, at(0)->id);
    // Editing the marked expression again is no conflict: the chase member is its own.
    edit(0, ">A+B");
    EXPECT_EQ(expressions(at(0)), std::vector<std::string>{">A+B"});
    EXPECT_EQ(kSystem.experiments.count, 2);
    // Without the marker the expression is an ordinary one again, so the member made for it is
    // removed together with the flag.
    edit(0, "A");
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_FALSE(at(0)->viewInfo.has("isPulseChase"));
}

TEST_F(ObservableEdits, ChaseMarkerOnASeriesIsRefusedWithTheConflictText) {
    master({"B"});
    kSystem.addSeriesExperiment(0, 0, 0, 0);
    finish();
    // The experiment already has a series member, which excludes a chase. The edit is not dropped
    // as a whole: "A" is stored without its marker, and the number of experiments stays at 2.
    edit(0, ">A");
    EXPECT_EQ(expressions(at(0)), std::vector<std::string>{"A"});
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_FALSE(at(0)->viewInfo.has("isPulseChase"));
    // The whole queue is searched so that the test does not depend on which message or key carries
    // the text.
    std::string all = queuedTextsDump();
    EXPECT_NE(all.find("You cannot define a pulse-chase experiment when a concentration series or equilibrium "
                       "experiment is already defined.  Pulse-Chase definition ignored."),
              std::string::npos)
        << all;
}

TEST_F(ObservableEdits, ATextBeyondTheWorkBufferIsCut) {
    std::string longText(3000, 'B');
    char out[1024];
    observableTextTrim(longText.c_str(), out, sizeof out);
    // 1023 characters plus the terminating zero fill the 1024 bytes exactly.
    EXPECT_EQ(strlen(out), 1023u);
    // The typed blank at the start and the blank and newline at the end go. The two non-ASCII
    // bytes and the control byte each become a blank and stay, which gives two blanks before "x"
    // and one before "y".
    observableTextTrim(" \xC3\xA9x\x01y \n", out, sizeof out);
    EXPECT_STREQ(out, "  x y");
}

// Masters 0..4 observe "B*eps" (0 and 3) or "B"; every master uses "amp".
TEST_F(ObservableEdits, ConstantEditsResimulateTheMastersThatUseIt) {
    for (int i = 0; i < 5; i++) master({(i == 0 || i == 3) ? "amp*B*eps" : "amp*B"});
    kSystem.addSeriesExperiment(1, 0, 0, 0);
    finish();
    // Finds the number by which the handler knows a constant: its position among the PI_OBS_CONST
    // entries of mixing step 0, not its index in paramInfo. Entries of other types or steps are
    // skipped without being counted. The result is -1 if there is no such constant.
    auto indexOf = [](const char* name) {
        int k = 0;
        for (size_t i = 0; i < kSystem.paramInfo.size(); i++) {
            KineticParameterInfo& p = kSystem.paramInfo[i];
            if (p.type != KineticParameterInfo::PI_OBS_CONST || p.mixstep != 0) continue;
            if (!strcmp(p.name, name)) return k;
            k++;
        }
        return -1;
    };
    // Both lookups are checked first, since -1 as "index" would make the handler calls below
    // meaningless.
    ASSERT_GE(indexOf("eps"), 0);
    ASSERT_GE(indexOf("amp"), 0);
    ZHashTable msg;
    msg.putI("index", indexOf("eps"));
    // A finished edit of "eps" queues one message for each master that uses it, here 0 and 3, in
    // list order.
    msg.putI("twiddle", 0);
    msg.putD("val", 2);
    handleKin_ObsConstValueEdit(&msg);
    // The slave of master 1 comes last in the list and is no master of its own.
    EXPECT_EQ(takeQueued(), (std::vector<std::string>{"Kin_ExpValueEdited exp=0", "Kin_ExpValueEdited exp=3"}));
    msg.putI("index", indexOf("amp"));
    // While a value is being twiddled and all masters use it, a single message for all of them
    // replaces the five separate ones.
    msg.putI("twiddle", 1);
    handleKin_ObsConstValueEdit(&msg);
    EXPECT_EQ(takeQueued(), (std::vector<std::string>{"Kin_ExpValueTwiddled allExperiments=1"}));
}

// Builds the observables section into a bare panel, without the rest of the editor. The model must
// be complete before build(), which reads its observables and constants.
class ObservablesSection : public ObservableEdits {
  protected:
    ZUI* section = nullptr;
    void build(int index) {
        section = place("ZUIPanel", "section", 0, 0, 400, 600);
        observablesSectionCreate(kSystem.experiments.vec[index], index, section);
    }
    // Texts of the section's subheaders and the rows' check names, in order.
    std::vector<std::string> outline() {
        // Walks the direct children and tells them apart by style. A row is represented by its
        // first grandchild, the check widget, whose name ends in experiment and slot; the other
        // children, such as closing lines, are skipped.
        std::vector<std::string> out;
        for (ZUI* c = section->headChild; c; c = c->nextSibling) {
            if (c->isS("style", "styleSubheader")) out.push_back(c->getS("text", ""));
            if (c->isS("style", "styleRepoDataDragAccept")) out.push_back(c->headChild->headChild->name);
        }
        return out;
    }
    static ZUI* named(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }
};

TEST_F(ObservablesSection, TwoObservablesGiveThreeRowsTheLastEmpty) {
    master({"A", "B"});
    finish();
    build(0);
    EXPECT_EQ(outline(), (std::vector<std::string>{"Observables", "Kin_ExperimentObservablesCheck0_0",
                                                   "Kin_ExperimentObservablesCheck0_1",
                                                   "Kin_ExperimentObservablesCheck0_2"}));
    EXPECT_EQ(std::string(named("Kin_ExperimentObservablesEdit0_1")->getS("text", "")), "B");
    EXPECT_EQ(std::string(named("Kin_ExperimentObservablesEdit0_2")->getS("text", "")), "");
    // The empty row has no observable that could be fitted, so its button is disabled while the
    // one of row 1 is not.
    EXPECT_EQ(named("Exp0Obs2aFit")->getI("disabled", 0), 1);
    EXPECT_EQ(named("Exp0Obs1aFit")->getI("disabled", 0), 0);
    // The label counts from one, the widget name from zero: slot 1 is "S2".
    EXPECT_EQ(std::string(named("Kin_ExperimentObservablesCheck0_1")->getS("text", "")), "S2");
    // Tab leads from the last filled row to the empty one, so a further observable can be typed
    // straight away.
    EXPECT_EQ(std::string(named("Kin_ExperimentObservablesEdit0_1")->getS("tabToZUI", "")),
              "Kin_ExperimentObservablesEdit0_2");
}

TEST_F(ObservablesSection, SvdObservablesComeLastUnderTheirHeadingWithoutAnEmptyRow) {
    // The slots run from 0 to 4 across both headings, so a row's number remains its position in
    // the experiment's list. Five observables give five rows: nothing is named with slot 5. The
    // svd_ factors are constants, so the section for those follows at the end.
    master({"A", "B", "A+B", "svd_1*A", "svd_2*B"});
    finish();
    build(0);
    EXPECT_EQ(outline(),
              (std::vector<std::string>{"Observables", "Kin_ExperimentObservablesCheck0_0",
                                        "Kin_ExperimentObservablesCheck0_1", "Kin_ExperimentObservablesCheck0_2",
                                        "SVD-Fit Observables", "Kin_ExperimentObservablesCheck0_3",
                                        "Kin_ExperimentObservablesCheck0_4", "Observable Constants"}));
}

TEST_F(ObservablesSection, ConstantFieldsAllowNegativesOnlyForOffsets) {
    master({"amp*B + offset_1a"});
    finish();
    build(0);
    int seen = 0;
    // A std::function because the lambda calls itself for nested panels. An ASSERT inside it
    // leaves just the current call, not the test.
    std::function<void(ZUI*)> visit = [&](ZUI* z) {
        for (ZUI* c = z->headChild; c; c = c->nextSibling) {
            // This key picks out the fields of the constants. The parameter behind a field is
            // found by the address it is bound to, as its name is needed to tell which range
            // applies.
            if (c->has("valSource")) {
                KineticParameterInfo* p = nullptr;
                for (size_t i = 0; i < kSystem.paramInfo.size(); i++)
                    if (&kSystem.paramInfo[i].value == static_cast<ZUIVar*>(c)->boundAddress()) p = &kSystem.paramInfo[i];
                ASSERT_NE(p, nullptr);
                bool offset = !strncmp(p->name, "offset_", 7);
                EXPECT_EQ(c->getD("rangeLow"), offset ? -1e15 : 0.0) << p->name;
                EXPECT_EQ(c->getD("rangeHigh"), 1e15) << p->name;
                seen++;
            }
            visit(c);
        }
    };
    visit(section);
    // "amp" and "offset_1a". Without this count the test would pass if no field were found at all.
    EXPECT_EQ(seen, 2);
}

TEST_F(ObservablesSection, HidingTheOptionsOfARowNoLongerBuiltDoesNothing) {
    master({"A"});
    finish();
    ZHashTable msg;
    // No section has been built yet and the experiment has one observable, so there is no widget
    // for row 7; the handler must return without touching one.
    msg.putI("which", 7);
    handleKin_HideObservableOptions(&msg);
    build(0);
    ZUI* fit = named("Exp0Obs0aFit");
    // Puts the button in the state it has while the options are open. Hiding must restore both its
    // text and the message that opens them again.
    fit->putS("text", "Back");
    msg.putI("which", 0);
    handleKin_HideObservableOptions(&msg);
    EXPECT_EQ(std::string(fit->getS("text", "")), "aFit");
    EXPECT_EQ(std::string(fit->getS("sendMsg", "")), "type=Kin_ShowObservableOptions which=0");
}

TEST_F(ObservableEdits, UnplottingWithItsOptionsOpenQueuesTheHideAndThePlotOffChangesNothing) {
    TevrolExperiment* e = master({"A", "B"});
    finish();
    // The panel is visible and belongs to row 1, the row unplotted below. That is what makes the
    // handler queue a hide.
    ZUI* options = place("ZUIPanel", "observableOptionsPanel", 0, 0, 10, 10);
    options->putI("hidden", 0);
    options->putI("whichObservable", 1);
    e->viewInfo.putI("displayObservableSSE", 0);
    takeQueued();
    ZHashTable msg;
    msg.putI("which", 1);
    msg.putI("selected", 0);
    // While the experiment's plot is off the handler leaves the row's flag alone. The key must
    // stay absent, not become 0, and nothing is queued.
    e->viewInfo.putI("expPlot", 0);
    handleKin_ObservablePlotCheckChanged(&msg);
    EXPECT_FALSE(e->viewInfo.has("obs1-plot"));
    EXPECT_TRUE(takeQueued().empty());
    e->viewInfo.putI("expPlot", 1);
    // The identical message now takes effect: the flag is stored, the model marked dirty and the
    // open options hidden, in this order.
    handleKin_ObservablePlotCheckChanged(&msg);
    EXPECT_EQ(e->viewInfo.getI("obs1-plot", -1), 0);
    EXPECT_EQ(takeQueued(), (std::vector<std::string>{"Kin_ModelDirty exp=0", "Kin_HideObservableOptions"}));
    // The same state again is no change.
    handleKin_ObservablePlotCheckChanged(&msg);
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(ObservableEdits, TheDefaultColourIsStoredAsZeroAndANearbyOneAsItself) {
    TevrolExperiment* e = master({"A", "B"});
    finish();
    FVec4 standard;
    // The default depends on the slot, so it is fetched for slot 1, the one edited below.
    getPlotColorFVec4(1, standard, 1, 0);
    struct Case { float dr; bool stored; };
    for (Case c : {Case{0.0f, false}, Case{0.02f, true}}) {
        ZHashTable msg;
        msg.putI("which", 1);
        // Shifts red towards the middle so that it stays between 0 and 1: 0.9 would become 0.88
        // and 0.1 would become 0.12. A shift of 0.02 is about five steps of an 8-bit channel,
        // enough to count as another colour.
        float r = standard.x > 0.5f ? standard.x - c.dr : standard.x + c.dr;
        msg.putD("r", r);
        msg.putD("g", standard.y);
        msg.putD("b", standard.z);
        msg.putD("a", 1.0);
        handleKin_ObservableSetColor(&msg);
        int packed = zRGBAF_to_RGBAI(r, standard.y, standard.z, 1.0f);
        // The default of -1 keeps a stored 0 apart from a missing key. In the second pass the
        // packed colour replaces the 0 of the first.
        EXPECT_EQ(e->viewInfo.getI("obs1-color", -1), c.stored ? packed : 0) << c.dr;
    }
}

TEST_F(ObservableEdits, ExtinctionFactorsThatAreNotThereAreNotRemoved) {
    TevrolExperiment* e = master({"A"});
    finish();
    ZHashTable msg;
    msg.putI("exp", 0);
    msg.putI("obs", 0);
    // The expression has no extinction factors, so it must stay as written, and with no change
    // there is no message either.
    handleKin_RemoveExtCoefsFromObs(&msg);
    EXPECT_EQ(expressions(e), std::vector<std::string>{"A"});
    EXPECT_TRUE(takeQueued().empty());
}

TEST_F(ObservablesSection, OptionsOpenForARowSitUnderItBehindABackButton) {
    master({"A", "B", "A+B"});
    finish();
    ZUI* options = place("ZUIPanel", "observableOptionsPanel", 0, 0, 10, 10);
    options->putI("hidden", 1);
    ZHashTable msg;
    // The handler notes the row in the panel and asks for a rebuild by message. Nothing processes
    // the queue here, so the test shows the panel and builds the section itself.
    msg.putI("which", 2);
    handleKin_ShowObservableOptions(&msg);
    std::vector<std::string> q = takeQueued();
    EXPECT_EQ(countOf(q, "Kin_ExpViewRebuild"), 1);
    EXPECT_EQ(options->getI("whichObservable", -1), 2);
    options->putI("hidden", 0);
    build(0);
    // The build takes the existing panel, created outside the section, in among its rows. The row
    // whose number it holds gets the "Back" button; the others keep "aFit".
    EXPECT_EQ(options->parent, section);
    EXPECT_EQ(std::string(named("Exp0Obs2aFit")->getS("text", "")), "Back");
    EXPECT_EQ(std::string(named("Exp0Obs1aFit")->getS("text", "")), "aFit");
    // Under row 2: after its editor's row, before its closing line.
    ZUI* after = options->nextSibling;
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getI("lineEmbossed", 0), 1);
}

TEST(ExperimentLegend, Texts) {
    // A pair of equal counts is written once, a differing pair as "low,high". Simulation and data
    // are treated separately, so one can be a pair while the other is a single number.
    EXPECT_EQ(legendPointsText(1, 500, 500, 200, 200), "sim=500 data=200");
    EXPECT_EQ(legendPointsText(3, 400, 500, 200, 200), "sim=400,500 data=200");
    EXPECT_EQ(legendPointsText(3, 400, 500, 100, 200), "sim=400,500 data=100,200");
    EXPECT_EQ(legendChi2Text(0.5, 2, "Sigma"), "Chi2=0.5 (w=2) Sigma");
    // A weight of 1 changes nothing and is left out.
    EXPECT_EQ(legendChi2Text(0.5, 1, "Sigma"), "Chi2=0.5 Sigma");
    // The value is cut to three significant digits, 0.012345 to 0.0123. Before it stands the
    // number or the expression where one is given; with neither, the brackets hold the value
    // alone.
    EXPECT_EQ(legendObservableText(2, 2, nullptr, 0.012345), "[2,0.0123]");
    EXPECT_EQ(legendObservableText(1, 0, "A+B", 0.012345), "[A+B,0.0123]");
    EXPECT_EQ(legendObservableText(1, 0, nullptr, 0.012345), "[0.0123]");
}

TEST(ObservableHandlers, AreRegisteredForTheirMessageTypes) {
    int count = 0;
    const ExperimentEditorMessage* table = experimentEditorMessages(count);
    // Adds one for each entry with the right type and handler. A type that is missing or bound to
    // another handler lowers the sum, and a matching entry listed twice raises it, so the total
    // must be exactly the eight types looked up.
    int found = 0;
    for (int i = 0; i < count; i++) {
        if (!strcmp(table[i].type, "Kin_ObservableExpressionChanged"))
            found += table[i].handler == handleKin_ObservableExpressionChanged;
        if (!strcmp(table[i].type, "Kin_ObsConstValueEdit")) found += table[i].handler == handleKin_ObsConstValueEdit;
        if (!strcmp(table[i].type, "Kin_ObservablePlotCheckChanged"))
            found += table[i].handler == handleKin_ObservablePlotCheckChanged;
        if (!strcmp(table[i].type, "Kin_ObservableSetColor")) found += table[i].handler == handleKin_ObservableSetColor;
        if (!strcmp(table[i].type, "Kin_CreateExtCoefsForObs"))
            found += table[i].handler == handleKin_CreateExtCoefsForObs;
        if (!strcmp(table[i].type, "Kin_RemoveExtCoefsFromObs"))
            found += table[i].handler == handleKin_RemoveExtCoefsFromObs;
        if (!strcmp(table[i].type, "Kin_ShowObservableOptions"))
            found += table[i].handler == handleKin_ShowObservableOptions;
        if (!strcmp(table[i].type, "Kin_HideObservableOptions"))
            found += table[i].handler == handleKin_HideObservableOptions;
    }
    EXPECT_EQ(found, 8);
}

}  // namespace

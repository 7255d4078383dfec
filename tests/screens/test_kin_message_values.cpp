// Every registered message with unusable values, sent to a program holding a project:
// a value out of what a handler can use is ignored with a trace line, never an assertion,
// and the project still saves and reopens to the same bytes.
//
// The project has experiments, observables and repository data but no model fit and no
// DuvAvovi result: those carry state of their own through a save and reopen, which is not
// what this test is about.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "filedialog_native.h"
#include "kin_loadsave.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

// Types not sent, each with the reason.
const std::map<std::string, const char*> kNotSent = {
    {"default", "the dispatcher's hook that sees every message, not a message type"},
    {"QuitApp", "ends the program"},
    {"Kin_Shutdown", "ends the program"},
    {"PluginChange", "replaces the running plug-in by design"},
    {"Kin_NewProject", "replaces the project by design"},
    {"Kin_ClearModel", "replaces the project by design"},
    {"Kin_Autotest", "runs fits and searches and ends the program by design"},
    {"Kin_AutotestMultipleFitters", "runs fits and searches by design"},
    {"Kin_AutotestRepeatDuvavovi", "runs searches by design"},
    {"Kin_AutotestStartCheck", "steps the automatic run, which fits and searches by design"},
    {"Kin_AutotestFitEndCheck", "steps the automatic run, which fits and searches by design"},
    {"Kin_AutotestDuvAvoviEndCheck", "steps the automatic run, which fits and searches by design"},
};

// The keys handlers read as numbers: indices, counts, selections, modes, ranges, positions.
// Flags and texts are left out: a flag set to anything is a flag set, not a bad value.
const char* const kNumberKeys[] = {
    "val",      "which",     "exp",       "index",      "i",          "n",        "count",
    "step",     "mode",      "row",       "col",        "listScroll", "domain",   "param",
    "obs",      "repo",      "repoId",    "id",         "dataId",     "expId",    "expIndex",
    "expNum",   "experimentIndex",        "ei",         "eIndex",     "fromExp",  "mixstep",
    "ic",       "ligand",    "selected",  "listItem",   "itemId",     "fsId",     "tcId",
    "parentId", "x",         "y",         "localX",     "localY",     "r",        "g",
    "b",        "a",         "w",         "h",          "l",          "m",        "s",
    "v",        "start",     "end",       "min",        "max",        "steps",    "seriesCount",
    "seriesType", "scale",   "delta",     "oldval",     "plot",       "plotType", "dtype",
    "ctype",    "datatype",  "ntype",     "expType",    "importDataType", "observableIndex",
    "constraint", "wavelength", "gridsample", "gen",    "dim3",       "colorI",   "trial",
    "listGeneration", "ms",  "it",        "ex",
};

// Each value is sent in every number key at once; the bare message has none of them. The
// values between a check box's 1 and the int range's end are the ones handlers stored as
// given, which the file then read back changed.
const char* const kPoisons[] = {"-1", "2", "10", "65535", "2147483647", "4294967296", "1e300", "nan"};

std::vector<std::string> registeredTypes() {
    std::vector<std::string> types;
    ZHashTable* table = zMsgDispatchInstructions;
    for (int i = 0; table && i < table->size; i++) {
        const char* key = table->getKey(i);
        if (key) types.push_back(key);
    }
    return types;
}

std::string poisoned(const std::string& type, const char* value) {
    std::string text = "type=" + type;
    for (const char* key : kNumberKeys) text += std::string(" ") + key + "=" + value;
    return text;
}

// What the user would do with boxes left open: close them, topmost first, so that a long
// run of refusals never piles up more modal boxes than the stack holds. Hidden, not killed:
// some dialogs are the layout's own and opened again later.
void closeModalBoxes(ScreenHarness& screen) {
    for (int guard = 0; ZUI::modalStackTop > 0 && guard < 64; guard++) {
        ZUI* top = ZUI::modalStack[ZUI::modalStackTop - 1];
        if (!top || !top->name) break;
        screen.send("type=zuiDialogClose die=0 dialogName='%s'", escapeQuotes(top->name, 1));
        screen.settle();
    }
}

std::string saved(ScreenHarness& screen, const char* name) {
    std::string path = screen.dir.file(name);
    EXPECT_EQ(modelSave(path.c_str()), 1) << name;
    return readAll(path);
}

// Where two byte strings part, with the bytes from there on in hex, for the failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    std::string out = std::to_string(i) + ":";
    for (const std::string* s : {&a, &b}) {
        out += "\n ";
        for (size_t k = i; k < s->size() && k < i + 48; k++) {
            char hex[4];
            snprintf(hex, sizeof hex, " %02x", (unsigned char)(*s)[k]);
            out += hex;
        }
    }
    return out;
}

}  // namespace

TEST_F(ScreenTest, EveryMessageWithBadValuesLeavesTheProjectIntact) {
    // Every file panel a message opens answers cancel.
    setenv(FILE_PANEL_ANSWER_VARIABLE, "", 1);
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    screen.send("type=Kin_ModelDirty exp=-1");
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
    std::string fixture = screen.dir.file("fixture.mec");
    ASSERT_EQ(modelSave(fixture.c_str()), 1);

    std::vector<std::string> types = registeredTypes();
    ASSERT_GT(types.size(), 150u);  // the registry as the program has it, not an empty table
    int sent = 0;
    for (const std::string& type : types) {
        if (kNotSent.count(type)) continue;
        printf("sending %s\n", type.c_str());
        fflush(stdout);
        screen.send("type=%s", type.c_str());
        for (const char* value : kPoisons) screen.send("%s", poisoned(type, value).c_str());
        screen.settle(10);
        closeModalBoxes(screen);
        // A message that adds experiments or data (as some do with any value) would make
        // every later one slower: the project goes back to its start when it has grown.
        if (kSystem.experiments.count != 2 || projectData.traces.count != 1) {
            screen.send("type=Kin_Open filespec='%s'", escapeQuotes(fixture.c_str(), 1));
            screen.settle(10);
        }
        sent++;
    }
    EXPECT_EQ(sent + (int)kNotSent.size(), (int)types.size()) << "a type named as not sent is not registered";
    ASSERT_TRUE(screen.settle());
    closeModalBoxes(screen);

    // The project as it now stands survives a save and a reopen byte for byte. A project
    // records the file it was opened from or last saved to: saved twice as the user saves, the
    // file records its own name, as the reopened project does.
    std::string path = screen.dir.file("after.mec");
    for (int twice = 0; twice < 2; twice++) {
        screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
        ASSERT_TRUE(screen.settle());
    }
    std::string first = readAll(path);
    ASSERT_FALSE(first.empty());
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    std::string a = first, b = saved(screen, "reopened.mec");
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                        << firstDifference(a, b);
    EXPECT_GT(kSystem.experiments.count, 0);
    unsetenv(FILE_PANEL_ANSWER_VARIABLE);
}

// The values that ended the program before, each refused with its trace line, leaving the
// project as it was, byte for byte.
TEST_F(ScreenTest, ValuesOutOfRangeAreRefusedWithATraceNamingThem) {
    struct Case {
        const char* msg;
        const char* traced;
    } cases[] = {
        {"type=Kin_PerformModelFit", "Kin_PerformModelFit: domain=0 (missing) out of range [1, 2]"},
        {"type=Kin_PerformModelFit domain=3", "Kin_PerformModelFit: domain=3 out of range [1, 2]"},
        {"type=Kin_ObsConstValueEdit", "Kin_ObsConstValueEdit: index=-1 (missing) out of range"},
        {"type=Kin_ObsConstValueEdit index=0", "Kin_ObsConstValueEdit: index=0 out of range [0, -1]"},
        {"type=Kin_CreateExtCoefsForObs exp=3 obs=0", "Kin_CreateExtCoefsForObs: exp=3 out of range [0, 2]"},
        {"type=Kin_RemoveExtCoefsFromObs exp=-5 obs=0", "Kin_RemoveExtCoefsFromObs: exp=-5 out of range [0, 2]"},
        {"type=Kin_duvavoviViewMode cmd=DisplayLayout mode=4", "Kin_duvavoviViewMode: mode=4 out of range [-1, 3]"},
        {"type=Kin_UpdateProjectDataList listScroll=2147483647",
         "Kin_UpdateProjectDataList: listScroll=2147483647 out of range [0, 1000000]"},
        {"type=Kin_ApplyOffsetFactor exp=2147483647", "Kin_ApplyOffsetFactor: exp=2147483647 out of range [0, 2]"},
        {"type=Kin_ObservableSetColor which=0 r=nan", "Kin_ObservableSetColor: r=nan out of range [0, 1]"},
        {"type=Kin_ObservablePlotCheckChanged which=1 selected=0",
         "Kin_ObservablePlotCheckChanged: which=1 out of range [0, 0]"},
        {"type=Kin_ShowObservableOptions which=-1", "Kin_ShowObservableOptions: which=-1 out of range [0, 0]"},
        // A check box stores 0 or 1, a tuning value its range.
        {"type=Kin_PlotStdErrBoundsFits val=10", "Kin_PlotStdErrBoundsFits: val=10 out of range [0, 1]"},
        {"type=Kin_PlotDuvavoviBoundingFits val=2", "Kin_PlotDuvavoviBoundingFits: val=2 out of range [0, 1]"},
        {"type=Kin_duvavoviNonRateParams val=2", "Kin_duvavoviNonRateParams: val=2 out of range [0, 1]"},
        {"type=Kin_ExcludeFromGlobalFits val=2", "Kin_ExcludeFromGlobalFits: val=2 out of range [0, 1]"},
        {"type=Kin_RealtimeSimulation val=65535", "Kin_RealtimeSimulation: val=65535 out of range [0, 1]"},
        {"type=Kin_ExperimentPlotCheck expNum=0 selected=2",
         "Kin_ExperimentPlotCheck: selected=2 out of range [0, 1]"},
        {"type=Kin_UpdateColorBoundaries val=4294967296",
         "Kin_UpdateColorBoundaries: val=4294967296 out of range [0.001, "},
        {"type=Kin_UpdateColorBoundaries val=1", "Kin_UpdateColorBoundaries: val=1 out of range [0.001, "},
    };
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    screen.send("type=Kin_ModelDirty exp=-1");
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
    std::string before = saved(screen, "before.mec");
    for (const Case& c : cases) {
        screen.send("%s", c.msg);
        ASSERT_TRUE(screen.settle()) << c.msg;
        EXPECT_NE(screen.traceLog().find(c.traced), std::string::npos) << c.msg;
    }
    EXPECT_EQ(saved(screen, "after.mec"), before);

    // With no experiment there is none selected: the handlers of the selected one refuse.
    buildModel(0, false);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    ASSERT_LT(experimentSelected, 0);
    for (const char* type : {"Kin_ObservableSetColor", "Kin_ObservablePlotCheckChanged", "Kin_ShowObservableOptions",
                             "Kin_ObservableEditColor", "Kin_ObservableExpressionChanged"}) {
        screen.send("type=%s which=0 text=B", type);
        ASSERT_TRUE(screen.settle()) << type;
        EXPECT_NE(screen.traceLog().find(std::string(type) + ": no experiment selected; ignored"), std::string::npos)
            << type;
    }
}

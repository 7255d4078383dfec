// Damaged project files through the program's own open: project files the program saved,
// holding every kind of content (a titration, a series, fits, DuvAvovi results with a
// scatter plot, repository collections), each with one kind of damage: repeated ids of the
// records that name widgets or link records, counters at or below stored ids or at the
// int range's end, values of other types, counts past their bounds, selections and kinds
// that contradict the record. Each file opens (and then takes the edits that once ended
// the program: every experiment's editor, new steps and experiments, a new scatter plot,
// a save that reopens) or is refused with a box that names why; the program never ends,
// and a refused open leaves the open project's bytes as they were.
//
// CI runs the table below. KIN_DAMAGE_SWEEP=1 adds a sweep by hand: every int word of the
// file that holds a small number is set in turn to huge, negative, -1 and 0, and every
// stored number to values no measurement gives; KIN_DAMAGE_FOLDER=dir opens every file
// of a folder instead (a fuzzer's kept inputs).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../kin/full_seed_parts.h"
#include "_kin.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_ui_names.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_project_files.h"
#include "zmsg.h"
#include "zui.h"

using screentest::firstDifference;
using screentest::sendFile;
using screentest::takeFileErrorBox;

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

// The experiment index of the titration master, of the plain experiment, of the series
// master (built by buildProject).
const int kSeriesMaster = 0, kTitration = 2, kPlain = 4;

// The full seed's project (a series, fits, the last model fit, DuvAvovi results with a
// scatter plot, two collections) with a titration and a plain experiment added, built in
// the live model.
void buildProject() {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(fullseed::buildFullProject(), 1);
    ASSERT_EQ(kSystem.experiments.count, 2);
    TevrolExperiment* t = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    t->observableInstructions.add(strdup("B"));
    t->mixstepSetDuration(0, 3);
    t->viewInfo.putI("isEquilibrium", 1);
    t->viewInfo.putD("eqStart", 0.1);
    t->viewInfo.putD("eqEnd", 10);
    t->viewInfo.putI("eqSteps", 5);
    ASSERT_NE(kSystem.addSeriesExperiment(kTitration, kSystem.reagentFindByName("A"), 0, 0), nullptr);
    TevrolExperiment* plain = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    plain->observableInstructions.add(strdup("C"));
    plain->mixstepSetDuration(0, 3);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    ASSERT_EQ(kSystem.experiments.count, 5);
    ASSERT_TRUE(kSystem.experiments.vec[kPlain]->isMaster());
    ASSERT_EQ(projectData.collections.count, 2);
    ASSERT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 1);
}

int plotId(int i) { return gDuvAvoviData.duvAvoviPlots.plots.vec[i]->properties.getI("id", -1); }
int collectionId(int i) { return projectData.collections.vec[i]->properties.getI("id", -1); }

// Every id that names a widget or links records is unique in the live project.
void expectIdsUnique() {
    std::set<int> experiments, traces, collections, plots;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        EXPECT_TRUE(experiments.insert(e->id).second) << "experiment id " << e->id;
        std::set<int> steps;
        for (int m = 0; m < e->mixstepCount; m++)
            EXPECT_TRUE(steps.insert(e->mixsteps[m].id).second) << "experiment " << i << " step id " << e->mixsteps[m].id;
        EXPECT_GE(e->nextMixstepId, 0);
    }
    EXPECT_GE(kSystem.nextExperimentId, 0);
    for (int i = 0; i < projectData.traces.count; i++)
        EXPECT_TRUE(traces.insert(projectData.traces.vec[i]->attributes.getI("id", -1)).second);
    for (int i = 0; i < projectData.collections.count; i++) EXPECT_TRUE(collections.insert(collectionId(i)).second);
    for (int i = 0; i < gDuvAvoviData.duvAvoviPlots.plots.count; i++)
        EXPECT_TRUE(plots.insert(plotId(i)).second) << "plot id " << plotId(i);
}

// The edits that once ended the program on such a project: every experiment's editor,
// new mixing steps, a step made the fit window, a new experiment, a new scatter plot.
void editOpenedProject(ScreenHarness& screen) {
    for (int i = 0; i < kSystem.experiments.count; i++) screen.send("type=Kin_ExperimentSelect expNum=%d", i);
    ASSERT_TRUE(screen.settle());
    for (int i : {kTitration, kPlain}) {
        screen.send("type=Kin_ExperimentSelect expNum=%d", i);
        screen.send("type=Kin_NewMixingStep");
        screen.send("type=Kin_NewMixingStep");
        screen.send("type=Kin_MixstepDomain val=1");
    }
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_NewExperiment");
    ASSERT_TRUE(screen.settle());
    const char* names[] = {"k+1", "k-1", "k+2"};
    for (int k = 0; k < 3; k++) {
        ZUI* field = screen.widget(kinWidgetName("scatterParam", k + 1).c_str());
        ASSERT_NE(field, nullptr);
        field->putS("text", names[k]);
    }
    int plots = gDuvAvoviData.duvAvoviPlots.plots.count;
    screen.send("type=Kin_GenParamScatterPlot");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, plots + 1);
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(screen.widget(kinWidgetName("Kin_DuvavoviPlotPanel_", plotId(plots)).c_str()), nullptr);
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
}

struct Damage {
    const char* what;
    std::function<void()> apply;  // on the built project, before its save
    const char* refusal;          // what the box names; null when the file opens
    std::function<void()> check;  // after an open, before the edits; may be empty
    bool edit = true;             // the edits that once ended the program follow the open
};

std::vector<Damage> damages() {
    auto exp = [](int i) { return kSystem.experiments.vec[i]; };
    return {
        // Refused: the records cannot be told apart, or the kind contradicts the record.
        {"two collections with one id",
         [] { projectData.collections.vec[1]->properties.putI("id", collectionId(0)); },
         "two collections with id", {}},
        {"two traces with one id",
         [] { projectData.traces.vec[1]->attributes.putI("id", projectData.traces.vec[0]->attributes.getI("id", -1)); },
         "two traces with id", {}},
        {"titration points past their bound", [exp] { exp(kTitration)->viewInfo.putI("eqSteps", 5000); },
         "\"eqSteps\"", {}},
        {"a titration's points as a word", [exp] { exp(kTitration)->viewInfo.putS("eqSteps", "many"); },
         "\"eqSteps\"", {}},
        {"the repository counter at the int range's end", [] { projectData.nextId = INT_MAX; }, "beyond 2147483646",
         {}},
        {"a trace id at the int range's end", [] { projectData.traces.vec[0]->attributes.putI("id", INT_MAX); },
         "beyond 2147483646", {}},
        {"two mixing steps with one id",
         [exp] {
             exp(kPlain)->newMixstep(nullptr, 1, 1);
             exp(kPlain)->mixsteps[1].id = exp(kPlain)->mixsteps[0].id;
         },
         "Two mixing steps", {}},
        {"a fit step below -1", [exp] { exp(kPlain)->mixstepDomain = -5; }, "below -1", {}},
        // -1 names no master: a master holding it took every master for its series.
        {"an experiment id of -1", [exp] { exp(kPlain)->id = -1; }, "has the id -1", {}},
        {"a DuvAvovi plot's values as floats",
         [] {
             ZMat& m = gDuvAvoviData.duvAvoviPlots.plots.vec[0]->values;
             ZMat floats;
             floats.alloc(m.rows, m.cols, zmatF32);
             m.copy(floats);
         },
         "DuvAvovi plot holds values", {}},
        {"a switch as a word", [exp] { exp(kSeriesMaster)->viewInfo.putS("plotLogX", "maybe"); }, "\"plotLogX\"",
         {}},
        {"a DuvAvovi switch as a word", [] { gDuvAvoviData.settings.putS("enabled", "maybe"); }, "\"enabled\"", {}},

        // Opened: renumbered, raised or repaired.
        {"two scatter plots with one id",
         [] {
             char a[] = "k+1", b[] = "k-1", c[] = "k+2";
             char* names[3] = {a, b, c};
             gDuvAvoviData.newScatterPlot(0.5, names)->properties.putI("id", plotId(0));
         },
         nullptr, [] { EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 2); }},
        {"counters at or below stored ids",
         [exp] {
             gDuvAvoviData.duvAvoviPlots.plots.vec[0]->properties.putI("id", 6);
             gDuvAvoviData.duvAvoviPlots.nextId = 2;
             kSystem.nextExperimentId = 1;
             exp(kPlain)->mixsteps[0].id = 9;
             exp(kPlain)->nextMixstepId = 3;
         },
         nullptr,
         [exp] {
             EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.nextId, 7);
             EXPECT_GT(kSystem.nextExperimentId, exp(kPlain)->id);
             EXPECT_EQ(exp(kPlain)->nextMixstepId, 10);
         }},
        {"every counter at the int range's end",
         [exp] {
             gDuvAvoviData.duvAvoviPlots.nextId = INT_MAX;
             kSystem.nextExperimentId = INT_MAX;
             exp(kPlain)->nextMixstepId = INT_MAX;
             exp(kTitration)->nextMixstepId = INT_MAX;
         },
         nullptr, {}},
        {"a step selection of -5",
         [exp] {
             exp(kPlain)->viewInfo.putI("mixstepSelected", -5);
             exp(kTitration)->viewInfo.putI("mixstepSelected", -5);
         },
         nullptr, [exp] { EXPECT_EQ(exp(kPlain)->viewInfo.getI("mixstepSelected", -9), 0); }},
        {"a DuvAvovi plot without a name",
         [] { gDuvAvoviData.duvAvoviPlots.plots.vec[0]->properties.putS("name", nullptr); }, nullptr,
         [] { EXPECT_STREQ(gDuvAvoviData.duvAvoviPlots.plots.vec[0]->properties.getS("name", "?"), ""); }},
        {"a collection without an id", [] { projectData.collections.vec[1]->properties.putS("id", nullptr); },
         nullptr, [] { EXPECT_GE(collectionId(1), 0); }, false},
        {"a plain master marked as a titration", [exp] { exp(kPlain)->viewInfo.putI("isEquilibrium", 1); },
         nullptr, [exp] { EXPECT_FALSE(exp(kPlain)->viewInfo.has("isEquilibrium")); }},
        {"a plain master marked as a pulse-chase", [exp] { exp(kPlain)->viewInfo.putI("isPulseChase", 1); },
         nullptr, [exp] { EXPECT_FALSE(exp(kPlain)->viewInfo.has("isPulseChase")); }, false},
        {"a switch as a number", [exp] { exp(kSeriesMaster)->viewInfo.putD("plotLogX", 1.0); }, nullptr, {}, false},
        // Opened, as typed values out of range are not: the user sees the step's time and
        // can type another; its run fails at once instead of stepping for ever.
        {"steps that last for ever",
         [exp] {
             exp(kTitration)->mixstepSetDuration(0, HUGE_VAL);
             exp(kPlain)->mixstepSetDuration(0, HUGE_VAL);
         },
         nullptr,
         [exp] {
             EXPECT_TRUE(std::isinf(exp(kPlain)->mixsteps[0].duration));
             EXPECT_EQ(exp(kPlain)->viewInfo.getI("simulationFailed", 0), 1);
         }},
        {"a series member naming no master",
         [exp] {
             ASSERT_EQ(exp(kSeriesMaster + 1)->slaveToExperimentId, exp(kSeriesMaster)->id);
             exp(kSeriesMaster + 1)->slaveToExperimentId = 99999;
         },
         nullptr,
         [exp] {
             EXPECT_TRUE(exp(kSeriesMaster + 1)->isMaster());
             EXPECT_EQ(exp(kSeriesMaster)->seriesCount(1), 1);
         }},
        // Traces and collections take ids from one counter, but every link and widget name
        // says which kind it names: a trace and a collection with one id are told apart.
        {"a trace and a collection with one id",
         [] {
             int traceId = projectData.traces.vec[0]->attributes.getI("id", -1);
             projectData.collections.vec[0]->properties.putI("id", traceId);
         },
         nullptr,
         [] {
             int id = projectData.traces.vec[0]->attributes.getI("id", -1);
             EXPECT_EQ(collectionId(0), id);
             EXPECT_EQ(projectData.getTraceFromId(id), projectData.traces.vec[0]);
             EXPECT_EQ(projectData.getTraceCollectionFromId(id), projectData.collections.vec[0]);
         }},
    };
}

// Saves the damaged projects, each built afresh; returns their paths in the table's order.
std::vector<std::string> saveDamaged(ScreenHarness& screen, const std::vector<Damage>& table) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < table.size(); i++) {
        buildProject();
        table[i].apply();
        std::string p = screen.dir.file(("damaged" + std::to_string(i) + ".mec").c_str());
        EXPECT_EQ(modelSave(p.c_str()), 1) << table[i].what;
        paths.push_back(p);
    }
    return paths;
}

// The open project as the user has it: the full project saved, opened with its panels
// built, and saved; its bytes.
std::string openFullProject(ScreenHarness& screen, const std::string& open) {
    buildProject();
    for (const char* type : {"Kin_Save", "Kin_Open", "Kin_Save"}) {
        sendFile(screen, type, open);
        EXPECT_TRUE(screen.settle());
    }
    EXPECT_EQ(takeFileErrorBox(screen), "");
    return readAll(open);
}

// A refused open names why and leaves the open project's bytes as they were.
void expectRefusedAndUnchanged(ScreenHarness& screen, const std::string& path, const char* why,
                               const std::string& open, const std::string& before) {
    sendFile(screen, "Kin_Open", path);
    ASSERT_TRUE(screen.settle());
    std::string box = takeFileErrorBox(screen);
    EXPECT_NE(box.find(why), std::string::npos) << box;
    EXPECT_NE(box.find("The open project is unchanged."), std::string::npos) << box;
    EXPECT_EQ(screen.traceLog().find("could not be put back whole"), std::string::npos);
    sendFile(screen, "Kin_Save", open);
    ASSERT_TRUE(screen.settle());
    std::string after = readAll(open);
    EXPECT_TRUE(before == after) << firstDifference(before, after);
}

}  // namespace

TEST_F(ScreenTest, DamagedProjectFilesOpenOrAreRefusedNamingWhyAndTheOpenProjectStaysAsItWas) {
    ASSERT_TRUE(screen.start());
    std::vector<Damage> table = damages();
    std::vector<std::string> paths = saveDamaged(screen, table);
    std::string open = screen.dir.file("open.mec"), resaved = screen.dir.file("resaved.mec");
    std::string before = openFullProject(screen, open);
    ASSERT_FALSE(before.empty());
    // The refusals first, one after another on the same open project.
    for (size_t i = 0; i < table.size(); i++) {
        if (!table[i].refusal) continue;
        SCOPED_TRACE(table[i].what);
        expectRefusedAndUnchanged(screen, paths[i], table[i].refusal, open, before);
    }
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i].refusal) continue;
        SCOPED_TRACE(table[i].what);
        sendFile(screen, "Kin_Open", paths[i]);
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(takeFileErrorBox(screen), "");
        ASSERT_EQ(kSystem.experiments.count, 5);
        expectIdsUnique();
        if (table[i].check) table[i].check();
        if (table[i].edit) {
            ASSERT_NO_FATAL_FAILURE(editOpenedProject(screen));
        }
        expectIdsUnique();
        // The program opens what it saved.
        sendFile(screen, "Kin_Save", resaved);
        ASSERT_TRUE(screen.settle());
        sendFile(screen, "Kin_Open", resaved);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(takeFileErrorBox(screen), "");
        EXPECT_EQ(kSystem.experiments.count, table[i].edit ? 6 : 5);
        expectIdsUnique();
    }
}

// A refused open while the open project's counters stand at the int range's end (as a
// damaged file could leave them, and the new steps that took free ids) leaves that project
// as it was.
TEST_F(ScreenTest, RefusedOpenLeavesAProjectWhoseCountersStandAtTheEndOfTheIntRangeAsItWas) {
    ASSERT_TRUE(screen.start());
    std::string damaged = screen.dir.file("damaged.mec"), open = screen.dir.file("open.mec");
    buildProject();
    kSystem.experiments.vec[kTitration]->viewInfo.putI("eqSteps", 5000);
    ASSERT_EQ(modelSave(damaged.c_str()), 1);
    std::string before = openFullProject(screen, open);
    KineticExperiment* plain = kSystem.experiments.vec[kPlain];
    plain->nextMixstepId = INT_MAX;
    kSystem.nextExperimentId = INT_MAX;
    gDuvAvoviData.duvAvoviPlots.nextId = INT_MAX;
    screen.send("type=Kin_ExperimentSelect expNum=%d", kPlain);
    screen.send("type=Kin_NewMixingStep");
    screen.send("type=Kin_NewMixingStep");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(plain->mixstepCount, 3);
    sendFile(screen, "Kin_Save", open);
    ASSERT_TRUE(screen.settle());
    before = readAll(open);
    expectRefusedAndUnchanged(screen, damaged, "\"eqSteps\"", open, before);
    expectIdsUnique();
}

// A project whose panels end the program as they are built is not remembered as the last
// one opened: the next start without "-f" (a desktop entry's) opens a new project, not it.
// A stray widget under the name the DuvAvovi plot's panel takes stands in for the fault.
TEST_F(ScreenTest, AProjectThatEndedTheProgramAsItOpenedIsNotOpenedAtTheNextStart) {
    std::string p = screen.dir.file("ends.mec");
    buildProject();
    ASSERT_EQ(modelSave(p.c_str()), 1);
    modelClear(1);
    while (ZHashTable* m = zMsgDequeue()) delete m;
    EXPECT_DEATH(
        {
            screen.start();
            kinMakeWidget("ZUIPanel", nullptr, kinWidgetName("Kin_DuvavoviPlotPanel_", 0));
            fprintf(stderr, "opening\n");
            sendFile(screen, "Kin_Open", p);
            screen.settle();
        },
        "opening.*duplicate name");
    // The options the next start reads do not name it.
    std::string opt = readAll(screen.dir.path + "/home/.kin/dodozudiz.opt");
    EXPECT_EQ(opt.find("ends.mec"), std::string::npos) << opt;
}

namespace {

bool sweepAsked() {
    const char* sweep = getenv("KIN_DAMAGE_SWEEP");
    return sweep && *sweep && strcmp(sweep, "0");
}

size_t sweepStride() {
    const char* strideText = getenv("KIN_DAMAGE_SWEEP_STRIDE");
    return strideText ? (size_t)std::max(1, atoi(strideText)) : 1;
}

// One damage of a word of the file: what it is, and the bytes written over the word.
struct WordDamage {
    std::string what, word;
};
using WordDamages = std::function<std::vector<WordDamage>(const std::string& bytes, size_t at)>;

// Damaged projects opened one after another through the program, each in place of the
// full project: each opens or is refused, the program never ends, and a refusal leaves the
// open project's bytes.
struct DamagedOpens {
    ScreenHarness& screen;
    std::string full, open, damaged, before;
    size_t tried = 0, refused = 0;

    explicit DamagedOpens(ScreenHarness& s)
        : screen(s), full(s.dir.file("full.mec")), open(s.dir.file("open.mec")), damaged(s.dir.file("damaged.mec")) {}

    // Saves the full project and opens it as the user would.
    void start() {
        ASSERT_TRUE(screen.start());
        buildProject();
        ASSERT_EQ(modelSave(full.c_str()), 1);
        before = openFullProject(screen, open);
    }

    void tryBytes(const std::string& bytes, const std::string& what) {
        // Where a sweep stopped by hand goes on from (KIN_DAMAGE_SWEEP_FROM).
        printf("sweep: %s\n", what.c_str());
        fflush(stdout);
        writeFile(damaged, bytes);
        sendFile(screen, "Kin_Open", damaged);
        ASSERT_TRUE(screen.settle()) << what;
        tried++;
        if (takeFileErrorBox(screen).empty()) {
            // Opened: the open project is this one now; the next starts from the full one,
            // opened as the user would (the model is never replaced under its panels).
            sendFile(screen, "Kin_Open", full);
            ASSERT_TRUE(screen.settle());
            sendFile(screen, "Kin_Save", open);
            ASSERT_TRUE(screen.settle());
            before = readAll(open);
            return;
        }
        refused++;
        sendFile(screen, "Kin_Save", open);
        ASSERT_TRUE(screen.settle());
        std::string after = readAll(open);
        ASSERT_TRUE(before == after) << what << ": " << firstDifference(before, after);
    }

    void report() { printf("%zu damaged files opened, %zu of them refused\n", tried, refused); }
};

// Damaged copies of the full project. damages(bytes, at) gives the damages of the word at
// "at", none where it is left alone.
void sweepDamagedWords(ScreenHarness& screen, const WordDamages& damages) {
    DamagedOpens opens(screen);
    opens.start();
    if (::testing::Test::HasFatalFailure()) return;
    std::string bytes = readAll(opens.full);
    const char* fromText = getenv("KIN_DAMAGE_SWEEP_FROM");
    size_t from = fromText ? (size_t)std::max(4, atoi(fromText)) : 4;
    // Where a sweep shared among cores stops (KIN_DAMAGE_SWEEP_TO).
    const char* toText = getenv("KIN_DAMAGE_SWEEP_TO");
    size_t to = toText ? std::min(bytes.size(), (size_t)std::max(0, atoi(toText))) : bytes.size();
    for (size_t at = from; at < to && at + 4 <= bytes.size(); at++) {
        for (const WordDamage& d : damages(bytes, at)) {
            if (at + d.word.size() > bytes.size()) continue;
            std::string b = bytes;
            memcpy(&b[at], d.word.data(), d.word.size());
            opens.tryBytes(b, "byte " + std::to_string(at) + " = " + d.what);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    opens.report();
}

}  // namespace

// By hand (KIN_DAMAGE_SWEEP=1): every int word of the saved full project that holds a small
// number (counts, ids, indices, flags) set in turn to huge, negative, -1 and 0, each opened
// through the program. KIN_DAMAGE_SWEEP_STRIDE=n takes every n-th word; KIN_DAMAGE_SWEEP_FROM=b
// starts at byte b, so that the word a sweep stopped at is tried first, and
// KIN_DAMAGE_SWEEP_TO=b stops before byte b, so that several runs can share the file.
TEST_F(ScreenTest, SweepOfDamagedIntWordsNeverEndsTheProgram) {
    if (!sweepAsked()) GTEST_SKIP() << "set KIN_DAMAGE_SWEEP=1 to run";
    size_t stride = sweepStride(), n = 0;
    sweepDamagedWords(screen, [&](const std::string& b, size_t at) {
        std::vector<WordDamage> damages;
        int32_t v;
        memcpy(&v, &b[at], 4);
        if (v < 1 || v > 64 || n++ % stride) return damages;
        // -1 and 0 are what ids and indices use for none and the first: a small number
        // turned into one of them reads as a valid record of another meaning.
        for (int32_t bad : {INT_MAX, INT_MIN, -2, -1, 0, 1 << 20})
            damages.push_back({std::to_string(bad), std::string((const char*)&bad, 4)});
        return damages;
    });
}

// By hand (KIN_DAMAGE_SWEEP=1), as above for every stored number (a double of the file that
// holds a value as typed: rates, times, concentrations, tolerances, data) set in turn
// to values no measurement gives: not a number, infinities, zero, negative, huge and tiny.
TEST_F(ScreenTest, SweepOfDamagedNumbersNeverEndsTheProgram) {
    if (!sweepAsked()) GTEST_SKIP() << "set KIN_DAMAGE_SWEEP=1 to run";
    size_t stride = sweepStride(), n = 0;
    sweepDamagedWords(screen, [&](const std::string& b, size_t at) {
        std::vector<WordDamage> damages;
        if (at + 8 > b.size()) return damages;
        double v;
        memcpy(&v, &b[at], 8);
        if (!std::isfinite(v) || !(fabs(v) > 1e-12 && fabs(v) < 1e15)) return damages;
        // The values a user types (1, 0.5, 1e-08, 298) have short decimals; eight bytes of text
        // or ints read as a double seldom do, and are left to the int sweep.
        char shortest[32];
        snprintf(shortest, sizeof shortest, "%.6g", v);
        if (fabs(strtod(shortest, nullptr) - v) > 1e-12 * fabs(v) || n++ % stride) return damages;
        const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -1.0, 1e300, 1e-300};
        for (double d : bad) {
            char what[64];
            snprintf(what, sizeof what, "%g (was %g)", d, v);
            damages.push_back({what, std::string((const char*)&d, 8)});
        }
        return damages;
    });
}

// By hand (KIN_DAMAGE_FOLDER=dir): every file of the folder opened through the program as
// the sweeps open theirs. Given the inputs a fuzzer of the project reader kept
// (build-fuzz/corpus/fuzz_project_file after `sh scripts/fuzz.sh long`), what the reader
// takes meets the panels, simulations and saves that follow an open in the program.
TEST_F(ScreenTest, EveryFileOfAFolderOpensOrIsRefusedWithoutEndingTheProgram) {
    const char* folder = getenv("KIN_DAMAGE_FOLDER");
    if (!folder || !*folder) GTEST_SKIP() << "set KIN_DAMAGE_FOLDER to a folder of project files to run";
    std::vector<std::string> files = filesOf(folder);
    ASSERT_FALSE(files.empty()) << "no files in " << folder;
    DamagedOpens opens(screen);
    opens.start();
    if (HasFatalFailure()) return;
    for (const std::string& f : files) {
        opens.tryBytes(readAll(f), f);
        if (HasFatalFailure()) return;
    }
    opens.report();
}

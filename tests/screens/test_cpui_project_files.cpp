// Damaged project files in the running program: a value stored in another type than its
// readers take (a switch as 1.0, "1" or "yes") opens as the check box showed it or is
// refused with its key named, and a repository whose ids stand near their bound opens, refuses
// an import past it with a box and reopens its own save; a refused open leaves the open
// project's bytes as they were. And round trips: a new project's first save writes what its
// second does.
#include <gtest/gtest.h>

#include <string>

#include "_kin.h"
#include "kin_data.h"
#include "dlg_reactioneditor.h"
#include "kin_loadsave.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_project_files.h"
#include "screen_model.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

using screentest::firstDifference;
using screentest::sendFile;
using screentest::takeFileErrorBox;

namespace {

int storedType(ZHashTable& t, const char* key) { return t.has(key) ? t.getType(key) : -1; }

enum Table { kExperiment, kModel, kFit, kLastFit };

ZHashTable& table(Table t) {
    switch (t) {
        case kExperiment: return kSystem.experiments.vec[0]->viewInfo;
        case kModel: return kSystem.viewInfo;
        case kFit: return globalFit.properties;
        default: return lastModelFit.properties;
    }
}

// Two experiments with data, a fitted model fit and its last model fit: every table a file
// holds switches in.
void buildFittedModel() {
    buildModel(2, true);
    globalFit.clear();
    globalFit.fitFuncType = FT_MODEL;
    globalFit.addParameter("k+1", 2.0, 1, CT_NONNEGATIVE);
    globalFit.chi2 = 1.5;
    globalFit.dof = 6;
    TevrolSystem* copy = new TevrolSystem;
    copy->copy(kSystem, 1, 0);
    lastModelFit.clear();
    lastModelFit.fitSystem = copy;
    lastModelFit.ownsSystems = true;
    lastModelFit.fitFuncType = FT_MODEL;
}

}  // namespace

TEST_F(ScreenTest, SwitchesStoredInAnotherTypeOpenAsShownOrTheFileIsRefusedNamingTheKey) {
    ASSERT_TRUE(screen.start());
    struct Case {
        Table table;
        const char* key;
        const char* text;  // stored as this text, or as number when null
        double number;
        int read;          // the int it opens as; -1: the file is refused
    } cases[] = {
        {kExperiment, "plotCombined", nullptr, 1.0, 1},
        {kExperiment, "excludeFromGlobalFits", "yes", 0, 1},
        {kExperiment, "obs0-plot", "off", 0, 0},
        {kModel, "modelFitIcons", nullptr, 1.0, 1},
        {kFit, "fitSpectraTotal3D", "1", 0, 1},
        {kLastFit, "fitSpectra", nullptr, 1.0, 1},
        {kExperiment, "plotLogX", "maybe", 0, -1},
        {kExperiment, "seriesType", nullptr, 1.5, -1},
        {kModel, "visualizeModel", "", 0, -1},
        {kFit, "fitCopiedToModel", "yes", 0, -1},
        {kLastFit, "fitDomain", "two", 0, -1},
    };
    std::string open = screen.dir.file("open.mec"), damaged = screen.dir.file("damaged.mec");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        buildFittedModel();
        if (c.text) table(c.table).putS(c.key, c.text);
        else table(c.table).putD(c.key, c.number);
        ASSERT_EQ(modelSave(damaged.c_str()), 1);
        // The open project as the user has it: saved, opened (its panels built) and saved.
        buildModel(3, false);
        lastModelFit.clear();
        for (const char* type : {"Kin_Save", "Kin_Open", "Kin_Save"}) {
            sendFile(screen, type, open);
            ASSERT_TRUE(screen.settle());
        }
        std::string before = readAll(open);
        sendFile(screen, "Kin_Open", damaged);
        ASSERT_TRUE(screen.settle());
        if (c.read >= 0) {
            EXPECT_EQ(takeFileErrorBox(screen), "");
            ASSERT_EQ(kSystem.experiments.count, 2);
            EXPECT_EQ(storedType(table(c.table), c.key), zhS32);
            EXPECT_EQ(table(c.table).getI(c.key, -9), c.read);
            // The panels that read it: each experiment's, the fit's.
            for (int i : {1, 0}) {
                screen.send("type=Kin_ExperimentSelect expNum=%d", i);
                ASSERT_TRUE(screen.settle());
            }
            continue;
        }
        std::string box = takeFileErrorBox(screen);
        EXPECT_NE(box.find(damaged), std::string::npos) << box;
        EXPECT_NE(box.find(std::string("The value of \"") + c.key + "\" is not"), std::string::npos) << box;
        EXPECT_NE(box.find("The open project is unchanged."), std::string::npos) << box;
        EXPECT_EQ(kSystem.experiments.count, 3);
        sendFile(screen, "Kin_Save", open);
        ASSERT_TRUE(screen.settle());
        std::string after = readAll(open);
        EXPECT_TRUE(before == after) << firstDifference(before, after);
    }
}

// An open project that holds a value the reader would refuse (kept in memory as it was
// set) is put back whole after a refused open, not emptied.
TEST_F(ScreenTest, RefusedOpenPutsBackAProjectWhoseOwnValuesTheReaderWouldRefuse) {
    ASSERT_TRUE(screen.start());
    std::string open = screen.dir.file("open.mec"), damaged = screen.dir.file("damaged.mec");
    buildFittedModel();
    table(kExperiment).putS("plotLogX", "maybe");
    ASSERT_EQ(modelSave(damaged.c_str()), 1);
    buildFittedModel();
    for (const char* type : {"Kin_Save", "Kin_Open"}) {
        sendFile(screen, type, open);
        ASSERT_TRUE(screen.settle());
    }
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    lastModelFit.properties.putS("fitDomain", "two");
    sendFile(screen, "Kin_Save", open);
    ASSERT_TRUE(screen.settle());
    std::string before = readAll(open);
    sendFile(screen, "Kin_Open", damaged);
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(takeFileErrorBox(screen).find("\"plotLogX\""), std::string::npos);
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(screen.traceLog().find("could not be put back whole"), std::string::npos);
    sendFile(screen, "Kin_Save", open);
    ASSERT_TRUE(screen.settle());
    std::string after = readAll(open);
    EXPECT_TRUE(before == after) << firstDifference(before, after);
    lastModelFit.clear();
}

// A repository whose ids stand just below their bound (2^30 - 2, a damaged or very old
// file) opens; an import that would pass the bound is refused with a box and adds nothing,
// and the project's save reopens to the same bytes.
TEST_F(ScreenTest, ImportPastTheIdBoundIsRefusedWithABoxAndTheSaveReopens) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    const int nearBound = (1 << 30) - 2;
    projectData.traces.vec[0]->attributes.putI("id", nearBound);
    dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0])
        ->mixstepDataRefsSet(projectData.traces.vec[0], 0, -1, nullptr);
    std::string p = screen.dir.file("near.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    sendFile(screen, "Kin_Open", p);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(takeFileErrorBox(screen), "");
    ASSERT_EQ(projectData.nextId, nearBound + 1);
    // Two columns: two traces and their collection, one more than the bound leaves room for.
    std::string data = screen.dir.write("two.txt", "time\tA\tB\n0\t1\t2\n1\t2\t3\n2\t3\t4\n");
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", escapeQuotes(data.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Data Repository Full");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("Nothing was added."), std::string::npos);
    EXPECT_EQ(projectData.traces.count, 1);
    EXPECT_EQ(projectData.collections.count, 0);
    EXPECT_EQ(projectData.nextId, nearBound + 1);
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    std::string saved = readAll(p);
    sendFile(screen, "Kin_Open", p);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(takeFileErrorBox(screen), "");
    EXPECT_EQ(projectData.traces.count, 1);
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    std::string again = readAll(p);
    EXPECT_TRUE(saved == again) << firstDifference(saved, again);
}

// A new project's first save writes what its second does: the file name it is saved under
// is stored by the first.
TEST_F(ScreenTest, NewProjectsFirstSaveWritesWhatItsSecondDoes) {
    ASSERT_TRUE(screen.start());
    screen.send("type=Kin_NewProject");
    ASSERT_TRUE(screen.settle());
    editReactionsEditorText("A = B\nB = C");
    screen.send("type=Kin_ReactionsUpdate");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.reactionCount(), 4);
    std::string p = screen.dir.file("new.mec");
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    std::string first = readAll(p);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.find(p), std::string::npos) << "the file name";
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    std::string second = readAll(p);
    EXPECT_TRUE(first == second) << firstDifference(first, second);
}

// Files written before the panels stored their keys: a concentration and a voltage series
// whose member lacks its plot range; save, open and save repeat the bytes from the first
// save on.
TEST_F(ScreenTest, OlderSeriesMembersWithoutAPlotRangeSaveTheSameBytesAfterAReopen) {
    ASSERT_TRUE(screen.start());
    for (int seriesType : {0, 1}) {
        SCOPED_TRACE(seriesType);
        buildModel(1, true);
        KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, seriesType);
        ASSERT_NE(member, nullptr);
        dynamic_cast<TevrolExperiment*>(member)->mixstepDataRefsSet(projectData.traces.vec[0], 0, 0, nullptr);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        renameExperiments(kSystem);
        std::string old = screen.dir.file("old.mec"), p = screen.dir.file("p.mec");
        ASSERT_EQ(modelSave(old.c_str()), 1);
        sendFile(screen, "Kin_Open", old);
        ASSERT_TRUE(screen.settle());
        sendFile(screen, "Kin_Save", p);
        ASSERT_TRUE(screen.settle());
        std::string first = readAll(p);
        sendFile(screen, "Kin_Open", p);
        ASSERT_TRUE(screen.settle());
        sendFile(screen, "Kin_Save", p);
        ASSERT_TRUE(screen.settle());
        std::string second = readAll(p);
        EXPECT_TRUE(first == second) << firstDifference(first, second);
    }
}

// A new titration's member writes its data slots as a reopen builds them.
TEST_F(ScreenTest, NewTitrationSavesTheSameBytesAfterAReopen) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    std::string p = screen.dir.file("t.mec");
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    sendFile(screen, "Kin_Open", p);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_InitialConcSeriesEdit exp=0 which=%d seriesCount=2 isEquilibrium=1 val0=0.1 val1=10 "
                "start=0.1 end=10 steps=5",
                kSystem.reagentFindByName("B"));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 2);
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    std::string first = readAll(p);
    sendFile(screen, "Kin_Open", p);
    ASSERT_TRUE(screen.settle());
    sendFile(screen, "Kin_Save", p);
    ASSERT_TRUE(screen.settle());
    std::string second = readAll(p);
    EXPECT_TRUE(first == second) << firstDifference(first, second);
}

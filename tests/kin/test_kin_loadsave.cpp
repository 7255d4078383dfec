// The project file: the container's bytes, round trips, older layouts, refusals, and
// saves that fail without losing the previous file.
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_data_source.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_hooks.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "file_size_limit.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "repo_fixture.h"
#include "screen_hooks_fixture.h"
#include "zendian.h"
#include "zmsg.h"
#include "zvars.h"

namespace {

typedef KineticExperiment::Mixstep::MixstepDataRef Ref;

// Each dequeued message is a heap table that belongs to the caller, so it is deleted here. A null
// return marks the empty queue and ends the loop.
void drainMessages() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// The texts of the message boxes titled title that were shown, in order; the queue is emptied.
std::vector<std::string> takeBoxTexts(const char* title) {
    drainMessages();
    return screenhooks::takeBoxTexts(title);
}

// A fitted model fit of two parameters.
void fittedGlobalFit() {
    // The clear comes first, so a fit left by an earlier test cannot get in the way of the two
    // parameters. The best value of k+1 is 2.25 while its start value is 2.0; a load that brought
    // back just the start value would therefore be noticed.
    globalFit.clear();
    globalFit.fitFuncType = FT_MODEL;
    globalFit.normalizeType = ntSigma;
    ASSERT_EQ(globalFit.addParameter("k+1", 2.0, 1, CT_NONNEGATIVE), 1);
    ASSERT_EQ(globalFit.addParameter("k-1", 0.5, 1, CT_BOUNDED), 1);
    globalFit.paramByName("k+1")->bestFitVal = 2.25;
    globalFit.chi2 = 2.5;
    globalFit.dof = 48;
    globalFit.properties.putS("fitStopReason", "small gradient");
}

// "A = B": a master observing B with a series member, both referring to a repository
// trace, non-default options and a fitted model fit.
void buildProject() {
    // Order matters below. The reaction has to exist before reagent A can be looked up, the master
    // before its series member, and both experiments before allocParameterInfo, after which the
    // initial concentration is set and the system compiled. The defaults are put in first, so the
    // values set later are the ones that differ.
    modelClear(1);
    lastModelFit.clear();
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    // The id that add returns is used for the lookups below, so nothing depends on where the
    // repository starts counting.
    int id = projectData.add(makeTrace({0, 1, 2, 3}, {1, 2, 3, 4}));
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 3);
    e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    // The scale applies to the trace values 1, 2, 3, 4, so the last measured point of the master
    // becomes 4 x 1.5 = 6.0. Several tests look for that 6.0 to see that the measured data were
    // rebuilt from the reference or left alone.
    e->mixstepDataRefsScale(1.5, -1);
    KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    dynamic_cast<TevrolExperiment*>(member)->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, 0, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetIC(1, kSystem.reagentFindByName("A"), 2.0);
    kSystem.compile();
    renameExperiments(kSystem);
    // As the per-frame update does after reference edits.
    for (int i = 0; i < kSystem.experiments.count; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    // The boundary differs from its default of 1.2. The Kin_ settings are process-wide variables,
    // so a test that wants to see them come back from a file first sets them to something else.
    projectOptions.putD("duvavoviColorBoundary", 2.0);
    Kin_fitLevmarBox = 1;
    Kin_duvavoviGridSteps = 7;
    Kin_duvavoviSSETolerance = 0.5;
    fittedGlobalFit();
}

// Project options and Kin_ settings are not named here; tests that depend on them set them
// themselves. The queue is drained last, so messages posted by the clearing itself do not reach
// the next step of a test.
void clearProject() {
    modelClear(1);
    lastModelFit.clear();
    drainMessages();
}

// Moves at on by n even when fewer bytes are left. A short file then gives a shorter string, which
// fails the comparison, and a start beyond the end makes substr throw.
std::string readBytes(const std::string& s, size_t& at, size_t n) {
    std::string out = s.substr(at, n);
    at += n;
    return out;
}
// Reads in the byte order of the machine and does not check the length: four bytes must remain at
// the position. It moves at past the number, which the callers that skip a length-prefixed block
// rely on.
int readInt32(const std::string& s, size_t& at) {
    int v = 0;
    memcpy(&v, s.data() + at, 4);
    at += 4;
    return v;
}
// The counterpart of readInt32, in the same machine byte order, used to patch single numbers into
// a saved file.
std::string int32Bytes(int v) { return std::string((const char*)&v, 4); }

// Every entry of the table as "key=value" lines in key order.
std::string tableText(ZHashTable& t) {
    // The loop runs over the slots of the table, not its records, and an empty slot has a null
    // key. Sorting removes the slot order, so two tables with the same entries give the same text
    // even if they were filled in a different order.
    std::vector<std::string> lines;
    for (int i = 0; i < t.size; i++) {
        char* key = t.getKey(i);
        if (key) lines.push_back(std::string(key) + "=" + t.getS(key, ""));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Obtains the compatibility bytes from the function that writes them, so the layout test can
// compare its 16 bytes without a fixed copy.
std::string compatHeader() {
    ScratchFolder dir;
    saveTo(dir.file("h"), [](FILE* f) { return saveBinaryCompatData(f); });
    return readAll(dir.file("h"));
}

// The project lives in globals, so it is cleared after each test, also after one that stopped at a
// failed ASSERT. The scratch folder is a member and so is new for every test.
struct ProjectFile : testing::Test {
    ScratchFolder dir;
    void TearDown() override { clearProject(); }
};

}  // namespace

TEST_F(ProjectFile, EmptyProjectHasTheDocumentedLayout) {
    // Nothing but the default options is left in the project, so the numbers after the tables can
    // be checked one by one. The position at moves along the file in the order the blocks were
    // written, and a wrong length early on shifts every later check.
    clearProject();
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    std::string p = dir.file("empty.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    std::string b = readAll(p);
    size_t at = 0;
    EXPECT_EQ(readBytes(b, at, 4), "\x69\x69\x69\x69");
    // The version text fills a fixed field: 7 characters and 25 zero bytes make 32.
    EXPECT_EQ(readBytes(b, at, 32), std::string("v11.1.0") + std::string(25, '\0'));
    EXPECT_EQ(readBytes(b, at, 16), compatHeader());
    EXPECT_EQ(readInt32(b, at), 20141021);
    // The right side is evaluated first, as C++17 orders it, so at is already past the length when
    // the length is added. With at = 56 and a length of 100, it goes to 60 and then to 160, the
    // first byte after the table. The stored length therefore does not count its own four bytes.
    at += readInt32(b, at);  // project options
    // A flag comes first here: 0 means no table follows, anything else is followed by a length and
    // that many bytes.
    if (readInt32(b, at)) at += readInt32(b, at);  // variables
    EXPECT_EQ(readInt32(b, at), 0);  // repository
    EXPECT_EQ(readInt32(b, at), 0);  // model
    EXPECT_EQ(readInt32(b, at), 1);  // global fit
    const std::string trailer = "\n// File saved by ";
    // The fit block after the flag is not parsed here, so the trailer is searched for instead of
    // being read at a computed position.
    EXPECT_NE(b.find(trailer), std::string::npos);
    EXPECT_EQ(b.substr(b.size() - 2), "\n\n");

    // The empty file is opened over a filled project, so the zero counts below show that the load
    // removed two experiments, a trace and a fit.
    buildProject();
    ASSERT_TRUE(modelLoad(p.c_str()));
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_EQ(globalFit.fitFuncType, 0);
}

TEST_F(ProjectFile, SavedProjectReopensAndSavesToTheSameBytes) {
    buildProject();
    std::string p1 = dir.file("1.mec"), p2 = dir.file("2.mec");
    ASSERT_EQ(modelSave(p1.c_str()), 1);
    clearProject();
    // These differ from the saved 1, 7 and 0.5, so the values checked after the load can only have
    // come from the file.
    Kin_fitLevmarBox = 0;
    Kin_duvavoviGridSteps = 10;
    Kin_duvavoviSSETolerance = 0.67;
    ASSERT_TRUE(modelLoad(p1.c_str()));
    EXPECT_EQ(modelValid, 1);
    ASSERT_EQ(modelSave(p2.c_str()), 1);
    // Equal bytes show that the load kept what the save writes, but a value that neither of them
    // handles would go unnoticed. The checks below therefore look at the loaded objects
    // themselves.
    EXPECT_TRUE(readAll(p1) == readAll(p2));

    ASSERT_EQ(kSystem.experiments.count, 2);
    KineticExperiment* member = kSystem.experiments.vec[1];
    // The member refers to its master by id, not by its place in the list.
    EXPECT_EQ(member->slaveToExperimentId, kSystem.experiments.vec[0]->id);
    EXPECT_DOUBLE_EQ(kSystem.paramGetIC(1, kSystem.reagentFindByName("A")), 2.0);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0]);
    Ref* r = e->mixsteps[0].dataRefs.vec[0];
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->scale, 1.5);
    ASSERT_NE(e->measured[0], nullptr);  // rebuilt from the repository after the load
    EXPECT_DOUBLE_EQ(e->measured[0]->data[3], 6.0);
    EXPECT_EQ(projectData.traces.count, 1);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    EXPECT_EQ(Kin_duvavoviGridSteps, 7);
    EXPECT_DOUBLE_EQ(Kin_duvavoviSSETolerance, 0.5);
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 2.0);
    EXPECT_EQ(globalFit.fitFuncType, FT_MODEL);
    EXPECT_DOUBLE_EQ(globalFit.chi2, 2.5);
    ASSERT_NE(globalFit.paramByName("k+1"), nullptr);
    EXPECT_DOUBLE_EQ(globalFit.paramByName("k+1")->bestFitVal, 2.25);
    char reason[64];
    int reasonLen = sizeof reason;  // the fit's table is shared with workers: read into a buffer
    EXPECT_STREQ(globalFit.properties.getS("fitStopReason", "", reason, &reasonLen), "small gradient");
}

// A file that holds a switch as another number than 0 or 1 (as messages once stored them)
// reads it as the on it showed, the colour boundary beyond its range as the nearest end,
// and a collection naming the largest trace id as its spectra names none; the project then
// saves and reopens to the same bytes.
TEST_F(ProjectFile, ValuesBeyondTheirControlsRangesReadBackInRange) {
    buildProject();
    // The collection is filled further after it was added and is not deleted here: the project
    // data hold it from the add on.
    TraceCollection* damaged = new TraceCollection;
    damaged->ids.add(projectData.traces.vec[0]->attributes.getI("id", -1));
    projectData.add(damaged);
    damaged->properties.putI("svd", 1);
    damaged->properties.putI("vsWavelenId", 2147483647);
    // Functions and not references, because the experiment, the collection and the trace are
    // destroyed by clearProject and created anew by the load. A reference taken before would
    // dangle, while a call finds the table of the current object. The lambdas capture nothing,
    // which lets them convert to this pointer type.
    typedef ZHashTable& (*Table)();
    Table options = [] () -> ZHashTable& { return projectOptions; };
    Table model = [] () -> ZHashTable& { return kSystem.viewInfo; };
    Table experiment = [] () -> ZHashTable& { return kSystem.experiments.vec[0]->viewInfo; };
    Table fit = [] () -> ZHashTable& { return globalFit.properties; };
    Table collection = [] () -> ZHashTable& { return projectData.collections.vec[0]->properties; };
    Table trace = [] () -> ZHashTable& { return projectData.traces.vec[0]->attributes; };
    struct Case {
        // stored goes into the table before the save, read is expected after the load. 4294967296
        // is 2 to the power 32, whose low 32 bits are all zero: cut down to an int it could pass
        // for off, yet it has to read as 1. The colour boundary of 1e9 comes back as 1 / 0.001 =
        // 1000, and the 0 of continuousSim stays 0.
        Table table;
        const char* key;
        double stored, read;
    } cases[] = {
        {options, "includeNonRateParamsInDuvavovi", 2, 1},
        {options, "rateBoundariesDisplay", 65535, 1},
        {options, "continuousSim", 0, 0},
        {options, "duvavoviColorBoundary", 1e9, 1 / 0.001},
        {model, "modelFitIcons", 4294967296.0, 1},
        {experiment, "excludeFromGlobalFits", 2, 1},
        {experiment, "obs0-plot", 10, 1},
        {experiment, "plotCombined", 1, 1},
        {fit, "fitSpectraTotal3D", -1, 1},
        {collection, "animate", 10, 1},
        {trace, "plot", 65535, 1},
    };
    // Stored as messages stored them: whole numbers as ints where they fit.
    for (const Case& c : cases) {
        // The range is tested before the cast, since converting a double that an int cannot hold
        // is undefined. So 65535 and 1e9 are stored as ints, and 4294967296 as a double.
        if (std::fabs(c.stored) < 2147483647.0 && c.stored == (int)c.stored) c.table().putI(c.key, (int)c.stored);
        else c.table().putD(c.key, c.stored);
    }
    Kin_PlotStdErrBoundsTraces = 10;
    Kin_PlotDuvAvoviBoundsTraces = 2;
    std::string p1 = dir.file("1.mec"), p2 = dir.file("2.mec"), p3 = dir.file("3.mec");
    ASSERT_EQ(modelSave(p1.c_str()), 1);
    clearProject();
    ASSERT_TRUE(modelLoad(p1.c_str()));
    // The fallback of -9 is none of the expected values, so a key that got lost in the file fails
    // the check too.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(attributeNumber(c.table(), c.key, -9), c.read) << c.key;
    EXPECT_EQ(Kin_PlotStdErrBoundsTraces, 1);
    EXPECT_EQ(Kin_PlotDuvAvoviBoundsTraces, 1);
    TraceCollection* back = projectData.collections.vec[0];
    EXPECT_EQ(collectionOfTraceKey(projectData, *back, "vsWavelenId"), nullptr);
    EXPECT_EQ(collectionSourceText(back), "Unknown source.");

    // The first file still holds the out-of-range values and the second the mended ones, so those
    // two may differ. Stability is judged from the second file to the third.
    ASSERT_EQ(modelSave(p2.c_str()), 1);
    clearProject();
    ASSERT_TRUE(modelLoad(p2.c_str()));
    ASSERT_EQ(modelSave(p3.c_str()), 1);
    EXPECT_TRUE(readAll(p2) == readAll(p3));
    // These variables outlive the project, so they are set back for the tests that follow.
    Kin_PlotStdErrBoundsTraces = 0;
    Kin_PlotDuvAvoviBoundsTraces = 0;
}

// A fit weight the field cannot hold, read from a file, would make chi2 0 or not a number
// without a word: it reads within the field's range (not a number as the default 1), and
// the project then saves what it shows.
TEST_F(ProjectFile, FitWeightsOutsideTheirRangeReadBackInRange) {
    // Finite weights go to the nearest end: -1 and 0 become 0.001, and 1e9 becomes 1000. Infinity
    // is treated like NAN and gives the default 1, not the upper end. The 2.5 shows that a weight
    // within the range is not touched.
    struct Case {
        double stored, read;
    } cases[] = {{-1, 0.001}, {0, 0.001}, {NAN, 1}, {1e9, 1000}, {INFINITY, 1}, {2.5, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Built again for every case, since the load at the end of the last one replaced the
        // experiments and left its mended weight there.
        buildProject();
        kSystem.experiments.vec[0]->viewInfo.putD("fitWeight", c.stored);
        std::string p = dir.file("weight.mec");
        ASSERT_EQ(modelSave(p.c_str()), 1);
        clearProject();
        ASSERT_TRUE(modelLoad(p.c_str()));
        EXPECT_DOUBLE_EQ(attributeNumber(kSystem.experiments.vec[0]->viewInfo, "fitWeight", -9), c.read);
    }
}

TEST_F(ProjectFile, LastModelFitIsRebuiltFromTheModelsExperiments) {
    buildProject();
    // The last fit keeps its own copy of the system. With ownsSystems set, the copy belongs to
    // lastModelFit, and the test does not delete it.
    TevrolSystem* copy = new TevrolSystem;
    copy->copy(kSystem, 1, 0);
    lastModelFit.fitSystem = copy;
    lastModelFit.ownsSystems = true;
    lastModelFit.fitFuncType = FT_MODEL;
    // The flag is set on the copy alone, not on the experiment of kSystem. Finding it after the
    // load shows that the flags travel with the last fit, even though the experiments are rebuilt
    // from the model.
    copy->experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
    gLastModelFitDirty = 0;
    std::string p = dir.file("last.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    clearProject();
    ASSERT_TRUE(modelLoad(p.c_str()));
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    ASSERT_EQ(lastModelFit.fitSystem->experiments.count, 2);
    EXPECT_EQ(lastModelFit.fitSystem->experiments.vec[0]->fitContext.observableFitEnabled[0], 1);
    EXPECT_EQ(gLastFitDomain, 1);  // one master

    // A damaged file leaves the last fit of the open project in place.
    std::string b = readAll(p);
    // The cut is close to the end, so the read fails late, when most of the file has already been
    // gone through. The open project and its last fit must still be the old ones.
    writeBytes(dir.file("cut.mec"), b.substr(0, b.size() - 40));
    EXPECT_FALSE(modelLoad(dir.file("cut.mec").c_str()));
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    EXPECT_EQ(lastModelFit.fitSystem->experiments.count, 2);
    EXPECT_EQ(kSystem.experiments.count, 2);
}

TEST_F(ProjectFile, UnknownVersionIsRefusedAndTheOpenProjectStays) {
    buildProject();
    std::string good = dir.file("good.mec"), bad = dir.file("bad.mec"), again = dir.file("again.mec");
    ASSERT_EQ(modelSave(good.c_str()), 1);
    std::string b = readAll(good);
    // The version number sits after the magic number, the version text and the compatibility
    // bytes, at 4 + 32 + 16 = 52. The value 20100101 lies between the accepted 20090629 and
    // 20110224, so a check of the lowest and highest version would not be enough to refuse it.
    b.replace(4 + 32 + 16, 4, int32Bytes(20100101));
    writeBytes(bad, b);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(modelLoad(bad.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: Invalid Tevrol_Version encountered in loadBinary()\n"), std::string::npos);
    // Saving the open project again and comparing all bytes covers everything a save writes,
    // without listing the fields.
    ASSERT_EQ(modelSave(again.c_str()), 1);
    EXPECT_TRUE(readAll(again) == readAll(good));
}

TEST_F(ProjectFile, DamagedAndRefusedFilesKeepTheOpenProject) {
    buildProject();
    std::string good = dir.file("good.mec"), again = dir.file("again.mec");
    ASSERT_EQ(modelSave(good.c_str()), 1);
    std::string b = readAll(good);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut in the model", b.substr(0, b.size() / 2)},
        {"version-2 text", "// ZazAdarevo2\nreactions { A = B }\n"},
        {"legacy text", "// some old text project\n"},
        {"empty", ""},
    };
    // The project is not rebuilt between the cases. Damage done by one refused file would also
    // show in the cases after it, so the first name reported is the one to look at.
    for (const Case& c : cases) {
        std::string p = dir.file("x.mec");
        writeBytes(p, c.bytes);
        EXPECT_FALSE(modelLoad(p.c_str())) << c.name;
        ASSERT_EQ(modelSave(again.c_str()), 1);
        EXPECT_TRUE(readAll(again) == b) << c.name;
    }
    EXPECT_FALSE(modelLoad(dir.file("missing.mec").c_str()));
    drainMessages();
}

TEST_F(ProjectFile, RefusedFileLeavesDataSelectionOptionsAndRevertStackAsTheyWere) {
    buildProject();
    modelValid = 1;  // created validly
    // The series member is selected and not the first experiment, so a load that reset the
    // selection to 0 would be seen.
    experimentSelected = 1;
    // The fit panel's parameter snapshots, as its stack holds them (without the screens,
    // the engine's own list).
    ZTLPVec<ZHashTable>& revertStack = kinRevertStack();
    revertStack.clear();
    // Two entries with different stamps let the check below tell an untouched stack from one that
    // was emptied, shortened or filled again.
    for (unsigned utc : {11u, 22u}) {
        ZHashTable* snapshot = new ZHashTable(64);
        kSystem.saveParameterInfo(*snapshot);
        snapshot->putU("fitUTC", utc);
        revertStack.add(snapshot);
    }
    // Settings changed since the project was opened: the options hold them only after a save.
    Kin_fitLevmarLn = 1;
    // The test needs a setting that exists in the variable but not yet in the options. If the key
    // were already there, a refused load that wrote the settings into the options could go
    // unnoticed.
    ASSERT_FALSE(projectOptions.has("fitLevmarLn"));
    const std::string options = tableText(projectOptions);
    std::string good = dir.file("good.mec");
    {
        // A file of the same project, to be damaged; saving it syncs the options.
        ZHashTable before(64);
        // The options are put back as they were before the save. They are cleared first, because
        // the save may have added keys, such as fitLevmarLn, that the copy does not hold and
        // copying alone would not remove.
        before.copyFrom(projectOptions);
        ASSERT_EQ(modelSave(good.c_str()), 1);
        projectOptions.clear();
        projectOptions.copyFrom(before);
    }
    std::string b = readAll(good);
    // The fixed header and the version number take 56 bytes, so even the file cut at 200 starts
    // like a genuine project and fails only further in. The text files and the empty one fail at
    // the start.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut early", b.substr(0, 200)},
        {"cut in the model", b.substr(0, b.size() / 2)},
        {"cut near the end", b.substr(0, b.size() - 60)},
        {"legacy text", "// some old text project\n"},
        {"plain text", "shopping list\nmilk\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        std::string p = dir.file("x.mec");
        writeBytes(p, c.bytes);
        EXPECT_FALSE(modelLoad(p.c_str())) << c.name;
        // Options and variables are checked separately: a load could leave the table alone and
        // still have moved settings of the file into the Kin_ variables, or the other way round.
        EXPECT_EQ(tableText(projectOptions), options) << c.name;
        EXPECT_EQ(Kin_fitLevmarLn, 1) << c.name;
        EXPECT_EQ(Kin_fitLevmarBox, 1) << c.name;
        EXPECT_EQ(Kin_duvavoviGridSteps, 7) << c.name;
        EXPECT_EQ(Kin_duvavoviSSETolerance, 0.5) << c.name;
        EXPECT_EQ(experimentSelected, 1) << c.name;
        EXPECT_EQ(modelValid, 1) << c.name;
        ASSERT_EQ(revertStack.count, 2) << c.name;
        EXPECT_EQ(revertStack.vec[1]->getU("fitUTC"), 22u) << c.name;
        ASSERT_EQ(kSystem.experiments.count, 2) << c.name;
        for (int i = 0; i < 2; i++) {
            TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
            // The measured traces are derived from the repository references, so they could be
            // lost even when the experiments and the repository survive. Both the master and the
            // series member are checked.
            ASSERT_FALSE(e->measured.empty()) << c.name;
            ASSERT_NE(e->measured[0], nullptr) << c.name << " experiment " << i;
        }
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0]);
        EXPECT_DOUBLE_EQ(e->measured[0]->data[3], 6.0) << c.name;
        ASSERT_EQ(projectData.traces.count, 1) << c.name;
    }
    // The setting and the revert stack are not named in clearProject, so the test puts them back
    // itself.
    Kin_fitLevmarLn = 0;
    revertStack.clear();
    drainMessages();
}

TEST_F(ProjectFile, OpeningAFileWithoutALastFitDropsTheOpenOnes) {
    buildProject();
    std::string plain = dir.file("plain.mec"), again = dir.file("again.mec"), last = dir.file("last.mec");
    // The same model is saved twice, first without and then with a last fit, so the two files
    // differ in that block alone.
    ASSERT_EQ(modelSave(plain.c_str()), 1);
    TevrolSystem* copy = new TevrolSystem;
    copy->copy(kSystem, 1, 0);
    lastModelFit.fitSystem = copy;
    lastModelFit.ownsSystems = true;
    lastModelFit.fitFuncType = FT_MODEL;
    ASSERT_EQ(modelSave(last.c_str()), 1);
    clearProject();
    ASSERT_TRUE(modelLoad(last.c_str()));
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    // Opened directly over the project with a last fit, with no clearing in between. Only the load
    // itself can have dropped the old fit, and the save below shows that no trace of it is
    // written.
    ASSERT_TRUE(modelLoad(plain.c_str()));
    EXPECT_EQ(lastModelFit.fitSystem, nullptr);
    EXPECT_NE(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_EQ(modelSave(again.c_str()), 1);
    EXPECT_TRUE(readAll(again) == readAll(plain));
    drainMessages();
}

// The address space this process holds, in bytes.
rlim_t addressSpaceInUse() {
    // The first number in statm is the total program size in pages. With pages of 4096 bytes,
    // 50000 pages are 204800000 bytes. If the file cannot be read, the result is 0.
    FILE* f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
}

TEST_F(ProjectFile, ProjectTooLargeForTheMemoryLeftIsRefusedAndTheOpenOneKept) {
    buildProject();
    std::string good = dir.file("good.mec"), big = dir.file("big.mec");
    ASSERT_EQ(modelSave(good.c_str()), 1);
    std::string b = readAll(good);
    // The repository's trace of 1 x 4 points announces 1 x 100 million instead, and the
    // file (sparse: no disk is used) is long enough to hold them.
    int header[5] = {KineticTrace::KineticTrace_Version, 1, 4, 0, 0};
    // The five numbers that open the trace record are searched for as one run of 20 bytes, so the
    // test need not know where the repository starts. The point count is the third number, 8 bytes
    // in.
    size_t at = b.find(std::string((const char*)header, sizeof header));
    ASSERT_NE(at, std::string::npos);
    b.replace(at + 8, 4, int32Bytes(100000000));
    writeBytes(big, b);
    // Without the added length, the load could fail just because the file ends early, and the
    // memory limit would not be tested. At 8 bytes a number, 100 million numbers take 800 MB, more
    // than the 512 MB the child is allowed on top of what it holds.
    ASSERT_EQ(truncate(big.c_str(), 2000000000), 0);
    // A child started afresh, whose allocator may report failure instead of ending it,
    // opens the file with little address space left.
    std::string oldAsan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    // Set before the child starts, because the sanitizer reads its options at program start. The
    // threadsafe style runs the test program anew and repeats this test up to the exit check, so
    // the child has built its own project by then.
    setenv("ASAN_OPTIONS", (oldAsan + ":allocator_may_return_null=1:detect_leaks=0").c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells what went wrong: 3 if the limit could not be set, 4 if the file was
    // accepted, 5 if the open project changed. The child leaves through _exit, so neither the
    // teardown nor any destructor runs in it under the tight limit.
    EXPECT_EXIT(
        {
            dir.enter();
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = addressSpaceInUse() + (rlim_t)512 * 1024 * 1024;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            if (modelLoad(big.c_str())) _exit(4);
            TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[0]);
            bool kept = kSystem.experiments.count == 2 && projectData.traces.count == 1 && !e->measured.empty() &&
                        e->measured[0] && e->measured[0]->data[3] == 6.0;
            _exit(kept ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
    // Style and environment belong to the whole process, so both are put back for later tests.
    GTEST_FLAG_SET(death_test_style, "fast");
    setenv("ASAN_OPTIONS", oldAsan.c_str(), 1);
    drainMessages();
}

TEST_F(ProjectFile, FailedSaveKeepsThePreviousFile) {
    buildProject();
    std::string p = dir.file("keep.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    std::string before = readAll(p);
    // A full disk: writes past a small size limit fail.
    FileSizeLimit limit(256);
    ASSERT_TRUE(limit.set);
    drainMessages();
    // The result is only stored here and judged after the limit is lifted. An assertion that
    // failed in between would have to print its own report under the same limit.
    int ok = modelSave(p.c_str());
    limit.lift();
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(readAll(p) == before);
    testing::internal::CaptureStdout();
    EXPECT_EQ(modelSave(dir.file("no/such/folder.mec").c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The user and the trace log learn which file failed and why.
    std::string missing = "The file '" + dir.file("no/such/folder.mec") + "' could not be saved: No such file or directory.";
    // The two failed saves give two boxes in the order of the attempts, each with its own path and
    // the reason the system gave. Messages queued before the first attempt were drained, so they
    // cannot add to the count.
    std::vector<std::string> texts = takeBoxTexts("File Save Error");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "The file '" + p + "' could not be saved: File too large.");
    EXPECT_EQ(texts[1], missing);
    EXPECT_NE(out.find("ERROR: " + missing + "\n"), std::string::npos) << out;
}

TEST_F(ProjectFile, PathTextIsQuotedInTheQueuedMessage) {
    buildProject();
    // Put unquoted into a message, this text would end at its first quote, and the rest would be
    // read as a second type field. Quoted correctly, it arrives as one value, quotes and semicolon
    // included.
    kSystem.viewInfo.putS("pathConstraintsReactionText", "x'; type=Evil a='");
    std::string p = dir.file("q.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    clearProject();
    ASSERT_TRUE(modelLoad(p.c_str()));
    int evil = 0, paths = 0;
    // clearProject emptied the queue before the load, so the messages counted here come from the
    // load. The loop deletes them as drainMessages does, but looks at the type of each one first.
    while (ZHashTable* m = zMsgDequeue()) {
        if (!strcmp(m->getS("type", ""), "Evil")) evil++;
        if (!strcmp(m->getS("type", ""), "Kin_UpdateEQPathsForSystem")) {
            paths++;
            EXPECT_STREQ(m->getS("text", ""), "x'; type=Evil a='");
        }
        delete m;
    }
    EXPECT_EQ(evil, 0);
    EXPECT_EQ(paths, 1);
}

// ---------------------------------------------------------------------------
// Older layouts, written from their field tables
// ---------------------------------------------------------------------------

namespace {

// "A = B" with one master experiment whose name the older layouts keep.
void buildSmallModel() {
    // Clears the project itself because the tests call it once per case, after a load has filled
    // the globals.
    clearProject();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* e = kSystem.newExperiment();
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 3);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    // Set last, and renameExperiments is not called here, unlike in buildProject. The name
    // therefore reaches the file as it stands, and the tests can see whether the load replaces it.
    e->viewInfo.putS("name", "Custom");
}

// The container of an older version: lastFit writes the last-fit flag and block.
template <class LastFit>
int writeOldContainer(FILE* f, int version, LastFit lastFit) {
    // The rest of the array is filled with zeros, which gives the fixed 32-byte field. Every write
    // below hangs on the one before it through &&, so nothing more is written after a failure and
    // the result is 0.
    char text[32] = "v9.0";
    ZHashTable opts(64);
    opts.putI("fitLevmarBox", 1);
    int ok = kineticRecordWriteInt(f, Tevrol_Magic) && fwrite(text, 1, 32, f) == 32 &&
             saveBinaryCompatData(f) && kineticRecordWriteInt(f, version) && zHashTableSave(opts, f) &&
             kineticRecordWriteInt(f, 0);
    // From 20090629 on, an empty repository and a model flag of 1 precede the model; before that
    // the model follows directly. In the same way, the global fit flag exists only from 20141021
    // and the last-fit block only from 20090128, so a 20081016 file ends with the DuvAvovi flag.
    if (version >= 20090629) ok = ok && kineticRecordWriteInt(f, 0) && kineticRecordWriteInt(f, 1);
    ok = ok && kSystem.saveBinary(f);
    if (version >= 20141021) ok = ok && kineticRecordWriteInt(f, 0);
    ok = ok && kineticRecordWriteInt(f, 0);  // no DuvAvovi results
    if (version >= 20090128) ok = ok && lastFit(f);
    return ok;
}

int noLastFit(FILE* f) { return kineticRecordWriteInt(f, 0); }

}  // namespace

TEST_F(ProjectFile, OlderVersionsLoadAndRenameFrom20090130On) {
    struct Case {
        int version;
        const char* name;
    } cases[] = {{20081016, "Custom"},     {20090128, "Custom"},     {20090130, "Experiment 1"},
                 {20090629, "Experiment 1"}, {20110224, "Experiment 1"}, {20141021, "Experiment 1"}};
    // The cases lie on both sides of the change of names: 20090128 keeps Custom, 20090130 gets
    // Experiment 1. The options table written holds only fitLevmarBox, so a colour boundary of 1.2
    // must come from the defaults that the load fills in.
    for (const Case& c : cases) {
        buildSmallModel();
        std::string p = dir.file("old.mec");
        ASSERT_TRUE(saveTo(p, [&](FILE* f) { return writeOldContainer(f, c.version, noLastFit); }));
        clearProject();
        Kin_fitLevmarBox = 0;
        ASSERT_TRUE(modelLoad(p.c_str())) << c.version;
        ASSERT_EQ(kSystem.experiments.count, 1) << c.version;
        EXPECT_STREQ(kSystem.experiments.vec[0]->viewInfo.getS("name", "", gBuf, resetGBufLen()), c.name)
            << c.version;
        EXPECT_EQ(Kin_fitLevmarBox, 1) << c.version;
        EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 1.2) << c.version;  // a default
    }
    Kin_fitLevmarBox = 0;
}

TEST_F(ProjectFile, LastFitThatNoLongerMatchesTheModelIsDropped) {
    // 20090629 lists a different number of experiments; 20110224 names a missing id.
    struct Case {
        int version;
        int entries;
        int id;
    } cases[] = {{20090629, 2, 0}, {20110224, 1, 4242}};
    // In the first case the file lists two experiments against one in the model. In the second the
    // number agrees, but the id 4242 belongs to no experiment. Either way the project itself still
    // has to open; only the last fit is given up.
    for (const Case& c : cases) {
        buildSmallModel();
        FitData fit;
        fit.fitFuncType = FT_MODEL;
        auto lastFit = [&](FILE* f) {
            int ok = kineticRecordWriteInt(f, 1) && kineticRecordWriteInt(f, 0) && fit.saveBinary(f) &&
                     kineticRecordWriteInt(f, c.entries);
            for (int i = 0; ok && i < c.entries; i++) {
                // From 20110224 on, an entry starts with the id of its experiment; earlier
                // versions match entries by position. After that come the number of flags, here 2,
                // and the flags 1 and 0.
                if (c.version >= 20110224) ok = kineticRecordWriteInt(f, c.id);
                ok = ok && kineticRecordWriteInt(f, 2) && kineticRecordWriteInt(f, 1) &&
                     kineticRecordWriteInt(f, 0);
            }
            return ok;
        };
        std::string p = dir.file("old.mec");
        ASSERT_TRUE(saveTo(p, [&](FILE* f) { return writeOldContainer(f, c.version, lastFit); }));
        clearProject();
        testing::internal::CaptureStdout();
        EXPECT_TRUE(modelLoad(p.c_str())) << c.version;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lastModelFit.fitSystem, nullptr) << c.version;
        EXPECT_EQ(lastModelFit.fitFuncType, 0) << c.version;
        EXPECT_EQ(kSystem.experiments.count, 1) << c.version;
        if (c.id == 4242) {
            EXPECT_NE(out.find("ERROR: lastModelFit contains experiment id 4242 not found in kSystem!\n"),
                      std::string::npos);
        }
    }
}

TEST_F(ProjectFile, FlaggedDuvAvoviBlockIsRefusedCleanly) {
    buildSmallModel();
    std::string p = dir.file("duv.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    std::string b = readAll(p);
    // The DuvAvovi flag follows the global fit block: set it and cut the file there.
    size_t trailer = b.rfind("\n// File saved by ");
    ASSERT_NE(trailer, std::string::npos);
    // In this project the DuvAvovi flag and the last-fit flag, both 0, are the last 8 bytes before
    // the trailer. They are replaced by a flag of 1 and a single 0 where the announced block
    // should start, and the file ends there.
    std::string flagged = b.substr(0, trailer - 8) + int32Bytes(1) + int32Bytes(0);
    writeBytes(p, flagged);
    EXPECT_FALSE(modelLoad(p.c_str()));
    EXPECT_EQ(kSystem.experiments.count, 1);  // the open project stays
}

TEST_F(ProjectFile, DuvAvoviResultsReopenWithTheProject) {
    buildProject();
    // Best fit, boundary set and chi2 limit are filled separately, and each is checked on its own
    // after the load.
    gDuvAvoviData.bestFit.copy(globalFit, nullptr, nullptr, false);
    FitSet* set = new FitSet;
    set->properties.putS("paramName1", "k+1");
    set->properties.putD("tolerance", 1.5);
    // The new fit is handed to the set, and the set to gDuvAvoviData under the parameter name;
    // neither is deleted here.
    set->addFit(new FitData(globalFit), 0);
    gDuvAvoviData.fileBoundaryFitSet("k+1", set);
    gDuvAvoviData.chi2Max = 3.5;
    std::string p1 = dir.file("1.mec"), p2 = dir.file("2.mec");
    ASSERT_EQ(modelSave(p1.c_str()), 1);
    clearProject();
    // Shows that clearing the project removes the results as well, so what is found after the load
    // was read from the file.
    EXPECT_FALSE(gDuvAvoviData.containsData());
    ASSERT_TRUE(modelLoad(p1.c_str()));
    FitSet* back = gDuvAvoviData.boundaryFitSet("k+1");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->fitCount, 1);
    EXPECT_DOUBLE_EQ(back->ppFitData[0]->paramByName("k+1")->bestFitVal, 2.25);
    EXPECT_DOUBLE_EQ(gDuvAvoviData.chi2Max, 3.5);
    EXPECT_DOUBLE_EQ(gDuvAvoviData.bestFit.chi2, 2.5);
    ASSERT_EQ(modelSave(p2.c_str()), 1);
    EXPECT_TRUE(readAll(p1) == readAll(p2));
}

TEST_F(ProjectFile, OlderLastFitCopiesTheModelAndTakesFlagsByPosition) {
    struct Case {
        int version;
        int dirty;
        bool kept;
    } cases[] = {{20090130, 0, true}, {20090629, 0, true}, {20090629, 1, false}};
    // The third case has the same layout as the second but is marked dirty. The mark is read back
    // as stored, while the last fit itself is dropped.
    for (const Case& c : cases) {
        buildSmallModel();
        FitData fit;
        fit.fitFuncType = FT_MODEL;
        // The block holds the flag, the dirty mark, the fit, one entry and its two flags. No id is
        // written, as both versions used here come before 20110224, so the entry belongs to the
        // first experiment by its position.
        auto lastFit = [&](FILE* f) {
            return kineticRecordWriteInt(f, 1) && kineticRecordWriteInt(f, c.dirty) && fit.saveBinary(f) &&
                   kineticRecordWriteInt(f, 1) && kineticRecordWriteInt(f, 2) && kineticRecordWriteInt(f, 1) &&
                   kineticRecordWriteInt(f, 0);
        };
        std::string p = dir.file("old.mec");
        ASSERT_TRUE(saveTo(p, [&](FILE* f) { return writeOldContainer(f, c.version, lastFit); }));
        clearProject();
        ASSERT_TRUE(modelLoad(p.c_str())) << c.version;
        EXPECT_EQ(gLastModelFitDirty, c.dirty) << c.version;
        if (!c.kept) {
            EXPECT_EQ(lastModelFit.fitSystem, nullptr) << c.version;
            continue;
        }
        ASSERT_NE(lastModelFit.fitSystem, nullptr) << c.version;
        ASSERT_EQ(lastModelFit.fitSystem->experiments.count, 1) << c.version;
        fitDataContext& fc = lastModelFit.fitSystem->experiments.vec[0]->fitContext;
        // The stored 1 and 0 land at observables 0 and 1 in that order. Two different values would
        // reveal flags that were swapped or shifted.
        EXPECT_EQ(fc.observableFitEnabled[0], 1) << c.version;
        EXPECT_EQ(fc.observableFitEnabled[1], 0) << c.version;
    }
}

namespace {

// The bytes a table is saved as.
std::string savedTable(ZHashTable& t) {
    // The buffer and its size are valid only after the stream is closed, so the string is built
    // after fclose. It is built with the size because the bytes may contain zeros. The buffer
    // comes from malloc and is freed here, and a failed save gives an empty string.
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    int ok = f && zHashTableSave(t, f);
    if (f) fclose(f);
    std::string out = ok ? std::string(data, size) : std::string();
    free(data);
    return out;
}

}  // namespace

// The tuning variables' table holds their values: the registry's own table, which earlier
// versions wrote, held where each variable lives in the process, different from run to
// run. Files with that table still open (readers skip it either way).
TEST_F(ProjectFile, TuningVariablesAreSavedAsValuesAndTheOldAddressTableStillOpens) {
    buildProject();
    // The old values are kept and put back right after the save, so 321 and 2.5e-5 exist only in
    // the file when it is examined.
    int maxIter = Kin_fitLevmarMaxIter;
    double minDelta = Kin_fitMinParamDelta;
    Kin_fitLevmarMaxIter = 321;
    Kin_fitMinParamDelta = 2.5e-5;
    std::string p = dir.file("vars.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    Kin_fitLevmarMaxIter = maxIter;
    Kin_fitMinParamDelta = minDelta;
    std::string b = readAll(p);
    // Starts behind the fixed header and the version number, at byte 56, and steps over the
    // options table to reach the flag of the variables.
    size_t at = 4 + 32 + 16 + 4;
    at += readInt32(b, at);  // project options
    ASSERT_EQ(readInt32(b, at), 1);
    size_t varsAt = at;
    // The table is read straight from the bytes in memory by the normal loader, beginning with its
    // length. The stream points into b, so b must not change until it is closed.
    FILE* f = fmemopen(&b[at], b.size() - at, "rb");
    ASSERT_NE(f, nullptr);
    ZHashTable vars(64);
    ASSERT_EQ(zHashTableLoad(f, vars), 1);
    fclose(f);
    // One record for every registered variable, and below none of them of pointer type: all are
    // saved, and all as values.
    EXPECT_EQ(vars.numRecords, zVarsCount());
    for (int i = 0; i < vars.size; i++) {
        if (char* key = vars.getKey(i)) {
            EXPECT_NE(vars.getType(key), zhPTR) << key;
        }
    }
    EXPECT_DOUBLE_EQ(vars.getD("Kin_fitLevmarMaxIter"), 321);
    EXPECT_DOUBLE_EQ(vars.getD("Kin_fitMinParamDelta"), 2.5e-5);

    size_t after = varsAt;
    after += readInt32(b, after);
    // The old form is the same file with one table exchanged: everything up to its length, then
    // the registry table with a length of its own, then the rest from the end of the new table.
    std::string oldForm = b.substr(0, varsAt) + savedTable(*zVarsGet()) + b.substr(after);
    std::string old = dir.file("old-vars.mec");
    ASSERT_TRUE(saveTo(old, [&](FILE* out) { return fwrite(oldForm.data(), 1, oldForm.size(), out) == oldForm.size(); }));
    clearProject();
    ASSERT_TRUE(modelLoad(old.c_str()));
    // Model and fit lie behind the exchanged table. Finding them intact shows that the reader
    // stepped over it by the right number of bytes, though its length may differ.
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_DOUBLE_EQ(globalFit.chi2, 2.5);
}

// Kinds and selections that contradict the record are mended at the read: a plain master
// marked as a titration or a pulse-chase (no member to pair with) loses the mark, a step
// selection below -1 selects the first step; a selection of -1 (none) or of a step reads
// as it was saved.
TEST_F(ProjectFile, KindsAndSelectionsThatContradictTheRecordAreMendedAtTheRead) {
    struct Case {
        const char* key;
        int stored;
        int master;  // 0: the series master, 2: a plain experiment
        int read;    // -9: the key is gone
    } cases[] = {
        {"isEquilibrium", 1, 2, -9}, {"isPulseChase", 1, 2, -9}, {"mixstepSelected", -5, 2, 0},
        {"mixstepSelected", -1, 2, -1}, {"mixstepSelected", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        buildProject();
        // The third experiment, at index 2, has no series members, so the titration and
        // pulse-chase marks have nothing to pair with. Index 0 is the master that does have one.
        // The parameter table and the compiled system are made again because an experiment was
        // added.
        KineticExperiment* plain = kSystem.newExperiment();
        plain->observableInstructions.add(strdup("B"));
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        kSystem.experiments.vec[c.master]->viewInfo.putI(c.key, c.stored);
        std::string p = dir.file("p.mec");
        ASSERT_EQ(modelSave(p.c_str()), 1);
        clearProject();
        ASSERT_TRUE(modelLoad(p.c_str()));
        ASSERT_EQ(kSystem.experiments.count, 3);
        ZHashTable& info = kSystem.experiments.vec[c.master]->viewInfo;
        // A missing key and an unreadable one both count as -9, a number that none of the cases
        // stores, so a removed mark cannot be confused with a mended selection.
        EXPECT_EQ(info.has(c.key) ? info.getI(c.key, -9) : -9, c.read);
        drainMessages();
    }
    clearProject();
}

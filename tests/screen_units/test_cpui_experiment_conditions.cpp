// Single values of the mixing-step section: conditions copied to every series member,
// durations with their floor and the step headings, the titration switches, and
// titration profiles loaded from files (quoted paths, long paths, repeated loads, the
// folder the next panel opens in).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment_conditions.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_util.h"
#include "scratch_folder.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "zui.h"

namespace {

typedef KineticParameterInfo KPI;

// The texts are copied out because takeMessages deletes each message after reading it.
struct Queued {
    std::string type, toZUI, val, exp, filespec;
};

// The queue is emptied in order, so a test can check positions as well as counts. A key the
// message lacks becomes an empty string.
std::vector<Queued> takeMessages() {
    std::vector<Queued> out;
    while (ZHashTable* m = zMsgDequeue()) {
        out.push_back({m->getS("type", ""), m->getS("toZUI", ""), m->getS("val", ""), m->getS("exp", ""),
                       m->getS("filespec", "")});
        delete m;
    }
    return out;
}

int countType(const std::vector<Queued>& q, const char* type) {
    int n = 0;
    for (const Queued& m : q) n += m.type == type;
    return n;
}

// The message is parsed from a format and freed here. Tests that send a file path set it with putS
// instead, because a quote or semicolon in the path would be read as part of the message text.
void send(void (*handler)(ZHashTable*), const char* fmt, const char* arg = "") {
    ZHashTable* msg = zHashTable(fmt, arg);
    handler(msg);
    delete msg;
}

// The model is A = B with one master at index 0, its three steps lasting 1, 2 and 4, and two
// slaves at indices 1 and 2. A change that reaches the whole series therefore shows in three
// experiments.
class ConditionEdits : public ZuiRootTest {
  protected:
    void SetUp() override {
        ZuiRootTest::SetUp();
        modelClear(1);
        projectOptions.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        // The dependence is chosen before the parameter table is allocated, since the temperature
        // parameters the first test reads are part of that table.
        kSystem.viewInfo.putI("rateDependType", KineticSystem::DependTemperature);
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 1);
        e->newMixstep(nullptr, 1, 2);
        e->newMixstep(nullptr, 1, 4);
        kSystem.addSeriesExperiment(0, 0, 0, 0);
        kSystem.addSeriesExperiment(0, 0, 0, 0);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        renameExperiments(kSystem);
        modelValid = 1;
        experimentSelected = 0;
        // Messages queued while the model was built are dropped, so a test sees only what its own
        // handlers send.
        takeMessages();
    }
    // The model, the options and the environment are shared by the whole process. They are put
    // back so that a later test neither finds this model nor has its file panel answered.
    void TearDown() override {
        takeMessages();
        modelClear(1);
        projectOptions.clear();
        modelValid = 0;
        experimentSelected = -1;
        unsetenv(FILE_PANEL_ANSWER_VARIABLE);
        ZuiRootTest::TearDown();
    }
    KineticExperiment* exp(int i) { return kSystem.experiments.vec[i]; }
    // This is null until a profile has been loaded, as the test of unusable profiles checks.
    TraceCollection* profiles() { return projectData.getTraceCollectionFromName("Titration Profiles"); }
};

// x runs from 0 to 10 and y from 5 to 15. Because y starts above zero, a scaling that forgot to
// subtract the minimum would give wrong values.
void writeProfile(const std::string& path) {
    std::ofstream f(path);
    f << "0 5\n2 7\n4 9\n10 15\n";
}

}  // namespace

// Step 1 of all three members takes the value and step 0 keeps 298. The printed lines name only
// the two slaves, although the master's parameter is checked as well.
TEST_F(ConditionEdits, ATemperatureGoesToEveryMember) {
    testing::internal::CaptureStdout();
    send(handleKin_VoltageOrTemperatureEdit, "type=Kin_VoltageOrTemperatureEdit ms=1 seriesType=2 val=298.15 oldval=298");
    std::string out = testing::internal::GetCapturedStdout();
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, i, 1)->value, 298.15) << i;
        EXPECT_EQ(kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, i, 0)->value, 298) << i;
    }
    EXPECT_EQ(out,
              ">>> receive Kin_VoltageOrTemperatureEdit with oldval 298 val 298.15\n"
              ">>> set exp1 to 298.15\n>>> set exp2 to 298.15\n");
    EXPECT_TRUE(takeMessages().empty());

    // A step or a type the model does not have is ignored.
    send(handleKin_VoltageOrTemperatureEdit, "type=Kin_VoltageOrTemperatureEdit ms=5 seriesType=2 val=1");
    send(handleKin_VoltageOrTemperatureEdit, "type=Kin_VoltageOrTemperatureEdit ms=0 seriesType=7 val=1");
    // Type 1 is refused because this model depends on temperature, which the first call above
    // addressed as type 2.
    send(handleKin_VoltageOrTemperatureEdit, "type=Kin_VoltageOrTemperatureEdit ms=0 seriesType=1 val=1");
    EXPECT_EQ(kSystem.paramGet(KPI::PI_TEMPERATURE, nullptr, 0, 0)->value, 298);
}

// A heading shows the step's start, the sum of the durations before it: 1 for the second step and
// 1 + 2 = 3 for the third. The handler reads the duration from the model, so the message carries
// only the step index.
TEST_F(ConditionEdits, DurationsRelabelTheLaterSteps) {
    exp(0)->mixsteps[1].duration = 2;  // as the field writes it
    send(handleKin_SimulationDurationEdited, "type=Kin_SimulationDurationEdited mixstep=1");
    std::vector<Queued> q = takeMessages();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].type, "ZUISet");
    EXPECT_EQ(q[0].toZUI, "Kin_MixstepLabel0_1");
    EXPECT_EQ(q[0].val, "Mixing step 2 [ t=1 ]");
    EXPECT_EQ(q[1].toZUI, "Kin_MixstepLabel0_2");
    EXPECT_EQ(q[1].val, "Mixing step 3 [ t=3 ]");
    EXPECT_EQ(q[2].type, "Kin_ExpValueEdited");
    EXPECT_EQ(mixstepHeading(0, 0), "Mixing step 1 [ t=0 ]");

    // A duration of zero is raised to 1e-9 and copied to the three members. The second step's
    // heading then starts at that floor, and twiddle=1 changes the closing message from edited to
    // twiddled.
    exp(0)->mixsteps[0].duration = 0;
    send(handleKin_SimulationDurationEdited, "type=Kin_SimulationDurationEdited mixstep=0 twiddle=1");
    for (int i = 0; i < 3; i++) EXPECT_EQ(exp(i)->mixsteps[0].duration, 1e-9) << i;
    q = takeMessages();
    EXPECT_EQ(countType(q, "Kin_ExpValueTwiddled"), 1);
    EXPECT_EQ(q[1].val, "Mixing step 2 [ t=1e-09 ]");

    // The steps have indices 0 to 2, so 3 is one past the end and neither a label nor an edit
    // message follows.
    send(handleKin_SimulationDurationEdited, "type=Kin_SimulationDurationEdited mixstep=3");
    EXPECT_TRUE(takeMessages().empty());
}

// Sending the same value twice queues messages only the first time. The profile switch also shows
// or hides a widget, and an experiment index past the end is ignored.
TEST_F(ConditionEdits, TitrationSwitchesActOnChangeOnly) {
    send(handleKin_IncrementalTitration, "type=Kin_IncrementalTitration exp=0 val=1");
    EXPECT_EQ(exp(0)->viewInfo.getI("incrementalTitration", 0), 1);
    std::vector<Queued> q = takeMessages();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].type, "Kin_ModelDirty");
    EXPECT_EQ(q[0].exp, "0");
    send(handleKin_IncrementalTitration, "type=Kin_IncrementalTitration exp=0 val=1");
    EXPECT_TRUE(takeMessages().empty());

    send(handleKin_TitrationProfile, "type=Kin_TitrationProfile exp=0 val=1");
    q = takeMessages();
    EXPECT_EQ(countType(q, "Kin_ModelDirty"), 1);
    EXPECT_EQ(countType(q, "ZUIShow"), 1);
    send(handleKin_TitrationProfile, "type=Kin_TitrationProfile exp=0 val=0");
    EXPECT_EQ(countType(takeMessages(), "ZUIHide"), 1);
    send(handleKin_TitrationProfile, "type=Kin_TitrationProfile exp=0 val=0");
    send(handleKin_TitrationProfile, "type=Kin_TitrationProfile exp=12 val=1");
    EXPECT_TRUE(takeMessages().empty());

    // The message names no experiment, so the selected one, index 0, appears in the dirty message.
    send(handleKin_ObsConstantEdited, "type=Kin_ObsConstantEdited");
    q = takeMessages();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].exp, "0");
}

TEST_F(ConditionEdits, TwoLoadsOfAProfileGiveTwoScaledCopies) {
    ScratchFolder dir;
    // The quote, the space and the semicolon in the folder name are characters that message text
    // treats specially. The path must come through the panel and the handlers unchanged.
    std::string folder = dir.file("Bob's data;x");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string path = folder + "/profile.txt";
    writeProfile(path);
    EXPECT_EQ(titrationProfileFolder(), ".");

    // The variable supplies the file panel's answer, so no panel has to be operated. The chooser
    // does not load the file itself but queues a second message that carries the path.
    setenv(FILE_PANEL_ANSWER_VARIABLE, path.c_str(), 1);
    send(handleKin_ChooseTitrationProfile, "type=Kin_ChooseTitrationProfile");
    std::vector<Queued> q = takeMessages();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].type, "Kin_SetTitrationProfile");
    EXPECT_EQ(q[0].filespec, path);

    for (int load = 0; load < 2; load++) {
        ZHashTable* msg = zHashTable("type=Kin_SetTitrationProfile");
        msg->putS("filespec", path.c_str());
        handleKin_SetTitrationProfile(msg);
        delete msg;
        q = takeMessages();
        ASSERT_EQ(q.size(), 4u) << load;
        EXPECT_EQ(q[0].type, "ZUISet");
        EXPECT_EQ(q[0].toZUI, "TitrationProfile0");
        EXPECT_EQ(q[0].val, getTail(path.c_str(), 28, 1));
        EXPECT_EQ(q[1].type, "ZUIDirty");
        EXPECT_EQ(q[1].toZUI, "TitrationProfile0");
        EXPECT_EQ(q[2].type, "Kin_ModelDirty");
        EXPECT_EQ(q[3].type, "Kin_UpdateProjectDataList");
    }
    EXPECT_EQ(titrationProfileFolder(), folder);
    EXPECT_EQ(attributeText(exp(0)->viewInfo, "titrationProfile", ""), path);
    TraceCollection* c = profiles();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(attributeText(c->properties, "source", ""), "Imported from external files.");
    // Both loads go into one collection, and each gets an id of its own although the file is the
    // same.
    ASSERT_EQ(c->ids.size(), 2u);
    EXPECT_NE(c->ids[0], c->ids[1]);
    for (int id : {c->ids[0], c->ids[1]}) {
        KineticTrace* t = projectData.getTraceFromId(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(attributeText(t->attributes, "name", ""), "TP");
        // A point is a column, so the four lines of the file give four columns. x and y are each
        // scaled by (v - min) / span: the point (2, 7) becomes 2 / 10 = 0.2 and (7 - 5) / 10 =
        // 0.2, and y = 9 becomes 0.4.
        ASSERT_EQ(t->cols, 4);
        // (0 5) (2 7) (4 9) (10 15) over [0, 10] x [5, 15].
        EXPECT_EQ(t->time[0], 0);
        EXPECT_EQ(t->time[1], 0.2);
        EXPECT_EQ(t->time[3], 1);
        EXPECT_EQ(t->getColPtr(1)[0], 0.2);
        EXPECT_EQ(t->getColPtr(2)[0], 0.4);
        EXPECT_EQ(t->getColPtr(3)[0], 1);
    }
}

// A repository whose next id stands at or near its bound: a profile whose copy (and, for
// the first, its collection) would pass the bound is refused with a box that says why, and
// neither the experiment, the repository nor the remembered folder changes.
TEST_F(ConditionEdits, AProfilePastTheRepositorysIdBoundIsRefusedWithABoxAndChangesNothing) {
    ScratchFolder dir;
    std::string path = dir.file("profile.txt");
    writeProfile(path);
    const int bound = ProjectData::kIdLimit;
    // A load needs one id for the copy and one more if the collection has to be made. With bound -
    // 1 as the next id, it fits only when the collection exists. With bound - 2, both fit and the
    // next id ends exactly at the bound, which is still allowed.
    struct Case {
        int next;            // the repository's next id
        int withCollection;  // the profiles' collection exists already
        int taken;
    } cases[] = {
        {bound, 0, 0}, {bound, 1, 0}, {bound - 1, 0, 0}, {bound - 1, 1, 1}, {bound - 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "next " << c.next << " collection " << c.withCollection);
        projectData.clear();
        projectOptions.clear();
        exp(0)->viewInfo.putS("titrationProfile", nullptr);
        if (c.withCollection) {
            TraceCollection* p = new TraceCollection;
            p->properties.putS("name", "Titration Profiles");
            projectData.add(p);
        }
        // This is set after the collection has been added, so that adding it cannot move the id
        // the case asks for.
        projectData.nextId = c.next;
        int collections = projectData.collections.count;
        // The return value counts the boxes shown so far. The difference taken after the handler
        // tells how many this load caused.
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        ZHashTable* msg = zHashTable("type=Kin_SetTitrationProfile");
        msg->putS("filespec", path.c_str());
        handleKin_SetTitrationProfile(msg);
        delete msg;
        std::vector<Queued> q = takeMessages();
        char title[64] = "", text[512] = "";
        int shown = zuiMessageBoxLast(title, sizeof title, text, sizeof text) - boxes;
        if (c.taken) {
            EXPECT_EQ(shown, 0);
            EXPECT_EQ(projectData.traces.count, 1);
            EXPECT_EQ(projectData.nextId, bound);
            EXPECT_EQ(attributeText(exp(0)->viewInfo, "titrationProfile", ""), path);
            continue;
        }
        ASSERT_EQ(shown, 1);
        EXPECT_STREQ(title, "Data Repository Full");
        EXPECT_NE(strstr(text, "Nothing was added."), nullptr) << text;
        EXPECT_EQ(projectData.traces.count, 0);
        // The count is compared with the one from before the load, so a collection made first and
        // left empty when the copy does not fit would be noticed.
        EXPECT_EQ(projectData.collections.count, collections);
        EXPECT_EQ(projectData.nextId, c.next);
        EXPECT_FALSE(exp(0)->viewInfo.has("titrationProfile"));
        EXPECT_FALSE(projectOptions.has("titrationProfileFolder"));
        for (const char* type : {"Kin_ModelDirty", "Kin_UpdateProjectDataList", "ZUISet"})
            EXPECT_EQ(countType(q, type), 0) << type;
    }
}

TEST_F(ConditionEdits, ALongProfilePathIsShortenedForTheField) {
    ScratchFolder dir;
    std::string path = dir.path;
    // mkdir makes one level at a time. Three names of 200 characters stay within the usual limit
    // for a single name and still bring the path past 600.
    for (char c : {'a', 'b', 'c'}) {
        path += "/" + std::string(200, c);
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    path += "/it's;p.txt";
    ASSERT_GT(path.size(), 600u);
    writeProfile(path);
    ZHashTable* msg = zHashTable("type=Kin_SetTitrationProfile");
    msg->putS("filespec", path.c_str());
    handleKin_SetTitrationProfile(msg);
    delete msg;
    std::vector<Queued> q = takeMessages();
    ASSERT_EQ(q.size(), 4u);
    // The field gets three dots and the last 31 characters. Only this text is shortened, and the
    // remembered folder is compared at full length.
    EXPECT_EQ(q[0].val, "..." + path.substr(path.size() - 31));
    EXPECT_EQ(titrationProfileFolder(), path.substr(0, path.rfind('/')));
}

TEST_F(ConditionEdits, AProfileThatCannotBeUsedChangesNothingButTheFolderAndSaysWhy) {
    ScratchFolder dir;
    std::string bad = dir.file("empty.txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // handler opens the file.
    std::ofstream(bad) << "no numbers here\n";
    std::string flat = dir.file("flat.txt");
    // x runs from 0 to 1 but y is 5 twice, so the y span is 0 and the scaling to the range 0 to 1
    // would have nothing to divide by.
    std::ofstream(flat) << "0 5\n1 5\n";
    statusLineClear();
    for (const std::string& path : {dir.file("missing.txt"), std::string(), bad, flat}) {
        ZHashTable* msg = zHashTable("type=Kin_SetTitrationProfile");
        msg->putS("filespec", path.c_str());
        handleKin_SetTitrationProfile(msg);
        delete msg;
    }
    // A file the panel cannot have given says nothing; a file that was read says what it lacks.
    EXPECT_EQ(statusLineText(), "Titration profile not loaded: " + bad + " holds no pair of numbers\n" +
                                    "Titration profile not loaded: " + flat +
                                    " is a single point or flat; it needs a span in x and y");
    EXPECT_TRUE(takeMessages().empty());
    EXPECT_EQ(profiles(), nullptr);
    EXPECT_FALSE(exp(0)->viewInfo.has("titrationProfile"));
    // The folder is remembered although neither file could be used, so the next panel opens where
    // the user last looked.
    EXPECT_EQ(titrationProfileFolder(), dir.path);
}

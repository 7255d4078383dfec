// Batch fitting in the running program: a saved "A = B" project and a folder of numbered
// trials ("0001.01.d.txt", ...) whose data were made with known rates, driven by the
// messages the dialog's buttons send. The output table is read back and its values checked
// against the rates behind the data; the end box's count, the discarded line, a run that
// starts at trial 3, an output file that cannot be written, old copies of an earlier run and
// the second pass of a fit with series scale factors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_exp_series.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "../kin/model_fit_fixture.h"
#include "zmsg.h"
#include "zui.h"

namespace {

using KPI = KineticParameterInfo;

double exactA(double k1, double k2, double t) { return (k2 + k1 * exp(-(k1 + k2) * t)) / (k1 + k2); }

// 40 points of A over 4 s at the rates, with a small alternating error so that chi2 is not 0.
std::string trialFile(double k1, double k2, double a0 = 1.0) {
    std::string text = "time\tA\n";
    char line[64];
    for (int i = 0; i < 40; i++) {
        double t = 0.1 * i;
        snprintf(line, sizeof line, "%.17g\t%.17g\n", t, a0 * exactA(k1, k2, t) + (i % 2 ? 0.002 : -0.002));
        text += line;
    }
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
        out.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

struct BatchFixture : ScreenTest {
    std::string project, data;

    // The saved project: A = B observed through A, guesses k+1 2 and k-1 0.5, the starting
    // concentrations held; the data folder holds the trials given (number, k+1, k-1).
    void build(const std::vector<std::vector<double>>& trials, int masters = 1) {
        ASSERT_TRUE(screen.start());
        modelClear(1);
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        for (int m = 0; m < masters; m++) {
            KineticExperiment* e = kSystem.newExperiment();
            e->observableInstructions.add(strdup("A"));
            e->mixstepSetDuration(0, 4.0);
            e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        }
        kSystem.allocParameterInfo(nullptr);
        kSystem.paramSetReactionRate(0, 2.0);
        kSystem.paramSetReactionRate(1, 0.5);
        int a = kSystem.reagentFindByName("A");
        for (KPI& p : kSystem.paramInfo)
            if (p.type == KPI::PI_INIT_COND) {
                p.value = p.reagent == a ? 1.0 + p.experiment : 0.0;
                p.fitFlag = 0;
            }
        kSystem.compile();
        renameExperiments(kSystem);
        modelValid = 1;
        ASSERT_EQ(mkdir(screen.dir.file("project").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(screen.dir.file("data").c_str(), 0755), 0);
        project = screen.dir.file("project/run.mec");
        ASSERT_EQ(modelSave(project.c_str()), 1);
        kSystem.viewInfo.putS("filename", project.c_str());
        data = screen.dir.file("data");
        for (const std::vector<double>& t : trials) {
            char name[32];
            snprintf(name, sizeof name, "data/%04d.01.d.txt", (int)t[0]);
            screen.dir.write(name, trialFile(t[1], t[2]));
        }
    }
    std::string output() { return data + "/run.batchout.txt"; }
    void begin(int trial, const char* extra = "") {
        screen.send("type=Kin_BatchFitBegin filespec='%s/%04d.01.d.txt' %s", data.c_str(), trial, extra);
    }
    std::string endBox(const char* title = "Batch Fit Complete") {
        ZUI* box = screenMessageBox(title);
        return box ? screenMessageBoxText(box) : std::string("(no box \"") + title + "\")";
    }
};

void press(ScreenHarness& screen, ZUI* box, const char* button) {
    ZUI* b = box ? ZUI::zuiFindByName((std::string(box->name) + "/" + button).c_str()) : nullptr;
    ASSERT_NE(b, nullptr) << button;
    screen.send("%s", b->getS("sendMsg", ""));
}

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

// A trial's line: its number, two sums and k+1, k-1 with errors, each field ended by a tab.
void expectRow(const std::string& line, const char* trial, double k1, double k2) {
    std::vector<std::string> f = fields(line);
    ASSERT_EQ(f.size(), 8u) << line;
    EXPECT_EQ(f[0], trial);
    EXPECT_GE(atof(f[1].c_str()), 0.0);
    EXPECT_GT(atof(f[2].c_str()), 0.0);
    EXPECT_NEAR(atof(f[3].c_str()), k1, 0.02 * k1) << line;
    EXPECT_GT(atof(f[4].c_str()), 0.0);
    EXPECT_NEAR(atof(f[5].c_str()), k2, 0.02 * k2) << line;
    EXPECT_GT(atof(f[6].c_str()), 0.0);
    EXPECT_EQ(f[7], "");
}

}  // namespace

TEST_F(BatchFixture, UnassistedRunWritesTheHeaderAndOneLinePerTrial) {
    build({{1, 3.0, 1.0}, {2, 1.5, 0.5}});
    begin(1);
    ASSERT_TRUE(screen.settle());
    // The first fit waits for the user's decision.
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    EXPECT_EQ(screenMessageBox("Batch Fit Complete"), nullptr);
    EXPECT_EQ(screen.propI("stopMultiFit", "hidden", -1), 1);
    screen.runFor(1.0);
    screen.screenshot(keepShot("batch_dialog.ppm"));
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(batchFitUnassisted, 1);
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 1);
    EXPECT_EQ(endBox(), "The fitting of 2 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 3u) << readFile(output());
    EXPECT_EQ(l[0], "trial\tchi2\tchi2fit\tk+1\terr\tk-1\terr\t");
    expectRow(l[1], "0001", 3.0, 1.0);
    expectRow(l[2], "0002", 1.5, 0.5);
    // Unassisted makes no copies.
    struct stat st;
    EXPECT_NE(stat((data + "/user_accepted").c_str(), &st), 0);
    // Each trial started from the saved project.
    EXPECT_NE(screen.traceLog().find("batch trial 2\n"), std::string::npos);
}

// Trial numbers are four digits: the run ends after trial 9999 as after any last file. A
// message whose trial no file name can give is ignored, so no trial count runs past an int.
TEST_F(BatchFixture, TheLastFourDigitTrialEndsTheRunAndTrialsNoFileCanNameAreIgnored) {
    build({{9999, 3.0, 1.0}});
    begin(9999);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    for (const char* trial : {"2147483647", "-1", "10001"}) {
        screen.send("type=Kin_BatchProcess phase=fitComplete valid=1 trial=%s", trial);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(batchFitTrialNumber, 9999) << trial;
        EXPECT_NE(screen.traceLog().find(std::string("trial=") + trial + " out of range"), std::string::npos) << trial;
    }
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 1 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    // Only a run from trial 1 writes the header.
    ASSERT_EQ(l.size(), 1u) << readFile(output());
    expectRow(l[0], "9999", 3.0, 1.0);
}

TEST_F(BatchFixture, DiscardedTrialWritesNotAvailableAndCopiesGoToTheirFolders) {
    build({{1, 3.0, 1.0}, {2, 1.5, 0.5}});
    begin(1);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_BatchProcess phase=fitDiscarded");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    screen.send("type=Kin_BatchProcess phase=fitAccepted");
    ASSERT_TRUE(screen.settle());
    // A second decision with no fit waiting changes nothing.
    screen.send("type=Kin_BatchProcess phase=fitAccepted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 2 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 3u) << readFile(output());
    std::vector<std::string> f = fields(l[1]);
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[0], "0001");
    for (int i = 3; i < 7; i++) EXPECT_EQ(f[(size_t)i], "N/A") << l[1];
    expectRow(l[2], "0002", 1.5, 0.5);
    struct stat st;
    EXPECT_EQ(stat((data + "/user_discarded/0001.01.d.mec").c_str(), &st), 0);
    EXPECT_EQ(stat((data + "/user_accepted/0002.01.d.mec").c_str(), &st), 0);
    EXPECT_NE(stat((data + "/user_accepted/0001.01.d.mec").c_str(), &st), 0);
}

// Starting at trial 3 appends to the table without a header and counts this run's trials.
TEST_F(BatchFixture, RunFromTrialThreeAppendsAndReportsItsOwnCount) {
    build({{3, 3.0, 1.0}, {4, 1.5, 0.5}});
    screen.dir.write("data/run.batchout.txt", "earlier lines\n");
    begin(3);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 2 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 3u) << readFile(output());
    EXPECT_EQ(l[0], "earlier lines");
    expectRow(l[1], "0003", 3.0, 1.0);
    expectRow(l[2], "0004", 1.5, 0.5);
}

// An output that cannot be opened (a folder stands in its place): the end box says so.
TEST_F(BatchFixture, UnwritableOutputIsReportedNotClaimed) {
    build({{1, 3.0, 1.0}});
    ASSERT_EQ(mkdir(output().c_str(), 0755), 0);
    begin(1);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    std::string text = endBox();
    EXPECT_NE(text.find("The fitting of 1 trials has completed."), std::string::npos) << text;
    EXPECT_NE(text.find("1 of 1 result lines could not be written to '" + output() + "'"), std::string::npos) << text;
    EXPECT_EQ(text.find("Results have been written"), std::string::npos) << text;
}

// Copies of an earlier run stay until the user says to delete them.
TEST_F(BatchFixture, OldCopiesAreDeletedOnlyWhenTheUserSaysSo) {
    build({{1, 3.0, 1.0}});
    ASSERT_EQ(mkdir((data + "/user_accepted").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((data + "/user_discarded").c_str(), 0755), 0);
    screen.dir.write("data/user_accepted/old.mec", "x");
    screen.dir.write("data/user_discarded/older.mec", "x");
    screen.dir.write("data/user_discarded/notes.txt", "x");
    begin(1);
    ASSERT_TRUE(screen.settle());
    std::string asked = endBox("Old Batch Copies");
    EXPECT_NE(asked.find("hold 2 project copies"), std::string::npos) << asked;
    EXPECT_EQ(countBatchFitMecFiles(data.c_str()), 2);
    EXPECT_EQ(screen.traceLog().find("batch trial"), std::string::npos);
    // Kept: the run goes on and the copies stay.
    press(screen, screenMessageBox("Old Batch Copies"), "dlgCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(countBatchFitMecFiles(data.c_str()), 2);
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    screen.send("type=Kin_BatchProcess phase=fitDiscarded");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(countBatchFitMecFiles(data.c_str()), 3);
    // Deleted: only the project copies go.
    begin(1);
    ASSERT_TRUE(screen.settle());
    press(screen, screenMessageBox("Old Batch Copies"), "dlgOK");
    ASSERT_TRUE(screen.settle());
    struct stat st;
    EXPECT_EQ(stat((data + "/user_discarded/notes.txt").c_str(), &st), 0);
    EXPECT_NE(stat((data + "/user_accepted/old.mec").c_str(), &st), 0);
    EXPECT_EQ(countBatchFitMecFiles(data.c_str()), 0);
}

TEST_F(BatchFixture, MisnamedFileIsRefused) {
    build({});
    std::string path = screen.dir.write("data/trial1.txt", trialFile(3.0, 1.0));
    screen.send("type=Kin_BatchFitBegin filespec='%s'", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox("Batch Error"), "The filename '" + path +
                                         "' does not conform to the batch data naming convention.  Please consult "
                                         "the manual.");
    EXPECT_EQ(screen.traceLog().find("batch trial"), std::string::npos);
}

// A project never saved cannot be reloaded for each trial: the user is told.
TEST_F(BatchFixture, UnsavedProjectStopsWithAMessage) {
    build({{1, 3.0, 1.0}});
    kSystem.viewInfo.putS("filename", "");
    begin(1);
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(endBox("Batch Fit Stopped").find("Save the project"), std::string::npos);
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 1);
}

// Quotes and shell characters in the folder's name reach the file system as they are.
TEST_F(BatchFixture, FolderNamesWithQuotesAndShellCharacters) {
    build({});
    std::string odd = screen.dir.file("it's $(x) ; \"data\"");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    data = odd;
    screen.dir.write("it's $(x) ; \"data\"/0001.01.d.txt", trialFile(3.0, 1.0));
    screen.send("type=Kin_BatchFitBegin filespec='%s'", escapeQuotes((odd + "/0001.01.d.txt").c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 1 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 2u);
    expectRow(l[1], "0001", 3.0, 1.0);
}

// With series scale factors the fit runs twice; the second pass still belongs to the batch,
// so its completion reaches the batch driver and the decision dialog opens.
TEST_F(BatchFixture, ScaleFactorSecondPassContinuesTheBatch) {
    ASSERT_TRUE(screen.start());
    std::vector<double> a0 = {1.0, 2.0}, gain = {1.3, 1.0};
    ASSERT_NO_FATAL_FAILURE(modelfit::buildScaledSeries(a0));
    for (int i = 0; i < 2; i++) {
        KineticTrace* k = new KineticTrace;
        k->init(1, 20, 1, 0);
        k->cols = 20;
        for (int j = 0; j < 20; j++) {
            double t = 0.2 * j, s = 0.01;
            k->set(j, 0, t, gain[(size_t)i] * a0[(size_t)i] * exactA(3.0, 1.0, t), &s);
        }
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        te->mixstepDataRefsSet(projectData.getTraceFromId(projectData.add(k)), 0, -1, nullptr);
    }
    kSystem.paramSetReactionRate(0, 1.0);
    kSystem.paramSetReactionRate(1, 1.0);
    kSystem.compile();
    for (int i = 0; i < 2; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    experimentSelected = 0;
    ASSERT_NE(kSystem.paramGetByName("scale_1a"), nullptr);
    batchDataPath = screen.dir.path + "/";
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_BatchProcess phase=fitData trial=7");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.paramGetByName("scale_1a")->fitFlag + kSystem.paramGetByName("scale_1b")->fitFlag, 1)
        << "the second pass frees one factor";
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    EXPECT_NE(batchFitNextMsg.find("trial=8"), std::string::npos) << batchFitNextMsg;
}

// Two masters: the trial's files 01 and 02 go to masters 1 and 2 (a file 03 has no master and
// is not imported); their data carry no sigma, so the fit warns first, and letting it go on
// keeps the fit in the batch.
TEST_F(BatchFixture, FilesGoToTheirMastersAndTheSigmaWarningKeepsTheBatch) {
    build({}, 2);
    for (int e = 1; e <= 3; e++) {
        char name[32];
        snprintf(name, sizeof name, "data/0001.%02d.d.txt", e);
        screen.dir.write(name, trialFile(3.0, 1.0, e));
    }
    globalFit.forceNormalizeType = 0;
    begin(1);
    ASSERT_TRUE(screen.settle());
    ZUI* warning = screenMessageBox("Sigma Unavailable");
    ASSERT_NE(warning, nullptr);
    ASSERT_EQ(kSystem.experiments.count, 2);
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        ASSERT_GE(e->measured.count, 1);
        ASSERT_NE(e->measured[0], nullptr);
        // The first point of file e + 1: A0 = e + 1 less the alternating error.
        EXPECT_NEAR(e->measured[0]->getColPtr(0)[0], i + 1 - 0.002, 1e-9) << i;
    }
    for (int i = 0; i < projectData.collections.count; i++)
        EXPECT_EQ(std::string(projectData.collections.vec[i]->properties.getS("source", "")).find("0001.03"),
                  std::string::npos);
    press(screen, warning, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    screen.send("type=Kin_BatchProcess phase=fitAccepted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 1 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 2u) << readFile(output());
    expectRow(l[1], "0001", 3.0, 1.0);
}

// The start command asks for the first file and starts assisted; a fit that did not
// converge or was stopped ends the batch, after which no decision writes anything.
TEST_F(BatchFixture, StartAssistedThenAnAbortedFitEndsTheBatch) {
    build({{1, 3.0, 1.0}, {2, 1.5, 0.5}});
    batchFitUnassisted = 1;
    std::string first = data + "/0001.01.d.txt";
    setenv("KIN_FILE_PANEL_ANSWER", first.c_str(), 1);
    screen.send("type=Kin_BatchFit");
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    EXPECT_EQ(batchFitUnassisted, 0);
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    // The fit of trial 1 is taken back as if it had been stopped.
    screen.send("type=Kin_BatchFitDialog hide=1");
    screen.send("type=Kin_BatchProcess phase=fitComplete valid=0 trial=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox("Batch Fit Aborted"),
              "Either the current fit did not converge, or the process was stopped by the user.");
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 1);
    screen.send("type=Kin_BatchProcess phase=fitAccepted");
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    struct stat st;
    EXPECT_NE(stat(output().c_str(), &st), 0);
    EXPECT_EQ(screen.traceLog().find("batch trial 2"), std::string::npos);
}

// A trial whose file gives the master no data is not fitted on the project's own data: its
// line says N/A throughout, the run goes on, and the end box names it.
TEST_F(BatchFixture, TrialWhoseFileCannotBeAssignedIsAFailedLine) {
    build({{1, 3.0, 1.0}, {3, 1.5, 0.5}});
    screen.dir.write("data/0002.01.d.txt", "this file holds no numbers\nnone at all\n");
    begin(1);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 3 trials has completed.  1 trial could not be set up (0002): the data "
                        "file could not be assigned, so the line says N/A.  Results have been written to '" +
                            output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 4u) << readFile(output());
    expectRow(l[1], "0001", 3.0, 1.0);
    EXPECT_EQ(l[2], "0002\tN/A\tN/A\tN/A\tN/A\tN/A\tN/A\t");
    expectRow(l[3], "0003", 1.5, 0.5);
    EXPECT_NE(screen.traceLog().find("trial 2 not set up"), std::string::npos);
}

// "Accept All Remaining" answers the sigma question for every later trial: only the first
// trial asks. Two masters whose data carry no sigma make the question.
TEST_F(BatchFixture, AcceptAllRemainingAnswersTheSigmaQuestionForLaterTrials) {
    build({}, 2);
    const double rates[3][2] = {{3.0, 1.0}, {1.5, 0.5}, {2.0, 1.0}};
    for (int trial = 1; trial <= 3; trial++)
        for (int e = 1; e <= 2; e++) {
            char name[64];
            snprintf(name, sizeof name, "data/%04d.%02d.d.txt", trial, e);
            screen.dir.write(name, trialFile(rates[trial - 1][0], rates[trial - 1][1], e));
        }
    globalFit.forceNormalizeType = 0;
    begin(1);
    ASSERT_TRUE(screen.settle());
    ZUI* warning = screenMessageBox("Sigma Unavailable");
    ASSERT_NE(warning, nullptr);
    press(screen, warning, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    screen.send("type=Kin_BatchFitUnassisted");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Sigma Unavailable"), nullptr);
    EXPECT_EQ(endBox(), "The fitting of 3 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 4u) << readFile(output());
    expectRow(l[2], "0002", 1.5, 0.5);
    expectRow(l[3], "0003", 2.0, 1.0);
}

// From the window, on a saved and unchanged project: "Options", then "Batch Fit..." asks
// for the first trial and fits it; the dialog's "Accept" ends the batch of one with its line written.
TEST_F(BatchFixture, BatchFitAndAcceptButtonsFromTheWindow) {
    build({{1, 3.0, 1.0}});
    // Simulated once, as the saved project is after its open; then as its file holds it.
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ProjectUnchanged");
    ASSERT_TRUE(screen.settle());
    std::string first = data + "/0001.01.d.txt";
    // The button is among the fit options, which fold out first.
    screentest::clickNamed(screen, "fitOptionsToggle");
    setenv("KIN_FILE_PANEL_ANSWER", first.c_str(), 1);
    screentest::clickNamed(screen, "batchFitButton");
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    ASSERT_EQ(screen.propI("batchFitDialog", "hidden", -1), 0);
    screentest::clickNamed(screen, "batchFitAccept");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(endBox(), "The fitting of 1 trials has completed.  Results have been written to '" + output() + "'.");
    std::vector<std::string> l = lines(readFile(output()));
    ASSERT_EQ(l.size(), 2u) << readFile(output());
    expectRow(l[1], "0001", 3.0, 1.0);
}

// screen_project_files.h: a project file sent to the program's own open or save, the box
// a refused one shows, where two saves part, and the project with every kind of background
// run that the soak and the round trips save.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_kin.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "test_files.h"
#include "zmsg.h"
#include "zui.h"

namespace screentest {

// The file panel answers the program's next questions with a text file of these lines, written
// at path, until KIN_FILE_PANEL_ANSWER is unset.
inline void answerFilePanelWithText(const std::string& path, const std::string& text) {
    writeAll(path, text);
    setenv("KIN_FILE_PANEL_ANSWER", path.c_str(), 1);
}

// "Kin_Open" or "Kin_Save" of a path, quoted as the file chooser's answer is.
inline void sendFile(ScreenHarness& screen, const char* type, const std::string& path) {
    screen.send("type=%s filespec='%s'", type, escapeQuotes(path.c_str(), 1));
}

// The first differing byte of two saves, with their sizes and the text around it in each
// (bytes that do not print as dots), so that a report names the value that moved.
inline std::string firstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    auto around = [at](std::string s) {
        s = s.substr(at > 40 ? at - 40 : 0, 80);
        for (char& c : s)
            if (c < 32 || c > 126) c = '.';
        return s;
    };
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at) + ": \"" + around(a) + "\" and \"" + around(b) + "\"";
}

// The shown "File Error" box's text, the box closed; "" without one.
inline std::string takeFileErrorBox(ScreenHarness& screen) {
    ZUI* box = screenMessageBox("File Error");
    if (!box) return "";
    std::string text = screenMessageBoxText(box);
    ZUI* ok = ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str());
    if (ok) screen.send("%s", ok->getS("sendMsg", ""));
    EXPECT_TRUE(screen.settle());
    return text;
}

// A <=> B in two experiments with data, the first titrated in B over titrationPoints
// amounts, the second a series of three starting amounts of A.
inline void buildTitrationAndSeriesProject(ScreenHarness& screen, int titrationPoints) {
    buildModel(2, true);
    experimentSelected = 0;
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild; type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ExperimentSelect expNum=0; "
                "type=Kin_InitialConcSeriesEdit exp=0 which=%d seriesCount=2 isEquilibrium=1 val0=0.1 val1=10 "
                "start=0.1 end=10 steps=%d",
                kSystem.reagentFindByName("B"), titrationPoints);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 3);
    int plain = -1;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (e->isMaster() && !e->viewInfo.getI("isEquilibrium", 0)) plain = i;
    }
    ASSERT_GE(plain, 0);
    screen.send("type=Kin_ExperimentSelect expNum=%d; "
                "type=Kin_InitialConcSeriesEdit exp=%d which=%d seriesCount=3 val0=1 val1=2 val2=3",
                plain, plain, kSystem.reagentFindByName("A"));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 5);
}

}  // namespace screentest

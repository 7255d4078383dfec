// A project saved, opened again and saved unchanged gives the same bytes, with the results a
// session leaves in it: a model fit (its last fit and that fit's "dirty" flag) and a
// DuvAvovi search (its boundary and grid sets).
#include <gtest/gtest.h>

#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "duvavovi_fixture.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"

TEST_F(ScreenTest, ReopenedProjectWithAModelFitAndADuvAvoviSearchSavesTheSameBytes) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(2, true);
    Kin_duvavoviGridSteps = 4;
    std::string p = screen.dir.file("p.mec");
    std::string open = "type=Kin_Open filespec='" + std::string(escapeQuotes(p.c_str(), 1)) + "'";
    std::string save = "type=Kin_Save filespec='" + std::string(escapeQuotes(p.c_str(), 1)) + "'";
    // A project of the user's: saved and opened once, so its file name and view are in it.
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle(30));
    screen.send("%s", open.c_str());
    ASSERT_TRUE(screen.settle(30));

    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    ASSERT_TRUE(screen.settle(60));
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    EXPECT_EQ(gLastModelFitDirty, 0);
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    ASSERT_GE(gDuvAvoviData.boundaryFitSets.numRecords, 2);

    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle(30));
    std::string saved = readAll(p);
    ASSERT_FALSE(saved.empty());
    screen.send("%s", open.c_str());
    ASSERT_TRUE(screen.settle(30));
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    EXPECT_EQ(gLastModelFitDirty, 0) << "the fit is as current as it was when saved";
    screen.send("%s", save.c_str());
    ASSERT_TRUE(screen.settle(30));
    std::string again = readAll(p);
    size_t at = 0;
    while (at < saved.size() && at < again.size() && saved[at] == again[at]) at++;
    EXPECT_TRUE(saved == again) << "sizes " << saved.size() << " and " << again.size() << ", first difference at byte "
                                << at << ": \"" << saved.substr(at > 40 ? at - 40 : 0, 80) << "\"";
    Kin_duvavoviGridSteps = 10;
}

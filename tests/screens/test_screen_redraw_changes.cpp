// "Redraw changes only" in the running program: on by default, each change drawn into the
// frame's own copy by its dirty rectangles leaves on the display exactly the picture a whole
// redraw of the same state gives; without a copy every frame draws whole, to the same
// picture. KIN_SCREENSHOT keeps the pictures of a step that differs.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "_kin.h"
#include "duvavovi_fixture.h"
#include "kin_tuning.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"
#include "zui_framecopy.h"

namespace {

std::string keepShot(const std::string& name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "-" + name : std::string();
}

void keep(const ScreenShot& s, const std::string& path) {
    if (path.empty() || !s.w) return;
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << s.w << " " << s.h << "\n255\n";
    f.write((const char*)s.rgb.data(), (std::streamsize)s.rgb.size());
}

size_t differing(const ScreenShot& a, const ScreenShot& b) {
    if (a.rgb.size() != b.rgb.size()) return (size_t)-1;
    size_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

struct RedrawScreen : ScreenTest {
    ScreenShot last;   // the display before the step under way

    void startWithProject() {
        ASSERT_TRUE(screen.start());
        screentest::buildModel(2, true);
        Kin_duvavoviGridSteps = 4;
        // The experiment plots hidden, as a new project once started: the steps below are
        // about the panels and the DuvAvovi view (the plots' own redraws have their tests).
        screen.send("type=ZUISet key=selected val=0 toZUI=toggleExperimentEditor; type=Kin_PlotsLayout");
        screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
        ASSERT_TRUE(screen.settle());
        last = screen.screenshot();
    }
    void TearDown() override {
        if (screentest::duvavoviSearching()) screentest::finishDuvAvoviSearch(screen);
        Kin_duvavoviGridSteps = 10;
        zuiFrameCopyRefused = 0;
    }

    // After a step has settled: the display as drawn with the optimisation in force, then as
    // a whole redraw of the same state draws it; the two must agree to the pixel, and the
    // step must have changed the display.
    void expectWholePicture(const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(useDirtyRects, 1);
        // What the frames of the step left on the display, and after one more frame by
        // changes; a screenshot of the harness draws the whole tree.
        glFinish();
        ScreenShot changed = grabScreen();
        drawNextFrame = 1;
        ASSERT_TRUE(screen.frame());
        glFinish();
        ScreenShot again = grabScreen();
        int drawnOverCopy = zuiPreviousFrameKept;
        options.putI("displayOptimize", 0);
        useDirtyRects = 0;
        ScreenShot whole = screen.screenshot(keepShot(std::string(step) + "-whole.ppm"));
        options.putI("displayOptimize", 1);
        ASSERT_TRUE(screen.frame());
        ASSERT_EQ(useDirtyRects, 1);
        ASSERT_GT(whole.w, 0);
        EXPECT_GT(differing(last, changed), 0u) << "the step shows";
        size_t wrong = differing(changed, whole);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(differing(again, whole), 0u);
        if (wrong) keep(changed, keepShot(std::string(step) + "-changes.ppm"));
        last = whole;
        if (zuiFrameCopyAvailable() == 1) EXPECT_EQ(drawnOverCopy, 1) << "drawn over the kept frame";
        else EXPECT_EQ(drawnOverCopy, 0);
    }

    void runSteps() {
        // A check box: one small rectangle.
        screen.send("type=ZUISet key=selected val=0 toZUI=continuousSim");
        ASSERT_TRUE(screen.settle());
        expectWholePicture("check");
        // A rate typed into the model panel: its field, the simulations and their plots.
        ASSERT_NE(screen.widget("ReactionRate0-0"), nullptr);
        screen.send("type=ZUIVar_EditCallback toZUI='ReactionRate0-0' text='5'");
        ASSERT_TRUE(screen.settle());
        expectWholePicture("rate");
        // A confidence search fills its tables and plots while the panel's buttons change.
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
        ASSERT_TRUE(screen.frame());
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
        expectWholePicture("duvavovi");
    }
};

}  // namespace

TEST_F(RedrawScreen, IsOnByDefaultAndLeavesThePictureOfAWholeRedraw) {
    startWithProject();
    EXPECT_EQ(screen.propI("displayOptimize", "selected"), 1);
    EXPECT_EQ(screenMessageBox("Display Optimization"), nullptr);
    EXPECT_EQ(useDirtyRects, 1);
    EXPECT_EQ(copyPixels, 1);
    ASSERT_EQ(zuiFrameCopyAvailable(), 1);
    runSteps();
}

TEST_F(RedrawScreen, WithoutAFrameCopyEveryFrameDrawsWholeToTheSamePicture) {
    zuiFrameCopyRefused = 1;
    startWithProject();
    EXPECT_EQ(screen.propI("displayOptimize", "selected"), 1);
    EXPECT_EQ(useDirtyRects, 1);
    runSteps();
}

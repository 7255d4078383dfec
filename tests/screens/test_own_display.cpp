#include <gtest/gtest.h>
// After gtest: X11 defines None and Bool as macros, which gtest's own names would take.
#include <X11/Xlib.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "own_display.h"

namespace {

std::string displayNow() { return getenv("DISPLAY") ? getenv("DISPLAY") : ""; }

// Puts DISPLAY and PATH back whatever the test did to them.
struct SavedEnvironment {
    std::string display = displayNow(), path = getenv("PATH") ? getenv("PATH") : "";
    ~SavedEnvironment() {
        setenv("PATH", path.c_str(), 1);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
    }
};

}  // namespace

TEST(OwnDisplay, StartsAServerOfTheTestsSizeAndEndsIt) {
    SavedEnvironment saved;
    OwnDisplay d;
    ASSERT_EQ(ownDisplayStart(&d), 1);
    EXPECT_NE(displayNow(), saved.display);
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr) << displayNow();
    EXPECT_EQ(DisplayWidth(x, 0), 1280);
    EXPECT_EQ(DisplayHeight(x, 0), 800);
    XCloseDisplay(x);
    pid_t server = d.pid;
    ownDisplayStop(&d);
    EXPECT_EQ(d.pid, 0);
    EXPECT_NE(kill(server, 0), 0) << "the server was ended and reaped";
}

TEST(OwnDisplay, WithoutTheServerProgramTheGivenDisplayStays) {
    SavedEnvironment saved;
    setenv("PATH", "/nonexistent", 1);
    OwnDisplay d;
    EXPECT_EQ(ownDisplayStart(&d, 5), 0);
    EXPECT_EQ(d.pid, 0);
    EXPECT_EQ(displayNow(), saved.display);
    ownDisplayStop(&d);
}

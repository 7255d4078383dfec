// screen_project_files.h: a project file sent to the program's own open or save, the box
// a refused one shows, and where two saves part.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "screen_harness.h"
#include "zmsg.h"
#include "zui.h"

namespace screentest {

// "Kin_Open" or "Kin_Save" of a path, quoted as the file chooser's answer is.
inline void sendFile(ScreenHarness& screen, const char* type, const std::string& path) {
    screen.send("type=%s filespec='%s'", type, escapeQuotes(path.c_str(), 1));
}

// The first differing byte of two saves, with their sizes.
inline std::string firstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at);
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

}  // namespace screentest

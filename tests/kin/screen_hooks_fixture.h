// The screens' side of the engine's hooks (kin_hooks.h), played by engine tests that
// look at what the screens would show: the boxes are recorded, and files carry the
// program's version as the frame gives it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kin_hooks.h"

namespace screenhooks {

struct Box {
    std::string title, text;
};

// A box may come from a worker thread, as the screens' box may.
inline std::mutex& boxesMutex() {
    static std::mutex m;
    return m;
}
inline std::vector<Box>& boxes() {
    static std::vector<Box> shown;
    return shown;
}

inline void recordBox(const char* title, const char* text) {
    std::lock_guard<std::mutex> lock(boxesMutex());
    boxes().push_back({title ? title : "", text ? text : ""});
}

// Sets the hooks once per program, before any test runs.
struct Install {
    Install() {
        kinHooks.messageBox = recordBox;
        kinHooks.programVersion = "v11.1.0";
    }
};
inline Install installed;

// The boxes shown since the last take, in order; the record is emptied.
inline std::vector<Box> takeBoxes() {
    std::lock_guard<std::mutex> lock(boxesMutex());
    std::vector<Box> shown;
    shown.swap(boxes());
    return shown;
}

// The texts of the boxes titled title since the last take, in order; the record is emptied.
inline std::vector<std::string> takeBoxTexts(const char* title) {
    std::vector<std::string> texts;
    for (const Box& b : takeBoxes())
        if (b.title == title) texts.push_back(b.text);
    return texts;
}

}  // namespace screenhooks

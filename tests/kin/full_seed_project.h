// full_seed_project.h: the project of the fuzz seed "full" (full_seed_parts.h), saved for
// the tests that run it. Its fit runs into trial rates that no simulation can finish.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "full_seed_parts.h"
#include "kin_loadsave.h"

namespace fullseed {

// Builds the project in the live model and saves it to path.
inline void buildAndSave(const std::string& path) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(buildFullProject(), 1);
    ASSERT_EQ(modelSave(path.c_str()), 1) << path;
}

}  // namespace fullseed

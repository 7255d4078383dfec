// Widget names made from indices: one number keeps the plain form; several are joined
// by "_", so that no two index lists share a name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kin_ui_names.h"

namespace {

TEST(KinWidgetName, FormsByNumberOfIndices) {
    struct Case {
        std::string got, want;
    };
    for (const Case& c : {Case{kinWidgetName("Kin_ExperimentPanel", 6), "Kin_ExperimentPanel6"},
                          Case{kinWidgetName("Kin_ExperimentPanel", 0), "Kin_ExperimentPanel0"},
                          Case{kinWidgetName("Kin_MixstepPanel", 1, 11), "Kin_MixstepPanel1_11"},
                          Case{kinWidgetName("Kin_MixstepPanel", 11, 1), "Kin_MixstepPanel11_1"},
                          Case{kinWidgetName("Kin_ObservablesEdit", 3, -1), "Kin_ObservablesEdit3_-1"},
                          Case{kinWidgetName("Kin_ObsSSE", 3, 0, 11), "Kin_ObsSSE3_0_11"}})
        EXPECT_EQ(c.got, c.want);
}

// Every (experiment, step) and (experiment, observable, member) up to 255 x 12 x 12: no
// name repeats, where numbers side by side repeat (1, 11) and (11, 1) already.
TEST(KinWidgetName, IndexListsNeverShareAName) {
    std::set<std::string> pairs, triples;
    int pairCount = 0, tripleCount = 0;
    for (int e = 0; e < 256; e++) {
        for (int s = 0; s < 12; s++, pairCount++) pairs.insert(kinWidgetName("Kin_MixstepPanel", e, s));
        for (int o = 0; o < 12; o++)
            for (int m = 0; m < 12; m++, tripleCount++) triples.insert(kinWidgetName("Kin_ObsSSE", e, o, m));
    }
    EXPECT_EQ((int)pairs.size(), pairCount);
    EXPECT_EQ((int)triples.size(), tripleCount);
}

}  // namespace

// Reactions of a parsed mechanism matched against a model by their species: order
// within a side does not matter, direction does, and the first miss is reported.
#include <gtest/gtest.h>

#include <vector>

#include "kineticbase.h"

namespace {

struct MatchCase {
    const char* parsed;
    std::vector<int> indices;   // hand-derived from the model "A + B = C\nC = D"
    int firstUnmatched;
};

// Model reactions: 0 A+B->C, 1 C->A+B, 2 C->D, 3 D->C.
TEST(MatchReactions, AgainstTwoStepModel) {
    const MatchCase cases[] = {
        {"A + B = C", {0, 1}, -1},              // same text
        {"B + A = C", {0, 1}, -1},              // reactants swapped
        {"D = C", {3, 2}, -1},                  // written backwards
        {"C = D\nA + B = C", {2, 3, 0, 1}, -1},
        {"C = D\nA = E", {2, 3, -1, -1}, 2},    // first miss is the third
        {"A + C = D", {-1, -1}, 0},             // shares species, not a reaction
        {"A + B = D", {-1, -1}, 0},             // same reactants, other product
    };
    for (const MatchCase& c : cases) {
        KineticSystem model, parsed;
        ASSERT_EQ(model.reactionsAddByFullText("A + B = C\nC = D"), 1);
        ASSERT_EQ(parsed.reactionsAddByFullText(c.parsed), 1) << c.parsed;
        ZTLVec<int> indices;
        EXPECT_EQ(findUnmatchedReactions(model, parsed, indices), c.firstUnmatched) << c.parsed;
        ASSERT_EQ(indices.count, (int)c.indices.size()) << c.parsed;
        for (int i = 0; i < indices.count; i++) EXPECT_EQ(indices.vec[i], c.indices[(size_t)i]) << c.parsed << " " << i;
    }
}

TEST(MatchReactionsEdge, EmptyModelMatchesNothingAndAppends) {
    KineticSystem model, parsed;
    ASSERT_EQ(parsed.reactionsAddByFullText("A = B"), 1);
    ZTLVec<int> indices;
    indices.add(7);  // the function appends; what was there stays
    EXPECT_EQ(findUnmatchedReactions(model, parsed, indices), 0);
    ASSERT_EQ(indices.count, 3);
    EXPECT_EQ(indices.vec[0], 7);
    EXPECT_EQ(indices.vec[1], -1);
    EXPECT_EQ(indices.vec[2], -1);
}

}  // namespace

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

class MatchReactions : public ::testing::TestWithParam<MatchCase> {};

// Model reactions: 0 A+B->C, 1 C->A+B, 2 C->D, 3 D->C.
TEST_P(MatchReactions, AgainstTwoStepModel) {
    KineticSystem model, parsed;
    ASSERT_EQ(model.reactionsAddByFullText("A + B = C\nC = D"), 1);
    ASSERT_EQ(parsed.reactionsAddByFullText(GetParam().parsed), 1);
    ZTLVec<int> indices;
    EXPECT_EQ(findUnmatchedReactions(model, parsed, indices), GetParam().firstUnmatched);
    ASSERT_EQ(indices.count, (int)GetParam().indices.size());
    for (int i = 0; i < indices.count; i++) EXPECT_EQ(indices.vec[i], GetParam().indices[(size_t)i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchReactions,
    ::testing::Values(MatchCase{"A + B = C", {0, 1}, -1},           // same text
                      MatchCase{"B + A = C", {0, 1}, -1},           // reactants swapped
                      MatchCase{"D = C", {3, 2}, -1},               // written backwards
                      MatchCase{"C = D\nA + B = C", {2, 3, 0, 1}, -1},
                      MatchCase{"C = D\nA = E", {2, 3, -1, -1}, 2},  // first miss is the third
                      MatchCase{"A + C = D", {-1, -1}, 0},          // shares species, not a reaction
                      MatchCase{"A + B = D", {-1, -1}, 0}));        // same reactants, other product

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

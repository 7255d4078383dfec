// The free-energy profile without a window: Eyring energies of the live model's rate
// constants, the linear paths of "PATH:" texts, the walk's points and the state texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "dlg_freeenergy.h"
#include "../kin/mechanism_fixture.h"

namespace {

const double kB = 1.3807e-23, kH = 6.626e-34;

struct FreeEnergy : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        resetFreeEnergyGraphs();
        freeEnergyDropOwnGraph();
        kSystem.clear();
        ligandNames.clear();
        ligandConcentrations.clear();
        freeEnergies.clear();
        experimentSelected = -1;
    }
    // The model, the energies, the paths of text (the whole mechanism when empty), the walk.
    static void profile(const char* model, const std::vector<double>& rates, const char* paths = "") {
        mechtest::load(kSystem, model, rates);
        ASSERT_EQ(computeFreeEnergies(1), 1);
        updateFreeEnergyGraphFromText(*paths ? paths : model);
        freeEnergyWalkPaths();
    }
    static std::vector<std::string> stateTexts(int path) {
        std::vector<std::string> out;
        for (const feName& p : freeEnergyLabels[(size_t)path])
            if (!p.isTransition) out.push_back(p.name);
        return out;
    }
    static std::vector<std::string> pathNames(int path) {
        std::vector<std::string> out;
        KinPropertyGraph* g = freeEnergyGraphs.vec[path];
        for (int i = 0; i < g->vertices.count; i++) out.push_back(KinPropertyGraph::toS(g->vertices.vec[i]));
        return out;
    }
};

TEST_F(FreeEnergy, FrequencyFactorRateHasNoBarrier) {
    // k = kB T / h at 300 K and kappa 1; the reverse rate 1 s^-1 has the textbook barrier
    // of 17.55 kcal/mol.
    mechtest::load(kSystem, "A=B", {kB * 300 / kH, 1.0});
    ASSERT_EQ(computeFreeEnergies(0), 1);
    ASSERT_EQ(freeEnergies.size(), 2u);
    EXPECT_NEAR(freeEnergies[0], 0, 1e-12);
    EXPECT_NEAR(freeEnergies[1], 17.5545, 1e-3);
}

TEST_F(FreeEnergy, KilojoulesAreKilocaloriesTimes4184) {
    mechtest::load(kSystem, "A=B\nB=C", {1e-3, 2.5, 40, 7e5});
    ASSERT_EQ(computeFreeEnergies(0), 1);
    std::vector<double> kcal = freeEnergies;
    kSystem.viewInfo.putI("feJoules", 1);
    ASSERT_EQ(computeFreeEnergies(0), 1);
    for (size_t i = 0; i < kcal.size(); i++) EXPECT_NEAR(freeEnergies[i] / 4.184, kcal[i], 1e-12) << i;
}

TEST_F(FreeEnergy, ThirtySevenIsCelsiusAndTransmissionDivides) {
    struct Case {
        double temp, trans, rate;
    } cases[] = {
        {37, 1, kB * 310.15 / kH},        // 37 is taken for 310.15 K
        {37.5, 1, kB * 37.5 / kH},        // any other value is kelvin
        {300, 0.5, 0.5 * kB * 300 / kH},  // kappa scales the frequency factor
    };
    for (const Case& c : cases) {
        FreeEnergy::reset();
        mechtest::load(kSystem, "A=B", {c.rate, 1});
        kSystem.viewInfo.putD("feTemp", c.temp);
        kSystem.viewInfo.putD("feTrans", c.trans);
        ASSERT_EQ(computeFreeEnergies(0), 1);
        EXPECT_NEAR(freeEnergies[0], 0, 1e-12) << c.temp;
    }
}

TEST_F(FreeEnergy, NonPositiveTemperatureOrTransmissionIsRefused) {
    struct Case {
        const char* key;
        double value;
    } cases[] = {{"feTemp", 0}, {"feTemp", -5}, {"feTrans", 0}, {"feTrans", -1}, {"feTemp", NAN}};
    for (const Case& c : cases) {
        FreeEnergy::reset();
        mechtest::load(kSystem, "A=B");
        kSystem.viewInfo.putD(c.key, c.value);
        EXPECT_FALSE(freeEnergySettingsProblem().empty()) << c.key << c.value;
        EXPECT_EQ(computeFreeEnergies(0), 0) << c.key << c.value;
        EXPECT_TRUE(freeEnergies.empty());
    }
}

TEST_F(FreeEnergy, LigandsRegisterOnceAndCorrectTheRate) {
    // S binds in two steps: registered once, with the concentration of its first meeting.
    mechtest::load(kSystem, "E+S=ES\nF+S=FS", {2e6, 1, 3e6, 1});
    kSystem.viewInfo.putD("feLigand-S", 1e-3);
    ASSERT_EQ(computeFreeEnergies(1), 1);
    ASSERT_EQ(ligandNames.size(), 1u);
    EXPECT_EQ(ligandNames[0], "S");
    EXPECT_DOUBLE_EQ(ligandConcentrations.getD("S", 0), 1e-3);
    double expected = -1.986 * 300 * std::log(2e6 * 1e-3 * kH / (kB * 300)) / 1000;
    EXPECT_NEAR(freeEnergies[0], expected, 1e-9);
    // The reverse step has no second reactant: no correction.
    EXPECT_NEAR(freeEnergies[1], 17.5545, 1e-3);
}

TEST_F(FreeEnergy, LigandWithoutSourceTakesOneNanomolar) {
    mechtest::load(kSystem, "E+S=ES", {2e6, 1});
    ASSERT_EQ(computeFreeEnergies(1), 1);
    EXPECT_DOUBLE_EQ(ligandConcentrations.getD("S", 0), 1e-9);
    EXPECT_NEAR(freeEnergies[0], 21.2572, 1e-3);  // -RT ln(2e6 x 1e-9 h / kB T)
    // A recomputation keeps the user's edit of the table.
    ligandConcentrations.putD("S", 1e-3);
    ASSERT_EQ(computeFreeEnergies(0), 1);
    EXPECT_NEAR(freeEnergies[0], -1.986 * 300 * std::log(2e3 * kH / (kB * 300)) / 1000, 1e-9);
}

TEST_F(FreeEnergy, ZeroRateIsTakenAsSmall) {
    mechtest::load(kSystem, "A=B", {0, 1});
    ASSERT_EQ(computeFreeEnergies(0), 1);
    EXPECT_NEAR(freeEnergies[0], -1.986 * 300 * std::log(1e-4 * kH / (kB * 300)) / 1000, 1e-9);
}

TEST_F(FreeEnergy, EnzymeCycleStatesAreMassBalanced) {
    profile("E+S=ES\nES=EP\nEP=E+P", {});
    ASSERT_EQ(freeEnergyGraphs.count, 1);
    ASSERT_EQ(freeEnergyLabels.size(), 1u);
    EXPECT_EQ(stateTexts(0), (std::vector<std::string>{"E+S", "ES", "EP", "E+P"}));
    // First step: start, transition, product; then two per step. Two pieces of eleven
    // curve points per step and one per tail.
    EXPECT_EQ(freeEnergyLabels[0].size(), 7u);
    EXPECT_EQ(freeEnergyVertices[0].size(), 3u * 22 + 22);
}

TEST_F(FreeEnergy, ReagentJoiningLaterIsCarriedByEarlierStates) {
    profile("E+S=ES\nES+B=ESB\nESB=EQ", {});
    EXPECT_EQ(stateTexts(0), (std::vector<std::string>{"E+S+B", "ES+B", "ESB", "EQ"}));
}

TEST_F(FreeEnergy, ReagentOfThirdStepNamedInFirstThreeStates) {
    profile("A=B\nB=C\nC+X=D\nD=F", {});
    EXPECT_EQ(stateTexts(0), (std::vector<std::string>{"A+X", "B+X", "C+X", "D", "F"}));
}

TEST_F(FreeEnergy, StepEnergiesFollowTheRates) {
    // A=B with equal rates returns to its start; B=C rises by RT ln(k+/k-).
    profile("A=B\nB=C", {5, 5, 1, 100});
    const std::vector<feName>& pts = freeEnergyLabels[0];
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_NEAR(pts[0].y, 0, 1e-6);
    EXPECT_NEAR(pts[2].y, 0, 1e-5);
    EXPECT_NEAR(pts[1].y, freeEnergies[0], 1e-5);
    EXPECT_NEAR(pts[4].y, 1.986 * 300 * std::log(100.0) / 1000, 1e-5);
    EXPECT_FLOAT_EQ(pts[0].x, 1);
    EXPECT_FLOAT_EQ(pts[1].x, 1.5);
    EXPECT_FLOAT_EQ(pts[4].x, 3);
}

TEST_F(FreeEnergy, BranchesGiveOnePathEachWithTheSharedPrefix) {
    profile("A=B\nB=C\nB=D", {});
    ASSERT_EQ(freeEnergyGraphs.count, 2);
    EXPECT_EQ(pathNames(0), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(pathNames(1), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(stateTexts(1), (std::vector<std::string>{"A", "B", "D"}));
}

TEST_F(FreeEnergy, ReactionPairIsNeverWalkedBack) {
    profile("A=B", {}, "A=B\nB=A");
    ASSERT_EQ(freeEnergyGraphs.count, 1);
    EXPECT_EQ(pathNames(0), (std::vector<std::string>{"A", "B"}));
}

TEST_F(FreeEnergy, CycleClosesWithItsLastStep) {
    profile("A=B\nB=C\nC=A", {});
    ASSERT_EQ(freeEnergyGraphs.count, 1);
    EXPECT_EQ(pathNames(0), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(stateTexts(0), (std::vector<std::string>{"A", "B", "C", "A"}));
}

TEST_F(FreeEnergy, PathSectionsAndOverlap) {
    mechtest::load(kSystem, "A=B\nB=C\nC=D\nX=Y");
    ASSERT_EQ(computeFreeEnergies(1), 1);
    kSystem.viewInfo.putI("freeEnergyPathOverlap", 0);
    // An unparsable section and one naming a reaction the model lacks are skipped.
    updateFreeEnergyGraphFromText("PATH:\nA=B\nB=C\nC=D\nPATH:\nX=Y\nPATH:\nQ=R\nPATH:\n+=\n");
    ASSERT_EQ(freeEnergyGraphs.count, 2);
    freeEnergyWalkPaths();
    EXPECT_FLOAT_EQ(freeEnergyLabels[0].front().x, 1);
    EXPECT_FLOAT_EQ(freeEnergyLabels[0].back().x, 4);
    EXPECT_FLOAT_EQ(freeEnergyLabels[1].front().x, 5);
    kSystem.viewInfo.putI("freeEnergyPathOverlap", 1);
    freeEnergyWalkPaths();
    EXPECT_FLOAT_EQ(freeEnergyLabels[1].front().x, 1);
}

TEST_F(FreeEnergy, TooManyPathsKeepsTen) {
    std::string model;
    for (int i = 0; i < 12; i++) model += "A=B" + std::to_string(i) + "\n";
    profile(model.c_str(), {});
    EXPECT_EQ(freeEnergyGraphs.count, 10);
    // The paths whose pass never came hold the shared prefix and one step.
    EXPECT_EQ(pathNames(9), (std::vector<std::string>{"A", "B9"}));
}

TEST_F(FreeEnergy, ExportTextHasOneBlockPerPath) {
    profile("A=B\nB=C\nB=D", {});
    std::string text = freeEnergyExportText();
    EXPECT_EQ(text.rfind("\nReactionCoordinate\tkcal/mol\n", 0), 0u);
    size_t blocks = 0;
    for (size_t at = text.find("ReactionCoordinate"); at != std::string::npos; at = text.find("ReactionCoordinate", at + 1))
        blocks++;
    EXPECT_EQ(blocks, 2u);
    EXPECT_NE(text.find("\nLabel\tx\ty\nA\t"), std::string::npos);
    kSystem.viewInfo.putI("feJoules", 1);
    EXPECT_EQ(freeEnergyExportText().rfind("\nReactionCoordinate\tkJoules/mol\n", 0), 0u);
}

TEST_F(FreeEnergy, WithoutPathsTheMechanismIsWalked) {
    mechtest::load(kSystem, "A=B\nB=C");
    ASSERT_EQ(computeFreeEnergies(1), 1);
    resetFreeEnergyGraphs();
    freeEnergyWalkPaths();
    ASSERT_EQ(freeEnergyLabels.size(), 1u);
    EXPECT_EQ(stateTexts(0), (std::vector<std::string>{"A", "B", "C"}));
}

}  // namespace

// Extinction-coefficient factors in observable expressions: added from the known
// species spectra at the observable's wavelength, and removed again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_system.h"
#include "repo_fixture.h"

namespace {

// "A + B = C" whose first experiment observes A and B with known spectra (rising
// linearly over 400..500 nm) and one expression under test measured at 450 nm.
struct ExtSystem : ::testing::Test {
    TevrolSystem sys;
    TevrolExperiment* e = nullptr;

    void SetUp() override {
        ASSERT_EQ(sys.reactionsAddByFullText("A + B = C"), 1);
        e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
        e->measuredOwned = 1;  // the test's measured traces stand in for a rebuild
        e->observableInstructions.add(strdup("A"));
        e->observableInstructions.add(strdup("B"));
        e->viewInfo.putI("observableSpectraId0", projectData.add(makeTrace({400, 500}, {1, 3})));
        e->viewInfo.putI("observableSpectraId1", projectData.add(makeTrace({400, 500}, {10, 30})));
        sys.allocParameterInfo(nullptr);
        sys.compile();
    }
    void TearDown() override { projectData.clear(); }

    // Adds expression text as the last slot with a measured trace at wavelength wl.
    int addObs(const char* text, double wl = 450) {
        e->observableInstructions.add(strdup(text));
        e->measured.resize((size_t)e->observableInstructions.count, nullptr);
        KineticTrace* t = makeTrace({0, 1}, {0, 0});
        if (wl >= 0) t->attributes.putD("wavelength", wl);
        e->measured[(size_t)e->observableInstructions.count - 1] = t;
        return e->observableInstructions.count - 1;
    }
    std::string expr(int slot) { return e->observableInstructions.vec[slot]; }
};

TEST_F(ExtSystem, AddWritesFactorsAndSetsTheConstants) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"A + B", "A*A_ec + B*B_ec"},
        {"2*A - A", "2*A*A_ec - A*A_ec"},
        {"A + k1", "A*A_ec + k1"},
        {"k1", "k1"},  // no species: passes and leaves the text alone
    };
    for (auto& c : cases) {
        int slot = addObs(c.in);
        EXPECT_EQ(e->addExtinctionCoefsToObsExpr(slot, 1), 1) << c.in;
        EXPECT_EQ(expr(slot), c.in) << "check only must not change the text";
        ASSERT_EQ(e->addExtinctionCoefsToObsExpr(slot, 0), 1) << c.in;
        EXPECT_EQ(expr(slot), c.out);
    }
    KineticParameterInfo* a = sys.paramGetByName("A_ec");
    KineticParameterInfo* b = sys.paramGetByName("B_ec");
    ASSERT_TRUE(a && b);
    EXPECT_DOUBLE_EQ(a->value, 2.0);
    EXPECT_DOUBLE_EQ(b->value, 20.0);
}

TEST_F(ExtSystem, AddIsRefusedWithoutChange) {
    const struct {
        const char* in;
        double wavelength;
    } cases[] = {
        {"A + C", 450},         // C has no known spectrum
        {"A + B", -1},          // no wavelength on the measured trace
        {"A*A_ec + B", 450},    // would double the factor
    };
    for (auto& c : cases) {
        int slot = addObs(c.in, c.wavelength);
        EXPECT_EQ(e->addExtinctionCoefsToObsExpr(slot, 1), 0) << c.in;
        EXPECT_EQ(e->addExtinctionCoefsToObsExpr(slot, 0), 0) << c.in;
        EXPECT_EQ(expr(slot), c.in);
    }
    // A slot without a measured trace.
    e->observableInstructions.add(strdup("A"));
    EXPECT_EQ(e->addExtinctionCoefsToObsExpr(e->observableInstructions.count - 1, 0), 0);
}

TEST_F(ExtSystem, LongSymbolIsRefusedNotAsserted) {
    std::string longName(64, 'x');
    int slot = addObs(("A + " + longName).c_str());
    EXPECT_EQ(e->addExtinctionCoefsToObsExpr(slot, 0), 0);
    EXPECT_EQ(e->clearExtinctionCoefsFromObsExpr(slot, 0), 0);
    EXPECT_EQ(expr(slot), "A + " + longName);
}

TEST_F(ExtSystem, RemoveGivesBackTheOriginal) {
    const struct {
        const char* in;
        int removed;
        const char* out;
    } cases[] = {
        {"A * A_ec + B*B_ec", 1, "A + B"},
        {"A + B", 0, "A + B"},
        {"A + X_ec", 0, "A + X_ec"},  // X is no reagent
        {"2*A*A_ec - A*A_ec", 1, "2*A - A"},
    };
    for (auto& c : cases) {
        int slot = addObs(c.in);
        EXPECT_EQ(e->clearExtinctionCoefsFromObsExpr(slot, 1), c.removed) << c.in;
        EXPECT_EQ(expr(slot), c.in);
        EXPECT_EQ(e->clearExtinctionCoefsFromObsExpr(slot, 0), c.removed) << c.in;
        EXPECT_EQ(expr(slot), c.out);
    }
}

TEST_F(ExtSystem, AddThenRemoveRoundTrips) {
    int slot = addObs("A + 2*B - A");
    ASSERT_EQ(e->addExtinctionCoefsToObsExpr(slot, 0), 1);
    EXPECT_EQ(expr(slot), "A*A_ec + 2*B*B_ec - A*A_ec");
    ASSERT_EQ(e->clearExtinctionCoefsFromObsExpr(slot, 0), 1);
    EXPECT_EQ(expr(slot), "A + 2*B - A");
}

}  // namespace

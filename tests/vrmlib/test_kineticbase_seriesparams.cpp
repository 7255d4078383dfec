/*
 * Checks how the slaves of a series follow their master and how the parameter that varies across a
 * series is found. A master's steps, observable expressions and attributes are pushed to its
 * slaves by updateSeriesFromMaster, with the scale and offset factors renamed for each slave when
 * fitting with them is switched on. The Series fixture supplies one master and two slaves with
 * parameter records allocated; tests then change the master or single records and look at the
 * result. Names and weighting stay each member's own, and a slave that already matches is left
 * untouched.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "kineticbase.h"

namespace {

using KPI = KineticParameterInfo;

// Replaces only the texts and compiles nothing. Each text is duplicated with strdup, so the list
// holds heap copies and not the literals passed in.
void setObservables(KineticExperiment* e, std::vector<const char*> texts) {
    e->observableInstructions.clear();
    for (const char* t : texts) e->observableInstructions.add(strdup(t));
}

std::vector<std::string> observables(KineticExperiment* e) {
    std::vector<std::string> out;
    for (int i = 0; i < e->observableInstructions.count; i++) out.push_back(e->observableInstructions.vec[i]);
    return out;
}

std::string nameOf(KineticExperiment* e) {
    char buf[64];
    int len = (int)sizeof buf;
    // The length goes in by pointer and starts as the buffer size. A null result is replaced below
    // because std::string must not be built from a null pointer.
    char* got = e->viewInfo.getS("name", "", buf, &len);
    return got ? got : "";
}

// A + B = C with a master of two mixing steps and two slaves varying B in step 1.
struct Series {
    KineticSystem s;
    KineticExperiment* master;
    KineticExperiment* slave1;
    KineticExperiment* slave2;
    // The dependType decides which condition records exist: the tests use 0 to get voltage records
    // and 1 to get temperature records. The default of -1 leaves the attribute unset, and then
    // neither kind is allocated.
    explicit Series(int dependType = -1) {
        s.reactionsAddByFullText("A + B = C");
        if (dependType != -1) s.viewInfo.putI("rateDependType", dependType);
        master = s.newExperiment();
        master->newMixstep(nullptr, 1.0, 1.0);
        slave1 = s.addSeriesExperiment(0, 1, 1, 0);
        slave2 = s.addSeriesExperiment(0, 1, 1, 0);
        // Allocation comes last because the records are looked up by experiment index and step, so
        // the experiments and their steps have to exist first.
        s.allocParameterInfo(nullptr);
    }
    // The initial conditions of one step lie next to each other, one per reagent, and paramGet
    // returns the first. In this reaction reagent 0 is A and 1 is B, so adding the index reaches
    // the record; the index itself is not checked.
    KPI* ic(KineticExperiment* e, int step, int reagent) {
        return s.paramGet(KPI::PI_INIT_COND, nullptr, e->getExperimentIndex(), step) + reagent;
    }
    // Sets one reagent in one step across the series, in the order master, slave1, slave2. Equal
    // values make it constant; one differing value makes it vary.
    void setAll(int step, int reagent, double m, double a, double b) {
        ic(master, step, reagent)->value = m;
        ic(slave1, step, reagent)->value = a;
        ic(slave2, step, reagent)->value = b;
    }
    // Conditions such as voltage have a single record per step, so unlike ic no reagent offset is
    // added.
    KPI* condition(KineticExperiment* e, int type, int step) {
        return s.paramGet(type, nullptr, e->getExperimentIndex(), step);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Expression rewrites
// ---------------------------------------------------------------------------

TEST(SeriesFactors, ExpressionRewrites) {
    struct Case {
        const char* name;
        const char* in;
        const char* suffix;
        int result;
        const char* out;
    };
    // Adding a scale wraps only the part before an existing offset, and that offset takes the new
    // suffix too: "A + offset_1a" with 1b becomes "scale_1b*(A)+offset_1b". Removal returns 0 and
    // leaves the text alone when it finds no factor, and "offset_x" does not count as one.
    const Case cases[] = {
        {"addOffset", "A", "2c", 1, "A + offset_2c"},
        {"addScale", "A + offset_1a", "1b", 1, "scale_1b*(A)+offset_1b"},
        {"addScale", "A+B", "1a", 1, "scale_1a*(A+B)"},
        {"removeScale", "scale_1b*(A)+offset_1b", "", 1, "A+offset_1b"},
        {"removeScale", "scale_12aa*(A*B)", "", 1, "A*B"},
        {"removeScale", "A+B", "", 0, "A+B"},
        {"removeOffset", "A + offset_3b", "", 1, "A"},
        {"removeOffset", "scale_1a*(A)+offset_1a", "", 1, "scale_1a*(A)"},
        {"removeOffset", "A + offset_x", "", 0, "A + offset_x"},
    };
    for (const Case& c : cases) {
        // The rewrites edit the text in place, so each case starts from a fresh copy.
        ZTmpStr text("%s", c.in);
        int result = 0;
        if (!strcmp(c.name, "addOffset")) result = addSeriesOffsetToExpression(text, c.suffix);
        if (!strcmp(c.name, "addScale")) result = addSeriesScaleToExpression(text, c.suffix);
        if (!strcmp(c.name, "removeScale")) result = removeSeriesScaleFromExpression(text);
        if (!strcmp(c.name, "removeOffset")) result = removeSeriesOffsetFromExpression(text);
        EXPECT_EQ(result, c.result) << c.name << " " << c.in;
        EXPECT_STREQ(text.s, c.out) << c.name << " " << c.in;
    }
}

TEST(SeriesFactors, TooLongTextsAreRefusedUnchanged) {
    // The text fits by itself, but the 8 characters left are too few for either factor: " +
    // offset_1b" needs 12 and "scale_1b*()" needs 11.
    std::string longText(ZTmpStr::kSize - 8, 'A');
    ZTmpStr text("%s", longText.c_str());
    EXPECT_EQ(addSeriesOffsetToExpression(text, "1b"), 0);
    EXPECT_EQ(addSeriesScaleToExpression(text, "1b"), 0);
    EXPECT_EQ(std::string(text.s), longText);
}

TEST(SeriesFactors, SuffixComesFromPlaceNotName) {
    KineticSystem s;
    s.reactionsAddByFullText("A = B");
    s.newExperiment();
    KineticExperiment* b = s.addSeriesExperiment(0, 0, 0, 0);
    KineticExperiment* c = s.addSeriesExperiment(0, 0, 0, 0);
    s.newExperiment();
    KineticExperiment* b2 = s.addSeriesExperiment(3, 0, 0, 0);
    // The number is the rank of the master and the letter the place in the series. The last slave
    // belongs to the second master and stands second there, so it gets 2b.
    EXPECT_EQ(s.experiments.vec[0]->seriesFactorSuffix(), "1a");
    EXPECT_EQ(b->seriesFactorSuffix(), "1b");
    EXPECT_EQ(c->seriesFactorSuffix(), "1c");
    EXPECT_EQ(b2->seriesFactorSuffix(), "2b");
}

TEST(SeriesFactors, SlavesTakeTheMastersExpressionsWithTheirOwnFactors) {
    struct Case {
        int scaling;
        int offset;
        const char* master;
        const char* slave;
    };
    // With both switches off the text is taken literally, so the slave keeps scale_1a and shares
    // that factor with the master. With a switch on, the slave's own suffix replaces 1a.
    const Case cases[] = {
        {0, 0, "scale_1a*(A)", "scale_1a*(A)"},
        {1, 0, "scale_1a*(A)", "scale_1b*(A)"},
        {0, 1, "A + offset_1a", "A + offset_1b"},
        {1, 1, "scale_1a*(A) + offset_1a", "scale_1b*(A) + offset_1b"},
    };
    for (const Case& c : cases) {
        Series t;
        setObservables(t.master, {c.master, "B"});
        // The second observable must carry the same factors as the first. If one expression lacks
        // a factor that is switched on, the update falls back to plain copies and the renaming
        // under test would not happen.
        if (c.scaling) setObservables(t.master, {c.master, "scale_1a*(B)"});
        if (c.offset && !c.scaling) setObservables(t.master, {c.master, "B + offset_1a"});
        if (c.offset && c.scaling) setObservables(t.master, {c.master, "scale_1a*(B)+offset_1a"});
        t.master->viewInfo.putI("fitSeriesWithScaling", c.scaling);
        t.master->viewInfo.putI("fitSeriesWithOffset", c.offset);
        // A short user-given name must not change the factors' suffix.
        t.slave1->viewInfo.putS("name", "x");
        t.master->updateSeriesFromMaster();
        EXPECT_EQ(observables(t.slave1)[0], c.slave) << c.master;
        EXPECT_EQ(nameOf(t.slave1), "x");
        EXPECT_EQ(t.slave1->viewInfo.getI("fitSeriesWithScaling", -1), c.scaling);
        EXPECT_EQ(observables(t.slave2).size(), 2u);
    }
}

TEST(SeriesFactors, MissingFactorFallsBackToPlainCopiesAndSwitchesFactorsOff) {
    Series t;
    // Scaling is on but "B" has no scale factor, so no expression is renamed, not even the first
    // one, which does have its factor.
    setObservables(t.master, {"scale_1a*(A)", "B"});
    t.master->viewInfo.putI("fitSeriesWithScaling", 1);
    t.master->viewInfo.putS("name", "Experiment 1a");
    t.master->viewInfo.putI("foo", 7);
    t.slave1->viewInfo.putS("name", "Experiment 1b");
    t.slave1->updateFromMaster(*t.master);
    EXPECT_EQ(observables(t.slave1), (std::vector<std::string>{"scale_1a*(A)", "B"}));
    // Although the update is called on the slave, it writes to the master as well. The default of
    // -1 shows that both switches were really set to 0, including the offset switch that this test
    // never set.
    EXPECT_EQ(t.master->viewInfo.getI("fitSeriesWithScaling", -1), 0);
    EXPECT_EQ(t.master->viewInfo.getI("fitSeriesWithOffset", -1), 0);
    EXPECT_EQ(t.slave1->viewInfo.getI("foo", 0), 7);
    EXPECT_EQ(nameOf(t.slave1), "Experiment 1b");
}

TEST(SeriesFactors, SlavesTakeTheMastersSteps) {
    Series t;
    // The third step is added after the slaves were made, so they can only get it through the
    // update. They take over its id along with its dilution and duration.
    t.master->newMixstep(nullptr, 0.5, 4.0);
    t.master->mixstepDomain = 2;
    t.master->updateSeriesFromMaster();
    for (KineticExperiment* e : {t.slave1, t.slave2}) {
        EXPECT_EQ(e->mixstepCount, 3);
        EXPECT_EQ(e->mixstepDomain, 2);
        EXPECT_EQ(e->mixsteps[2].id, t.master->mixsteps[2].id);
        EXPECT_EQ(e->mixsteps[2].dilution, 0.5);
        EXPECT_EQ(e->mixsteps[2].duration, 4.0);
    }
}

// A slave is simulated with its own compiled observables, so taking new
// expressions from the master must leave it compiled for them.
TEST(SeriesFactors, SlavesRecompileTheirObservables) {
    Series t;
    setObservables(t.master, {"A + C", "B"});
    t.master->updateSeriesFromMaster();
    for (KineticExperiment* e : {t.slave1, t.slave2}) {
        // These stop the test at once, since nothing after them is meaningful without compiled
        // code. The error list is expected to hold one entry per observable, here 2.
        ASSERT_NE(e->vmoc, nullptr);
        ASSERT_NE(e->vmod, nullptr);
        EXPECT_EQ(e->observableError.count, 2);
        EXPECT_EQ(e->observableInstructionsValid(), 1);
    }
}

// ---------------------------------------------------------------------------
// Series parameters
// ---------------------------------------------------------------------------

TEST(SeriesParams, ValuesAndMissingRecords) {
    Series t;
    t.setAll(1, 1, 5, 20, 10);
    EXPECT_EQ(t.slave1->getSeriesConcentration(1, 1), 20);
    EXPECT_EQ(t.slave1->getSeriesValue(KPI::PI_INIT_COND, 1, 1), 20);
    EXPECT_EQ(t.slave1->getSeriesParameterInfo(KPI::PI_INIT_COND, 1, 1), t.ic(t.slave1, 1, 1));
    // Without records of a kind the getters say so with -1.
    EXPECT_EQ(t.slave1->getSeriesVoltage(1), -1);
    EXPECT_EQ(t.slave1->getSeriesTemperature(1), -1);
    EXPECT_EQ(t.slave1->getSeriesSolventConcentration(1), -1);
    // Reagent 9 lies beyond the three reagents of the reaction and also gives -1, so a caller has
    // to treat -1 as "no value" and not as a concentration.
    EXPECT_EQ(t.slave1->getSeriesConcentration(1, 9), -1);
    // For this kind a lookup without a record gives null, whereas the voltage lookup below ends
    // the program.
    EXPECT_EQ(t.slave1->getSeriesParameterInfo(KPI::PI_OBS_CONST, 0, 0), nullptr);
    // Asking for the record itself where allocation made none is a programming error.
    EXPECT_DEATH(t.slave1->getSeriesParameterInfo(KPI::PI_VOLTAGE, 1, 0), "assert failed: 'pi'");
    EXPECT_DEATH(t.s.paramGetVector(KPI::PI_VOLTAGE, nullptr, -1, -1), "assert failed: 'paramInfo'");
}

TEST(SeriesParams, WhatVariesAndWhetherAlone) {
    Series t;
    t.setAll(1, 1, 5, 20, 10);
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_INIT_COND, 1, 1), 1);
    // Step -1 asks about all steps together. B varies in step 1 (5, 20, 10), so the answer is 1,
    // while step 0 alone gives 0.
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_INIT_COND, -1, 1), 1);
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_INIT_COND, 0, 1), 0);
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_INIT_COND, 1, 0), 0);
    EXPECT_EQ(t.master->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, 1, 1), 1);
    // The exclusive question needs a definite step: with -1 it answers 0 even though B in step 1
    // is all that varies.
    EXPECT_EQ(t.master->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, -1, 1), 0);

    // One slave with a different A, 6 against 5, is enough to end B's exclusivity.
    t.setAll(1, 0, 5, 5, 6);
    EXPECT_EQ(t.master->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, 1, 1), 0);
    t.setAll(1, 0, 5, 5, 5);
    // A was made constant again first, so the NaN alone decides. It counts as a difference from 1,
    // so B now varies in step 0 too and is no longer exclusive to step 1.
    t.setAll(0, 1, 1, NAN, 1);
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_INIT_COND, 0, 1), 1);
    EXPECT_EQ(t.master->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, 1, 1), 0);

    KineticSystem single;
    single.reactionsAddByFullText("A = B");
    single.newExperiment();
    single.allocParameterInfo(nullptr);
    // A lone experiment has nothing to differ from, so the answer is 0 and not an error.
    EXPECT_EQ(single.experiments.vec[0]->seriesParamVaries(KPI::PI_INIT_COND, -1, 0), 0);
}

TEST(SeriesParams, EquilibriumSeriesVaryOnlyInTheirReagent) {
    Series t;
    t.master->viewInfo.putI("isEquilibrium", 1);
    t.master->reagentIndexForSeries = 0;
    // This fixture has no voltage records and no values were set, so the answer comes from the
    // equilibrium attribute and reagentIndexForSeries. Reagent 0 varies while it is the series
    // reagent, in step 1 or over all steps but not in step 0.
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_VOLTAGE, -1, 0), 1);
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_VOLTAGE, 1, 0), 1);
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_VOLTAGE, 0, 0), 0);
    t.master->reagentIndexForSeries = 1;
    EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_VOLTAGE, -1, 0), 0);
}

TEST(SeriesParams, PrimaryParameter) {
    {
        // Concentration series: the varying reagent with the largest value.
        Series t;
        t.setAll(1, 0, 5, 6, 7);
        t.setAll(1, 1, 20, 21, 22);
        // Both reagents vary here, and B wins with values from 20 against A's from 5. Once B is
        // constant its larger value no longer counts and A is chosen; with neither varying there
        // is no primary parameter. The record returned is the master's.
        EXPECT_EQ(t.master->getPrimarySeriesParameterInfo(), t.ic(t.master, 1, 1));
        t.setAll(1, 1, 20, 20, 20);
        EXPECT_EQ(t.master->getPrimarySeriesParameterInfo(), t.ic(t.master, 1, 0));
        t.setAll(1, 0, 5, 5, 5);
        EXPECT_EQ(t.master->getPrimarySeriesParameterInfo(), nullptr);
    }
    {
        // Voltage series: the voltage of the series step, even when a concentration varies.
        Series t(0);
        t.master->viewInfo.putI("seriesType", 1);
        t.setAll(1, 1, 5, 20, 10);
        // Changing one slave's voltage is enough for the series to vary in it, and the master's
        // record is still the one returned.
        t.condition(t.slave1, KPI::PI_VOLTAGE, 1)->value = 50;
        EXPECT_EQ(t.master->getPrimarySeriesParameterInfo(), t.condition(t.master, KPI::PI_VOLTAGE, 1));
        EXPECT_EQ(t.slave1->getSeriesVoltage(1), 50);
        // A condition series names no reagent: its one record per step is compared.
        EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_VOLTAGE, 1, -1), 1);
        EXPECT_EQ(t.master->seriesParamVaries(KPI::PI_VOLTAGE, 0, -1), 0);
    }
    {
        // Without a series type the first step that varies anything decides.
        Series t(1);
        // The temperature differs in step 0 and B only in step 1, so the earlier step settles the
        // choice.
        t.condition(t.slave2, KPI::PI_TEMPERATURE, 0)->value = 310;
        t.setAll(1, 1, 5, 20, 10);
        // Putting a null string removes the attribute, which leaves the series without a type.
        t.master->viewInfo.putS("seriesType", nullptr);
        t.master->mixstepIndexForSeries = 0;
        EXPECT_EQ(t.master->getPrimarySeriesParameterInfo(), t.condition(t.master, KPI::PI_TEMPERATURE, 0));
    }
}

TEST(SeriesParams, SeriesTypeAndAttributeNames) {
    struct Case {
        int type;  // -2: absent
        const char* name;
        const char* abbreviation;
    };
    // An absent type counts as a concentration series, while a type outside the known range, such
    // as -1 or 4, gives null. Passing 1 to getNameForSeriesType selects the abbreviation.
    const Case cases[] = {{-2, "Concentration", "Conc"},
                          {1, "Voltage", "Volt"},
                          {2, "Temperature", "Temp"},
                          {3, "Solvent Concentration", "SConc"},
                          {-1, nullptr, nullptr},
                          {4, nullptr, nullptr}};
    for (const Case& c : cases) {
        KineticSystem s;
        KineticExperiment* e = s.newExperiment();
        if (c.type != -2) e->viewInfo.putI("seriesType", c.type);
        char* name = e->getNameForSeriesType(0);
        char* abbreviation = e->getNameForSeriesType(1);
        EXPECT_EQ(name == nullptr, c.name == nullptr) << c.type;
        if (name && c.name) {
            EXPECT_STREQ(name, c.name);
            EXPECT_STREQ(abbreviation, c.abbreviation);
        }
    }
    // Parameter types are numbered differently from series types: voltage is 8 here but 1 above.
    // An unmatched type gives the text "unknown" and not null.
    EXPECT_STREQ(KineticExperiment::getAttributeNameForParamType(4), "concentration");
    EXPECT_STREQ(KineticExperiment::getAttributeNameForParamType(8), "voltage");
    EXPECT_STREQ(KineticExperiment::getAttributeNameForParamType(32), "temperature");
    EXPECT_STREQ(KineticExperiment::getAttributeNameForParamType(512), "solventconc");
    EXPECT_STREQ(KineticExperiment::getAttributeNameForParamType(16), "unknown");
}

// Every background run asks the members to follow their master while the window reads
// them: a member that already is the master's copy keeps its texts, its attributes and
// its compiled observables as they were, and each kind of change is still taken.
TEST(SeriesFactors, AMemberThatIsTheMastersCopyIsNotWrittenAgain) {
    Series t;
    setObservables(t.master, {"A", "B"});
    t.master->viewInfo.putI("foo", 1);
    t.master->updateSeriesFromMaster();
    // Pointers are kept, not contents, because a rewrite with equal text would pass a comparison
    // of strings. Other code may be reading the old string while the update runs.
    const char* text = t.slave1->observableInstructions.vec[0];
    KineticVMCodeOC* code = t.slave1->vmoc;
    // The first update marked attributes as changed, so the marks are cleared to make hasChanged
    // speak for the second update only.
    t.slave1->viewInfo.clearChangedAll();
    t.master->updateSeriesFromMaster();
    EXPECT_EQ(t.slave1->observableInstructions.vec[0], text);
    EXPECT_EQ(t.slave1->vmoc, code);
    EXPECT_EQ(t.slave1->viewInfo.hasChanged(), 0);

    // The changes build on one another, since all rows use the same series. The last row can
    // remove "foo" only because it is still there from the row before, and the expression row
    // alters just the second text, so comparing the first text or the count would miss it.
    const struct {
        const char* what;
        void (*change)(KineticExperiment*);
        bool (*taken)(KineticExperiment*);
    } changes[] = {
        {"duration", [](KineticExperiment* m) { m->mixstepSetDuration(0, 7.5); },
         [](KineticExperiment* e) { return e->mixsteps[0].duration == 7.5; }},
        {"expression", [](KineticExperiment* m) { setObservables(m, {"A", "A + B"}); },
         [](KineticExperiment* e) { return observables(e)[1] == "A + B"; }},
        {"attribute", [](KineticExperiment* m) { m->viewInfo.putI("foo", 2); },
         [](KineticExperiment* e) { return e->viewInfo.getI("foo", 0) == 2; }},
        {"removed attribute", [](KineticExperiment* m) { m->viewInfo.putS("foo", nullptr); },
         [](KineticExperiment* e) { return !e->viewInfo.has("foo"); }},
    };
    for (auto& c : changes) {
        c.change(t.master);
        t.master->updateSeriesFromMaster();
        EXPECT_TRUE(c.taken(t.slave1)) << c.what;
        EXPECT_TRUE(c.taken(t.slave2)) << c.what;
    }
}

// The weighting a member's residuals were scaled by is its own, as its name is: taking the
// master's other attributes keeps it (or its absence), and a master's other weighting is
// no change to take, so the member is not written again.
TEST(SeriesFactors, AMemberKeepsItsOwnWeightingName) {
    Series t;
    auto weighting = [](KineticExperiment* e) {
        // The default "(absent)" tells a missing attribute from one that is present.
        char buf[64];
        int len = (int)sizeof buf;
        char* got = e->viewInfo.getS("chi2Normalized", "(absent)", buf, &len);
        return std::string(got ? got : "");
    };
    t.master->viewInfo.putS("chi2Normalized", "Sigma");
    t.slave1->viewInfo.putS("chi2Normalized", "");
    t.slave2->viewInfo.putS("chi2Normalized", nullptr);
    // Changing another attribute gives the slaves something to take, so the update really copies
    // attributes and the weighting has to survive that copy.
    t.master->viewInfo.putI("foo", 1);
    t.master->updateSeriesFromMaster();
    EXPECT_EQ(t.slave1->viewInfo.getI("foo", 0), 1);
    EXPECT_EQ(weighting(t.slave1), "");
    EXPECT_EQ(weighting(t.slave2), "(absent)");
    EXPECT_EQ(weighting(t.master), "Sigma");

    t.slave1->viewInfo.clearChangedAll();
    // Now the weighting is the only thing that differs from the master. The comparison must leave
    // it out, or each later update would find a difference and write the member again.
    t.master->viewInfo.putS("chi2Normalized", "None");
    t.master->updateSeriesFromMaster();
    EXPECT_EQ(t.slave1->viewInfo.hasChanged(), 0);
    EXPECT_EQ(weighting(t.slave1), "");
}

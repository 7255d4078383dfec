/*
 * Checks how rate constants follow voltage, temperature and solvent concentration, using
 * closed-form exponentials as the expected values. A system stores its rates at reference
 * conditions, and the update functions write the rates at an experiment's actual conditions into a
 * caller's vector. A second family of functions rewrites the stored rates when a reference value
 * moves, which must leave the rates at actual conditions unchanged. The dependence kind has to be
 * set before the parameter records are allocated, because the coefficient and condition records
 * are made for that kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kineticbase.h"

namespace {

using KPI = KineticParameterInfo;

// The gas constant is in kJ/(mol K) and the Faraday constant in kJ/(mol mV), so voltages are in
// millivolts. Rkcal is the gas constant in kcal/(mol K).
const double F = 0.0964853365;
const double R = 0.0083144621;
const double Rkcal = 0.00198720413;

// Two steps A = B and C = D (four reactions, rates 10, 1, 10, 1), one experiment,
// allocated for the given dependence kind.
struct Model {
    KineticSystem s;
    int coefType;
    explicit Model(int kind) {
        s.reactionsAddByFullText("A = B\nC = D");
        s.newExperiment();
        // Must precede allocParameterInfo; otherwise the records that setCoef and setCondition
        // write to would not be allocated for this kind.
        s.viewInfo.putI("rateDependType", kind);
        s.allocParameterInfo(nullptr);
        coefType = KineticSystem::rateDependCoefTypes[kind];
    }
    void setCoef(int reaction, double c) { s.paramGetRateCoefs(reaction, coefType)[1].value = c; }
    void setCondition(int type, double v) { s.paramGet(type, nullptr, 0, 0)->value = v; }
    // The rates held by the system, which apply at the reference conditions, not at those of an
    // experiment.
    std::vector<double> stored() {
        std::vector<double> k;
        for (int j = 0; j < 4; j++) k.push_back(s.paramGetReactionRate(j));
        return k;
    }
};

// The tolerance is relative, so an expected 0 demands exactly 0. The tests use this to show that
// an entry was not written.
void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-12 * fabs(want[i])) << i;
}

}  // namespace

TEST(RateDependence, KindIsReadFromTheSystem) {
    KineticSystem s;
    // With no kind set, kind 0 is not reported either: a missing key differs from a stored 0.
    for (int k = 0; k < 4; k++) EXPECT_EQ(s.isDependent((KineticSystem::DependType)k), 0);
    s.viewInfo.putI("rateDependType", 1);
    EXPECT_EQ(s.isDependent(KineticSystem::DependTemperature), 1);
    EXPECT_EQ(s.isDependent(KineticSystem::DependVoltage), 0);
}

TEST(RateDependence, VoltageLawAgainstHandValues) {
    Model m(0);
    m.setCoef(0, 1);  // k+1, z = 1
    m.setCoef(1, 1);  // k-1, z = 1 on the reverse record
    double k[4] = {10, 1, 10, 1};

    // The actual conditions start at the reference values of -100 mV and 298 K, where the factor
    // is exp(0) = 1.
    std::vector<double> v(k, k + 4);
    EXPECT_EQ(m.s.updateVoltageDependentRates(0, 0, v.data()), 1);  // at the reference
    expectNear(v, {10, 1, 10, 1});

    m.setCondition(KPI::PI_VOLTAGE, 0);
    // The -5 marks entries the update must not write. Going from -100 to 0 mV gives an exponent of
    // about 3.894, so the forward rate rises from 10 to about 491 while the reverse rate falls by
    // the same factor.
    v.assign({-5, -5, -5, -5});
    m.s.updateVoltageDependentRates(0, 0, v.data());
    // Reactions with coefficient 0 keep what the caller put there.
    expectNear(v, {10 * exp(F * 100 / (R * 298)), 1 * exp(-F * 100 / (R * 298)), -5, -5});

    m.setCondition(KPI::PI_TEMPERATURE, 310);
    m.setCondition(KPI::PI_VOLTAGE, 40);
    m.s.updateVoltageDependentRates(0, 0, v.data());
    // Each voltage is divided by its own temperature before the difference is taken: 40/310 +
    // 100/298 = 0.4646, times F/R about 5.391, which takes the rate from 10 to about 2195.
    EXPECT_NEAR(v[0], 10 * exp(F * (40.0 / 310 + 100.0 / 298) / R), 1e-9);
}

TEST(RateDependence, TemperatureLawInKiloJoulesAndKilocalories) {
    Model m(1);
    m.setCoef(2, 50);
    std::vector<double> v = {10, 1, 10, 1};
    m.s.updateTemperatureDependentRates(0, 0, v.data());
    expectNear(v, {10, 1, 10, 1});

    m.setCondition(KPI::PI_TEMPERATURE, 310);
    m.s.updateTemperatureDependentRates(0, 0, v.data());
    // Warming from 298 to 310 K with 50 kJ/mol multiplies the rate by about 2.18.
    EXPECT_NEAR(v[2], 10 * exp(-(50 / R) * (1.0 / 310 - 1.0 / 298)), 1e-9);
    m.s.viewInfo.putI("ea_kcal", 1);
    m.s.updateTemperatureDependentRates(0, 0, v.data());
    // Read as kilocalories, the same 50 gives a factor of about 26.3. The result starts from the
    // stored 10 and not from the value the previous call left in v, so repeated updates do not
    // compound.
    EXPECT_NEAR(v[2], 10 * exp(-(50 / Rkcal) * (1.0 / 310 - 1.0 / 298)), 1e-6);
    EXPECT_EQ(v[0], 10);
}

TEST(RateDependence, SolventConcentrationLawHasNoReverseSignChange) {
    Model m(3);
    m.setCoef(0, 2);
    m.setCoef(1, 2);
    m.setCondition(KPI::PI_SOLVENTCONC, 5);
    std::vector<double> v = {0, 0, 0, 0};
    m.s.updateConcentrationDependentRates(0, 0, v.data());
    // The reference concentration is 0 here, so only the actual term is left. The factor is about
    // 56.6 for the forward and the reverse rate alike, unlike the voltage law.
    double factor = exp(2 * (5.0 / 298) / R);
    expectNear(v, {10 * factor, 1 * factor, 0, 0});
}

TEST(RateDependence, MissingConditionRecordsLeaveTheRatesAlone) {
    Model m(1);  // temperature records only
    m.setCoef(0, 50);
    std::vector<double> v = {3, 3, 3, 3};
    // A return value of 0 means nothing was applied, and the caller's rates must survive as they
    // were.
    EXPECT_EQ(m.s.updateVoltageDependentRates(0, 0, v.data()), 0);
    EXPECT_EQ(m.s.updateConcentrationDependentRates(0, 0, v.data()), 0);
    EXPECT_EQ(m.s.updateTemperatureDependentRates(0, 5, v.data()), 0);  // no such step
    EXPECT_EQ(m.s.updateTemperatureDependentRates(7, 0, v.data()), 0);  // no such experiment
    expectNear(v, {3, 3, 3, 3});
}

TEST(RateDependence, ReferenceRoundTripsRestoreTheRates) {
    Model m(0);
    m.setCoef(0, 1);
    m.setCoef(3, -2);
    std::vector<double> before = m.stored();
    // Rewrites the stored rates from a reference of -100 mV to one of -50 mV: reaction 0 goes from
    // 10 to about 70. The opposite call must undo this for the reverse reaction with its negative
    // coefficient as well.
    m.s.updateVoltageDependentRatesAtRefVolt(-100, -50);
    EXPECT_NEAR(m.s.paramGetReactionRate(0), 10 * exp(F * 50 / (R * 298)), 1e-9);
    EXPECT_EQ(m.s.paramGetReactionRate(1), 1);  // coefficient 0: untouched
    m.s.updateVoltageDependentRatesAtRefVolt(-50, -100);
    expectNear(m.stored(), before);
}

TEST(RateDependence, RescalingKeepsTheRatesAtActualConditions) {
    struct Case {
        int kind;
        const char* key;
        double from;
        double to;
    };
    const Case cases[] = {
        {0, "referenceVoltage", -100, -30},    {0, "referenceTemperature", 298, 320},
        {1, "referenceTemperature", 298, 280}, {3, "referenceConcentration", 0, 4},
        {3, "referenceTemperature", 298, 305},
    };
    for (const Case& c : cases) {
        Model m(c.kind);
        // Where the reference temperature is what changes, the reference concentration must not be
        // 0: the term concentration over temperature would vanish and the stored rates would not
        // move. Index 9 is the first letter after "reference", so it tells V, T and C apart.
        if (c.kind == 3) m.s.viewInfo.putD("referenceConcentration", c.key[9] == 'C' ? c.from : 2.0);
        for (int j = 0; j < 4; j++) m.setCoef(j, 0.5 + j);
        m.setCondition(KPI::PI_TEMPERATURE, 300);
        if (c.kind == 0) m.setCondition(KPI::PI_VOLTAGE, 20);
        if (c.kind == 3) m.setCondition(KPI::PI_SOLVENTCONC, 3);
        auto rates = [&]() {
            std::vector<double> v(4, 0.0);
            if (c.kind == 0) m.s.updateVoltageDependentRates(0, 0, v.data());
            if (c.kind == 1) m.s.updateTemperatureDependentRates(0, 0, v.data());
            if (c.kind == 3) m.s.updateConcentrationDependentRates(0, 0, v.data());
            return v;
        };
        std::vector<double> before = rates();
        // The reference value and the stored rates describe one quantity together, so changing the
        // key must be followed by the matching rescale.
        m.s.viewInfo.putD(c.key, c.to);
        if (c.key[9] == 'V') m.s.updateVoltageDependentRatesAtRefVolt(c.from, c.to);
        if (c.key[9] == 'C') m.s.updateConcentrationDependentRatesAtRefConc(c.from, c.to);
        if (c.key[9] == 'T') {
            // A new reference temperature enters all three laws, so all three functions are called
            // whatever the kind is; those for other kinds must change nothing.
            m.s.updateTemperatureDependentRatesAtRefTemp(c.from, c.to);
            m.s.updateVoltageDependentRatesAtRefTemp(c.from, c.to);
            m.s.updateConcentrationDependentRatesAtRefTemp(c.from, c.to);
        }
        std::vector<double> after = rates();
        for (int j = 0; j < 4; j++) EXPECT_NEAR(after[j], before[j], 1e-9 * before[j]) << c.key << " " << j;
        // Guards against a rescale that does nothing, which would otherwise go unnoticed if the
        // updates ignored the reference.
        EXPECT_NE(m.s.paramGetReactionRate(0), 10) << c.key;
    }
}

TEST(RateDependence, DependentReactionsAndGroups) {
    KineticSystem plain;
    plain.reactionsAddByFullText("A = B");
    plain.allocParameterInfo(nullptr);
    EXPECT_EQ(plain.isRateDependent(0, -1, 0), 0);

    Model m(1);
    EXPECT_EQ(m.s.isRateDependent(0, -1, 0), 0);  // coefficient 0
    // A coefficient that is not a number counts as a dependence, since only an exact 0 means none.
    m.setCoef(2, NAN);
    EXPECT_EQ(m.s.isRateDependent(2, -1, 0), KPI::PI_TEMPERATURE_COEF);
    // Asking for one coefficient type ignores a dependence of another; -1 accepts whichever the
    // system has.
    EXPECT_EQ(m.s.isRateDependent(2, KPI::PI_VOLTAGE_COEF, 0), 0);

    // Linked rates: reaction 0 depends through its partner in group 4.
    m.s.paramInfo[0].group = 4;
    m.s.paramInfo[2].group = 4;
    EXPECT_EQ(m.s.isRateDependent(0, KPI::PI_TEMPERATURE_COEF, 1), KPI::PI_TEMPERATURE_COEF);
    EXPECT_EQ(m.s.isRateDependent(1, KPI::PI_TEMPERATURE_COEF, 1), 0);
    int reaction = -1;
    // Returns the coefficient type and reports the member that carries the coefficient, here
    // reaction 2 and not the first member 0. Group 0 yields no dependence, and the output pointer
    // may be null.
    EXPECT_EQ(m.s.rateGroupIsDependent(4, KPI::PI_TEMPERATURE_COEF, &reaction), KPI::PI_TEMPERATURE_COEF);
    EXPECT_EQ(reaction, 2);
    EXPECT_EQ(m.s.rateGroupIsDependent(0, KPI::PI_TEMPERATURE_COEF, nullptr), 0);
}

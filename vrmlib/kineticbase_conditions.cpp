// Rate dependence on conditions: rate constants at a mixing step's voltage,
// temperature or solvent concentration, and their rescaling when a reference moves.
#include "kineticbase.h"

#include <cmath>

#include "zplatform.h"

namespace {

typedef KineticParameterInfo KPI;

const double kGasConstantKJ = 0.0083144621;
const double kGasConstantKcal = 0.00198720413;
// Faraday's constant in kJ per mole and millivolt, so that voltages in mV combine directly with
// the gas constant in kJ.
const double kFaradayPerMV = 0.0964853365;

// The coefficient of a reaction's pair, or 0 (no dependence) when it has none.
double coefficient(KineticSystem& sys, int reaction, int coefType) {
    KPI* first = sys.paramGetRateCoefs(reaction, coefType);
    if (!first) return 0.0;
    // The pair is two neighbouring records, and the coefficient is the value of the second. The
    // type check keeps a lone record from borrowing the value of whatever follows it.
    size_t at = (size_t)(first - sys.paramInfo.data()) + 1;
    if (at >= sys.paramInfo.size() || sys.paramInfo[at].type != coefType) return 0.0;
    return sys.paramInfo[at].value;
}

// Charges act in the opposite sense on the reverse direction.
double signedForDirection(int reaction, double z) {
    // Even indexes are forward reactions and odd ones their reverses, so one z speeds up one
    // direction and slows the other.
    return reaction % 2 == 0 ? z : -z;
}

double reference(KineticSystem& sys, const char* key, double dflt) {
    return sys.viewInfo.getD(key, dflt);
}

// Only the activation energy can be in kcal. The voltage and solvent laws use the kJ constant
// whatever this setting says.
double temperatureGas(KineticSystem& sys) {
    return sys.viewInfo.getI("ea_kcal", 0) ? kGasConstantKcal : kGasConstantKJ;
}

// Multiplies every stored rate whose coefficient is nonzero by factor(reaction, coefficient).
template <class Factor>
void rescale(KineticSystem& sys, int coefType, Factor factor) {
    for (int j = 0; j < sys.reactionCount(); j++) {
        double c = coefficient(sys, j, coefType);
        if (c == 0.0) continue;
        // Changes the stored rate in place, so running the same rescale twice applies the factor
        // twice.
        sys.paramSetReactionRate(j, sys.paramGetReactionRate(j) * factor(j, c));
    }
}

// Writes the rate of every dependent reaction at the step's conditions into values.
template <class Law>
void applyLaw(KineticSystem& sys, int coefType, double* values, Law law) {
    // values needs one entry per reaction, and entries of independent reactions keep what the
    // caller put there. Each result starts from the stored reference rate, not from values[j], so
    // a repeated call does not compound.
    for (int j = 0; j < sys.reactionCount(); j++) {
        double c = coefficient(sys, j, coefType);
        if (c == 0.0) continue;
        values[j] = sys.paramGetReactionRate(j) * law(j, c);
    }
}

}  // namespace

// Entry k here belongs to entry k of rateDependInitCondTypes, so the two lists must keep the same
// order. The order also decides which type isRateDependent finds first.
const int KineticSystem::rateDependCoefTypes[4] = {
    KPI::PI_VOLTAGE_COEF, KPI::PI_TEMPERATURE_COEF, KPI::PI_PRESSURE_COEF, KPI::PI_SOLVENTCONC_COEF};
const int KineticSystem::rateDependInitCondTypes[4] = {KPI::PI_VOLTAGE, KPI::PI_TEMPERATURE,
                                                       KPI::PI_PRESSURE, KPI::PI_SOLVENTCONC};

int KineticSystem::isDependent(DependType kind) {
    return viewInfo.getI("rateDependType", -1) == (int)kind ? 1 : 0;
}

int KineticSystem::isRateDependent(int reaction, int coefType, int useGroup) {
    // With -1, the first type that has a record for this reaction is taken, even if its
    // coefficient is zero; later types are then not tried.
    if (coefType == -1) {
        for (int t : rateDependCoefTypes) {
            if (paramGetRateCoefs(reaction, t)) {
                coefType = t;
                break;
            }
        }
        if (coefType == -1) return 0;
    }
    if (useGroup) {
        // The rate constants are the first records, one per reaction.
        int rates = reactionCount() < (int)paramInfo.size() ? reactionCount() : (int)paramInfo.size();
        int g = reaction >= 0 && reaction < rates ? paramInfo[(size_t)reaction].group : 0;
        // Group numbers below 2 do not link rates, so there is no group to search.
        if (g < 2) return 0;
        for (int j = 0; j < rates; j++) {
            // The inner call passes useGroup 0, which ends the recursion after one level.
            if (paramInfo[(size_t)j].group == g && isRateDependent(j, coefType, 0)) return coefType;
        }
        return 0;
    }
    if (!paramGetRateCoefs(reaction, coefType)) return 0;
    double c = coefficient(*this, reaction, coefType);
    return c != 0.0 ? coefType : 0;  // a NaN counts as dependent
}

// Returns the coefficient type of the first dependent rate in the group, or 0. *reaction is
// written only on success, and the pointer may be null.
int KineticSystem::rateGroupIsDependent(int group, int coefType, int* reaction) {
    for (int j = 0; j < reactionCount() && j < (int)paramInfo.size(); j++) {
        KPI& rate = paramInfo[(size_t)j];
        if (rate.type != KPI::PI_REACTION_RATE || rate.group != group) continue;
        int result = isRateDependent(j, coefType, 0);
        if (!result) continue;
        if (reaction) *reaction = j;
        return result;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rates at a mixing step's conditions
// ---------------------------------------------------------------------------

int KineticSystem::updateVoltageDependentRates(int experiment, int mixstep, double* values) {
    KPI* v = paramGet(KPI::PI_VOLTAGE, nullptr, experiment, mixstep);
    KPI* t = paramGet(KPI::PI_TEMPERATURE, nullptr, experiment, mixstep);
    // The records come with the next allocation after the dependence kind changed.
    if (!v || !t) return 0;
    double vref = reference(*this, "referenceVoltage", -100.0);
    double tref = reference(*this, "referenceTemperature", 298.0);
    // Each voltage is divided by its own temperature, and the shift is zero at the reference. With
    // z = 1, both temperatures at 298 and the voltage going from -100 to 0, the forward rate grows
    // about 49-fold and the reverse shrinks as much.
    double shift = v->value / t->value - vref / tref;
    applyLaw(*this, KPI::PI_VOLTAGE_COEF, values, [&](int j, double z) {
        return exp(signedForDirection(j, z) * kFaradayPerMV * shift / kGasConstantKJ);
    });
    return 1;
}

int KineticSystem::updateTemperatureDependentRates(int experiment, int mixstep, double* values) {
    KPI* t = paramGet(KPI::PI_TEMPERATURE, nullptr, experiment, mixstep);
    if (!t) return 0;
    double tref = reference(*this, "referenceTemperature", 298.0);
    double gas = temperatureGas(*this);
    // Arrhenius law relative to the reference temperature. For 50 kJ, going from 298 to 308
    // multiplies the rate by about 1.93.
    double shift = 1.0 / t->value - 1.0 / tref;
    applyLaw(*this, KPI::PI_TEMPERATURE_COEF, values,
             [&](int, double ea) { return exp(-(ea / gas) * shift); });
    return 1;
}

int KineticSystem::updateConcentrationDependentRates(int experiment, int mixstep, double* values) {
    KPI* c = paramGet(KPI::PI_SOLVENTCONC, nullptr, experiment, mixstep);
    KPI* t = paramGet(KPI::PI_TEMPERATURE, nullptr, experiment, mixstep);
    if (!c || !t) return 0;
    double cref = reference(*this, "referenceConcentration", 0.0);
    double tref = reference(*this, "referenceTemperature", 298.0);
    // Concentration enters divided by temperature, hence the need for both records. Unlike the
    // voltage law, the sign is not flipped for reverse reactions: each uses its coefficient as
    // stored.
    double shift = c->value / t->value - cref / tref;
    applyLaw(*this, KPI::PI_SOLVENTCONC_COEF, values,
             [&](int, double m) { return exp(m * shift / kGasConstantKJ); });
    return 1;
}

// ---------------------------------------------------------------------------
// Rescaling after a reference change
// ---------------------------------------------------------------------------

void KineticSystem::updateTemperatureDependentRatesAtRefTemp(double oldT, double newT) {
    double gas = temperatureGas(*this);
    // The factor is the temperature law taken from oldT to newT. Rates computed later against newT
    // then equal those computed before against oldT.
    rescale(*this, KPI::PI_TEMPERATURE_COEF,
            [&](int, double ea) { return exp(-(ea / gas) * (1.0 / newT - 1.0 / oldT)); });
}

void KineticSystem::updateVoltageDependentRatesAtRefTemp(double oldT, double newT) {
    // The voltage law subtracts vref / tref, so a new reference temperature moves that term even
    // at the same voltage. With vref at 0 the factor is 1.
    double vref = reference(*this, "referenceVoltage", -100.0);
    rescale(*this, KPI::PI_VOLTAGE_COEF, [&](int j, double z) {
        return exp(signedForDirection(j, z) * kFaradayPerMV * vref * (1.0 / newT - 1.0 / oldT) /
                   kGasConstantKJ);
    });
}

void KineticSystem::updateConcentrationDependentRatesAtRefTemp(double oldT, double newT) {
    // With the default reference concentration of 0 the factor is 1 and the rates keep their
    // values.
    double cref = reference(*this, "referenceConcentration", 0.0);
    rescale(*this, KPI::PI_SOLVENTCONC_COEF, [&](int, double m) {
        return exp(m * cref * (1.0 / newT - 1.0 / oldT) / kGasConstantKJ);
    });
}

void KineticSystem::updateVoltageDependentRatesAtRefVolt(double oldV, double newV) {
    // Uses the reference temperature stored at the time of the call. When both references move, do
    // it one after the other, and let the second rescale read the new value of the first.
    double tref = reference(*this, "referenceTemperature", 298.0);
    rescale(*this, KPI::PI_VOLTAGE_COEF, [&](int j, double z) {
        return exp(signedForDirection(j, z) * kFaradayPerMV * (newV - oldV) / (kGasConstantKJ * tref));
    });
}

void KineticSystem::updateConcentrationDependentRatesAtRefConc(double oldC, double newC) {
    // Like the voltage case, this reads the stored reference temperature, so the order matters
    // when both references change.
    double tref = reference(*this, "referenceTemperature", 298.0);
    rescale(*this, KPI::PI_SOLVENTCONC_COEF,
            [&](int, double m) { return exp(m * (newC - oldC) / (kGasConstantKJ * tref)); });
}

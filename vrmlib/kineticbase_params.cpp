// The parameter table of a kinetic system: allocation with values carried over by
// key, the saved-values store, the observable-constant scan and the Q and P vectors.
#include "kineticbase.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kineticbase_seriesindex.h"
#include "zplatform.h"
#include "zregexp.h"
#include "ztrace.h"

namespace {

typedef KineticParameterInfo KPI;

// Both constants are in kJ per mole, the second per millivolt, so the units cancel in the voltage
// exponent of allocDependence.
const double kGasConstantKJ = 0.0083144621;
const double kFaradayPerMV = 0.0964853365;

// The observable scan keeps symbols up to this length; the name field holds them.
const int kMaxSymbolLen = 63;

// Keys and names grow with species names, which have no length limit.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first vsnprintf only measures, the second writes into a string of that size.
// The first call uses up args, so the second needs the copy taken before it. A formatting error
// (negative n) gives an empty string.
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) vsnprintf(&out[0], (size_t)n + 1, fmt, again);
    va_end(again);
    return out;
}

// Cuts the name to the 63 characters that fit the field. Keys that must stay distinct for long
// species names are therefore built from the model's own strings and not from this field.
void setName(KPI& p, const std::string& name) {
    snprintf(p.name, sizeof p.name, "%s", name.c_str());
}

// A store entry of any other size than the record is treated as absent: stores come from files.
int savedGet(ZHashTable& store, const std::string& key, SavedKineticParameterInfo& out) {
    // The entry is read into a local record first, so out keeps its contents when the key is
    // absent or the size differs. Callers depend on the return value to know whether out was
    // filled.
    SavedKineticParameterInfo s;
    int len = (int)sizeof s;
    int valLen = 0;
    char* got = store.bgetb(key.c_str(), -1, &valLen, nullptr, 0, (char*)&s, &len);
    if (!got || len != (int)sizeof s) return 0;
    out = s;
    return 1;
}

// Just the value, link group and fit flag are kept per key. The indices and the name are worked
// out again from the model at the next allocation.
void savedPut(ZHashTable& store, const std::string& key, const KPI& p) {
    SavedKineticParameterInfo s;
    memset(&s, 0, sizeof s);
    s.value = p.value;
    s.group = p.group;
    s.fitFlag = p.fitFlag;
    store.putB(key.c_str(), &s, (int)sizeof s);
}

// Adds to both lists together, so that paramKeys[i] is the key of paramInfo[i]. keyOf takes equal
// sizes as the sign that this pairing holds; a record added to one list alone would make it
// compute keys from the model instead.
void addRecord(KineticSystem& sys, const KPI& p, const std::string& key) {
    sys.paramInfo.add(p);
    sys.paramKeys.push_back(key);
}

// Suffixes of the two records of a coefficient pair, by dependence kind.
const char* const kCoefSuffix[4][2] = {{"Vo", "z"}, {"To", "Ea"}, {"P1", "P2"}, {"k0", "m"}};
// Key words of the per-step condition records, by dependence kind.
const char* const kConditionWord[4] = {"voltage", "temperature", "pressure", "concentration"};

// The result indexes rateDependCoefTypes, rateDependInitCondTypes, kCoefSuffix and kConditionWord
// alike, so the four must keep the same order of kinds. Types that belong to no dependence, such
// as rates, give -1.
int kindOfType(int type) {
    for (int k = 0; k < 4; k++) {
        if (KineticSystem::rateDependCoefTypes[k] == type) return k;
        if (KineticSystem::rateDependInitCondTypes[k] == type) return k;
    }
    return -1;
}

// The members of a master's series, master first, special experiments included.
void seriesOf(const KineticSeriesIndex& series, KineticExperiment* master,
              v2::ZTLVec<KineticExperiment*>& members) {
    series.members(master, members);
}

// The save key of every reaction's rate: its unique string, made unique once more.
// Steps whose sides are equal (B = B), steps written twice and names that run
// together share a unique string; the first keeps it, so that keys in files read as
// before, and each later one adds "@" and its occurrence (no species name holds "@").
std::vector<std::string> rateKeys(KineticSystem& sys) {
    std::vector<std::string> keys((size_t)sys.reactionCount());
    std::unordered_map<std::string, int> seen;
    for (int r = 0; r < sys.reactionCount(); r++) {
        std::string key = sys.reactionGetUniqueString(r);
        // Three reactions sharing the string U get U, U@2 and U@3, in reaction order. Swapping two
        // such reactions therefore swaps their saved values.
        int n = ++seen[key];
        if (n > 1) key += "@" + std::to_string(n);
        keys[(size_t)r] = key;
    }
    return keys;
}

// The save key of an initial concentration: the reagent's whole name (the record's
// name field is cut to 63 characters, and two long names must not share a key).
std::string initialConcentrationKey(KineticSystem& sys, int reagent, int experimentId, int mixstepId) {
    // Reagent A in the experiment with id 3 and the mixing step with id 1 gives "A_e3_m1". The
    // numbers are ids, not positions in the experiment or step lists.
    return format("%s_e%d_m%d", sys.reagents.vec[reagent], experimentId, mixstepId);
}

// ---------------------------------------------------------------------------
// Allocation steps
// ---------------------------------------------------------------------------

void allocRates(KineticSystem& sys, ZHashTable& store) {
    // The first count * stride * 2 reactions are linked in a repeating pattern. With stride 2 and
    // count 3, reactions 0 to 11 are linked and o % 4 + 2 gives groups 2, 3, 4, 5, 2 and so on, so
    // reactions 0, 4 and 8 share group 2.
    int stride = sys.viewInfo.getI("preprocessedLinkedReactionStride", 1);
    int count = sys.viewInfo.getI("preprocessedLinkedReactionCount", 0);
    // A stride below 1 links nothing (and must not divide by zero).
    long long linked = stride >= 1 ? (long long)count * stride * 2 : 0;
    std::vector<std::string> keys = rateKeys(sys);
    int ph = sys.reagentFindByName("pH");
    for (int o = 0; o < sys.reactionCount(); o++) {
        int h = ph < 0 ? 0 : sys.reactionIspH(o);
        KPI p = KPI::blank(KPI::PI_REACTION_RATE);
        p.reaction = o;
        // Rates are added to an empty table, so reaction o also sits at table position o.
        // deriveFirstRecords depends on this when it reads the rate of reaction r at paramInfo[r].
        p.qIndex = p.pIndex = o;
        setName(p, sys.reactionGetRateName(o));
        const std::string& key = keys[(size_t)o];
        SavedKineticParameterInfo s;
        int found = savedGet(store, key, s);
        if (found) {
            p.value = s.value;
            p.fitFlag = s.fitFlag;
            p.group = s.group;
        } else {
            // Defaults for a rate without a saved entry: 10000 or 1000 where reactionIspH gives 1
            // or -1, otherwise 10 for even and 1 for odd reaction numbers.
            p.value = h == 1 ? 10000.0 : h == -1 ? 1000.0 : (o % 2 == 0 ? 10.0 : 1.0);
            p.fitFlag = 1;
            p.group = o < linked ? o % (2 * stride) + 2 : 0;
        }
        // Group 1 is reserved for these rates, so it replaces both a saved group and one given by
        // the linking pattern above.
        if (h == 1) p.group = 1;
        addRecord(sys, p, key);
    }
}

// Names of the system-wide observable constants in the order of their ordinals.
std::vector<std::string> scanObservables(KineticSystem& sys, const KineticSeriesIndex& series) {
    sys.partialReagents.clear();
    // This table collects symbols across all the scanned experiments, while each experiment's
    // observableConstants is cleared and filled with its own numbering. A constant can thus have
    // one ordinal here and another in the experiment.
    ZHashTable systemConsts(64);
    v2::ZTLVec<KineticExperiment*> masters;
    sys.getMasterExperiments(masters, 0);
    v2::ZTLVec<KineticExperiment*> members;
    for (KineticExperiment* master : masters) {
        seriesOf(series, master, members);
        for (KineticExperiment* e : members) {
            if (!e) continue;
            e->observableConstants.clear();
            for (int i = 0; i < e->observableInstructions.count; i++) {
                char* text = e->observableInstructions.vec[i];
                if (text) sys.observableConstSymbolExtract(text, e->observableConstants, systemConsts);
            }
        }
    }
    // Ordinals are handed out as the record count at insertion, so they run from 0 without gaps
    // and can index this vector directly. Walking the hash table gives the keys in slot order; the
    // stored ordinal puts them back in order of first appearance.
    std::vector<std::string> names((size_t)systemConsts.numRecords);
    for (int i = 0; i < systemConsts.size; i++) {
        char* key = systemConsts.getKey(i);
        if (!key) continue;
        int ordinal = systemConsts.getValI(i);
        zassert(ordinal >= 0 && ordinal < (int)names.size());
        names[(size_t)ordinal] = key;
    }
    return names;
}

void allocObservableConstants(KineticSystem& sys, ZHashTable& store, const KineticSeriesIndex& series) {
    std::vector<std::string> names = scanObservables(sys, series);
    ZRegExp scale("scale_\\d+[a-z]");
    int ordinal = 0;
    // Two passes over the same names put the scale constants last: pass 0 takes names that do not
    // match the pattern, pass 1 those that do. From "scale_1a", "k", "b" the records become k, b,
    // scale_1a with obsConst 0, 1, 2.
    for (int pass = 0; pass < 2; pass++) {
        for (const std::string& name : names) {
            if (scale.test(name.c_str()) != pass) continue;
            KPI p = KPI::blank(KPI::PI_OBS_CONST);
            p.obsConst = ordinal++;
            // The constants follow the rates without a gap, so the table position serves as index
            // in both vectors. With 4 reactions the first constant has obsConst 0 but qIndex 4.
            p.qIndex = p.pIndex = (int)sys.paramInfo.count;
            setName(p, name);
            SavedKineticParameterInfo s;
            int found = savedGet(store, name, s);
            // A literal number in an observable is a constant too, but its text decides its value:
            // a saved value is ignored and the fit flag is cleared, so that a fit cannot move it.
            // Its link group is still carried over.
            if (KineticSystem::isNumberSymbol(name.c_str())) {
                p.value = strtod(name.c_str(), nullptr);
                p.fitFlag = 0;
                p.group = found ? s.group : 0;
            } else if (found) {
                p.value = s.value;
                p.fitFlag = s.fitFlag;
                p.group = s.group;
            } else {
                // The link group stays 0 from blank(). Names beginning with "offset_" start near
                // zero, at 0.001, the rest at 1.
                p.value = strncmp(name.c_str(), "offset_", 7) == 0 ? 0.001 : 1.0;
                p.fitFlag = 1;
            }
            addRecord(sys, p, name);
        }
    }
}

void allocInitialConcentrations(KineticSystem& sys, ZHashTable& store, const KineticSeriesIndex& series) {
    int base = (int)sys.paramInfo.count;
    int reagents = sys.reagentCount();
    int obsConsts = base - sys.reactionCount();
    int cap = reagents * sys.experiments.count + obsConsts + sys.reactionCount() - 1;
    v2::ZTLVec<KineticExperiment*> members;
    for (int M = 0; M < sys.experiments.count; M++) {
        KineticExperiment* master = sys.experiments.vec[M];
        // Series members are reached through their master, so the outer loop skips them here.
        // Their records follow the master's directly, ordered by member, then mixing step, then
        // reagent; nthIC and getP count on that order.
        if (!master->isMaster()) continue;
        seriesOf(series, master, members);
        for (size_t k = 0; k < members.size(); k++) {
            KineticExperiment* e = members[k];
            if (!e) continue;
            int index = series.indexOf(e);
            // The master's step count applies to the whole series; a member's own count is not
            // consulted.
            for (int m = 0; m < master->mixstepCount; m++) {
                for (int r = 0; r < reagents; r++) {
                    KPI p = KPI::blank(KPI::PI_INIT_COND);
                    p.experiment = index;
                    p.reagent = r;
                    p.mixstep = m;
                    setName(p, sys.reagents.vec[r]);
                    int position = (int)sys.paramInfo.count;
                    p.qIndex = position < cap ? position : cap;
                    p.pIndex = base + reagents * M + r;
                    std::string key = initialConcentrationKey(sys, r, e->id, e->mixsteps[m].id);
                    SavedKineticParameterInfo s;
                    int found = savedGet(store, key, s);
                    // A member without an entry of its own takes over the master's value, group
                    // and fit flag for the same step and reagent. A member newly added to a series
                    // thus starts from its master's concentrations. For the master itself (k is 0)
                    // the second lookup would repeat the first.
                    if (!found && k > 0) {
                        found = savedGet(store,
                                         initialConcentrationKey(sys, r, master->id, master->mixsteps[m].id), s);
                    }
                    if (found) {
                        p.value = s.value;
                        p.group = s.group;
                        p.fitFlag = s.fitFlag;
                    } else {
                        int isPh = !strcmp(sys.reagents.vec[r], "pH");
                        int leading = r < 2 && m == 0;
                        // pH is a buffered condition: held at its value in every step.
                        if (isPh) e->viewInfo.putI(format("fixedReagentMix%d%s", m, "pH").c_str(), 1);
                        // Without a saved entry, just the first two reagents start above zero, and
                        // only in step 0: at 1, or at 1e-7 for pH. A pH further down the reagent
                        // list starts at 0. The fit flag stays 0 from blank(), unlike rates and
                        // constants, which default to fitted.
                        p.value = leading ? (isPh ? 1e-7 : 1.0) : 0.0;
                    }
                    addRecord(sys, p, key);
                }
            }
        }
    }
}

// One condition record per series member and mixing step.
void allocConditions(KineticSystem& sys, ZHashTable& store, const KineticSeriesIndex& series, int kind,
                     double firstValue, double laterValue) {
    int type = KineticSystem::rateDependInitCondTypes[kind];
    const char* word = kConditionWord[kind];
    v2::ZTLVec<KineticExperiment*> masters, members;
    sys.getMasterExperiments(masters, 0);
    for (KineticExperiment* master : masters) {
        seriesOf(series, master, members);
        for (size_t k = 0; k < members.size(); k++) {
            KineticExperiment* e = members[k];
            if (!e) continue;
            for (int m = 0; m < master->mixstepCount; m++) {
                // qIndex and pIndex stay -1 here. getQ and getP find conditions by type,
                // experiment and step through conditionOr, not by a stored position.
                KPI p = KPI::blank(type);
                p.experiment = series.indexOf(e);
                p.mixstep = m;
                std::string key = format("%s_e%d_m%d", word, e->id, e->mixsteps[m].id);
                // The key doubles as the display name, for example "voltage_e3_m1".
                setName(p, key);
                SavedKineticParameterInfo s;
                int found = savedGet(store, key, s);
                // As with concentrations, a series member without its own entry starts from the
                // master's condition of the same step.
                if (!found && k > 0) {
                    found = savedGet(store,
                                     format("%s_e%d_m%d", word, master->id, master->mixsteps[m].id), s);
                }
                // With the voltage arguments -100 and 100, an unsaved step 0 starts at -100 and
                // each later step at 100.
                p.value = found ? s.value : (m == 0 ? firstValue : laterValue);
                p.fitFlag = found ? s.fitFlag : 1;
                addRecord(sys, p, key);
            }
        }
    }
}

// The name of a coefficient: the rate name with its "k" replaced by the prefix.
std::string coefName(const char* rateName, const char* prefix) {
    // Drops the first character of the rate name, whatever it is: "k1" with prefix "Ea" gives
    // "Ea1". An empty rate name gives the prefix alone, without stepping past its terminator.
    return std::string(prefix) + (rateName[0] ? rateName + 1 : rateName);
}

// A coefficient pair per reaction; returns the position of the first pair.
int allocCoefficients(KineticSystem& sys, ZHashTable& store, int kind, const char* secondPrefix) {
    int type = KineticSystem::rateDependCoefTypes[kind];
    // The pair of reaction r lands at first + 2 * r and first + 2 * r + 1. deriveFirstRecords
    // computes these positions, keyOf tells the halves apart by their adjacency, and
    // paramGetRateCoefs returns the first of the two, so nothing may be inserted between them.
    int first = (int)sys.paramInfo.count;
    std::vector<std::string> keys = rateKeys(sys);
    for (int r = 0; r < sys.reactionCount(); r++) {
        const std::string& unique = keys[(size_t)r];
        std::string rate = sys.reactionGetRateName(r);
        for (int half = 0; half < 2; half++) {
            KPI p = KPI::blank(type);
            p.reaction = r;
            // For rate "k1" and the voltage kind the names are "k1_Vo" and "z1", while the keys
            // end in "_Vo" and "_z" after the reaction's unique key.
            setName(p, half == 0 ? rate + "_" + kCoefSuffix[kind][0]
                                 : coefName(rate.c_str(), secondPrefix));
            std::string key = unique + "_" + kCoefSuffix[kind][half];
            SavedKineticParameterInfo s;
            if (savedGet(store, key, s)) {
                p.value = s.value;
                p.fitFlag = s.fitFlag;
                p.group = s.group;
            } else {
                // A second coefficient of 0 makes the condition factor exp(0) = 1, so an unsaved
                // pair leaves the rate independent of the condition. The value of the first record
                // is provisional: deriveFirstRecords overwrites it, even when it came from the
                // store, while its fit flag and group remain.
                p.value = half == 0 ? 1.0 : 0.0;
                p.fitFlag = 1;
            }
            addRecord(sys, p, key);
        }
    }
    return first;
}

// The derived first records: the stored rate divided by its condition factor at the reference.
template <class Factor>
void deriveFirstRecords(KineticSystem& sys, int first, Factor factor) {
    // Works in the table just built, so the rates and the coefficient pairs must both be there
    // already. A rate of 10 with a coefficient of 0 gives a factor of 1 and a derived value of 10.
    for (int r = 0; r < sys.reactionCount(); r++) {
        KPI& derived = sys.paramInfo[(size_t)(first + 2 * r)];
        double coef = sys.paramInfo[(size_t)(first + 2 * r + 1)].value;
        derived.value = sys.paramInfo[(size_t)r].value / factor(r, coef);
    }
}

void allocDependence(KineticSystem& sys, ZHashTable& store, const KineticSeriesIndex& series) {
    double vref = sys.viewInfo.getD("referenceVoltage", -100.0);
    double tref = sys.viewInfo.getD("referenceTemperature", 298.0);
    int kind = sys.viewInfo.getI("rateDependType", -1);
    // The references come from the view settings, with -100 and 298 as defaults. Conditions are
    // allocated ahead of the coefficients, and the derived values come last because they read the
    // second coefficient of each pair.
    if (kind == KineticSystem::DependVoltage) {
        allocConditions(sys, store, series, kind, -100.0, 100.0);
        int first = allocCoefficients(sys, store, kind, "z");
        deriveFirstRecords(sys, first, [&](int r, double z) {
            // The charge term changes sign for odd reactions. With z = 1, -100 mV and 298 K the
            // exponent is about -3.894 for an even reaction, so a rate of 10 gives a first record
            // of about 491; for an odd one the exponent is +3.894 and the result about 0.204.
            double zr = r % 2 == 0 ? z : -z;
            return exp(zr * vref * kFaradayPerMV / (kGasConstantKJ * tref));
        });
    }
    if (kind == KineticSystem::DependSolventConc) {
        double cref = sys.viewInfo.getD("referenceConcentration", 0.0);
        allocConditions(sys, store, series, kind, 0.0, 0.0);
        int first = allocCoefficients(sys, store, kind, "m");
        deriveFirstRecords(sys, first,
                           [&](int, double m) { return exp(m * cref / (kGasConstantKJ * tref)); });
    }
    // The voltage and solvent factors contain the temperature as well, so those kinds get
    // temperature conditions besides their own. The call names the temperature kind explicitly,
    // since kind may be another one here.
    if (kind == KineticSystem::DependVoltage || kind == KineticSystem::DependTemperature ||
        kind == KineticSystem::DependSolventConc) {
        allocConditions(sys, store, series, KineticSystem::DependTemperature, 298.0, 298.0);
    }
    if (kind == KineticSystem::DependTemperature) {
        // The gas constant must match the energy unit of the activation energies: kcal per mole
        // when ea_kcal is set, otherwise kJ. The flag selects the constant only; stored energies
        // are not converted.
        double gas = sys.viewInfo.getI("ea_kcal", 0) ? 0.00198720413 : kGasConstantKJ;
        int first = allocCoefficients(sys, store, kind, "Ea");
        deriveFirstRecords(sys, first, [&](int, double ea) { return exp(-ea / (gas * tref)); });
    }
}

// ---------------------------------------------------------------------------
// Keys of existing records
// ---------------------------------------------------------------------------

// The key a record was allocated under; computed from the model when the table did
// not come from allocation (a copy), "" when the model no longer has the record's place.
// rates caches the rate keys across the calls of one walk over the table.
std::string keyOf(KineticSystem& sys, size_t i, std::vector<std::string>& rates) {
    // The stored key is returned even if the model has changed since allocation. That lets
    // allocParameterInfo save the old table after an edit to the reactions or experiments without
    // computing keys from indices that now mean something else.
    if (sys.paramKeys.size() == sys.paramInfo.size()) return sys.paramKeys[i];
    if (rates.size() != (size_t)sys.reactionCount()) rates = rateKeys(sys);
    KPI& p = sys.paramInfo[i];
    int kind = kindOfType(p.type);
    KineticExperiment* e = (p.experiment >= 0 && p.experiment < sys.experiments.count)
                               ? sys.experiments.vec[p.experiment]
                               : nullptr;
    // The indices in a record may be stale or -1, so each is checked before use. A failed check
    // leads to an empty key, which saving and loading skip.
    int stepOk = e && p.mixstep >= 0 && p.mixstep < MAX_MIX_STEPS;
    int reactionOk = p.reaction >= 0 && p.reaction < sys.reactionCount();
    switch (p.type) {
    case KPI::PI_REACTION_RATE:
        return reactionOk ? rates[(size_t)p.reaction] : "";
    case KPI::PI_OBS_CONST:
        // The name can serve as key because the scan refuses symbols longer than the name field,
        // so a constant's name is never cut.
        return p.name;
    case KPI::PI_INIT_COND:
        if (p.reagent < 0 || p.reagent >= sys.reagentCount()) return "";
        return stepOk ? initialConcentrationKey(sys, p.reagent, e->id, e->mixsteps[p.mixstep].id) : "";
    case KPI::PI_VOLTAGE:
    case KPI::PI_TEMPERATURE:
    case KPI::PI_PRESSURE:
    case KPI::PI_SOLVENTCONC:
        return stepOk ? format("%s_e%d_m%d", kConditionWord[kind], e->id, e->mixsteps[p.mixstep].id)
                      : "";
    default: {
        if (kind < 0 || !reactionOk) return "";
        // A pair has no field that tells its halves apart. A record whose predecessor has the same
        // type and reaction is the second one, and the 0 or 1 picks the suffix: "_To" or "_Ea" for
        // temperature.
        int second = i > 0 && sys.paramInfo[i - 1].type == p.type &&
                     sys.paramInfo[i - 1].reaction == p.reaction;
        return rates[(size_t)p.reaction] + "_" + kCoefSuffix[kind][second];
    }
    }
}

// Whether saveParameterInfo writes records of this type, given the dependence kind.
int savedType(int type, int kind) {
    // With no dependence set (kind -1) neither conditions nor coefficients are written. Otherwise
    // conditions of all four types are, since a voltage model also holds temperature records, but
    // coefficients only for the current kind.
    int depends = kind >= 0 && kind <= 3;
    switch (type) {
    case KPI::PI_REACTION_RATE:
    case KPI::PI_OBS_CONST:
    case KPI::PI_INIT_COND:
        return 1;
    case KPI::PI_VOLTAGE:
    case KPI::PI_TEMPERATURE:
    case KPI::PI_PRESSURE:
    case KPI::PI_SOLVENTCONC:
        return depends;
    default:
        return depends && type == KineticSystem::rateDependCoefTypes[kind];
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocation, save and restore
// ---------------------------------------------------------------------------

void KineticSystem::allocParameterInfo(ZHashTable* saved) {
    // Declared outside the if because saved may point to it for the rest of the function. With no
    // store given, the present table is saved into it before the clear below, which is how values
    // survive a rebuild.
    ZHashTable current(64);
    if (!saved) {
        saveParameterInfo(current);
        saved = &current;
    }
    paramInfo.clear();
    paramKeys.clear();
    // Rates must come first and constants second: later steps take table positions as indices, and
    // the concentrations take everything already in the table as the block before them. The
    // dependence step reads the finished rates.
    allocRates(*this, *saved);
    updateGroupAndRateValueForUnlabeledPairings();
    // The experiment list does not change while the table is rebuilt.
    KineticSeriesIndex series(*this);
    allocObservableConstants(*this, *saved, series);
    allocInitialConcentrations(*this, *saved, series);
    allocDependence(*this, *saved, series);
}

void KineticSystem::saveParameterInfo(ZHashTable& store) {
    // The store is emptied first, so it ends up holding this table's records only, and nothing at
    // all if the table is empty.
    store.clear();
    int kind = viewInfo.getI("rateDependType", -1);
    std::vector<std::string> rates;
    for (size_t i = 0; i < paramInfo.size(); i++) {
        KineticParameterInfo& p = paramInfo[i];
        if (!savedType(p.type, kind)) continue;
        // A constant's key carries no mixing step, so a record of a later step would overwrite the
        // one of step 0.
        if (p.type == KineticParameterInfo::PI_OBS_CONST && p.mixstep != 0) continue;
        std::string key = keyOf(*this, i, rates);
        if (!key.empty()) savedPut(store, key, p);
    }
}

// Copies values only; fit flags and link groups stay as they are, and a record without a matching
// entry keeps its value. Both halves of a coefficient pair take their stored values as they stand,
// with nothing derived again.
void KineticSystem::loadParameterValues(ZHashTable& store) {
    std::vector<std::string> rates;
    for (size_t i = 0; i < paramInfo.size(); i++) {
        std::string key = keyOf(*this, i, rates);
        SavedKineticParameterInfo s;
        if (!key.empty() && savedGet(store, key, s)) paramInfo[i].value = s.value;
    }
}

// Reverses the bytes of each field in place, 8 for the value and 4 for each integer. Applying it
// twice restores the record.
void SavedKineticParameterInfo::byteSwap() {
    unsigned char* v = (unsigned char*)&value;
    for (int i = 0; i < 4; i++) std::swap(v[i], v[7 - i]);
    for (int* n : {&group, &fitFlag}) {
        unsigned char* b = (unsigned char*)n;
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
}

// ---------------------------------------------------------------------------
// The observable scan
// ---------------------------------------------------------------------------

int KineticSystem::isNumberSymbol(const char* symbol) {
    // Accepts "5", ".5", "-0.5" and "1e-5" but not "5.", since a digit must end the mantissa. The
    // expression is per thread because a ZRegExp keeps the groups of its last test.
    static thread_local ZRegExp number("^[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?$");
    return symbol && number.test(symbol) ? 1 : 0;
}

// Tells whether the sign at pos belongs to a number such as 1e-5. At least a digit and the letter
// e must precede it, hence pos of 2 or more. In "1e-5" the sign is at 2, the backward scan
// collects "1" and the result is 1.
int KineticSystem::observableSignIsExponent(const char* text, int pos) {
    if (!text || pos < 2) return 0;
    char sign = text[pos];
    if (sign != '+' && sign != '-') return 0;
    if (text[pos - 1] != 'e' && text[pos - 1] != 'E') return 0;
    if (text[pos + 1] < '0' || text[pos + 1] > '9') return 0;
    int i = pos - 2;
    int digits = 0;
    while (i >= 0 && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
        if (text[i] != '.') digits++;
        i--;
    }
    // A lone dot before the e is no mantissa.
    if (!digits) return 0;
    // The mantissa must begin the symbol: in x1e-5 the sign is an operator.
    if (i >= 0) {
        char c = text[i];
        int symbolChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c != 0 && strchr("!\"#$'.:?^_~", c) != nullptr);
        if (symbolChar) return 0;
    }
    // The scan above accepts any run of digits and dots, so the run is tested as a number:
    // "1.2.3e-5" and "2.e-5" are turned down here.
    std::string mantissa(text + i + 1, (size_t)(pos - 1 - (i + 1)));
    return isNumberSymbol(mantissa.c_str());
}

int KineticSystem::findObservableSymbol(char* text, char*& start, char*& end) {
    if (!findValidSymbol(text, start, end)) return 0;
    // end points at the last character of the symbol, not past it, so e[1] is the character that
    // follows. If the symbol found in "1e-12*A" ends at the e, the step of 2 lands on the 1 and
    // the inner loop takes the 2, giving "1e-12".
    char* e = end;
    while (e[1] && observableSignIsExponent(start, (int)(e + 1 - start))) {
        e += 2;
        while (e[1] >= '0' && e[1] <= '9') e++;
    }
    end = e;
    return 1;
}

int KineticSystem::observableConstSymbolExtract(char* expression, ZHashTable& experimentConsts,
                                                ZHashTable& systemConsts) {
    // Matches a species name, two colons and a number, as in "A::2".
    static thread_local ZRegExp partial("^(\\S+)::(\\d+)$");
    int refused = 0;
    char* at = expression;
    char *start = nullptr, *end = nullptr;
    while (at && findObservableSymbol(at, start, end)) {
        // Moves on before any of the continues below, or a skipped symbol would be found again
        // without end.
        at = end + 1;
        std::string symbol(start, (size_t)(end - start + 1));
        // Species names have no length limit; only constants must fit a record's name.
        if (reagentFindByName(symbol.c_str()) >= 0) continue;
        // Counts as a partial reagent only if the part before the colons is a species; otherwise
        // the symbol goes on to be treated as a constant. Each partial reagent is listed once,
        // however often expressions use it.
        if (partial.test(symbol.c_str()) && reagentFindByName(partial.get(1)) >= 0) {
            if (reagentPartialFindByName(symbol.c_str()) < 0) {
                char* copy = strdup(symbol.c_str());
                zassert(copy);
                partialReagents.add(copy);
            }
            continue;
        }
        if ((int)symbol.size() > kMaxSymbolLen) {
            refused++;
            continue;
        }
        // The ordinal is the table's record count before the insertion, so new symbols get 0, 1, 2
        // in order of appearance, separately in each table. If one experiment uses a and a second
        // one only b, b is 0 in the second's table but 1 in the system's.
        for (ZHashTable* table : {&experimentConsts, &systemConsts}) {
            if (!table->has(symbol.c_str())) table->putI(symbol.c_str(), table->numRecords);
        }
    }
    return refused;
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

KineticParameterInfo* KineticSystem::paramGet(int type, int* count, int experiment, int mixstep) {
    // Gives the first selected record and the number selected, which need not lie side by side;
    // paramGetVector goes through the positions for that reason. The pointer leads into the table,
    // so it must not be kept across allocParameterInfo, which clears and refills it.
    const std::vector<int>* at = paramInfo.positions(type, experiment, mixstep);
    if (count) *count = at ? (int)at->size() : 0;
    return at ? &paramInfo[(size_t)at->front()] : nullptr;
}

// The caller owns the array and must release it with free(). At least one record must match, or
// the assertion fires. The local paramInfo hides the member of the same name, hence the this->
// below.
double* KineticSystem::paramGetVector(int type, int* count, int experiment, int mixstep) {
    int n = 0;
    KineticParameterInfo* paramInfo = paramGet(type, &n, experiment, mixstep);
    zassert(paramInfo);
    const std::vector<int>* at = this->paramInfo.positions(type, experiment, mixstep);
    double* values = (double*)malloc((size_t)n * sizeof(double));
    zassert(values);
    for (int k = 0; k < n; k++) values[k] = this->paramInfo[(size_t)(*at)[(size_t)k]].value;
    if (count) *count = n;
    return values;
}

KineticParameterInfo* KineticSystem::paramGetByName(const char* name) {
    int at = paramInfo.positionOfName(name);
    return at < 0 ? nullptr : &paramInfo[(size_t)at];
}

namespace {

// Steps from the first rate by the reaction number, which works because rates are stored together
// in reaction order. The type check stops a number past the last reaction from reaching a
// constant.
KineticParameterInfo& nthRate(KineticSystem& sys, int reaction) {
    KineticParameterInfo* first = sys.paramGet(KPI::PI_REACTION_RATE, nullptr, -1, 0);
    zassert(first);
    size_t at = (size_t)(first - sys.paramInfo.data()) + (size_t)reaction;
    zassert(reaction >= 0 && at < sys.paramInfo.size());
    zassert(sys.paramInfo[at].type == KPI::PI_REACTION_RATE);
    return sys.paramInfo[at];
}

// Counts from the experiment's first record of step 0. Reagents vary fastest, so with 3 reagents
// and two steps i = 4 is reagent 1 of step 1.
KineticParameterInfo& nthIC(KineticSystem& sys, int experiment, int i) {
    KineticParameterInfo* first = sys.paramGet(KPI::PI_INIT_COND, nullptr, experiment, 0);
    zassert(first);
    size_t at = (size_t)(first - sys.paramInfo.data()) + (size_t)i;
    zassert(i >= 0 && at < sys.paramInfo.size());
    zassert(sys.paramInfo[at].type == KPI::PI_INIT_COND);
    return sys.paramInfo[at];
}

}  // namespace

double KineticSystem::paramGetReactionRate(int reaction) {
    return nthRate(*this, reaction).value;
}

void KineticSystem::paramSetReactionRate(int reaction, double value) {
    nthRate(*this, reaction).value = value;
}

double KineticSystem::paramGetIC(int experiment, int i) {
    return nthIC(*this, experiment, i).value;
}

void KineticSystem::paramSetIC(int experiment, int i, double value) {
    nthIC(*this, experiment, i).value = value;
}

// For a coefficient type this returns the first record of the reaction's pair; the second is the
// next record in the table. Null means that the table has none of this type for the reaction.
KineticParameterInfo* KineticSystem::paramGetRateCoefs(int reaction, int type) {
    const std::vector<int>* at = paramInfo.positions(type, -1, 0);
    if (!at) return nullptr;
    for (int i : *at) {
        if (paramInfo[(size_t)i].reaction == reaction) return &paramInfo[(size_t)i];
    }
    return nullptr;
}

// Each type is a single bit, so one mask can select several kinds, for example PI_REACTION_RATE |
// PI_OBS_CONST.
int KineticSystem::fittingParametersCount(int typeMask) {
    int n = 0;
    for (auto& p : paramInfo) {
        if (p.fitFlag && (p.type & typeMask)) n++;
    }
    return n;
}

// An experiment of -1 selects everything in the mask. A particular experiment leaves out
// system-wide records, whose experiment is -1, so rates and constants are changed only when -1 is
// passed. setFitFlags selects in the same way.
void KineticSystem::clrFitFlags(int typeMask, int experiment) {
    for (auto& p : paramInfo) {
        if ((p.type & typeMask) && (experiment == -1 || p.experiment == experiment)) p.fitFlag = 0;
    }
}

void KineticSystem::setFitFlags(int typeMask, int experiment) {
    for (auto& p : paramInfo) {
        if ((p.type & typeMask) && (experiment == -1 || p.experiment == experiment)) p.fitFlag = 1;
    }
}

// ---------------------------------------------------------------------------
// The Q and P vectors
// ---------------------------------------------------------------------------

namespace {

int obsConstCount(KineticSystem& sys) {
    int n = 0;
    sys.paramGet(KPI::PI_OBS_CONST, &n, -1, 0);
    return n;
}

// The fallback serves models without that dependence, whose table has no such condition records
// but whose vectors still have a row for each.
double conditionOr(KineticSystem& sys, int type, int experiment, int mixstep, double dflt) {
    KineticParameterInfo* p = sys.paramGet(type, nullptr, experiment, mixstep);
    return p ? p->value : dflt;
}

// Calls f on each record of a selection (-1: any experiment or step), in table order.
template <class F>
void eachRecord(KineticSystem& sys, int type, int experiment, int mixstep, F f) {
    const std::vector<int>* at = sys.paramInfo.positions(type, experiment, mixstep);
    if (!at) return;
    for (int i : *at) f(sys.paramInfo[(size_t)i]);
}

}  // namespace

// The 5 rows are the four conditions and the series concentration that getP writes between the
// constants and the initial concentrations.
int KineticSystem::getPLength() {
    return obsConstCount(*this) + reagentCount() + reactionCount() + 5;
}

void KineticSystem::getQ(ZMat& Q) {
    int reagents = reagentCount();
    int experimentsCount = experiments.count;
    // Rates, constants, four conditions per experiment, then the concentrations per experiment,
    // all of step 0. With 2 reactions, 1 constant, 3 reagents and 2 experiments there are 17 rows:
    // 0-1 rates, 2 the constant, 3-10 conditions, 11-16 concentrations. putQ must follow the same
    // layout.
    int n = obsConstCount(*this) + reactionCount() + (reagents + 4) * experimentsCount;
    Q.alloc(n, 1, zmatF64);
    int row = 0;
    eachRecord(*this, KPI::PI_REACTION_RATE, -1, 0, [&](KPI& p) { Q.putD(row++, 0, p.value); });
    eachRecord(*this, KPI::PI_OBS_CONST, -1, 0, [&](KPI& p) { Q.putD(row++, 0, p.value); });
    for (int e = 0; e < experimentsCount; e++) {
        Q.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_VOLTAGE, e, 0, 0.0));
        Q.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_TEMPERATURE, e, 0, 1.0));
        Q.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_PRESSURE, e, 0, 1.0));
        Q.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_SOLVENTCONC, e, 0, 1.0));
    }
    for (int e = 0; e < experimentsCount; e++) {
        int written = 0;
        eachRecord(*this, KPI::PI_INIT_COND, e, 0, [&](KPI& p) {
            // Writes no more than the reagent count, so that surplus records cannot push the next
            // experiment's rows out of place.
            if (written++ < reagents) Q.putD(row++, 0, p.value);
        });
        // An experiment without its records (not yet allocated) keeps its rows at 0.
        for (; written < reagents; written++) row++;
    }
}

void KineticSystem::putQ(const ZMat& Q) {
    int row = 0;
    eachRecord(*this, KPI::PI_REACTION_RATE, -1, 0, [&](KPI& p) { p.value = Q.fetchD(row++, 0); });
    eachRecord(*this, KPI::PI_OBS_CONST, -1, 0, [&](KPI& p) { p.value = Q.fetchD(row++, 0); });
    // Steps over the condition rows: getQ writes them, but they are not taken back into the table.
    row += 4 * experiments.count;
    int reagents = reagentCount();
    for (int e = 0; e < experiments.count; e++) {
        int read = 0;
        eachRecord(*this, KPI::PI_INIT_COND, e, 0, [&](KPI& p) {
            if (read++ < reagents) p.value = Q.fetchD(row++, 0);
        });
        // Skips the rows of missing records, so that the next experiment starts at its own block.
        for (; read < reagents; read++) row++;
    }
}

void KineticSystem::getP(const ZMat& Q, int experiment, ZMat& P, int mixstep) {
    int ics = 0;
    paramGet(KineticParameterInfo::PI_INIT_COND, &ics, experiment, 0);
    // With 2 reactions, 1 constant and 3 reagents the head is 8 rows: 0-1 rates, 2 the constant,
    // 3-6 conditions, 7 the series concentration. The concentrations follow from row 8, which
    // makes 11 rows.
    int head = obsConstCount(*this) + reactionCount() + 5;
    P.alloc(head + (ics > reagentCount() ? ics : reagentCount()), 1, zmatF64);
    int row = 0;
    // Rates and constants are taken from Q, so trial values of a fit take effect without being
    // written to the table. The conditions below come from the table, for the requested mixing
    // step.
    eachRecord(*this, KPI::PI_REACTION_RATE, -1, 0, [&](KPI& p) { P.putD(row++, 0, Q.fetchD(p.qIndex, 0)); });
    eachRecord(*this, KPI::PI_OBS_CONST, -1, 0, [&](KPI& p) { P.putD(row++, 0, Q.fetchD(p.qIndex, 0)); });
    P.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_VOLTAGE, experiment, mixstep, 0.0));
    P.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_TEMPERATURE, experiment, mixstep, 1.0));
    P.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_PRESSURE, experiment, mixstep, 1.0));
    P.putD(row++, 0, conditionOr(*this, KineticParameterInfo::PI_SOLVENTCONC, experiment, mixstep, 1.0));
    double series = 1.0;
    KineticExperiment* e = (experiment >= 0 && experiment < experiments.count)
                               ? experiments.vec[experiment]
                               : nullptr;
    // The series value is the table's concentration of the series reagent in the requested step.
    // Indexing from first works because a step's records lie together in reagent order. Without a
    // series reagent or its record the row stays 1.
    if (e && e->reagentIndexForSeries >= 0) {
        int count = 0;
        KineticParameterInfo* first =
            paramGet(KineticParameterInfo::PI_INIT_COND, &count, experiment, mixstep);
        if (first && e->reagentIndexForSeries < count) series = first[e->reagentIndexForSeries].value;
    }
    P.putD(row++, 0, series);
    eachRecord(*this, KPI::PI_INIT_COND, experiment, 0, [&](KPI& p) { P.putD(row++, 0, Q.fetchD(p.qIndex, 0)); });
}

void KineticSystem::paramInitPQIndex() {
    // One count runs through the rates and on into the constants, with the same index for Q and P,
    // since both vectors begin with these two blocks.
    int n = 0;
    eachRecord(*this, KPI::PI_REACTION_RATE, -1, -1, [&](KPI& p) { p.qIndex = p.pIndex = n++; });
    eachRecord(*this, KPI::PI_OBS_CONST, -1, 0, [&](KPI& p) { p.qIndex = p.pIndex = n++; });
    int q = n;
    for (int e = 0; e < experiments.count; e++) {
        int pIndex = n;
        eachRecord(*this, KPI::PI_INIT_COND, e, 0, [&](KPI& p) {
            p.qIndex = q++;
            p.pIndex = pIndex++;
        });
    }
}

// ---------------------------------------------------------------------------
// Record display
// ---------------------------------------------------------------------------

char* KineticParameterInfo::suffixedFriendlyName(int masterOrdinal, int seriesOrdinal,
                                                 int mixstepCount) {
    static thread_local char buffer[128];
    if (type != PI_INIT_COND) {
        snprintf(buffer, sizeof buffer, "%s", name);
        return buffer;
    }
    // A series ordinal of 0 leaves out the part after the dot, giving "A-e2" rather than "A-e2.1".
    int n = seriesOrdinal ? snprintf(buffer, sizeof buffer, "%s-e%d.%d", name, masterOrdinal, seriesOrdinal)
                          : snprintf(buffer, sizeof buffer, "%s-e%d", name, masterOrdinal);
    // snprintf returns the length it wanted, so n is checked before it serves as an offset into
    // the buffer. The step is shown only when there are several, counted from 1: mixstep 0 of 2
    // gives "m1".
    if (mixstepCount > 1 && n >= 0 && n < (int)sizeof buffer) {
        snprintf(buffer + n, sizeof buffer - (size_t)n, "m%d", mixstep + 1);
    }
    return buffer;
}

void KineticParameterInfo::dump(KineticSystem* system) {
    const char* typeName = type == PI_REACTION_RATE ? "Reaction Rate"
                           : type == PI_OBS_CONST   ? "Obs Const"
                           : type == PI_INIT_COND   ? "Initial Cond"
                                                    : "BAD TYPE";
    trace("KineticParamterInfo [%X] : %s, %s\n", (unsigned)(uintptr_t)this, name, typeName);
    trace("\tqIndex = %d pIndex = %d\n", qIndex, pIndex);
    std::string experimentName;
    // A negative index marks a system-wide record. An index beyond the list, or a missing system,
    // is still printed, with "(null)" for the name.
    if (experiment < 0) {
        experimentName = "all";
    } else if (!system || experiment >= system->experiments.count) {
        experimentName = "(null)";
    } else {
        char buf[256];
        int len = (int)sizeof buf;
        char* got = system->experiments.vec[experiment]->viewInfo.getS("name", "unnamed", buf, &len);
        buf[sizeof buf - 1] = 0;  // a longer name arrives without its terminator
        experimentName = got ? got : "unnamed";
    }
    trace("\texperiment: %d (%s)\n", experiment, experimentName.c_str());
    trace("\tmixstep: %d\n", mixstep);
    // The names are looked up only when the system is given and the index lies inside its list;
    // otherwise "n/a" is printed. A record can thus be dumped while its indices are stale.
    int reagentOk = system && reagent >= 0 && reagent < system->reagentCount();
    trace("\tReagent: %d (%s)\n", reagent, reagentOk ? system->reagents.vec[reagent] : "n/a");
    int reactionOk = system && reaction >= 0 && reaction < system->reactionCount();
    trace("\tReaction: %d (%s)\n", reaction, reactionOk ? system->reactionGetString(reaction, 1) : "n/a");
    trace("\tObsConst: %d \n", obsConst);
    trace("\tGroup: %d\n", group);
    trace("\tFitflag: %d\n", fitFlag);
    trace("\tValue: %g\n", value);
}

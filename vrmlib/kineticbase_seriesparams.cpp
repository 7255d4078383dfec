// Series parameters: which condition a series varies, its values per member, and the
// scale and offset factors that series members carry in their observable expressions.
#include "kineticbase.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zplatform.h"
#include "zregexp.h"

namespace {

typedef KineticParameterInfo KPI;

// The series record of an experiment without the assertion; null when there is none.
KPI* seriesRecord(KineticExperiment& e, int type, int mixstep, int reagent) {
    KineticSystem* sys = e.system;
    if (!sys) return nullptr;
    int index = e.getExperimentIndex();
    if (type == KPI::PI_INIT_COND) {
        int count = 0;
        KPI* first = sys->paramGet(type, &count, index, mixstep);
        if (!first || reagent < 0 || reagent >= count) return nullptr;
        return first + reagent;
    }
    // These conditions are read at the experiment's own series step; the mixstep and reagent
    // arguments play no part for them.
    if (type == KPI::PI_VOLTAGE || type == KPI::PI_TEMPERATURE || type == KPI::PI_SOLVENTCONC) {
        return sys->paramGet(type, nullptr, index, e.mixstepIndexForSeries);
    }
    return nullptr;
}

// The record of one member in step k, advanced by reagent records; null when none.
// A condition has one record per step: the reagent (often -1 then) is not consulted.
KPI* memberRecord(KineticSystem& sys, KineticExperiment* e, int type, int k, int reagent) {
    if (type != KPI::PI_INIT_COND) reagent = 0;
    int count = 0;
    KPI* first = sys.paramGet(type, &count, e->getExperimentIndex(), k);
    if (!first || reagent < 0 || reagent >= count) return nullptr;
    return first + reagent;
}

// Translates the stored series type 0 to 3 into a parameter type by position, so the order of the
// table is part of the stored format. Other values give 0.
int seriesTypeToParamType(int seriesType) {
    static const int types[4] = {KPI::PI_INIT_COND, KPI::PI_VOLTAGE, KPI::PI_TEMPERATURE,
                                 KPI::PI_SOLVENTCONC};
    return seriesType >= 0 && seriesType <= 3 ? types[seriesType] : 0;
}

// The series letters of place n (0 for the master): a ... z, aa, bb, ...
std::string seriesLetters(int n) {
    // The letter repeats once more for each full round of 26: place 1 gives "b", place 27 gives 27
    // / 26 + 1 = 2 letters, "bb". Lowercase letters alone are used because the patterns that find
    // the terms again expect them.
    return std::string((size_t)(n / 26 + 1), (char)('a' + n % 26));
}

// Expressions and suffixes that would not fit a ZTmpStr are refused, never cut.
int fits(const char* text, const char* suffix, int extra) {
    // The suffix counts twice because a scaled expression with an offset carries it twice; extra
    // stands for the fixed characters around it. The strict comparison leaves room for the
    // terminating zero.
    return strlen(text) + 2 * strlen(suffix) + (size_t)extra < (size_t)ZTmpStr::kSize;
}

// Matches one offset term at the very end. Group 1 is the text before it and must end in a
// non-space, so "A + offset_2b" yields "A" without the blank.
const char* const kOffsetPattern = "^(.*\\S)\\s*\\+\\s*offset_\\d+[a-z]+\\s*$";

// The result is a copy, so it survives the caller overwriting its text. A group that took no part
// in the match gives an empty string.
std::string group(ZRegExp& re, int i) {
    int pos = re.getPos(i);
    if (pos < 0 || !re.lastText) return std::string();
    return std::string(re.lastText + pos, (size_t)re.getLen(i));
}

}  // namespace

// ---------------------------------------------------------------------------
// Series parameter values
// ---------------------------------------------------------------------------

KineticParameterInfo* KineticExperiment::getSeriesParameterInfo(int type, int mixstep, int reagent) {
    KPI* pi = seriesRecord(*this, type, mixstep, reagent);
    int known = type == KPI::PI_INIT_COND || type == KPI::PI_VOLTAGE ||
                type == KPI::PI_TEMPERATURE || type == KPI::PI_SOLVENTCONC;
    // For the four series types a missing record is a broken table and asserts; for another type
    // null is an ordinary answer. getSeriesValue makes the same lookup without asserting and
    // answers -1.
    if (known) zassert(pi);
    return pi;
}

double KineticExperiment::getSeriesValue(int type, int mixstep, int reagent) {
    KPI* pi = seriesRecord(*this, type, mixstep, reagent);
    return pi ? pi->value : -1.0;
}

double KineticExperiment::getSeriesConcentration(int mixstep, int reagent) {
    return getSeriesValue(KPI::PI_INIT_COND, mixstep, reagent);
}

double KineticExperiment::getSeriesVoltage(int mixstep) {
    return getSeriesValue(KPI::PI_VOLTAGE, mixstep, 0);
}

double KineticExperiment::getSeriesTemperature(int mixstep) {
    return getSeriesValue(KPI::PI_TEMPERATURE, mixstep, 0);
}

double KineticExperiment::getSeriesSolventConcentration(int mixstep) {
    return getSeriesValue(KPI::PI_SOLVENTCONC, mixstep, 0);
}

int KineticExperiment::seriesParamVaries(int type, int mixstep, int reagent) {
    v2::ZTLVec<KineticExperiment*> members;
    if (getSeries(members, 1) < 2 || !members[0] || !system) return 0;
    // For equilibrium experiments no values are compared: the series is defined by its reagent and
    // step, so the answer follows from those two indices. A mixstep of -1 matches whatever step
    // that is.
    if (viewInfo.getI("isEquilibrium", 0)) {
        return reagent == reagentIndexForSeries &&
               (mixstep == -1 || mixstep == mixstepIndexForSeries);
    }
    // A mixstep of -1 scans all steps and stops at the first difference.
    int from = mixstep == -1 ? 0 : mixstep;
    int to = mixstep == -1 ? mixstepCount : mixstep + 1;
    for (int k = from; k < to; k++) {
        KPI* master = memberRecord(*system, members[0], type, k, reagent);
        if (!master) continue;
        double value = master->value;
        for (size_t i = 1; i < members.size(); i++) {
            KPI* pi = memberRecord(*system, members[i], type, k, reagent);
            // Once the master has a record in a step, every slave must have one too. A step where
            // the master has none is passed over.
            zassert(pi);
            // Each slave is compared with the master, so 5, 5, 10 varies at the third member. NaN
            // on either side counts as varying.
            if (pi->value != value || std::isnan(value) || std::isnan(pi->value)) return 1;
        }
    }
    return 0;
}

// Starts from the given parameter varying, then looks for anything else that does: the same one in
// other steps, other reagents, other conditions. The mixstep must name a single step; with -1 the
// varying step itself would count as another one.
int KineticExperiment::seriesParamVariesAndExclusively(int type, int mixstep, int reagent) {
    v2::ZTLVec<KineticExperiment*> members;
    if (getSeries(members, 1) < 2 || !seriesParamVaries(type, mixstep, reagent)) return 0;
    for (int i = 0; i < mixstepCount; i++) {
        if (i != mixstep && seriesParamVaries(type, i, reagent)) return 0;
    }
    for (int r = 0; r < reagentCount(); r++) {
        // The reagent's own other steps were already covered by the loop above, and its given step
        // is the one allowed to vary.
        if (type == KPI::PI_INIT_COND && r == reagent) continue;
        if (seriesParamVaries(KPI::PI_INIT_COND, -1, r)) return 0;
    }
    for (int x : {KPI::PI_TEMPERATURE, KPI::PI_VOLTAGE, KPI::PI_SOLVENTCONC}) {
        if (x != type && seriesParamVaries(x, -1, 0)) return 0;
    }
    getExperimentIndex();  // asserts membership of the system's list
    return 1;
}

KineticParameterInfo* KineticExperiment::getPrimarySeriesParameterInfo() {
    int seriesType = viewInfo.getI("seriesType", -1);
    // A stored voltage, temperature or solvent series is honoured only if that condition really
    // varies. Otherwise, and for a concentration series, the search below decides.
    if (seriesType >= 1 && seriesType <= 3) {
        int t = seriesTypeToParamType(seriesType);
        if (seriesParamVaries(t, mixstepIndexForSeries, reagentIndexForSeries) == 1) {
            return getSeriesParameterInfo(t, mixstepIndexForSeries, reagentIndexForSeries);
        }
    }
    // The earliest step with a varying parameter wins. Within it concentrations come before the
    // other conditions, and the reagent with the highest value in this experiment is taken:
    // varying reagents at 2 and 10 give the one at 10, and a tie keeps the first.
    for (int i = 0; i < mixstepCount; i++) {
        KPI* best = nullptr;
        double bestValue = -1.0;
        for (int r = 0; r < reagentCount(); r++) {
            if (!seriesParamVaries(KPI::PI_INIT_COND, i, r)) continue;
            KPI* pi = getSeriesParameterInfo(KPI::PI_INIT_COND, i, r);
            if (pi->value > bestValue) {
                best = pi;
                bestValue = pi->value;
            }
        }
        if (best) return best;
        for (int x : {KPI::PI_VOLTAGE, KPI::PI_TEMPERATURE, KPI::PI_SOLVENTCONC}) {
            if (seriesParamVaries(x, i, 0)) return getSeriesParameterInfo(x, i, 0);
        }
    }
    return nullptr;
}

char* KineticExperiment::getNameForSeriesType(int abbreviated) {
    // Callers get pointers into these static arrays: they must not free them, and a write through
    // one would change the name for everybody.
    static char names[4][32] = {"Concentration", "Voltage", "Temperature", "Solvent Concentration"};
    static char abbreviations[4][32] = {"Conc", "Volt", "Temp", "SConc"};
    int stype = viewInfo.getI("seriesType", 0);
    // The type comes from project files: an unknown one has no name.
    if (stype < 0 || stype > 3) return nullptr;
    return abbreviated ? abbreviations[stype] : names[stype];
}

char* KineticExperiment::getAttributeNameForParamType(int type) {
    static char concentration[] = "concentration", voltage[] = "voltage",
                temperature[] = "temperature", solventconc[] = "solventconc", unknown[] = "unknown";
    switch (type) {
    case KPI::PI_INIT_COND: return concentration;
    case KPI::PI_VOLTAGE: return voltage;
    case KPI::PI_TEMPERATURE: return temperature;
    case KPI::PI_SOLVENTCONC: return solventconc;
    default: return unknown;
    }
}

// ---------------------------------------------------------------------------
// Series factors
// ---------------------------------------------------------------------------

std::string KineticExperiment::seriesFactorSuffix() {
    // Joins the series' ordinal to the member's letters, so the first slave of the second series
    // gets "2b" and its master "2a". Slaves are listed for equilibrium and pulse-chase series too,
    // otherwise they would all share the master's letter. The ordinal asserts a system, hence the
    // early return.
    if (!system) return std::string();
    v2::ZTLVec<KineticExperiment*> members;
    int n = getSeries(members, 1);
    int place = 0;
    for (int i = 0; i < n; i++) {
        if (members[(size_t)i] == this) place = i;
    }
    return std::to_string(getMasterExperimentOrdinal(nullptr)) + seriesLetters(place);
}

namespace {

// The master's expressions with this member's scale and offset terms; 0 when a term
// cannot be placed (the member then takes the master's expressions as they are).
int seriesFactorExpressions(const std::string& suffix, ZTLPVec<char>& masterExpressions, int scaling,
                            int offset, std::vector<std::string>& out) {
    out.clear();
    if (suffix.empty()) return 0;
    for (int i = 0; i < masterExpressions.count; i++) {
        const char* master = masterExpressions.vec[i] ? masterExpressions.vec[i] : "";
        // The allowance covers both additions below, whose results are not checked. Scaling adds 9
        // characters and one suffix, and the offset step then asks for two suffixes and 16: with a
        // 2-character suffix that is 31, against 70 reserved here.
        if (!fits(master, suffix.c_str(), 64 + (int)suffix.size())) return 0;
        ZTmpStr text("%s", master);
        // The master must already carry each term that is switched on. Its "scale_2a*(A) +
        // offset_2a" is stripped to "A" and becomes "scale_2b*(A) + offset_2b" for member 2b. One
        // expression without the term refuses the whole set, and out may then hold a partial
        // result.
        if (scaling && !removeSeriesScaleFromExpression(text)) return 0;
        if (offset && !removeSeriesOffsetFromExpression(text)) return 0;
        if (scaling) addSeriesScaleToExpression(text, suffix.c_str());
        if (offset) addSeriesOffsetToExpression(text, suffix.c_str());
        out.push_back(text.s);
    }
    return 1;
}

// Every string is duplicated, so the two lists share no memory, and null entries stay null to keep
// positions aligned. The target is cleared first and so must not be the source.
void copyExpressions(ZTLPVec<char>& to, ZTLPVec<char>& from) {
    to.clear();
    for (int i = 0; i < from.count; i++) {
        char* copy = from.vec[i] ? strdup(from.vec[i]) : nullptr;
        zassert(!from.vec[i] || copy);
        to.add(copy);
    }
}

// NaN equals NaN here. With plain == a member holding a copied NaN would never look up to date and
// would be rewritten on every run.
int sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Compares exactly the step fields that updateFromMaster copies, unused slots included; a field
// added there must be added here as well, or its changes would not reach the slaves.
int sameSteps(KineticExperiment& e, KineticExperiment& master) {
    if (!sameNumber(e.mixstepDilutionTime, master.mixstepDilutionTime) || e.mixstepCount != master.mixstepCount ||
        e.mixstepDomain != master.mixstepDomain || e.equilibriumExperiment != master.equilibriumExperiment)
        return 0;
    for (int k = 0; k < MAX_MIX_STEPS; k++) {
        KineticExperiment::Mixstep &a = e.mixsteps[k], &b = master.mixsteps[k];
        if (a.id != b.id || !sameNumber(a.duration, b.duration) || !sameNumber(a.dilution, b.dilution)) return 0;
    }
    return 1;
}

int sameExpressions(ZTLPVec<char>& have, ZTLPVec<char>& want) {
    if (have.count != want.count) return 0;
    for (int i = 0; i < have.count; i++) {
        const char *a = have.vec[i], *b = want.vec[i];
        if ((a == nullptr) != (b == nullptr) || (a && strcmp(a, b))) return 0;
    }
    return 1;
}

int sameExpressions(ZTLPVec<char>& have, const std::vector<std::string>& want) {
    if (have.count != (int)want.size()) return 0;
    // A null entry never matches, because the wanted list has a text for each expression.
    for (int i = 0; i < have.count; i++)
        if (!have.vec[i] || want[(size_t)i] != have.vec[i]) return 0;
    return 1;
}

// The keys a member keeps as its own when it takes its master's: its name, and the
// weighting its own residuals were scaled by, which its own harvest writes. Taken from the
// master, that weighting would hold whichever came last, the copy or the harvest, so a save
// would write one and the same project after its reopen the other.
bool membersOwnKey(const std::string& k) { return k == "name" || k == "chi2Normalized"; }

// A table's records but a member's own, by key: type and value bytes, read under the
// table's lock.
std::map<std::string, std::pair<int, std::string>> attributesBesideName(ZHashTable& t) {
    // A sorted map makes the comparison independent of the order in which the two tables store
    // their records.
    std::map<std::string, std::pair<int, std::string>> out;
    t.lock();
    for (int i = 0; i < t.size; i++) {
        int keyLen = 0, valLen = 0;
        char* key = t.getKey(i, &keyLen, 1);
        if (!key) continue;
        char* val = t.getValb(i, &valLen, 1);
        int type = t.getType(i, 1);
        std::string k(key, (size_t)keyLen);
        // The stored key length may include the terminating zero, which would keep "name" from
        // matching in membersOwnKey.
        if (!k.empty() && k.back() == 0) k.pop_back();
        if (membersOwnKey(k)) continue;
        out[k] = {type == zhPFR ? zhPTR : type, std::string(val, (size_t)valLen)};
    }
    t.unlock();
    return out;
}

// 1 when the member already holds all that updateFromMaster would give it.
int holdsMastersCopy(KineticExperiment& e, KineticExperiment& master) {
    // A copy always has a name entry, since updateFromMaster writes one even when it is empty. A
    // member without it has not been through that yet.
    if (!sameSteps(e, master) || !e.viewInfo.has("name")) return 0;
    int scaling = master.viewInfo.getI("fitSeriesWithScaling", 0);
    int offset = master.viewInfo.getI("fitSeriesWithOffset", 0);
    if (!scaling && !offset) {
        if (!sameExpressions(e.observableInstructions, master.observableInstructions)) return 0;
    } else {
        std::vector<std::string> want;
        // When the terms cannot be placed the answer is "not a copy". The update that follows then
        // clears the master's flags, so the next check takes the plain comparison above.
        if (!seriesFactorExpressions(e.seriesFactorSuffix(), master.observableInstructions, scaling, offset, want) ||
            !sameExpressions(e.observableInstructions, want))
            return 0;
    }
    // Equal expressions are not enough: without vmoc the member still needs the compileOC call
    // that ends an update.
    if (!e.vmoc && e.observableInstructions.count) return 0;
    return attributesBesideName(e.viewInfo) == attributesBesideName(master.viewInfo);
}

}  // namespace

int KineticExperiment::copyObservableInstructionsPreservingSeriesFactors(
    ZTLPVec<char>& masterExpressions, int scaling, int offset) {
    // The list is emptied before the new texts are known, so after a return of 0 it is empty and
    // the caller must fill it, as updateFromMaster does. The master's list must be a different
    // object.
    observableInstructions.clear();
    // The suffix comes from the member's place, not from its editable name.
    std::vector<std::string> texts;
    if (!seriesFactorExpressions(seriesFactorSuffix(), masterExpressions, scaling, offset, texts)) return 0;
    for (const std::string& text : texts) {
        char* copy = strdup(text.c_str());
        zassert(copy);
        observableInstructions.add(copy);
    }
    return 1;
}

void KineticExperiment::updateSeriesFromMaster() {
    v2::ZTLVec<KineticExperiment*> members;
    int n = getSeries(members, 1);
    // A series whose master is missing has null in slot 0; its slaves then keep what they have.
    if (n < 2 || !members[0]) return;
    for (int i = 1; i < n; i++) members[(size_t)i]->updateFromMaster(*members[0]);
}

void KineticExperiment::updateFromMaster(KineticExperiment& master) {
    if (&master == this) return;
    // Each background run asks for this: a member that is already a copy is not written,
    // since the window reads its fields meanwhile.
    if (holdsMastersCopy(*this, master)) return;
    mixstepDilutionTime = master.mixstepDilutionTime;
    mixstepCount = master.mixstepCount;
    mixstepDomain = master.mixstepDomain;
    // All slots are copied, not just those below mixstepCount, because sameSteps compares them
    // all.
    for (int k = 0; k < MAX_MIX_STEPS; k++) {
        mixsteps[k].id = master.mixsteps[k].id;
        mixsteps[k].duration = master.mixsteps[k].duration;
        mixsteps[k].dilution = master.mixsteps[k].dilution;
    }
    equilibriumExperiment = master.equilibriumExperiment;

    int scaling = master.viewInfo.getI("fitSeriesWithScaling", 0);
    int offset = master.viewInfo.getI("fitSeriesWithOffset", 0);
    if (!scaling && !offset) {
        copyExpressions(observableInstructions, master.observableInstructions);
    } else if (!copyObservableInstructionsPreservingSeriesFactors(master.observableInstructions,
                                                                   scaling, offset)) {
        copyExpressions(observableInstructions, master.observableInstructions);
        // Writes to the master, and before its settings are copied below, so this member receives
        // the cleared flags too and members updated later take the plain expressions.
        master.viewInfo.putI("fitSeriesWithScaling", 0);
        master.viewInfo.putI("fitSeriesWithOffset", 0);
    }

    char buffer[64];
    int len = (int)sizeof buffer;
    char* got = viewInfo.getS("name", "", buffer, &len);
    buffer[sizeof buffer - 1] = 0;  // a longer name arrives without its terminator
    std::string name = got ? std::string(got).substr(0, sizeof buffer - 1) : std::string();
    // The weighting names fit in a few dozen characters; the buffer holds them all.
    char weighting[512];
    int weightingLen = (int)sizeof weighting;
    // Remembers whether the entry existed at all, as getS with an empty default cannot tell a
    // missing entry from an empty one.
    int hadWeighting = viewInfo.has("chi2Normalized");
    char* gotWeighting = viewInfo.getS("chi2Normalized", "", weighting, &weightingLen);
    weighting[sizeof weighting - 1] = 0;
    std::string ownWeighting = gotWeighting ? std::string(gotWeighting) : std::string();
    // From here the member's own settings are gone, so its name and weighting had to be read
    // above. They are written back after copyFrom, which would otherwise leave the master's values
    // in place.
    viewInfo.clear();
    viewInfo.copyFrom(master.viewInfo);
    viewInfo.putS("name", name.c_str());
    viewInfo.putS("chi2Normalized", hadWeighting ? ownWeighting.c_str() : nullptr);
    // Comes last, when steps, expressions and settings all hold their new values.
    compileOC();
}

int addSeriesOffsetToExpression(ZTmpStr& text, const char* suffix) {
    // " + offset_" takes 10 characters, within the 16 asked for. On refusal the text stays as it
    // was.
    if (!fits(text.s, suffix, 16)) return 0;
    text.set("%s + offset_%s", text.s, suffix);
    return 1;
}

int removeSeriesOffsetFromExpression(ZTmpStr& text) {
    // The expression object keeps state from its last match, so each thread has its own, compiled
    // once.
    static thread_local ZRegExp offsetTerm(kOffsetPattern);
    if (!offsetTerm.test(text.s)) return 0;
    text.set("%s", group(offsetTerm, 1).c_str());
    return 1;
}

int addSeriesScaleToExpression(ZTmpStr& text, const char* suffix) {
    static thread_local ZRegExp offsetTerm(kOffsetPattern);
    if (!fits(text.s, suffix, 32)) return 0;
    // An offset already at the end is kept outside the brackets so that the scale does not
    // multiply it, and it takes the new suffix: "A + offset_1a" with "2b" becomes
    // "scale_2b*(A)+offset_2b".
    if (offsetTerm.test(text.s)) {
        std::string body = group(offsetTerm, 1);
        text.set("scale_%s*(%s)+offset_%s", suffix, body.c_str(), suffix);
    } else {
        text.set("scale_%s*(%s)", suffix, text.s);
    }
    return 1;
}

int removeSeriesScaleFromExpression(ZTmpStr& text) {
    // The inner group is greedy and runs to the last bracket that still lets the rest match, so
    // nested brackets survive: "scale_1a*((A+B)*C)" gives "(A+B)*C".
    static thread_local ZRegExp scaleFactor(
        "^\\s*scale_\\d+[a-z]+\\s*\\*\\s*\\(\\s*(.+)\\s*\\)\\s*(\\+\\s*offset_\\d+[a-z]+)*\\s*$");
    if (!scaleFactor.test(text.s)) return 0;
    std::string inner = group(scaleFactor, 1);
    std::string tail = group(scaleFactor, 2);
    // A trailing offset is put back behind the bare expression, so "scale_1a*(A)+offset_1a"
    // becomes "A+offset_1a" and can still be removed on its own. The result is shorter than the
    // input, so no length check is needed.
    text.set("%s%s", inner.c_str(), tail.c_str());
    return 1;
}

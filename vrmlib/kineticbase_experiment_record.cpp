// KineticExperiment binary record (current and older versions) and its diagnostic dump.
#include "kineticbase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "zendian.h"
#include "zplatform.h"
#include "ztrace.h"

// ---------------------------------------------------------------------------
// Number helpers shared by the records
// ---------------------------------------------------------------------------

long kineticRecordBytesLeft(FILE* file) {
    long pos = ftell(file);
    if (pos < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
    long end = ftell(file);
    if (fseek(file, pos, SEEK_SET) != 0 || end < pos) return -1;
    return end - pos;
}

int kineticRecordReadInt(FILE* file, int swap, int& value) {
    int32_t v = 0;
    if (freadEndian(&v, sizeof v, 1, file, swap) != 1) return 0;
    value = v;
    return 1;
}

int kineticRecordReadDouble(FILE* file, int swap, double& value) {
    double v = 0.0;
    if (freadEndian(&v, sizeof v, 1, file, swap) != 1) return 0;
    value = v;
    return 1;
}

int kineticRecordWriteInt(FILE* file, int value) {
    int32_t v = value;
    return fwrite(&v, sizeof v, 1, file) == 1;
}

int kineticRecordWriteDouble(FILE* file, double value) {
    return fwrite(&value, sizeof value, 1, file) == 1;
}

namespace {

// Whether key matches a pattern with at most one "*".
bool keyMatches(const char* key, const char* pattern) {
    const char* star = strchr(pattern, '*');
    if (!star) return !strcmp(key, pattern);
    size_t head = (size_t)(star - pattern), tail = strlen(star + 1), len = strlen(key);
    return len >= head + tail && !strncmp(key, pattern, head) && !strcmp(key + len - tail, star + 1);
}

}  // namespace

namespace {

thread_local std::string gRecordRefusal;

// A text that is a number, blanks around it allowed.
bool textNumber(const char* s, double& out) {
    char* end = nullptr;
    double v = strtod(s, &end);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end) return false;
    out = v;
    return true;
}

// The words a hand-edited or foreign file may use for a check box.
bool switchWord(const char* s, int& out) {
    while (*s == ' ' || *s == '\t') s++;
    std::string w(s);
    while (!w.empty() && (w.back() == ' ' || w.back() == '\t')) w.pop_back();
    for (const char* on : {"yes", "true", "on"})
        if (!strcasecmp(w.c_str(), on)) return out = 1, true;
    for (const char* off : {"no", "false", "off"})
        if (!strcasecmp(w.c_str(), off)) return out = 0, true;
    return false;
}

// A text record's characters; a record read from a file need not end in a terminator.
std::string slotText(ZHashTable& plain, int i) {
    int len = 0;
    const char* v = plain.getValb(i, &len);
    std::string s(v ? v : "", v && len > 0 ? (size_t)len : 0);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// The stored value of slot i of a plain table as a number.
bool slotNumber(ZHashTable& plain, int i, int type, double& out) {
    switch (type) {
        case zhS32: case zhU32: case zhS64: case zhFLT: case zhDBL:
            out = plain.getValD(i);
            return true;
        case zhSTR:
            return textNumber(slotText(plain, i).c_str(), out);
        default:
            return false;
    }
}

const char* typeWords(const KineticAttributeType& t) {
    if (t.isSwitch) return "a switch (0 or 1)";
    switch (t.type) {
        case zhS32: return "a whole number";
        case zhU32: return "a whole number of 0 or more";
        case zhSTR: return "a text";
        default: return "a number";
    }
}

// Stores slot i of plain (a copy of table) in t's type; false when it cannot.
bool typeSlot(ZHashTable& plain, int i, const char* key, ZHashTable& table, const KineticAttributeType& t) {
    int type = plain.getType(i);
    double d = 0;
    bool number = slotNumber(plain, i, type, d);
    switch (t.type) {
        case zhS32: {
            if (type == zhS32 && !t.isSwitch) return true;
            int v = 0;
            if (t.isSwitch && type == zhSTR && switchWord(slotText(plain, i).c_str(), v)) {
            } else if (!number || std::isnan(d)) {
                return false;
            } else if (t.isSwitch) {
                v = d != 0;
            } else if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) {
                v = (int)d;
            } else {
                return false;
            }
            if (type != zhS32 || plain.getValI(i) != v) table.putI(key, v);
            return true;
        }
        case zhU32:
            if (type == zhU32) return true;
            if (!number || !(d == std::floor(d) && d >= 0 && d <= 4294967295.0)) return false;
            table.putU(key, (unsigned)d);
            return true;
        case zhFLT:
            if (type == zhFLT) return true;
            if (!number) return false;
            table.putF(key, (float)d);
            return true;
        case zhDBL:
            if (type == zhDBL) return true;
            if (!number) return false;
            table.putD(key, d);
            return true;
        case zhSTR:
            if (type == zhSTR) return true;
            if (type != zhS32 && type != zhU32 && type != zhS64 && type != zhFLT && type != zhDBL) return false;
            table.putS(key, plain.getValS(i, 1));
            return true;
        default:
            return false;
    }
}

}  // namespace

const char* kineticRecordRefusal() { return gRecordRefusal.c_str(); }
void kineticRecordRefusalSet(const char* text) { gRecordRefusal = text ? text : ""; }

int kineticRecordAttributesTyped(ZHashTable& table, const KineticAttributeType* types, int count) {
    // Read through a plain copy: converting getters of a thread-safe table are assertions.
    ZHashTable plain(table.size > 0 ? table.size : 16);
    plain.copyFrom(table);
    int ok = 1;
    for (int i = 0; i < plain.size; i++) {
        int keyLen = 0;
        char* key = plain.getKey(i, &keyLen);
        if (!key || keyLen < 1 || key[keyLen - 1] != 0) continue;
        for (int k = 0; k < count; k++) {
            if (!keyMatches(key, types[k].pattern)) continue;
            if (!typeSlot(plain, i, key, table, types[k])) {
                trace("ERROR: the value of \"%s\" is not %s; refused\n", key, typeWords(types[k]));
                if (ok) {
                    std::string why = std::string("The value of \"") + key + "\" is not " + typeWords(types[k]) + ".";
                    kineticRecordRefusalSet(why.c_str());
                }
                ok = 0;
            }
            break;
        }
    }
    return ok;
}

namespace {

// The attributes of an experiment that the kinetic core reads, by the type it reads them as.
const KineticAttributeType kExperimentAttributes[] = {
    {"name", zhSTR, 0},
    {"isEquilibrium", zhS32, 0},
    {"isPulseChase", zhS32, 0},
    {"seriesType", zhS32, 0},
    {"singleMolecule", zhS32, 1},
    {"fitSeriesWithScaling", zhS32, 1},
    {"fitSeriesWithOffset", zhS32, 1},
    {"expPlot", zhS32, 1},
    {"eqSteps", zhS32, 0},
    {"Kin_fitUseSLERP", zhS32, 0},
    {"simulationFailed", zhS32, 0},
    {"obs*-plot", zhS32, 1},
    {"purgeReagentMix*Hold", zhS32, 0},
    {"eqStart", zhDBL, 0},
    {"eqEnd", zhDBL, 0},
    {"eqStep", zhDBL, 0},
    {"minLogscaleExponentX", zhDBL, 0},
    {"integratorErrorTolerance", zhDBL, 0},
    {"simulationFailedTime", zhDBL, 0},
};

// Older record versions that the reader still accepts.
enum {
    kVersionWithMatrix = 20101112,      // a discarded matrix follows the measured traces
    kVersionRefsNoOffset = 20091208,    // references without the value offset
    kVersionNoRefs = 20090629,          // steps without references
    kVersionTableLast = 20090310,       // no owned flag; the attribute table comes last
    kVersionDuplicateIds = 20081016,    // as 20090310, with step ids to renumber
};

// The reason of a refusal, for the user's box; the first refusal of a read is the one the
// user sees.
void refusalNote(const std::string& why) {
    if (!*kineticRecordRefusal()) kineticRecordRefusalSet(why.c_str());
}

// Step ids of the oldest records are renumbered below this bound.
const int kRenumberedIds = 128;

// Bytes of the smallest reference, step and measured entry: counts read from a record
// must fit in what remains of the file.
const long kMinRefBytes = 4;
const long kMinStepBytes = 4 + 8 + 8;
const long kMinEntryBytes = 4;

// A count read from a record: non-negative, and (when the file's end is known) not
// more items of minBytes each than the file still holds.
bool countFits(FILE* f, int count, long minBytes) {
    if (count < 0) return false;
    long left = kineticRecordBytesLeft(f);
    return left < 0 || (long long)count * minBytes <= left;
}

// Reads len bytes in pieces, so a damaged length read from a pipe costs no more memory
// than the bytes that actually arrive.
bool readBytes(FILE* f, int len, std::string& out) {
    const int piece = 1 << 16;
    out.clear();
    while ((int)out.size() < len) {
        size_t have = out.size();
        size_t want = (size_t)len - have < (size_t)piece ? (size_t)len - have : (size_t)piece;
        out.resize(have + want);
        if (fread(&out[have], 1, want, f) != want) return false;
    }
    return true;
}

// One step as the record holds it.
struct StepRecord {
    int id = 0;
    double duration = 1.0;
    double dilution = 1.0;
    std::vector<std::unique_ptr<KineticExperiment::Mixstep::MixstepDataRef>> refs;
};

// Everything a record holds, read completely before any of it reaches the experiment.
struct ExperimentRecord {
    int version = 0;
    ZHashTable viewInfo{64};
    int id = 0, slaveToExperimentId = -1, equilibriumExperiment = 0;
    int reagentIndexForSeries = -1, mixstepIndexForSeries = -1, nextMixstepId = 1;
    double mixstepDilutionTime = 1e-10;
    int mixstepDomain = -1;
    std::vector<StepRecord> steps;
    std::vector<std::string> observables;
    int hasOwnedFlag = 0, measuredOwned = 0;
    std::vector<std::unique_ptr<KineticTrace>> measured;
};

bool readRef(FILE* f, int swap, int version, StepRecord& step) {
    int present = 0;
    if (!kineticRecordReadInt(f, swap, present)) return false;
    if (!present) {
        step.refs.emplace_back();
        return true;
    }
    std::unique_ptr<KineticExperiment::Mixstep::MixstepDataRef> ref(
        new KineticExperiment::Mixstep::MixstepDataRef);
    bool ok = kineticRecordReadInt(f, swap, ref->dataId) &&
              kineticRecordReadDouble(f, swap, ref->sourceStart) &&
              kineticRecordReadDouble(f, swap, ref->scale);
    if (ok && version != kVersionRefsNoOffset) ok = kineticRecordReadDouble(f, swap, ref->offset);
    step.refs.push_back(std::move(ref));
    return ok;
}

bool readSteps(FILE* f, int swap, ExperimentRecord& rec, int count) {
    bool withRefs = rec.version != kVersionNoRefs && rec.version != kVersionTableLast &&
                    rec.version != kVersionDuplicateIds;
    if (count < 0 || count > MAX_MIX_STEPS) return false;
    if (!countFits(f, count, kMinStepBytes)) return false;
    rec.steps.resize((size_t)count);
    for (StepRecord& s : rec.steps) {
        if (!kineticRecordReadInt(f, swap, s.id) || !kineticRecordReadDouble(f, swap, s.duration) ||
            !kineticRecordReadDouble(f, swap, s.dilution))
            return false;
        if (!withRefs) continue;
        int refs = 0;
        if (!kineticRecordReadInt(f, swap, refs) || !countFits(f, refs, kMinRefBytes)) return false;
        for (int j = 0; j < refs; j++) {
            if (!readRef(f, swap, rec.version, s)) return false;
        }
    }
    return true;
}

// Oldest records could hold one id twice: the later step takes the smallest free id.
void renumberStepIds(ExperimentRecord& rec) {
    bool used[kRenumberedIds] = {};
    int largest = 0;
    for (StepRecord& s : rec.steps) {
        if (s.id < 0 || s.id >= kRenumberedIds || used[s.id]) {
            int free = 1;
            while (free < kRenumberedIds && used[free]) free++;
            s.id = free;
        }
        if (s.id < kRenumberedIds) used[s.id] = true;
        if (s.id > largest) largest = s.id;
    }
    rec.nextMixstepId = largest + 1;
}

// Initial concentrations and conditions are saved under step ids: two steps with one
// id, or a step with the id of a slot without a step (-1), would share their values.
// Ids at or above nextMixstepId would be handed out again to new steps.
bool stepIdsDistinct(ExperimentRecord& rec) {
    for (size_t i = 0; i < rec.steps.size(); i++) {
        if (rec.steps[i].id < 0) {
            refusalNote("A mixing step has the id " + std::to_string(rec.steps[i].id) + ", which names no step.");
            return false;
        }
        for (size_t j = 0; j < i; j++) {
            if (rec.steps[j].id == rec.steps[i].id) {
                refusalNote("Two mixing steps of an experiment have the id " + std::to_string(rec.steps[i].id) + ".");
                return false;
            }
        }
        if (rec.steps[i].id >= rec.nextMixstepId && rec.steps[i].id < INT32_MAX)
            rec.nextMixstepId = rec.steps[i].id + 1;
    }
    return true;
}

bool readObservables(FILE* f, int swap, ExperimentRecord& rec) {
    int count = 0;
    if (!kineticRecordReadInt(f, swap, count) || !countFits(f, count, 4)) return false;
    for (int i = 0; i < count; i++) {
        int len = 0;
        std::string bytes;
        if (!kineticRecordReadInt(f, swap, len) || !countFits(f, len, 1)) return false;
        if (!readBytes(f, len, bytes)) return false;
        bytes.resize(strnlen(bytes.c_str(), bytes.size()));
        // Line ends and tabs would break the expression's one-line forms.
        for (char& c : bytes) {
            if (c >= 1 && c <= 31) c = ' ';
        }
        rec.observables.push_back(bytes);
    }
    return true;
}

// Column counts are only a presence mark: any non-zero value announces a trace record.
bool readMeasured(FILE* f, int swap, ExperimentRecord& rec) {
    int count = 0;
    if (!kineticRecordReadInt(f, swap, count) || !countFits(f, count, kMinEntryBytes)) return false;
    for (int i = 0; i < count; i++) {
        int cols = 0;
        if (!kineticRecordReadInt(f, swap, cols)) return false;
        if (cols == 0) {
            rec.measured.emplace_back();
            continue;
        }
        std::unique_ptr<KineticTrace> t(new KineticTrace);
        if (!t->loadBinary(f, swap)) return false;
        if (cols > 0 && t->cols != cols) return false;
        rec.measured.push_back(std::move(t));
    }
    return true;
}

// A titration's number of points read from a file is refused outside its range, as
// when it is typed: nothing of the record is taken.
bool titrationPointsValid(ZHashTable& viewInfo) {
    if (!viewInfo.has("eqSteps")) return true;
    int n = viewInfo.getI("eqSteps", 0);
    if (kineticTitrationPointsValid(n)) return true;
    trace("ERROR: the experiment record's titration has %d points (\"eqSteps\"); from 0 to %d are allowed\n", n,
          KIN_TITRATION_POINTS_MAX);
    refusalNote("A titration has " + std::to_string(n) + " points (\"eqSteps\"); from 0 to " +
                std::to_string(KIN_TITRATION_POINTS_MAX) + " are allowed.");
    return false;
}

bool readRecord(FILE* f, int swap, ExperimentRecord& rec) {
    int v = rec.version;
    bool tableLast = v == kVersionTableLast || v == kVersionDuplicateIds;
    if (!tableLast && !zHashTableLoad(f, rec.viewInfo)) return false;

    int stepCount = 0;
    bool ok = kineticRecordReadInt(f, swap, rec.id) &&
              kineticRecordReadInt(f, swap, rec.slaveToExperimentId) &&
              kineticRecordReadInt(f, swap, rec.equilibriumExperiment) &&
              kineticRecordReadInt(f, swap, rec.reagentIndexForSeries) &&
              kineticRecordReadInt(f, swap, rec.mixstepIndexForSeries) &&
              kineticRecordReadInt(f, swap, rec.nextMixstepId) &&
              kineticRecordReadDouble(f, swap, rec.mixstepDilutionTime) &&
              kineticRecordReadInt(f, swap, stepCount) &&
              kineticRecordReadInt(f, swap, rec.mixstepDomain);
    if (!ok || !readSteps(f, swap, rec, stepCount)) return false;
    // Ids count from 0 and -1 names no master: an experiment with a negative id would be
    // a series of its own to every master (a delete of it took them all).
    if (rec.id < 0) {
        refusalNote("An experiment has the id " + std::to_string(rec.id) + "; ids count from 0.");
        return false;
    }
    // -1 stands for none; any other negative index is damage.
    if (rec.reagentIndexForSeries < -1 || rec.mixstepIndexForSeries < -1 || rec.mixstepDomain < -1) {
        refusalNote("An experiment's series reagent, series step or fit step is below -1.");
        return false;
    }
    if (v == kVersionDuplicateIds) renumberStepIds(rec);
    if (!readObservables(f, swap, rec)) return false;

    if (!tableLast) {
        rec.hasOwnedFlag = 1;
        if (!kineticRecordReadInt(f, swap, rec.measuredOwned)) return false;
    }
    if (tableLast || rec.measuredOwned) {
        if (!readMeasured(f, swap, rec)) return false;
    }
    if (v == kVersionWithMatrix) {
        int hasMatrix = 0;
        if (!kineticRecordReadInt(f, swap, hasMatrix)) return false;
        ZMat discarded;
        if (hasMatrix && !discarded.loadBin(f)) return false;
    }
    if (tableLast && !zHashTableLoad(f, rec.viewInfo)) return false;
    const int kinds = (int)(sizeof kExperimentAttributes / sizeof kExperimentAttributes[0]);
    if (!kineticRecordAttributesTyped(rec.viewInfo, kExperimentAttributes, kinds)) return false;
    if (!titrationPointsValid(rec.viewInfo)) return false;
    return stepIdsDistinct(rec);
}

bool knownVersion(int v) {
    return v == KineticExperiment::KineticExperiment_Version || v == kVersionWithMatrix ||
           v == kVersionRefsNoOffset || v == kVersionNoRefs || v == kVersionTableLast ||
           v == kVersionDuplicateIds;
}

}  // namespace

// ---------------------------------------------------------------------------
// Binary record
// ---------------------------------------------------------------------------

// Observables that did not compile are written as the texts they are: the system
// recompiles them after loading, and a record is never left half written.
int KineticExperiment::saveBinary(FILE* f) {
    zassert(mixstepCount >= 0 && mixstepCount <= MAX_MIX_STEPS);
    int ok = kineticRecordWriteInt(f, KineticExperiment_Version) && zHashTableSave(viewInfo, f) &&
             kineticRecordWriteInt(f, id) && kineticRecordWriteInt(f, slaveToExperimentId) &&
             kineticRecordWriteInt(f, equilibriumExperiment) &&
             kineticRecordWriteInt(f, reagentIndexForSeries) &&
             kineticRecordWriteInt(f, mixstepIndexForSeries) &&
             kineticRecordWriteInt(f, nextMixstepId) &&
             kineticRecordWriteDouble(f, mixstepDilutionTime) &&
             kineticRecordWriteInt(f, mixstepCount) && kineticRecordWriteInt(f, mixstepDomain);
    for (int i = 0; ok && i < mixstepCount; i++) {
        Mixstep& m = mixsteps[i];
        ok = kineticRecordWriteInt(f, m.id) && kineticRecordWriteDouble(f, m.duration) &&
             kineticRecordWriteDouble(f, m.dilution) && kineticRecordWriteInt(f, m.dataRefs.count);
        for (int j = 0; ok && j < m.dataRefs.count; j++) {
            Mixstep::MixstepDataRef* r = m.dataRefs.vec[j];
            ok = kineticRecordWriteInt(f, r ? 1 : 0);
            if (ok && r) {
                ok = kineticRecordWriteInt(f, r->dataId) && kineticRecordWriteDouble(f, r->sourceStart) &&
                     kineticRecordWriteDouble(f, r->scale) && kineticRecordWriteDouble(f, r->offset);
            }
        }
    }
    ok = ok && kineticRecordWriteInt(f, observableInstructions.count);
    for (int i = 0; ok && i < observableInstructions.count; i++) {
        const char* text = observableInstructions.vec[i] ? observableInstructions.vec[i] : "";
        size_t len = strlen(text) + 1;
        ok = len <= INT32_MAX && kineticRecordWriteInt(f, (int)len) && fwrite(text, 1, len, f) == len;
    }
    ok = ok && kineticRecordWriteInt(f, measuredOwned);
    if (ok && measuredOwned) {
        ok = kineticRecordWriteInt(f, (int)measured.count);
        for (size_t i = 0; ok && i < (size_t)measured.count; i++) {
            KineticTrace* t = measured[i];
            // A trace without columns is still a trace: -1 marks it present, so it
            // does not come back as a missing entry.
            int mark = !t ? 0 : t->cols > 0 ? t->cols : -1;
            ok = kineticRecordWriteInt(f, mark) && (!t || t->saveBinary(f));
        }
    }
    return ok && !ferror(f) ? 1 : 0;
}

// The record is read whole before the experiment takes it, so a short or damaged
// record never leaves a half-filled experiment: on any failure the experiment is
// left cleared, as for a refused version.
int KineticExperiment::loadBinary(FILE* f, int swap) {
    KineticSystem* owner = system;
    clear(0);
    system = owner;

    ExperimentRecord rec;
    if (!kineticRecordReadInt(f, swap, rec.version) || !knownVersion(rec.version)) return 0;
    if (!readRecord(f, swap, rec)) return 0;

    viewInfo.clear();
    viewInfo.copyFrom(rec.viewInfo);
    id = rec.id;
    slaveToExperimentId = rec.slaveToExperimentId;
    equilibriumExperiment = rec.equilibriumExperiment;
    reagentIndexForSeries = rec.reagentIndexForSeries;
    mixstepIndexForSeries = rec.mixstepIndexForSeries;
    nextMixstepId = rec.nextMixstepId;
    mixstepDilutionTime = rec.mixstepDilutionTime;
    mixstepDomain = rec.mixstepDomain;
    mixstepCount = (int)rec.steps.size();
    for (int i = 0; i < MAX_MIX_STEPS; i++) mixsteps[i].clear();
    for (int i = 0; i < mixstepCount; i++) {
        StepRecord& s = rec.steps[(size_t)i];
        mixsteps[i].id = s.id;
        mixsteps[i].duration = s.duration;
        mixsteps[i].dilution = s.dilution;
        for (auto& r : s.refs) mixsteps[i].dataRefs.add(r.release());
    }
    for (const std::string& text : rec.observables) {
        char* copy = strdup(text.c_str());
        zassert(copy);
        observableInstructions.add(copy);
    }
    if (rec.hasOwnedFlag) measuredOwned = rec.measuredOwned;
    // Traces made here belong to the experiment, whatever an old record's owner said.
    if (!rec.measured.empty()) measuredOwned = 1;
    for (auto& t : rec.measured) measured.add(t.release());
    return 1;
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void KineticExperiment::dump() {
    // The attribute table is shared with other threads: copy the name under its lock.
    viewInfo.lock();
    std::string name = viewInfo.getSLocked("name", "(unnamed)");
    viewInfo.unlock();
    trace("KineticExperiment: %X, id=%d, %s\n", (unsigned)(uintptr_t)this, id, name.c_str());
    trace("\tid: %d\n", id);
    trace("\tslaveToExperimentId: %d\n", slaveToExperimentId);
    trace("\treagentIndexForSeries, mixstepIndexForSeries = %d, %d\n", reagentIndexForSeries,
          mixstepIndexForSeries);
    trace("\tequilibriumExperiment: %d\n", equilibriumExperiment);
    trace("\tTevrol isEquilibrium: %d\n", viewInfo.getI("isEquilibrium", 0));
    trace("\tTevrol isPulseChase: %d\n", viewInfo.getI("isPulseChase", 0));
    trace("\tmixstepDilutionTime: %g\n", mixstepDilutionTime);
    trace("\tmixstepDomain: %d\n", mixstepDomain);
    trace("\tmixstepCount: %d\n", mixstepCount);
    for (int i = 0; i < mixstepCount && i < MAX_MIX_STEPS; i++) {
        trace("\t\t%d: id(%d) dilution(%g) duration(%g)\n", i, mixsteps[i].id, mixsteps[i].dilution,
              mixsteps[i].duration);
    }
    trace("\tObservable Instructions:\n");
    for (int i = 0; i < observableInstructions.count; i++) {
        const char* text = observableInstructions.vec[i] ? observableInstructions.vec[i] : "";
        int error = i < observableError.count ? observableError[(size_t)i] : 0;
        trace("\t\t%s : error=%d\n", text, error);
    }
    trace("\tMeasured: (count=%d)\n", (int)measured.count);
    for (size_t i = 0; i < (size_t)measured.count; i++) {
        KineticTrace* t = measured[i];
        trace("\t\t%d: [KineticTrace %X] %d entries\n", (int)i, (unsigned)(uintptr_t)t, t ? t->cols : 0);
    }
}

// KineticExperiment: construction, mixing steps, measured traces, queries and copy.
#include "kineticbase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zplatform.h"

namespace {

// The id of an experiment being made: the counter's, or, where the counter would wrap or
// hand out an id in use (a damaged file), the smallest id no experiment holds. The list
// is finite, so one is found.
int takeExperimentId(KineticSystem& s) {
    auto used = [&s](int id) {
        for (int i = 0; i < s.experiments.count; i++)
            if (s.experiments.vec[i] && s.experiments.vec[i]->id == id) return true;
        return false;
    };
    // INT_MAX is left out because the increment would overflow.
    if (s.nextExperimentId >= 0 && s.nextExperimentId < INT_MAX && !used(s.nextExperimentId))
        return s.nextExperimentId++;
    // With ids 0, 1 and 3 in use and the counter at 3, this gives 2. The counter is not moved, so
    // later calls may come here again.
    int id = 0;
    while (used(id)) id++;
    return id;
}

// Values are saved under step ids: a new step never takes the id of one in use, and the
// counter never wraps (a damaged file may have left it at the int range's end).
int freshMixstepId(KineticExperiment& e) {
    // Only the first mixstepCount entries count as in use; an id left in a slot beyond them can be
    // taken again.
    auto used = [&e](int id) {
        for (int k = 0; k < e.mixstepCount; k++)
            if (e.mixsteps[k].id == id) return true;
        return false;
    };
    // Ids handed out start at 1, because clear gives the first step id 0.
    if (e.nextMixstepId >= 1 && e.nextMixstepId < INT_MAX && !used(e.nextMixstepId)) return e.nextMixstepId++;
    int id = 1;
    while (used(id)) id++;
    return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mixing steps
// ---------------------------------------------------------------------------

KineticExperiment::Mixstep::Mixstep() : id(-1), duration(1.0), dilution(1.0) {}

// Clearing the lists deletes the objects they point to, which is why steal must null the moved
// entries first.
KineticExperiment::Mixstep::~Mixstep() {
    dataRefs.clear();
    extraTraces.clear();
}

// Puts the step back to its constructed state, with id -1 for a slot that holds no step.
void KineticExperiment::Mixstep::clear() {
    id = -1;
    duration = 1.0;
    dilution = 1.0;
    dataRefs.clear();
    extraTraces.clear();
    trace.clear();
}

void KineticExperiment::Mixstep::steal(Mixstep& other) {
    // Stealing from itself would clear the very data it is about to take.
    if (&other == this) return;
    clear();
    id = other.id;
    duration = other.duration;
    dilution = other.dilution;
    // The trace's storage changes hands rather than being copied. The source keeps its id,
    // duration and dilution, so the caller must overwrite it or drop it from the count.
    trace.stealOwnershipFrom(other.trace);
    for (int i = 0; i < other.dataRefs.count; i++) dataRefs.add(other.dataRefs.vec[i]);
    for (int i = 0; i < other.extraTraces.count; i++) extraTraces.add(other.extraTraces.vec[i]);
    // The pointers moved: empty the source lists without deleting them.
    for (int i = 0; i < other.dataRefs.count; i++) other.dataRefs.vec[i] = nullptr;
    for (int i = 0; i < other.extraTraces.count; i++) other.extraTraces.vec[i] = nullptr;
    // The entries are null by now, so this frees nothing that this step has taken over.
    other.dataRefs.clear();
    other.extraTraces.clear();
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

KineticExperiment::KineticExperiment(KineticSystem* owner)
    : system(nullptr),
      id(-1),
      slaveToExperimentId(-1),
      mixstepIndexForSeries(-1),
      reagentIndexForSeries(-1),
      nextMixstepId(1),
      mixstepDilutionTime(1e-10),
      mixstepCount(1),
      mixstepDomain(-1),
      measuredStale(0),
      equilibriumExperiment(0),
      simState(0),
      vmoc(nullptr),
      vmod(nullptr),
      vmog(nullptr),
      measuredOwned(1),
      observableConstants(64),
      viewInfo(64),
      listPositionHint(-1) {
    zassert(owner);
    viewInfo.setThreadSafe(1);
    // clear sets system to null, so the owner is assigned only after it. It also gives the first
    // step id 0, while the other slots keep -1.
    clear(0);
    measuredOwned = 1;
    simState = SIM_IDLE;
    system = owner;
    id = takeExperimentId(*owner);
}

KineticExperiment::~KineticExperiment() {
    // Frees the compiled programs, and the measured traces if this experiment owns them.
    clear(0);
}

void KineticExperiment::simulateEquilibriumTevrol(KineticVMCodeD*, double*) {}

void KineticExperiment::simulatePulseChaseTevrol(KineticVMCodeD*, double*) {}

int KineticExperiment::loadTitrationProfile(char*) {
    return 1;
}

void KineticExperiment::clear(int keepMeasured) {
    // Detaches the experiment from its system, so a caller that goes on using it must set system
    // again, as copy does. The experiment's id, viewInfo, observableConstants and the slots after
    // step 0 are not touched.
    system = nullptr;
    mixstepDilutionTime = 1e-10;
    mixsteps[0].id = 0;
    mixsteps[0].duration = 1.0;
    mixsteps[0].dilution = 1.0;
    slaveToExperimentId = -1;
    mixstepIndexForSeries = -1;
    reagentIndexForSeries = -1;
    nextMixstepId = 1;
    mixstepCount = 1;
    mixstepDomain = -1;
    measuredStale = 0;
    equilibriumExperiment = 0;
    traceC.clear();
    traceG.clear();
    observableInstructions.clear();
    observableError.clear();
    traceOC.clear();
    titrationProfile.clear();
    kineticCodeFree(vmoc);
    kineticCodeFree(vmod);
    kineticCodeFree(vmog);
    // A nonzero keepMeasured leaves the measured traces in place, which lets copy replace
    // everything else around them.
    if (!keepMeasured) measuredClear();
}

int KineticExperiment::reactionCount() {
    // A cleared experiment has no system and reports zero reactions rather than failing.
    return system ? system->reactionCount() : 0;
}

int KineticExperiment::reagentCount() {
    return system ? system->reagentCount() : 0;
}

int KineticExperiment::getExperimentIndex() {
    if (system) {
        // A pass over every experiment asks each for its position: a scan per call would
        // cost the square of the count.
        int hint = listPositionHint.load(std::memory_order_relaxed);
        // The hint is checked against the list before it is used, so a stale one after an
        // insertion or removal only costs a scan. That check is also why relaxed ordering is
        // enough.
        if (hint >= 0 && hint < system->experiments.count && system->experiments.vec[hint] == this) return hint;
        for (int i = 0; i < system->experiments.count; i++) {
            if (system->experiments.vec[i] == this) {
                listPositionHint.store(i, std::memory_order_relaxed);
                return i;
            }
        }
    }
    // Reached only when there is no system or the system's list does not hold this experiment.
    zassert(0);
    return -1;
}

// ---------------------------------------------------------------------------
// Mixing steps
// ---------------------------------------------------------------------------

int KineticExperiment::newMixstep(double*, double dilution, double duration) {
    // Returns the new step count, so the new step's index is the result minus one, and 0 means
    // that no slot is free.
    if (mixstepCount >= MAX_MIX_STEPS) return 0;
    // Taken before the count goes up, so the new slot's old id is not counted as in use.
    int id = freshMixstepId(*this);
    Mixstep& m = mixsteps[mixstepCount];
    m.id = id;
    m.dilution = dilution;
    m.duration = duration;
    mixstepCount++;
    return mixstepCount;
}

// Returns 1 when the step was removed and 0 when it was refused. The step being scanned must not
// be deleted, which the assertion below enforces.
int KineticExperiment::delMixstep(int mixstep) {
    if (mixstepCount == 0) return 0;
    zassert(mixstep >= 0 && mixstep < mixstepCount);
    // An experiment always runs at least one step.
    if (mixstepCount == 1) return 0;
    zassert(mixstep != mixstepIndexForSeries);
    mixsteps[mixstep].clear();
    int moved = 0;
    // Closes the gap from the left: deleting step 1 of 4 moves step 2 to 1 and step 3 to 2. Each
    // source is emptied before it becomes the next target.
    for (int k = mixstep; k + 1 < mixstepCount; k++) {
        mixsteps[k].steal(mixsteps[k + 1]);
        moved = 1;
    }
    // When step 0 was deleted, its successor is now first and has no earlier step to be diluted
    // from.
    if (moved) mixsteps[0].dilution = 1.0;
    // The series index must keep naming the same step, which has moved down by one.
    if (mixstepIndexForSeries > mixstep) mixstepIndexForSeries--;
    mixstepCount--;
    // The fit window stays on the step it was set to, and goes with it.
    if (mixstepDomain == mixstep) {
        mixstepDomain = -1;
    } else if (mixstepDomain > mixstep) {
        mixstepDomain--;
    }
    // The step boundaries have moved, so the measured data is marked as out of date.
    measuredStale = 1;
    return 1;
}

void KineticExperiment::mixstepInfo(int mixstep, double& start, double& end, double& dilution) {
    zassert(mixstep < mixstepCount);
    zassert(mixstep >= 0);
    start = 0.0;
    // Steps follow each other without gaps: with durations 1, 2 and 5, step 2 runs from 3 to 8.
    for (int k = 0; k < mixstep; k++) start += mixsteps[k].duration;
    end = start + mixsteps[mixstep].duration;
    dilution = mixsteps[mixstep].dilution;
}

void KineticExperiment::eqMixstepInfo(int mixstep, double& start, double& end) {
    zassert(viewInfo.getI( "isEquilibrium" ));
    zassert(mixstep < mixstepCount);
    zassert(mixstep >= 0);
    // Without a scanned step the whole experiment is the scan.
    int s = mixstepIndexForSeries < 0 ? 0 : mixstepIndexForSeries;
    double dilution = 0.0;
    // Steps before the scanned one still run in time. From the scanned step on, each step gets a
    // block as wide as the scan's axis.
    if (mixstep < s) {
        mixstepInfo(mixstep, start, end, dilution);
        return;
    }
    double scanStart = 0.0;
    for (int k = 0; k < s && k < mixstepCount; k++) scanStart += mixsteps[k].duration;
    double slot = viewInfo.getD("eqEnd", 0.0);
    // A titrant named pH is placed on the axis by its pH, -log10 of the micromolar
    // concentration: a step's block must hold the highest pH as well, which an end below
    // it (pH 7 to 9 ends at 0.1 micromolar) would leave outside every fit and plot window.
    if (seriesReagentIsPH()) {
        // With eqStart 0.001 and eqEnd 0.1 the pH values are 9 and 7, so the slot grows from 0.1
        // to 9. Zero, negative or non-finite ends have no usable logarithm and are passed over.
        for (const char* key : {"eqStart", "eqEnd"}) {
            double c = viewInfo.getD(key, 0.0);
            if (c > 0.0 && std::isfinite(c)) slot = std::max(slot, -log10(c / 1000000.0));
        }
    }
    // The 1e-10 gap keeps neighbouring blocks from sharing an endpoint. With one step of duration
    // 2 before the scan and a slot of 10, the first block starts at 2 + 1e-10 and the second at 12
    // + 2e-10. Without earlier time the first starts at exactly 0.
    start = (mixstep - s) * (slot + 1e-10) + (scanStart == 0.0 ? scanStart : scanStart + 1e-10);
    end = start + slot;
}

int KineticExperiment::seriesReagentIsPH(KineticSystem* orElse) {
    // orElse serves an experiment that is not attached to a system. The name must match "pH"
    // exactly, including case.
    KineticSystem* sys = system ? system : orElse;
    int r = reagentIndexForSeries;
    return sys && r >= 0 && r < sys->reagentCount() && sys->reagents.vec[r] &&
           !strcmp(sys->reagents.vec[r], "pH");
}

void KineticExperiment::mixstepSetDuration(int mixstep, double duration) {
    // The limit is the array size, not mixstepCount, so a slot can be set before it is counted as
    // a step.
    zassert(mixstep >= 0 && mixstep < MAX_MIX_STEPS);
    mixsteps[mixstep].duration = duration;
    measuredStale = 1;
    if (!system) return;
    for (int i = 0; i < system->experiments.count; i++) {
        KineticExperiment* e = system->experiments.vec[i];
        // Experiments slaved to this one take the same duration at the same step index. Only
        // direct slaves are reached: a slave of a slave keeps its own value.
        if (e == this || e->slaveToExperimentId != id) continue;
        e->mixsteps[mixstep].duration = duration;
        e->measuredStale = 1;
    }
}

void KineticExperiment::mixstepSetDilution(int mixstep, double dilution) {
    zassert(mixstep >= 0 && mixstep < MAX_MIX_STEPS);
    mixsteps[mixstep].dilution = dilution;
    // Slaves follow here too, but measuredStale is left alone, since dilution does not move any
    // step boundary.
    if (!system) return;
    for (int i = 0; i < system->experiments.count; i++) {
        KineticExperiment* e = system->experiments.vec[i];
        if (e == this || e->slaveToExperimentId != id) continue;
        e->mixsteps[mixstep].dilution = dilution;
    }
}

// ---------------------------------------------------------------------------
// Measured traces (entries may be null everywhere: observables without data)
// ---------------------------------------------------------------------------

void KineticExperiment::measuredClear() {
    // Traces that are not owned belong to another holder, so only the pointers are dropped.
    if (measuredOwned) {
        for (KineticTrace* t : measured) delete t;
    }
    measured.clear();
}

int KineticExperiment::measuredHasAnyData() {
    for (KineticTrace* t : measured) {
        if (t && t->cols > 0) return 1;
    }
    return 0;
}

// Traces without columns are skipped, so an experiment with no data at all also returns 1. Check
// measuredHasAnyData first where that matters.
int KineticExperiment::measuredDataHasSigma() {
    for (KineticTrace* t : measured) {
        if (t && t->cols > 0 && !t->sigma) return 0;
    }
    return 1;
}

// The latest time in any trace, or 0 without data. Times need not be sorted, as every column is
// looked at.
double KineticExperiment::measuredDuration() {
    double longest = 0.0;
    for (KineticTrace* t : measured) {
        if (!t) continue;
        for (int c = 0; c < t->cols; c++) {
            if (t->time[c] > longest) longest = t->time[c];
        }
    }
    return longest;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

int KineticExperiment::getReagentFixedMatrix(ZMat& out, v2::ZTLVec<int>* globallyFixed) {
    int reagents = reagentCount();
    out.alloc(reagents, mixstepCount, zmatS32);
    int any = 0;
    for (int r = 0; r < reagents; r++) {
        // Globally fixed reagents are passed over, so they get no marks and do not count towards
        // the result.
        if (globallyFixed && r < globallyFixed->count && (*globallyFixed)[(size_t)r]) continue;
        const char* name = system->reagents.vec[r];
        for (int m = 0; m < mixstepCount; m++) {
            std::string step = std::to_string(m);
            // For reagent "ATP" in step 1 the keys are "fixedReagentMix1ATP" and
            // "purgeReagentMix1ATPHold". The first counts by being present, even with value 0,
            // while the hold needs a nonzero value.
            std::string fixedKey = "fixedReagentMix" + step + name;
            std::string holdKey = "purgeReagentMix" + step + name + "Hold";
            if (viewInfo.has(fixedKey.c_str()) || viewInfo.getI(holdKey.c_str(), 0)) {
                out.putI(r, m, 1);
                any = 1;
            }
        }
    }
    return any;
}

int KineticExperiment::reagentsEmpty() {
    if (viewInfo.getI("isEquilibrium")) {
        double eqStep = viewInfo.getD("eqStep", 0.0);
        int eqSteps = viewInfo.getI("eqSteps", 0);
        double eqStart = viewInfo.getD("eqStart", 0.0);
        double eqEnd = viewInfo.getD("eqEnd", 0.0);
        // A scan is empty without both a step size and a step count, or when both of its ends are
        // zero: 20 steps from 0 to 0 still count as empty.
        return ((eqStep == 0.0 && eqSteps == 0) || (eqStart == 0.0 && eqEnd == 0.0)) ? 1 : 0;
    }
    int index = getExperimentIndex();
    int icCount = 0;
    int allZero = 1;
    // Looks only at the initial conditions of step 0. The result may be null, which the loop
    // condition handles.
    const std::vector<int>* at = system->paramInfo.positions(KineticParameterInfo::PI_INIT_COND, index, 0);
    for (size_t k = 0; at && k < at->size(); k++) {
        icCount++;
        // A NaN is not equal to zero and so counts as a value that is present.
        if (!(system->paramInfo[(size_t)(*at)[k]].value == 0.0)) allZero = 0;
    }
    // There must be exactly one initial condition per reagent. A mismatch means the records do not
    // fit the current reagent list.
    zassert(icCount == system->reagentCount());
    return allZero;
}

int KineticExperiment::observableInstructionsValid() {
    // An equilibrium experiment has one more error entry per reagent: 2 observables and 3 reagents
    // need 5.
    int count = observableInstructions.count + (equilibriumExperiment ? reagentCount() : 0);
    zassert(count == observableError.count);
    for (int e : observableError) {
        if (e != 0) return 0;
    }
    return 1;
}

double KineticExperiment::getTraceOCSLERP(double t, int row, int wholeExperiment) {
    // The whole trace is read at experiment time t, while the per-step traces below start at zero.
    if (wholeExperiment || mixstepCount == 1) return traceOC.getElemSLERP(t, row);
    if (mixstepCount <= 0) return -1.0;
    double start = 0.0;
    for (int m = 0; m < mixstepCount; m++) {
        double end = start + mixsteps[m].duration;
        // A time on a boundary belongs to the later step: with durations 1 and 2, t = 1 reads step
        // 1 at local time 0. Times past the end go to the last step, so t = 5 reads it at 4.
        if (end > t || m == mixstepCount - 1) return mixsteps[m].trace.getElemSLERP(t - start, row);
        start = end;
    }
    return -1.0;
}

double KineticExperiment::getTraceOCExtraSLERP(int extra, double t, int row) {
    // A single step reads the experiment's own extra traces; with several, each step holds its own
    // list. The chosen list must contain a trace at index extra.
    if (mixstepCount == 1) {
        zassert(extra >= 0 && extra < traceOCExtra.count && traceOCExtra.vec[extra]);
        return traceOCExtra.vec[extra]->getElemSLERP(t, row);
    }
    if (mixstepCount <= 0) return -1.0;
    double start = 0.0;
    for (int m = 0; m < mixstepCount; m++) {
        double end = start + mixsteps[m].duration;
        if (end > t || m == mixstepCount - 1) {
            ZTLPVec<KineticTrace>& list = mixsteps[m].extraTraces;
            zassert(extra >= 0 && extra < list.count && list.vec[extra]);
            return list.vec[extra]->getElemSLERP(t - start, row);
        }
        start = end;
    }
    return -1.0;
}

// ---------------------------------------------------------------------------
// Copy
// ---------------------------------------------------------------------------

void KineticExperiment::copy(KineticExperiment& src, int withMeasured, int withFit) {
    if (&src == this) return;
    // Runs before measuredOwned is taken from the source, so the old traces are released under the
    // old ownership flag. It also frees the compiled programs, and nothing below rebuilds them.
    clear(withMeasured ? 0 : 1);
    system = src.system;
    mixstepDilutionTime = src.mixstepDilutionTime;
    mixstepCount = src.mixstepCount;
    mixstepDomain = src.mixstepDomain;
    nextMixstepId = src.nextMixstepId;
    // The copy takes over the source's id instead of drawing a new one, so slave links that name
    // this id match both.
    id = src.id;
    slaveToExperimentId = src.slaveToExperimentId;
    mixstepIndexForSeries = src.mixstepIndexForSeries;
    reagentIndexForSeries = src.reagentIndexForSeries;
    // Copies every slot, not just those in use, so leftovers from before cannot show up when a
    // step is added later.
    for (int k = 0; k < MAX_MIX_STEPS; k++) {
        mixsteps[k].id = src.mixsteps[k].id;
        mixsteps[k].duration = src.mixsteps[k].duration;
        mixsteps[k].dilution = src.mixsteps[k].dilution;
        mixsteps[k].trace.copy(src.mixsteps[k].trace);
    }
    equilibriumExperiment = src.equilibriumExperiment;
    traceC.copy(src.traceC);
    traceG.clear();

    // Held so that a reader under the same lock does not see a half-copied trace.
    traceMutex.lock();
    traceOC.copy(src.traceOC);
    traceMutex.unlock();

    observableInstructions.clear();
    for (int i = 0; i < src.observableInstructions.count; i++) {
        const char* text = src.observableInstructions.vec[i];
        char* dup = text ? strdup(text) : nullptr;
        zassert(!text || dup);
        // Null texts are added as well, which keeps each instruction at the index of its error
        // entry.
        observableInstructions.add(dup);
    }
    observableError.copy(src.observableError);

    if (withMeasured) {
        // Set before the loop, which relies on it to choose between copying and sharing.
        measuredOwned = src.measuredOwned;
        measured.clear();
        // Starts as all nulls, so observables without data keep their place.
        measured.resize((size_t)src.measured.count, nullptr);
        for (size_t i = 0; i < (size_t)src.measured.count; i++) {
            KineticTrace* from = src.measured[i];
            if (!from) continue;
            if (measuredOwned) {
                KineticTrace* t = new KineticTrace;
                t->copy(*from);
                measured[i] = t;
            } else {
                // A shared trace stays with its owner, which must outlive this copy. measuredClear
                // will not delete it here.
                measured[i] = from;
            }
        }
        for (int k = 0; k < MAX_MIX_STEPS; k++) {
            ZTLPVec<Mixstep::MixstepDataRef>& refs = mixsteps[k].dataRefs;
            refs.clear();
            const ZTLPVec<Mixstep::MixstepDataRef>& from = src.mixsteps[k].dataRefs;
            for (int j = 0; j < from.count; j++) {
                // Each step gets its own reference objects, because its list deletes them when
                // cleared.
                refs.add(from.vec[j] ? new Mixstep::MixstepDataRef(*from.vec[j]) : nullptr);
            }
        }
        measuredStale = src.measuredStale;
    }

    if (withFit) {
        // The evaluation traces of the old fit go first, before the context they belong to is
        // overwritten.
        fitContext.clearEvalTraces();
        fitContext.copy(src.fitContext);
        fitData.copy(src.fitData, nullptr, nullptr, false);
    }

    weightingMutex.lock();
    weightingProfile.copy(src.weightingProfile);
    weightingMutex.unlock();

    // Emptied first, so that no setting held only by the old experiment survives the copy.
    viewInfo.clear();
    viewInfo.copyFrom(src.viewInfo);
    observableConstants.clear();
    observableConstants.copyFrom(src.observableConstants);
}

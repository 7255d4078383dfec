// ui_zuilist_data_assign.cpp: assigning a repository row's data to an experiment
// observable: traces become data references, a collection is spread over the members of a
// series (which grows or shrinks to match), SVD amplitudes become transformed
// observables, spectra become the observables' known spectra; and the question whether
// the series values should follow the values recorded with the data.
#include <cmath>
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_spectra.h"
#include "kin_ui_gate.h"
#include "tbutil_text.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

namespace {

// Carries a repository row's data into the model. handleKin_AssignData finds the row, checks the
// target observable and refuses while a job runs; then the row's tag and the data's flags choose
// between data references, transformed observables and known spectra. Series rebuilds, data
// references and reparameterization are done under kSystem.structureMutex, and message boxes open
// only after it is released. When values recorded with the data differ from those of the series, a
// question is put whose Yes returns as Kin_AssignConcFromData, which opens the series editor
// filled with them.
const double kSeriesValueTolerance = 1e-5;

// Null for a null pointer as well as for another kind of experiment, so callers need one test for
// both.
TevrolExperiment* tevrol(KineticExperiment* e) { return dynamic_cast<TevrolExperiment*>(e); }

// Empties out first, so the same vector can be filled again after a resize. Returns the number of
// members.
int seriesOf(KineticExperiment* e, v2::ZTLVec<KineticExperiment*>& out) {
    out.clear();
    return e->getSeries(out, 0);
}

// log is a format string and must hold exactly two %d, traces first and members second; text is
// shown as it stands.
void countMismatchBox(const char* log, int traces, int members, const char* text) {
    trace(log, traces, members);
    zuiMessageBox("Data Assignment Error", text, 1);
}

// Gives the series of master exactly count members: the slaves are deleted and made anew
// when it must shrink, added when it must grow. The caller holds the structure mutex.
void resizeSeriesLocked(KineticExperiment* master, int members, int count) {
    // Read before any slave is deleted, so the new members are made with the series' settings
    // whatever the deletion changes in the master.
    int reagent = master->reagentIndexForSeries, mixstep = master->mixstepIndexForSeries;
    int type = master->viewInfo.getI("seriesType", -1);
    ZHashTable saved(64);
    // Taken while the old experiments still stand, and handed to allocParameterInfo once the new
    // set is complete.
    kSystem.saveParameterInfo(saved);
    int index = master->getExperimentIndex();
    int add = count - members;
    // Shrinking from 5 to 3 deletes the slaves, leaves the master alone and adds 2. Growing from 3
    // to 5 also adds 2, but keeps the members there are. A count of 0 makes add -1, so the loop
    // does nothing and the master remains.
    if (count < members) {
        kSystem.delSeriesExperiments(index);
        add = count - 1;
    }
    for (int k = 0; k < add; k++) kSystem.addSeriesExperiment(index, reagent, mixstep, type);
    // From here on the steps need the final set of members: they take over the master's state, get
    // their names and parameters, and the model is compiled last.
    master->updateSeriesFromMaster();
    renameExperiments(kSystem);
    kSystem.allocParameterInfo(&saved);
    kSystem.compile();
}

// Ties trace k of c to member k; 1 when a value recorded with a trace differs from its
// member's, with every trace carrying one. The caller holds the structure mutex.
int pairTracesLocked(TraceCollection* c, v2::ZTLVec<KineticExperiment*>& series, int n, int observable,
                     double xOffset) {
    int mismatch = 0, lacking = 0, t = (int)c->ids.size();
    // Stops at the shorter of the two, so a difference in counts leaves the rest unpaired.
    for (int k = 0; k < n && k < t; k++) {
        KineticExperiment* member = series[(size_t)k];
        KineticTrace* trace = projectData.getTraceFromId(c->ids[(size_t)k]);
        // An id can name a trace the project does not have. Its member is skipped and keeps the
        // reference it had, and the gap counts neither as a mismatch nor as a lacking value.
        if (!trace) {
            ::trace("WARNING: assigning a NULL KineticTrace to measured data\n");
            continue;
        }
        const char* text = trace->attributes.getS("concentration", nullptr);
        double value = 0;
        if (text && isNumericValue(text, &value)) {
            KineticParameterInfo* p = member->getPrimarySeriesParameterInfo();
            // The tolerance is absolute: 5 and 5.000001 agree, 5 and 5.0001 do not. A member
            // without a series parameter has nothing to agree with and counts as a mismatch.
            if (!p || std::fabs(value - p->value) >= kSeriesValueTolerance) {
                printf("For series member %d, the data indicates series value %g (%s) but the exp shows %g\n", k, value,
                       text, p ? p->value : -1.0);
                mismatch = 1;
            }
        } else {
            // Reached when the value is absent or not a number. One such trace is enough to
            // suppress the question, because the series could not be filled completely from the
            // data.
            lacking = 1;
        }
        // The data is tied to the member whether or not the values agree; the comparison only
        // decides if the user is asked.
        if (TevrolExperiment* te = tevrol(member)) te->mixstepDataRefsSet(trace, observable, member->mixstepDomain, &xOffset);
    }
    // Recorded values 1, 2, 5 against members at 1, 2, 4 give 1; if the second trace had no value,
    // the result would be 0.
    return mismatch && !lacking;
}

void askForSeriesValues(KineticExperiment* e, TraceCollection* c) {
    const char* name = seriesTypeName(e->viewInfo.getI("seriesType", 0));
    char title[96], text[1024], yes[96];
    snprintf(title, sizeof title, "Assign %ss?", name);
    snprintf(text, sizeof text,
             "The assigned data contains %s information which is viewable in the Data Repository when 'List "
             "Individual Traces' is selected.\n\nSome of the %ss in your experiments do not match the values "
             "specified in the data.  Would you like to assign %s values from the data to the experiment?\n\n",
             name, name, name);
    // The message names both sides by id, not by pointer, since either may be gone by the time the
    // user answers; the handler looks them up again.
    snprintf(yes, sizeof yes, "type=Kin_AssignConcFromData expId=%d dataId=%d", e->id, c->properties.getI("id", 0));
    zuiMessageBox(title, text, 1, yes, "", "Yes", "No");
}

// The model's structure changes and it is simulated twice: nothing else may run on it.
void reparameterizeLocked(TraceCollection* c, TevrolExperiment* te) {
    // c is null when postAssignSpectra finds no collection for the stored id. The transformed
    // observables then stay as they are and the remaining steps still run.
    if (c) te->createTransformedObservables(*c, projectData);
    te->solveKnownSpectraCoefficientsCp();
    te->measuredCreateFromMixstepDataRefs(&projectData, 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    // Simulated once before updateSVDAmplitudeCoefficients and once after it, so the results left
    // in the model belong to the updated coefficients.
    kSystem.simulate(1, -1);
    updateSVDAmplitudeCoefficients(te, nullptr);
    kSystem.simulate(1, -1);
}

}  // namespace

const char* seriesTypeName(int seriesType) {
    static const char* const names[] = {"reagent concentration", "voltage", "temperature", "solvent concentration"};
    // Values outside 0 to 3, including the -1 of an unset type, fall back to the reagent
    // concentration.
    return seriesType >= 0 && seriesType < 4 ? names[seriesType] : names[0];
}

int assignDataToExperimentObservableSeries(TraceCollection* c, KineticExperiment* e, int observable, double xOffset) {
    if (observable < 0 || observable >= experimentSlotCount(e)) {
        trace("ERROR: attempt to assign data to an undefined observable\n");
        zuiMessageBox("Undefined Observable", "Please define the observable before attempting to map data to it.", 1);
        return 0;
    }
    // Workers simulate the model, and write into its experiments while they do: the whole
    // assignment, series rebuild included, holds the structure mutex.
    int t = (int)c->ids.size(), n = 0, refusal = 0, ask = 0, resized = 0;
    KineticExperiment* master = nullptr;
    {
        PMutexLock lock(kSystem.structureMutex);
        // e may be any member of a series; the work is done on the master. An experiment without
        // one is treated as its own master.
        master = kSystem.seriesMaster(e);
        if (!master) master = e;
        v2::ZTLVec<KineticExperiment*> series;
        n = seriesOf(master, series);
        // Equal counts need none of these checks: one trace goes to a single equilibrium
        // experiment without refusal.
        if (t != n) {
            int seriesType = master->viewInfo.getI("seriesType", -1);
            // These cannot be resized to fit: equilibrium and pulse-chase experiments, and those
            // with no series type yet. Four traces dropped on a single experiment of type -1 end
            // here.
            if (master->viewInfo.getI("isEquilibrium", 0) || master->viewInfo.getI("isPulseChase", 0) || seriesType == -1)
                refusal = 1;
            else if (master->mixstepIndexForSeries != master->mixstepDomain)
                refusal = 2;
        }
        if (!refusal) {
            if (t != n) {
                resizeSeriesLocked(master, n, t);
                // The series must be read again: resizing may have deleted the members that the
                // old pointers lead to.
                n = seriesOf(master, series);
                resized = 1;
            }
            // A single member never raises the question, even when its value differs.
            ask = pairTracesLocked(c, series, n, observable, xOffset) && n > 1;
        }
    }
    // The refusals were only noted under the lock; the boxes open here, after it is released, so
    // that no worker waits for the user.
    if (refusal == 1) {
        countMismatchBox("ERROR: attempt to assign a tracecollection with %d traces to a series with count %d\n", t, n,
                         "You are assigning multiple data traces, but this experiment is not a series experiment.  "
                         "Before assigning this data, you must define this experiment as a series by adding another "
                         "concentration, voltage, or temperature value so that the series type is known before "
                         "data is assigned.");
        return 0;
    }
    if (refusal == 2) {
        countMismatchBox("ERROR: attempt to assign a tracecollection with %d traces to a series with count %d "
                         "defined on a different mixstep.\n",
                         t, n,
                         "The data you are assigning has a different number of traces than the series you've "
                         "defined on a different mixing step.  Remove the existing series, or assign data that "
                         "matches the count of that series.");
        return 0;
    }
    // The fit no longer matches the model's experiments.
    if (resized) resetDatafit(1);
    if (ask) askForSeriesValues(master, c);
    return 1;
}

void updateSystemParameterizationForSVDAndSpectra(TraceCollection* c, KineticExperiment* e) {
    TevrolExperiment* te = tevrol(e);
    if (!te) return;
    // reparameterizeLocked relies on its caller for the mutex, and here it is held from the first
    // change to the last simulation.
    PMutexLock lock(kSystem.structureMutex);
    reparameterizeLocked(c, te);
}

int assignSVDDataToExperimentObservables(TraceCollection* c, KineticExperiment* e, double) {
    v2::ZTLVec<KineticExperiment*> series;
    // Only an experiment that stands alone passes; a series is refused before anything has been
    // changed.
    if (seriesOf(e, series) != 1) {
        trace("ERROR: attempt to assign svd amp vectors to a series experiment\n");
        zuiMessageBox("Data Assign Error", "You cannot assign SVD Amplitude Vectors to a concentration series experiment.", 1);
        return 0;
    }
    updateSystemParameterizationForSVDAndSpectra(c, e);
    return 1;
}

void assignSpectralDataToExperimentObservables(TraceCollection* c, KineticExperiment* e) {
    TevrolExperiment* te = tevrol(e);
    if (!te) return;
    // Transformed observables are left out of the count: with 6 slots of which 4 are transformed,
    // 2 are plain, and the first two traces are recorded for them. Further traces are ignored;
    // with too few traces, the later observables keep the ids they had.
    int plain = te->slotCount() - te->observablesTransformedCount(nullptr, nullptr);
    for (int i = 0; i < plain && i < (int)c->ids.size(); i++) {
        std::string key = "observableSpectraId" + std::to_string(i);
        e->viewInfo.putI(key.c_str(), c->ids[(size_t)i]);
    }
    // Comes after the ids are stored, because it may solve for the spectra's coefficients at once.
    postAssignSpectra(e);
}

void postAssignSpectra(KineticExperiment* e) {
    e->viewInfo.putI("hasObservableSpectra", 1);
    // -1 means that no amplitude collection has been assigned, and then the spectra are only
    // recorded. Otherwise the model is set up anew, so that new spectra take effect on amplitudes
    // assigned earlier.
    int amplitudes = e->viewInfo.getI("amplitudesSVD", -1);
    if (amplitudes != -1) updateSystemParameterizationForSVDAndSpectra(projectData.getTraceCollectionFromId(amplitudes), e);
    updateAutoScaleValues(e->getExperimentIndex(), 0, 1, 1);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

namespace {

// The row the message names, else the selected row when it asks for that.
ListItem* rowToAssign(ZHashTable* msg) {
    // A message that names a row is bound to it: if that row is gone the result is null, with no
    // fallback to the selection.
    if (msg->has("listitem")) return dataListRowFromMsg(msg, "listitem");
    ZUIList* list = dynamic_cast<ZUIList*>(ZUI::zuiFindByName("dataList"));
    if (msg->getI("assignSelected", 0) && list) return list->getSelectedListItem();
    return nullptr;
}

void assignTrace(KineticTrace* t, TevrolExperiment* te, int observable) {
    // A single trace over wavelength becomes the known spectrum of this one observable; any other
    // trace becomes its measured data.
    if (t->attributes.getI("vsWavelength", 0)) {
        std::string key = "observableSpectraId" + std::to_string(observable);
        te->viewInfo.putI(key.c_str(), t->attributes.getI("id", -1));
        postAssignSpectra(te);
    } else {
        double offset = 0;
        // Covers only the data reference. The branch above leaves locking to
        // updateSystemParameterizationForSVDAndSpectra.
        PMutexLock lock(kSystem.structureMutex);
        te->mixstepDataRefsSet(t, observable, te->mixstepDomain, &offset);
    }
}

void assignCollection(TraceCollection* c, KineticExperiment* e, int observable) {
    // Tested in this order, so a collection with both flags is taken as spectra. The observable
    // matters only on the last path; the other two work on the experiment as a whole.
    if (c->properties.getI("vsWavelength", 0)) assignSpectralDataToExperimentObservables(c, e);
    else if (c->properties.getI("spectralAmplitudesSVD", 0)) assignSVDDataToExperimentObservables(c, e, 0);
    else assignDataToExperimentObservableSeries(c, e, observable, 0);
}

}  // namespace

void handleKin_AssignData(ZHashTable* msg) {
    ListItem* row = rowToAssign(msg);
    if (!row) {
        updateDataRepositoryItemText();
        return;
    }
    int index = msg->getI("experimentIndex", 0), observable = msg->getI("observableIndex", -1);
    // The index comes from a message and is checked against the current experiments before use; an
    // experiment of another kind gives null and is refused below.
    TevrolExperiment* te = index >= 0 && index < kSystem.experiments.count ? tevrol(kSystem.experiments.vec[index]) : nullptr;
    if (!te || !msg->has("observableIndex") || observable < 0 || observable >= te->slotCount()) {
        trace("ERROR: invalid paramters in Kin_AssignData\n");
        return;
    }
    // Asked before the first change, since the assignment may replace experiments and recompile
    // the model that the job works on.
    if (changeRefusedWhileJobRuns("Data cannot be assigned to experiments until it has finished or been stopped.")) {
        updateDataRepositoryItemText();
        return;
    }
    if (row->userTag == 1) assignTrace((KineticTrace*)row->userItem, te, observable);
    else if (row->userTag == 0) assignCollection((TraceCollection*)row->userItem, te, observable);
    else trace("Error: attempt to assign invalid datatype to experiment measured data\n");
    resetDatafit(1);
    zMsgQueue("type=Kin_ExpViewRebuild");
    zMsgQueue("type=Kin_ModelDirty exp=%d", index);
    updateDataRepositoryItemText();
}

void handleKin_AssignConcFromData(ZHashTable* msg) {
    // Both are looked up anew, because the question may have stood open while the experiment or
    // the collection was deleted.
    KineticExperiment* e = kSystem.getExperimentById(msg->getI("expId", -1));
    TraceCollection* c = projectData.getTraceCollectionFromId(msg->getI("dataId", -1));
    if (!e || !c) {
        zuiMessageBox("Operation Failed", "The attempt to assign series concentrations from the data to the experiment failed.", 1);
        return;
    }
    // The edit is addressed to the master, and the values are paired with its series in the same
    // order as in pairTracesLocked.
    KineticExperiment* master = kSystem.seriesMaster(e);
    if (!master) master = e;
    v2::ZTLVec<KineticExperiment*> series;
    int n = seriesOf(master, series);
    // The values come from a file: quoted, so that no text of theirs can add keys.
    std::string pairs;
    for (int i = 0; i < n && i < (int)c->ids.size(); i++) {
        KineticTrace* t = projectData.getTraceFromId(c->ids[(size_t)i]);
        if (!t) continue;
        // Two traces recorded at 1 and 2 give "val0='1' val1='2' ". The number is the member's
        // position, so a missing trace leaves a gap and does not shift the values after it.
        pairs += "val" + std::to_string(i) + "='" + escapeQuotes(t->attributes.getS("concentration", ""), 1) + "' ";
    }
    int seriesType = master->viewInfo.getI("seriesType", 0);
    // Type 0 opens the concentration editor, any other type the voltage or temperature one.
    // seriesCount is the number of members, which can be larger than the number of values sent.
    zMsgQueue("type=%s exp=%d seriesType=%d which=%d seriesCount=%d %s",
              seriesType != 0 ? "Kin_VoltageOrTemperatureSeriesEdit" : "Kin_InitialConcSeriesEdit",
              master->getExperimentIndex(), seriesType, master->reagentIndexForSeries, n, pairs.c_str());
}

namespace {

ZMsgRegister registerAssignData("Kin_AssignData", handleKin_AssignData);
// The name must stay the one askForSeriesValues writes into its Yes message, or the answer would
// reach no handler.
ZMsgRegister registerAssignConcFromData("Kin_AssignConcFromData", handleKin_AssignConcFromData);


}  // namespace

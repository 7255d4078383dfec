// cpui_datarepo_generate.cpp: generated concentration and spectral data, the combined
// generation collection, clearing an experiment's data and the spectra folder.
#include "cpui_datarepo_generate.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datarepo.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_spectra.h"
#include "kin_tuning.h"
#include "kin_ui_gate.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "tbutil_text.h"
#include "ui_importdata.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"

// Turns simulated experiments into repository data, either concentration traces or composite
// spectra, and clears an experiment's data again. The handlers check the selection or a running
// job first, then call a generator, select its result and queue the rebuild of list and view. Both
// generators work out how many ids they need and ask for room before they store anything, so a
// refusal leaves nothing half done. Settings come from the shared Kin_genData values and the
// project options. This key marks the one collection that gathers ids from repeated generations;
// combinedGenerationCollection finds it by the key.
const char* const kCombinedGenerationKey = "combinedDataGeneration";

namespace {

// Also compared with the names in older projects, so a changed text would no longer find their
// combined collection.
const char* const kCombinedName = "Combined Data Generation";

// type is the caller's name for the trace line. Null means the selection is outside the list, and
// callers then do nothing.
KineticExperiment* selectedExperiment(const char* type) {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) {
        trace("%s: no experiment %d is selected; ignored\n", type, experimentSelected);
        return nullptr;
    }
    return kSystem.experiments.vec[experimentSelected];
}

// The label brings its own separator: "Generated: " is followed directly by the local time.
std::string stamped(const char* label) { return std::string(label) + zTimeGetLocalTimeString(); }

std::string digits3(double v) { return formatFloat(v, 3, 'g', 0, false); }

// "N %d, Sigma %s, Deadtime %s" with ", W%s" when a wavelength is recorded; the count as
// "%d-%d" when the members' counts differ.
std::string sourceText(int minPoints, int maxPoints) {
    char n[48];
    // Counts 50 and 50 give "N 50"; 50 and 80 give "N 50-80".
    if (minPoints == maxPoints)
        snprintf(n, sizeof n, "%d", maxPoints);
    else
        snprintf(n, sizeof n, "%d-%d", minPoints, maxPoints);
    std::string s = std::string("N ") + n + ", Sigma " + digits3(Kin_genDataSigma) + ", Deadtime " +
                    digits3(Kin_genDataDeadTime);
    // A wavelength of 0 stands for none and is left out of the text.
    if (Kin_genDataWavelength != 0.0f) s += ", W" + digits3(Kin_genDataWavelength);
    return s;
}

// The simulation's own times cannot be spaced logarithmically: log time applies only to
// a fixed point count.
int fakeTracesForMember(KineticExperiment* member, v2::ZTLVec<KineticTrace*>& out, int logTime) {
    // With a fixed count of 100, n is 100 and logTime is passed on; otherwise n is -1 and logTime
    // is replaced by 0.
    int n = Kin_genDataFixedStepsize ? Kin_genDataN : -1;
    return member->measuredCreateFakeForMixsteps(out, n, Kin_genDataSigma, Kin_genDataDeadTime, n >= 0 ? logTime : 0,
                                                 nullptr, Kin_genDataErrType, Kin_genDataErrP1, Kin_genDataErrP2);
}

// Names trace i of a member, records its series value, adds it to the repository and
// ties it to observable i of the member's data step. The caller holds the structure mutex.
void storeMemberTrace(TevrolExperiment* member, KineticTrace* t, int i, int seriesSize, const std::string& source,
                      TraceCollection* c) {
    char name[32];
    // The default name counts from one, so trace 0 is "S1". In a series the value replaces it
    // below.
    snprintf(name, sizeof name, "S%d", i + 1);
    t->attributes.putS("name", name);
    if (seriesSize > 1) {
        KineticParameterInfo* p = member->getPrimarySeriesParameterInfo();
        // A negative or missing series value leaves the "S" name and stores no attribute.
        if (p && p->value >= 0) {
            // The attribute keeps the value in exact form for later use, while the name gets a
            // short rounded one for display.
            char exact[40];
            formatDoubleExact(exact, sizeof exact, p->value);
            t->attributes.putS(KineticExperiment::getAttributeNameForParamType(p->type), exact);
            t->attributes.putS("name", digits3(p->value).c_str());
        }
    }
    t->attributes.putS("optime", stamped("Generated: ").c_str());
    t->attributes.putS("source", source.c_str());
    t->attributes.putD("wavelength", Kin_genDataWavelength);
    // The repository takes the trace over here and hands back the id that the collection lists;
    // nothing in this file deletes the trace afterwards.
    c->ids.add(projectData.add(t));
    double zero = 0.0;
    member->mixstepDataRefsSet(t, i, member->mixstepDomain, &zero);
}

std::string folderWidget() { return kinWidgetName("SpectraFolder", experimentSelected); }

int isFolder(const char* path) {
    struct stat st;
    // A null or empty path is no folder. stat follows symbolic links, so a link to a folder is
    // accepted.
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int seriesSimulated(v2::ZTLVec<KineticExperiment*>& series) {
    for (KineticExperiment* member : series) {
        // One missing or unsimulated member is enough to refuse the whole series, since its traces
        // would have nothing to sample.
        if (!member || member->traceOC.cols <= 0) return 0;
    }
    return 1;
}

void queueGeneratedRebuild() {
    zMsgQueue("type=Kin_UpdateProjectDataList");
    zMsgQueue("type=Kin_ExpValueEdited");
    zMsgQueue("type=Kin_ExpViewRebuild");
}

}  // namespace

// moreIds is the room the caller needs for collections it will add itself. On success the returned
// collection already belongs to the repository; null means nothing was stored and the user was
// told, except when no experiment is selected, which is just traced.
TraceCollection* generateConcentrationData(int moreIds) {
    KineticExperiment* e = selectedExperiment("generateConcentrationData");
    if (!e) return nullptr;
    TraceCollection* c = new TraceCollection;
    int minPoints = 0, maxPoints = 0, seriesSize = 0;
    std::string source, firstName;
    // Starts with the new collection and the caller's share. Three members with two traces each
    // and moreIds 1 come to 1 + 1 + 6 = 8.
    int refused = 0, ids = 1 + moreIds;
    {
        // Workers simulate these experiments and read their references.
        PMutexLock lock(kSystem.structureMutex);
        v2::ZTLVec<KineticExperiment*> series;
        seriesSize = e->getSeries(series, 0);
        // Without a simulation there is nothing to sample: the data would be made up.
        if (!seriesSimulated(series)) {
            // The collection is not in the repository yet, so it is freed here.
            delete c;
            trace("generateConcentrationData: experiment %d is not simulated yet; no data made\n", e->id);
            zuiMessageBox("Generate Data",
                          "The experiment has not been simulated yet. Please try again when its simulation is shown.",
                          1);
            return nullptr;
        }
        // The selected experiment's axis setting applies to the whole series.
        int logTime = e->viewInfo.getI("plotLogX", 0);
        // Every member's traces are made before any is stored: the repository's room for
        // all of them is known before anything changes.
        std::vector<v2::ZTLVec<KineticTrace*>> made((size_t)seriesSize);
        std::vector<int> points((size_t)seriesSize, 0);
        for (int m = 0; m < seriesSize; m++) {
            TevrolExperiment* member = dynamic_cast<TevrolExperiment*>(series[(size_t)m]);
            // A member of another type is skipped in both loops; its list stays empty.
            if (!member) continue;
            points[(size_t)m] = fakeTracesForMember(member, made[(size_t)m], logTime);
            // Null entries need no id, and the storing loop passes over them as well.
            for (KineticTrace* t : made[(size_t)m]) ids += t ? 1 : 0;
        }
        // Decided before the first trace is stored, so a refusal changes neither the repository
        // nor an experiment's references.
        refused = !projectData.roomFor(ids);
        for (int m = 0; m < seriesSize && !refused; m++) {
            TevrolExperiment* member = dynamic_cast<TevrolExperiment*>(series[(size_t)m]);
            if (!member) continue;
            if (firstName.empty()) firstName = attributeText(member->viewInfo, "name", "");
            v2::ZTLVec<KineticTrace*>& traces = made[(size_t)m];
            int n = points[(size_t)m];
            if (m == 0 || n < minPoints) minPoints = n;
            if (m == 0 || n > maxPoints) maxPoints = n;
            // Traces carry their own member's count; the collection gets the range further down.
            source = sourceText(n, n);
            for (int i = 0; i < (int)traces.count; i++) {
                if (traces[(size_t)i]) storeMemberTrace(member, traces[(size_t)i], i, seriesSize, source, c);
            }
            // Runs after the member's references are set, because the measured data is built from
            // them.
            member->measuredCreateFromMixstepDataRefs(&projectData, 1);
            member->viewInfo.putI("hasObservableData", 1);
        }
        if (refused) {
            // None of these traces was handed to the repository, so they are still owned here and
            // must be freed.
            for (v2::ZTLVec<KineticTrace*>& traces : made)
                for (KineticTrace* t : traces) delete t;
            delete c;
        }
    }
    // The box after the structure lock is given back.
    if (refused) {
        repositoryRefusesIds(ids);
        return nullptr;
    }
    // With equal counts the text of the last member already fits the collection. With 50 and 80
    // points it is replaced by one that says "N 50-80".
    if (minPoints != maxPoints) source = sourceText(minPoints, maxPoints);
    c->properties.putS("name", (firstName + " (generated)").c_str());
    c->properties.putS("optime", stamped("Generated: ").c_str());
    c->properties.putS("source", source.c_str());
    if (seriesSize > 1) c->properties.putI("concSeries", 1);
    c->properties.putD("wavelength", Kin_genDataWavelength);
    // Added last, when its ids and properties are complete.
    projectData.add(c);
    resetDatafit(1);
    return c;
}

// Returns 1 when spectra were stored and selected, 0 when nothing was changed.
int generateSpectralData() {
    if (kSystem.experiments.count == 0) return 0;
    KineticExperiment* e = selectedExperiment("generateSpectralData");
    if (!e) return 0;
    const char* option = projectOptions.getS("spectraFolder", nullptr);
    std::string folder = option ? option : "";
    // Points into folder, which therefore has to outlive the call below; null when no folder is
    // set.
    char* source = folder.empty() ? nullptr : (char*)folder.c_str();
    KineticTrace *spectra = nullptr, *components = nullptr;
    ZMat* m = nullptr;
    {
        PMutexLock lock(kSystem.structureMutex);
        KineticTrace& oc = e->traceOC;
        // A trace that begins at 0 with a dead time of 0.5 is sampled from 0.5 to its last time.
        // Without a simulation the span ends at 0 and starts one unit before the dead time: 0.002
        // gives -0.998 to 0.
        double start = oc.cols > 0 ? oc.time[0] + Kin_genDataDeadTime : Kin_genDataDeadTime - 1;
        double end = oc.cols > 0 ? oc.time[oc.cols - 1] : 0.0;
        m = genCompositeSpectra(*e, start, end, Kin_genDataN, Kin_genDataSigma,
                                projectOptions.getI("generateSpectralDifference", 0), source, &spectra, &components);
    }
    // Any of the three results may exist without the others, so they are all deleted; deleting
    // null does nothing.
    if (!m || !spectra) {
        delete m;
        delete spectra;
        delete components;
        trace("generateSpectralData: no spectra could be made for experiment %d\n", e->id);
        return 0;
    }
    // The components and their collection, the spectra and theirs, and at most as many
    // factors of the decomposition as the matrix has rows and columns, in two collections.
    int ids = (components ? components->rows + 1 : 0) + 2 + 2 * (m->rows + m->cols + 1);
    if (repositoryRefusesIds(ids)) {
        // Nothing has been handed over yet, so the three objects are still owned here.
        delete m;
        delete spectra;
        delete components;
        return 0;
    }
    std::string used = source ? source : "";
    int ordinal = e->getMasterExperimentOrdinal(nullptr);
    if (components) {
        TraceCollection* cc = projectData.addAsCollection(components);
        cc->properties.putI("speciesSpectra", 1);
        cc->properties.putI("vsWavelength", 1);
        cc->properties.putS("optime", stamped("GenSpectra: ").c_str());
        cc->properties.putS("source", ("Components: " + used).c_str());
        cc->properties.putI("expId", e->id);
        // The stored traces are reached through the collection's ids, not through components,
        // which is deleted after this loop.
        for (size_t i = 0; i < cc->ids.size(); i++) {
            KineticTrace* t = projectData.getTraceFromId(cc->ids[i]);
            if (!t) continue;
            t->attributes.putS("name", ("comp" + std::to_string(i + 1)).c_str());
            t->attributes.putI("refConcentration", 1);
        }
        delete components;
    }
    spectra->attributes.putS("name", "vsW");
    char text[64];
    snprintf(text, sizeof text, "Generated, Sigma=%g", (double)Kin_genDataSigma);
    spectra->attributes.putS("source", text);
    // The id is needed twice: by the collection below and by the decomposition, which is told
    // which trace it came from. spectra now belongs to the repository and is not deleted here.
    int traceId = projectData.add(spectra);
    TraceCollection* c = new TraceCollection;
    c->ids.add(traceId);
    c->properties.putI("dimensions", 3);
    c->properties.putI("vsWavelength", 1);
    c->properties.putS("optime", stamped("GenSpectra: ").c_str());
    snprintf(text, sizeof text, "(generated via Exp %d*)", ordinal);
    c->properties.putS("source", text);
    c->properties.putI("plot", 1);
    c->properties.putI("expId", e->id);
    c->properties.putI("generated", 1);
    projectData.add(c);
    int idU = 0, idVt = 0;
    // Reads the matrix, so m can be deleted only afterwards.
    decompSpectraToRepo(*m, spectra->rowCoords, spectra->time, traceId, &idU, &idVt);
    // Deleting this collection later finds its SVD collections through these two ids (see
    // svdRelatedTraces).
    c->properties.putI("idU", idU);
    c->properties.putI("idVt", idVt);
    delete m;
    setSelectedCollection(c, 0);
    return 1;
}

// With create 0 this only searches, though an older project's collection still gets its key. With
// create 1 the result is not null.
TraceCollection* combinedGenerationCollection(int create) {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        if (c->properties.getI(kCombinedGenerationKey, 0)) return c;
    }
    // Projects saved before the key knew the collection by its fixed id and its name.
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        // Id and name must both match, so another collection that happens to have this id is not
        // taken.
        if (c->properties.getI("id", -1) == 10000 && c->properties.isS("name", kCombinedName)) {
            c->properties.putI(kCombinedGenerationKey, 1);
            return c;
        }
    }
    if (!create) return nullptr;
    TraceCollection* c = new TraceCollection;
    c->properties.putS("name", kCombinedName);
    c->properties.putS("source", kCombinedName);
    c->properties.putS("optime", stamped("Generated: ").c_str());
    c->properties.putD("wavelength", Kin_genDataWavelength);
    // Makes the 2D export draw this collection with lines (see exportFigure2D).
    c->properties.putI("exportDataLines", 1);
    c->properties.putI(kCombinedGenerationKey, 1);
    projectData.add(c);
    return c;
}

void clearDataForExperiment(int index) {
    // A negative index means the whole system: -1 with four experiments covers 0 to 3, while 2
    // covers just 2. In an empty system last is -1 and the loops do not run.
    int first = index < 0 ? 0 : index, last = index < 0 ? kSystem.experiments.count - 1 : index;
    if (index >= kSystem.experiments.count) return;
    int recompile = 0;
    // Held to the end of the function, so workers do not see cleared references together with a
    // model that is not compiled yet.
    PMutexLock lock(kSystem.structureMutex);
    for (int x = first; x <= last; x++) {
        KineticExperiment* master = kSystem.experiments.vec[x];
        // Series members are handled through their master, so they are skipped here.
        if (!master->isMaster()) continue;
        v2::ZTLVec<KineticExperiment*> series;
        master->getSeries(series, 0);
        int slots = observableSlotCount(master);
        for (int i = 0; i < slots; i++) {
            char key[32];
            snprintf(key, sizeof key, "obs%d-plot", i);
            // Observables whose plot flag is off in the master keep their references.
            if (!master->viewInfo.getI(key, 0)) continue;
            for (KineticExperiment* member : series) {
                TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(member);
                if (te) te->mixstepDataRefsClear(i, te->mixstepDomain);
            }
        }
        for (KineticExperiment* member : series) member->viewInfo.putS("hasObservableData", nullptr);
        TevrolExperiment* tm = dynamic_cast<TevrolExperiment*>(master);
        if (tm && master->viewInfo.getI("hasTransformedObservables", 0)) {
            tm->clearTransformedObservables();
            recompile = 1;
        }
    }
    // This second pass also reaches experiments in the range that are not masters, which the loop
    // above skipped.
    for (int x = first; x <= last; x++) kSystem.experiments.vec[x]->viewInfo.putS("hasObservableData", nullptr);
    // Compiled once after the loop, however many experiments lost transformed observables, and not
    // at all when none did.
    if (recompile) {
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_GenerateDataPanel(ZHashTable* msg) {
    int show = msg->getI("show", 0) ? 1 : 0;
    // A panel drawn anew announces its state: as the file holds it, nothing is stored.
    if (projectOptions.getI("Kin_GenerateDataPanel", 0) != show) projectOptions.putI("Kin_GenerateDataPanel", show);
    ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_GenDataPanel", experimentSelected).c_str());
    if (panel) panel->putI("hidden", !show);
    if (panel && show && experimentSelected >= 0 && experimentSelected < kSystem.experiments.count) {
        KineticExperiment* e = kSystem.experiments.vec[experimentSelected];
        // The measured list is read under its own mutex, held until the search ends.
        PMutexLock lock(e->measuredMutex);
        for (KineticTrace* t : e->measured) {
            double w = t ? t->attributes.getD("wavelength", 0.0) : 0.0;
            // The first trace with a wavelength supplies the panel's setting: 0, 340 and 280 give
            // 340. If none has one, the setting stays.
            if (w == 0.0) continue;
            Kin_genDataWavelength = (float)w;
            panel->dirty(0, 0, 0, 0);
            break;
        }
    }
    ZUI::zuiLayoutRequest++;
}

void handleKin_genDataFixedStepsize(ZHashTable* msg) {
    int val = 1;
    // A value that zMsgIntIn does not accept leaves the setting as it was.
    if (zMsgIntIn(msg, "val", 0, 1, &val)) Kin_genDataFixedStepsize = val;
}

void handleKin_GenerateData(ZHashTable*) {
    if (!selectedExperiment("Kin_GenerateData")) return;
    // Checked before any data is made, since generating changes references that a running job
    // works from.
    if (changeRefusedWhileJobRuns("Data cannot be generated until it has finished or been stopped.")) return;
    ZUI* spectral = ZUI::zuiFindByName(kinWidgetName("SpectralData", experimentSelected).c_str());
    if (spectral && spectral->getI("selected", 0)) {
        ZUI* difference = ZUI::zuiFindByName(kinWidgetName("SpectralDifference", experimentSelected).c_str());
        // Must be stored before the call, because generateSpectralData reads the option and not
        // the checkbox. A missing checkbox counts as off.
        projectOptions.putI("generateSpectralDifference", difference ? difference->getI("selected", 0) : 0);
        generateSpectralData();
    } else if (TraceCollection* c = generateConcentrationData()) {
        setSelectedCollection(c, 0);
    }
    queueGeneratedRebuild();
}

void handleKin_AddSimulationDataForExperiment(ZHashTable*) {
    if (changeRefusedWhileJobRuns("Data cannot be generated until it has finished or been stopped.")) return;
    // If the combined collection does not exist yet, room for one more id is asked for now, so
    // creating it below cannot be what overfills the repository.
    TraceCollection* made = generateConcentrationData(combinedGenerationCollection(0) ? 0 : 1);
    if (!made) return;
    // Created only after data was made; a refused generation leaves no empty collection behind.
    TraceCollection* combined = combinedGenerationCollection(1);
    {
        PMutexLock lock(projectData.mutex);
        // The ids are shared, not the data copied: the same traces are listed in their own
        // collection and in the combined one.
        for (int id : made->ids) combined->ids.add(id);
    }
    setSelectedCollection(combined, 0);
    resetDatafit(1);
    queueGeneratedRebuild();
}

void handleKin_ClearData(ZHashTable*) {
    if (!selectedExperiment("Kin_ClearData")) return;
    if (changeRefusedWhileJobRuns("An experiment's data cannot be cleared until it has finished or been stopped.")) return;
    // Takes the structure mutex itself, so it is called without it.
    clearDataForExperiment(experimentSelected);
    resetDatafit(1);
    projectOptions.putI("Kin_GenerateDataPanel", 0);
    zMsgQueue("type=Kin_ExpViewRebuild");
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
    updateDataRepositoryItemText();
}

void handleKin_SpectraFolder(ZHashTable*) {
    const char* folder = projectOptions.getS("spectraFolder", ".");
    // Starts in the stored folder, or in the current one when none is stored. The choice arrives
    // as Kin_SetSpectraFolder.
    GetFolderFromUser("Choose Spectra Folder", folder, "type=Kin_SetSpectraFolder", nullptr);
}

void handleKin_SetSpectraFolder(ZHashTable* msg) {
    std::string path = msg->getS("filespec", "");
    // An empty path is refused here too, so the folder stored earlier is kept.
    if (!isFolder(path.c_str())) {
        trace("Kin_SetSpectraFolder: '%s' is no folder; not stored\n", path.c_str());
        return;
    }
    projectOptions.putS("spectraFolder", path.c_str());
    // The text goes between single quotes in the message, so a quote in a folder name has to be
    // escaped or it would end the value early.
    std::string shown = escapeQuotes(getTail(path.c_str(), 40, 1), 1);
    std::string widget = folderWidget();
    zMsgQueue("type=ZUISet key=text val='%s' toZUI='%s'; type=ZUIDirty toZUI='%s'", shown.c_str(), widget.c_str(),
              widget.c_str());
}

void handleKin_ClearSpectra(ZHashTable*) {
    // The folder belongs to the project, so it is reset even when no experiment is selected.
    projectOptions.putS("spectraFolder", nullptr);
    KineticExperiment* e = selectedExperiment("Kin_ClearSpectra");
    if (!e) return;
    int slots = observableSlotCount(e);
    for (int i = 0; i < slots; i++) {
        char key[48];
        // One key per observable slot: "observableSpectraId0", "observableSpectraId1" and so on.
        snprintf(key, sizeof key, "observableSpectraId%d", i);
        e->viewInfo.putS(key, nullptr);
    }
    e->viewInfo.putS("hasObservableSpectra", nullptr);
    // Only display mode 3 is left, and the axes are then scaled again for mode 0; other modes stay
    // as they are.
    if (e->viewInfo.getI("plotTransformedObservables", 0) == 3) {
        e->viewInfo.putI("plotTransformedObservables", 0);
        updateAutoScaleValues(experimentSelected, 1, 1, 1);
    }
    std::string widget = folderWidget();
    zMsgQueue("type=ZUISet key=text val='%s' toZUI='%s'; type=Kin_ExpViewRebuild",
              "Choose Folder for Gaussian Definitions", widget.c_str());
    // Done after the spectra ids were reset, so the parameterization is updated from the new
    // state. Without SVD amplitudes the id is -1 and nothing is looked up.
    int amplitudes = e->viewInfo.getI("amplitudesSVD", -1);
    if (TraceCollection* c = amplitudes >= 0 ? projectData.getTraceCollectionFromId(amplitudes) : nullptr)
        updateSystemParameterizationForSVDAndSpectra(c, e);
    updateDataRepositoryItemText();
}

// cpui_experiment_conditions.cpp: the handlers of the mixing-step section's single-value
// fields (conditions, durations) and of the titration switches and profile. The recompute
// protocol simulates again afterwards; durations, which a background run reads, are
// written under the structure lock.
#include "cpui_experiment_conditions.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui_datarepo.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "pmutex.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "ztrace.h"

namespace {

// Applies single edits of a mixing step's settings to the model. The value and switch handlers
// first resolve their experiment, from the selection or from "exp" in the message, and stop with a
// trace line when it is gone. Condition values go straight into the parameter table for the
// series, durations go through the experiment under the structure lock, and switches are kept in
// viewInfo. A titration profile takes two messages: one opens the file panel, and the panel's
// answer loads the file and then files a copy in the repository. Follow-up work such as
// relabelling or a new simulation is queued as messages, not called directly.
typedef KineticParameterInfo KPI;

// Indexed by the message's "seriesType". Slot 0 is the concentration, which the condition handler
// here refuses; it keeps 1, 2 and 3 lined up with voltage, temperature and solvent concentration.
const int kConditionParamTypes[4] = {KPI::PI_INIT_COND, KPI::PI_VOLTAGE, KPI::PI_TEMPERATURE, KPI::PI_SOLVENTCONC};

const double kShortestDuration = 1e-9;

const char* const kProfilesCollection = "Titration Profiles";

// The selected experiment; null with a trace line when the selection no longer names one.
KineticExperiment* selectedExperiment(const char* type) {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) {
        trace("%s: no experiment %d is selected; ignored\n", type, experimentSelected);
        return nullptr;
    }
    return kSystem.experiments.vec[experimentSelected];
}

// The experiment "exp" names; null with a trace line when it is gone.
KineticExperiment* namedExperiment(ZHashTable* msg, const char* type) {
    int exp = msg->getI("exp", -1);
    if (exp < 0 || exp >= kSystem.experiments.count) {
        trace("%s: experiment %d no longer exists; ignored\n", type, exp);
        return nullptr;
    }
    return kSystem.experiments.vec[exp];
}

// Needs a non-null e, so callers resolve the experiment first.
int mixstepInRange(KineticExperiment* e, int mixstep, const char* type) {
    if (mixstep >= 0 && mixstep < e->mixstepCount) return 1;
    trace("%s: mixing step %d of experiment %d no longer exists; ignored\n", type, mixstep, e->getExperimentIndex());
    return 0;
}

// Stores a switch of experiment "exp"; 1 when it changed.
int storeSwitch(ZHashTable* msg, const char* key, const char* type, int& index) {
    KineticExperiment* e = namedExperiment(msg, type);
    int val = 0;
    if (!e || !zMsgIntIn(msg, "val", 0, 1, &val)) return 0;
    // A missing key counts as 0, so switching off something never switched on is no change.
    // Returning 0 here spares the caller's message and with it a needless simulation.
    if (val == attributeInt(e->viewInfo, key, 0)) return 0;
    e->viewInfo.putI(key, val);
    // Written only on the path that returns 1; callers must not use index after a 0.
    index = msg->getI("exp", -1);
    return 1;
}

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a bare "b.txt" gives ".", so the result is never
// empty.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// stat follows symbolic links, so a link to a regular file passes while a folder does not.
int isExistingFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the collection on first need, so a call can change the project. Call it once there is a
// profile to list, or an empty collection stays behind.
TraceCollection* profilesCollection() {
    if (TraceCollection* c = projectData.getTraceCollectionFromName(kProfilesCollection)) return c;
    TraceCollection* c = new TraceCollection;
    c->properties.putS("name", kProfilesCollection);
    c->properties.putS("optime", kProfilesCollection);
    c->properties.putS("source", "Imported from external files.");
    projectData.add(c);
    return c;
}

}  // namespace

std::string titrationProfileFolder() {
    return attributeText(projectOptions, "titrationProfileFolder", ".");
}

// Steps count from 0 inside and from 1 on screen: index 1 with start 2.5 reads "Mixing step 2 [
// t=2.5 ]". %g rounds the time to six significant digits.
std::string mixstepHeading(int index, double start) {
    char text[96];
    snprintf(text, sizeof text, "Mixing step %d [ t=%g ]", index + 1, start);
    return text;
}

void handleKin_VoltageOrTemperatureEdit(ZHashTable* msg) {
    const char* type = "Kin_VoltageOrTemperatureEdit";
    KineticExperiment* e = selectedExperiment(type);
    if (!e) return;
    int stype = msg->getI("seriesType", 0);
    int ms = msg->getI("ms", -1);
    if (stype < 1 || stype > 3) {
        trace("%s: seriesType %d is no condition; ignored\n", type, stype);
        return;
    }
    if (!mixstepInRange(e, ms, type)) return;
    int T = kConditionParamTypes[stype];
    double val = msg->getD("val", 0);
    KPI* pi = kSystem.paramGet(T, nullptr, experimentSelected, ms);
    // Checked before anything is written: a model without this condition leaves the whole series
    // as it was.
    if (!pi) {
        trace("%s: the model has no %s; ignored\n", type, KPI::paramTypeName(T));
        return;
    }
    pi->value = val;
    printf(">>> receive Kin_VoltageOrTemperatureEdit with oldval %g val %g\n", msg->getD("oldval", 0), val);
    v2::ZTLVec<KineticExperiment*> members;
    int k = e->getSeries(members, 1);
    // Starts at 1 because the selected experiment's own value is already written above. A member
    // that lacks the parameter is skipped and the rest still get the value.
    for (int j = 1; j < k; j++) {
        if (!members[j]) continue;
        KPI* p = kSystem.paramGet(T, nullptr, members[j]->getExperimentIndex(), ms);
        if (!p) continue;
        p->value = val;
        printf(">>> set exp%d to %g\n", j, val);
    }
    fflush(stdout);
}

void handleKin_SimulationDurationEdited(ZHashTable* msg) {
    const char* type = "Kin_SimulationDurationEdited";
    // The minimal interface's table lists every experiment: its fields name their own.
    int index = msg->has("exp") ? msg->getI("exp", -1) : experimentSelected;
    KineticExperiment* e = msg->has("exp") ? namedExperiment(msg, type) : selectedExperiment(type);
    if (!e) return;
    int mixstep = msg->getI("mixstep", -1);
    if (!mixstepInRange(e, mixstep, type)) return;
    double d = e->mixsteps[mixstep].duration;
    // Also a NaN: a step of no length cannot be integrated.
    if (!(d >= kShortestDuration)) d = kShortestDuration;
    {
        // A background titration or series run reads the master's and its members' steps.
        PMutexLock lock(kSystem.structureMutex);
        e->mixstepSetDuration(mixstep, d);
    }
    // Sent while the value is being dragged; the Kin_ExpValueEdited at the end follows in either
    // case.
    if (msg->getI("twiddle", 0)) zMsgQueue("type=Kin_ExpValueTwiddled exp=%d", index);
    if (e->mixstepCount > 1) {
        double start = 0;
        // The first step starts at 0 whatever the durations are, so headings are refreshed from
        // index 1 on. Each start is the sum of the durations before it: with durations 1 and 2.5,
        // index 1 starts at 1 and index 2 at 3.5.
        for (int i = 1; i < e->mixstepCount; i++) {
            start += e->mixsteps[i - 1].duration;
            std::string label = kinWidgetName("Kin_MixstepLabel", index, i);
            // The heading travels inside a quoted value of the message text, hence the escaping.
            zMsgQueue("type=ZUISet key=text val='%s' toZUI='%s'", escapeQuotes(mixstepHeading(i, start).c_str(), 1),
                      label.c_str());
        }
    }
    zMsgQueue("type=Kin_ExpValueEdited exp=%d", index);
}

void handleKin_IncrementalTitration(ZHashTable* msg) {
    int index = -1;
    if (storeSwitch(msg, "incrementalTitration", "Kin_IncrementalTitration", index))
        zMsgQueue("type=Kin_ModelDirty exp=%d", index);
}

void handleKin_TitrationProfile(ZHashTable* msg) {
    int index = -1;
    if (!storeSwitch(msg, "useTitrationProfile", "Kin_TitrationProfile", index)) return;
    zMsgQueue("type=Kin_ModelDirty exp=%d", index);
    // storeSwitch has already accepted "val" as 0 or 1, so reading it again here needs no check.
    zMsgQueue("type=%s toZUIGroup=titrationProfile", msg->getI("val", 0) ? "ZUIShow" : "ZUIHide");
}

// Returns without a file: the choice arrives later as Kin_SetTitrationProfile, which reads the
// path from "filespec".
void handleKin_ChooseTitrationProfile(ZHashTable*) {
    std::string folder = titrationProfileFolder();
    GetOpenFileFromUser("Choose Titration Profile", folder.c_str(), "*", "txt",
                        "type=Kin_SetTitrationProfile __countdown__=1", nullptr);
}

void handleKin_SetTitrationProfile(ZHashTable* msg) {
    const char* type = "Kin_SetTitrationProfile";
    std::string path = msg->getS("filespec", "");
    // An empty path or one that is no regular file ends here, before any option or experiment is
    // touched.
    if (path.empty() || !isExistingFile(path.c_str())) return;
    // The profile's copy in the repository, and the collection that lists such copies.
    if (repositoryRefusesIds(projectData.getTraceCollectionFromName(kProfilesCollection) ? 1 : 2)) return;
    // Stored before the load, so the next panel opens in this folder even when the file is
    // refused.
    projectOptions.putS("titrationProfileFolder", folderOf(path).c_str());
    KineticExperiment* e = selectedExperiment(type);
    // The cast of a null pointer is null, so this one test covers both a lost selection and an
    // experiment of another type.
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    if (!te) return;
    // The loader takes a non-const char pointer, so it gets its own zero-terminated copy and path
    // stays intact for the uses below.
    std::vector<char> writable(path.begin(), path.end());
    writable.push_back(0);
    if (!te->loadTitrationProfile(writable.data())) {
        statusLineAdd("Titration profile not loaded: " + path + " " + te->titrationProfileRefusal);
        return;
    }
    // Recorded only after a successful load; a refused file leaves the stored path unchanged.
    te->viewInfo.putS("titrationProfile", path.c_str());
    std::string widget = kinWidgetName("TitrationProfile", experimentSelected);
    std::string shown = escapeQuotes(getTail(path.c_str(), 28, 1), 1);
    zMsgQueue("type=ZUISet key=text val='%s' toZUI='%s'; type=ZUIDirty toZUI='%s'", shown.c_str(), widget.c_str(),
              widget.c_str());
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);

    // Fetched after the load has succeeded, so a refused file adds no collection to the project.
    TraceCollection* profiles = profilesCollection();
    KineticTrace* copy = new KineticTrace;
    copy->copy(te->titrationProfile);
    // The trace must be added first: the collection refers to it by the id that this call returns.
    int id = projectData.add(copy);
    {
        // The lock covers just the change of the id list and is released before the list update is
        // queued.
        PMutexLock lock(projectData.mutex);
        profiles->ids.add(id);
    }
    zMsgQueue("type=Kin_UpdateProjectDataList");
}

// Reads nothing from the message; its whole effect is to request the simulation.
void handleKin_ObsConstantEdited(ZHashTable*) {
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

// ui_zuilist_data_msgs.cpp: the repository list's message handlers: the rebuild after
// every repository change, the kind filters, clicks on rows, the residual weighting of
// the selected traces, the paired SVD vectors, the data of the selected experiment and
// the raw-data fitting panel.
#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

namespace {

// Answers the repository list's messages, each handler tied to its message name by the
// registrations at the end. Changes to what is listed go through removing the list, creating it
// again and laying out the plots, while clicks and toggles work on the list that stands. Clicks
// set the selected collection and the preview ids in the selected experiment's viewInfo, and the
// weighting handler later reads the selection back through getRepoSelection. Handlers check their
// message values before changing project data, so a refused value leaves the data as it was.
const int kWeightings = 7;  // normalizeType 0 "None" to 6 "MaxData"

// Null when no such widget exists or it is not a ZUIList, so each caller tests the result.
ZUIList* dataList() { return dynamic_cast<ZUIList*>(ZUI::zuiFindByName("dataList")); }

KineticExperiment* selectedExperiment() {
    // The index can lie outside the vector, for instance when there are no experiments; callers
    // then get null.
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

void setWidgetText(const char* name, const char* text) {
    if (ZUI* z = ZUI::zuiFindByName(name)) {
        z->putS("text", text);
        z->dirty(0, 0, 0, 0);
    }
}

void rebuildList(int scroll) {
    viewDataRemove();
    viewDataCreate(scroll);
    plotsLayout();
}

}  // namespace

void handleKin_UpdateProjectDataList(ZHashTable* msg) {
    int scroll = 0;  // pixels; a million is some 25,000 rows, beyond any real list
    // Checked before anything is removed, so a refused message leaves the present list standing.
    if (!zMsgIntIn(msg, "listScroll", 0, 1000000, &scroll)) return;
    viewDataRemove();
    // With no experiments left, the experiment view is rebuilt too, between removing the data list
    // and creating it again.
    if (kSystem.experiments.count == 0) {
        viewExperimentsRemove();
        viewExperimentsCreate();
    }
    viewDataCreate(scroll);
    plotsLayout();
}

void handleKin_repoFilter(ZHashTable* msg) {
    int kind = -1, show = -1;  // both must be given
    if (!zMsgIntIn(msg, "datatype", 0, kDataTypeCount - 1, &kind) || !zMsgIntIn(msg, "show", 0, 1, &show)) return;
    const char* option = dataRepositoryFilterNames[kind];
    // An option never stored reads as -1, which equals neither 0 nor 1, so the first message for
    // it always stores and rebuilds. Afterwards a repeated value costs no rebuild.
    int current = projectOptions.has(option) ? projectOptions.getI(option, 1) : -1;
    if (show == current) return;
    projectOptions.putI(option, show);
    rebuildList(0);
}

void handleKin_updateDataRepoButtons(ZHashTable*) { updateViewDataButtons(); }

void handleDataItemClick(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    // Cleared before the row is looked up, so a click whose row cannot be found still ends the
    // earlier preview. At most one of the two ids is set again below.
    if (e) {
        e->viewInfo.putS("choosingCollectionId", nullptr);
        e->viewInfo.putS("choosingTraceId", nullptr);
    }
    ListItem* row = dataListRowFromMsg(msg, "listItem");
    if (!row) return;
    int preview = msg->getI("experimentPreview", 0);
    // userTag tells what userItem points to: 0 a TraceCollection, 1 a KineticTrace. The casts rest
    // on this, and rows with other tags are ignored.
    if (row->userTag == 0) {
        TraceCollection* c = (TraceCollection*)row->userItem;
        // Choosing the collection as a whole drops the highlight left by an earlier click on one
        // of its traces.
        c->properties.putS("highlightTraceId", nullptr);
        setSelectedCollection(c, 0);
        if (preview && e) e->viewInfo.putI("choosingCollectionId", c->properties.getI("id", 0));
    } else if (row->userTag == 1) {
        KineticTrace* t = (KineticTrace*)row->userItem;
        ListItem* parent = row->getParent();
        // The parent is cast only when its tag marks a collection; otherwise the trace can still
        // be previewed, but no collection is selected.
        TraceCollection* c = parent && parent->userTag == 0 ? (TraceCollection*)parent->userItem : nullptr;
        int id = t->attributes.getI("id", -1);
        if (c) c->properties.putI("highlightTraceId", id);
        if (preview && e) e->viewInfo.putI("choosingTraceId", id);
        // Selected last, when highlightTraceId already names the clicked trace.
        if (c) setSelectedCollection(c, 0);
    }
}

// The traces of the selected row: every trace of a collection row, or the trace of a trace row.
static std::vector<KineticTrace*> selectedTraces() {
    std::vector<KineticTrace*> out;
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    // Kind 1 is a trace row, kind 0 a collection row. Without a selection the result is empty, and
    // ids that name no trace are left out.
    if (kind == 1 && row) {
        out.push_back((KineticTrace*)row->userItem);
    } else if (kind == 0 && c) {
        for (int id : c->ids)
            if (KineticTrace* t = projectData.getTraceFromId(id)) out.push_back(t);
    }
    return out;
}

void handleKin_FitNormalizeTypeForTrace(ZHashTable* msg) {
    int ntype = msg->getI("ntype", 0);
    // Valid values are 0 to 6; 7 is already refused.
    if (ntype < 0 || ntype >= kWeightings) {
        trace("Kin_FitNormalizeTypeForTrace: no weighting %d; ignored\n", ntype);
        return;
    }
    for (KineticTrace* t : selectedTraces()) {
        // Traces already weighted this way cause no recomputation: for traces at 0, 2, 2 and ntype
        // 2, only the first is changed and queues the two messages.
        if (t->attributes.getI("sigmaNormalizeTypeForFit", 0) == ntype) continue;
        t->attributes.putI("sigmaNormalizeTypeForFit", ntype);
        kSystem.measuredRefsId(t->attributes.getI("id", -1), 1);
        zMsgQueue("type=Kin_UpdateChi2Computation __countdown__=1");
        zMsgQueue("type=Kin_ModelDirty exp=-2");
    }
    // The options act as one choice: the panel shows the one just made.
    updateRepoSigmaDetailUI();
}

void handleKin_SVDVectorToggle(ZHashTable* msg) {
    TraceCollection* c = projectData.getTraceCollectionFromId(msg->getI("parentId", -1));
    if (!c) return;
    int partnerId = -1;
    // The two halves of an SVD name each other: the basis collection holds its partner's id in
    // "idU", the amplitudes in "idVt". Any other collection has no partner, and only the item
    // texts are refreshed.
    if (c->properties.getI("spectralBasisSVD", 0)) partnerId = c->properties.getI("idU", -1);
    else if (c->properties.getI("spectralAmplitudesSVD", 0)) partnerId = c->properties.getI("idVt", -1);
    TraceCollection* partner = partnerId >= 0 ? projectData.getTraceCollectionFromId(partnerId) : nullptr;
    int index = msg->getI("index", -1), val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    // Vectors pair by position, so index 2 here sets the plot flag of the partner's third trace.
    // The partner may hold fewer, hence the check against its own size. The flag of the vector in
    // parentId is not touched here.
    if (partner && index >= 0 && index < (int)partner->ids.size()) {
        if (KineticTrace* t = projectData.getTraceFromId(partner->ids[(size_t)index])) {
            dataListFlagSet(t->attributes, "plot", val);
        }
        if (ZUIList* list = dataList()) list->dirty(0, 0, 0, 0);
    }
    updateDataRepositoryItemText();
}

// The first repository trace the experiment's data references name, in mixing-step order
// and slot order; null when none does.
static KineticTrace* firstReferencedTrace(KineticExperiment* e) {
    int slots = experimentSlotCount(e);
    for (int m = 0; m < e->mixstepCount; m++) {
        ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = e->mixsteps[m].dataRefs;
        // Both limits are needed, as a mixing step may hold fewer references than the experiment
        // has slots.
        for (int s = 0; s < slots && s < refs.count; s++) {
            if (!refs.vec[s] || refs.vec[s]->dataId < 0) continue;
            return projectData.getTraceFromId(refs.vec[s]->dataId);
        }
    }
    return nullptr;
}

void handleKin_SelectRawDataUsedByActiveExperiment(ZHashTable*) {
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    KineticTrace* t = firstReferencedTrace(e);
    v2::ZTLVec<TraceCollection*> owners;
    // owners[0] is read only after this call has reported an owner. A trace listed by several
    // collections selects the first one returned.
    if (!t || !projectData.getCollectionsFromTrace(t, owners)) return;
    if (ZUIList* list = dataList()) list->setSelectedUserItem(owners[0], 1);
    setSelectedCollection(owners[0], 0);
}

void handleKin_ShowRawDataFitting(ZHashTable* msg) {
    ZUI* panel = ZUI::zuiFindByName("rawDataFittingPanel");
    if (!panel) return;
    int hidden = 0;
    // "set" takes precedence over "toggle", and with neither the panel is shown. set=0 hides it;
    // toggle on a visible panel gives hidden = 1.
    if (msg->has("set")) hidden = msg->getI("set", 0) == 0;
    else if (msg->has("toggle")) hidden = !panel->hidden;
    // Refused before any widget changes, because closing clears repoSystem below, which must not
    // happen while a repository fit is busy.
    if (hidden && repoFit.busy) {
        zuiMessageBox("Fit Running",
                      "The repository fit is still running.  Stop it before closing the raw data fitting panel.", 1);
        return;
    }
    panel->putI("hidden", hidden);
    ZUI* button = ZUI::zuiFindByName("repoFit");
    if (hidden) {
        if (button) {
            button->putS("text", "aFit");
            button->putI("selected", 0);
        }
        // Closing discards the fit: the system, the result widgets and the title all go, so the
        // panel reopens without the old results.
        repoSystem.clear();
        if (ZUI* results = ZUI::zuiFindByName("rd_fitResultsContainer_analytic")) results->killChildren();
        setWidgetText("rd_fitResultTitle", "");
    } else {
        if (button) {
            button->putS("text", "Back");
            button->putI("selected", 1);
        }
        zMsgQueue("type=ZUISet key=selected val=0 toZUI=rd_showAnalyticFitStatus");
    }
    if (button) button->dirty(0, 0, 0, 0);
    // Queued on opening as well as closing, so the result actions start hidden either way.
    zMsgQueue("type=ZUIHide toZUIGroup=rd_fitResultActions");
}

namespace {

// The string must equal the "type=" that senders queue: the handlers are found by name.
// "dataItemClick", for one, is also queued when a row drag starts, with experimentPreview saying
// whether the data can be previewed.
ZMsgRegister registerUpdateProjectDataList("Kin_UpdateProjectDataList", handleKin_UpdateProjectDataList);
ZMsgRegister registerRepoFilter("Kin_repoFilter", handleKin_repoFilter);
ZMsgRegister registerUpdateDataRepoButtons("Kin_updateDataRepoButtons", handleKin_updateDataRepoButtons);
ZMsgRegister registerDataItemClick("dataItemClick", handleDataItemClick);
ZMsgRegister registerFitNormalizeTypeForTrace("Kin_FitNormalizeTypeForTrace", handleKin_FitNormalizeTypeForTrace);
ZMsgRegister registerSVDVectorToggle("Kin_SVDVectorToggle", handleKin_SVDVectorToggle);
ZMsgRegister registerSelectRawData("Kin_SelectRawDataUsedByActiveExperiment",
                                   handleKin_SelectRawDataUsedByActiveExperiment);
ZMsgRegister registerShowRawDataFitting("Kin_ShowRawDataFitting", handleKin_ShowRawDataFitting);


}  // namespace

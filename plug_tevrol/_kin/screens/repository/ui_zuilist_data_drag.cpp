// ui_zuilist_data_drag.cpp: dragging a repository row onto an experiment observable: the
// preview of the dragged data in the selected experiment's plot while the drag lasts, and
// the drop, which becomes an assignment ("Kin_AssignData").
//
// The drop message names its source by the framework's drag id; the source row panel
// carries the row's item id and the list's generation, which travel on from there.
#include "_kin.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

namespace {

KineticExperiment* selectedExperiment() {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

// No preview of spectra against wavelength: the experiment plot runs against time.
int previewable(ListItem* row) {
    ListItem* owner = row->userTag == 0 ? row : row->getParent();
    if (!owner || owner->userTag != 0) return 1;
    return !((TraceCollection*)owner->userItem)->properties.getI("vsWavelength", 0);
}

// The row a drag source names, as a message would: its item id and the list's generation.
ListItem* rowOfSource(ZUI* source, const char* type) {
    ZHashTable named(16);
    named.putS("type", type);
    named.putS("listItem", source->getS("dragEmitObject", ""));
    if (source->has("listGeneration")) named.putI("listGeneration", source->getI("listGeneration", -1));
    return dataListRowFromMsg(&named, "listItem");
}

}  // namespace

void handleKin_RepoDataDragInitHandler(ZHashTable* msg) {
    ZUI* source = ZUI::zuiFindByName(msg->getS("fromZUI", ""));
    if (!source) return;
    ListItem* row = rowOfSource(source, "Kin_RepoDataDragInitHandler");
    if (!row) return;
    zMsgQueue("type=dataItemClick listItem=%d listGeneration=%d experimentPreview=%d", row->itemId,
              row->list->generation, previewable(row));
}

void handleKin_RepoDataDragAcceptHandler(ZHashTable* msg) {
    ZUI* target = ZUI::zuiFindByName(msg->getS("zuiAccept", ""));
    ZUI* from = ZUI::zuiFindByName(msg->getS("fromZUI", ""));
    if (!target || !from) return;
    ZUI* source = ZUI::dragSourceById(msg->getI("dragAcceptObject", 0));
    if (!source || source != from) {
        trace("Kin_RepoDataDragAcceptHandler: the dragged row is gone; ignored\n");
        return;
    }
    ListItem* row = rowOfSource(source, "Kin_RepoDataDragAcceptHandler");
    if (row) {
        zMsgQueue("type=Kin_AssignData experimentIndex=%d observableIndex=%d listitem=%d listGeneration=%d",
                  experimentSelected, target->getI("observableIndex", 0), row->itemId, row->list->generation);
    }
    zMsgQueue("type=Kin_ClearDataPreview");
}

void handleKin_RepoDataDragEndHandler(ZHashTable*) { zMsgQueue("type=Kin_ClearDataPreview"); }

void handleKin_ClearDataPreview(ZHashTable*) {
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    e->viewInfo.putS("choosingTraceId", nullptr);
    e->viewInfo.putS("choosingCollectionId", nullptr);
}

namespace {

ZMsgRegister registerDragInit("Kin_RepoDataDragInitHandler", handleKin_RepoDataDragInitHandler);
ZMsgRegister registerDragAccept("Kin_RepoDataDragAcceptHandler", handleKin_RepoDataDragAcceptHandler);
ZMsgRegister registerDragEnd("Kin_RepoDataDragEndHandler", handleKin_RepoDataDragEndHandler);
ZMsgRegister registerClearDataPreview("Kin_ClearDataPreview", handleKin_ClearDataPreview);


}  // namespace

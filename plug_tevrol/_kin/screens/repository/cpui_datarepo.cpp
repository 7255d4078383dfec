// cpui_datarepo.cpp: the repository commands' registration, the list docked or floating,
// the collection that follows another, the observable labels after data changed, and
// the default name of an export.
#include "cpui_datarepo.h"

#include <string>

#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "main.h"
#include "zfilespec.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

namespace {

ZMsgRegister registerDetachRepo("Kin_DetachRepo", handleKin_DetachRepo);
ZMsgRegister registerAssignSigma("Kin_AssignSigma", handleKin_AssignSigma);
ZMsgRegister registerRepoSVDSelfModel("Kin_RepoSVDSelfModel", handleKin_RepoSVDSelfModel);
ZMsgRegister registerSpectraSelfModelComplete("Kin_SpectraSelfModelComplete", handleKin_SpectraSelfModelComplete);
ZMsgRegister registerDeleteRawData("Kin_DeleteRawData", handleKin_DeleteRawData);
ZMsgRegister registerEditImportData("Kin_EditImportData", handleKin_EditImportData);
ZMsgRegister registerExportData("Kin_ExportData", handleKin_ExportData);
ZMsgRegister registerExportDataChooseFile("Kin_ExportDataChooseFile", handleKin_ExportDataChooseFile);
ZMsgRegister registerExportDataWithFilename("Kin_ExportDataWithFilename", handleKin_ExportDataWithFilename);

// The list's forced height while it floats; 0 when it had none.
int forceHeight = 0;

}  // namespace

// The button's text is the state: a leading '>' means the list is docked and this click floats it,
// anything else docks it again. Both branches must therefore rewrite the text.
void handleKin_DetachRepo(ZHashTable*) {
    ZUI* button = ZUI::zuiFindByName("detachRepo");
    ZUI* list = ZUI::zuiFindByName("dataList");
    ZUI* fixed = ZUI::zuiFindByName("fixedDataRepoPanel");
    ZUI* floating = ZUI::zuiFindByName("floatingDataRepoPanel");
    ZUI* dialog = ZUI::zuiFindByName("floatingDataRepoDlg");
    // All five widgets are looked up before anything changes, so a missing one leaves the screen
    // as it was instead of half moved.
    if (!button || !list || !fixed || !floating || !dialog) return;
    if (button->getS("text", "")[0] == '>') {
        button->putS("text", "<");
        fixed->putI("hidden", 1);
        // Must be read before the next line overwrites it with 400. A list without a forced height
        // gives 0, which the docking branch takes as "had none".
        forceHeight = list->getI("layout_forceH", 0);
        list->putI("layout_forceH", 400);
        list->attachTo(floating);
        dialog->putI("hidden", 0);
    } else {
        fixed->putI("hidden", 0);
        button->putS("text", ">");
        // A list forced to 250 before floating gets 250 back; a saved 0 is not written as a
        // height.
        if (forceHeight) list->putI("layout_forceH", forceHeight);
        else list->putS("layout_forceH", nullptr);
        list->attachTo(fixed);
        dialog->putI("hidden", 1);
    }
    ZUI::layoutRequest();
}

// Returns 0 silently when the ids fit; otherwise tells the user and returns 1, on which the caller
// has to stop, as nothing here blocks the adding itself.
int repositoryRefusesIds(int ids) {
    if (projectData.roomFor(ids)) return 0;
    trace("repository: no room for %d more ids (next %d, bound %d); nothing added\n", ids, projectData.nextId,
          ProjectData::kIdLimit);
    zuiMessageBox("Data Repository Full", repositoryFullText(ids).c_str(), 0);
    return 1;
}

// Follows the stored order and does not wrap: null for the last collection and for one that is not
// in the data. Stopping at i + 1 < count keeps the access to the following element in range.
TraceCollection* getNextTraceCollection(ProjectData& data, TraceCollection* c) {
    for (int i = 0; i + 1 < data.collections.count; i++)
        if (data.collections.vec[i] == c) return data.collections.vec[i + 1];
    return nullptr;
}

// Follows the rows as listed and wraps round: with A, B, C shown, B gives C, while C or a
// collection not listed gives A. A lone row gives itself, and null comes back only without a list
// or a matching row.
TraceCollection* getNextDisplayedTraceCollection(ZUIList* list, TraceCollection* c) {
    if (!list) return nullptr;
    TraceCollection* first = nullptr;
    int passed = 0;
    for (int i = 0; i < list->items.count; i++) {
        ListItem* row = list->items.vec[i];
        // Only a row tagged 0 has its userItem read as a TraceCollection, so this test has to stay
        // ahead of the cast.
        if (row->userTag != 0) continue;
        TraceCollection* rc = (TraceCollection*)row->userItem;
        if (!first) first = rc;
        // Tested before the comparison below, so that the row returned is the one after c and not
        // c itself.
        if (passed) return rc;
        if (rc == c) passed = 1;
    }
    return first;
}

// Relabels the existing check boxes in place, finding each by its experiment and slot index; other
// kinds of experiment and slots without a widget are passed over.
void updateObservablesUI() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        if (!te) continue;
        int slots = observableSlotCount(te);
        for (int j = 0; j < slots; j++) {
            ZUI* check = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentObservablesCheck", i, j).c_str());
            if (!check) continue;
            // observableLabel needs these two as arguments; only its text is used here.
            int hasData = 0, hasSpectrum = 0;
            check->putS("text", observableLabel(te, j, hasData, hasSpectrum).c_str());
        }
        ZUI::layoutRequest();
    }
}


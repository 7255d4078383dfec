// cpui_datarepo_selfmodel.cpp: the spectral self-model of a selected SVD basis, started
// on a pool worker, and its results published in the repository when the worker is done:
// one collection of component spectra and one of their amplitudes, under an empty
// collection that stands for the result, replacing the previous self-model's.
//
// The work record is the one global g_SpectraInfo. Only one self-model is requested at a
// time: a second request is refused until the completion message was handled, so the
// record is never refilled while a worker searches or before its result was read. The
// completion message's number is not read: text that names an address could be forged.
#include <cstdio>
#include <ctime>
#include <string>

#include "_kin.h"
#include "cpui_datarepo.h"
#include "kin_spectra_selfmodel.h"
#include "kin_thread2.h"
#include "kin_util.h"
#include "ui_colors.h"
#include "ui_zuilist_data.h"
#include "ui_zuilist_data_collections.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// Set from the request until its completion message was handled; main thread only.
int selfModelRequested = 0;

// Running and idle as the DuvAvovi compute buttons show them: white text on either keeps
// a contrast of 4.5:1, where the grey and light red it had read as disabled.
void buttonColor(unsigned color) {
    zMsgQueue("type=ZUISet key=buttonColor val=0x%08X toZUI=repoSVDSelfModel", color);
}

}  // namespace

int selfModelPending() { return selfModelRequested; }

void handleKin_RepoSVDSelfModel(ZHashTable*) {
    if (selfModelRequested) {
        zuiMessageBox("Self Model Running",
                      "A spectral self-model is still running.  Wait until it has finished before starting another.");
        return;
    }
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    if (c && c->properties.getI("spectralBasisSVD", 0)) {
        int id = c->properties.getI("id", -1), idU = c->properties.getI("idU", -1);
        if (id >= 0 && idU >= 0) {
            if (SpectraInfo* si = prepareSpectraForSelfModel(id, idU)) {
                si->spectraOriginalId = collectionIdOfTraceKey(*c, "vsWavelenId");
                selfModelRequested = 1;
                TP_REQUEST_spectraModel(si);
            }
        }
    }
    buttonColor(KIN_STOP_BUTTON_COLOR);
    // Nothing started: the button shows it at once.
    if (!selfModelRequested) buttonColor(KIN_IDLE_BUTTON_COLOR);
}

void handleKin_SpectraSelfModelComplete(ZHashTable*) {
    if (!selfModelRequested) {
        trace("Kin_SpectraSelfModelComplete without a self-model request; ignored\n");
        return;
    }
    selfModelRequested = 0;
    SpectraInfo& si = g_SpectraInfo;
    buttonColor(KIN_IDLE_BUTTON_COLOR);
    if (!si.spectra || !si.concentrations || !si.wavelengths || !si.times) {
        trace("spectral self-model: the search produced no result\n");
        zuiMessageBox("Self Model Failed", "The spectral self-model produced no result.");
        return;
    }
    v2::ZTLVec<KineticTrace*> spectra, concentrations;
    ZMatToKineticTraceVec(*si.spectra, si.wavelengths, spectra, 0);
    ZMatToKineticTraceVec(*si.concentrations, si.times, concentrations, 1);
    // The results collection and its trace, then each kind's traces and their collection;
    // a refusal keeps the previous results.
    if (repositoryRefusesIds(2 + (int)spectra.count + 1 + (int)concentrations.count + 1)) {
        for (KineticTrace* t : spectra) delete t;
        for (KineticTrace* t : concentrations) delete t;
        return;
    }
    removeSpectraFitResultsFromRepo(1, 0);

    TraceCollection* result = projectData.createDummyCollection();
    result->properties.putI("spectraFitResults", 1);
    result->properties.putI("selfModel", 1);
    result->properties.putI("spectraOriginalId", si.spectraOriginalId);
    result->properties.putU("spectraFitUTC", (unsigned)time(nullptr));
    std::string source = std::string("SVDModel Results ") + zTimeGetLocalTimeStringNumeric(0, '.');
    result->properties.putS("source", source.c_str());
    std::string optime = zTimeGetLocalTimeStringNumeric(0, 0);
    result->properties.putS("op", optime.c_str());
    int fitId = result->properties.getI("id", -1);
    addComponentSpectraToRepo(spectra, optime.c_str(), "SVDModel: Components", fitId)->properties.putI("selfModel", 1);
    addComponentConcsToRepo(concentrations, optime.c_str(), "SVDModel: Amplitudes", fitId)->properties.putI("selfModel", 1);
    zMsgQueue("type=Kin_UpdateProjectDataList; type=Kin_RepoAutoscale");
}

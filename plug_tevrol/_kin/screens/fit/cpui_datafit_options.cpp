// cpui_datafit_options.cpp: the fit options of the data-fit section. The handlers only store
// the settings; a fit takes them when it is requested.
#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_loadsave.h"
#include "kin_test.h"
#include "kin_tuning.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// The four levmar options by "which", with their check boxes.
int* const kLevmarOptions[] = {&Kin_fitLevmarBox, &Kin_fitLevmarLn, &Kin_fitLevmarCycle, &Kin_fitLevmarLinear};
const char* const kLevmarChecks[] = {"levmarBox", "levmarLn", "levmarCycle", "levmarLinear"};
const int kLevmarCount = 4;

void setLevmarOption(int which, int val) {
    *kLevmarOptions[which] = val;
    zMsgQueue("type=ZUISet toZUI=%s key=selected val=%d", kLevmarChecks[which], val);
}

// A spectral switch stores its value when it differs (the first message always does).
// A check drawn anew announces its state: the value the record reads already (dflt when
// the key is absent) stores nothing, so that a shown panel changes nothing a save writes.
void storeSwitch(const char* key, ZHashTable* msg, int dflt) {
    int val = 0;
    if (zMsgIntIn(msg, "val", 0, 1, &val) && globalFit.properties.getI(key, dflt) != val)
        globalFit.properties.putI(key, val);
}

}  // namespace

void handleKin_FitNormalize(ZHashTable* msg) {
    int normalize = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &normalize)) return;
    int force = !normalize;
    if (globalFit.forceNormalizeType == force) return;
    globalFit.forceNormalizeType = force;
    globalFit.normalizeType = ntNone;
    zMsgQueue("type=Kin_UpdateChi2Computation");
    zMsgQueue("type=Kin_ModelDirty exp=-2");
}

void handleKin_FitSpectraComponentsPerExperiment(ZHashTable* msg) {
    storeSwitch("fitSpectraComponentsPerExperiment", msg, 0);
}

void handleKin_FitSpectraAllowNegativeAbsorbance(ZHashTable* msg) {
    storeSwitch("fitSpectraAllowNegativeAbsorbance", msg, 1);
}

void handleKin_FitSpectraTotal3D(ZHashTable* msg) { storeSwitch("fitSpectraTotal3D", msg, 0); }

void handleKin_FitUseLevmar(ZHashTable* msg) {
    // A self-test run keeps the fitter its configuration chose.
    int val = 0;
    if (gAutotest || !zMsgIntIn(msg, "val", 0, 1, &val) || val == Kin_fitWhichFitter) return;
    Kin_fitWhichFitter = val;
    zMsgQueue("type=%s toZUI=rateBoundariesDisplay", val ? "ZUIShow" : "ZUIHide");
    // The rates table with its boundary columns belongs to the model panels.
    if (projectOptions.getI("rateBoundariesDisplay", 0)) zMsgQueue("type=Kin_ExpViewRebuild");
}

void handleKin_FitLevmarOption(ZHashTable* msg) {
    if (gAutotest) return;
    int which = msg->getI("which", 0);
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (which < 0 || which >= kLevmarCount) {
        trace("Kin_FitLevmarOption: option %d does not exist; ignored\n", which);
        return;
    }
    if (*kLevmarOptions[which] == val) return;
    setLevmarOption(which, val);
    if (val) {
        // Log, cycle or path need box; cycle or path also need log.
        for (int i = which; i >= 0; i--)
            if (i <= 1) setLevmarOption(i, 1);
    } else if (which <= 1) {
        for (int i = which; i < kLevmarCount; i++) setLevmarOption(i, 0);
    }
    if (!Kin_fitLevmarCycle && !Kin_fitLevmarLinear) setLevmarOption(1, 0);
}

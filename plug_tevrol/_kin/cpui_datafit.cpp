// cpui_datafit.cpp: the fit panel's refit count and revert stack.
#include "cpui_datafit.h"

#include "_kin.h"

int gRefitCount = 0;
int gModelParamsDirty = 0;
ZTLPVec<ZHashTable> revertToParamsStack;

void revertToParamsStackPush(int fitSpectra, unsigned fitUTC) {
    ZHashTable* snapshot = new ZHashTable(64);
    kSystem.saveParameterInfo(*snapshot);
    snapshot->putI("fitSpectra", fitSpectra);
    snapshot->putU("fitUTC", fitUTC);
    revertToParamsStack.add(snapshot);
    gModelParamsDirty = 0;
}

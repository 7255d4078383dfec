// cpui_model.cpp: the model panel's record of linked parameters.
#include "cpui_model.h"

#include "_kin.h"

ZHashTable parameterLinkInfo(64);

void saveGroupParameters() {
    parameterLinkInfo.clear();
    for (auto& p : kSystem.paramInfo) {
        // Rate constants and their dependence coefficients are the records tied to a
        // reaction; group 1 marks the rates consuming "pH", which are not links.
        if (p.reaction < 0 || p.group < 2) continue;
        ParameterLinkRecord r = {p.group, p.value};
        parameterLinkInfo.putB(p.name, &r, (int)sizeof r);
    }
}

// cpui_model.h: the model panel's record of linked parameters.
#pragma once

#include "zhashtable.h"

// One linked parameter as recorded: its link group and its value at the time.
struct ParameterLinkRecord {
    int group;
    double value;
};

// Parameter name -> ParameterLinkRecord (raw bytes) of every rate constant and rate
// coefficient in a link group (group 2 or more).
extern ZHashTable parameterLinkInfo;

// Rebuilds parameterLinkInfo from kSystem.
void saveGroupParameters();

class ZUI;

// Empties panel and builds the rate constants table in it, its widget names ending in
// suffix (0 main interface, 1 minimal interface); returns its number of text lines.
int linkedReactionRatesTableCreate(ZUI* panel, int suffix);

// cpui_experiment.cpp: the experiment editor (not built yet: the containers stay empty).
#include "cpui_experiment.h"

void viewExperimentsCreate() {}
void viewExperimentsRemove() {}

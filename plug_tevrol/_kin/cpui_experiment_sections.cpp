// cpui_experiment_sections.cpp: the later sections of an experiment's panel in the
// experiment editor. They build nothing yet: the editor's order of sections is fixed by
// its builder, which calls each of them in turn.
#include "cpui_experiment.h"

void mixstepSectionCreate(KineticExperiment*, int, ZUI*) {}

void simulationToolPanelsCreate(KineticExperiment*, int, ZUI*) {}

void observablesSectionCreate(KineticExperiment*, int, ZUI*) {}

ZUI* createExperimentPlotUI(KineticExperiment*, int, int, int) { return nullptr; }

// cpui_experiment.h: the experiment editor: the tab row of master experiments, the
// selected experiment's panel and one plot panel per master, all built in code.
#pragma once

// Builds the whole editor into the containers the screen file provides.
void viewExperimentsCreate();
// Kills the editor's widgets and collects them, so their names are free at once.
void viewExperimentsRemove();

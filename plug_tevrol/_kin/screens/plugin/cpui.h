// cpui.h: the model panels: the rebuild of the panels made from the model (every
// structural edit and every project load clears and creates them), the transfer of the
// model's and the options' state into the screen file's fixed widgets, the control
// panel's scroll and the value style toggles. Main thread only.
#pragma once

// Stores the section toggles into the project options and removes every panel built
// from the model.
void clearModelUI();
// Builds the panels from the model, syncs the fixed widgets and selects an experiment.
void createModelUI();
// Sets the fixed widgets from the model and the options.
void syncUIToModelState();
// Hides the plug-in's dialogs that show model state.
void hideDialogs();
// Scrolls "kinZUIScrollable" so that the named widget's top comes to rest just below the
// project container, or as near as the panel's range allows. With out given, stores the
// scroll distance there instead and scrolls nothing. 0 when the widget does not exist.
int zuiControlPanelTop(const char* name, int* out = nullptr);

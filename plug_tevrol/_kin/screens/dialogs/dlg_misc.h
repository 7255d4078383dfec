// dlg_misc.h: small dialogs of the plug-in: the message box any thread may ask for, the
// minimal interface (a floating panel with the rate constants, the observable constants
// and the mixing-step durations, shown instead of the full interface) with its table of
// mixing-step durations, the colour picker and the tutorial's choice to skip it.
// Main thread only, except kinMessageBoxQueue.
#pragma once

#include <string>

class ZUI;

// Opens the colour picker dialog "kinColorPicker" of the layout file titled title,
// starting at color (packed 0xRRGGBBAA). pickMsg is queued on every pick with the
// colour's "r", "g", "b" and "a" (0..1) appended; cancel puts color back (queueing
// pickMsg with it) and closes; reset picks resetColor. Nothing without the dialog.
void pickColor(const char* title, const char* pickMsg, int color, int resetColor);

// Queues "Kin_MessageBox" with title and text as they stand, whatever quotes, ";" or
// "key=" they hold and however long they are: the message travels as a table, never as
// a text to be split. Callable from any thread (worker reports).
void kinMessageBoxQueue(const char* title, const char* text, int errColor);

// The minimal interface's tables show the model's rates, constants and steps: whatever
// frees them removes the tables first (clearModelUI) and rebuilds them, while the
// minimal interface is shown, from the model that replaced them (createModelUI).
void minimalInterfaceTablesRemove();
void minimalInterfaceTablesRebuild();

// The label of a mixing step in the reaction-times table: the experiment's name without
// a trailing series letter, and " Step n" (n from 1) when the experiment has more than
// one step. No length limit.
std::string reactionTimesLabel(const char* experimentName, int step, int stepCount);

// Rebuilds the mixing-step duration table in panel (label, field per step, for every
// master experiment) and returns its number of lines: 1 + the steps listed.
int reactionTimesTableCreate(ZUI* panel);

// Grows (n > 0) or shrinks the minimal interface "kinMinimalUI" by n lines of 15.2.
void adjustMinimalUIHeightByLines(int n);

// Height of the minimal interface for tables of these line counts (rates, observable
// constants, reaction times): (lines + 5) x 17.
double minimalUIHeight(int rateLines, int constantLines, int timeLines);

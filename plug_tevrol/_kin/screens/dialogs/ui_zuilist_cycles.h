// ui_zuilist_cycles.h: the thermodynamic cycles dialog "cyclesDlg": the candidate cycles
// of the model in the list "cyclesList", picking them by hand or automatically, reversing
// and rotating one, and saving the picked set into kSystemCycles; the mechanism graph
// colours the picked cycles and highlights the selected one. Main thread only.
//
// The dialog edits a working copy. Reversing or rotating a cycle works on a list of the
// dialog's own, so a cancelled dialog leaves kSystemCycles as it was. The copy shares the
// model's graph and lists: when they are freed (a clear, a new search) the dialog closes.
#pragma once

#include <string>

#include "kin_thermocycle.h"

class ZUIList;
struct ListItem;
class ZUI;

// The dialog's working copy; replaced at every opening.
extern ThermodynamicCycles* g_pTC;

// Drops the working copy and its rows and closes the dialog; the model's panels call it
// before they free the model.
void cyclesDialogClose();
void cyclesListPopulate(ThermodynamicCycles* set, int scrollY, ZHashTableList* select);
// A candidate's row: its check box, the colour tag of a picked cycle, and its text followed
// by its product (cycleProduct), a gap from the tag.
ZUI* cycleListZuiCreate(ZUIList* list, ListItem* row, ZUI* content);
// The product of the live model's rate constants around the cycle: each step's forward
// constant over its backward one, a constant of 0 counted as 1e-15.
double cycleProduct(ZHashTableList& cycle);
// Marks every edge of the mechanism graph with the number of its picked cycle.
void viewGraphUpdateCycles();
// n = -1: highlights cycle alone (none when null); else marks its edges with "cycle" = n.
void viewGraphCycleMark(ZHashTableList* cycle, int n);
// The picked cycles as "thermoCyclesReactionText": "\nPATH:\n" and one reaction a line each.
std::string thermoCyclesSavedText(ThermodynamicCycles& set);

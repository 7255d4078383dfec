// cpui_field_source.h: the lookups through which the number fields show model values.
// A field keeps the ids of what it shows (experiment id, mixing step, parameter type and
// place, path, analytic parameter name) and finds the value afresh whenever it is drawn
// or edited: a rebuilt or freed model never leaves a field holding an address into it,
// and a field whose value has gone shows "-" and takes no edits. Main thread only.
#pragma once

struct KineticParameterInfo;
class KineticExperiment;
class ZUI;

// The record p of the live model's parameter table, named by its type, its experiment's
// id, its mixing step and its place among the records of those three. A record that is
// not in the table (a scratch copy) is shown as the value it has now and edits only the
// field.
void fieldShowParam(ZUI* field, const KineticParameterInfo& p);
// The duration (dilution 0) or dilution (dilution 1) of step of experiment e.
void fieldShowMixstep(ZUI* field, KineticExperiment* e, int step, int dilution);
// The target product of path constraint i.
void fieldShowPathTarget(ZUI* field, int i);
// The starting value of the analytic fit parameter name of the repository (repo 1) or
// experiment (repo 0) side.
void fieldShowAnalyticGuess(ZUI* field, int repo, const char* name);

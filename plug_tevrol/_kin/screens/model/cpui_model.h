// cpui_model.h: the model panel's record of linked parameters.
#pragma once

#include <string>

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
struct KineticParameterInfo;

// ---------------------------------------------------------------------------
// Rate constants table and link groups (cpui_model_rates.cpp)
// ---------------------------------------------------------------------------

// The link selector's states: 0 free, 1 fixed, 2..27 the user groups. A group outside
// them (100 and above, given by the model to labelled pairs) shows as state 0.
const int LINK_SELECTOR_STATES = 28;
// The state a selector shows for a link group.
int linkSelectorState(int group);

// Empties panel and builds the rates table of kSystem into it, widget names ending in
// suffix (0 the main interface, 1 the minimal one); returns its number of text lines, 0
// when the model is not valid.
int linkedReactionRatesTableCreate(ZUI* panel, int suffix);
// The number field of the rate tables: a double shown to 3 significant digits, 90 wide.
ZUI* rateNumberField(ZUI* parent, const std::string& name);
// Where one six-cell row of the rates table goes: parent, made a six-column table.
ZUI* createRateSubpanel(ZUI* parent);
// Fills a row with the upper (upper 1) or lower boundaries of the forward and reverse
// constants (directional indices, -1 for none); nothing when both are -1.
void createRateBoundariesUI(ZUI* row, int upper, int forward, int reverse, int suffix);
// The boundary key of directional reaction r: "k+1U", "k-3L".
std::string rateBoundaryKey(int r, int upper);
// Shows the stored boundaries of rate constant r in the visible table's fields.
void updateBoundaryUIForRate(int r);
// Shows the pKa of p's reaction in the visible table when the reaction involves "pH".
void updatepKaForpHReactions(KineticParameterInfo* p);
// pKa of a pH pair from its consuming and producing rate constants.
double pKaFromRates(double consuming, double producing);
// The producing rate constant that gives pKa with the consuming one.
double producingRateFromPKa(double consuming, double pKa);
// Scales the other members of name's link group by newValue / oldValue; an old value of
// 0 restores them to their recorded values and scales by the recorded value instead.
// No ratio is applied when the old value is still 0 (or the ratio is not finite).
void updateGroupParameterValues(const char* name, double oldValue, double newValue);

// ---------------------------------------------------------------------------
// Rate dependency table (cpui_model_ratedep.cpp)
// ---------------------------------------------------------------------------

// Rebuilds the rate dependency table in the panel named panelName and shows or hides it
// and the options panel; returns its number of lines.
int rateDependencyTableCreate(const char* panelName, const char* optionsName);
// With a dependence type set, gives both coefficients of every reaction the link group of
// the reaction's rate constant.
void setCoefGroupsFromRateGroups();
// The coefficient the table shows and edits for a directional reaction: the second record
// of its pair of kind (a PI_..._COEF type); null when the model has none.
KineticParameterInfo* rateDependCoefficient(int reaction, int kind);

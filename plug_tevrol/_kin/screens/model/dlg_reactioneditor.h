// dlg_reactioneditor.h: the reaction editor dialog "editReactionDlg". The user writes the
// mechanism of kSystem as text, validated on every change; applying it rebuilds the model
// and keeps every value whose reaction, species or experiment still exists. The same dialog
// edits the free-energy and path-constraint reaction sets, and its status line reports the
// export and import of the rate table. Main thread only.
//
// Sections:
//   Mechanism     - open, validate, apply, cancel (dlg_reactioneditor.cpp)
//   Reaction sets - free-energy and path-constraint sets (dlg_reactioneditor_sets.cpp)
//   Rate table    - the tab-separated table of rate constants (dlg_reactioneditor_rates.cpp)
#pragma once

#include <string>
#include <vector>

class KineticSystem;
class ZHashTable;

// ---------------------------------------------------------------------------
// Mechanism
// ---------------------------------------------------------------------------

// Directional reactions a mechanism may hold (500 pairs); more are refused.
const int REACTION_EDITOR_MAX_REACTIONS = 1000;

// Blanks the validation line, gives the editor the keyboard focus and shows
// "editReactionDlg" modal (once: a second opening does not stack it again).
void editReactionsStandardInitAndShow();
// Takes the dialog out of the modal state (when it holds it) and hides it.
void editReactionsClose();

// What the validation of a mechanism text found.
struct MechanismCheck {
    int result = 0;         // the parser's: 1 complete, 0 incomplete or empty, -1 syntax error
    int species = 0;        // species of the parsed text
    int pairs = 0;          // reaction pairs of the parsed text
    int linkedCount = 0;    // copies of the repeated block, 0 without the shorthand
    std::string why;        // the parser's line and reason when it refused the text
    std::string caseClash;  // a new species named like another but for case, said as a warning
    int sameSides = 0;      // a reaction with the same species on both sides ("A = A"): refused
    // 1 when the text may be applied: complete and not too many reactions.
    int valid() const { return result == 1 && pairs * 2 <= REACTION_EDITOR_MAX_REACTIONS; }
};
// The first reaction of parsed whose two sides hold the same species, in words; "" when none.
std::string reactionWithSameSides(KineticSystem& parsed);
// Parses text into scratch (which must be empty) and reports what it holds.
MechanismCheck mechanismCheck(const char* text, KineticSystem& scratch);
// The validation line's text and colour for a check ("Syntax Error", "yellow", ...).
std::string mechanismCheckText(const MechanismCheck& c);
const char* mechanismCheckColor(const MechanismCheck& c);
// The last species of parsed that is not in model and whose name equals another species
// of either but for case, as the warning line ("\"d\" differs from \"D\" only by case");
// "" when none. Such names make two species, which a slip of the shift key rarely means.
std::string speciesCaseClash(KineticSystem& parsed, KineticSystem& model);
// The editor's validation line: the check's text, and under it the parser's line and reason
// for a syntax error.
std::string mechanismCheckLine(const MechanismCheck& c);

// Queues the editor "reactionText"'s new text (as a table: any length, any quotes).
void editReactionsEditorText(const std::string& text);
// Sets the editor "reactionText" to text and queues its validation with changedType
// ("Kin_ReactionsChanged" or "Kin_FreeEnergyReactionsChanged"). Both travel as tables, so
// a text of any length and with any quotes arrives as it is.
void editReactionsSetText(const std::string& text, const char* changedType);

void handleKin_EditReaction(ZHashTable* msg);
void handleKin_ReactionsChanged(ZHashTable* msg);
void handleKin_ReactionsUpdate(ZHashTable* msg);
void handleKin_ReactionsCancel(ZHashTable* msg);

namespace impl {
// Sets the status line "BatchReactionEditStatus" (when present) to text, in "darkGreenText"
// when ok, else "darkRedText".
void updateReactionStatus(const char* text, int ok);
// 1 when a and b are equal once every white-space character is removed from both.
int isSameReaction(const char* a, const char* b);
}  // namespace impl

// ---------------------------------------------------------------------------
// Reaction sets
// ---------------------------------------------------------------------------

// What the validation of a reaction set found: the mechanism check of the whole set plus
// the text of the first reaction the model lacks ("" when all match).
struct ReactionSetCheck {
    MechanismCheck mechanism;
    std::string unmatched;
    int valid() const { return mechanism.valid() && unmatched.empty(); }
};
// Parses a set against model: every "PATH:" line starts a path of its own.
ReactionSetCheck reactionSetCheck(const char* text, KineticSystem& model);
std::string reactionSetCheckText(const ReactionSetCheck& c);

void handleKin_SetFreeEnergyReactions(ZHashTable* msg);
void handleKin_SetPathConstraintReactions(ZHashTable* msg);
void handleKin_FreeEnergyReactionsCopy(ZHashTable* msg);
void handleKin_FreeEnergyReactionsChanged(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Rate table
// ---------------------------------------------------------------------------

using RateTableRows = std::vector<std::vector<std::string>>;

// The header and one row per reaction pair: the reaction's text and both rate constants,
// each as the shortest text that reads back equal ("nan" when a constant is missing). A
// reaction text that starts with "#", the table's comment character, gets a blank before it.
RateTableRows rateTableRows(KineticSystem& sys);

// The outcome of reading a rate table into a model.
struct RateTableImport {
    int ok = 0;               // 1: every pair set
    std::string status;       // the status line's text
    std::vector<double> rates;  // the new value of every directional reaction, when ok
};
// Checks the rows of a table read from a file (comments, short lines and the header
// skipped as the format says) against sys's reactions and values, and on success gives
// every new rate. Nothing is changed: the caller applies all the rates or none.
RateTableImport rateTableRead(KineticSystem& sys, const RateTableRows& rows);

void handleKin_ExportReactionsTSVOpen(ZHashTable* msg);
void handleKin_ImportReactionsTSVOpen(ZHashTable* msg);
void handleKin_ExportReactionsTSVSelected(ZHashTable* msg);
void handleKin_ImportReactionsTSVSelected(ZHashTable* msg);

// dlg_reactioneditor_sets.cpp: the free-energy and path-constraint reaction sets in the
// reaction editor: opening the dialog on a set, copying the whole mechanism into it, and
// validating a set against the reactions of the live model. Accepting a set is handled by
// the free-energy profile and by the path constraints.
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "dlg_reactioneditor.h"
#include "kin_ui_gate.h"
#include "zmsg.h"
#include "zui.h"

namespace {

std::string viewText(const char* key) {
    // The text is copied while the lock is held, so nothing of the table's own string is used
    // after unlock(). A missing key reads as "", which openOnSet() takes as "no set stored yet".
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS(key, nullptr, nullptr, nullptr, 1);
    std::string text = v ? v : "";
    kSystem.viewInfo.unlock();
    return text;
}

// The paths of a set: the pieces between "PATH:" markers. A reaction may stand in several
// paths, so each is parsed on its own; the marker itself is no reaction and no species.
std::vector<std::string> setPieces(const std::string& text) {
    // "PATH:\nA = B\nPATH:\nB = C" gives three pieces: "", "\nA = B\n" and "\nB = C". A text
    // without a marker comes back whole as one piece, so the result is never empty, but its pieces
    // may be blank and the caller has to skip those.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find("PATH:", start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        // Steps over the five characters of "PATH:", so the next search cannot find the same
        // marker again.
        start = at + 5;
    }
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

void openOnSet(const char* key, const char* title, const char* acceptMsg) {
    std::string text = viewText(key);
    // A set that was never stored starts as one path holding the whole mechanism.
    if (text.empty()) text = "PATH:\n" + viewText("reactionText");
    editReactionsSetText(text, "Kin_FreeEnergyReactionsChanged");
    if (ZUI* t = ZUI::zuiFindByName("editReactionDlgTitle")) t->putS("text", title);
    // The dialog is shared with the mechanism editor, so its accept button and its change message
    // are pointed at the set here. Each widget may be absent and is then passed over.
    if (ZUI* b = ZUI::zuiFindByName("reactionUpdateButton")) {
        b->putS("sendMsg", acceptMsg);
        b->putS("text", "Accept");
    }
    if (ZUI* b = ZUI::zuiFindByName("reactionCopyButton")) b->putI("hidden", 0);
    if (ZUI* edit = ZUI::zuiFindByName("reactionText")) {
        edit->putS("sendMsgOnChange", "type=Kin_FreeEnergyReactionsChanged");
    }
}

void queueSet(const char* widget, const char* key, const char* val) {
    // Built as a table because val can be a reaction's text, whose blanks and "=" would be read as
    // further fields in a "key=value" message string.
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "ZUISet");
    m->putS("key", key);
    m->putS("val", val);
    m->putS("toZUI", widget);
    zMsgQueue(m);
}

}  // namespace

// Each non-blank path is parsed into a fresh system and the findings are merged: the worst parse
// result, the distinct species, the sum of the pairs and the first reaction that model lacks.
ReactionSetCheck reactionSetCheck(const char* text, KineticSystem& model) {
    ReactionSetCheck c;
    std::set<std::string> species;
    int any = 0;
    // Starts as complete, and paths can only lower it; a text with no path at all is set to 0
    // after the loop.
    c.mechanism.result = 1;
    for (const std::string& piece : setPieces(text ? text : "")) {
        if (blank(piece)) continue;
        any = 1;
        KineticSystem parsed;
        MechanismCheck m = mechanismCheck(piece.c_str(), parsed);
        if (m.result != 1) {
            // A syntax error anywhere outweighs an incomplete path.
            if (c.mechanism.result != -1) c.mechanism.result = m.result;
            continue;
        }
        // The set counts a species shared by several paths once, while pairs are summed per path.
        // With "A = B", "B = C" in one path and "A = B" in another, species is 3 and pairs is 3,
        // and it is this sum that valid() holds against the limit.
        for (int i = 0; i < parsed.reagentCount(); i++) species.insert(parsed.reagents.vec[i]);
        c.mechanism.pairs += m.pairs;
        // Only the first mismatch is reported, but later paths are still parsed for their syntax
        // and counts.
        if (!c.unmatched.empty()) continue;
        ZTLVec<int> indices;
        int first = findUnmatchedReactions(model, parsed, indices);
        if (first >= 0) c.unmatched = parsed.reactionGetString(first, 1);
    }
    if (!any) c.mechanism.result = 0;
    c.mechanism.species = (int)species.size();
    // An earlier path may have left a mismatch before a later one failed to parse; the parse
    // result is then what gets reported.
    if (c.mechanism.result != 1) c.unmatched.clear();
    return c;
}

std::string reactionSetCheckText(const ReactionSetCheck& c) {
    if (c.mechanism.result == 1 && !c.unmatched.empty()) return "Error: " + c.unmatched;
    return mechanismCheckText(c.mechanism);
}

void handleKin_SetFreeEnergyReactions(ZHashTable*) {
    if (changeRefusedWhileJobRuns("The free energy reactions cannot be edited until it has ended.")) return;
    openOnSet("freeEnergyReactionText", "Edit Free Energy Reactions", "type=Kin_FreeEnergyReactionsUpdate");
    zMsgQueue("type=ZUIOrderAbove toMove=editReactionDlg reference=kinFreeEnergyDialog __countdown__=1");
    editReactionsStandardInitAndShow();
}

void handleKin_SetPathConstraintReactions(ZHashTable*) {
    if (changeRefusedWhileJobRuns("The equilibrium constraint reactions cannot be edited until it has ended.")) return;
    openOnSet("pathConstraintsReactionText", "Edit Equilibrium Constraint Reactions",
              "type=Kin_PathConstraintReactionsUpdate");
    editReactionsStandardInitAndShow();
}

void handleKin_FreeEnergyReactionsCopy(ZHashTable*) {
    std::string mechanism = viewText("reactionText");
    // The editor gets the marker and the validation message does not. Both give the same check,
    // since the piece before the marker is blank and skipped.
    editReactionsEditorText("PATH:\n" + mechanism);
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "Kin_FreeEnergyReactionsChanged");
    m->putS("text", mechanism.c_str());
    zMsgQueue(m);
    zMsgQueue("type=ZUITakeFocus toZUI=reactionText");
}

void handleKin_FreeEnergyReactionsChanged(ZHashTable* msg) {
    const char* text = msg->getS("text", "");
    // An empty text leaves the validation line and the button as they were.
    if (!*text) return;
    ReactionSetCheck c = reactionSetCheck(text, kSystem);
    queueSet("reactionParseErrorText", "text", reactionSetCheckText(c).c_str());
    // White covers a set still being typed as well as a valid one. Yellow is left for a syntax
    // error, a reaction the model lacks, or a complete set with more than 500 pairs.
    int white = c.mechanism.result == 0 || c.valid();
    queueSet("reactionParseErrorText", "textColor", white ? "white" : "yellow");
    if (c.mechanism.result == 1 && c.unmatched.empty()) zMsgQueue("type=ZUILayout");
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=reactionUpdateButton", c.valid() ? 0 : 1);
}

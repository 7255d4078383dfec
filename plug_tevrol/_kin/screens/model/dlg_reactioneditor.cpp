// dlg_reactioneditor.cpp: the mechanism in the reaction editor dialog: opening it on the
// model's text, validating every change, applying the text to kSystem (values follow their
// reactions, species and experiments by key) and cancelling; the status-line helpers the
// rate table uses; and the registrations of every message the dialog handles.
#include "dlg_reactioneditor.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "kin_loadsave.h"
#include "kin_ui_gate.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_modelview.h"

namespace {

const char* const kDialog = "editReactionDlg";

// A viewInfo text read whole under the table's lock; "" when absent.
std::string viewText(KineticSystem& sys, const char* key) {
    sys.viewInfo.lock();
    const char* v = sys.viewInfo.getS(key, nullptr, nullptr, nullptr, 1);
    std::string text = v ? v : "";
    sys.viewInfo.unlock();
    return text;
}

// "ZUISet" as a table: a value of any length and with any quotes reaches the widget as it is.
void queueSet(const char* widget, const char* key, const char* val) {
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "ZUISet");
    m->putS("key", key);
    m->putS("val", val);
    m->putS("toZUI", widget);
    zMsgQueue(m);
}

int dialogHoldsModal(ZUI* d) {
    for (int i = 0; i < ZUI::modalStackTop; i++) {
        if (ZUI::modalStack[i] == d) return 1;
    }
    return 0;
}

// The text that applying reads: the editor's own, never a validation that may still wait.
std::string editorText() {
    ZUI* edit = ZUI::zuiFindByName("reactionText");
    return edit ? std::string(edit->getS("text", "")) : std::string();
}

void showCheck(const MechanismCheck& c) {
    queueSet("reactionParseErrorText", "text", mechanismCheckLine(c).c_str());
    queueSet("reactionParseErrorText", "textColor", mechanismCheckColor(c));
    // The line may have grown or lost the reason beneath it.
    zMsgQueue("type=ZUILayout");
}

// Copies the parser's record of the text into the live model; a missing key is removed, as
// the parser leaves it when it reads the text again at the next open.
void copyMechanismKeys(KineticSystem& from, KineticSystem& to) {
    std::string reactionText = viewText(from, "reactionText");
    to.viewInfo.putS("reactionText", reactionText.c_str());
    for (const char* key : {"preprocessedLinkedReactionCount", "preprocessedLinkedReactionStride"}) {
        if (from.viewInfo.has(key)) to.viewInfo.putI(key, from.viewInfo.getI(key, 0));
        else to.viewInfo.putS(key, nullptr);
    }
    if (from.viewInfo.has("preprocessReactionsInputText")) {
        std::string input = viewText(from, "preprocessReactionsInputText");
        to.viewInfo.putS("preprocessReactionsInputText", input.c_str());
    } else {
        to.viewInfo.putS("preprocessReactionsInputText", nullptr);
    }
}

// Replaces kSystem's reactions and species by the parsed ones; every value whose key still
// exists is kept. Simulations see either the old model or the new one, never a mixture.
void replaceMechanism(KineticSystem& parsed) {
    PMutexLock lock(kSystem.structureMutex);
    ZHashTable snapshot(64);
    kSystem.saveParameterInfo(snapshot);
    kSystem.reactions.copy(parsed.reactions);
    kSystem.reagentsSet(parsed.reagents);
    copyMechanismKeys(parsed, kSystem);
    kSystem.allocParameterInfo(&snapshot);
    kSystem.compile();
}

}  // namespace

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

MechanismCheck mechanismCheck(const char* text, KineticSystem& scratch) {
    MechanismCheck c;
    c.result = scratch.reactionsAddByFullText(text ? text : "");
    if (c.result == -1) c.why = scratch.mechanismError;
    if (c.result == 1) {
        std::string same = reactionWithSameSides(scratch);
        if (!same.empty()) {
            c.result = -1;
            c.sameSides = 1;
            c.why = same;
            return c;
        }
    }
    if (c.result == 1) {
        c.species = scratch.reagentCount();
        c.pairs = scratch.reactionCount() / 2;
        c.linkedCount = scratch.viewInfo.getI("preprocessedLinkedReactionCount", 0);
    }
    return c;
}

std::string reactionWithSameSides(KineticSystem& parsed) {
    auto name = [&](int i) { return i >= 0 && i < parsed.reagentCount() && parsed.reagents.vec[i] ? parsed.reagents.vec[i] : "?"; };
    auto side = [&](int a, int b) {
        std::string t = name(a);
        if (b >= 0) t += std::string(" + ") + name(b);
        return t;
    };
    for (int i = 0; i < (int)parsed.reactions.count; i += 2) {
        const KineticSystem::Reaction& r = parsed.reactions[(size_t)i];
        int in0 = std::min(r.in0, r.in1), in1 = std::max(r.in0, r.in1);
        int out0 = std::min(r.out0, r.out1), out1 = std::max(r.out0, r.out1);
        if (in0 != out0 || in1 != out1) continue;
        return "Reaction " + std::to_string(i / 2 + 1) + ", \"" + side(r.in0, r.in1) + " = " + side(r.out0, r.out1) +
               "\", has the same species on both sides: it changes nothing.";
    }
    return "";
}

std::string mechanismCheckText(const MechanismCheck& c) {
    char text[96];
    if (c.sameSides) return "Reaction Refused";
    if (c.result == 0) return "Mechanism Incomplete";
    if (c.result != 1) return "Syntax Error";
    if (!c.valid()) {
        snprintf(text, sizeof text, "Error: Too many reactions (%d)", c.pairs);
        return text;
    }
    snprintf(text, sizeof text, "Reactants: %d Reactions: %d", c.species, c.pairs);
    return text;
}

std::string mechanismCheckLine(const MechanismCheck& c) {
    std::string line = mechanismCheckText(c);
    if (c.result == -1 && !c.why.empty()) line += "\n" + c.why;
    if (c.valid() && !c.caseClash.empty()) line += "\n" + c.caseClash;
    return line;
}

std::string speciesCaseClash(KineticSystem& parsed, KineticSystem& model) {
    auto sameButCase = [](const char* a, const char* b) { return strcasecmp(a, b) == 0 && strcmp(a, b) != 0; };
    // From the end: of two new names, the later one is the likelier slip.
    for (int i = parsed.reagentCount() - 1; i >= 0; i--) {
        const char* name = parsed.reagents.vec[i];
        if (!name || model.reagentFindByName(name) >= 0) continue;
        const char* other = nullptr;
        for (int j = 0; j < model.reagentCount() && !other; j++)
            if (model.reagents.vec[j] && sameButCase(name, model.reagents.vec[j])) other = model.reagents.vec[j];
        for (int j = 0; j < parsed.reagentCount() && !other; j++)
            if (j != i && parsed.reagents.vec[j] && sameButCase(name, parsed.reagents.vec[j])) other = parsed.reagents.vec[j];
        if (other) return "\"" + std::string(name) + "\" differs from \"" + other + "\" only by case";
    }
    return "";
}

const char* mechanismCheckColor(const MechanismCheck& c) {
    if (c.valid() && !c.caseClash.empty()) return "yellow";
    return c.result == 0 || c.valid() ? "white" : "yellow";
}

// ---------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------

void editReactionsStandardInitAndShow() {
    ZUI* d = ZUI::zuiFindByName(kDialog);
    zassert(d && "editReactionDlg is declared by the layout file");
    if (ZUI* line = ZUI::zuiFindByName("reactionParseErrorText")) line->putS("text", std::string(35, ' ').c_str());
    // The rate table's last note told of an earlier opening (the model's reactions while the
    // free-energy set is opened now): it is not shown as if of this one.
    impl::updateReactionStatus("", 1);
    zMsgQueue("type=ZUITakeFocus toZUI=reactionText");
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=editReactionDlg __countdown__=1");
    // Opened again while open (a second click queued before the first opened it): the
    // dialog holds the modal state once, so that one close gives it back.
    if (!dialogHoldsModal(d)) d->modal(1);
}

void editReactionsClose() {
    ZUI* d = ZUI::zuiFindByName(kDialog);
    zassert(d && "editReactionDlg is declared by the layout file");
    // Closed under another dialog (a box opened above it), it leaves the modal stack from
    // where it stands: kept there, it would gate the window once that box is gone.
    if (dialogHoldsModal(d)) d->modal(0);
    d->putI("hidden", 1);
    d->dirty(0, 0, 0, 0);
}

void editReactionsEditorText(const std::string& text) {
    // The field's own message: a plain "text" property would leave its line table stale.
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "ZUITextEditor_SetText");
    m->putS("text", text.c_str());
    m->putS("toZUI", "reactionText");
    zMsgQueue(m);
}

void editReactionsSetText(const std::string& text, const char* changedType) {
    editReactionsEditorText(text);
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", changedType);
    m->putS("text", text.c_str());
    zMsgQueue(m);
}

void handleKin_EditReaction(ZHashTable*) {
    if (changeRefusedWhileJobRuns("Reactions cannot be edited until it has ended.")) return;
    if (ZUI* title = ZUI::zuiFindByName("editReactionDlgTitle")) title->putS("text", "Edit Reaction");
    if (ZUI* b = ZUI::zuiFindByName("reactionUpdateButton")) {
        b->putS("sendMsg", "type=Kin_ReactionsUpdate");
        b->putS("text", "Create");
    }
    if (ZUI* b = ZUI::zuiFindByName("reactionCopyButton")) b->putI("hidden", 1);
    if (ZUI* edit = ZUI::zuiFindByName("reactionText")) edit->putS("sendMsgOnChange", "type=Kin_ReactionsChanged");
    std::string text = kSystem.viewInfo.has("preprocessReactionsInputText")
                           ? viewText(kSystem, "preprocessReactionsInputText")
                           : viewText(kSystem, "reactionText");
    editReactionsSetText(text, "Kin_ReactionsChanged");
    // Remembered by species name: the layout queued after applying puts every species the
    // new mechanism keeps back where the user had moved it.
    if (auto* view = dynamic_cast<ZUIModelView*>(ZUI::zuiFindByName("Kin_ModelViewFS"))) view->saveNodePosByName();
    editReactionsStandardInitAndShow();
}

void handleKin_ReactionsChanged(ZHashTable* msg) {
    const char* text = msg->getS("text", "");
    if (!*text) return;
    KineticSystem scratch;
    MechanismCheck c = mechanismCheck(text, scratch);
    if (c.valid()) c.caseClash = speciesCaseClash(scratch, kSystem);
    showCheck(c);
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=reactionUpdateButton", c.valid() ? 0 : 1);
    if (c.result == 0 || (c.result == 1 && !c.valid())) return;
    zMsgQueue("type=ZUISet toZUI=modelRepeatReactionUI key=disabled val=%d", c.linkedCount ? 0 : 1);
}

void handleKin_ReactionsUpdate(ZHashTable*) {
    std::string text = editorText();
    KineticSystem parsed;
    MechanismCheck c = mechanismCheck(text.c_str(), parsed);
    if (c.result == 0) {
        editReactionsClose();
        return;
    }
    // The click may come in the same frame as the key that broke the text, before the
    // button was disabled: the text is checked here, and a refused one stays in the editor.
    if (!c.valid()) {
        trace("Kin_ReactionsUpdate: %s; the model is unchanged\n", mechanismCheckText(c).c_str());
        showCheck(c);
        zMsgQueue("type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton");
        return;
    }
    if (changeRefusedWhileJobRuns("The mechanism cannot be changed until it has finished or been stopped."))
        return;
    clearModelUI();
    replaceMechanism(parsed);
    modelValid = 1;
    // A series whose species is gone went with it: the selection must still name a master.
    if (experimentSelected >= kSystem.experiments.count) experimentSelected = -1;
    createModelUI();
    saveGroupParameters();
    // Without "text" the path constraints are read again from the stored set, so they
    // survive every mechanism edit that keeps their reactions.
    zMsgQueue("type=Kin_UpdateThermodynamicCyclesForSystem modelEdit=1");
    zMsgQueue("type=Kin_UpdateEQPathsForSystem");
    zMsgQueue("type=Kin_ModelDirty exp=-1");
    zMsgQueue("type=Kin_ModelLayoutDefault restore=1 __countdown__=1");
    editReactionsClose();
}

void handleKin_ReactionsCancel(ZHashTable*) { editReactionsClose(); }

// ---------------------------------------------------------------------------
// Status line helpers
// ---------------------------------------------------------------------------

namespace impl {

// The rate table is exported and imported from the reaction editor and from the batch
// edit dialog; both show the outcome.
void updateReactionStatus(const char* text, int ok) {
    for (const char* name : {"BatchReactionEditStatus", "batchEditDialogStatus"}) {
        ZUI* status = ZUI::zuiFindByName(name);
        if (!status) continue;
        status->putS("text", text ? text : "");
        status->putS("textColor", ok ? "darkGreenText" : "darkRedText");
        status->dirty(0, 0, 0, 0);
    }
    zMsgQueue("type=ZUILayout");
}

int isSameReaction(const char* a, const char* b) {
    auto next = [](const char*& p) {
        while (*p && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) p++;
    };
    a = a ? a : "";
    b = b ? b : "";
    for (;;) {
        next(a);
        next(b);
        if (*a != *b) return 0;
        if (!*a) return 1;
        a++;
        b++;
    }
}

}  // namespace impl

// ---------------------------------------------------------------------------
// Registrations
// ---------------------------------------------------------------------------

namespace {
ZMsgRegister registerEditReaction("Kin_EditReaction", handleKin_EditReaction);
ZMsgRegister registerReactionsChanged("Kin_ReactionsChanged", handleKin_ReactionsChanged);
ZMsgRegister registerReactionsUpdate("Kin_ReactionsUpdate", handleKin_ReactionsUpdate);
ZMsgRegister registerReactionsCancel("Kin_ReactionsCancel", handleKin_ReactionsCancel);
ZMsgRegister registerSetFreeEnergy("Kin_SetFreeEnergyReactions", handleKin_SetFreeEnergyReactions);
ZMsgRegister registerSetPathConstraint("Kin_SetPathConstraintReactions", handleKin_SetPathConstraintReactions);
ZMsgRegister registerFreeEnergyCopy("Kin_FreeEnergyReactionsCopy", handleKin_FreeEnergyReactionsCopy);
ZMsgRegister registerFreeEnergyChanged("Kin_FreeEnergyReactionsChanged", handleKin_FreeEnergyReactionsChanged);
ZMsgRegister registerExportOpen("Kin_ExportReactionsTSVOpen", handleKin_ExportReactionsTSVOpen);
ZMsgRegister registerImportOpen("Kin_ImportReactionsTSVOpen", handleKin_ImportReactionsTSVOpen);
ZMsgRegister registerExportSelected("Kin_ExportReactionsTSVSelected", handleKin_ExportReactionsTSVSelected);
ZMsgRegister registerImportSelected("Kin_ImportReactionsTSVSelected", handleKin_ImportReactionsTSVSelected);
}  // namespace

// zui_dialog.cpp: dialogs and message boxes. A dialog is a copy of a frame the
// main layout file keeps under "root" with the caller's controls put in its
// panel; opening only queues a message, so any thread may ask for one, and the
// answer comes back as the messages the caller handed to the buttons.
#include <cstdio>
#include <cstring>
#include <string>

#include "pmutex.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zstr.h"
#include "ztrace.h"
#include "zui.h"
#include "zuipluginview.h"

int dialogsOpen = 0;

namespace {

// Message-box texts longer than this are cut so that the init message stays a
// message the queue takes.
const size_t MSGBOX_TEXT_MAX = 2046;
// Marks a dialog counted in dialogsOpen, so that it is counted down once only.
const char* const COUNTED = "_dialogCounted";
// Marks a dialog whose close queued its end.
const char* const DYING = "_dialogDying";
// Pixels each further open dialog is shifted right by.
const int CASCADE = 20;

// A button text: the default when none is given, absent when it is empty.
void putButtonText(ZHashTable* m, const char* key, const char* text, const char* dflt) {
    if (!text) m->putS(key, dflt);
    else if (*text) m->putS(key, text);
}

std::string quotedName(ZUI* z) { return escapeQuotes(z->name ? z->name : "", 1); }

// The close message of a button, followed by the caller's own message.
std::string closeText(ZUI* dialog, const char* callerMsg) {
    std::string s = "type=zuiDialogClose die=1 dialogName='" + quotedName(dialog) + "'";
    if (callerMsg) s += std::string(";") + callerMsg;
    return s;
}

ZUI* descendant(ZUI* dialog, const char* local) {
    return ZUI::zuiFindByName((std::string(dialog->name) + "/" + local).c_str());
}

void countOpen(ZUI* dialog) {
    if (dialog->getI(COUNTED, 0)) return;
    dialog->ZHashTable::putI(COUNTED, 1);
    dialogsOpen++;
}

void countClosed(ZUI* dialog) {
    if (!dialog->getI(COUNTED, 0)) return;
    dialog->ZHashTable::putI(COUNTED, 0);
    dialogsOpen--;
}

// Text cut below the limit, never inside a UTF-8 sequence.
std::string boxText(const char* text) {
    std::string s = text ? text : "";
    if (s.size() <= MSGBOX_TEXT_MAX) return s;
    size_t n = MSGBOX_TEXT_MAX;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
    trace("zuiMessageBox: text of %d characters cut to %d\n", (int)s.size(), (int)n);
    return s.substr(0, n);
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

// A button measures its label with its key's name in at most 254 characters; a longer
// text from the message is not taken, and the button keeps its usual word.
const size_t kButtonTextMax = 190;

std::string buttonText(ZHashTable* msg, const char* key, const char* usual) {
    std::string text = msg->getS(key, "");
    if (text.size() <= kButtonTextMax) return text;
    trace("%s: %s of %d characters is longer than a button takes (%d); \"%s\" shown\n", msg->getS("type", ""), key,
          (int)text.size(), (int)kButtonTextMax, usual);
    return usual;
}

void setupButtons(ZUI* dialog, ZHashTable* msg) {
    if (ZUI* title = descendant(dialog, "dlgTitle")) title->putS("text", msg->getS("title", ""));
    if (ZUI* ok = descendant(dialog, "dlgOK")) {
        ok->putS("text", buttonText(msg, "dlgOKText", "OK").c_str());
        ok->putS("sendMsg", closeText(dialog, msg->getS("okMsg")).c_str());
    }
    if (ZUI* cancel = descendant(dialog, "dlgCancel")) {
        cancel->putS("text", buttonText(msg, "dlgCancelText", "Cancel").c_str());
        cancel->hidden = !msg->has("cancelMsg");
        cancel->putS("sendMsg", closeText(dialog, msg->getS("cancelMsg")).c_str());
    }
}

void queueInit(ZUI* dialog, ZUI* panel, ZHashTable* msg) {
    if (!msg->has("dlgParams") && !msg->has("controlParams")) return;
    ZHashTable* init = new ZHashTable(64);
    init->putS("type", "zuiDialogInit");
    init->putS("dlgName", dialog->name);
    init->putS("dlgInteriorName", panel->name);
    if (msg->has("dlgParams")) init->putS("dlgParams", msg->getS("dlgParams"));
    if (msg->has("controlParams")) init->putS("controlParams", msg->getS("controlParams"));
    init->putI("__countdown__", 1);
    zMsgQueue(init);
}

int onModalStack(ZUI* z) {
    for (int i = 0; i < ZUI::modalStackTop; i++) {
        if (ZUI::modalStack[i] == z) return 1;
    }
    return 0;
}

int isDialogFrame(ZUI* z) { return z->isS("localName", "zuiDialog") || z->isS("localName", "zuiDialogBig"); }

enum NameUse { NAME_FREE, NAME_OPEN, NAME_DYING, NAME_TAKEN };

// What the name of a dialog asked for stands for now. Open: a dialog of that name shows,
// and can show the controls asked for. Dying: one was closed and its end is queued; the
// new one waits for it, as a second widget of one name would end the program. Taken: the
// name belongs to a widget that is no dialog. A dialog of the name that was closed
// without its end, or that cannot show the controls (a message box grown too long for its
// small frame), goes now and the name is free.
NameUse dialogName(const std::string& name, const std::string& ctl, ZUI*& d) {
    d = name.empty() ? nullptr : ZUI::zuiFindByName(name.c_str());
    if (!d) return NAME_FREE;
    if (!isDialogFrame(d)) return NAME_TAKEN;
    if (d->getI(DYING, 0)) return NAME_DYING;
    if (d->getI(COUNTED, 0) && descendant(d, ctl.c_str())) return NAME_OPEN;
    if (onModalStack(d)) d->modal(0);
    countClosed(d);
    d->die();
    d = nullptr;
    return NAME_FREE;
}

// A named dialog asked for again while it is open is not opened a second time: the open
// one takes the new title, buttons and text. Refusals sent in a row (a batch of files
// that cannot be imported) so leave one box, not a pile that fills the modal stack.
void reopen(ZUI* dialog, ZHashTable* msg) {
    setupButtons(dialog, msg);
    if (ZUI* panel = descendant(dialog, "dlgPanel")) queueInit(dialog, panel, msg);
    std::string me = quotedName(dialog);
    if (msg->has("initMsg")) zMsgQueue("%s dlgName='%s'", msg->getS("initMsg"), me.c_str());
    dialog->hidden = 0;
    dialog->dirty(0, 0, 0, 0);
}

void dialogOpen(ZHashTable* msg) {
    std::string ctl = msg->getS("dlgControlsName", "");
    ZUI* named = nullptr;
    switch (dialogName(msg->getS("name", ""), ctl, named)) {
    case NAME_OPEN: reopen(named, msg); return;
    case NAME_DYING: {
        ZHashTable* again = new ZHashTable(64);
        again->copyFrom(*msg);
        zMsgQueue(again);
        return;
    }
    case NAME_TAKEN:
        trace("ERROR: zuiDialogOpen: the name %s belongs to a widget that is no dialog\n", msg->getS("name", ""));
        return;
    case NAME_FREE: break;
    }
    int big = ctl.find("DialogBig") != std::string::npos;
    ZUI* frame = ZUI::zuiFindByName(big ? "root/zuiDialogBig" : "root/zuiDialog");
    ZUI* controls = ZUI::zuiFindByName(("root/" + ctl).c_str());
    if (!controls) controls = ZUI::zuiFindByName(ctl.c_str());
    if (!frame) trace("ERROR: root/zuiDialog UI not found in zuiDialogOpen\n");
    if (!controls) trace("ERROR: user-defined dialog controls %s not found in zuiDialogOpen\n", ctl.c_str());
    if (!frame || !controls) return;
    // Controls that hold the frame (the root, or the template itself) would be moved into a
    // dialog under themselves, a loop no later walk of the tree ends; cloned, they copy the
    // whole window.
    for (ZUI* z = frame; z; z = z->parent) {
        if (z == controls) {
            trace("ERROR: zuiDialogOpen: the dialog controls %s hold the dialog frame; nothing opened\n", ctl.c_str());
            return;
        }
    }
    // Moved, controls from elsewhere in the window would leave the part that built them,
    // whose rebuild then makes a second widget of their name; cloned, they would copy
    // what binds them to the data they show (a list's check boxes point into the
    // repository's records), and outlive it. Only the layout's own templates, standing
    // under the root, are lent to a dialog whole or cloned into it.
    int cloned = msg->getI("clonedInterior", 0);
    if (controls->parent != ZUI::zuiFindByName("root")) {
        trace("ERROR: zuiDialogOpen: the dialog controls %s belong to another part of the window; nothing opened\n",
              ctl.c_str());
        return;
    }
    std::string name = msg->getS("name", "");
    ZUI* dialog = ZUI::clone(frame, name.empty() ? nullptr : &name[0]);
    int dw = controls->getI("dlgWidth", 0), dh = controls->getI("dlgHeight", 0);
    if (dw || dh) {
        dialog->putS("layoutManual_w", std::to_string(dw).c_str());
        dialog->putS("layoutManual_h", std::to_string(dh).c_str());
    }
    ZUI* panel = descendant(dialog, "dlgPanel");
    if (!panel) {
        dialog->die();
        return;
    }
    ZUI* interior = controls;
    if (cloned) {
        interior = ZUI::clone(controls, nullptr);
        interior->hidden = 0;
    }
    interior->attachTo(panel);
    setupButtons(dialog, msg);
    queueInit(dialog, panel, msg);
    dialog->attachTo(ZUI::zuiFindByName("root"));
    std::string me = quotedName(dialog);
    if (msg->has("initMsg")) zMsgQueue("%s dlgName='%s'", msg->getS("initMsg"), me.c_str());
    zMsgQueue("type=ZUIOrderAbove toMove='%s'", me.c_str());
    zMsgQueue("type=ZUIShow modal=%d toZUI='%s'", msg->getI("modal", 0), me.c_str());
    int wereOpen = dialogsOpen;
    countOpen(dialog);
    // The root stacks open dialogs downwards, each below the one before; the cascade only
    // moves a later one right, as lifting it would lay it over the buttons of the one above.
    if (wereOpen > 0) zMsgQueue("type=ZUISet toZUI='%s' key=translateX val=%d", me.c_str(), CASCADE * dialogsOpen);
}

// Plain table entries: no member-backed keys, no notify messages.
void dialogInit(ZHashTable* msg) {
    if (ZUI* d = ZUI::zuiFindByName(msg->getS("dlgName", ""))) {
        if (msg->has("dlgParams")) zStrHashSplit(msg->getS("dlgParams"), (ZHashTable*)d);
    }
    if (ZUI* p = ZUI::zuiFindByName(msg->getS("dlgInteriorName", ""))) {
        if (msg->has("controlParams")) zStrHashSplit(msg->getS("controlParams"), (ZHashTable*)p);
    }
}

void msgBoxInit(ZHashTable* msg) {
    std::string path = std::string(msg->getS("dlgName", "")) + "/" + msg->getS("zuiTextName", "");
    std::string text = msg->getS("text", "");
    if (ZUI* z = ZUI::zuiFindByName(path.c_str())) z->putS("text", text.c_str());
}

// A dialog is a widget standing under the root, other than the frames dialogs are cloned
// from. The parts of a dialog (its title, its buttons) and the controls of the window are
// none: closed, every box opened after would come without them; opened as a dialog, a
// button would take every click of the window.
int isDialog(ZUI* d) {
    ZUI* root = ZUI::zuiFindByName("root");
    if (!root || d->parent != root) return 0;
    // The plug-in's view is the window's content: closed, it would neither draw nor run
    // the plug-in's frame step.
    if (dynamic_cast<ZUIPluginView*>(d)) return 0;
    return d != ZUI::zuiFindByName("root/zuiDialog") && d != ZUI::zuiFindByName("root/zuiDialogBig");
}

// The dialog the message's "dialogName" names, or null (a name that is no dialog is
// traced with what was not done).
ZUI* namedDialog(ZHashTable* msg, const char* handler, const char* refusal) {
    const char* name = msg->getS("dialogName", "");
    ZUI* d = ZUI::zuiFindByName(name);
    if (!d || isDialog(d)) return d;
    trace("ERROR: %s: %s is no dialog; %s\n", handler, name, refusal);
    return nullptr;
}

void dialogClose(ZHashTable* msg) {
    ZUI* d = namedDialog(msg, "zuiDialogClose", "nothing closed");
    if (!d) return;
    // A dialog that is not modal must not take a modal one off the stack; a modal one
    // closed below another leaves from where it stands.
    if (onModalStack(d)) d->modal(0);
    std::string me = quotedName(d);
    // Only a cloned frame ends; a dialog of the layout is opened again by its name.
    if (msg->getI("die", 0) && isDialogFrame(d)) {
        d->ZHashTable::putI(DYING, 1);
        zMsgQueue("type=ZUIDie toZUI='%s'", me.c_str());
    }
    else zMsgQueue("type=ZUIHide toZUI='%s'", me.c_str());
    countClosed(d);
}

void predefinedDialogOpen(ZHashTable* msg) {
    ZUI* d = namedDialog(msg, "zuiPredefinedDialogOpen", "nothing opened");
    if (!d) return;
    d->hidden = 0;
    // On top of its siblings: a panel the layout file lists after it (a note left open)
    // would otherwise cover the dialog that now takes every click.
    ZUI::orderAbove(d, nullptr);
    d->modal(1);
    countOpen(d);
    if (msg->has("focusName")) zMsgQueue("toZUI='%s' type=ZUITakeFocus", escapeQuotes(msg->getS("focusName"), 1));
}

ZMsgRegister regDialogOpen("zuiDialogOpen", dialogOpen);
ZMsgRegister regDialogInit("zuiDialogInit", dialogInit);
ZMsgRegister regMsgBoxInit("zuiMsgBoxInit", msgBoxInit);
ZMsgRegister regPredefinedOpen("zuiPredefinedDialogOpen", predefinedDialogOpen);
ZMsgRegister regDialogClose("zuiDialogClose", dialogClose);

}  // namespace

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

void zuiNamedDialog(const char* name, const char* controlsName, const char* title, int modal,
                    const char* okMsg, const char* cancelMsg, const char* dlgParams,
                    const char* controlParams, const char* initMsg, const char* okText,
                    const char* cancelText, int clonedInterior) {
    ZHashTable* m = new ZHashTable(64);
    if (name && *name) m->putS("name", name);
    m->putS("dlgControlsName", controlsName ? controlsName : "");
    m->putS("type", "zuiDialogOpen");
    m->putS("title", title ? title : "");
    if (modal) m->putI("modal", modal);
    if (okMsg && *okMsg) m->putS("okMsg", okMsg);
    if (cancelMsg) m->putS("cancelMsg", cancelMsg);
    if (dlgParams) m->putS("dlgParams", dlgParams);
    if (controlParams) m->putS("controlParams", controlParams);
    if (initMsg) m->putS("initMsg", initMsg);
    putButtonText(m, "dlgOKText", okText, "OK");
    putButtonText(m, "dlgCancelText", cancelText, "Cancel");
    m->putI("clonedInterior", clonedInterior);
    zMsgQueue(m);
}

void zuiDialog(const char* controlsName, const char* title, int modal, const char* okMsg,
               const char* cancelMsg, const char* dlgParams, const char* controlParams,
               const char* initMsg, const char* okText, const char* cancelText,
               int clonedInterior) {
    zuiNamedDialog(nullptr, controlsName, title, modal, okMsg, cancelMsg, dlgParams,
                   controlParams, initMsg, okText, cancelText, clonedInterior);
}

namespace {

// Workers report through message boxes too; one box is built at a time.
PMutex& messageBoxLock() {
    static PMutex lock;
    return lock;
}
int gMessageBoxCount = 0;
std::string gMessageBoxTitle, gMessageBoxText;

void copyCut(const std::string& from, char* to, int size) {
    if (!to || size <= 0) return;
    snprintf(to, (size_t)size, "%s", from.c_str());
}

}  // namespace

int zuiMessageBoxLast(char* title, int titleSize, char* text, int textSize) {
    PMutexLock hold(messageBoxLock());
    copyCut(gMessageBoxTitle, title, titleSize);
    copyCut(gMessageBoxText, text, textSize);
    return gMessageBoxCount;
}

void zuiMessageBox(const char* title, const char* text, int hilight, const char* okMsg,
                   const char* cancelMsg, const char* okText, const char* cancelText,
                   const char* dialogName) {
    PMutexLock hold(messageBoxLock());
    gMessageBoxCount++;
    gMessageBoxTitle = title ? title : "";
    gMessageBoxText = text ? text : "";
    std::string t = boxText(text);
    const char* dlgParams = hilight ? "panelColor=zuiMessageDlgHilight" : "panelColor=zuiMessageDlgDefault";
    const char* panelParams =
        hilight ? "panelColor=zuiMessagePanelHilight" : "panelColor=zuiMessagePanelDefault";
    int big = strlen(text ? text : "") > 512 || t.find("Big Dialog") != std::string::npos;
    const char* controls = big ? "messageBoxTextDialogBig" : "messageBoxText";
    std::string init = std::string("type=zuiMsgBoxInit zuiTextName='") + controls + "' text='" +
                       escapeQuotes(t.c_str(), 1) + "'";
    zuiNamedDialog(dialogName, controls, title, 1, okMsg, cancelMsg, dlgParams, panelParams,
                   init.c_str(), okText, cancelText, 1);
}

void zuiProgressBox(const char* name, const char* title, const char* text, const char* okMsg,
                    char*) {
    std::string init = std::string("type=zuiMsgBoxInit text='") +
                       escapeQuotes(boxText(text).c_str(), 1) + "'";
    zuiNamedDialog(name, "progressBoxInsert", title, 1, okMsg, "", nullptr, nullptr, init.c_str(),
                   "", nullptr, 1);
}

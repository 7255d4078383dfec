// zuifilepicker.cpp: the file picker panel's messages, and the native panel
// entry point.
#include "zuifilepicker.h"

#include <cassert>
#include <cstring>

#include "filedialog_native.h"
#include "zfilespec.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zuifilelist.h"
#include "zuitexteditor.h"

// Links a file tree, a text field and a title label by passing messages between them, and turns
// the user's answer into a message for the creator. handleMsg tries handleAnswer, then
// handleField, and leaves the rest to the base panel. The tree is looked up among the children,
// while the field's text and the label are reached through names kept in properties. The native
// chooser at the end is a separate route that uses none of the panel.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

namespace {

ZUI* childOfClass(ZUI* parent, const char* cls) {
    // Direct children only, in sibling order, so the first match wins. The match is on the "class"
    // property, and the casts in findFileList and handleField rely on it.
    for (ZUI* c = parent->headChild; c; c = c->nextSibling) {
        if (c->isS("class", cls)) return c;
    }
    return nullptr;
}

}  // namespace

ZUIFilePicker ZUIFilePicker::templateCopy("ZUIFilePicker", "ZUIPanel");
static ZUIListen listenZUIFilePicker("ZUIFilePicker", "Key ZUIFileList_Selected ZUIFilePickerTextChange ZUIFilePickerTextEnter ZUIFilePicker_Cancel ZUIFilePicker_OK ZUIFilePicker_SetPath ZUIFilePicker_SetTitle");

ZUIFileList* ZUIFilePicker::findFileList() { return (ZUIFileList*)childOfClass(this, "ZUIFileList"); }

ZUI* ZUIFilePicker::findTextEditor() { return childOfClass(this, "ZUITextEditor"); }

void ZUIFilePicker::endModalIfTop() {
    // modalStackTop is a count, so the top entry is one below it. modal(0) is called only when
    // this panel is that entry.
    if (modalStackTop > 0 && modalStack[modalStackTop - 1] == this) modal(0);
}

const char* ZUIFilePicker::fieldText() {
    ZUI* field = zuiFindByName(getS("textEditorZUI", ""));
    return field ? field->getS("text", "") : "";
}

// OK, Cancel and Escape.
int ZUIFilePicker::handleAnswer(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIFilePicker_OK")) {
        const char* quoted = escapeQuotes(fieldText(), 1);
        // okMsg goes before sendMsg. With okMsg the modal state is left alone, while the sendMsg
        // route ends it here.
        if (has("okMsg")) {
            zMsgQueue("%s filespec='%s'", getS("okMsg"), quoted);
        } else if (has("sendMsg")) {
            zMsgQueue("%s filespec='%s'", getS("sendMsg"), quoted);
            endModalIfTop();
        }
    } else if (zMsgIs(msg, "ZUIFilePicker_Cancel")) {
        if (has("cancelMsg")) {
            zMsgQueue("%s", getS("cancelMsg"));
        } else if (has("sendMsg")) {
            // The same sendMsg text serves both answers; cancel=1 lets the receiver tell them
            // apart. A separate cancelMsg goes out without a path.
            zMsgQueue("%s cancel=1 filespec='%s'", getS("sendMsg"), escapeQuotes(fieldText(), 1));
            endModalIfTop();
        }
    } else if (zMsgIs(msg, "Key") && msg->isS("which", "escape")) {
        // Escape queues neither of the creator's messages.
        endModalIfTop();
        return 1;
    } else {
        return 0;
    }
    zMsgMarkUsed(msg);
    return 1;
}

// The path field, the tree and the title.
int ZUIFilePicker::handleField(ZHashTable* msg) {
    const char* editorName = getS("textEditorZUI", "");
    ZUIFileList* list = findFileList();
    if (zMsgIs(msg, "ZUIFilePicker_SetPath")) {
        const char* path = msg->getS("path", "");
        if (list) {
            // The tree is moved directly, but the field gets its text through a queued message.
            list->openPath(path);
            list->putS("userEnteredFilename", nullptr);
        }
        zMsgQueue("type=ZUITextEditor_SetText text='%s' toZUI=%s", escapeQuotes(path, 1),
                  editorName);
    } else if (zMsgIs(msg, "ZUIFileList_Selected")) {
        // The tree's choice is copied into the field, from which OK later reads the path.
        zMsgQueue("type=ZUITextEditor_SetText text='%s' toZUI=%s",
                  escapeQuotes(msg->getS("filespec", ""), 1), editorName);
    } else if (zMsgIs(msg, "ZUIFilePickerTextChange")) {
        ZFileSpec fs;
        const char* file = fs.set(msg->getS("text", "")) ? fs.getFile(1) : "";
        // The tree adds this name to a clicked folder: with "a.wrl" typed, a click on "/tmp/"
        // reports "/tmp/a.wrl".
        if (list) list->putS("userEnteredFilename", *file ? file : nullptr);
    } else if (zMsgIs(msg, "ZUIFilePickerTextEnter")) {
        const char* text = msg->getS("text", "");
        if (list) list->openPath(text);
        ZUITextEditor* field = (ZUITextEditor*)findTextEditor();
        // A missing tree is tolerated, but a missing editor child ends the program here.
        if (!field) zuiFail("textedit");
        field->takeFocus((int)strlen(text));
    } else if (zMsgIs(msg, "ZUIFilePicker_SetTitle")) {
        zMsgQueue("type=ZUISet key=text val='%s' toZUI=%s", escapeQuotes(msg->getS("text", ""), 1),
                  getS("labelTextZUI", ""));
    } else {
        return 0;
    }
    return 1;
}

void ZUIFilePicker::handleMsg(ZHashTable* msg) {
    // A nonzero result means handled, and the base panel then does not see the message.
    if (handleAnswer(msg) || handleField(msg)) return;
    ZUIPanel::handleMsg(msg);
}

void zuiChooseFile(const char*, const char* path, int isOpen, const char* okMsg,
                   const char* cancelMsg, int, const char*) {
    chooseFileNative("", path, isOpen, okMsg, cancelMsg);
}

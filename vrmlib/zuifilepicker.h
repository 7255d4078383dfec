// zuifilepicker.h: ZUIFilePicker, a panel joining a file tree, a path field and
// a title label, turning OK and Cancel into its creator's messages; and
// zuiChooseFile, the program's entry to the desktop's open and save panels.
// Every path placed in a message text is quoted and escaped, so a quote in a
// file name can neither cut the path nor add keys.
#pragma once

#include "zuipanel.h"

class ZUIFileList;

// File chooser panel; all of its state is in properties and children.
class ZUIFilePicker : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIFilePicker)
    ZUIFilePicker(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIFilePicker(const ZUIFilePicker&) = default;

    void handleMsg(ZHashTable* msg) override;
    // The first child whose "class" is "ZUIFileList" or "ZUITextEditor"; null when none.
    ZUIFileList* findFileList();
    ZUI* findTextEditor();

    static ZUIFilePicker templateCopy;

  private:
    int handleAnswer(ZHashTable* msg);
    int handleField(ZHashTable* msg);
    void endModalIfTop();
    const char* fieldText();
};

// Shows the native open (isOpen) or save panel at path's folder and file; the
// choice comes back as "<okMsg> osx=1 filespec='<path>'" (a save panel adds
// "overwriteExisting=1" when it asked before replacing the file), a cancel as cancelMsg. The texts and flag marked
// unused are kept for the callers' sake.
void zuiChooseFile(const char* unusedTitle, const char* path, int isOpen, const char* okMsg,
                   const char* cancelMsg, int unusedFlag, const char* unusedText);

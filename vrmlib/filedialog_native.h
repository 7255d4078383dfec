// filedialog_native.h: the desktop's open and save panels.
//
// A panel never returns the chosen file: it queues the caller's message text with
// the path added under "filespec" (or the cancel text), like every other action.
// On Linux the panels are zenity, started with an argument vector. When the
// environment variable KIN_FILE_PANEL_ANSWER is set, nothing is shown and its
// value is the answer (an empty value cancels): tests drive the panels with it.
// Main thread only; the call blocks while the panel is shown.
//
// Threads: Main thread only: the panels are modal and run the platform's event handling while shown.
#pragma once

#include <string>
#include <vector>

// The environment variable that answers in place of the user.
#define FILE_PANEL_ANSWER_VARIABLE "KIN_FILE_PANEL_ANSWER"

// The part of the screen a panel opens on: the work area of the monitor that shows the
// program's window, in screen pixels.
struct ZFilePanelArea {
    int x = 0, y = 0, w = 0, h = 0;
};

// Room left between a panel and the edges of its screen.
const int kFilePanelMargin = 40;

// The window layer's part: where a panel opens (returns 0 when it cannot tell), and one
// look at the shown panel of process pid that brings it inside area when it is not (returns
// 1 when the panel is shown and lay inside).
typedef int (*ZFilePanelAreaFn)(ZFilePanelArea* area);
typedef int (*ZFilePanelKeepInsideFn)(int pid, const ZFilePanelArea* area);
void zFilePanelSetHooks(ZFilePanelAreaFn where, ZFilePanelKeepInsideFn keepInside);
void zFilePanelGetHooks(ZFilePanelAreaFn* where, ZFilePanelKeepInsideFn* keepInside);

// The panel's argument vector. kind: 'o' open, 's' save, 'd' folder. With an area the
// panel asks for the area's size less the margin on every side.
std::vector<std::string> zFilePanelArgs(char kind, const char* folder, const char* file,
                                        const char* extension, const ZFilePanelArea* area);

// Open panel starting in folder; an extension not beginning with "*" limits the
// files shown to that type. Queues "<okMessage> osx=1 filespec='<path>'" or
// cancelMessage as it stands (either may be null: nothing is queued).
void GetOpenFileFromUser(const char* prompt, const char* folder, const char* file,
                         const char* extension, const char* okMessage, const char* cancelMessage);

// Save panel proposing folder/file of type extension; the panel asks before replacing
// a file. A chosen name without the extension gets it. Queues "<okMessage>
// overwriteExisting=1 osx=1 filespec='<path>'" or cancelMessage; when the added extension
// names an existing file, which the panel did not ask about, without "overwriteExisting=1".
void GetSaveFileFromUser(const char* prompt, const char* folder, const char* file,
                         const char* extension, const char* okMessage, const char* cancelMessage);

// Folder panel starting in folder: queues "<okMessage> osx=1 filespec='<folder>'" or
// cancelMessage (either may be null: nothing is queued).
void GetFolderFromUser(const char* prompt, const char* folder, const char* okMessage,
                       const char* cancelMessage);

// The widget framework's entry: splits path into folder, file name and extension
// and shows the open (isOpen non-zero) or the save panel.
void chooseFileNative(const char* prompt, const char* path, int isOpen, const char* okMessage,
                      const char* cancelMessage);

// zuifilelist.h: ZUIFileList, an in-window tree of folders and files opened
// and closed with the left button; the right button drags the view and the
// wheel scrolls it. A click reports the path to the parents as
// "ZUIFileList_Selected".
#pragma once

#include "zuipanel.h"

// One displayed line: a folder or a file at its depth in the tree.
struct ZUIFileListLine {
    int depth;       // 0 for the root "/"
    int nameOffset;  // where the displayed name starts inside path
    int nameLen;     // bytes of the displayed name (a folder's with its "/")
    int isDir;
    int isOpen;
    int selected;
    char path[256];  // full path; a folder's ends with "/"
};

// Folders first, then files, each group by name ignoring case.
int sorter(const void* a, const void* b);

// Tree of folders and files.
class ZUIFileList : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIFileList)
    ZUIFileList(const char* className, const char* superName)
        : ZUIPanel(className, superName), lineCount(0), lineCapacity(0), lines(nullptr) {}
    // A new list owns lines of its own: none.
    ZUIFileList(const ZUIFileList& proto)
        : ZUIPanel(proto), lineCount(0), lineCapacity(0), lines(nullptr) {}
    ~ZUIFileList() override;

    void render() override;
    void factoryInit() override;
    void update() override;
    void handleMsg(ZHashTable* msg) override;

    void openFolder(int line);
    void closeFolder(int line);
    // Opens every folder from the root down to path and selects its line. A
    // path that does not fit a line (over 255 characters) is refused: 0.
    int openPath(const char* path);
    // The first selected line's path, or "".
    const char* getSelected();
    // Pixel height of one row and the indentation step ("+ " in the font); at least 1.
    void rowMetrics(float& rowH, float& indent);

    int lineCount;
    int lineCapacity;
    ZUIFileListLine* lines;

    static ZUIFileList templateCopy;

  private:
    void insertLines(int after, ZUIFileListLine* add, int n);
    void clickRow(ZHashTable* msg);
};

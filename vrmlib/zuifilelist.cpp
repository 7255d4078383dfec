// zuifilelist.cpp: the file tree: listing folders through the directory
// enumerator, opening the chain of folders down to a path, drawing the rows
// and answering clicks, drags and the wheel.
#include "zuifilelist.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <vector>

#include "zfilespec.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"
#include "zwildcard.h"

// Keeps a folder tree as one flat array of lines in display order, where the contents of an open
// folder follow it directly at a greater depth. Opening a folder lists, sorts and inserts its
// entries after its line; closing it cuts that run out again. openPath repeats this for each
// folder on the way to a path, while clickRow does it for one row and reports the choice by
// message. Drawing and clicks share the "scroll" property and rowMetrics, so that a click lands on
// the row that was drawn. Opening may move the array, so lines are best held by index.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

namespace {

// One less than the size of ZUIFileListLine::path, which leaves room for the terminating zero.
const int kPathMax = 255;

// A line for path (which must fit) showing its last nameLen bytes.
ZUIFileListLine makeLine(int depth, const std::string& path, int nameLen, int isDir) {
    ZUIFileListLine l;
    memset(&l, 0, sizeof l);
    l.depth = depth;
    l.isDir = isDir;
    memcpy(l.path, path.c_str(), path.size() + 1);
    l.nameLen = nameLen;
    // The name is always the tail of the path: "/usr/lib/" has 9 bytes and nameLen 4, so the
    // offset is 5 and "lib/" is shown.
    l.nameOffset = (int)path.size() - nameLen;
    return l;
}

// Entries of folder matching pattern, without ".", ".." and hidden names;
// folders or files only. Entries whose line path would not fit are skipped.
void listEntries(const char* folder, const char* pattern, int depth, int wantDirs,
                 std::vector<ZUIFileListLine>& out) {
    std::string listing = std::string(folder) + pattern;
    ZWildcard w(listing.c_str());
    while (w.next()) {
        const char* name = w.getName();
        if (name[0] == '.') continue;
        std::string full = w.getFullName();
        int isDir = zWildcardFileIsFolder(full.c_str()) ? 1 : 0;
        if (isDir != wantDirs) continue;
        int nameLen = (int)strlen(name);
        if (isDir) {
            // The slash belongs to both path and name. A folder's own listing is built as path
            // plus pattern, which needs it, and the length check below must count it.
            full += "/";
            nameLen++;
        }
        if ((int)full.size() > kPathMax) continue;
        out.push_back(makeLine(depth, full, nameLen, isDir));
    }
}

}  // namespace

int sorter(const void* a, const void* b) {
    const ZUIFileListLine* la = (const ZUIFileListLine*)a;
    const ZUIFileListLine* lb = (const ZUIFileListLine*)b;
    // A negative result puts la first, so a folder precedes a file whatever their names are.
    if (la->isDir != lb->isDir) return la->isDir ? -1 : 1;
    return strcasecmp(la->path + la->nameOffset, lb->path + lb->nameOffset);
}

ZUIFileList ZUIFileList::templateCopy("ZUIFileList", "ZUIPanel");
static ZUIListen listenZUIFileList("ZUIFileList", "Key ZUIExclusiveMouseDrag ZUIFileList_OpenPath ZUIMouseClickOn ZUINotifyHide ZUINotifyShow");

// The array comes from realloc, hence free. Copies start without lines, so two lists do not free
// the same array.
ZUIFileList::~ZUIFileList() { free(lines); }

void ZUIFileList::factoryInit() {
    ZUIPanel::factoryInit();
    lineCount = lineCapacity = 0;
    lines = nullptr;
}

void ZUIFileList::update() { dirty(0, 0, 0, 0); }

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

void ZUIFileList::insertLines(int after, ZUIFileListLine* add, int n) {
    if (n <= 0) return;
    if (lineCount + n > lineCapacity) {
        lineCapacity = lineCount + n;
        // The block may move here, so a pointer or reference to a line taken before the call must
        // not be used after it.
        lines = (ZUIFileListLine*)realloc(lines, sizeof(ZUIFileListLine) * (size_t)lineCapacity);
        if (!lines) zuiFail("lines");
    }
    memmove(lines + after + 1 + n, lines + after + 1,
            sizeof(ZUIFileListLine) * (size_t)(lineCount - after - 1));
    memcpy(lines + after + 1, add, sizeof(ZUIFileListLine) * (size_t)n);
    lineCount += n;
}

void ZUIFileList::openFolder(int line) {
    if (!lines[line].isDir) zuiFail("lines[line].isDir");
    // Opening twice would insert the same entries a second time, so callers close the folder or
    // test isOpen first.
    if (lines[line].isOpen) zuiFail("! lines[line].isOpen");
    lines[line].isOpen = 1;
    std::vector<ZUIFileListLine> add;
    // Folders are listed with "*" whatever the file pattern is, so that a narrow pattern does not
    // hide the way down the tree.
    listEntries(lines[line].path, "*", lines[line].depth + 1, 1, add);
    listEntries(lines[line].path, getS("pattern", "*"), lines[line].depth + 1, 0, add);
    // An empty folder still counts as open, with no lines below it.
    if (add.empty()) return;
    qsort(add.data(), add.size(), sizeof(ZUIFileListLine), sorter);
    insertLines(line, add.data(), (int)add.size());
}

void ZUIFileList::closeFolder(int line) {
    if (!lines[line].isDir) zuiFail("lines[line].isDir");
    if (!lines[line].isOpen) return;
    int end = line + 1;
    while (end < lineCount && lines[end].depth > lines[line].depth) end++;
    memmove(lines + line + 1, lines + end, sizeof(ZUIFileListLine) * (size_t)(lineCount - end));
    lineCount -= end - line - 1;
    lines[line].isOpen = 0;
}

int ZUIFileList::openPath(const char* path) {
    ZFileSpec fs;
    // A refused path returns before anything is changed, so the tree, pattern and selection stay
    // as they were.
    if (!path || !fs.set(path) || !fs.makeAbsolute(1)) {
        trace("ZUIFileList: path refused, it does not fit %d characters\n", kPathMax);
        return 0;
    }
    std::string file = fs.getFile(1);
    // A last part with a wildcard becomes the file pattern; a plain name resets it to "*". This
    // must come before the folders are opened, since openFolder reads the pattern.
    putS("pattern", file.find_first_of("*?") != std::string::npos ? file.c_str() : "*");
    std::string target = fs.path;

    std::vector<std::string> chain{"/"};
    for (int i = 0; i < fs.getNumDirs(); i++) {
        std::string upTo = fs.getDirUpTo(i);
        if (upTo != chain.back()) chain.push_back(upTo);
    }
    // First use: the tree starts from the root line alone, and realloc on the null pointer acts as
    // malloc.
    if (lineCount == 0) {
        lineCapacity = 100;
        lines = (ZUIFileListLine*)realloc(lines, sizeof(ZUIFileListLine) * (size_t)lineCapacity);
        if (!lines) zuiFail("lines");
        lines[0] = makeLine(0, "/", 1, 1);
        lineCount = 1;
        openFolder(0);
    }
    int found = 0;
    for (const std::string& folder : chain) {
        // A subfolder's line lies after its parent's, so each search resumes at the last folder
        // found.
        for (int i = found; i < lineCount; i++) {
            if (!lines[i].isDir || strcasecmp(lines[i].path, folder.c_str())) continue;
            // Closing first makes openFolder legal on an open folder and lists it afresh with the
            // new pattern.
            closeFolder(i);
            openFolder(i);
            // The last folder found wins, so the view ends with that folder as its top row.
            putI("scroll", i);
            found = i;
            break;
        }
    }
    for (int i = 0; i < lineCount; i++) lines[i].selected = 0;
    for (int i = found; i < lineCount; i++) {
        if (!strcasecmp(lines[i].path, target.c_str())) {
            lines[i].selected = 1;
            break;
        }
    }
    dirty(0, 0, 0, 0);
    return 1;
}

const char* ZUIFileList::getSelected() {
    for (int i = 0; i < lineCount; i++) {
        if (lines[i].selected) return lines[i].path;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUIFileList::rowMetrics(float& rowH, float& indent) {
    float d = 0;
    printSize("+ ", indent, rowH, d);
    // Both results are divisors or steps elsewhere; a size of at least 1 keeps the row divisions
    // in clickRow and the drag from dividing by zero.
    if (rowH < 1) rowH = 1;
    if (indent < 1) indent = 1;
}

void ZUIFileList::render() {
    ZUIPanel::render();
    float rowH, indent;
    rowMetrics(rowH, indent);
    float mx = 0, my = 0;
    getMouseLocalXY(mx, my);
    int first = getI("scroll", 0);
    // Local y grows upwards, so rows start at h and go down until they leave the widget.
    float top = h;
    for (int i = first < 0 ? 0 : first; i < lineCount && top > 0; i++, top -= rowH) {
        ZUIFileListLine& l = lines[i];
        // One edge is included and the other is not, so the mouse on a border lights a single row.
        if (containsLocal(mx, my) && my <= top && my > top - rowH) {
            setupColor("fileListMouseColor");
            renderBase(0, top - rowH, w, rowH);
        }
        float x = l.depth * indent;
        if (l.isDir) {
            setupColor("fileListFolderColor");
            print(l.isOpen ? "- " : "+ ", x, top);
            x += indent;
        }
        setupColor(l.selected ? "fileListSelectedColor"
                              : l.isDir ? "fileListFolderColor" : "fileListFileColor");
        print(l.path + l.nameOffset, x, top, l.nameLen);
    }
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUIFileList::clickRow(ZHashTable* msg) {
    float rowH, indent;
    rowMetrics(rowH, indent);
    // With h 200, rowH 20, scroll 3 and localY 150, the click is 50 below the top: 2.5 rows, cut
    // to 2, gives row 5.
    int row = getI("scroll", 0) + (int)((h - msg->getF("localY", 0)) / rowH);
    if (row >= 0 && row < lineCount) {
        for (int i = 0; i < lineCount; i++) lines[i].selected = 0;
        ZUIFileListLine& l = lines[row];
        if (!l.isDir) l.selected = 1;
        else if (l.isOpen) closeFolder(row);
        else openFolder(row);
        // Opening may have moved the array and left l dangling, so the line is read again by
        // index. The index itself still holds, because lines change after the row only.
        std::string chosen = lines[row].path;
        // A folder is reported with a file name or pattern added, so the path keeps a file part.
        if (lines[row].isDir) chosen += getS("userEnteredFilename", getS("pattern", "*"));
        zMsgQueue("type=ZUIFileList_Selected filespec='%s' toZUIParents=1",
                  escapeQuotes(chosen.c_str(), 1));
    }
    zMsgMarkUsed(msg);
    dirty(0, 0, 0, 0);
}

void ZUIFileList::handleMsg(ZHashTable* msg) {
    ZUIPanel::handleMsg(msg);
    const char* which = msg->getS("which", "");
    int down = !strcmp(msg->getS("dir", ""), "D");
    if (zMsgIs(msg, "ZUIFileList_OpenPath")) {
        openPath(msg->getS("text", ""));
    } else if (zMsgIs(msg, "ZUINotifyShow") || zMsgIs(msg, "ZUINotifyHide")) {
        setUpdate(zMsgIs(msg, "ZUINotifyShow"));
    } else if (zMsgIs(msg, "ZUIMouseClickOn") && down && !strcmp(which, "L")) {
        clickRow(msg);
    } else if (zMsgIs(msg, "ZUIMouseClickOn") && down && !strcmp(which, "R")) {
        putF("startMouseY", msg->getF("localY", 0));
        putI("startScroll", getI("scroll", 0));
        requestExclusiveMouse(1, 1);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag") && msg->getI("r", 0)) {
        float rowH, indent;
        rowMetrics(rowH, indent);
        // The scroll is reckoned from the press, not from the last drag, so rounding does not add
        // up. With rowH 20, dragging up by 45 moves 2 rows on.
        int s = getI("startScroll", 0) +
                (int)(msg->getF("localY", 0) - getF("startMouseY", 0)) / (int)rowH;
        putI("scroll", s < 0 ? 0 : s);
        zMsgMarkUsed(msg);
        dirty(0, 0, 0, 0);
    } else if (zMsgIs(msg, "Key") && (!strcmp(which, "wheelforward") ||
                                      !strcmp(which, "wheelbackward"))) {
        int s = getI("scroll", 0);
        // Stepping back stops at the first row: 12 becomes 7, and 3 becomes 0.
        if (!strcmp(which, "wheelforward")) s = s < 5 ? 0 : s - 5;
        else s = s < -5 ? 0 : s + 5;
        putI("scroll", s);
        zMsgMarkUsed(msg);
        dirty(0, 0, 0, 0);
    }
}

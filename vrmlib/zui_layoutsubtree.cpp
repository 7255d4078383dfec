// zui_layoutsubtree.cpp: layouts of one widget's subtree in place of the whole tree's.
#include "zui_layoutsubtree.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "zui.h"

namespace {

// In request order, with a set beside it: an edit at a thousand experiments asks for a
// legend each, and a scan of the list for each would grow with their square.
std::vector<std::string> pending;
std::unordered_set<std::string> pendingNames;

int hiddenInTree(ZUI* z) {
    for (; z; z = z->parent)
        if (z->hidden) return 1;
    return 0;
}

// Whether z measures now as its parent measured it in the last layout that placed it:
// its parent's layout, and all above it, would then come out as before. The boxes the
// parent offered are those of z's measurements kept from that layout; with every entry
// used, an earlier box may have been let go, and z cannot be judged.
int keepsItsSize(ZUI* z) {
    const ZUILayoutMemo& m = z->layoutMemo;
    if (!z->parent || z->layoutManual || z->layoutIgnore) return 0;
    if (m.count <= 0 || m.count >= ZUILayoutMemo::ENTRIES) return 0;
    for (int i = 0; i < m.count; i++) {
        const ZUILayoutMemo::Entry& e = m.entries[i];
        float w = 0, h = 0;
        delete[] z->layoutQuery(e.maxW, e.maxH, e.refW, e.refH, w, h, 1);
        if (w != e.outW || h != e.outH) return 0;
        if (z->getF("_requestW", 0) != e.requestW || z->getF("_requestH", 0) != e.requestH) return 0;
    }
    return 1;
}

}  // namespace

void zuiLayoutSubtreeRequest(const char* name) {
    if (pendingNames.insert(name).second) pending.push_back(name);
}

int zuiLayoutSubtreesPending() { return !pending.empty(); }

void zuiLayoutSubtreesForget() {
    pending.clear();
    pendingNames.clear();
}

int zuiLayoutSubtrees() {
    std::vector<std::string> names;
    names.swap(pending);
    pendingNames.clear();
    std::vector<ZUI*> widgets;
    for (const std::string& n : names) {
        ZUI* z = ZUI::zuiFindByName(n.c_str());
        // A widget gone or hidden, itself or above, is not laid out by the whole tree's
        // layout either.
        if (!z || z->getI("dead", 0) || hiddenInTree(z)) continue;
        if (!keepsItsSize(z)) return 0;
        widgets.push_back(z);
    }
    for (ZUI* z : widgets) z->layout(z->w, z->h);
    return 1;
}

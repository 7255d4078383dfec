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

// A widget placed by hand takes no part in its parent's measurement: placed again in the
// box its parent was last laid out in, it lands where the parent's layout would put it,
// and nothing else moves. A parent never laid out at its present size has no such box.
int placesAlone(ZUI* z) {
    ZUI* p = z->parent;
    return p && p->layoutBoxW == p->w && p->layoutBoxH == p->h;
}

int insideAny(ZUI* z, const std::unordered_set<ZUI*>& set) {
    for (ZUI* a = z->parent; a; a = a->parent)
        if (set.count(a)) return 1;
    return 0;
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
    std::vector<ZUI*> widgets, byHand;
    std::unordered_set<ZUI*> placed;
    for (const std::string& n : names) {
        ZUI* z = ZUI::zuiFindByName(n.c_str());
        // A widget renamed since it asked cannot be found to be served; one killed asked
        // for the whole tree's layout when it died.
        if (!z) return 0;
        if (z->getI("dead", 0) || !z->layoutManual) continue;
        // The whole tree's layout places a widget placed by hand even while it is hidden
        // itself, but nothing below a hidden container.
        if (hiddenInTree(z->parent)) continue;
        if (!placesAlone(z)) return 0;
        if (placed.insert(z).second) byHand.push_back(z);
    }
    for (const std::string& n : names) {
        ZUI* z = ZUI::zuiFindByName(n.c_str());
        // A widget gone or hidden, itself or above, is not laid out by the whole tree's
        // layout either.
        if (!z || z->getI("dead", 0) || placed.count(z) || hiddenInTree(z)) continue;
        // Inside a widget placed anew here: that placement lays it out.
        if (insideAny(z, placed)) continue;
        if (!keepsItsSize(z)) return 0;
        widgets.push_back(z);
    }
    for (ZUI* z : byHand) zuiLayoutPlaceByHand(z);
    for (ZUI* z : widgets) z->layout(z->w, z->h);
    return 1;
}

// zui_scrollanchor.cpp: scroll anchoring of a vertically scrolling panel across layouts.
// A rebuild kills and makes its widgets again, so the anchors are kept by name, with
// their places in the panel's content as the last layout left them.
#include "zui_scrollanchor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zmousemsg_glfw3.h"
#include "zui.h"

namespace {

// A named widget's extent in the panel's content, y up from the panel's top edge, scroll
// left out. The top edge: a panel that gives room below it (a status line that grows under
// it) changes its bottom, and its rows must not move with that.
struct Anchor {
    std::string name;
    float bottom, top;
};

// Per panel name: the anchors of its last layout, how many layouts since have not found the
// one the user looks at, and how far the range has pulled the scroll back meanwhile.
struct PanelAnchors {
    std::vector<Anchor> anchors;
    int waited = 0;
    float pulledBack = 0;
};

// A rebuild may lay out a panel whose rows are made or shown only by the next messages:
// for so many layouts the anchor is waited for rather than replaced by another one.
const int kLayoutsWaited = 3;

std::map<std::string, PanelAnchors>& anchorsByPanel() {
    static std::map<std::string, PanelAnchors> table;
    return table;
}

float contentY(ZUI* panel, ZUI* z) {
    float px, py, zx, zy;
    panel->getWindowXY(px, py);
    z->getWindowXY(zx, zy);
    return zy - (py + panel->h) - panel->scrollY;
}

bool shownWithin(ZUI* z, ZUI* panel) {
    for (ZUI* a = z; a && a != panel; a = a->parent)
        if (a->hidden) return false;
    return true;
}

// A name the factory made up ("zui-%d") is new at every build: it finds nothing again.
bool givenName(const char* name) { return name && *name && strncmp(name, "zui-", 4) != 0; }

void collect(ZUI* panel, ZUI* z, std::vector<Anchor>& out) {
    for (ZUI* c = z->headChild; c; c = c->nextSibling) {
        if (c->hidden) continue;
        if (givenName(c->name)) {
            float y = contentY(panel, c);
            out.push_back(Anchor{c->name, y, y + c->h});
        }
        // What scrolls inside moves by its own scroll, which is no layout's doing.
        if (!c->getI("permitScrollY", 0) && !c->getI("permitScrollX", 0)) collect(panel, c, out);
    }
}

struct WindowPoint {
    int x = 0, y = 0;
    bool set = false;
};

// Where the pointer was as the first dialog came up, and where it stood as a dialog under
// it closed: until it moves from there, the user still looks at the dialog's place.
WindowPoint pointerAtFirstDialog, pointerOnClosedDialog;

bool within(ZUI* z, float x, float y) {
    float zx, zy;
    z->getWindowXY(zx, zy);
    return x >= zx && x < zx + z->w && y >= zy && y < zy + z->h;
}

bool pointerOnDialog() {
    if (pointerOnClosedDialog.set && pointerOnClosedDialog.x == zMouseMsgX && pointerOnClosedDialog.y == zMouseMsgY)
        return true;
    pointerOnClosedDialog.set = false;
    for (int i = 0; i < ZUI::modalStackTop; i++)
        if (ZUI::modalStack[i] && !ZUI::modalStack[i]->hidden &&
            within(ZUI::modalStack[i], (float)zMouseMsgX, (float)zMouseMsgY))
            return true;
    return false;
}

// The window point the user looks at in the panels: the pointer, or while it rests on a
// dialog, the place it came up from; false when there is none.
bool lookedAt(float& x, float& y) {
    if (!pointerOnDialog()) {
        x = (float)zMouseMsgX;
        y = (float)zMouseMsgY;
        return true;
    }
    x = (float)pointerAtFirstDialog.x;
    y = (float)pointerAtFirstDialog.y;
    return pointerAtFirstDialog.set;
}

int pointerOver(ZUI* panel) {
    float x, y;
    return lookedAt(x, y) && within(panel, x, y);
}

// The point the user looks at, in the content as the last layout placed it: the pointer
// when it is over the panel, else just below the view's top edge.
float referenceY(ZUI* panel) {
    float px, py, x, y;
    panel->getWindowXY(px, py);
    if (lookedAt(x, y) && within(panel, x, y)) return y - (py + panel->h) - panel->scrollY;
    return -1 - panel->scrollY;
}

// The smallest anchor that holds the point comes first, then the nearest ones.
std::vector<const Anchor*> ranked(const std::vector<Anchor>& anchors, float y) {
    std::vector<std::pair<float, const Anchor*>> keyed;
    keyed.reserve(anchors.size());
    for (const Anchor& a : anchors) {
        float key = y >= a.bottom && y < a.top ? a.top - a.bottom
                                               : 1e9f + std::min(std::fabs(y - a.bottom), std::fabs(y - a.top));
        keyed.emplace_back(key, &a);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<float, const Anchor*>& l, const std::pair<float, const Anchor*>& r) {
                         return l.first < r.first;
                     });
    std::vector<const Anchor*> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.second);
    return out;
}

// The scroll that puts the anchor under the reference point back where it was shown, and 1;
// 0 when it is not there (with firstOnly) or no anchor is.
int anchorShift(ZUI* panel, const std::vector<Anchor>& anchors, int firstOnly, float& shift) {
    for (const Anchor* a : ranked(anchors, referenceY(panel))) {
        ZUI* z = ZUI::zuiFindByName(a->name.c_str());
        if (z && z != panel && z->isMyAncestor(panel) && shownWithin(z, panel)) {
            shift = a->top - (contentY(panel, z) + z->h);
            return 1;
        }
        if (firstOnly) return 0;
    }
    return 0;
}

// The scroll inside [home, end + overhang]; returns how far it had to move. The overhang
// is what the end may be passed by, so that content that shrank under the pointer at the
// panel's end leaves room below rather than pulling the rows under the pointer down; it is
// kept while the scroll still needs it, and the panel's own scrolling gives it up.
float clampToRange(ZUI* panel, float y, float overhang) {
    float home = floorf(panel->getF("scrollYHome", 0));
    float end = std::max(home, floorf(panel->getF("maxScrollY", 0)));
    overhang = std::min(std::max(0.f, std::min(overhang, roundf(y) - end)), floorf(panel->h));
    panel->putF("scrollYOverhang", overhang);
    float clamped = std::min(std::max(roundf(y), home), end + overhang);
    if (clamped != panel->scrollY) {
        panel->scrollY = clamped;
        panel->dirty(0, 0, 0, 0);
    }
    return y - clamped;
}

}  // namespace

void zuiScrollAnchorAfterLayout(ZUI* panel) {
    if (!panel->name || !*panel->name || panel->hidden || !panel->getI("permitScrollY", 0)) return;
    PanelAnchors& state = anchorsByPanel()[panel->name];
    float y = panel->scrollY;
    float overhang = panel->getF("scrollYOverhang", 0);
    if (!state.anchors.empty()) {
        float shift = 0;
        if (anchorShift(panel, state.anchors, state.waited < kLayoutsWaited, shift)) {
            y += state.pulledBack + shift;
            // Only what the user points at is held past the end; a panel nobody points
            // at shows as much of its content as it can.
            if (pointerOver(panel)) overhang = panel->h;
        } else if (state.waited < kLayoutsWaited) {
            // Half built: the anchors wait for the rows to come back, and the position for
            // them, inside the range meanwhile.
            state.waited++;
            state.pulledBack += clampToRange(panel, y, overhang);
            return;
        }
    }
    state.waited = 0;
    state.pulledBack = 0;
    clampToRange(panel, y, overhang);
    state.anchors.clear();
    collect(panel, panel, state.anchors);
}

void zuiScrollAnchorUserScrolled(ZUI* panel) {
    if (!panel->name || !*panel->name || !panel->getI("scrollAnchor", 0)) return;
    auto found = anchorsByPanel().find(panel->name);
    if (found == anchorsByPanel().end() || !found->second.waited) return;
    // The wait was for a row the user no longer looks for: the rows he scrolled to, as the
    // last layout placed them, are what the next layout keeps.
    PanelAnchors& state = found->second;
    state.waited = 0;
    state.pulledBack = 0;
    state.anchors.clear();
    collect(panel, panel, state.anchors);
}

void zuiScrollAnchorModalShown() {
    if (ZUI::modalStackTop > 1 && pointerAtFirstDialog.set) return;
    pointerAtFirstDialog = WindowPoint{zMouseMsgX, zMouseMsgY, true};
}

void zuiScrollAnchorModalLeaves(ZUI* modalWidget) {
    if (!modalWidget->hidden && within(modalWidget, (float)zMouseMsgX, (float)zMouseMsgY))
        pointerOnClosedDialog = WindowPoint{zMouseMsgX, zMouseMsgY, true};
}

// zui_layoutsubtree.h: a layout asked for one widget ("ZUILayout toZUI=name") is served
// by laying out that widget's own subtree when it would keep its size in its parent, or
// is placed by hand, so that a legend whose text changed, or a plot panel just made, does
// not lay out the whole window again.
#pragma once

class ZUI;

// Remembers a layout asked for the named widget, served by the next frame's update.
void zuiLayoutSubtreeRequest(const char* name);
int zuiLayoutSubtreesPending();
// Lays out each remembered widget in its own box and forgets them; one placed by hand
// ("layoutManual") is placed again in its parent's box first, which lays out what it
// holds. 0, with nothing laid out, when one of them would measure otherwise than its
// parent measured it in the last layout that placed it, or was never measured by it, or
// is placed by hand in a parent not laid out at its present size: the whole tree must be
// laid out.
int zuiLayoutSubtrees();
// Places c, placed by hand, in the box its parent was last laid out in, as the parent's
// layout does, and lays out its subtree (zui_layout.cpp).
void zuiLayoutPlaceByHand(ZUI* c);
// Forgets them, when the whole tree is laid out anyway.
void zuiLayoutSubtreesForget();

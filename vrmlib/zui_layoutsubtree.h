// zui_layoutsubtree.h: a layout asked for one widget ("ZUILayout toZUI=name") is served
// by laying out that widget's own subtree when it would keep its size in its parent, so
// that a legend whose text changed does not lay out the whole window again.
#pragma once

// Remembers a layout asked for the named widget, served by the next frame's update.
void zuiLayoutSubtreeRequest(const char* name);
int zuiLayoutSubtreesPending();
// Lays out each remembered widget in its own box and forgets them. 0, with nothing laid
// out, when one of them would measure otherwise than its parent measured it in the last
// layout that placed it, or was never measured by it: the whole tree must be laid out.
int zuiLayoutSubtrees();
// Forgets them, when the whole tree is laid out anyway.
void zuiLayoutSubtreesForget();

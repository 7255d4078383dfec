// zui_scrollanchor.h: a vertically scrolling panel with "scrollAnchor" set keeps what the
// user looks at in place when a layout moves its content: the named widget under the
// pointer (else the one at the top of the view) stays at the same window height, and the
// position stays inside the new range. Rebuilt widgets are found again by their names.
// While the pointer rests on a dialog, or where a dialog stood until it closed, it points
// at the dialog, not at the rows hidden under it: the panels keep the row the pointer was
// on when the first dialog came up (the button that opened it).
#pragma once

class ZUI;

// Called at the end of the panel's layout: moves the scroll so that the anchor of the
// last layout is where it was shown, clamps it to the range and takes the new anchors.
void zuiScrollAnchorAfterLayout(ZUI* panel);

// Called as the user scrolls the panel (wheel, page keys, drag): a wait for a row that went
// ends there.
void zuiScrollAnchorUserScrolled(ZUI* panel);

// Called as a widget takes the modal state and as it gives it up.
void zuiScrollAnchorModalShown();
void zuiScrollAnchorModalLeaves(ZUI* modalWidget);

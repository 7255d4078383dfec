// zui_render.cpp: what the tree code needs of drawing before the renderer
// exists: the dirty marks are accepted and forgotten (every frame is drawn
// whole), colours are chosen without a GL state to set, and the drag state
// can be dropped.
#include "zui.h"

void ZUI::dirty(int, int, int, int) {}

void ZUI::dirtyAll() {}

void ZUI::recurseRender(int) {}

void ZUI::beginDragAndDrop(float, float) {}

void ZUI::updateDragAndDrop() {}

void ZUI::endDragAndDrop() {}

void ZUI::resetDragAndDrop() {
    dragZuiSource = nullptr;
    dragZuiTarget = nullptr;
}

void ZUI::setColorI(unsigned) {}

void ZUI::scaleAlpha(float) {}

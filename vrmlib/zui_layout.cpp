// zui_layout.cpp: the layout engine's entry points as the tree code sees them.
// Until the managers exist a widget measures nothing and places no child, so
// every widget keeps the geometry it was given.
#include "zui.h"

int ZUI::layoutQueryNonContainer(float, float, float, float, float&, float&, int) { return 0; }

void ZUI::layout(float, float) {}

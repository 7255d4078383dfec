// zui.cpp: the least of the widget framework the window layer needs until the
// framework exists: with no widgets there is nothing to mark dirty.
#include "zui.h"

void ZUI::dirtyAll() {}

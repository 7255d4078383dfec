// zprofglgui.h: the profiler overlay entry points. This platform has no profiler
// overlay, so they do nothing and the overlay never becomes visible.
//
// Threads: Main thread only.
#pragma once

// Non-zero while the overlay is shown; stays 0 here.
extern int zprofGLGUIVisible;

void zprofGLGUIToggle();
void zprofGLGUIRender(int flag);

// Takes whatever a caller passes and writes nothing.
void zprofGLGUIDumpRecurse(...);

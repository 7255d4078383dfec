// zui.h: the widget framework. Only its whole-window redraw request exists so far,
// for the window layer's refresh callback; the framework itself replaces this file.
#pragma once

// The widget framework's static entry points.
class ZUI {
  public:
    // Marks the whole window for redrawing in the next frame.
    static void dirtyAll();
};

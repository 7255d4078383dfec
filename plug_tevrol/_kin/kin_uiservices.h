// kin_uiservices.h: headless stand-ins for the services of the widget framework and
// the application frame that the project and fitting layers call. Everything here is
// replaced by the real thing when the widget framework and the frame are built:
// delete the stand-in, include theirs.
//
// Sections:
//   Widgets      - ZUI and zuiFindByName (no widget tree yet: every lookup is null)
//   Message box  - zuiMessageBox (to the trace log)
//   Frame        - the options table and the plug-in path key
#pragma once

#include "zhashtable.h"

// ---------------------------------------------------------------------------
// Widgets
// ---------------------------------------------------------------------------

// A widget: its properties. No widget exists until the framework is built.
class ZUI {
  public:
    ZHashTable props;

    int getI(const char* key, int dflt = 0) { return props.getI(key, dflt); }
    void putI(const char* key, int value) { props.putI(key, value); }
    void putS(const char* key, const char* text) { props.putS(key, text); }

    // The widget of that name, or null; always null while there is no widget tree.
    static ZUI* zuiFindByName(const char* name);
};

// ---------------------------------------------------------------------------
// Message box
// ---------------------------------------------------------------------------

// A modal message box; callable from any thread. Headless, the box goes to the trace
// log as one line "MessageBox: <title>: <text>".
void zuiMessageBox(const char* title, const char* text, int highlight = 1, const char* okMessage = nullptr,
                   const char* cancelMessage = nullptr, const char* okText = nullptr,
                   const char* cancelText = nullptr, const char* dialogName = nullptr);

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

// The application's options (configuration files, command line, user options).
extern ZHashTable options;
// "pluginPath_" followed by the plug-in's name; a buffer of the calling thread.
char* pluginPathVariable();

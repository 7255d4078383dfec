// kin_uiservices.h: headless stand-ins for the application frame's services that the
// project and fitting layers use. Both move to the frame when it is built: delete
// this file and include the frame's header instead. (Widgets, zuiFindByName and
// zuiMessageBox come from the widget framework, zui.h.)
#pragma once

#include "zhashtable.h"

// The application's options (configuration files, command line, user options).
extern ZHashTable options;
// "pluginPath_" followed by the plug-in's name; a buffer of the calling thread.
char* pluginPathVariable();

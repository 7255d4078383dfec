// cpui_project.h: what the project commands (cpui_project.cpp) offer other screens.
#pragma once

#include <string>

// The current project's file, read whole under the model table's lock; "" for a new one.
std::string currentFilename();
// The path a save or open panel proposes: the default project folder (from "Kin_modelPath",
// "<folder>/*.mec") and the project's file name with extension in place of its own.
std::string projectFolderPathWith(const char* extension);

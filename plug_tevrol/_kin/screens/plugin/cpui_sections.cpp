// cpui_sections.cpp: whether the DuvAvovi view is shown, the one state the section
// declarations of cpui_sections.h keep outside their own files.
#include "cpui_sections.h"

int bDisplayDuvavovi = 0;

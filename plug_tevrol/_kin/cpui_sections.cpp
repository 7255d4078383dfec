// cpui_sections.cpp: the control panel's sections not built yet; each builder leaves
// its container as the screen file made it.
#include "cpui_sections.h"

int bDisplayDuvavovi = 0;

// The DuvAvovi list: ui_zuilist_duvavovi.cpp.

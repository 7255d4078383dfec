// dlg_misc.h: small dialogs of the plug-in. Least form: the colour picker alone.
#pragma once

// Opens the colour picker dialog "kinColorPicker" of the layout file titled title,
// starting at color (packed 0xRRGGBBAA). pickMsg is queued on every pick with the
// colour's "r", "g", "b" and "a" (0..1) appended; cancel puts color back (queueing
// pickMsg with it) and closes; reset picks resetColor. Nothing without the dialog.
void pickColor(const char* title, const char* pickMsg, int color, int resetColor);

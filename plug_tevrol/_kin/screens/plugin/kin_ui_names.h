// kin_ui_names.h: names of the widgets the plug-in's screens build from indices, and the
// calls every screen builder makes and lays out widgets with. Every
// builder and every handler that looks such a widget up makes the name here, so both
// always agree. Numbers are joined by "_": written side by side, experiment 1 step 11
// and experiment 11 step 1 would share one name, and the second widget built under it
// would end the program. A name with one number keeps the plain form
// ("Kin_ExperimentPanel6"), which the layouts and stored messages already use.
#pragma once

#include <string>

#include "ztl.h"

class ZUI;

// prefix followed by a ("Kin_ExperimentPanel6").
std::string kinWidgetName(const char* prefix, int a);
// prefix, a, "_", b ("Kin_MixstepPanel1_11").
std::string kinWidgetName(const char* prefix, int a, int b);
// prefix, a, "_", b, "_", c ("Kin_ObsSSE3_0_11").
std::string kinWidgetName(const char* prefix, int a, int b, int c);

// A new widget of class cls, named name (unnamed when empty), attached to parent when
// one is given.
ZUI* kinMakeWidget(const char* cls, ZUI* parent, const std::string& name = std::string());
// A new "ZUIText" showing text, named and attached as kinMakeWidget does.
ZUI* kinMakeText(ZUI* parent, const char* text, const std::string& name = std::string());
// The same indent of by pixels on all four sides of z.
void kinIndent(ZUI* z, int by);
// z packs its children and stretches the last of them over the room left, both ways.
void kinPackFilled(ZUI* z);
// Links number fields into a ring for the Tab key: each field's text editor names
// the next field in "tabToZUI" and the previous one in "tabToZUIBack"; the ends
// wrap round, so Tab from the last field reaches the first.
void setupZUIVarTabbing(v2::ZTLVec<ZUI*>& fields);

/*
 * Gives the overlay's entry points empty bodies that ignore their arguments.
 */
#include "zprofglgui.h"

int zprofGLGUIVisible = 0;

void zprofGLGUIToggle() {}
void zprofGLGUIRender(int) {}
void zprofGLGUIDumpRecurse(...) {}

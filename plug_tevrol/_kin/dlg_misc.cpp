// dlg_misc.cpp: small dialogs of the plug-in; the colour picker.
#include "dlg_misc.h"

#include <string>

#include "zmsg.h"
#include "zrgbhsv.h"
#include "ztrace.h"
#include "zui.h"

// Fills the shared colour picker dialog for one use and then queues the message that opens it. The
// button messages, the pick message and the start colour are written into the widgets, so the
// dialog needs no state here.
void pickColor(const char* title, const char* pickMsg, int color, int resetColor) {
    ZUI* dialog = ZUI::zuiFindByName("kinColorPicker");
    ZUI* control = ZUI::zuiFindByName("colorPickerControl");
    if (!dialog || !control) {
        trace("pickColor: the colour picker is not in the screen file\n");
        return;
    }
    if (ZUI* t = ZUI::zuiFindByName("colorPickerTitle")) t->putS("text", title ? title : "");
    // The starting colour is written into the button's message, which sets it first and closes the
    // dialog second.
    if (ZUI* cancel = ZUI::zuiFindByName("colorPickerCancel"))
        cancel->putKeyStr("sendMsg",
                          "type=ZUIColor_SetColor toZUI=%s colorI=%d; type=zuiDialogClose dialogName=kinColorPicker",
                          control->name, color);
    control->putS("sendMsg", pickMsg ? pickMsg : "");
    if (ZUI* reset = ZUI::zuiFindByName("colorPickerReset"))
        reset->putKeyStr("sendMsg", "type=ZUIColor_SetColor toZUI=%s colorI=%d", control->name, resetColor);
    float r = 0, g = 0, b = 0, a = 0, h = 0, s = 0, v = 0;
    // The control works in hue, saturation and value; alpha skips that second conversion.
    zRGBAI_to_RGBAF(color, r, g, b, a);
    zRGBF_to_HSVF(r, g, b, h, s, v);
    control->putF("val", v);
    control->putF("sat", s);
    control->putF("hue", h);
    control->putF("alpha", a);
    control->dirty(0, 0, 0, 0);
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=kinColorPicker");
}

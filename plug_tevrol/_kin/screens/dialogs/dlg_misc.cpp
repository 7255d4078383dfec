// dlg_misc.cpp: small dialogs of the plug-in: the message box any thread may ask for, the
// minimal interface with its table of mixing-step durations, the colour picker and the
// tutorial's choice to skip it.
#include "dlg_misc.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_field_source.h"
#include "cpui_model.h"
#include "kin_options.h"
#include "kin_ui_names.h"
#include "main.h"
#include "zmsg.h"
#include "zrgbhsv.h"
#include "ztrace.h"
#include "zui.h"

namespace {

const char* const kMinimalTables[] = {"minimalRatesDynamicTablePanel", "minimalConstantsDynamicTablePanel",
                                      "minimalReactionTimesDynamicTablePanel"};

const double kMinimalLineHeight = 17;
const double kMinimalSectionLineHeight = 15.2;

std::string experimentName(KineticExperiment* e) {
    e->viewInfo.lock();
    const char* v = e->viewInfo.getS("name", nullptr, nullptr, nullptr, 1);
    std::string name = v ? v : "";
    e->viewInfo.unlock();
    return name;
}

void emptyPanel(const char* name) {
    if (ZUI* p = ZUI::zuiFindByName(name)) p->killChildren();
}

// Widgets made this frame take their styles at the next one: a measure before that reads
// texts without their fonts (a heading in a style measured nothing).
void applyPendingStyles(ZUI* z) {
    for (ZUI* c = z->headChild; c; c = c->nextSibling) {
        if (c->styleDirty) {
            c->styleUpdate();
            c->propertiesInherit();
            c->styleDirty = 0;
        }
        applyPendingStyles(c);
    }
}

// The width the minimal interface needs so that no column of its rates table is narrowed
// under its heading or its fields (reactions on one line each): at least the layout file's
// width, at most its parent's. The other tables share out whatever width they get.
double minimalUIWidth(ZUI* minimal) {
    if (!minimal->has("layoutFileW")) minimal->putD("layoutFileW", minimal->getD("layoutManual_w", 0));
    double w = minimal->getD("layoutFileW", 0);
    ZUI* rates = ZUI::zuiFindByName(kMinimalTables[0]);
    if (rates && rates->headChild) {
        applyPendingStyles(rates);
        float tw = 0, th = 0;
        rates->layoutQuery(1e6f, 1e6f, 1e6f, 1e6f, tw, th, 1);
        w = std::max(w, (double)tw + 2 * minimal->getD("layout_padX", 0) + 2 * minimal->getD("panelFrame", 0));
    }
    if (minimal->parent && minimal->parent->w > 0) {
        double room = minimal->parent->w - 2 * minimal->getD("layoutManual_x", 0);
        if (room > 0) w = std::min(w, room);
    }
    return std::ceil(w);
}

// The plots start right of the floating panel, as they start right of the full interface:
// a grid cell under the panel would show its card around the panel's edges.
void pluginPanelBesideMinimalUI(ZUI* minimal) {
    int x = (int)std::ceil(2 * minimal->getD("layoutManual_x", 0) + minimal->getD("layoutManual_w", 0));
    zMsgQueue("type=ZUISet key=layoutManual_x val=%d toZUI=pluginPanel", x);
    zMsgQueue("type=ZUISet key=layoutManual_w val='W %d -' toZUI=pluginPanel", x);
}

void minimalTablesCreate() {
    int rates = 0, constants = 0, times = 0;
    if (ZUI* p = ZUI::zuiFindByName(kMinimalTables[0])) rates = linkedReactionRatesTableCreate(p, 1);
    if (ZUI* p = ZUI::zuiFindByName(kMinimalTables[1])) constants = observableConstantsTableCreate(p);
    if (ZUI* p = ZUI::zuiFindByName(kMinimalTables[2])) times = reactionTimesTableCreate(p);
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    zassert(minimal && "the layout file declares kinMinimalUI");
    minimal->putD("layoutManual_h", minimalUIHeight(rates, constants, times));
    minimal->putD("layoutManual_w", minimalUIWidth(minimal));
    pluginPanelBesideMinimalUI(minimal);
    ZUI::layoutRequest();
}

void showFullInterface() {
    for (const char* t : kMinimalTables) emptyPanel(t);
    zMsgQueue("type=zuiDialogClose dialogName=kinMinimalUI");
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=%s", gUIPanel->name);
    zMsgQueue("type=ZUISet key=layoutManual_x val=%d toZUI=pluginPanel", 440);
    zMsgQueue("type=ZUISet key=layoutManual_w val='W %d -' toZUI=pluginPanel", 440);
}

// Rebuilt whole on every request: the tables follow the model they show.
void showMinimalInterface() {
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=%s", gUIPanel->name);
    gUIPanel->putI("hidden", 1);
    minimalTablesCreate();
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    minimal->putI("hidden", 0);
    minimal->dirty(0, 0, 0, 0);
}

void handleKin_ToggleUI(ZHashTable* msg) {
    zassert(gUIPanel && "the layout file declares kinZUI");
    if (!msg->getI("minimal", 0) && gUIPanel->hidden) showFullInterface();
    else showMinimalInterface();
}

void handleKin_MessageBox(ZHashTable* msg) {
    zuiMessageBox(msg->getS("msgTitle", ""), msg->getS("msgText", ""), msg->getI("errColor", 0));
}

void handleKin_TutorialOK(ZHashTable*) {
    ZUI* check = ZUI::zuiFindByName("skipTotorial");
    options.putI("Kin_skipTutorial", check ? check->getI("selected", 0) : 0);
    saveUserProgramOptions();
}

ZMsgRegister registerMessageBox("Kin_MessageBox", handleKin_MessageBox);
ZMsgRegister registerToggleUI("Kin_ToggleUI", handleKin_ToggleUI);
ZMsgRegister registerTutorialOK("Kin_TutorialOK", handleKin_TutorialOK);

}  // namespace

void minimalInterfaceTablesRemove() {
    for (const char* t : kMinimalTables) emptyPanel(t);
}

void minimalInterfaceTablesRebuild() {
    if (!gUIPanel || !gUIPanel->hidden) return;
    minimalTablesCreate();
}

void kinMessageBoxQueue(const char* title, const char* text, int errColor) {
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "Kin_MessageBox");
    m->putS("msgTitle", title ? title : "");
    m->putS("msgText", text ? text : "");
    m->putI("errColor", errColor);
    zMsgQueue(m);
}

std::string reactionTimesLabel(const char* experimentName, int step, int stepCount) {
    std::string label = experimentName ? experimentName : "";
    // The series letter ("Exp 1a") names a member; the table lists the series once.
    if (!label.empty() && isalpha((unsigned char)label.back())) label.pop_back();
    if (stepCount > 1) label += " Step " + std::to_string(step + 1);
    return label;
}

int reactionTimesTableCreate(ZUI* panel) {
    zassert(panel);
    panel->killChildren();
    kinMakeText(panel, "Reaction Times")->putS("style", "styleSubheader");
    kinMakeText(panel, "");
    int steps = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!e || !e->isMaster()) continue;
        std::string name = experimentName(e);
        for (int s = 0; s < e->mixstepCount; s++) {
            kinMakeText(panel, reactionTimesLabel(name.c_str(), s, e->mixstepCount).c_str());
            ZUI* field = kinMakeWidget("ZUIVar", panel);
            field->putS("style", "styleKinTwiddler");
            field->putS("type", "double");
            fieldShowMixstep(field, e, s, 0);
            field->putI("stdNotationPowLimit", 3);
            field->putI("significantDigits", 4);
            field->putI("formatShortest", 1);
            field->putD("rangeLow", 1e-9);
            // The table lists every experiment, not only the selected one: each field
            // names its own.
            field->putKeyStr("sendMsgOnEditComplete", "type=Kin_SimulationDurationEdited mixstep=%d exp=%d", s, i);
            field->putKeyStr("sendMsgOnVarChanging", "type=Kin_SimulationDurationEdited mixstep=%d twiddle=1 exp=%d", s,
                             i);
            field->putS("layout_cellFill", "w");
            zMsgQueue("type=ZUIStyleChanged which='styleKinTwiddler' toZUI=%s", field->name);
            steps++;
        }
    }
    ZUI::layoutRequest();
    return 1 + steps;
}

void adjustMinimalUIHeightByLines(int n) {
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    if (!minimal) return;
    minimal->putD("layoutManual_h", minimal->getD("layoutManual_h", 0) + n * kMinimalSectionLineHeight);
    ZUI::layoutRequest();
}

double minimalUIHeight(int rateLines, int constantLines, int timeLines) {
    return (rateLines + constantLines + timeLines + 5) * kMinimalLineHeight;
}

void pickColor(const char* title, const char* pickMsg, int color, int resetColor) {
    ZUI* dialog = ZUI::zuiFindByName("kinColorPicker");
    ZUI* control = ZUI::zuiFindByName("colorPickerControl");
    if (!dialog || !control) {
        trace("pickColor: the colour picker is not in the screen file\n");
        return;
    }
    if (ZUI* t = ZUI::zuiFindByName("colorPickerTitle")) t->putS("text", title ? title : "");
    if (ZUI* cancel = ZUI::zuiFindByName("colorPickerCancel"))
        cancel->putKeyStr("sendMsg",
                          "type=ZUIColor_SetColor toZUI=%s colorI=%d; type=zuiDialogClose dialogName=kinColorPicker",
                          control->name, color);
    control->putS("sendMsg", pickMsg ? pickMsg : "");
    if (ZUI* reset = ZUI::zuiFindByName("colorPickerReset"))
        reset->putKeyStr("sendMsg", "type=ZUIColor_SetColor toZUI=%s colorI=%d", control->name, resetColor);
    float r = 0, g = 0, b = 0, a = 0, h = 0, s = 0, v = 0;
    zRGBAI_to_RGBAF(color, r, g, b, a);
    zRGBF_to_HSVF(r, g, b, h, s, v);
    control->putF("val", v);
    control->putF("sat", s);
    control->putF("hue", h);
    control->putF("alpha", a);
    control->dirty(0, 0, 0, 0);
    // The title's height changes with its text: the control below it moves down.
    ZUI::layoutRequest();
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=kinColorPicker");
}

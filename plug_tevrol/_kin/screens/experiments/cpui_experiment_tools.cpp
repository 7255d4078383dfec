// cpui_experiment_tools.cpp: the simulation tool section of an experiment's panel: three
// toggles over three framed panels (simulation export, generated data, reagent
// endpoints). The panels are always built hidden; a toggle replays its state the first
// time it is drawn, and the handler of that message shows or hides its panel.
#include "cpui_experiment.h"

#include <cstdio>
#include <string>

#include "_kin.h"
#include "kin_exp.h"
#include "kin_python.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "tbutil_text.h"
#include "zui.h"

namespace {

// Only the space above varies between callers; the space below is fixed at 8, so what follows a
// line starts at the same distance everywhere.
void makeLine(ZUI* parent, int spaceTop) {
    ZUI* line = kinMakeWidget("ZUILine", parent);
    line->putI("lineEmbossed", 1);
    line->putI("lineSpaceTop", spaceTop);
    line->putI("lineSpaceBot", 8);
}

// The pressed colour is found by name: "buttonGreen" asks for "buttonGreenPressed". A new colour
// passed here therefore needs a second one defined under the same name with that suffix.
void colorButton(ZUI* b, const char* color) {
    std::string c(color);
    b->putS("buttonColor", c.c_str());
    b->putS("buttonPressedColor", (c + "Pressed").c_str());
}

// A label and field table: two columns weighted 5 and right.
ZUI* makeFieldTable(ZUI* parent, int rightWeight, const std::string& name = std::string()) {
    // Children fill the cells in the order they are made, so callers must add a label and then its
    // field, or the columns swap. A name is needed only when other code has to find the table.
    ZUI* table = kinMakeWidget("ZUIPanel", parent, name);
    table->putS("layout", "table");
    table->putI("table_cols", 2);
    table->putI("table_colWeight1", 5);
    table->putI("table_colWeight2", rightWeight);
    table->putI("layout_indentL", 10);
    table->putI("panelColor", 0);
    return table;
}

// A row of three buttons of equal width.
ZUI* makeButtonRow(ZUI* parent) {
    ZUI* row = kinMakeWidget("ZUIPanel", parent);
    row->putI("panelColor", 0);
    row->putS("layout", "table");
    row->putS("*layout_cellFill", "wh");
    row->putI("table_cols", 3);
    row->putI("table_colDistributeEvenly", 1);
    return row;
}

// The index in the name keeps the panels of different experiments apart. The heading is packed
// first, so whatever the caller adds to the returned panel lands below it.
ZUI* makeToolPanel(ZUI* parent, const std::string& name, const char* heading) {
    ZUI* p = kinMakeWidget("ZUIPanel", parent, name);
    p->putI("panelColor", 0);
    p->putI("panelFrame", 2);
    p->putI("hidden", 1);
    p->putS("layout", "pack");
    p->putS("pack_side", "t");
    p->putI("layout_padX", 5);
    p->putI("layout_padY", 5);
    // Every panel spans the section, so that the three frames line up when open together.
    p->putS("layout_cellFill", "w");
    kinMakeText(p, heading)->putS("style", "styleSubheader");
    return p;
}

// Both directions send the same message type, and only the selecting one carries show=1; the
// handler tells closing from opening by the absence of show. The type must therefore stay
// identical in both strings.
ZUI* makeToggle(ZUI* row, const char* text, const char* type, int selected, int disabled) {
    ZUI* b = kinMakeWidget("ZUIButton", row);
    b->putS("text", text);
    b->putI("toggle", 1);
    b->putKeyStr("sendMsgOnSelect", "type=%s show=1", type);
    b->putKeyStr("sendMsgOnUnselect", "type=%s", type);
    b->putI("selected", selected);
    if (disabled) b->putI("disabled", 1);
    return b;
}

// The field is bound to the variable itself through its address, so the variable must outlive the
// panel; the callers here pass globals. The range always has a lower end, while high counts only
// when withHigh is set.
ZUI* makeFloatField(ZUI* table, const char* label, float* value, double low, double high, bool withHigh) {
    kinMakeText(table, label);
    ZUI* f = kinMakeWidget("ZUIVar", table);
    f->putP("valPtr", value);
    f->putS("style", "styleKinTwiddler");
    f->putS("type", "float");
    f->putD("rangeLow", low);
    // Sigma and dead time pass 0 as high without meaning it; setting it regardless would leave
    // them the range 0 to 0.
    if (withHigh) f->putD("rangeHigh", high);
    f->putI("stdNotationPowLimit", 3);
    f->putI("significantDigits", 4);
    f->putI("formatShortest", 1);
    f->putI("layout_forceW", 80);
    return f;
}

void exportPanelCreate(ZUI* panel, int index) {
    ZUI* p = makeToolPanel(panel, kinWidgetName("Kin_ExportSimPanel", index), "Export Simulation");

    ZUI* steps = makeFieldTable(p, 3);
    kinMakeText(steps, "Simulation Steps");
    ZUI* n = kinMakeWidget("ZUIVar", steps);
    // The step count is one global shared by the export panels of all experiments: index goes into
    // the panel's name, not into the setting. The same holds for the sigma check below.
    n->putP("valPtr", &Kin_simExportN);
    n->putS("style", "styleKinTwiddler");
    n->putS("type", "int");
    n->putI("rangeLow", 10);
    n->putI("rangeHigh", 2000);
    n->putI("formatShortest", 1);
    n->putI("layout_forceW", 50);

    ZUI* checks = kinMakeWidget("ZUIPanel", p);
    checks->putI("panelColor", 0);
    checks->putS("layout", "pack");
    checks->putS("pack_side", "t");
    checks->putS("layout_cellFill", "w");
    checks->putI("layout_indentL", 10);
    ZUI* sigma = kinMakeWidget("ZUICheck", checks);
    sigma->putS("text", "Export Data Sigma");
    // Bound by pointer, the check needs no message to store its state, unlike the spectral check
    // of the generate panel, which starts from a copied value and acts through messages.
    sigma->putP("selectedPtr", &Kin_simExportDataSigma);

    ZUI* go = kinMakeWidget("ZUIButton", p);
    go->putS("text", "Export");
    go->putS("sendMsg", "type=Kin_ExportSimulation");
    colorButton(go, "buttonGreen");

    ZUI* version = kinMakeWidget("ZUIText", p);
    // The four layoutManual values place the version text by hand, outside the top-to-bottom
    // packing of the other children.
    version->putI("layoutManual", 1);
    version->putI("layoutManual_x", 120);
    version->putI("layoutManual_y", -5);
    version->putI("layoutManual_w", 200);
    version->putI("layoutManual_h", 20);
    version->putS("textColor", "0xAAAAADFF");
    // Without an interpreter there are no figures, and no version to name.
    std::string versionText = pythonIsAvailable() ? std::string("export ver ") + pythonVersions : std::string();
    version->putS("text", versionText.c_str());
}

// The two flags only decide which clear buttons can be pressed; everything else comes from globals
// and project options.
void generatePanelCreate(ZUI* panel, int index, int dataFlag, int spectraFlag) {
    // The panel's name differs from the message type and project option of its toggle, which are
    // Kin_GenerateDataPanel; a search for one does not find the other.
    ZUI* p = makeToolPanel(panel, kinWidgetName("Kin_GenDataPanel", index), "Generate Data");

    ZUI* steps = makeFieldTable(p, 5);
    steps->putS("style", "styleGroupTChecks");
    // The two radio buttons start as opposites of one global: when it is nonzero this one is
    // selected and the other is not. Each sends its val only on being selected, so a switch sends
    // one message.
    ZUI* fixed = kinMakeWidget("ZUIRadioButton", steps);
    fixed->putS("text", "Fixed stepsize count");
    fixed->putI("selected", Kin_genDataFixedStepsize ? 1 : 0);
    fixed->putS("sendMsgOnSelect", "type=Kin_genDataFixedStepsize val=1");
    ZUI* n = kinMakeWidget("ZUIVar", steps);
    n->putP("valPtr", &Kin_genDataN);
    n->putS("style", "styleKinTwiddler");
    n->putS("type", "int");
    n->putI("rangeLow", 1);
    n->putI("rangeHigh", 10000);
    n->putI("formatShortest", 1);
    n->putI("layout_forceW", 80);
    n->putS("layout_cellAlign", "s");
    ZUI* adaptive = kinMakeWidget("ZUIRadioButton", steps);
    adaptive->putS("text", "Simulation steps");
    adaptive->putI("selected", Kin_genDataFixedStepsize ? 0 : 1);
    adaptive->putS("sendMsgOnSelect", "type=Kin_genDataFixedStepsize val=0");
    // An empty text takes the fourth cell, beside the second radio button, which has no field of
    // its own.
    kinMakeText(steps, "");

    ZUI* values = makeFieldTable(p, 3);
    makeFloatField(values, "Sigma ", &Kin_genDataSigma, 0, 0, false);
    makeFloatField(values, "DeadTime ", &Kin_genDataDeadTime, 0, 0, false);
    makeFloatField(values, "Wavelength", &Kin_genDataWavelength, 100, 800, true);

    int spectral = projectOptions.getI("generateSpectralData", 0);
    // The name is made before the panel that bears it, because the check's show and hide messages
    // have to address that panel. Both uses must share this string, and its index keeps the check
    // from opening another experiment's options.
    std::string optionsName = kinWidgetName("Kin_GenDataSpectralOptions", index);
    ZUI* check = kinMakeWidget("ZUICheck", p, kinWidgetName("SpectralData", index));
    check->putS("text", "Generate 3D Spectral Data");
    check->putI("selected", spectral ? 1 : 0);
    check->putKeyStr("sendMsgOnSelect", "type=ZUIShow toZUI=%s", optionsName.c_str());
    check->putKeyStr("sendMsgOnUnselect", "type=ZUIHide toZUI=%s", optionsName.c_str());

    ZUI* options = kinMakeWidget("ZUIPanel", p, optionsName);
    options->putI("panelColor", 0);
    // The starting state must mirror the check's: option 1 gives selected 1 and hidden 0, an unset
    // option gives selected 0 and hidden 1.
    options->putI("hidden", spectral ? 0 : 1);
    options->putS("layout", "pack");
    options->putS("pack_side", "t");
    options->putI("layout_indentL", 10);
    ZUI* difference = kinMakeWidget("ZUICheck", options, kinWidgetName("SpectralDifference", index));
    difference->putS("text", "Difference Spectra");
    difference->putI("selected", projectOptions.getI("generateSpectralDifference", 0) ? 1 : 0);
    // An option never set comes back as null and a cleared one as an empty string; both lead to
    // the placeholder text below.
    const char* folder = projectOptions.getS("spectraFolder", nullptr);
    ZUI* folderText = kinMakeWidget("ZUIText", options, kinWidgetName("SpectraFolder", index));
    // A light blue: the editor's panels are dark, and a dark blue could not be read on them.
    folderText->putS("textColor", "0x9CA8E8FF");
    folderText->putS("text", getTail(folder && *folder ? folder : "<no spectral-components folder chosen>", 40, 1));
    ZUI* choose = kinMakeWidget("ZUIButton", options);
    choose->putS("text", "Choose Folder");
    choose->putS("sendMsg", "type=Kin_SpectraFolder");

    ZUI* row = makeButtonRow(p);
    ZUI* generate = kinMakeWidget("ZUIButton", row);
    generate->putS("text", "Generate");
    generate->putS("sendMsg", "type=Kin_GenerateData");
    colorButton(generate, "buttonGreen");
    ZUI* clear = kinMakeWidget("ZUIButton", row);
    clear->putS("text", "Clear Data");
    clear->putS("sendMsg", "type=Kin_ClearData");
    // With nothing to clear the button stays visible but disabled, so the row keeps its three
    // columns.
    if (!dataFlag) clear->putI("disabled", 1);
    colorButton(clear, "buttonRed");
    ZUI* clearSpectra = kinMakeWidget("ZUIButton", row);
    clearSpectra->putS("text", "Clear Spectra");
    clearSpectra->putS("sendMsg", "type=Kin_ClearSpectra");
    if (!spectraFlag) clearSpectra->putI("disabled", 1);
    colorButton(clearSpectra, "buttonRed");
}

void endpointPanelCreate(ZUI* panel, int index) {
    ZUI* p = makeToolPanel(panel, kinWidgetName("Kin_EndpointPanel", index), "Reagent Endpoints");
    // The table gets no rows here, only an indexed name by which they can be added later.
    makeFieldTable(p, 3, kinWidgetName("Kin_EndpointPanelTable", index));
    ZUI* go = kinMakeWidget("ZUIButton", p);
    go->putS("text", "Export");
    go->putS("sendMsg", "type=Kin_ExportEndpointsAs");
    colorButton(go, "buttonGreen");
}

}  // namespace

// Both results are reset first, so callers need not initialise them. One slot with data or spectra
// is enough to raise a flag, and no later slot lowers it; with no slots both stay 0.
void experimentToolFlags(KineticExperiment* e, int& dataFlag, int& spectraFlag) {
    dataFlag = spectraFlag = 0;
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int slots = observableSlotCount(e);
    if (slots > 0 && e->viewInfo.has("spectralData")) dataFlag = 1;
    for (int i = 0; i < slots; i++) {
        // For an experiment that is not a TevrolExperiment the cast gives null, and only the
        // spectralData attribute can then raise dataFlag.
        if (te && te->mixstepDataRefsNonEmpty(i)) dataFlag = 1;
        char key[48];
        // Slot 2 reads the key "observableSpectraId2"; the buffer of 48 holds the prefix with any
        // int.
        snprintf(key, sizeof key, "observableSpectraId%d", i);
        int id = attributeInt(e->viewInfo, key, -1);
        // A missing attribute reads as -1 and is skipped. A stored id counts only while the
        // project still has a trace for it, so a leftover id does not enable Clear Spectra.
        if (id >= 0 && projectData.getTraceFromId(id)) spectraFlag = 1;
    }
}

// The flags are worked out once, while the panel is built, so the clear buttons show the data as
// it was then.
void simulationToolPanelsCreate(KineticExperiment* e, int index, ZUI* panel) {
    zassert(e && panel);
    int slots = observableSlotCount(e);
    int dataFlag = 0, spectraFlag = 0;
    experimentToolFlags(e, dataFlag, spectraFlag);

    makeLine(panel, 10);
    ZUI* row = makeButtonRow(panel);
    // The stored open state counts only while the experiment has an observable slot; otherwise the
    // toggle starts unselected as well as disabled.
    makeToggle(row, "Export Sim", "Kin_ExportSimPanel", projectOptions.getI("Kin_ExportSimPanel", 0) && slots > 0,
               slots == 0);
    makeToggle(row, "Gen/Clear Data", "Kin_GenerateDataPanel", projectOptions.getI("Kin_GenerateDataPanel", 0) ? 1 : 0,
               slots == 0);
    // The endpoints do not depend on observable slots, so this toggle is never disabled.
    makeToggle(row, "Endpoints", "Kin_EndpointPanel", projectOptions.getI("Kin_EndpointPanel", 0) ? 1 : 0, 0);

    // All three panels are made whatever the toggles say, so that a toggle's message finds its
    // panel when it is sent.
    exportPanelCreate(panel, index);
    generatePanelCreate(panel, index, dataFlag, spectraFlag);
    endpointPanelCreate(panel, index);
    makeLine(panel, 8);
}

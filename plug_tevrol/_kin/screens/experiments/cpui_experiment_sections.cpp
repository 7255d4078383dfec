// cpui_experiment_sections.cpp: the later sections of an experiment's panel in the
// experiment editor; the editor's order of sections is fixed by its builder, which calls
// each of them in turn (the mixing-step and tool sections have their own files).
#include "cpui_experiment.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_field_source.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "tbutil_plotcolors.h"
#include "tbutil_text.h"
#include "zcontrast.h"
#include "zplatform.h"
#include "zui.h"

// "S2", or "S2_c", "S2_s", "S2_cs" when the slot has data references or a known spectrum.
std::string observableLabel(TevrolExperiment* te, int row, int& hasData, int& hasSpectrum) {
    hasData = te && te->mixstepDataRefsNonEmpty(row) ? 1 : 0;
    char key[48];
    snprintf(key, sizeof key, "observableSpectraId%d", row);
    // A missing key reads as -1 and an id of 0 is accepted. An id for which projectData finds no
    // trace counts as no spectrum, so a key left over from a removed trace leaves the label
    // without its "s".
    int spectrumId = attributeInt(te->viewInfo, key, -1);
    hasSpectrum = spectrumId >= 0 && projectData.getTraceFromId(spectrumId) ? 1 : 0;
    std::string label = "S" + std::to_string(row + 1);
    if (hasData || hasSpectrum) label += std::string("_") + (hasData ? "c" : "") + (hasSpectrum ? "s" : "");
    return label;
}

// The stored obsN-color wins; 0, whether stored or missing, means no choice and falls back to the
// plot palette, for a TevrolExperiment only. Any other experiment then gets 0. Opaque red,
// 0xFF0000FF, is 4278190335, above the int limit of 2147483647; if the same bits come back as the
// negative number -16776961, the step through long long still wraps them to 0xFF0000FF.
unsigned observableColor(KineticExperiment* e, int row) {
    char key[48];
    snprintf(key, sizeof key, "obs%d-color", row);
    // A packed 0xRRGGBBAA colour fills all 32 bits, beyond what an int reading keeps.
    unsigned color = (unsigned)(long long)attributeNumber(e->viewInfo, key, 0);
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    if (!color && te) color = (unsigned)getPlotColorI(te->observablePlotColorIndex(row), 255, 0);
    return color;
}

// Both alpha bytes are forced to opaque before the contrast is judged: 0x20408000 enters as
// 0x204080FF, and an unset colour 0 as black, 0x000000FF.
unsigned observableLabelColor(unsigned color, unsigned ground) {
    return zContrastLegible(color | 0xFFu, ground | 0xFFu, ZCONTRAST_MIN);
}

namespace {

ZUI* makeSubheader(ZUI* parent, const char* text) {
    ZUI* t = kinMakeWidget("ZUIText", parent);
    t->putS("text", text);
    t->putS("style", "styleSubheader");
    return t;
}

// Either flag rules the experiment out even when its mixstep index is set; -1 is the index of one
// that belongs to no such series.
int isSeriesMasterExperiment(KineticExperiment* e) {
    return e->mixstepIndexForSeries != -1 && !attributeInt(e->viewInfo, "isEquilibrium", 0) &&
           !attributeInt(e->viewInfo, "isPulseChase", 0);
}

// The one source of an editor's name: rows link to their neighbours by it, so the name given and
// the names linked to cannot drift apart.
std::string observableEditName(int index, int row) {
    return kinWidgetName("Kin_ExperimentObservablesEdit", index, row);
}

// The extinction-coefficient check of a series master's observable, when factors are
// there or could be added; the expression itself is only tested.
void extinctionCheckCreate(TevrolExperiment* te, int index, int row, ZUI* panel) {
    // The 1 makes both calls a test. A nonzero first answer means factors are present and the
    // check starts selected; the second call runs only when there are none, and a 0 from it leaves
    // the observable without a check.
    int selected = te->clearExtinctionCoefsFromObsExpr(row, 1);
    if (!selected && !te->addExtinctionCoefsToObsExpr(row, 1)) return;
    ZUI* c = kinMakeWidget("ZUICheck", panel);
    c->putS("text", "Use reagent spectra extinction coefficients");
    c->putI("selected", selected);
    // Built as if its state were sent already, so a rebuild never applies it again.
    c->putI("sentSelectedMsg", selected);
    c->putI("sentUnselectedMsg", !selected);
    c->putKeyStr("sendMsgOnSelect", "type=Kin_CreateExtCoefsForObs exp=%d obs=%d", index, row);
    c->putKeyStr("sendMsgOnUnselect", "type=Kin_RemoveExtCoefsFromObs exp=%d obs=%d", index, row);
}

// Builds the head and the expression editor of one row and, for a real row, what follows them in
// the section. The empty row ends after its editor. hasData and hasSpectrum are only ever or-ed
// into, so the caller must start them at 0 and read them after the last row.
void observableRowCreate(KineticExperiment* e, int index, int row, int realRow, ZUI* section, int& hasData,
                         int& hasSpectrum) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    ZUI* rowPanel = kinMakeWidget("ZUIPanel", section);
    rowPanel->putS("style", "styleRepoDataDragAccept");
    rowPanel->putI("observableIndex", row);
    rowPanel->putS("layout", "table");
    rowPanel->putI("table_cols", 2);
    rowPanel->putI("table_colWeight1", 4);
    rowPanel->putI("table_colWeight2", 16);
    rowPanel->putS("*layout_cellFill", "wh");
    rowPanel->putI("*pack_fillOpposite", 1);
    rowPanel->putI("panelColor", 0);
    ZUI* head = kinMakeWidget("ZUIPanel", rowPanel);
    head->putS("pack_side", "t");

    char key[48];
    snprintf(key, sizeof key, "obs%d-plot", row);
    // The empty row stores nothing: a key beyond the slots would outlive the slot lists.
    if (realRow && !e->viewInfo.has(key)) e->viewInfo.putI(key, 1);
    ZUI* check = kinMakeWidget("ZUICheck", head, kinWidgetName("Kin_ExperimentObservablesCheck", index, row));
    // The default of 1 equals what a real row has just stored, so the empty row shows as checked
    // without a key of its own.
    check->putI("selected", attributeInt(e->viewInfo, key, 1));
    check->putS("font", "subheader");
    check->putS("layout_cellFill", "");
    check->putS("layout_cellAlign", "w");
    // The label reads on its row's head, which draws no colour of its own: white.
    check->putI("checkTextColor", (int)observableLabelColor(observableColor(e, row), head->getColorI("panelColor")));
    int rowData = 0, rowSpectrum = 0;
    std::string label = te ? observableLabel(te, row, rowData, rowSpectrum) : "S" + std::to_string(row + 1);
    // Only real rows count, as in observablesStateNormalize, which walks the slots alone; whatever
    // the empty row's label finds stays out of the experiment's flags.
    hasData |= realRow && rowData;
    hasSpectrum |= realRow && rowSpectrum;
    check->putS("text", label.c_str());
    check->putKeyStr("sendMsgOnSelect", "type=Kin_ObservablePlotCheckChanged which=%d selected=1", row);
    check->putKeyStr("sendMsgOnUnselect", "type=Kin_ObservablePlotCheckChanged which=%d selected=0", row);
    check->putKeyStr("sendMsgOnRightClick", "type=Kin_ObservableEditColor which=%d", row);

    ZUI* fit = kinMakeWidget("ZUIButton", head, kinWidgetName("Exp", index) + kinWidgetName("Obs", row) + "aFit");
    fit->putS("text", "aFit");
    fit->putI("toggle", 1);
    fit->putKeyStr("sendMsg", "type=Kin_ShowObservableOptions which=%d", row);
    if (!realRow) fit->putI("disabled", 1);

    ZUI* edit = kinMakeWidget("ZUITextEditor", rowPanel, observableEditName(index, row));
    // The links are names, so the next row's editor need not exist yet. The first row links back
    // to row -1 and the last one on to the row past the end, for which no editor is built here.
    edit->putS("tabToZUI", observableEditName(index, row + 1).c_str());
    edit->putS("tabToZUIBack", observableEditName(index, row - 1).c_str());
    edit->putS("style", "styleTextEdit");
    // Framed, so that the empty row at the end reads as a field to type an observable into.
    edit->putI("panelFrame", 2);
    // The empty row's index may lie past the end of either list, so each is checked against its
    // own count. A null instruction shows as empty text, as a missing one does.
    if (row < (int)e->observableError.count && e->observableError[(size_t)row]) edit->putS("textEditTextColor", "yellowText");
    const char* text = row < e->observableInstructions.count ? e->observableInstructions.vec[row] : nullptr;
    edit->putS("text", text ? text : "");
    edit->putI("multiline", 1);
    // Wrapped so a long expression shows whole; an expression is one line, so Return commits it.
    edit->putI("enterAccepts", 1);
    edit->putI("disableTextScroll", 1);
    edit->putKeyStr("sendMsg", "type=Kin_ObservableExpressionChanged which=%d", row);
    edit->putI("acceptEditOnClickOutside", 1);
    edit->putI("restoreTextOnCancel", 1);
    edit->styleUpdate();
    if (!realRow) return;

    ZUI* extras = kinMakeWidget("ZUIPanel", section);
    extras->putS("layout", "table");
    extras->putI("clipToBounds", 1);
    extras->putI("table_cols", 2);
    extras->putI("table_colWeight1", 4);
    extras->putI("table_colWeight2", 16);
    extras->putS("*layout_cellFill", "w");
    extras->putI("panelColor", 0);
    if (te && isSeriesMasterExperiment(e)) extinctionCheckCreate(te, index, row, section);
    // One options panel, found by name, serves all rows. If it is showing for this row of the
    // selected experiment, it moves into the new section, so a rebuild leaves it open. Without a
    // whichObservable it reads -1 and matches no row.
    ZUI* options = ZUI::zuiFindByName("observableOptionsPanel");
    if (options && index == experimentSelected && !options->getI("hidden", 0) &&
        options->getI("whichObservable", -1) == row) {
        // Replaces the caption and the show message set above, so this must come after them: the
        // next click closes the options.
        fit->putS("text", "Back");
        fit->putI("selected", 1);
        fit->putKeyStr("sendMsg", "type=Kin_HideObservableOptions which=%d", row);
        options->attachTo(section);
    }
    ZUI* line = kinMakeWidget("ZUILine", section);
    line->putI("lineEmbossed", 1);
}

// The model's observable constants, the same in every master's panel.
void observableConstantsCreate(ZUI* section) {
    std::vector<KineticParameterInfo*> constants;
    // The pointers lead into kSystem.paramInfo and hold only while that list is not resized; they
    // are not kept beyond this function.
    for (size_t i = 0; i < kSystem.paramInfo.size(); i++) {
        KineticParameterInfo& p = kSystem.paramInfo[i];
        if (p.type == KineticParameterInfo::PI_OBS_CONST && p.mixstep == 0) constants.push_back(&p);
    }
    if (constants.empty()) return;
    makeSubheader(section, "Observable Constants");
    ZUI* table = kinMakeWidget("ZUIPanel", section);
    table->putS("layout", "table");
    table->putI("table_cols", 3);
    table->putI("table_colWeight1", 1);
    table->putI("table_colWeight2", 4);
    table->putI("table_colWeight3", 12);
    table->putI("panelColor", 0);
    v2::ZTLVec<ZUI*> fields;
    for (size_t k = 0; k < constants.size(); k++) {
        KineticParameterInfo* p = constants[k];
        if (isNumericValue(p->name, nullptr) || strstr(p->name, "svd_")) continue;
        // An empty widget fills the first of the three columns; without it the name and the field
        // would slip one cell to the left.
        kinMakeWidget("ZUI", table);
        ZUI* name = kinMakeWidget("ZUIText", table);
        name->putS("text", p->name);
        ZUI* field = kinMakeWidget("ZUIVar", table);
        fieldShowParam(field, *p);
        field->putS("style", "styleKinTwiddler");
        field->putS("type", "double");
        // The index is the position in constants, counted before the skip above: if the second of
        // three is an svd_ name, the third still sends index=2. The receiver has to count the same
        // way, over PI_OBS_CONST entries of mixstep 0 in paramInfo order.
        field->putKeyStr("sendMsgOnEditComplete", "type=Kin_ObsConstValueEdit index=%d twiddle=0", (int)k);
        field->putKeyStr("sendMsgOnVarChanging", "type=Kin_ObsConstValueEdit index=%d twiddle=1", (int)k);
        field->putD("rangeHigh", 1e15);
        field->putD("rangeLow", allowNegativeObservableConstant(p->name) ? -1e15 : 0);
        field->putI("stdNotationPowLimit", 3);
        field->putI("significantDigits", 4);
        field->putI("formatShortest", 1);
        field->putS("layout_cellFill", "w");
        fields.add(field);
    }
    setupZUIVarTabbing(fields);
}

}  // namespace

// Leaves the same keys in viewInfo as observablesSectionCreate, without building a widget. The two
// must change together, or building the panel would alter the stored state. Without a
// TevrolExperiment both flags become 0.
void observablesStateNormalize(KineticExperiment* e) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int slots = observableSlotCount(e);
    int hasData = 0, hasSpectrum = 0;
    for (int r = 0; r < slots; r++) {
        char key[48];
        snprintf(key, sizeof key, "obs%d-plot", r);
        // Tests for the key, not its value: a stored 0, an observable switched off, must survive.
        if (!e->viewInfo.has(key)) e->viewInfo.putI(key, 1);
        int rowData = 0, rowSpectrum = 0;
        if (te) observableLabel(te, r, rowData, rowSpectrum);
        hasData |= rowData;
        hasSpectrum |= rowSpectrum;
    }
    // The plot panel's mode button reads hasObservableSpectra to decide whether it is built, and
    // its handler to decide which modes it may offer.
    e->viewInfo.putI("hasObservableSpectra", hasSpectrum);
    e->viewInfo.putI("hasObservableData", hasData);
}

void observablesSectionCreate(KineticExperiment* e, int index, ZUI* panel) {
    zassert(panel);
    makeSubheader(panel, "Observables");
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    int transformed = te ? te->observablesTransformedCount(nullptr, nullptr) : 0;
    int slots = observableSlotCount(e);
    // With transformed observables the slots are fixed: no row to type a new one in.
    int rows = slots + (transformed > 0 ? 0 : 1);
    int hasData = 0, hasSpectrum = 0;
    for (int r = 0; r < rows; r++) {
        // Transformed observables take the last slots. With 5 slots, 2 of them transformed, there
        // are 5 rows and the subheader stands before r = 3, labelled S4. With 3 slots and none
        // transformed there are 4 rows, and r = 3 is the empty one.
        if (transformed > 0 && r == slots - transformed) makeSubheader(panel, "SVD-Fit Observables");
        observableRowCreate(e, index, r, r < slots, panel, hasData, hasSpectrum);
    }
    e->viewInfo.putI("hasObservableSpectra", hasSpectrum);
    e->viewInfo.putI("hasObservableData", hasData);
    observableConstantsCreate(panel);
}

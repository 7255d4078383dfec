// cpui_experiment_mixing.cpp: the mixing-step section of an experiment's panel: the
// step buttons and the "Plot All Mix Steps" check, one tab and one panel per step with
// its starting concentrations and conditions, and the titration controls of an
// equilibrium experiment. The condition and duration fields are bound by pointer into
// the model, so every structural edit builds the section again before the next frame.
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_experiment_initial.h"
#include "cpui_field_source.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "pmutex.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "zui.h"

namespace {

typedef KineticParameterInfo KPI;

// A condition of the step: its label, the series-type code of its messages and its
// parameter type.
struct StepCondition {
    const char* label;
    // The codes don't follow the table's row order: the rows run 1, 3, 2. Messages carry this
    // code, so a handler must compare it with the code and not with a position in kConditions.
    int seriesType;
    int paramType;
};

// The row order is the order of the fields on the panel. A row is just a candidate:
// conditionsTableCreate leaves out a condition whose parameter paramGet does not find for the
// step.
const StepCondition kConditions[] = {
    {"Voltage (mV)", 1, KPI::PI_VOLTAGE},
    {"Concentration", 3, KPI::PI_SOLVENTCONC},
    {"Temperature", 2, KPI::PI_TEMPERATURE},
};

// The step index i counts from zero and the heading from one, so i = 0 with a start time of 0
// gives "Mixing step 1 [ t=0 ]". mixstepInfo fills three values through references; the end and
// the dilution are not used here.
std::string stepHeading(KineticExperiment* e, int i) {
    double start = 0, end = 0, dilution = 0;
    e->mixstepInfo(i, start, end, dilution);
    char text[96];
    snprintf(text, sizeof text, "Mixing step %d [ t=%g ]", i + 1, start);
    return text;
}

// Adds two cells, the label and then the field, which is what keeps the two-column table of
// conditionsTableCreate in step. The caller still has to bind a value, set a range where one
// applies and name the messages.
ZUI* numberField(const char* cls, ZUI* table, const char* label) {
    kinMakeText(table, label);
    ZUI* field = kinMakeWidget(cls, table);
    field->putS("style", "styleKinTwiddler");
    field->putS("type", "double");
    field->putI("stdNotationPowLimit", 3);
    field->putI("significantDigits", 4);
    field->putI("formatShortest", 1);
    field->putS("layout_cellFill", "w");
    field->putS("label", label);
    return field;
}

// The whole series' values of a condition that varies across it, master first.
std::string conditionSeriesText(KineticExperiment* e, int type, int i) {
    v2::ZTLVec<KineticExperiment*> members;
    e->getSeries(members, 1);
    std::string text;
    for (KineticExperiment* m : members) {
        // Members are looked up by their own experiment index but with the same type and step. A
        // null member or one without the parameter is skipped, so the list can be shorter than the
        // series.
        KPI* p = m ? kSystem.paramGet(type, nullptr, m->getExperimentIndex(), i) : nullptr;
        if (!p) continue;
        char value[40];
        formatDoubleExact(value, sizeof value, p->value);
        // The comma goes in front of a value once text holds something, so a skipped member leaves
        // no empty entry: values found for the first and third of three members are joined by a
        // single comma.
        if (!text.empty()) text += ",";
        text += value;
    }
    return text;
}

void conditionFieldCreate(KineticExperiment* e, int index, int i, const StepCondition& c, KPI* p, ZUI* table) {
    ZUI* field = numberField(seriesFieldClass(), table, c.label);
    zMsgQueue("type=ZUIStyleChanged which='styleKinTwiddler' toZUI=%s", field->name);
    fieldShowParam(field, *p);
    // The series edit names the experiment, since it concerns the condition across the series; the
    // two value messages below name the step in ms instead.
    field->putKeyStr("sendMsg", "type=Kin_VoltageOrTemperatureSeriesEdit exp=%d seriesType=%d", index, c.seriesType);
    // Two messages in one string, parted by a semicolon: the general notice of an edited value,
    // then the one that tells which step and condition it was.
    field->putKeyStr("sendMsgOnEditComplete", "type=Kin_ExpValueEdited; type=Kin_VoltageOrTemperatureEdit ms=%d seriesType=%d", i,
                     c.seriesType);
    field->putKeyStr("sendMsgOnVarChanging",
                     "%stype=Kin_ExpValueTwiddled; type=Kin_VoltageOrTemperatureEdit ms=%d seriesType=%d twiddle=1",
                     c.seriesType == 3 ? " " : "", i, c.seriesType);
    // A condition that is the same across the series is done here: the field shows the single
    // value bound above, and no list is sent.
    if (!e->seriesParamVaries(c.paramType, i, 0)) return;
    // In a message of its own: no series is too long for the text.
    ZHashTable* m = new ZHashTable(64);
    m->putS("type", "ZUIVarSeries_SetSeries");
    m->putS("text", conditionSeriesText(e, c.paramType, i).c_str());
    m->putS("toZUI", field->name);
    zMsgQueue(m);
}

// Fills the table row by row: the dilution from the second step on, the conditions that exist for
// this step, and the duration last.
void conditionsTableCreate(KineticExperiment* e, int index, int i, ZUI* stepPanel) {
    ZUI* table = kinMakeWidget("ZUIPanel", stepPanel);
    table->putS("layout", "table");
    table->putI("table_cols", 2);
    table->putI("table_colWeight1", 6);
    table->putI("table_colWeight2", 15);
    table->putI("panelColor", 0);
    // The first step has no earlier step whose mixture could be diluted, so it gets no such row.
    if (i > 0) {
        ZUI* dilution = numberField("ZUIVar", table, "Dilution");
        // The last argument picks the quantity of the step: 1 here for the dilution, 0 further
        // down for the time.
        fieldShowMixstep(dilution, e, i, 1);
        // The lower limit stays above zero, so a dilution of 0 lies outside the field's range; the
        // duration below is bounded in the same way.
        dilution->putD("rangeLow", 1e-6);
        dilution->putD("rangeHigh", 1);
        dilution->putS("sendMsgOnEditComplete", "type=Kin_ExpValueEdited");
        dilution->putS("sendMsgOnVarChanging", "type=Kin_ExpValueTwiddled");
    }
    for (const StepCondition& c : kConditions) {
        if (KPI* p = kSystem.paramGet(c.paramType, nullptr, index, i)) conditionFieldCreate(e, index, i, c, p, table);
    }
    ZUI* time = numberField("ZUIVar", table, "Time");
    fieldShowMixstep(time, e, i, 0);
    time->putD("rangeLow", 1e-9);
    time->putD("rangeHigh", 1e15);
    // Finished and running changes share one message type; twiddle=1 is what tells the handler
    // that the value is still moving.
    time->putKeyStr("sendMsgOnEditComplete", "type=Kin_SimulationDurationEdited mixstep=%d", i);
    time->putKeyStr("sendMsgOnVarChanging", "type=Kin_SimulationDurationEdited mixstep=%d twiddle=1", i);
}

void stepButtonsCreate(KineticExperiment* e, int index, ZUI* panel) {
    ZUI* buttons = kinMakeWidget("ZUIPanel", panel);
    buttons->putS("style", "styleGroupL");
    buttons->putI("layout_padX", 4);
    ZUI* add = kinMakeWidget("ZUIButton", buttons);
    add->putS("text", "New Mix");
    add->putS("sendMsg", "type=Kin_NewMixingStep");
    // The disabled states are worked out once, while the section is built. They stay right because
    // a change of the step count builds the section again.
    add->putI("disabled", e->mixstepCount >= MAX_MIX_STEPS);
    ZUI* del = kinMakeWidget("ZUIButton", buttons);
    del->putS("text", "Del Mix");
    del->putS("sendMsg", "type=Kin_DelMixingStep");
    // One step has to remain: with a count of 1 the button is off, with 2 it is on.
    del->putI("disabled", e->mixstepCount <= 1);

    ZUI* all = kinMakeWidget("ZUICheck", buttons, kinWidgetName("Kin_MixstepShowAll", index));
    all->putS("layout_cellFill", "");
    all->putS("layout_cellAlign", "sw");
    all->putS("text", "Plot All Mix Steps");
    // val runs opposite to the tick: ticking sends 0 for the plot of all steps, unticking sends 1.
    all->putS("sendMsgOnSelect", "type=Kin_MixstepDomain val=0");
    all->putS("sendMsgOnUnselect", "type=Kin_MixstepDomain val=1");
    // A mixstepDomain of -1 stands for all steps together; otherwise it is the index of one step.
    int showsAll = e->mixstepDomain == -1;
    if (attributeInt(e->viewInfo, "isEquilibrium", 0)) {
        // An equilibrium experiment is always shown one step at a time.
        all->putI("disabled", 1);
        // Building the panel can change the model here: a domain of -1 becomes the last step, so 3
        // steps give 2. The lock is held for that write because the domain belongs to the shared
        // model.
        if (showsAll) {
            PMutexLock lock(kSystem.structureMutex);
            e->mixstepDomain = e->mixstepCount - 1;
        }
        // showsAll was read before the domain was changed, so it has to be cleared for the check
        // to agree with the model.
        showsAll = 0;
    }
    all->putI("selected", showsAll);
}

// Makes the tab button and the panel of one step as a pair. They sit under different parents and
// are tied together by the same slavePanel number.
void stepCreate(KineticExperiment* e, int index, int i, int selected, ZUI* tabButtons, ZUI* tabPanel) {
    ZUI* tab = kinMakeWidget("ZUITabButton", tabButtons, kinWidgetName("Kin_MixstepTabButton", index, i));
    tab->putKeyStr("text", "t%d", i + 1);
    tab->putI("layout_forceW", 50);
    tab->putS("layout_cellFill", "h");
    // The experiment index is part of the group name, so the tabs of one experiment form a radio
    // group apart from those of another.
    tab->putKeyStr("group", "mixstepTabGroup%d", index);
    tab->putI("slavePanel", i);
    tab->putKeyStr("sendMsgOnSelect", "type=Kin_MixingStepSelect which=%d tracemsg='Kin_MixingStepSelect mix %d'", i, i);
    tab->putI("selected", i == selected);

    ZUI* step = kinMakeWidget("ZUIPanel", tabPanel, kinWidgetName("Kin_MixstepPanel", index, i));
    // Uses the same comparison as the tab's selected flag, so the marked tab and the visible panel
    // agree. selected has to be an existing step index for a panel to show.
    step->putI("hidden", i != selected);
    step->putI("slavePanel", i);
    step->putS("pack_side", "t");
    step->putI("pack_fillOpposite", 1);
    step->putI("panelColor", 0);
    step->putS("group", "mixstepPanels");
    step->putI("frame", 1);

    ZUI* heading = kinMakeWidget("ZUIText", step, kinWidgetName("Kin_MixstepLabel", index, i));
    heading->putS("style", "styleSubheader");
    heading->putS("text", stepHeading(e, i).c_str());

    v2::ZTLVec<ZUI*> fields;
    // Passes fields to be filled with the concentration fields, which are then linked for tabbing;
    // the condition fields are made later and are not part of that chain.
    mixstepConcentrationsPanelPopulate(step, index, i, fields, 0);
    setupZUIVarTabbing(fields);
    kinMakeWidget("ZUILine", step)->putI("lineEmbossed", 1);
    conditionsTableCreate(e, index, i, step);
}

void titrationControlsCreate(KineticExperiment* e, int index, ZUI* panel) {
    ZUI* incremental = kinMakeWidget("ZUICheck", panel);
    incremental->putS("text", "Incremental Titration");
    incremental->putI("selected", attributeInt(e->viewInfo, "incrementalTitration", 0));
    incremental->putKeyStr("sendMsgOnSelect", "type=Kin_IncrementalTitration exp=%d val=1", index);
    incremental->putKeyStr("sendMsgOnUnselect", "type=Kin_IncrementalTitration exp=%d val=0", index);

    int useProfile = attributeInt(e->viewInfo, "useTitrationProfile", 0);
    ZUI* custom = kinMakeWidget("ZUICheck", panel);
    custom->putS("text", "Custom Titration Profile");
    custom->putI("selected", useProfile);
    custom->putKeyStr("sendMsgOnSelect", "type=Kin_TitrationProfile exp=%d val=1", index);
    custom->putKeyStr("sendMsgOnUnselect", "type=Kin_TitrationProfile exp=%d val=0", index);

    ZUI* row = kinMakeWidget("ZUIPanel", panel);
    row->putS("group", "titrationProfile");
    // No fill of its own: the default one is white, under the path's white text.
    row->putI("panelColor", 0);
    row->putS("layout", "pack");
    row->putS("pack_side", "l");
    ZUI* choose = kinMakeWidget("ZUIButton", row);
    choose->putS("group", "titrationProfile");
    // The button and the path start hidden unless a custom profile is in use. They share the group
    // name titrationProfile with their row, so one message to the group can reach them.
    choose->putI("hidden", !useProfile);
    choose->putS("text", "Choose");
    choose->putS("sendMsg", "type=Kin_ChooseTitrationProfile");
    ZUI* path = kinMakeWidget("ZUIText", row, kinWidgetName("TitrationProfile", index));
    path->putS("group", "titrationProfile");
    path->putI("hidden", !useProfile);
    path->putS("textColor", "0xFFFFFFFF");
    path->putI("layout_forceW", 265);
    std::string profile = attributeText(e->viewInfo, "titrationProfile", "(no profile chosen)");
    path->putS("text", getTail(profile.c_str(), 28, 1));
}

}  // namespace

// The buttons come first, and for an equilibrium experiment that call may also settle which step
// is shown. The tab button row must exist before the loop, as stepCreate puts a button into it and
// a panel beside it.
void mixstepSectionCreate(KineticExperiment* e, int index, ZUI* panel) {
    zassert(panel);
    stepButtonsCreate(e, index, panel);
    ZUI* tabPanel = kinMakeWidget("ZUITabPanel", panel);
    tabPanel->putS("style", "kinStyleIndent3");
    tabPanel->putS("buttonSide", "t");
    ZUI* tabButtons = kinMakeWidget("ZUIPanel", tabPanel);
    tabButtons->putS("style", "styleGroupL");
    // Without a stored choice the first step is opened.
    int selected = attributeInt(e->viewInfo, "mixstepSelected", 0);
    for (int i = 0; i < e->mixstepCount; i++) stepCreate(e, index, i, selected, tabButtons, tabPanel);
    if (attributeInt(e->viewInfo, "isEquilibrium", 0)) titrationControlsCreate(e, index, panel);
}

// cpui_experiment.cpp: the experiment editor's builder and cleaner, the defaults it
// stores into an experiment's viewInfo, and the single-molecule rate table.
#include "cpui_experiment.h"

#include <algorithm>

#include "_kin.h"
#include "cpui_model.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "main.h"
#include "zplatform.h"
#include "zui.h"

namespace {

// Highest experiment count the last build covered: the cleaner kills up to it even when
// experiments were deleted before it ran, so no stale name survives into the next build.
int gBuiltExperimentCount = 0;

// ---------------------------------------------------------------------------
// Widget helpers
// ---------------------------------------------------------------------------

// A check whose two messages are "<type> val=1" and "<type> val=0".
ZUI* makeValCheck(ZUI* parent, const char* text, int selected, const char* type,
                  const std::string& name = std::string()) {
    // The result is the check itself, so a caller can still disable it or overwrite its messages,
    // as fitOptionsGroupCreate and weightingProfileGroupCreate do.
    ZUI* c = kinMakeWidget("ZUICheck", parent, name);
    c->putS("text", text);
    c->putI("selected", selected);
    // type is pasted in as it stands, so it may bring further keys:
    // "Kin_FitWeightProfileEditComplete which=decay" becomes
    // "type=Kin_FitWeightProfileEditComplete which=decay val=1".
    c->putKeyStr("sendMsgOnSelect", "type=%s val=1", type);
    c->putKeyStr("sendMsgOnUnselect", "type=%s val=0", type);
    return c;
}

// A panel of a label and a number field side by side; returns the field.
ZUI* makeLabelledField(ZUI* parent, const char* label) {
    ZUI* row = kinMakeWidget("ZUIPanel", parent);
    row->putI("panelColor", 0);
    // The label is made before the field: optionsTableCreate hides the smoothing label as the
    // row's headChild, so another widget put in front of it would be hidden in its place.
    kinMakeText(row, label);
    return kinMakeWidget("ZUIVar", row);
}

// A name that is not found is skipped, so a layout without the button is no error.
void setDisabled(const char* name, int disabled) {
    if (ZUI* z = ZUI::zuiFindByName(name)) z->putI("disabled", disabled);
}

// Does nothing for an unknown name. viewExperimentsRemove depends on this, since it tries each
// index and the experiments that are not masters have no tab or panel.
void killNamed(const std::string& name) {
    if (ZUI* z = ZUI::zuiFindByName(name.c_str())) z->die();
}

// ---------------------------------------------------------------------------
// Experiment kinds
// ---------------------------------------------------------------------------

int isEquilibrium(KineticExperiment* e) { return attributeInt(e->viewInfo, "isEquilibrium", 0) != 0; }
int isPulseChase(KineticExperiment* e) { return attributeInt(e->viewInfo, "isPulseChase", 0) != 0; }

// A mixstepIndexForSeries of -1 means no concentration series. Equilibrium and pulse-chase
// experiments are ruled out even when the index is set. The result decides whether the series
// scaling and offset checks can be used.
int isSeriesMaster(KineticExperiment* e) {
    return e->mixstepIndexForSeries != -1 && !isEquilibrium(e) && !isPulseChase(e);
}

// ---------------------------------------------------------------------------
// The sections of one experiment's panel
// ---------------------------------------------------------------------------

void notSimulatedFlagCreate(KineticExperiment* e, int index, ZUI* panel) {
    // An empty reason means the experiment can be simulated, and then no widget is made at all.
    std::string reason = experimentNotSimulatedReason(e);
    if (reason.empty()) return;
    ZUI* t = kinMakeWidget("ZUIText", panel, kinWidgetName("Kin_ExperimentNotSimulated", index));
    t->putS("text", ("Cannot be simulated: " + reason).c_str());
    t->putS("textColor", "yellowText");
    t->putI("wordWrap", 1);
}

// The table has two columns and its cells fill in the order the widgets are made. The tolerance
// takes two cells, a text and a field, while a labelled field is one panel and so takes one. A
// widget added or left out in the middle moves all the later ones by a cell.
void optionsTableCreate(KineticExperiment* e, int index, ZUI* panel) {
    ZUI* table = kinMakeWidget("ZUIPanel", panel);
    table->putI("layout_padY", 0);
    table->putI("panelColor", 0);
    table->putS("layout", "table");
    table->putI("table_cols", 2);
    table->putI("table_colDistributeEvenly", 1);

    kinMakeText(table, "Integrator Tolerance");
    ZUI* tol = kinMakeWidget("ZUIVar", table, kinWidgetName("integratorErrorTol", index));
    tol->putS("style", "styleKinTwiddler");
    tol->putS("type", "double");
    tol->putI("stdNotationPowLimit", 3);
    tol->putI("significantDigits", 2);
    tol->putI("formatShortest", 1);
    tol->putD("rangeLow", kIntegratorToleranceRange.low);
    tol->putD("rangeHigh", kIntegratorToleranceRange.high);
    tol->putI("layout_forceW", 70);
    // When an experiment is built, experimentViewInfoNormalize has already stored a tolerance,
    // which for an equilibrium experiment may be 1e-4. The 1e-8 here counts just for a viewInfo
    // without the key.
    tol->putD("val", attributeNumber(e->viewInfo, "integratorErrorTolerance", 1e-8));
    tol->putS("sendMsgOnEditComplete", "type=Kin_IntegratorErrorTolerance");

    ZUI* plot = kinMakeWidget("ZUICheck", table, kinWidgetName("Kin_ExperimentPlotCheck", index));
    plot->putS("text", "Plot this experiment");
    plot->putI("selected", attributeInt(e->viewInfo, "expPlot", 1));
    // This message names its experiment by index in expNum; the ones makeValCheck builds for the
    // checks below carry no experiment number.
    plot->putKeyStr("sendMsgOnSelect", "type=Kin_ExperimentPlotCheck selected=1 expNum=%d", index);
    plot->putKeyStr("sendMsgOnUnselect", "type=Kin_ExperimentPlotCheck selected=0 expNum=%d", index);

    makeValCheck(table, "Overlay all plots", attributeInt(e->viewInfo, "plotCombined", 0),
                 "Kin_PlotCombined");
    makeValCheck(table, "Autoscale", attributeInt(e->viewInfo, "autoScalePlot", 1), "Kin_AutoScale",
                 kinWidgetName("Kin_ExperimentPlotScale", index));
    makeValCheck(table, "Show sim steps", attributeInt(e->viewInfo, "plotSimSteps", 0), "Kin_PlotSimSteps");
    // The same option and fallback as in experimentViewInfoNormalize, so the check and the stored
    // default agree.
    int thick = options.getI("userDefault_thickLines", 1);
    makeValCheck(table, "Thick Lines", attributeInt(e->viewInfo, "thickLines", thick), "Kin_ThickLines");

    ZUI* smoothing = makeLabelledField(table, "Curve smoothing  ");
    smoothing->putS("style", "styleKinTwiddler");
    smoothing->putS("type", "int");
    smoothing->putI("rangeLow", (int)kPlotSmoothingRange.low);
    smoothing->putI("rangeHigh", (int)kPlotSmoothingRange.high);
    smoothing->putD("epsilon", 0.5);
    smoothing->putI("layout_forceW", 30);
    // The stored smoothing is shown, so the field never disagrees with the plot.
    smoothing->putI("val", attributeInt(e->viewInfo, "plotSmoothing", 0));
    // One message type serves both the running change and the finished edit, so the handler also
    // runs while the value is still being changed.
    smoothing->putS("sendMsgOnEditComplete", "type=Kin_PlotSmoothing");
    smoothing->putS("sendMsgOnVarChanging", "type=Kin_PlotSmoothing");
    // experimentViewInfoNormalize holds the smoothing of these two kinds at 0, so there is nothing
    // to edit. The field and its label are hidden one by one; the row panel around them stays in
    // the table.
    if (isEquilibrium(e) || isPulseChase(e)) {
        smoothing->putI("hidden", 1);
        smoothing->parent->headChild->putI("hidden", 1);
    }

    makeValCheck(table, "Log10 Timescale", attributeInt(e->viewInfo, "plotLogX", 0), "Kin_PlotLogX");

    ZUI* logLimit = makeLabelledField(table, "Log10 lower limit  ");
    logLimit->putS("style", "styleKinTwiddler");
    logLimit->putS("type", "double");
    logLimit->putI("rangeLow", (int)kLogLimitRange.low);
    logLimit->putI("rangeHigh", (int)kLogLimitRange.high);
    logLimit->putI("significantDigits", 2);
    logLimit->putI("formatShortest", 1);
    logLimit->putI("layout_forceW", 30);
    // The value is a power of ten: -3 stands for a lower limit of 0.001 on the time axis.
    logLimit->putD("val", attributeNumber(e->viewInfo, "minLogscaleExponentX", -3));
    logLimit->putS("sendMsgOnVarChanging", "type=Kin_MinExpLogX");
    logLimit->putS("sendMsgOnEditComplete", "type=Kin_MinExpLogX");

    makeValCheck(table, "Plot Residuals", attributeInt(e->viewInfo, "plotResiduals", 0), "Kin_PlotResiduals");
}

// The custom weighting profile under the fit weight: its switch shows the decay rate, the
// limit weight and the direction, and every edit rebuilds the profile of the whole series.
void weightingProfileGroupCreate(KineticExperiment* e, int index, ZUI* group) {
    // Reduced to 0 or 1 because it is used both as the check's state and, negated, as the panel's
    // hidden flag.
    int on = attributeInt(e->viewInfo, "customWeightingProfile", 0) != 0;
    // The name is worked out before the panel exists because the check, made first, has to carry
    // it in its messages.
    std::string panelName = kinWidgetName("Kin_WeightProfilePanel", index);
    ZUI* check = makeValCheck(group, "Custom Weighting Profile", on, "Kin_FitWeightProfile",
                              kinWidgetName("Kin_WeightProfileCheck", index));
    // These take the place of the two messages makeValCheck stored under the same keys, adding the
    // panel the switch belongs to.
    check->putKeyStr("sendMsgOnSelect", "type=Kin_FitWeightProfile val=1 panel=%s", panelName.c_str());
    check->putKeyStr("sendMsgOnUnselect", "type=Kin_FitWeightProfile val=0 panel=%s", panelName.c_str());

    ZUI* panel = kinMakeWidget("ZUIPanel", group, panelName);
    panel->putS("style", "styleGroupTChecks");
    panel->putI("panelColor", 0);
    panel->putI("hidden", !on);
    struct Field {
        const char* label;
        const char* which;
        double dflt;
        ExperimentFieldRange range;
    };
    // The second entry is used twice: as which= in the messages and as the end of the viewInfo
    // key, so "b" reads customWeightingProfile_b. Changing it here without changing the stored
    // keys would make the field show its default.
    const Field fields[] = {{"Decay Rate b  ", "b", 0, kProfileDecayRateRange},
                            {"Limit Weight  ", "minWeight", 0, kProfileLimitWeightRange}};
    for (const Field& f : fields) {
        ZUI* v = makeLabelledField(panel, f.label);
        v->putS("style", "styleKinTwiddler");
        v->putS("type", "double");
        v->putI("significantDigits", 4);
        v->putI("formatShortest", 1);
        v->putD("rangeLow", f.range.low);
        v->putD("rangeHigh", f.range.high);
        v->putI("layout_forceW", 80);
        // Unlike the fit weight, the profile sends different types during a change and at its end,
        // so the handlers can tell a passing value from a final one.
        v->putKeyStr("sendMsgOnVarChanging", "type=Kin_FitWeightProfileEdit which=%s", f.which);
        v->putKeyStr("sendMsgOnEditComplete", "type=Kin_FitWeightProfileEditComplete which=%s", f.which);
        v->putD("val", attributeNumber(e->viewInfo, (std::string("customWeightingProfile_") + f.which).c_str(), f.dflt));
    }
    // A missing key counts as 1, weight decaying, the same default weightingProfileDefaults
    // stores. The check reports through the edit-complete message, as a click has no intermediate
    // values.
    makeValCheck(panel, "Weight decays over time (else rises)",
                 attributeNumber(e->viewInfo, "customWeightingProfile_decay", 1) != 0,
                 "Kin_FitWeightProfileEditComplete which=decay");
}

void fitOptionsGroupCreate(KineticExperiment* e, int index, ZUI* panel) {
    ZUI* group = kinMakeWidget("ZUIPanel", panel);
    group->putS("style", "styleGroupTChecks");
    group->putI("layout_forceW", 340);
    group->putI("pack_fillOpposite", 1);
    group->putI("panelColor", 0);

    ZUI* line = kinMakeWidget("ZUILine", group);
    line->putI("lineEmbossed", 1);
    kinMakeText(group, "");

    // Outside a series the two checks below are disabled, not hidden, so their stored settings can
    // still be seen.
    int series = isSeriesMaster(e);
    ZUI* scaling = makeValCheck(group, "Conc. Series Scaling Factor (multiplier)",
                                attributeInt(e->viewInfo, "fitSeriesWithScaling", 0),
                                "Kin_FitSeriesWithScaling", kinWidgetName("seriesScaling", index));
    scaling->putI("disabled", !series);
    ZUI* offset = makeValCheck(group, "Conc. Series Offset (add/subtract)",
                               attributeInt(e->viewInfo, "fitSeriesWithOffset", 0), "Kin_FitSeriesWithOffset",
                               kinWidgetName("seriesOffset", index));
    offset->putI("disabled", !series);
    makeValCheck(group, "Exclude from Global Fitting", attributeInt(e->viewInfo, "excludeFromGlobalFits", 0),
                 "Kin_ExcludeFromGlobalFits");
    kinMakeText(group, "");

    ZUI* weight = makeLabelledField(group, "Global Fit Weight  ");
    weight->putS("style", "styleKinTwiddler");
    weight->putS("type", "double");
    weight->putI("stdNotationPowLimit", 3);
    weight->putI("significantDigits", 4);
    weight->putI("formatShortest", 1);
    weight->putD("rangeHigh", kFitWeightRange.high);
    weight->putD("rangeLow", kFitWeightRange.low);
    weight->putI("layout_forceW", 80);
    weight->putS("sendMsgOnEditComplete", "type=Kin_FitWeight");
    weight->putS("sendMsgOnVarChanging", "type=Kin_FitWeight");
    weight->putD("val", attributeNumber(e->viewInfo, "fitWeight", 1));
    weightingProfileGroupCreate(e, index, group);
    kinMakeText(group, "");
}

void singleMoleculeGroupCreate(KineticExperiment* e, int index, ZUI* panel) {
    // The heading and the table share the group "singleMolecule", so one message to the group can
    // show or hide both. The check stays outside it; otherwise switching the data off would hide
    // the switch as well.
    int on = attributeInt(e->viewInfo, "singleMolecule", 0) != 0;
    makeValCheck(panel, "Single Molecule Data", on, "Kin_SingleMolecule");

    ZUI* heading = kinMakeText(panel, "Select 0-rates to partition mechanism:");
    heading->putS("style", "styleSubheader");
    heading->putS("group", "singleMolecule");
    heading->putI("hidden", !on);

    ZUI* table = kinMakeWidget("ZUIPanel", panel);
    table->putI("panelColor", 0);
    table->putI("hidden", !on);
    table->putS("group", "singleMolecule");
    table->putI("layout_padX", 8);
    table->putI("layout_padY", 2);
    table->putS("layout", "table");
    table->putI("table_cols", 3);
    // The wide first column holds the reaction text, the two narrow ones the k+ and k- check
    // boxes.
    table->putI("table_colWeight1", 6);
    table->putI("table_colWeight2", 1);
    table->putI("table_colWeight3", 1);
    // Filled even while hidden, so the table has its rows as soon as the group is shown.
    singleMoleculeRatesTableCreate(index, table);
    kinMakeText(panel, "");
}

// The contents of the master at index's panel: description, options, fit options,
// single-molecule rates, then the mixing-step, tool and observable sections.
void experimentPanelFill(KineticExperiment* e, int index, ZUI* panel) {
    // The sections are added to whatever the panel holds, so it must be empty on entry; a second
    // fill would create the same widget names twice. experimentCreate passes a new panel and
    // experimentPanelShow turns back when the panel has children.
    ZUI* desc = kinMakeWidget("ZUITextEditor", panel, kinWidgetName("Kin_ExperimentDesc", index));
    desc->putS("style", "styleTextEdit");
    desc->putS("text", attributeText(e->viewInfo, "desc", "").c_str());
    desc->putI("acceptEditOnClickOutside", 1);
    desc->putS("layout_cellFill", "w");
    desc->putS("sendMsg", "type=Kin_ExperimentDescEdit");
    kinMakeText(panel, "");
    notSimulatedFlagCreate(e, index, panel);

    optionsTableCreate(e, index, panel);
    kinMakeText(panel, "");
    fitOptionsGroupCreate(e, index, panel);
    ZUI* line = kinMakeWidget("ZUILine", panel);
    line->putI("lineEmbossed", 1);
    singleMoleculeGroupCreate(e, index, panel);

    mixstepSectionCreate(e, index, panel);
    simulationToolPanelsCreate(e, index, panel);
    observablesSectionCreate(e, index, panel);
}

// Lends the observable options panel back to nobody when it lies inside panel, so that it
// does not die with it: it belongs to the layout file.
void observableOptionsReclaim(ZUI* panel) {
    // The walk goes up from the options panel's parent, so it finds panel at any depth. If the
    // options panel does not exist or panel is null, the loop does not run and nothing is
    // detached.
    ZUI* options = ZUI::zuiFindByName("observableOptionsPanel");
    for (ZUI* p = options ? options->parent : nullptr; p && panel; p = p->parent) {
        if (p != panel) continue;
        options->detachFrom();
        break;
    }
}

// The most masters whose panels are all filled at once, so that a tab shows its panel
// without building it. Beyond, only the selected master's panel is filled: the others are
// hidden, and a panel holds about 150 widgets, so filling every one made start-up and the
// window's memory grow with the experiments times that.
const int kPanelsFilledAtOnce = 16;

// Counts masters, not experiments, because the other members of a series get no tab or panel: 40
// experiments with 12 masters stay under the limit of 16.
int masterCount() {
    int masters = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) masters += kSystem.experiments.vec[i]->isMaster() ? 1 : 0;
    return masters;
}

// The tab and panel of the master at index, the ordinal-th master (from 1); fillAll: the
// panel is filled even when its master is not the selected one; plotNow: its plot panel
// is built now, else in a later frame.
void experimentCreate(KineticExperiment* e, int index, int ordinal, ZUI* tabs, ZUI* controls, int fillAll,
                      int plotNow) {
    // Compares positions in kSystem.experiments, which is why viewExperimentsCreate brings
    // experimentSelected into range before the first call.
    int selected = index == experimentSelected;
    ZUI* tab = kinMakeWidget("ZUITabButton", tabs, kinWidgetName("Kin_ExperimentTabButton", index));
    // The tab shows the ordinal while names and messages use the index. With masters at 0, 3 and 5
    // the tabs read 1, 2 and 3, and the third sends expNum=5.
    tab->putKeyStr("text", "%d", ordinal);
    // The order matters: the whole group is hidden first and this panel shown after it. The other
    // way round, the panel just shown would be hidden again, since it belongs to the group too.
    tab->putKeyStr("sendMsgOnSelect",
                   "type=ZUIHide toZUIGroup=experimentPanels; type=ZUIShow toZUI=Kin_ExperimentPanel%d "
                   "tracemsg='ZUIShow for KinExperimentPanel%d'; type=Kin_ExperimentSelect expNum=%d",
                   index, index, index);
    tab->putI("selected", selected);
    if (!experimentNotSimulatedReason(e).empty()) tab->putS("buttonTextColor", "yellowText");

    ZUI* panel = kinMakeWidget("ZUIPanel", controls, kinWidgetName("Kin_ExperimentPanel", index));
    panel->putI("hidden", !selected);
    panel->putS("pack_side", "t");
    panel->putI("pack_fillOpposite", 1);
    panel->putI("pack_fillLast", 1);
    panel->putS("layout_cellFill", "wh");
    panel->putI("panelColor", 0);
    panel->putI("layout_padY", 0);
    panel->putS("group", "experimentPanels");

    // Must come before the panel and the plot are built, because the fields read their values from
    // viewInfo.
    experimentViewInfoNormalize(e);
    // What building the sections stored for the plot panel, stored for every master.
    observablesStateNormalize(e);
    // Called for its effect on the experiment; the result is dropped.
    if (isEquilibrium(e)) equilibriumSteps(e);
    // A panel left without children is how experimentPanelShow later recognises that it still has
    // to be filled.
    if (selected || fillAll) experimentPanelFill(e, index, panel);

    // Building a few plots now and the rest later spreads the work over several frames;
    // experimentPlotCellsStart is called once every master is through here.
    if (plotNow) experimentPlotCellBuild(e, index);
    else experimentPlotCellWait(index);
}

// Buttons of the layout file and the tab row's visibility.
void layoutControlsUpdate(int count) {
    // A copy needs something to copy and room for one more, so the button is off at zero
    // experiments and again at KIN_EXPERIMENTS_MAX. A new experiment needs room as well, and a
    // valid model.
    setDisabled("copyExp", count == 0 || count >= KIN_EXPERIMENTS_MAX);
    setDisabled("delExp", count == 0);
    setDisabled("newExp", count >= KIN_EXPERIMENTS_MAX || !modelValid);
    // A first setting for the two compute buttons: groupVisibilityQueue sends both another one,
    // which also disables them while bDisplayDuvavovi is set.
    setDisabled("computeDuvAvovi", count == 0);
    setDisabled("computeDuvAvovi2", count == 0);
    if (ZUI* tabPanel = ZUI::zuiFindByName("experimentsTabPanel"))
        tabPanel->putI("hidden", !(modelValid && count > 0));
}

// The groups whose visibility follows the whole model, after the last experiment.
void groupVisibilityQueue(int anyData, int count) {
    // The values are flags for hiding and disabling, hence the negations: with no data in any
    // master this sends hidden=1 to the group SSEDisplay.
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=SSEDisplay", !anyData);
    zMsgQueue("type=ZUISet key=disabled val=%d toZUIGroup=multifit", !anyData);
    zMsgQueue("type=ZUISet key=hidden val=0 toZUIGroup=duvAvovi");
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=duvAvoviHasData", !gDuvAvoviData.containsData());
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=duvAvoviPlotListUI",
              !gDuvAvoviData.containsScatterPlots());
    zMsgQueue("type=ZUISet key=hidden val=%d toZUIGroup=duvAvoviView", !bDisplayDuvavovi);
    // Computing is blocked while its view is displayed and when there is no experiment to compute
    // from.
    int noCompute = bDisplayDuvavovi || count == 0;
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=computeDuvAvovi", noCompute);
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=computeDuvAvovi2", noCompute);
    // These three widgets are hidden after each build, whatever the model or data.
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=displayAFitGuesses");
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=devOnlyFittingOptions");
    zMsgQueue("type=ZUISet key=hidden val=1 toZUI=nlchi2");
}

}  // namespace

// ---------------------------------------------------------------------------
// Experiment state
// ---------------------------------------------------------------------------

void weightingProfileDefaults(ZHashTable& v) {
    // Stores missing keys alone, so a profile that was already edited keeps its values. The decay
    // rate is not set here because experimentViewInfoNormalize stores it whether the profile is on
    // or off.
    if (!v.has("customWeightingProfile_minWeight")) v.putD("customWeightingProfile_minWeight", 0);
    if (!v.has("customWeightingProfile_decay")) v.putI("customWeightingProfile_decay", 1);
}

// Can be called again at any time: it mainly adds missing keys and keeps what is stored. Two
// values are changed even when present: the smoothing of equilibrium and pulse-chase experiments
// goes to 0, and minLogscaleExponentX is turned into a double.
void experimentViewInfoNormalize(KineticExperiment* e) {
    ZHashTable& v = e->viewInfo;
    int special = isEquilibrium(e) || isPulseChase(e);
    // The project's own tolerance goes first, then 1e-4 for equilibrium and 1e-8 for the rest.
    // Once stored in the experiment, the value no longer follows a later change of the project
    // option.
    if (!v.has("integratorErrorTolerance"))
        v.putD("integratorErrorTolerance",
               projectOptions.getD("integratorErrorTolerance", isEquilibrium(e) ? 1e-4 : 1e-8));
    if (!v.has("plotSmoothing") || special) v.putI("plotSmoothing", 0);
    // A value of another type, such as the integer -2, is read as a number and stored again as
    // -2.0, so code that reads a double finds one.
    if (!v.has("minLogscaleExponentX"))
        v.putD("minLogscaleExponentX", -3);
    else if (v.getType("minLogscaleExponentX") != zhDBL)
        v.putD("minLogscaleExponentX", attributeNumber(v, "minLogscaleExponentX", -3));
    if (!v.has("fitWeight")) v.putD("fitWeight", 1);
    // The two arrays run in parallel and the loop takes its length from dflts: a key added to one
    // needs its default at the same place in the other. thickLines, the third key, gets the third
    // default, the user's option.
    const char* const ints[] = {"expPlot", "autoScalePlot", "thickLines", "mixstepSelected", "excludeFromGlobalFits",
                                "customWeightingProfile"};
    const int dflts[] = {1, 1, options.getI("userDefault_thickLines", 1), 0, 0, 0};
    for (size_t k = 0; k < sizeof dflts / sizeof dflts[0]; k++)
        if (!v.has(ints[k])) v.putI(ints[k], dflts[k]);
    if (!v.has("customWeightingProfile_b")) v.putD("customWeightingProfile_b", 0);
    // A profile of a file written before its keys were stored at its start.
    if (attributeInt(v, "customWeightingProfile", 0)) weightingProfileDefaults(v);
    // The two switches the panel passes on to the whole series.
    v2::ZTLVec<KineticExperiment*> series;
    // The loop starts at the second entry and also passes over null entries and e itself, so e is
    // not copied onto itself.
    e->getSeries(series, 1);
    for (int j = 1; j < series.count; j++) {
        KineticExperiment* m = series[j];
        if (!m || m == e) continue;
        // A member's own setting wins; a missing one is copied from e. Both keys were stored in e
        // above, so the fallback of 0 is not reached.
        for (const char* key : {"excludeFromGlobalFits", "customWeightingProfile"})
            if (!m->viewInfo.has(key)) m->viewInfo.putI(key, v.getI(key, 0));
    }
}

// One slot for each observable expression, plus one for each reagent in an equilibrium experiment:
// 2 expressions and 3 reagents give 5. experimentNotSimulatedReason compares this with the number
// of error entries.
int observableSlotCount(KineticExperiment* e) {
    return e->observableInstructions.count + (e->equilibriumExperiment ? e->reagentCount() : 0);
}

// The tests run from the general to the particular and the first that fails supplies the text, so
// an experiment with several problems reports one. An empty string means it can be simulated.
std::string experimentNotSimulatedReason(KineticExperiment* e) {
    // Both pools are needed, and without them every experiment gets this reason.
    if (!Kin_threadPool || !g_pThreadPool) return "simulations are switched off";
    // Counts that disagree mean the observables were never compiled as they stand.
    if (e->observableError.count != observableSlotCount(e) || !e->observableInstructionsValid())
        return "an observable expression is not valid";
    // The same test gets two wordings, because an equilibrium experiment is described by its
    // titration range and the others by their starting concentrations.
    if (e->reagentsEmpty())
        return isEquilibrium(e) ? "the titration has no range" : "every starting concentration is zero";
    return "";
}

// ---------------------------------------------------------------------------
// Builder and cleaner
// ---------------------------------------------------------------------------

void viewExperimentsCreate() {
    // Expects the widgets of the previous build to be gone; run without viewExperimentsRemove
    // first, it would create tabs and panels under names already in use.
    int count = kSystem.experiments.count;
    // A selection that is still in range is kept. With 3 experiments left, a selection of 4 falls
    // back to 0; with none left it is not touched.
    if (count > 0 && (experimentSelected < 0 || experimentSelected >= count)) experimentSelected = 0;
    if (ZUI* rates = ZUI::zuiFindByName("ratesDynamicTablePanel")) linkedReactionRatesTableCreate(rates, 0);
    rateDependencyTableCreate("rateDependencyDynamicTablePanel", "rateDependencyOptions");
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=holdFixedUI");
    layoutControlsUpdate(count);

    ZUI* tabs = ZUI::zuiFindByName("experimentsTabs");
    ZUI* controls = ZUI::zuiFindByName("experimentControls");
    int anyData = 0, ordinal = 0;
    // Decided once before the loop, so that all masters of a build are treated alike: 16 masters
    // are all filled, while with 17 just the selected one is.
    int fillAll = masterCount() <= kPanelsFilledAtOnce;
    for (int i = 0; i < count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        // Skipped experiments still advance i but not the ordinal, so the tabs are numbered
        // without gaps.
        if (!e->isMaster()) continue;
        ++ordinal;
        // With gPlotCellsPerFrame at 2, the first two masters get their plots now and the third
        // onwards wait.
        experimentCreate(e, i, ordinal, tabs, controls, fillAll, ordinal <= gPlotCellsPerFrame);
        anyData |= attributeInt(e->viewInfo, "hasObservableData", 0) != 0;
    }
    gBuiltExperimentCount = std::max(gBuiltExperimentCount, count);
    groupVisibilityQueue(anyData, count);
    experimentPlotCellsStart();
}

// The smaller of the two counts keeps the index valid both for the panels that were built and for
// the experiments that still exist, should some have been deleted since the build.
void experimentPanelShow(int index) {
    int count = std::min(gBuiltExperimentCount, kSystem.experiments.count);
    // At or below the limit every panel was filled by the build, so none is emptied.
    int emptyOthers = masterCount() > kPanelsFilledAtOnce;
    for (int i = 0; i < count && emptyOthers; i++) {
        if (i == index) continue;
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPanel", i).c_str());
        // No panel means the experiment is not a master; no children means the panel is already
        // empty.
        if (!panel || !panel->headChild) continue;
        // Must come before killChildren, which would otherwise destroy the options panel along
        // with the row it is lent to.
        observableOptionsReclaim(panel);
        // The panel itself stays, with its name and group, so its tab can still show it and a
        // later call can fill it again.
        panel->killChildren();
    }
    // Checked after the clearing, so above the limit an index of -1 empties every filled panel and
    // fills none.
    if (index < 0 || index >= count) return;
    ZUI* panel = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPanel", index).c_str());
    if (!panel || panel->headChild) return;
    experimentPanelFill(kSystem.experiments.vec[index], index, panel);
    // The new widgets have no positions until the next layout.
    ZUI::layoutRequest();
}

void viewExperimentsRemove() {
    // The observable options panel belongs to the layout file and is only lent to the
    // row whose options are open: it must not die with that row's panel.
    observableOptionsReclaim(ZUI::zuiFindByName("experimentControls"));
    // Plots still waiting for a later frame are forgotten before the widgets of their experiments
    // are killed.
    experimentPlotCellsForget();
    // If 5 experiments were built and 3 remain, the loop still runs to index 4 and removes the
    // widgets of the two deleted ones.
    int count = std::max(gBuiltExperimentCount, kSystem.experiments.count);
    for (int i = 0; i < count; i++) {
        killNamed(kinWidgetName("Kin_ExperimentPlotPanel", i));
        killNamed(kinWidgetName("Kin_ExperimentPanel", i));
        killNamed(kinWidgetName("Kin_ExperimentTabButton", i));
    }
    // These plots have one fixed name each and do not depend on an experiment index, so they are
    // killed outside the loop.
    for (const char* plot : {"Kin_ZUIDuvavoviSingleParam", "Kin_ZUIDuvavoviChi2", "Kin_ZUIDuvavovi2D",
                             "Kin_ZUIDuvavovi3D", "Kin_ZUIDuvavoviNorm"})
        killNamed(plot);
    // Collects the killed widgets at once, because handleKin_ExpViewRebuild creates new ones with
    // the same names right afterwards.
    ZUI::zuiGarbageCollect();
    gBuiltExperimentCount = 0;
}

// Returns the number of table rows: 0 when nothing is built, 1 for the headings alone, otherwise
// one more than the number of reaction pairs.
int singleMoleculeRatesTableCreate(int index, ZUI* panel) {
    zassert(panel);
    // Clearing comes before the early return, so a model that has become invalid leaves an empty
    // table instead of the old rates. It also allows the table to be rebuilt in place.
    panel->killChildren();
    if (index < 0 || !modelValid) return 0;
    for (const char* heading : {"Reactions", "k+", "k-"})
        kinMakeText(panel, heading)->putS("style", "styleSubheader");
    // Forward and reverse directions are counted separately, so fewer than 2 means there is no
    // pair to list.
    int reactions = kSystem.reactionCount();
    if (reactions < 2) return 1;
    // An index past the last experiment still gives the full table, with every box unchecked.
    KineticExperiment* e = index < kSystem.experiments.count ? kSystem.experiments.vec[index] : nullptr;
    int pairs = reactions / 2;
    for (int p = 0; p < pairs; p++) {
        // The row takes its text from the pair's forward direction, the even index.
        ZUI* text = kinMakeText(panel, kSystem.reactionGetString(2 * p, 1));
        text->putI("wordWrap", 1);
        // Pair 1 covers the rates 2 and 3: the even one lands in the k+ column and the odd one in
        // the k- column, because the boxes are made in that order after the text.
        for (int which = 2 * p; which <= 2 * p + 1; which++) {
            // A check box without a label measures nothing, and a table cell of nothing takes
            // no click: the box gets the size a list row's box has.
            ZUI* check = kinMakeWidget("ZUICheck", panel);
            check->putI("layout_forceW", 14);
            check->putI("layout_forceH", 19);
            check->putKeyStr("sendMsgOnSelect", "type=Kin_SingleMoleculeRate which=%d val=1 exp=%d", which,
                             index);
            check->putKeyStr("sendMsgOnUnselect", "type=Kin_SingleMoleculeRate which=%d val=0 exp=%d", which,
                             index);
            // The number in the key is the same which the messages send, so pair 1 reads
            // singleMoleculeRate2 and singleMoleculeRate3.
            std::string key = "singleMoleculeRate" + std::to_string(which);
            check->putI("selected", e ? attributeInt(e->viewInfo, key.c_str(), 0) : 0);
        }
    }
    return pairs + 1;
}

// Removal has to come first, since the builder reuses the names, and the plots are laid out last,
// when their new panels exist.
void handleKin_ExpViewRebuild(ZHashTable*) {
    viewExperimentsRemove();
    viewExperimentsCreate();
    plotsLayout();
}

// The plots are not resized here: the message is queued with a countdown, so the work happens
// after this handler has returned.
void handleZUIReshape(ZHashTable*) { zMsgQueue("type=Kin_ExperimentPlotsChangedSize __countdown__=1"); }

// cpui_experiment_msgs.cpp: the experiment editor's message types, registered once
// before main in a fixed order, and the parameter snapshot its structural edits use.
#include <string>

#include "cpui_datarepo.h"
#include "cpui_datarepo_generate.h"
#include "cpui_experiment.h"
#include "cpui_experiment_commands.h"
#include "cpui_experiment_conditions.h"
#include "cpui_experiment_export.h"
#include "cpui_experiment_initial.h"
#include "cpui_experiment_series.h"

// Defined outside the unnamed namespace, so other source files can declare it and share this one
// table. It is a global with a constructor, and since globals of one source file are constructed
// in the order of their definitions, it exists before editorMessagesRegister runs below.
ZHashTable systemReparam(64);

namespace {

// Each row ties a message name to its handler. The name must match, letter for letter, the type=
// text in the messages that widgets and handlers queue: the "New Mix" button sends
// type=Kin_NewMixingStep, which leads to handleKin_NewMixingStep. The compiler checks that a
// handler exists but can't check the spelling of a name. A new message needs a row here and a
// handler declared in one of the included headers; its place in the table is its place in the
// registration.
const ExperimentEditorMessage kEditorMessages[] = {
    {"Kin_NewExperiment", handleKin_NewExperiment},
    {"Kin_CopyExperiment", handleKin_CopyExperiment},
    {"Kin_DeleteExperiment", handleKin_DeleteExperiment},
    {"Kin_ExperimentSelect", handleKin_ExperimentSelect},
    {"Kin_IntegratorErrorTolerance", handleKin_IntegratorErrorTolerance},
    {"Kin_ExperimentPlotCheck", handleKin_ExperimentPlotCheck},
    {"Kin_ExperimentDescEdit", handleKin_ExperimentDescEdit},
    {"Kin_ExcludeFromGlobalFits", handleKin_ExcludeFromGlobalFits},
    {"Kin_PlotCombined", handleKin_PlotCombined},
    {"Kin_FitWeight", handleKin_FitWeight},
    {"Kin_FitWeightProfile", handleKin_FitWeightProfile},
    {"Kin_FitWeightProfileEdit", handleKin_FitWeightProfileEdit},
    {"Kin_FitWeightProfileEditComplete", handleKin_FitWeightProfileEditComplete},
    {"Kin_SingleMolecule", handleKin_SingleMolecule},
    {"Kin_SingleMoleculeRate", handleKin_SingleMoleculeRate},
    {"Kin_NewMixingStep", handleKin_NewMixingStep},
    {"Kin_DelMixingStep", handleKin_DelMixingStep},
    {"Kin_MixingStepSelect", handleKin_MixingStepSelect},
    {"Kin_MixstepDomain", handleKin_MixstepDomain},
    {"Kin_ObservableExpressionChanged", handleKin_ObservableExpressionChanged},
    {"Kin_ObservablePlotCheckChanged", handleKin_ObservablePlotCheckChanged},
    {"Kin_ObservableEditColor", handleKin_ObservableEditColor},
    {"Kin_ObservableSetColor", handleKin_ObservableSetColor},
    {"Kin_ShowObservableOptions", handleKin_ShowObservableOptions},
    {"Kin_HideObservableOptions", handleKin_HideObservableOptions},
    {"Kin_CreateExtCoefsForObs", handleKin_CreateExtCoefsForObs},
    {"Kin_RemoveExtCoefsFromObs", handleKin_RemoveExtCoefsFromObs},
    {"Kin_ExpViewRebuild", handleKin_ExpViewRebuild},
    {"Kin_ObsConstValueEdit", handleKin_ObsConstValueEdit},
    {"Kin_PlotTransformedObservables", handleKin_PlotTransformedObservables},
    {"Kin_AutoScale", handleKin_AutoScale},
    {"Kin_PlotSimSteps", handleKin_PlotSimSteps},
    {"Kin_PlotLogX", handleKin_PlotLogX},
    {"Kin_PlotResiduals", handleKin_PlotResiduals},
    {"Kin_ThickLines", handleKin_ThickLines},
    {"Kin_PlotSmoothing", handleKin_PlotSmoothing},
    {"Kin_MinExpLogX", handleKin_MinExpLogX},
    {"Kin_ExperimentPlotsChangedSize", handleKin_ExperimentPlotsChangedSize},
    {"ZUIReshape", handleZUIReshape},
    {"Kin_HoldInitialConcFixedChanged", handleKin_HoldInitialConcFixedChanged},
    {"Kin_InitialConcEdit", handleKin_InitialConcEdit},
    {"Kin_InitialConcEditpH", handleKin_InitialConcEditpH},
    {"Kin_InitialConcSeriesEdit", handleKin_InitialConcSeriesEdit},
    {"Kin_InitialConcSeriesEditpH", handleKin_InitialConcSeriesEditpH},
    {"Kin_VoltageOrTemperatureEdit", handleKin_VoltageOrTemperatureEdit},
    {"Kin_VoltageOrTemperatureSeriesEdit", handleKin_VoltageOrTemperatureSeriesEdit},
    {"Kin_SeriesFactorApplied", handleKin_SeriesFactorApplied},
    {"Kin_SimulationDurationEdited", handleKin_SimulationDurationEdited},
    {"Kin_IncrementalTitration", handleKin_IncrementalTitration},
    {"Kin_TitrationProfile", handleKin_TitrationProfile},
    {"Kin_ChooseTitrationProfile", handleKin_ChooseTitrationProfile},
    {"Kin_SetTitrationProfile", handleKin_SetTitrationProfile},
    {"Kin_ObsConstantEdited", handleKin_ObsConstantEdited},
    {"Kin_ClearData", handleKin_ClearData},
    {"Kin_GenerateDataPanel", handleKin_GenerateDataPanel},
    {"Kin_ExportSimulation", handleKin_ExportSimulation},
    {"Kin_genDataFixedStepsize", handleKin_genDataFixedStepsize},
    {"Kin_AddSimulationDataForExperiment", handleKin_AddSimulationDataForExperiment},
    {"Kin_GenerateData", handleKin_GenerateData},
    {"Kin_SpectraFolder", handleKin_SpectraFolder},
    {"Kin_SetSpectraFolder", handleKin_SetSpectraFolder},
    {"Kin_ClearSpectra", handleKin_ClearSpectra},
    {"Kin_ExportSimPanel", handleKin_ExportSimPanel},
    {"Kin_exportSimEPSAxis1Label", handleKin_exportSimEPSAxis1Label},
    {"Kin_exportSimEPSAxis2Label", handleKin_exportSimEPSAxis2Label},
    {"Kin_ExportSim", handleKin_ExportSim},
    {"Kin_ExportSimChooseFile", handleKin_ExportSimChooseFile},
    {"Kin_UpdateEndpoints", handleKin_UpdateEndpoints},
    {"Kin_EndpointPanel", handleKin_EndpointPanel},
    {"Kin_ExportEndpoints", handleKin_ExportEndpoints},
    {"Kin_ExportEndpointsAs", handleKin_ExportEndpointsAs},
};

// The work is done by the constructor of the one static object, so nothing has to call it. The
// object must stay below kEditorMessages. The order of construction between different source files
// is not fixed by the language, so ZMsgRegister must be usable at whatever point before main this
// constructor happens to run.
struct EditorMessagesRegister {
    EditorMessagesRegister() {
        // Walks the table from top to bottom, so moving a row changes the order of registration.
        // Adding a row is enough to have it registered, as the loop takes its bounds from the
        // array.
        for (const ExperimentEditorMessage& m : kEditorMessages) ZMsgRegister(m.type, m.handler);
    }
} editorMessagesRegister;

}  // namespace

// Gives other code read access to the same rows that were registered. The pointer refers to static
// storage: it stays valid while the program runs, and the caller must not free it. There is no end
// marker in the table, so a caller has to stop at count.
const ExperimentEditorMessage* experimentEditorMessages(int& count) {
    // The division yields the number of rows because kEditorMessages is a real array here; on a
    // pointer, such as the one returned, the same expression would give a wrong number. With rows
    // of 16 bytes, an array of 160 bytes would give 10.
    count = (int)(sizeof kEditorMessages / sizeof kEditorMessages[0]);
    return kEditorMessages;
}

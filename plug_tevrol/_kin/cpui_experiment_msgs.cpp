// cpui_experiment_msgs.cpp: the experiment editor's message types, registered once
// before main in a fixed order, and the parameter snapshot its structural edits use.
// A type whose handler the program does not have yet still reaches one: it says in the
// trace log that the command is not available, instead of vanishing without a word.
#include <set>
#include <string>

#include "cpui_experiment.h"
#include "cpui_experiment_export.h"
#include "ztrace.h"

// Connects the editor's message types with the functions that answer them. One constant table
// pairs type and handler; a static object walks it during start-up and registers each row, and an
// accessor hands the same table to callers that want to go through the types. Rows without a
// handler of their own share one that reports the type in the trace log. The hash table defined
// here is separate global state that none of these steps touch.
ZHashTable systemReparam(64);

namespace {

// Traces once per type, since every rebuild of the editor replays its checks' states.
void handleNotAvailable(ZHashTable* msg) {
    // Lives as long as the program, so a type stays reported even when the editor is removed and
    // built again.
    static std::set<std::string> told;
    // The type is read from the message itself, which is what lets one function serve many rows. A
    // message without one counts as the empty type.
    std::string type = msg->getS("type", "");
    // insert gives true in second for a new entry alone: the first Kin_FitWeight message is
    // traced, the next one finds its type in the set and passes silently.
    if (told.insert(type).second) trace("%s: not available in this version; ignored\n", type.c_str());
}

// A row is all a new type needs, since the registering loop and the count both follow the array's
// size. To give a type a working handler, replace handleNotAvailable in its row; a second row
// would register the type twice. The order of rows is the order of registration.
const ExperimentEditorMessage kEditorMessages[] = {
    {"Kin_NewExperiment", handleNotAvailable},
    {"Kin_CopyExperiment", handleNotAvailable},
    {"Kin_DeleteExperiment", handleNotAvailable},
    {"Kin_ExperimentSelect", handleNotAvailable},
    {"Kin_IntegratorErrorTolerance", handleNotAvailable},
    {"Kin_ExperimentPlotCheck", handleNotAvailable},
    {"Kin_ExperimentDescEdit", handleNotAvailable},
    {"Kin_ExcludeFromGlobalFits", handleNotAvailable},
    {"Kin_PlotCombined", handleNotAvailable},
    {"Kin_FitWeight", handleNotAvailable},
    {"Kin_FitWeightProfile", handleNotAvailable},
    {"Kin_FitWeightProfileEdit", handleNotAvailable},
    {"Kin_FitWeightProfileEditComplete", handleNotAvailable},
    {"Kin_SingleMolecule", handleNotAvailable},
    {"Kin_SingleMoleculeRate", handleNotAvailable},
    {"Kin_NewMixingStep", handleNotAvailable},
    {"Kin_DelMixingStep", handleNotAvailable},
    {"Kin_MixingStepSelect", handleNotAvailable},
    {"Kin_MixstepDomain", handleNotAvailable},
    {"Kin_ObservableExpressionChanged", handleKin_ObservableExpressionChanged},
    {"Kin_ObservablePlotCheckChanged", handleKin_ObservablePlotCheckChanged},
    {"Kin_ObservableEditColor", handleNotAvailable},
    {"Kin_ObservableSetColor", handleKin_ObservableSetColor},
    {"Kin_ShowObservableOptions", handleKin_ShowObservableOptions},
    {"Kin_HideObservableOptions", handleKin_HideObservableOptions},
    {"Kin_CreateExtCoefsForObs", handleKin_CreateExtCoefsForObs},
    {"Kin_RemoveExtCoefsFromObs", handleKin_RemoveExtCoefsFromObs},
    {"Kin_ExpViewRebuild", handleKin_ExpViewRebuild},
    {"Kin_ObsConstValueEdit", handleKin_ObsConstValueEdit},
    {"Kin_PlotTransformedObservables", handleNotAvailable},
    {"Kin_AutoScale", handleNotAvailable},
    {"Kin_PlotSimSteps", handleNotAvailable},
    {"Kin_PlotLogX", handleNotAvailable},
    {"Kin_PlotResiduals", handleNotAvailable},
    {"Kin_ThickLines", handleNotAvailable},
    {"Kin_PlotSmoothing", handleNotAvailable},
    {"Kin_MinExpLogX", handleNotAvailable},
    {"Kin_ExperimentPlotsChangedSize", handleNotAvailable},
    {"ZUIReshape", handleZUIReshape},
    {"Kin_HoldInitialConcFixedChanged", handleNotAvailable},
    {"Kin_InitialConcEdit", handleNotAvailable},
    {"Kin_InitialConcEditpH", handleNotAvailable},
    {"Kin_InitialConcSeriesEdit", handleNotAvailable},
    {"Kin_InitialConcSeriesEditpH", handleNotAvailable},
    {"Kin_VoltageOrTemperatureEdit", handleNotAvailable},
    {"Kin_VoltageOrTemperatureSeriesEdit", handleNotAvailable},
    {"Kin_SimulationDurationEdited", handleNotAvailable},
    {"Kin_IncrementalTitration", handleNotAvailable},
    {"Kin_TitrationProfile", handleNotAvailable},
    {"Kin_ChooseTitrationProfile", handleNotAvailable},
    {"Kin_SetTitrationProfile", handleNotAvailable},
    {"Kin_ObsConstantEdited", handleNotAvailable},
    {"Kin_ClearData", handleNotAvailable},
    {"Kin_GenerateDataPanel", handleNotAvailable},
    {"Kin_ExportSimulation", handleKin_ExportSimulation},
    {"Kin_genDataFixedStepsize", handleNotAvailable},
    {"Kin_AddSimulationDataForExperiment", handleNotAvailable},
    {"Kin_GenerateData", handleNotAvailable},
    {"Kin_SpectraFolder", handleNotAvailable},
    {"Kin_SetSpectraFolder", handleNotAvailable},
    {"Kin_ClearSpectra", handleNotAvailable},
    {"Kin_ExportSimPanel", handleNotAvailable},
    {"Kin_exportSimEPSAxis1Label", handleNotAvailable},
    {"Kin_exportSimEPSAxis2Label", handleNotAvailable},
    {"Kin_ExportSim", handleKin_ExportSim},
    {"Kin_ExportSimChooseFile", handleKin_ExportSimChooseFile},
    {"Kin_UpdateEndpoints", handleNotAvailable},
    {"Kin_EndpointPanel", handleNotAvailable},
    {"Kin_ExportEndpoints", handleNotAvailable},
    {"Kin_ExportEndpointsAs", handleNotAvailable},
};

// Carries no data: its constructor is the whole point, and the single instance declared with it
// runs that constructor during static initialisation.
struct EditorMessagesRegister {
    EditorMessagesRegister() {
        // Each registrar is a temporary that ends with its statement, unlike a named registrar
        // object for a single handler.
        for (const ExperimentEditorMessage& m : kEditorMessages) ZMsgRegister(m.type, m.handler);
    }
} editorMessagesRegister;

}  // namespace

const ExperimentEditorMessage* experimentEditorMessages(int& count) {
    // Derived from the array, so it cannot drift from the rows. The table has no end marker, and
    // callers must stop at this count.
    count = (int)(sizeof kEditorMessages / sizeof kEditorMessages[0]);
    return kEditorMessages;
}

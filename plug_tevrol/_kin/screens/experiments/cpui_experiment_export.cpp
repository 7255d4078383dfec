// cpui_experiment_export.cpp: the experiment editor's simulation export requests.
#include "cpui_experiment_export.h"

#include <string>

#include "_kin.h"
#include "cpui_status.h"
#include "filedialog_native.h"
#include "kin_export_sim.h"
#include "kin_options.h"
#include "kin_python.h"
#include "kin_system.h"
#include "tbutil_text.h"
#include "ui_export.h"
#include "zfilespec.h"
#include "zmsg.h"
#include "zui.h"

namespace {

KineticExperiment* selectedExperiment() {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

}  // namespace

void handleKin_ExportSimulation(ZHashTable*) {
    KineticExperiment* e = selectedExperiment();
    if (e && e->viewInfo.getI("plotTransformedObservables", 0) == 3) {
        zuiMessageBox("Export Known Spectra",
                      "To export known spectra, select and export the corresponding data in the Data Repository.");
        return;
    }
    if (pythonIsAvailable())
        zMsgQueue("type=Kin_ExportDialog dlgName=exportDialog expType=exportSim exportHandler=Kin_ExportSim "
                  "dlgTitle='Export Simulation' pathKey=Kin_outputSimPath fileSuf=-sim");
    else
        zMsgQueue("type=Kin_ExportSimChooseFile");
}

void handleKin_ExportSimChooseFile(ZHashTable*) {
    ZFileSpec pathParts(composeExportFilename("Kin_outputSimPath", "-sim", nullptr), 1);
    std::string folder = std::string(pathParts.getDrive()) + pathParts.getDir(-1);
    std::string file = pathParts.getFile(1);
    GetSaveFileFromUser("Export Simulation", folder.c_str(), file.c_str(), "txt", "type=Kin_ExportSim", nullptr);
}

void handleKin_ExportSim(ZHashTable* msg) {
    WrittenFilesReport written("Simulation exported", msg);
    std::string filespec = msg->getS("filespec", "");
    KineticExperiment* e = selectedExperiment();
    if (!filespec.empty() && e) {
        // The dialog's choice, stored with the experiment's other export settings; the plain
        // file panel (no plotting bridge, no dialog) shows no choice and exports the experiment.
        std::string plotcfg = msg->getS("plotcfg", "");
        int allMasters = !plotcfg.empty() && projectOptions.getI(getOptionName("all_experiments", "exportSim"), 0);
        exportTevrolSimulation(e, filespec.c_str(), plotcfg.c_str(), allMasters);
        // After the export: the folder is remembered only for a path that exists, and a
        // newly chosen file exists once the export has written it.
        updateDefaultPaths(filespec.c_str(), "Kin_outputSimPath", "txt", 1);
    }
    FF_USETABS = 0;
}

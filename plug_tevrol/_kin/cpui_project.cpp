// kin_project_commands.cpp: starting a new project and opening a project file, around
// the loader: the model panels are torn down and built again, and a running fit or
// DuvAvovi search keeps the model it works on.
#include <sys/stat.h>

#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_sections.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "main.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// 1 when a fit or DuvAvovi job runs; the user is told why nothing happens.
int refusedWhileJobRuns() {
    if (!globalFit.busy && !gComputingDuvAvovi) return 0;
    zuiMessageBox("Computation Running",
                  "A fit or DuvAvovi computation is running on this project.  Stop it before starting "
                  "or opening another project.");
    return 1;
}

void handleKin_NewProject(ZHashTable* msg) {
    bDisplayDuvavovi = 0;
    if (refusedWhileJobRuns()) return;
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    clearModelUI();
    modelClear(1);
    modelViewInfoDefaults("");
    createModelUI();
    zMsgQueue("type=ZUISet toZUI=modelFilename key=text val='<none>'");
    zMsgQueue("type=ZUISet toZUI=reactionDisplay key=text val='<none>'");
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton");
    zMsgQueue("type=Kin_UpdateThermodynamicCyclesForSystem; type=Kin_UpdateEQPathsForSystem");
    zMsgQueue("type=Kin_ModelDirty exp=-1");
    if (!msg->getI("no_edit", 0)) zMsgQueue("type=Kin_EditReaction");
}

void handleKin_Open(ZHashTable* msg) {
    bDisplayDuvavovi = 0;
    if (refusedWhileJobRuns()) return;
    if (!msg->has("filespec")) {
        trace("Kin_Open without a file: the open panel is not part of this screen yet\n");
        return;
    }
    std::string path = msg->getS("filespec", "");
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    clearModelUI();
    experimentSelected = -1;
    // The loader queues the first simulation ("Kin_ModelDirty modelLoad=1").
    if (modelLoad(path.c_str())) {
        options.putS("Kin_lastMecLoaded", path.c_str());
        kSystem.viewInfo.putS("filename", path.c_str());
        updateDefaultPaths(path.c_str(), "Kin_modelPath", "mec", 1);
        experimentSelected = projectOptions.getI("experimentSelected", -1);
        createModelUI();
    } else {
        zuiMessageBox("File Error", "The file you have selected does not appear to be in a supported format.", 1);
        modelClear(1);
        createModelUI();
        zMsgQueue("type=Kin_ModelLayoutDefault __countdown__=1");
    }
}

ZMsgRegister registerNewProject("Kin_NewProject", handleKin_NewProject);
ZMsgRegister registerOpen("Kin_Open", handleKin_Open);

}  // namespace

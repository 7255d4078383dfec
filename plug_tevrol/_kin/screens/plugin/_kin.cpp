// _kin.cpp: the kinetics plug-in's globals, start-up, shutdown and registration; the
// per-frame update is in _kin_update.cpp.
#include "_kin.h"
#include "kin_options.h"

#include <GL/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cpui.h"
#include "cpui_experiment.h"
#include "cpui_project.h"
#include "cpui_sections.h"
#include "dlg_reactioneditor.h"
#include "kin_export_job.h"
#include "kin_loadsave.h"
#include "kin_python.h"
#include "kin_test.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "main.h"
#include "zmsg.h"
#include "zglfw3tools.h"
#include "zglgfiletools.h"
#include "zplatform.h"
#include "zplugin.h"
#include "zrand.h"
#include "ztrace.h"
#include "zui.h"
#include "zviewpoint.h"
#include "zwildcard.h"

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

std::set<int> Kin_suspendedExps;
const char* saveErrorMsg = "The file could not be opened for writing.";
int gTwiddling = 0;
int gIdling = 0;
int gAnimating = 0;
int gFirstSimulation = 0;
double totalSSE = 0;
unsigned chevronTex = 0, ratioGroupTex = 0, fixedConstantTex = 0;
ZUI* gPluginPanel = nullptr;
ZUI* gUIPanel = nullptr;

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------

namespace {

// Pictures in the plug-in's folder; a missing file leaves texture 0 and a trace line.
unsigned loadPicture(const char* name) {
    std::string path = pluginPath(name);
    if (!zWildcardFileExists(path.c_str())) {
        trace("Picture %s not found\n", path.c_str());
        return 0;
    }
    return (unsigned)zglGenTextureRGBA(path.c_str(), nullptr, 0);
}

void loadPictures() {
    chevronTex = loadPicture("chevron2.png");
    ratioGroupTex = loadPicture("symbols_lowercase.png");
    fixedConstantTex = loadPicture("symbol_fixed.png");
}

void deletePictures() {
    for (unsigned* t : {&chevronTex, &ratioGroupTex, &fixedConstantTex}) {
        if (*t) {
            GLuint name = *t;
            glDeleteTextures(1, &name);
        }
        *t = 0;
    }
}

// The interface font at the plug-in's sizes; "verbold" comes from the screen file.
void loadFonts() {
    static const int sizes[] = {8, 10, 12, 14, 15, 60};
    char name[32];
    for (int px : sizes) {
        snprintf(name, sizeof name, "verdana%d", px);
        loadControlsFont(name, ZUI_SCALING * px, 1, 127);
    }
    loadControlsFont("verdana60r", 60, 1, 127);
}

// The plug-in's screens; without its folder option or its file the frame runs with its
// root screen alone.
void loadScreens() {
    if (!options.has(pluginPathVariable())) {
        trace("Plugin folder option %s is not set: no plugin screens loaded\n", pluginPathVariable());
        return;
    }
    std::string path = pluginPath("_kin.zui");
    trace("Loading main plugin at %s\n", path.c_str());
    if (!zWildcardFileExists(path.c_str())) {
        trace("Plugin screens %s not found: running without them\n", path.c_str());
        return;
    }
    ZUI::zuiExecuteFile(path.c_str(), nullptr);
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A project named with "-f" that is not there would otherwise leave the user before an
// empty project with no word why. The program works from the folder above its core
// folder, so a relative path is looked for from there.
void sayFirstProjectMissing(const std::string& path) {
    std::string text = "Project not opened: " + path + ": no such file" + lookedForFromText(path);
    trace("%s\n", text.c_str());
    zMsgQueue("type=Kin_StatusLine text='%s'", escapeQuotes(text.c_str(), 1));
}

// "-f project.mec" gives "-f" no value (the command line stores a marker for it) and the
// file as an argument of its own: looking for a file named by the marker would say that
// no such file exists, where the user must learn how the file is given.
const char* const kNoValue = "*novalue*";

void sayHowTheFirstProjectIsGiven() {
    std::string text = "Project not opened: -f takes the file as -f=<file>";
    trace("%s\n", text.c_str());
    zMsgQueue("type=Kin_StatusLine text='%s'", escapeQuotes(text.c_str(), 1));
}

// The project the program starts with: "-f", else the last one opened, else a new one.
// The path is used whole, whatever its length.
void openFirstProject() {
    std::string path;
    if (options.has("-f")) {
        path = options.getS("-f", "");
        printf("-f mecfile is: %s\n", path.c_str());
        if (path.empty() || path == kNoValue) {
            zMsgQueue("type=Kin_NewProject no_edit=1");
            sayHowTheFirstProjectIsGiven();
            return;
        }
    } else if (options.has("Kin_lastMecLoaded")) {
        path = options.getS("Kin_lastMecLoaded", "");
        printf("Kin_lastMecLoaded mecfile is: %s\n", path.c_str());
    }
    if (!path.empty() && fileExists(path)) {
        // Held back until the project's first simulation ends: a project that ends the
        // program on opening is not opened again at the next start.
        removeLastMecLoadedOption();
        zMsgQueue("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    } else {
        zMsgQueue("type=Kin_NewProject no_edit=1");
        if (options.has("-f")) sayFirstProjectMissing(path);
    }
}

// A type with two handlers loses one of them without a word: say so in the log.
void checkRegistrations() {
    for (const std::string& type : zMsgRegisteredTwice())
        trace("ERROR: message type %s has two handlers; only the last registered runs\n", type.c_str());
}

}  // namespace

void kin::startup() {
    trace("_kin startup...\n");
    trace("%s\n", getVersionString());
    int processors = zplatformGetNumProcessors();
    trace("num processors = %d\n", processors);
    checkRegistrations();
    // Workers queue their reports: the queue must be locked before the first one
    // starts, whether or not a frame has installed the lock yet.
    if (!zMsgMutex) zMsgMutex = msgQueueMutexFunc;
    if (gMultiThreaded && !g_pThreadPool) {
        int n = threadPoolSizeFor(processors);
        trace("will init %d threads\n", n);
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(n);
    }
    modelClear(1);
    setDefaultProjectOptions(1, 0);
    // The frame's options so far, then the user's: the user file is written back at shutdown.
    setMainOptions(options);
    loadUserProgramOptions();
    zrandSeedFromTime();
    if (zglfwWindowInitialized()) {
        loadPictures();
        loadFonts();
    }
    pythonInitialize();
    loadScreens();
    gPluginPanel = ZUI::zuiFindByName("pluginPanel");
    gUIPanel = ZUI::zuiFindByName("kinZUI");
    int x = (int)(ZUI_SCALING * 440);
    zMsgQueue("type=ZUISet key=layoutManual_x val='%d' toZUI=pluginPanel", x);
    zMsgQueue("type=ZUISet key=layoutManual_w val='W %d -' toZUI=pluginPanel", x);
    createModelUI();
    openFirstProject();
    zviewpointReset();
    zviewpointSetPermitScale(0);
    zviewpointSetButtons('L', 'R');
    ZUI::zuiBindKey("escape", "type=Kin_Escape");
    autotestStartFromCommandLine();
    // A first start greets the user with the way around the control panel until they tick
    // it away; an unattended run never shows it.
    if (options.getI("Kin_skipTutorial", 0) || gAutotest) zMsgQueue("type=ZUIHide toZUI=kinTutorial");
    else zMsgQueue("type=ZUIShow toZUI=kinTutorial");
}

void kin::shutdown() {
    trace("begin shutdown...\n");
    if (gMultiThreaded && g_pThreadPool) {
        // Cancels the running fit or DuvAvovi first, so the joins end within an evaluation.
        TP_REQUEST_fit(nullptr, nullptr);
        // A stopped search still queues (refused) jobs on the pool until it sees its cancel:
        // the pointer goes only once every worker has been joined.
        g_pThreadPool->free();
        ThreadPool* pool = g_pThreadPool;
        g_pThreadPool = nullptr;
        delete pool;
    }
    // An export under way finishes the file or figure it writes; those not begun are left.
    kinExportShutdown();
    zMsgQueue("type=ZUIDie toZUI=kinZUI");
    viewExperimentsRemove();
    viewModelRemove();
    zMsgQueue("type=ZUISet key=layoutManual_x val='0' toZUI=pluginPanel");
    zMsgQueue("type=ZUISet key=layoutManual_w val='W' toZUI=pluginPanel");
    if (zglfwWindowInitialized()) deletePictures();
    pythonShutdown();
    saveUserProgramOptions();
    trace("completed plugin shutdown...\n");
}

namespace {

// Ends the program at once, the frame's own shutdown (and its variables file) skipped,
// with the exit status given (0 unless a self-test run could not do its work).
void handleKin_Shutdown(ZHashTable* msg) {
    int status = msg->getI("status", 0);
    kin::shutdown();
    fflush(nullptr);
    _exit(status >= 0 && status <= 255 ? status : 1);
}

void handleKin_batchEditRateConstants(ZHashTable*) {
    // The note of an export or import done in the reaction editor is not of this opening.
    impl::updateReactionStatus("", 1);
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=batchEditDialog");
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration with the frame
// ---------------------------------------------------------------------------

namespace kin {
ZHashTable* propertyTable = new ZHashTable(64);
}  // namespace kin

namespace {
ZPluginRegister gKinPluginRegister("kin", kin::propertyTable);
ZPluginExportRegister gKinNameExport("name", "kin", kin::propertyTable);
ZPluginExportRegister gKinStartupExport("startup", (void*)kin::startup, kin::propertyTable);
ZPluginExportRegister gKinShutdownExport("shutdown", (void*)kin::shutdown, kin::propertyTable);
ZPluginExportRegister gKinUpdateExport("update", (void*)kin::update, kin::propertyTable);
ZPluginExportRegister gKinHandleMsgExport("handleMsg", (void*)kin::handleMsg, kin::propertyTable);
ZPluginExportRegister gKinQuitRequestExport("quitRequest", (void*)kinQuitRequest, kin::propertyTable);
ZMsgRegister registerShutdown("Kin_Shutdown", handleKin_Shutdown);
ZMsgRegister registerBatchEdit("Kin_batchEditRateConstants", handleKin_batchEditRateConstants);
}  // namespace

// The export dialog's names: the default export file, the option keys per export type
// and experiment, which keys stay with the project, and the settings file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "../common/scratch_folder.h"
#include "_kin.h"
#include "kin_system.h"
#include "kineticbase.h"
#include "main.h"
#include "ui_export.h"

namespace {

// An absent name gives an empty string. len enters as the room in buf and is then used as the text
// length, clamped so that the copy can't run past the buffer.
std::string modelFile() {
    char buf[512];
    int len = sizeof buf - 1;
    if (!kSystem.viewInfo.getS("filename", nullptr, buf, &len)) return "";
    return std::string(buf, (size_t)std::min(len, (int)sizeof buf - 1));
}

// Keeps the options, model file name and selection the test changes.
struct KeepState {
    std::string path = options.getS("Kin_outputSimPath", "");
    // Tells an absent option from an empty one, so that the destructor can remove it again instead
    // of leaving an empty value.
    int hadPath = options.has("Kin_outputSimPath");
    std::string model = modelFile();
    int selected = experimentSelected;
    // Runs on an early return from a failed ASSERT too, so later tests see the earlier state.
    ~KeepState() {
        options.putS("Kin_outputSimPath", hadPath ? path.c_str() : nullptr);
        kSystem.viewInfo.putS("filename", model.c_str());
        experimentSelected = selected;
    }
};

}  // namespace

// Only the folder of the option counts: its file name, run.txt or a pattern, is dropped. A missing
// option means "./", an empty model name "export", a null or empty extension "txt". Only the last
// extension of the model goes, so two.dots.mec keeps "two.dots".
TEST(ExportFilename, FolderOfThePathOptionModelBaseNameSuffixAndExtension) {
    KeepState keep;
    struct Case {
        const char* pathOption;  // null: absent
        const char* model;       // model "filename"
        const char* suffix;
        const char* ext;
        const char* want;
    } cases[] = {
        {"/data/sim/run.txt", "/models/mech.mec", "-sim", nullptr, "/data/sim/mech-sim.txt"},
        {"/data/sim/*.txt", "/models/mech.mec", "-sim", "", "/data/sim/mech-sim.txt"},
        {nullptr, "/models/mech.mec", "-sim", nullptr, "./mech-sim.txt"},
        {"/data/sim/run.txt", "", "-data", "csv", "/data/sim/export-data.csv"},
        {"/data/sim/run.txt", "rel/two.dots.mec", nullptr, "eps", "/data/sim/two.dots.eps"},
    };
    for (const Case& c : cases) {
        options.putS("Kin_outputSimPath", c.pathOption);
        kSystem.viewInfo.putS("filename", c.model);
        EXPECT_STREQ(composeExportFilename("Kin_outputSimPath", c.suffix, c.ext), c.want) << c.want;
    }
    kSystem.viewInfo.putS("filename", "/models/mech.mec");
    // The option still holds /data/sim/run.txt from the loop, so a null key must ignore it and
    // fall back to "./".
    EXPECT_STREQ(composeExportFilename(nullptr, "-fe", "txt"), "./mech-fe.txt");
}

TEST(ExportOptionKeys, PerExperimentKeysForTheExperimentExportsOnly) {
    KeepState keep;
    int before = kSystem.experiments.count;
    KineticExperiment* e = kSystem.newExperiment();
    ASSERT_NE(e, nullptr);
    // Relies on newExperiment adding at the end of the list.
    experimentSelected = kSystem.experiments.count - 1;
    // Keys carry the experiment's id, not its position in the list.
    int id = e->id;
    struct Case {
        const char* name;
        const char* expType;
        int transformed;
        std::string want;
        int perExperiment;
    } cases[] = {
        {"font_size", "exportSim", 0, "exp" + std::to_string(id) + "_exportSim_font_size", 1},
        {"font_size", "exportSim", 2, "exp" + std::to_string(id) + ":2_exportSim_font_size", 1},
        {"x0", "exportExpAfit", 2, "exp" + std::to_string(id) + "_exportExpAfit_x0", 1},
        {"x0_default", "exportSim", 0, "exportSim_x0_default", 0},
        {"x0", "exportData2", 0, "exportData2_x0", 0},
        {"y_label", "exportRFit", 1, "exportRFit_y_label", 0},
    };
    for (const Case& c : cases) {
        // A non-zero value adds ":2" to the exportSim prefix but leaves the exportExpAfit key
        // alone.
        e->viewInfo.putI("plotTransformedObservables", c.transformed);
        EXPECT_EQ(getOptionName(c.name, c.expType), c.want);
        EXPECT_EQ(isPerExperimentKey(c.want.c_str()), c.perExperiment) << c.want;
    }
    EXPECT_EQ(exportDefaultKey("marker_size", "exportSim"), "exportSim_marker_size_default");
    // Keys of other shapes never count as an experiment's.
    for (const char* key : {"exportSim_exp1_x", "exp_1_x", "expA_x", "xexp1_x"}) EXPECT_EQ(isPerExperimentKey(key), 0) << key;
    // With no experiment selected, the same option that was per experiment above loses its prefix.
    experimentSelected = -1;
    EXPECT_STREQ(getOptionName("font_size", "exportSim"), "exportSim_font_size");
    // The selection is cleared by now, so it doesn't refer to the deleted experiment.
    kSystem.delExperiment(e);
    EXPECT_EQ(kSystem.experiments.count, before);
}

TEST(ExportSettingsFile, GoesIntoTheTextFolderBesideTheChosenFile) {
    ScratchFolder dir;
    std::string chosen = dir.file("fig.eps");
    EXPECT_EQ(exportSettingsPath(chosen.c_str()), dir.path + "/Text & cfg files/fig.cfg");
    struct stat st;
    // The test never makes this folder itself, so finding it shows that exportSettingsPath creates
    // it.
    ASSERT_EQ(stat((dir.path + "/Text & cfg files").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(exportSettingsPath((dir.path + "/a.b.txt").c_str()), dir.path + "/Text & cfg files/a.b.cfg");
    // An overlong name yields an empty string, not a shortened path.
    EXPECT_EQ(exportSettingsPath(("/" + std::string(400, 'x') + ".eps").c_str()), "");
}

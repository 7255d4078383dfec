// The export dialog's names: the default export file, the option keys per export type
// and experiment, which keys stay with the project, and the settings file's place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "../common/scratch_folder.h"
#include "_kin.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kineticbase.h"
#include "main.h"
#include "../kin/model_fit_fixture.h"
#include "ui_export.h"

namespace {

// Reads the name through the buffer form of getS: len goes in as the room, 511 characters, and
// comes back as the text length. std::min keeps the copy inside buf, and a zero result gives an
// empty string.
std::string modelFile() {
    char buf[512];
    int len = sizeof buf - 1;
    if (!kSystem.viewInfo.getS("filename", nullptr, buf, &len)) return "";
    return std::string(buf, (size_t)std::min(len, (int)sizeof buf - 1));
}

// Keeps the options, model file name and selection the test changes.
struct KeepState {
    std::string path = options.getS("Kin_outputSimPath", "");
    // Kept apart from the text, because getS with its default gives "" both for an absent option
    // and for an empty one.
    int hadPath = options.has("Kin_outputSimPath");
    std::string model = modelFile();
    int selected = experimentSelected;
    ~KeepState() {
        // A null value removes the key, so an option that was absent before the test is absent
        // again afterwards, not present and empty.
        options.putS("Kin_outputSimPath", hadPath ? path.c_str() : nullptr);
        kSystem.viewInfo.putS("filename", model.c_str());
        experimentSelected = selected;
    }
};

}  // namespace

// The folder comes from the model file name if it has one, else from the path option, else it is
// ".". The base name is the model's without its last extension, so two.dots.mec gives two.dots,
// and a null or empty extension becomes txt. Without a model name the base is "export".
TEST(ExportFilename, ProjectFolderElseThePathOptionModelBaseNameSuffixAndExtension) {
    KeepState keep;
    struct Case {
        const char* pathOption;  // null: absent
        const char* model;       // model "filename"
        const char* suffix;
        const char* ext;
        const char* want;
    } cases[] = {
        {"/data/sim/run.txt", "/models/mech.mec", "-sim", nullptr, "/models/mech-sim.txt"},
        {nullptr, "/models/mech.mec", "-sim", nullptr, "/models/mech-sim.txt"},
        {"/data/sim/*.txt", "mech.mec", "-sim", "", "/data/sim/mech-sim.txt"},
        {nullptr, "mech.mec", "-sim", nullptr, "./mech-sim.txt"},
        {"/data/sim/run.txt", "", "-data", "csv", "/data/sim/export-data.csv"},
        {"/data/sim/run.txt", "rel/two.dots.mec", nullptr, "eps", "rel/two.dots.eps"},
    };
    for (const Case& c : cases) {
        options.putS("Kin_outputSimPath", c.pathOption);
        kSystem.viewInfo.putS("filename", c.model);
        EXPECT_STREQ(composeExportFilename("Kin_outputSimPath", c.suffix, c.ext), c.want) << c.want;
    }
    kSystem.viewInfo.putS("filename", "/models/mech.mec");
    // With a null option name only the model can supply a folder; once the model name is empty
    // too, "." and "export" take over.
    EXPECT_STREQ(composeExportFilename(nullptr, "-fe", "txt"), "/models/mech-fe.txt");
    kSystem.viewInfo.putS("filename", "");
    EXPECT_STREQ(composeExportFilename(nullptr, "-fe", "txt"), "./export-fe.txt");
}

TEST(ExportOptionKeys, PerExperimentKeysForTheExperimentExportsOnly) {
    KeepState keep;
    int before = kSystem.experiments.count;
    KineticExperiment* e = kSystem.newExperiment();
    ASSERT_NE(e, nullptr);
    // getOptionName is given no experiment and goes by the global selection, so the new
    // experiment, last in the list, has to be selected first.
    experimentSelected = kSystem.experiments.count - 1;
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
        // Rows 2 and 3 both set 2 here, but only exportSim carries ":2" in its key; the
        // exportExpAfit key depends on the experiment alone. The default key in row 4 stays with
        // the project although its type is exportSim.
        e->viewInfo.putI("plotTransformedObservables", c.transformed);
        EXPECT_EQ(getOptionName(c.name, c.expType), c.want);
        EXPECT_EQ(isPerExperimentKey(c.want.c_str()), c.perExperiment) << c.want;
    }
    EXPECT_EQ(exportDefaultKey("marker_size", "exportSim"), "exportSim_marker_size_default");
    // Keys of other shapes never count as an experiment's.
    for (const char* key : {"exportSim_exp1_x", "exp_1_x", "expA_x", "xexp1_x"}) EXPECT_EQ(isPerExperimentKey(key), 0) << key;
    // With nothing selected there is no id to put in front, so even an exportSim key takes the
    // project form.
    experimentSelected = -1;
    EXPECT_STREQ(getOptionName("font_size", "exportSim"), "exportSim_font_size");
    kSystem.delExperiment(e);
    EXPECT_EQ(kSystem.experiments.count, before);
}

TEST(ExportSettingsFile, GoesIntoTheTextFolderBesideTheChosenFile) {
    ScratchFolder dir;
    std::string chosen = dir.file("fig.eps");
    // Nothing in the test makes the text folder; the stat after this call shows that it exists
    // once the path has been asked for.
    EXPECT_EQ(exportSettingsPath(chosen.c_str()), dir.path + "/Text & cfg files/fig.cfg");
    struct stat st;
    ASSERT_EQ(stat((dir.path + "/Text & cfg files").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the last extension is replaced, so a.b.txt becomes a.b.cfg and not a.cfg.
    EXPECT_EQ(exportSettingsPath((dir.path + "/a.b.txt").c_str()), dir.path + "/Text & cfg files/a.b.cfg");
    // This path has 405 characters, and the answer is an empty string rather than a shortened
    // name.
    EXPECT_EQ(exportSettingsPath(("/" + std::string(400, 'x') + ".eps").c_str()), "");
}

TEST(ExportSimDefaults, MarkersBrightnessAndLineWidthFollowThePointCount) {
    KeepState keep;
    struct Case {
        int points;
        double marker, brightness;
        double widthLow, widthHigh;
    } cases[] = {
        {10, 3, 1, 1.5, 1.5},  // sparse data: the fixed width
        // A scatter of 0.002 over a range of about 0.68: about 0.45.
        {30, 3, 1, 0.4, 0.5},
        {60, 2.5, 0.7, 0.4, 0.5},
        {120, 2, 0.7, 0.4, 0.5},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty model, so that experiments.vec[0] below is the one just
        // built.
        modelClear(1);
        modelfit::buildAB(kSystem, {1.0}, 1.0, 0.5, 4.0);
        KineticExperiment* e = kSystem.experiments.vec[0];
        e->viewInfo.putI("obs0-plot", 1);
        std::vector<double> t, y;
        for (int i = 0; i < c.points; i++) {
            // The last point falls short of 4, at 3.6 for 10 points, so the x1 default of 4.0
            // checked below cannot come from the data.
            t.push_back(4.0 * i / c.points);
            // The points swing by -0.02, 0 and 0.02 in turn, ten times the external sigma of 0.002
            // set below. The expected widths fit 0.002, so the given sigma counts here and not the
            // swing.
            y.push_back(modelfit::exactA(1.0, 1.0, 0.5, t.back()) + 0.02 * ((i % 3) - 1));
        }
        KineticTrace* data = modelfit::makeTrace(t, y);
        data->attributes.putI("sigmaNormalizeTypeForFit", ntSigmaAvgExternal);
        data->attributes.putD("sigmaAvgExternal", 0.002);
        modelfit::setMeasured(e, 0, data);
        experimentSelected = 0;
        setDefaultComputedValuesForExportSim();
        EXPECT_EQ(projectOptions.getD("exportSim_marker_size_default", 0), c.marker) << c.points;
        EXPECT_EQ(projectOptions.getD("exportSim_line_brightness_default", 0), c.brightness) << c.points;
        double width = projectOptions.getD("exportSim_linewidth_default", 0);
        EXPECT_GE(width, c.widthLow) << c.points;
        EXPECT_LE(width, c.widthHigh) << c.points;
        // No plot on screen: the whole simulation and the values shown from zero, with 5% of
        // their range (about 0.68) above the largest (A at the start, 1).
        EXPECT_EQ(projectOptions.getD("exportSim_x0_default", -1), 0.0);
        EXPECT_EQ(projectOptions.getD("exportSim_x1_default", 0), 4.0);
        EXPECT_EQ(projectOptions.getD("exportSim_y0_default", -1), 0.0);
        EXPECT_NEAR(projectOptions.getD("exportSim_y1_default", 0), 1.034, 0.001);
        EXPECT_STREQ(projectOptions.getS("exportSim_x_label_default", ""), "Time (s)");
    }
    // KeepState restores the options, the file name and the selection but not the model, so the
    // model is emptied here.
    modelClear(1);
}

// The result is held between 0.25 and 2. A sigma of zero has a width of its own, 0.75, not the
// lower limit, and 20 points give 1.5 whatever the sigma. In the last row a plain division by
// deltaY would be infinite, and the width must still come out as 2.
TEST(ExportSimDefaults, LineWidthFromTheScatterRelativeToTheRange) {
    struct Case {
        int points;
        double sigma, deltaY, want;
    } cases[] = {
        {20, 0.01, 1, 1.5},            // too few points to judge the scatter
        {30, 0, 1, 0.75},              // exact data
        {30, 0.01, 1, 1.5240793201133144},
        {30, 1e-6, 1, 0.25},           // thinner than the thinnest line
        {30, 1, 1, 2},                 // wider than the widest
        {30, 1e300, 0, 2},             // no sigma and no range
    };
    for (const Case& c : cases) {
        ExportSimStats st;
        st.points = c.points;
        st.sigma = c.sigma;
        st.deltaY = c.deltaY;
        EXPECT_DOUBLE_EQ(exportSimLinewidth(st), c.want) << c.points << " " << c.sigma;
    }
}

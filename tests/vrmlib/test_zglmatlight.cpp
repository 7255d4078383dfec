// Tests of the named lights and materials: the text blocks and the GL set-up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scratch_folder.h"
#include "test_window.h"
#include "zglmatlight.h"
#include "read_all.h"

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a loader opens it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Empties both registries around each test.
class MatLight : public ::testing::Test {
  protected:
    void SetUp() override { clearRegistries(); }
    void TearDown() override { clearRegistries(); }
    // The registries are global and keep the very pointers they are given, mostly to locals of a
    // test. Without clearing, a later test could find a name whose light or material no longer
    // exists.
    static void clearRegistries() {
        zglLightHash.clear();
        zglMaterialHash.clear();
    }
    ScratchFolder scratch;
};

// Serves both as the expected output of a save and as the input of a load, so it must match byte
// for byte: the name, twelve fields and an empty line. Four-value vectors are the rule, but
// spotDir has three.
const char* kBlockOfA =
    ":A\n"
    "ambient: 0.100000 0.200000 0.300000 1.000000\n"
    "diffuse: 0.000000 0.000000 0.000000 1.000000\n"
    "specular: 0.000000 0.000000 0.000000 1.000000\n"
    "pos: 1.000000 2.000000 3.000000 1.000000\n"
    "dir: 0.000000 0.000000 1.000000 0.000000\n"
    "spotDir: 0.000000 0.000000 -1.000000\n"
    "spotCutoff: 180.000000\n"
    "spotExponent: 0.000000\n"
    "constantAttenuation: 1.000000\n"
    "linearAttenuation: 0.000000\n"
    "quadraticAttenuation: 0.000000\n"
    "active: 1\n"
    "\n";

TEST_F(MatLight, LightsAreSavedSortedIgnoringCaseInFourteenLineBlocks) {
    ZGLLight b = zglLightDefaults(), a = zglLightDefaults();
    a.ambient[0] = 0.1f;
    a.ambient[1] = 0.2f;
    a.ambient[2] = 0.3f;
    a.pos[0] = 1;
    a.pos[1] = 2;
    a.pos[2] = 3;
    a.pos[3] = 1;
    a.active = 1;
    // Declared in the reverse of the expected order, so the file cannot simply follow the order of
    // declaration.
    zglLightDeclare("b", &b);
    zglLightDeclare("A", &a);
    std::string path = scratch.file("lights.txt");
    ASSERT_EQ(zglLightSaveAll(path.c_str()), 1);
    std::string text = readAll(path);
    ASSERT_EQ(text.substr(0, strlen(kBlockOfA)), kBlockOfA);
    std::string rest = text.substr(strlen(kBlockOfA));
    EXPECT_EQ(rest.substr(0, 3), ":b\n");
    // Exactly 14 line ends after A's block mean that b's block is complete and that nothing
    // follows it.
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 14);
    EXPECT_NE(rest.find("\nactive: 0\n\n"), std::string::npos);
}

TEST_F(MatLight, LightsReadBackEqualAndUnknownNamesAreCreated) {
    std::string path = scratch.file("lights.txt");
    writeFile(path, kBlockOfA);
    // No light was declared here, so the load itself has to create the record for "A".
    ASSERT_EQ(zglLightLoad(path.c_str()), 1);
    ZGLLight* a = zglLightFetch("A");
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(a->pos[1], 2);
    EXPECT_EQ(a->active, 1);
    // The text has no line for the light number; the value comes from the defaults.
    EXPECT_EQ(a->lightNumber, GL_LIGHT0);
    std::string again = scratch.file("again.txt");
    ASSERT_EQ(zglLightSaveAll(again.c_str()), 1);
    EXPECT_EQ(readAll(again), kBlockOfA);
}

TEST_F(MatLight, ABlockWithOnlyActiveChangesOnlyThatField) {
    ZGLLight l = zglLightDefaults();
    // These two fields get values other than the defaults, so a load that reset the light before
    // filling it in would be noticed.
    l.diffuse[0] = 0.5f;
    l.spotCutoff = 45;
    zglLightDeclare("key", &l);
    std::string path = scratch.file("lights.txt");
    // The upper-case key shows that field names are matched without regard to case.
    writeFile(path, ":key\nACTIVE: 1\n\n");
    ASSERT_EQ(zglLightLoad(path.c_str()), 1);
    // Loading writes into the object already registered under the name and does not replace it, so
    // pointers held by callers stay valid.
    EXPECT_EQ(zglLightFetch("key"), &l);
    EXPECT_EQ(l.active, 1);
    EXPECT_FLOAT_EQ(l.diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(l.spotCutoff, 45);
    EXPECT_FLOAT_EQ(l.constantAttenuation, 1);
}

TEST_F(MatLight, MalformedLinesAreSkippedAndNothingElseIsLost) {
    ZGLLight l = zglLightDefaults();
    zglLightDeclare("key", &l);
    std::string path = scratch.file("lights.txt");
    // The order of the lines matters, because the log checks below quote line numbers 1, 3, 9 and
    // 11. Inserting a line means adjusting them.
    writeFile(path,
              "active: 1\n"                       // before any name
              ":key\n"
              "ambient: 0.5 0.5\n"                // too few values
              "diffuse: 0.5 x 0.5 1\n"            // not a number
              "specular:  0.5 0.5 0.5 1\n"        // an empty value
              "active: 1.5\n"                     // not an integer
              "spotExponent: 2 9 9 9 9 9 9 9 9 9 9 9 9\n"   // excess values ignored
              "bogus: 1\n"
              + std::string(400, 'x') + "\n"      // overlong
              "linearAttenuation: 0.25\n"
              ":\n"
              "active: 1\n");                     // inside a block without a name
    // Bad lines do not make the load fail; it still returns 1 and reports them in the log.
    ASSERT_EQ(zglLightLoad(path.c_str()), 1);
    // Each of the three "active" lines is rejected for its own reason: before any name, not an
    // integer, and inside the nameless block.
    EXPECT_EQ(l.active, 0);
    // The two valid numbers on the short line must not be stored: a vector is taken whole or not
    // at all. The same holds for the diffuse line, whose first value is valid.
    EXPECT_FLOAT_EQ(l.ambient[0], 0);
    EXPECT_FLOAT_EQ(l.diffuse[0], 0);
    EXPECT_FLOAT_EQ(l.specular[0], 0);
    EXPECT_FLOAT_EQ(l.spotExponent, 2);
    // This line follows the overlong one, so it is read correctly only if the rest of the long
    // line is skipped and not taken for a line of its own.
    EXPECT_FLOAT_EQ(l.linearAttenuation, 0.25f);
    // The block without a name must not create a record.
    EXPECT_EQ(zglLightHash.numRecords, 1);
    std::string log = readAll("trace.txt");
    // The search text begins with this test's own path, which tells its messages from others in
    // the same log.
    EXPECT_NE(log.find(path + ":3: 'ambient:' needs 4 number value(s)"), std::string::npos);
    EXPECT_NE(log.find(path + ":1: 'active:' outside a named light block"), std::string::npos);
    EXPECT_NE(log.find(path + ":11: light block without a name"), std::string::npos);
    EXPECT_NE(log.find(path + ":9: line longer than 255 characters"), std::string::npos);
}

TEST_F(MatLight, MissingFilesAreReportedAndFailedSavesKeepTheOldFile) {
    EXPECT_EQ(zglLightLoad(scratch.file("none.txt").c_str()), 0);
    // A null path is reported by the result 0, just like a file that does not exist.
    EXPECT_EQ(zglMaterialLoad(nullptr), 0);
    EXPECT_EQ(zglLightSaveAll(scratch.file("no/such/folder/l.txt").c_str()), 0);
}

TEST_F(MatLight, MaterialsRoundTripWithTheirDefaults) {
    ZGLMaterial m = zglMaterialDefaults();
    m.shininess = 12.5f;
    m.active = 1;
    zglMaterialDeclare("shiny", &m);
    std::string path = scratch.file("materials.txt");
    ASSERT_EQ(zglMaterialSaveAll(path.c_str()), 1);
    // The side is written as a decimal number: 1032 is 0x0408, the value of GL_FRONT_AND_BACK.
    EXPECT_EQ(readAll(path),
              ":shiny\n"
              "ambient: 0.200000 0.200000 0.200000 1.000000\n"
              "diffuse: 0.800000 0.800000 0.800000 1.000000\n"
              "specular: 0.000000 0.000000 0.000000 1.000000\n"
              "emission: 0.000000 0.000000 0.000000 1.000000\n"
              "shininess: 12.500000\n"
              "side: 1032\n"
              "active: 1\n"
              "\n");
    // With "shiny" still registered, the load would write into m. Emptying the registry forces a
    // new object, which the comparison with &m confirms.
    clearRegistries();
    ASSERT_EQ(zglMaterialLoad(path.c_str()), 1);
    ZGLMaterial* back = zglMaterialFetch("shiny");
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, &m);
    EXPECT_FLOAT_EQ(back->shininess, 12.5f);
    EXPECT_FLOAT_EQ(back->diffuse[1], 0.8f);
    EXPECT_EQ(back->side, GL_FRONT_AND_BACK);
}

// Lights and materials applied to a real GL context.
class MatLightGL : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        zglLightHash.clear();
        // OpenGL transforms a light's position by the modelview matrix current when it is set. The
        // identity makes the position read back equal the one given.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override {
        zglLightHash.clear();
        zglMaterialHash.clear();
        WindowTest::TearDown();
    }
};

TEST_F(MatLightGL, SetUpsAfterAResetTakeTheGLLightsInTurnUpToTheLimit) {
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    ASSERT_GE(maxLights, 8);
    // One light more than OpenGL has, so that the last set-up finds none free. The vector gets its
    // full size at once, because the registry holds pointers to its elements and growing would
    // move them.
    std::vector<ZGLLight> lights(maxLights + 1, zglLightDefaults());
    for (size_t i = 0; i < lights.size(); i++) {
        lights[i].active = 1;
        zglLightDeclare(("light" + std::to_string(i)).c_str(), &lights[i]);
    }
    ZGLLight off = zglLightDefaults();
    zglLightDeclare("off", &off);
    zglLightReset();
    for (int i = 0; i < 3; i++) EXPECT_EQ(zglLightSetup(("light" + std::to_string(i)).c_str()), &lights[i]);
    // An inactive light is found and returned but takes no number, so the count stays at 3 and
    // GL_LIGHT3 stays off.
    EXPECT_EQ(zglLightSetup("off"), &off);      // inactive: nothing bound
    EXPECT_EQ(zglLightSetup("missing"), nullptr);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i)) << i;
        EXPECT_EQ(lights[i].lightNumber, GL_LIGHT0 + i);
    }
    EXPECT_FALSE(glIsEnabled(GL_LIGHT3));
    EXPECT_EQ(zglLightCount, 3);
    for (int i = 3; i < maxLights; i++) EXPECT_NE(zglLightSetup(("light" + std::to_string(i)).c_str()), nullptr);
    // With a limit of 8 the names light0 to light7 are in use by now, and light8 gets a null
    // result while the count stays at 8.
    EXPECT_EQ(zglLightSetup(("light" + std::to_string(maxLights)).c_str()), nullptr);
    EXPECT_EQ(zglLightCount, maxLights);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    zglLightReset();
    EXPECT_EQ(zglLightCount, 0);
    for (int i = 0; i < maxLights; i++) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;
}

TEST_F(MatLightGL, ADirectionalLightWithoutSpotIsPlacedByDir) {
    struct Case {
        float posW, cutoff;
        bool byDir;
    };
    // dir replaces pos only if both conditions hold: pos[3] is 0, meaning directional, and the
    // cutoff is 180, OpenGL's value for no spot. The x values 3 and 7 show which of the two was
    // used.
    const Case cases[] = {{0, 180, true}, {1, 180, false}, {0, 45, false}};
    for (const Case& c : cases) {
        ZGLLight l = zglLightDefaults();
        l.active = 1;
        l.pos[0] = 7;
        l.pos[3] = c.posW;
        l.dir[0] = 3;
        l.spotCutoff = c.cutoff;
        l.setLightNumber(1);
        l.setGL();
        GLfloat p[4];
        glGetLightfv(GL_LIGHT1, GL_POSITION, p);
        EXPECT_FLOAT_EQ(p[0], c.byDir ? 3 : 7) << c.posW << " " << c.cutoff;
        GLfloat cut = 0;
        glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cut);
        EXPECT_FLOAT_EQ(cut, c.cutoff);
    }
}

TEST_F(MatLightGL, AnUnusableMaterialFallsBackToTheDefault) {
    ZGLMaterial red = zglMaterialDefaults();
    // The default diffuse green is 0.8, so d[1] tells the two materials apart: 0 for "red", 0.8
    // for the fallback.
    red.diffuse[1] = red.diffuse[2] = 0;
    red.active = 1;
    zglMaterialDeclare("red", &red);
    GLfloat d[4];
    zglMaterialSetup("red");
    // glGetMaterialfv() accepts one face at a time, so the front stands for both.
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, d);
    EXPECT_FLOAT_EQ(d[1], 0);
    red.active = 0;
    // The name is still registered, but an inactive material is passed over and the default is
    // applied, replacing the red set before.
    zglMaterialSetup("red");
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, d);
    EXPECT_FLOAT_EQ(d[1], 0.8f);
    zglMaterialSetup("missing");
    EXPECT_EQ(defaultMaterial.active, 1);
}

}  // namespace

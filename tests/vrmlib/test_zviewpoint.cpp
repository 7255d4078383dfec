// Tests of the viewpoint cameras against closed forms: drags, the wheel, keys,
// the reset chord, 2-D framing, plane intersections and the matrix dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "scratch_folder.h"
#include "test_window.h"
#include "zhashtable.h"
#include "zmousemsg_glfw3.h"
#include "zviewpoint.h"
#include "read_all.h"

namespace {

const double PI = 3.14159265358979323846;

// An orthographic reference: window pixel (px, py) of a 1000 x 800 viewport looks
// at scene point (px - 500, py - 400) for an identity camera.
void setPixelReference(ZViewpoint& v) {
    // i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal, so both matrices start as the identity.
    for (int i = 0; i < 16; i++) v.referenceModel[i] = v.referenceProj[i] = (i % 5 == 0);
    // Dividing by half the viewport size makes one scene unit cover one pixel, which lets the drag
    // tests read distances straight from mouse coordinates.
    v.referenceProj[0] = 1.0 / 500;
    v.referenceProj[5] = 1.0 / 400;
    const int vp[4] = {0, 0, 1000, 800};
    for (int i = 0; i < 4; i++) v.referenceViewport[i] = vp[i];
}

// A message handled by the camera; returns whether it was marked used.
int handle(const char* text, ZViewpoint* record = nullptr) {
    // Passing the text through "%s" keeps a percent sign in it from being taken as a format
    // directive. The pointer owns the table and frees it on return.
    std::unique_ptr<ZHashTable> msg(zHashTable("%s", text));
    if (record) record->zviewpointHandleMsg(msg.get());
    else zviewpointHandleMsg(msg.get());
    // The default of 0 makes a message that nobody marked count as unused.
    return msg->getI("__used__", 0);
}

// The 16 values of a dump file, -1000 each when it cannot be read.
std::vector<float> readDump(const std::string& path) {
    std::vector<float> m(16, -1000.0f);
    std::string text = readAll(path);
    // p stands on the delimiter before the next number: first the brace, then each comma. When a
    // comma is missing p becomes null, the loop stops and the remaining entries keep -1000.
    const char* p = strchr(text.c_str(), '{');
    for (int i = 0; p && i < 16; i++) {
        m[i] = strtof(p + 1, nullptr);
        p = strchr(p + 1, ',');
    }
    return m;
}

// The rotation the camera's orientation gives the modelview, applied to p.
FVec3 turned(const FQuat& q, FVec3 p) {
    FMat4 r = q.mat();
    // For a rotation the transpose is the inverse, so the scene turns opposite to the stored
    // quaternion. This is why some expected quaternion components below are negative.
    r.transpose();
    return r.mul(p);
}

// Resets the process-wide camera and the mouse layer's drag claim around each test.
class Viewpoint : public ::testing::Test {
  protected:
    // The camera is process-wide, so buttons, mode and drag flags left by one test would otherwise
    // carry over into the next. The reference is filled in by hand instead of being read from GL.
    void SetUp() override {
        zviewpointReset();
        zviewpointSetButtons('M', 'R');
        zviewpointSetMode(0);
        zviewpointRotating = zviewpointTranslating = 0;
        setPixelReference(zviewpointGlobal);
        zMouseMsgCancelExclusiveDrag();
    }
    // Some tests end in the middle of a drag, and the claim would outlive them.
    void TearDown() override { zMouseMsgCancelExclusiveDrag(); }
    ScratchFolder scratch;
};

TEST_F(Viewpoint, AHundredPixelRotateDragTurnsTheSceneByOneRadian) {
    EXPECT_EQ(handle("type=MouseClick dir=D which=M x=500 y=400 shift=0 ctrl=0 alt=0"), 1);
    EXPECT_EQ(zviewpointRotating, 1);
    // While the claim is held, this text is the message the mouse layer uses for the drag.
    EXPECT_STREQ(zMouseMsgExclusive, "type=Viewpoint_MouseDrag");
    // Rotation runs at 0.01 radian per pixel, so 600 - 500 = 100 pixels give 1 radian.
    EXPECT_EQ(handle("type=Viewpoint_MouseDrag x=600 y=400 w=1000 localX=600 shift=0"), 1);
    std::string path = scratch.file("m.c");
    ASSERT_EQ(zviewpointDumpInCFormat(path.c_str()), 1);
    std::vector<float> m = readDump(path);
    EXPECT_NEAR(m[0], 0.540302, 1e-6);   // cos 1
    EXPECT_NEAR(m[8], 0.841471, 1e-6);   // sin 1: the front of the scene moves right
    EXPECT_NEAR(m[5], 1.0, 1e-6);
    // The release is not marked used, yet it must clear both the rotating flag and the exclusive
    // claim.
    EXPECT_EQ(handle("type=Viewpoint_MouseDrag x=600 y=400 releaseDrag=1"), 0);
    EXPECT_EQ(zviewpointRotating, 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
    EXPECT_EQ(handle("type=Viewpoint_MouseDrag x=700 y=400 w=1000"), 0);   // no drag: ignored
}

TEST_F(Viewpoint, ADragTurnsAboutTheScreensAxisWhateverTheReferenceModelview) {
    // The scene is already seen a quarter turn about the viewing axis.
    double* ref = zviewpointReferenceModel;
    // These four entries send x to y and y to -x.
    ref[0] = 0;
    ref[1] = 1;
    ref[4] = -1;
    ref[5] = 0;
    // This copy is taken before the drag, so it keeps the old view whatever the drag does to the
    // reference.
    FMat4 before((double(*)[4])ref);
    handle("type=MouseClick dir=D which=M x=500 y=400");
    handle("type=Viewpoint_MouseDrag x=600 y=400 w=1000");
    // The reference is read again so that the check covers its product with the orientation,
    // whichever of the two the drag changed.
    FMat4 after((double(*)[4])ref);
    FMat4 r = zviewpointRotQuat.mat();
    r.transpose();
    after.cat(r);
    // The same as turning the old view by 1 radian about the screen's vertical axis.
    FMat4 expected = rotate3D(FVec3::YAxis, 1.0f);
    // A turn about a screen axis belongs to the left of the old view, while the camera's own
    // orientation is multiplied on the right. The two products must still agree.
    expected.cat(before);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(after.m[i], expected.m[i], 1e-5) << i;
}

TEST_F(Viewpoint, TheDumpIsACInitialiser) {
    zviewpointScale = 2;
    // The scale also multiplies the translation, so (1, 2, 3) is dumped as 2, 4, 6: a point p ends
    // up at scale * (p + trans).
    zviewpointTrans = FVec3(1, 2, 3);
    std::string path = scratch.file("m.c");
    ASSERT_EQ(zviewpointDumpInCFormat(path.c_str()), 1);
    FILE* f = fopen(path.c_str(), "rt");
    char line[512] = {0};
    ASSERT_TRUE(fgets(line, sizeof line, f));
    fclose(f);
    EXPECT_STREQ(line,
                 "float _m[] = { 2.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 2.000000f, 0.000000f, "
                 "0.000000f, 0.000000f, 0.000000f, 2.000000f, 0.000000f, 2.000000f, 4.000000f, 6.000000f, "
                 "1.000000f };\n");
    // A folder that does not exist makes the dump report 0.
    EXPECT_EQ(zviewpointDumpInCFormat(scratch.file("no/such/folder/m.c").c_str()), 0);
}

TEST_F(Viewpoint, WheelForwardThenBackScalesBy096AndKeepsThePointUnderTheMouse) {
    // The wheel message carries no position, so the camera takes it from these mouse layer
    // globals.
    zMouseMsgX = 750;
    zMouseMsgY = 400;   // scene (250, 0) at scale 1
    EXPECT_EQ(handle("type=Key which=wheelforward"), 1);
    EXPECT_FLOAT_EQ(zviewpointScale, 0.8f);
    // The point under the mouse must stay at 250: at scale 0.8 the translation becomes 62.5, since
    // 0.8 * (62.5 + 250) = 250.
    EXPECT_NEAR(zviewpointScale * (zviewpointTrans.x + 250), 250, 1e-3);
    EXPECT_NEAR(zviewpointTrans.y, 0, 1e-4);
    EXPECT_EQ(handle("type=Key which=wheelbackward"), 1);
    // Back is a factor of 1.2, not 1 / 0.8, so one step each way ends at 0.8 * 1.2 = 0.96.
    EXPECT_FLOAT_EQ(zviewpointScale, 0.96f);
    EXPECT_NEAR(zviewpointScale * (zviewpointTrans.x + 250), 250, 1e-3);
    EXPECT_EQ(handle("type=Key which=,"), 1);
    EXPECT_EQ(handle("type=Key which=x"), 0);
}

TEST_F(Viewpoint, WithoutZoomTheWheelIsConsumedAndSetUpForcesScaleOne) {
    zviewpointSetPermitScale(0);
    EXPECT_EQ(handle("type=Key which=wheelforward"), 1);
    EXPECT_FLOAT_EQ(zviewpointScale, 1.0f);
    // Written directly, past the permission check; the dump below runs the set-up, which puts the
    // scale back to 1.
    zviewpointScale = 3;
    std::string path = scratch.file("m.c");
    ASSERT_EQ(zviewpointDumpInCFormat(path.c_str()), 1);
    EXPECT_FLOAT_EQ(zviewpointScale, 1.0f);
    // A reset also restores the permission to zoom.
    zviewpointReset();
    EXPECT_EQ(zviewpointPermitScale, 1);
}

TEST_F(Viewpoint, ATranslateDragMovesTheGrabbedPointWithTheMouse) {
    EXPECT_EQ(handle("type=MouseClick dir=D which=R x=500 y=400 shift=0 ctrl=0 alt=0"), 1);
    EXPECT_EQ(zviewpointTranslating, 1);
    // One unit per pixel at scale 1, so 100 pixels right and 50 up move the scene by (100, 50).
    EXPECT_EQ(handle("type=Viewpoint_MouseDrag x=600 y=450 w=1000"), 1);
    EXPECT_NEAR(zviewpointTrans.x, 100, 1e-3);
    EXPECT_NEAR(zviewpointTrans.y, 50, 1e-3);
    // With shift the vertical motion goes into z instead: 10 pixels from 450 to 460 give 40 units,
    // and y stays at 50.
    EXPECT_EQ(handle("type=Viewpoint_MouseDrag x=600 y=460 w=1000 shift=1"), 1);   // towards the viewer
    EXPECT_NEAR(zviewpointTrans.z, 40, 1e-3);
    EXPECT_NEAR(zviewpointTrans.y, 50, 1e-3);
}

TEST_F(Viewpoint, ShiftRollsAboutTheViewingAxisInOppositeSensesOnTheTwoHalves) {
    FQuat right, left;
    for (int half = 0; half < 2; half++) {
        // Starts the second half from the home orientation with no drag under way; otherwise the
        // two rolls would add up.
        SetUp();
        handle("type=MouseClick dir=D which=M x=500 y=400 shift=0 ctrl=0 alt=0");
        // Of a window 1000 wide, localX 100 lies in the left half and 900 in the right.
        handle(half ? "type=Viewpoint_MouseDrag x=500 y=450 w=1000 localX=100 shift=1"
                    : "type=Viewpoint_MouseDrag x=500 y=450 w=1000 localX=900 shift=1");
        (half ? left : right) = zviewpointRotQuat;
    }
    // Dragging up 50 pixels rolls by 0.5 radian: the x axis stays in the screen plane.
    FVec3 r = turned(right, FVec3::XAxis), l = turned(left, FVec3::XAxis);
    EXPECT_NEAR(r.z, 0, 1e-6);
    EXPECT_NEAR(r.x, cos(0.5), 1e-5);
    // The absolute value leaves the sense of the roll open; the next line requires the left half
    // to roll the other way.
    EXPECT_NEAR(fabs(r.y), sin(0.5), 1e-5);
    EXPECT_NEAR(l.y, -r.y, 1e-6);
    EXPECT_NEAR(l.x, r.x, 1e-6);
}

TEST_F(Viewpoint, TheResetChordPutsTheCameraHomeAndARightChordStartsATranslation) {
    zviewpointTrans = FVec3(5, 6, 7);
    zviewpointScale = 2;
    FVec3 axis(0, 0, 1);
    zviewpointRotQuat.fromAxisAngle(axis, 0.3f);
    // One press does two things: the three modifiers reset the camera, and the right button still
    // begins its usual translation.
    EXPECT_EQ(handle("type=MouseClick dir=D which=R x=1 y=2 shift=1 ctrl=1 alt=1"), 1);
    EXPECT_EQ(zviewpointTrans.x, 0);
    EXPECT_EQ(zviewpointTrans.z, 0);
    EXPECT_EQ(zviewpointScale, 1);
    // For a unit quaternion w = 1 means no rotation at all.
    EXPECT_EQ(zviewpointRotQuat.w, 1);
    EXPECT_EQ(zviewpointTranslating, 1);
    // A chord missing one modifier resets nothing.
    zviewpointScale = 2;
    handle("type=MouseClick dir=D which=M x=1 y=2 shift=1 ctrl=0 alt=1");
    EXPECT_EQ(zviewpointScale, 2);
}

TEST_F(Viewpoint, WithEveryRotationForbiddenTheRotateButtonStartsNoDrag) {
    zviewpointSetPermitRot(0, 0, 0);
    // The press stays unmarked and takes no claim, so other handlers can still use it.
    EXPECT_EQ(handle("type=MouseClick dir=D which=M x=500 y=400"), 0);
    EXPECT_EQ(zviewpointRotating, 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
}

TEST_F(Viewpoint, ChangingRotationPermissionsResetsTheOrientation) {
    FVec3 axis(0, 1, 0);
    zviewpointRotQuat.fromAxisAngle(axis, 0.5f);
    // These are the permissions already in force, so nothing changes and the orientation is kept.
    zviewpointSetPermitRot(1, 1, 1);
    EXPECT_NE(zviewpointRotQuat.w, 1);
    zviewpointSetPermitRot(1, 0, 1);
    EXPECT_EQ(zviewpointRotQuat.w, 1);
    EXPECT_EQ(zviewpointRotQuat.y, 0);
}

TEST_F(Viewpoint, ARecordsArrowKeysTurnTheSceneByPiOver20) {
    // The empty braces zero the fields that have no initialiser, so buttons, key step and
    // reference must be supplied before messages are handled.
    ZViewpoint v{};
    setPixelReference(v);
    v.rotateButton = 'M';
    v.translateButton = 'R';
    v.keyRotateStep = (float)(PI / 20);
    v.mode = 0;
    v.zviewpointReset();
    // "left" turns the front of the scene to the left, as a drag to the left does.
    EXPECT_EQ(handle("type=KeyDown which=left", &v), 1);
    FVec3 front = turned(v.rotQuat, FVec3::ZAxis);
    // atan2(x, z) is the heading of the point that started at the front; a negative value means it
    // moved left.
    EXPECT_NEAR(atan2(front.x, front.z), -PI / 20, 1e-5);
    EXPECT_EQ(handle("type=KeyDown which=left", &v), 1);
    front = turned(v.rotQuat, FVec3::ZAxis);
    // Key presses accumulate: two steps of pi / 20 make pi / 10.
    EXPECT_NEAR(atan2(front.x, front.z), -PI / 10, 1e-5);
    EXPECT_EQ(handle("type=KeyDown which=right", &v), 1);
    EXPECT_EQ(handle("type=KeyDown which=up", &v), 1);
    EXPECT_EQ(handle("type=KeyDown which=a", &v), 0);
    // The process-wide camera has no arrow keys.
    EXPECT_EQ(handle("type=KeyDown which=left"), 0);
}

TEST_F(Viewpoint, ARecordsRotateDragTurnsByOneRadianPerHundredPixels) {
    ZViewpoint v{};
    setPixelReference(v);
    v.rotateButton = 'L';
    v.translateButton = 'R';
    v.zviewpointReset();
    handle("type=MouseClick dir=D which=L x=500 y=400", &v);
    EXPECT_EQ(v.rotating, 1);
    handle("type=Viewpoint_MouseDrag x=600 y=400 w=1000", &v);
    FVec3 p = turned(v.rotQuat, FVec3(0, 0, 1));
    // Without rotation the front point is (0, 0, 1); one radian carries it to (sin 1, 0, cos 1).
    EXPECT_NEAR(p.x, sin(1.0), 1e-5);
    EXPECT_NEAR(p.z, cos(1.0), 1e-5);
    // A release needs no coordinates.
    handle("type=Viewpoint_MouseDrag releaseDrag=1", &v);
    EXPECT_EQ(v.rotating, 0);
}

TEST_F(Viewpoint, FlyModeTurnsAboutTheFixedAxesByTheFramesMouseMotion) {
    zviewpointSetMode(1);
    // In this mode the press starts the drag claim although it reports the message as unused.
    EXPECT_EQ(handle("type=MouseClick dir=D which=M x=1 y=2"), 0);
    EXPECT_STREQ(zMouseMsgExclusive, "type=Viewpoint_MouseDrag");
    // The motion is the difference between these globals, 150 - 100 = 50 pixels, with no vertical
    // part.
    zMouseMsgLastX = 100;
    zMouseMsgX = 150;
    zMouseMsgLastY = zMouseMsgY = 40;
    handle("type=Viewpoint_MouseDrag x=150 y=40");
    // 50 pixels give -0.5 radian about the x axis.
    EXPECT_NEAR(2 * acos(zviewpointRotQuat.w), 0.5, 1e-5);
    // A quaternion holds the half angle, so -0.5 radian appears as -sin(0.25).
    EXPECT_NEAR(zviewpointRotQuat.x, -sin(0.25), 1e-5);
    zviewpointSetMode(2);
    EXPECT_EQ(handle("type=Key which=wheelforward"), 0);
}

TEST_F(Viewpoint, TwoDFramingFillsOneDirectionAndCentresTheOther) {
    // The smaller of 1000 / 20 = 50 and 800 / 10 = 80 wins, so the whole area stays visible.
    zviewpointSetup2DView(0, 10, 20, 0);   // 20 wide, 10 high into 1000 x 800
    EXPECT_FLOAT_EQ(zviewpointScale, 50);
    EXPECT_FLOAT_EQ(zviewpointTrans.x, 0);
    // 10 units fill 500 of 800 pixels, and the 150 pixels left on each side are 3 units at scale
    // 50.
    EXPECT_FLOAT_EQ(zviewpointTrans.y, 3);   // rows 150 to 650 of 800
    zviewpointSetup2DView(-5, 20, 5, 0);     // 10 wide, 20 high
    EXPECT_FLOAT_EQ(zviewpointScale, 40);
    // The margin of 300 pixels is 7.5 units at scale 40, and the left edge at -5 adds another 5.
    EXPECT_FLOAT_EQ(zviewpointTrans.x, 12.5f);   // columns 300 to 700 of 1000
    EXPECT_FLOAT_EQ(zviewpointTrans.y, 0);
}

TEST_F(Viewpoint, LinesMeetPlanesAndParallelOnesGiveTheOrigin) {
    // The arguments are a plane point, its normal and two points on the line. From z = 5 to 1 the
    // plane z = 2 is met at 3/4 of the way: x = 1 + 0.75 * 2 = 2.5 and y = 1 + 0.75 * 4 = 4.
    FVec3 p = zviewpointLinePlaneIntersect(FVec3(0, 0, 2), FVec3::ZAxis, FVec3(1, 1, 5), FVec3(3, 5, 1));
    EXPECT_NEAR(p.x, 2.5, 1e-6);
    EXPECT_NEAR(p.y, 4, 1e-6);
    EXPECT_NEAR(p.z, 2, 1e-6);
    // The line runs along x, perpendicular to the normal. A caller cannot tell this result from a
    // true hit at the origin.
    p = zviewpointLinePlaneIntersect(FVec3(0, 0, 2), FVec3::ZAxis, FVec3(1, 2, 3), FVec3(4, 2, 3));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
}

using ViewpointGL = WindowTest;

TEST_F(ViewpointGL, AfterAResetTheSetUpLeavesTheModelviewAndSavesTheReference) {
    zviewpointReset();
    glViewport(0, 0, 1000, 800);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A modelview other than the identity shows that the set-up keeps what was there and saves
    // that same matrix.
    glTranslatef(1, 2, 3);
    zviewpointSetupView();
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; i++) EXPECT_DOUBLE_EQ(m[i], zviewpointReferenceModel[i]) << i;
    EXPECT_DOUBLE_EQ(m[12], 1);
    EXPECT_EQ(zviewpointReferenceViewport[2], 1000);
    // The window point at the centre of an identity view lies on the z = 0 plane at the origin.
    glLoadIdentity();
    // The matrix is loaded after the set-up, so the result shows that the current modelview is
    // used: the saved one, shifted by 1 in x, would give x = -1.
    FVec3 p = zviewpointProjOnPlane(500, 400, FVec3::Origin, FVec3::ZAxis);
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.y, 0, 1e-3);
    p = zviewpointProjOnPlane(750, 400, FVec3::Origin, FVec3::ZAxis);
    // Pixel 750 is 250 right of the centre, half of the 500 that reach the edge at 1.
    EXPECT_NEAR(p.x, 0.5, 1e-3);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ViewpointGL, ARecordsSetUpTurnsTheSceneAboutItsCentre) {
    ZViewpoint v{};
    v.zviewpointReset();
    // The centre and the orientation are set after the reset, which would put the orientation back
    // to the identity.
    v.center = FVec3(1, 0, 0);
    FVec3 axis(0, 0, 1);
    v.rotQuat.fromAxisAngle(axis, (float)(PI / 2));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    v.zviewpointSetupView();
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // The centre (1, 0, 0) stays put.
    EXPECT_NEAR(m[0] * 1 + m[12], 1, 1e-6);
    // Column 0 plus the translation column is the image of (1, 0, 0). A quarter turn about the
    // origin instead would move that point onto the y axis.
    EXPECT_NEAR(m[1] * 1 + m[13], 0, 1e-6);
}

}  // namespace

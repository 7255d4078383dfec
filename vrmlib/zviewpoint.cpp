// zviewpoint.cpp: the process-wide viewpoint camera.
#include "zviewpoint.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "zmousemsg_glfw3.h"

namespace {

// The braces zero the fields that zviewpointReset leaves alone, such as the drag flags, the mode
// and the viewport. The viewport stays 0 x 0 until the first set-up, and until then the record's
// window-point lookups answer with the origin.
ZViewpoint initialCamera() {
    ZViewpoint v{};
    v.zviewpointReset();
    v.rotateButton = 'M';
    v.translateButton = 'R';
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so both references start as the
    // identity.
    v.referenceModel[0] = v.referenceModel[5] = v.referenceModel[10] = v.referenceModel[15] = 1;
    v.referenceProj[0] = v.referenceProj[5] = v.referenceProj[10] = v.referenceProj[15] = 1;
    return v;
}

// The global camera's own last mouse position; the records share another.
float globalMouseLast[2];

}  // namespace

ZViewpoint zviewpointGlobal = initialCamera();

float& zviewpointScale = zviewpointGlobal.scale;
// These names are references to the record's fields. Writing a rotation permission here skips the
// orientation reset that zviewpointSetPermitRot makes on a change.
int& zviewpointPermitRotX = zviewpointGlobal.permitRotX;
int& zviewpointPermitRotY = zviewpointGlobal.permitRotY;
int& zviewpointPermitRotZ = zviewpointGlobal.permitRotZ;
int& zviewpointPermitTransX = zviewpointGlobal.permitTransX;
int& zviewpointPermitTransY = zviewpointGlobal.permitTransY;
int& zviewpointPermitTransZ = zviewpointGlobal.permitTransZ;
int& zviewpointPermitScale = zviewpointGlobal.permitScale;
int& zviewpointRotateButton = zviewpointGlobal.rotateButton;
int& zviewpointTranslateButton = zviewpointGlobal.translateButton;
FVec3& zviewpointTrans = zviewpointGlobal.trans;
FQuat& zviewpointRotQuat = zviewpointGlobal.rotQuat;
double (&zviewpointReferenceModel)[16] = zviewpointGlobal.referenceModel;
double (&zviewpointReferenceProj)[16] = zviewpointGlobal.referenceProj;
int (&zviewpointReferenceViewport)[4] = zviewpointGlobal.referenceViewport;
int& zviewpointRotating = zviewpointGlobal.rotating;
int& zviewpointTranslating = zviewpointGlobal.translating;
int& zviewpointMode = zviewpointGlobal.mode;

void zviewpointReset() { zviewpointGlobal.zviewpointReset(); }
void zviewpointSetPermitRot(int x, int y, int z) { zviewpointGlobal.zviewpointSetPermitRot(x, y, z); }
void zviewpointSetPermitTrans(int x, int y, int z) { zviewpointGlobal.zviewpointSetPermitTrans(x, y, z); }
void zviewpointSetPermitScale(int on) { zviewpointGlobal.zviewpointSetPermitScale(on); }
void zviewpointSetButtons(char rotate, char translate) {
    zviewpointGlobal.zviewpointSetButtons(rotate, translate);
}
void zviewpointSetMode(int mode) { zviewpointGlobal.mode = mode; }

void zviewpointSetupView() {
    // Permissions come first so that forbidden components do not reach the matrix. The reference
    // is saved before the multiplication, or it would already hold the camera and later lookups
    // would apply it twice. The modelview must be the current GL matrix.
    zviewpointGlobal.applyPermissions();
    zviewpointGlobal.saveReference();
    glMultMatrixf(zviewpointGlobal.globalOrderMatrix().m);
}

void zviewpointSetup2DView(float left, float top, float right, float bottom) {
    zviewpointGlobal.zviewpointSetup2DView(left, top, right, bottom);
}

// Works from the GL state at the moment of the call, not from the saved reference, so the camera
// counts here only if it is already in the modelview. As in GL, y runs upwards from the bottom of
// the window.
FVec3 zviewpointProjOnPlane(int x, int y, FVec3 planePt, FVec3 planeNormal) {
    GLint viewport[4];
    GLdouble model[16], proj[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    if (viewport[2] == 0 || viewport[3] == 0) return FVec3::Origin;
    double a[3], b[3];
    // Window depths 0 and 1 give the near and far ends of the line of sight. The call fails when
    // the combined matrix cannot be inverted.
    if (!gluUnProject(x, y, 0, model, proj, viewport, &a[0], &a[1], &a[2]) ||
        !gluUnProject(x, y, 1, model, proj, viewport, &b[0], &b[1], &b[2]))
        return FVec3::Origin;
    return zviewpointLinePlaneIntersectOf(planePt, planeNormal, FVec3(a[0], a[1], a[2]),
                                          FVec3(b[0], b[1], b[2]));
}

FVec3 zviewpointLinePlaneIntersect(FVec3 planePt, FVec3 planeNormal, FVec3 a, FVec3 b) {
    return zviewpointLinePlaneIntersectOf(planePt, planeNormal, a, b);
}

FVec3 zviewpointProjMouseOnZ0Plane() {
    return zviewpointProjOnPlane(zMouseMsgX, zMouseMsgY, FVec3::Origin, FVec3::ZAxis);
}

int zviewpointDumpInCFormat(const char* path) { return zviewpointGlobal.zviewpointDumpInCFormat(path); }

// The dispatch is repeated here because the record's own zviewpointHandleMsg would use the
// records' shared mouse position and turn on the arrow keys.
void zviewpointHandleMsg(ZHashTable* msg) {
    if (zviewpointMode == 0) zviewpointHandleMsgTrackball(msg);
    else if (zviewpointMode == 1) zviewpointHandleMsgFly(msg);
}

void zviewpointHandleMsgTrackball(ZHashTable* msg) {
    zviewpointGlobal.handleTrackball(msg, globalMouseLast, 0);
}

// Fly mode takes its motion from the mouse module's current and last positions, so it needs no
// stored position from here.
void zviewpointHandleMsgFly(ZHashTable* msg) { zviewpointGlobal.handleFly(msg); }

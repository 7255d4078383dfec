// zviewpoint2.cpp: the camera record and the steps it shares with the
// process-wide camera.
#include "zviewpoint2.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "zhashtable.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "ztrace.h"

namespace {

// A drag of 100 pixels turns the scene by 1 radian.
const float DRAG_RADIANS_PER_PIXEL = 0.01f;
// Both factors multiply the current scale, so one step each way does not return to the start: 1 *
// 0.8 * 1.2 = 0.96.
const float ZOOM_IN = 0.8f;
const float ZOOM_OUT = 1.2f;

// One last mouse position shared by every record.
float recordMouseLast[2];

// For a unit quaternion the transpose is the inverse rotation, so rotQuat holds the inverse of the
// turn that the scene shows.
FMat4 transposedRotation(const FQuat& q) {
    FMat4 r = q.mat();
    r.transpose();
    return r;
}

bool isClick(ZHashTable* msg) { return zMsgIs(msg, "MouseClick") || zMsgIs(msg, "ZUIMouseClickOn"); }

// Shift, control and alt with a right or middle press put the camera home.
bool isResetChord(ZHashTable* msg) {
    if (!isClick(msg) || strcmp(msg->getS("dir", ""), "D")) return false;
    const char* which = msg->getS("which", "");
    if (strcmp(which, "R") && strcmp(which, "M")) return false;
    return msg->getI("shift", 0) && msg->getI("ctrl", 0) && msg->getI("alt", 0);
}

FQuat axisAngle(FVec3 axis, float angle) {
    FQuat q;
    q.fromAxisAngle(axis, angle);
    return q;
}

}  // namespace

// Solves n . (a + t * d - q) = 0 for t. With the plane z = 0, a = (4, 0, 10) and b = (4, 0, -10),
// d is (0, 0, -20), nd is -20 and t is -10 / -20 = 0.5, which gives (4, 0, 0). t is not clamped,
// so the point may lie outside the stretch from a to b.
FVec3 zviewpointLinePlaneIntersectOf(FVec3 q, FVec3 n, FVec3 a, FVec3 b) {
    FVec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
    float nd = n.x * d.x + n.y * d.y + n.z * d.z;
    // Written as a negated comparison so that a NaN also ends here. Neither n nor d is normalised,
    // so the limit depends on their lengths too. Callers cannot tell this origin from a real hit
    // at the origin.
    if (!(fabsf(nd) > FLT_EPSILON)) return FVec3::Origin;
    float t = (n.x * (q.x - a.x) + n.y * (q.y - a.y) + n.z * (q.z - a.z)) / nd;
    return FVec3(a.x + d.x * t, a.y + d.y * t, a.z + d.z * t);
}

int zviewpointWriteMatrix(const char* path, const FMat4& m) {
    FILE* f = path ? fopen(path, "wt") : nullptr;
    if (!f) {
        trace("zviewpointDumpInCFormat: cannot open '%s' for writing\n", path ? path : "(null)");
        return 0;
    }
    fprintf(f, "float _m[] = {");
    // The second f in the format is a literal suffix: 1 is written as 1.000000f. Six decimals are
    // kept, so an element of 0.0000004 is written as zero.
    for (int i = 0; i < 16; i++) fprintf(f, " %ff%s", m.m[i], i < 15 ? "," : " };\n");
    // ferror reports failures of the writes so far, but buffered text may reach the disk only in
    // fclose, so both results count.
    int ok = !ferror(f);
    if (fclose(f) != 0) ok = 0;
    if (!ok) trace("zviewpointDumpInCFormat: writing '%s' failed\n", path);
    return ok;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void ZViewpoint::zviewpointReset() {
    trans = FVec3::Origin;
    rotQuat = FQuat();
    scale = 1;
    permitRotX = permitRotY = permitRotZ = 1;
    permitTransX = permitTransY = permitTransZ = 1;
    permitScale = 1;
    center = FVec3::Origin;
    axisScale = FVec3(1, 1, 1);
}

void ZViewpoint::zviewpointSetPermitRot(int x, int y, int z) {
    // The orientation is one accumulated quaternion from which the share of a single axis cannot
    // be removed later, so a change drops it whole. Repeating the same values keeps it.
    if (x != permitRotX || y != permitRotY || z != permitRotZ) rotQuat = FQuat();
    permitRotX = x;
    permitRotY = y;
    permitRotZ = z;
}

void ZViewpoint::zviewpointSetPermitTrans(int x, int y, int z) {
    // A translation already made is not cleared here; applyPermissions zeroes the forbidden
    // components at the next set-up, plane projection or dump.
    permitTransX = x;
    permitTransY = y;
    permitTransZ = z;
}

void ZViewpoint::zviewpointSetPermitScale(int on) { permitScale = on; }

void ZViewpoint::zviewpointSetButtons(char rotate, char translate) {
    rotateButton = rotate;
    translateButton = translate;
}

void ZViewpoint::zviewpointSetupView() {
    applyPermissions();
    // Must come before the GL calls below: the reference is the modelview without this camera.
    saveReference();
    FVec3 pivot(trans.x + center.x * axisScale.x, trans.y + center.y * axisScale.y,
                trans.z + center.z * axisScale.z);
    // GL multiplies each new matrix on the right, so a scene point meets these calls from the
    // bottom up: scaled, moved so that the pivot is at the origin, rotated, moved back.
    glTranslatef(pivot.x, pivot.y, pivot.z);
    glMultMatrixf(transposedRotation(rotQuat).m);
    glTranslatef(-pivot.x, -pivot.y, -pivot.z);
    glScalef(axisScale.x * scale, axisScale.y * scale, axisScale.z * scale);
}

void ZViewpoint::zviewpointSetup2DView(float left, float top, float right, float bottom) {
    // Needs a viewport saved by an earlier set-up. For an 800 x 600 viewport and left 0, right
    // 400, top 300, bottom 100, the scale is 800 / 400 = 2 and trans.y is (600 - 400) / 2 / 2 -
    // 100 = -50. In global order the bottom edge lands at 2 * (100 - 50) = 100 and the top at 500,
    // leaving 100 on both sides.
    float width = right - left, height = top - bottom;
    float W = (float)referenceViewport[2], H = (float)referenceViewport[3];
    if (width > height) {
        if (width == 0) return;
        scale = W / width;
        trans.x = -left;
        trans.y = (H - height * scale) / 2 / scale - bottom;
    } else {
        // An empty rectangle leaves the camera as it was instead of dividing by zero.
        if (height == 0) return;
        scale = H / height;
        trans.x = (W - width * scale) / 2 / scale - left;
        trans.y = -bottom;
    }
}

FVec3 ZViewpoint::zviewpointProjOnPlane(int x, int y, FVec3 planePt, FVec3 planeNormal) {
    if (referenceViewport[2] == 0 || referenceViewport[3] == 0) return FVec3::Origin;
    applyPermissions();
    // Kept in a named variable because the DMat4 constructor takes a non-const reference, to which
    // a temporary cannot bind.
    FMat4 camera = globalOrderMatrix();
    DMat4 model(referenceModel);
    model.cat(DMat4(camera));
    double a[3], b[3];
    // Depths 0 and 1 are the near and far points of the line of sight. With the camera multiplied
    // into model, they come out in scene coordinates.
    if (!gluUnProject(x, y, 0, model.m, referenceProj, referenceViewport, &a[0], &a[1], &a[2]) ||
        !gluUnProject(x, y, 1, model.m, referenceProj, referenceViewport, &b[0], &b[1], &b[2]))
        return FVec3::Origin;
    return zviewpointLinePlaneIntersectOf(planePt, planeNormal, FVec3(a[0], a[1], a[2]),
                                          FVec3(b[0], b[1], b[2]));
}

FVec3 ZViewpoint::zviewpointLinePlaneIntersect(FVec3 planePt, FVec3 planeNormal, FVec3 a, FVec3 b) {
    return zviewpointLinePlaneIntersectOf(planePt, planeNormal, a, b);
}

FVec3 ZViewpoint::zviewpointProjMouseOnZ0Plane() {
    return zviewpointProjOnPlane(zMouseMsgX, zMouseMsgY, FVec3::Origin, FVec3::ZAxis);
}

int ZViewpoint::zviewpointDumpInCFormat(const char* path) {
    // Changes the record as well: a forbidden zoom or translation is put back before the matrix is
    // written.
    applyPermissions();
    return zviewpointWriteMatrix(path, globalOrderMatrix());
}

void ZViewpoint::zviewpointHandleMsg(ZHashTable* msg) {
    if (mode == 0) zviewpointHandleMsgTrackball(msg);
    else if (mode == 1) zviewpointHandleMsgFly(msg);
}

void ZViewpoint::zviewpointHandleMsgTrackball(ZHashTable* msg) { handleTrackball(msg, recordMouseLast, 1); }

void ZViewpoint::zviewpointHandleMsgFly(ZHashTable* msg) { handleFly(msg); }

void ZViewpoint::zviewpointRotateTrackball(float angleY, float angleX, float roll) {
    // The screen's axes expressed in scene coordinates.
    FMat4 m((double(*)[4])referenceModel);
    // m now takes scene directions to screen directions. Clearing the translation and
    // orthonormalising leave a pure rotation, so its inverse yields unit axes; fromAxisAngle does
    // not normalise the axis it is given.
    m.cat(transposedRotation(rotQuat));
    m.m[12] = m.m[13] = m.m[14] = 0;
    m.orthoNormalize();
    m.inverse();
    FVec3 sx = m.mul(FVec3::XAxis), sy = m.mul(FVec3::YAxis), sz = m.mul(FVec3::ZAxis);
    // A forbidden axis contributes the identity quaternion, which changes nothing in the product
    // below.
    FQuat qx = permitRotX ? axisAngle(sx, angleX) : FQuat();
    FQuat qy = permitRotY ? axisAngle(sy, angleY) : FQuat();
    FQuat qz;
    if (roll != 0) {
        // A roll replaces the other two turns. With angleX 0.1 and roll 1 the scene turns by -0.1
        // about the viewing axis; angleY has no part in it.
        qx = qy = FQuat();
        if (permitRotZ) qz = axisAngle(sz, -angleX * roll);
    }
    // Builds qz x qy x qx x old orientation. Since the view uses the transpose, the new step acts
    // on scene points before the old orientation does, which is why its axes had to be expressed
    // in scene coordinates.
    FQuat r = qz;
    r.mul(qy);
    r.mul(qx);
    r.mul(rotQuat);
    rotQuat = r;
}

// ---------------------------------------------------------------------------
// Machinery
// ---------------------------------------------------------------------------

void ZViewpoint::applyPermissions() {
    // The translating drag changes trans without asking for permission; the forbidden parts are
    // undone here, before the camera is applied, projected through or dumped.
    if (!permitScale) scale = 1;
    if (!permitTransX) trans.x = 0;
    if (!permitTransY) trans.y = 0;
    if (!permitTransZ) trans.z = 0;
}

void ZViewpoint::saveReference() {
    glGetDoublev(GL_MODELVIEW_MATRIX, referenceModel);
    glGetDoublev(GL_PROJECTION_MATRIX, referenceProj);
    glGetIntegerv(GL_VIEWPORT, referenceViewport);
}

FMat4 ZViewpoint::globalOrderMatrix() const {
    // Scale stands leftmost, so trans is in units before zoom: with scale 2, a trans.x of 3 shifts
    // the picture by 6.
    FMat4 m = scale3D(FVec3(scale, scale, scale));
    m.cat(trans3D(trans));
    m.cat(transposedRotation(rotQuat));
    return m;
}

FVec3 ZViewpoint::windowPointOnZ0(float wx, float wy, float s, FVec3 t) const {
    if (referenceViewport[2] == 0 || referenceViewport[3] == 0) return FVec3::Origin;
    // Scale and translation are parameters so that the zoom can ask about a scale not yet in
    // force. The rotation is left out: the plane meant is z = 0 of the unrotated frame in which
    // trans is measured.
    DMat4 model(referenceModel);
    model.cat(scale3D(DVec3(s, s, s)));
    model.cat(trans3D(DVec3(t.x, t.y, t.z)));
    double a[3], b[3];
    if (!gluUnProject(wx, wy, 0, model.m, referenceProj, referenceViewport, &a[0], &a[1], &a[2]) ||
        !gluUnProject(wx, wy, 1, model.m, referenceProj, referenceViewport, &b[0], &b[1], &b[2]))
        return FVec3::Origin;
    return zviewpointLinePlaneIntersectOf(FVec3::Origin, FVec3::ZAxis, FVec3(a[0], a[1], a[2]),
                                          FVec3(b[0], b[1], b[2]));
}

void ZViewpoint::handleTrackball(ZHashTable* msg, float* last, int arrowKeys) {
    // No return follows the reset, so the same press can go on to start a drag below when its
    // button is the rotate or translate button.
    if (isResetChord(msg)) {
        trans = FVec3::Origin;
        rotQuat = FQuat();
        scale = 1;
    }
    char c = msg->getS("which", "X")[0];
    if (isClick(msg) && !strcmp(msg->getS("dir", ""), "D") &&
        ((c == rotateButton && (permitRotX || permitRotY || permitRotZ)) || c == translateButton)) {
        last[0] = msg->getF("x", 0);
        last[1] = msg->getF("y", 0);
        // The drag flags are set only if the exclusive drag is granted, yet the press counts as
        // used either way. If both buttons are the same letter both flags are set, and rotation
        // wins in the drag code.
        if (zMouseMsgRequestExclusiveDrag("type=Viewpoint_MouseDrag")) {
            rotating = c == rotateButton;
            translating = c == translateButton;
        }
        zMsgMarkUsed(msg);
        return;
    }
    const char* which = msg->getS("which", "");
    if (arrowKeys && zMsgIs(msg, "KeyDown")) {
        float s = keyRotateStep;
        int known = 1;
        if (!strcmp(which, "down")) zviewpointRotateTrackball(0, -s, 0);
        else if (!strcmp(which, "up")) zviewpointRotateTrackball(0, s, 0);
        else if (!strcmp(which, "left")) zviewpointRotateTrackball(s, 0, 0);
        else if (!strcmp(which, "right")) zviewpointRotateTrackball(-s, 0, 0);
        else known = 0;
        if (known) {
            zMsgMarkUsed(msg);
            return;
        }
    }
    if (zMsgIs(msg, "Key")) {
        float factor = 0;
        if (!strcmp(which, "wheelforward") || !strcmp(which, ",")) factor = ZOOM_IN;
        else if (!strcmp(which, "wheelbackward") || !strcmp(which, ".")) factor = ZOOM_OUT;
        if (factor != 0) {
            // The message is used up even when zooming is forbidden.
            zMsgMarkUsed(msg);
            if (permitScale) {
                // Keep the point of the plane z = 0 under the mouse where it is.
                float newScale = scale * factor;
                // With an orthographic view, scale 1 and the mouse over x = 10, a factor of 0.8
                // gives a = 10 and b = 12.5. trans.x grows by 2.5, and 0.8 * (2.5 + 10) is 10
                // again. If no point is found, both are the origin and trans stays.
                FVec3 a = windowPointOnZ0((float)zMouseMsgX, (float)zMouseMsgY, scale, FVec3::Origin);
                FVec3 b = windowPointOnZ0((float)zMouseMsgX, (float)zMouseMsgY, newScale, FVec3::Origin);
                trans = FVec3(trans.x + b.x - a.x, trans.y + b.y - a.y, trans.z + b.z - a.z);
                scale = newScale;
            }
        }
        return;
    }
    if (!zMsgIs(msg, "Viewpoint_MouseDrag")) return;
    if (msg->getI("releaseDrag", 0)) {
        zMouseMsgCancelExclusiveDrag();
        rotating = translating = 0;
        return;
    }
    // A drag that this camera did not start is left unmarked for others.
    if (!rotating && !translating) return;
    float x = msg->getF("x", 0), y = msg->getF("y", 0);
    int shift = msg->getI("shift", 0);
    if (rotating) {
        float roll = 0;
        // Shift turns the drag into a roll whose sense depends on the half of the width the mouse
        // is in: with w 400, localX 100 gives -1 and localX 300 gives 1.
        if (shift) roll = msg->getF("localX", 0) < msg->getF("w", 0) / 2 ? -1.0f : 1.0f;
        // Moving from (100, 100) to (150, 120) gives angleY -50 * 0.01 = -0.5 and angleX -20 *
        // -0.01 = 0.2.
        zviewpointRotateTrackball((last[0] - x) * DRAG_RADIANS_PER_PIXEL,
                                  (last[1] - y) * -DRAG_RADIANS_PER_PIXEL, roll);
    } else {
        // The grabbed point of the plane z = 0 follows the mouse.
        FVec3 pc = windowPointOnZ0(x, y, scale, trans);
        // Both points use the same trans, so their difference is the mouse's movement in units
        // before zoom.
        FVec3 pl = windowPointOnZ0(last[0], last[1], scale, trans);
        if (shift) {
            // With shift, vertical movement goes into depth at four times its size, and horizontal
            // movement is ignored.
            trans.z += 4 * (pc.y - pl.y);
        } else {
            trans.x += pc.x - pl.x;
            trans.y += pc.y - pl.y;
        }
    }
    // Storing the position makes the next message measure from here; without it the whole drag so
    // far would be added again.
    last[0] = x;
    last[1] = y;
    zMsgMarkUsed(msg);
}

void ZViewpoint::handleFly(ZHashTable* msg) {
    if (isResetChord(msg)) {
        trans = FVec3::Origin;
        rotQuat = FQuat();
        scale = 1;
    }
    if (isClick(msg) && !strcmp(msg->getS("dir", ""), "D") &&
        msg->getS("which", "X")[0] == rotateButton) {
        zMouseMsgRequestExclusiveDrag("type=Viewpoint_MouseDrag");
        return;
    }
    if (!zMsgIs(msg, "Viewpoint_MouseDrag")) return;
    if (msg->getI("releaseDrag", 0)) {
        zMouseMsgCancelExclusiveDrag();
        return;
    }
    // The step is the mouse module's own movement since its last position, turned about fixed axes
    // rather than the screen axes of the trackball.
    FQuat qx = axisAngle(FVec3::XAxis, (float)(zMouseMsgX - zMouseMsgLastX) * -DRAG_RADIANS_PER_PIXEL);
    FQuat qy = axisAngle(FVec3::YAxis, (float)(zMouseMsgY - zMouseMsgLastY) * DRAG_RADIANS_PER_PIXEL);
    // The product is qy x qx x old orientation, collected in qy before it replaces rotQuat.
    qy.mul(qx);
    qy.mul(rotQuat);
    rotQuat = qy;
}

// zviewpoint2.h: ZViewpoint, a 3-D camera as a plain record that mouse and key
// messages rotate, translate and zoom and that applies itself to the modelview.
// Every 3-D plot widget owns one; the process-wide camera (zviewpoint.h) is one
// more record of this kind behind the "zviewpoint" variables.
//
// Sections:
//   Record     - the fields, in their fixed order
//   Operations - the camera's interface
//   Machinery  - the steps both cameras share
//
// A scene point p lands, for the record, at pivot + R (axisScale * scale * p - pivot)
// with pivot = trans + center * axisScale; for the process-wide camera at
// scale * (trans + R p). R is the rotation the modelview receives: the transpose
// of rotQuat's matrix. Main thread only.
#pragma once

#include "zvec.h"

class ZHashTable;

// A camera: orientation, translation, zoom, what input may change, and the matrices
// of the last set-up through which window points are turned into scene points.
// Its owner fills it (zeroes, identity references, buttons, key step, mode) and
// calls zviewpointReset.
struct ZViewpoint {
    FVec3 center;               // rotation centre, unscaled scene units
    FVec3 trans;
    FQuat rotQuat;
    FVec3 axisScale;            // per-axis scale of the scene
    float scale;                // uniform zoom
    double referenceModel[16];  // modelview and projection before the camera's own
    double referenceProj[16];   // transform, at the last set-up (column-major)
    int referenceViewport[4];   // x, y, width, height at the same moment
    int permitRotX, permitRotY, permitRotZ;
    int permitTransX, permitTransY, permitTransZ;  // a forbidden component stays 0
    int permitScale;                               // 0: the zoom stays 1
    int rotateButton, translateButton;             // "L", "R" or "M" of the mouse messages
    float keyRotateStep;        // radians per arrow key
    int rotating, translating;  // drag in progress
    int mode;                   // 0 trackball, 1 fly, other: input ignored

    // --- operations ----------------------------------------------------------
    // Translation 0, orientation identity, scale 1, every permission 1, centre at the
    // origin, axis scales 1; buttons, drag, mode and key step stay.
    void zviewpointReset();
    // A change of any of the three resets the orientation.
    void zviewpointSetPermitRot(int x, int y, int z);
    void zviewpointSetPermitTrans(int x, int y, int z);
    void zviewpointSetPermitScale(int on);
    void zviewpointSetButtons(char rotate, char translate);
    // Saves the reference matrices and multiplies the modelview by the camera.
    void zviewpointSetupView();
    // Frames the rectangle in the reference viewport: one direction filled, the
    // other centred.
    void zviewpointSetup2DView(float left, float top, float right, float bottom);
    // The point of the plane under the window point, seen through the record's
    // reference matrices and its own transform (global order, no centre or axis
    // scales); the origin without a reference viewport or when the line of sight
    // is parallel to the plane.
    FVec3 zviewpointProjOnPlane(int x, int y, FVec3 planePt, FVec3 planeNormal);
    FVec3 zviewpointLinePlaneIntersect(FVec3 planePt, FVec3 planeNormal, FVec3 a, FVec3 b);
    FVec3 zviewpointProjMouseOnZ0Plane();
    // Writes scale x translation x rotation as a C initialiser; 0 when the file
    // cannot be written (traced).
    int zviewpointDumpInCFormat(const char* path);
    void zviewpointHandleMsg(ZHashTable* msg);
    void zviewpointHandleMsgTrackball(ZHashTable* msg);
    void zviewpointHandleMsgFly(ZHashTable* msg);
    // One trackball step: angles about the screen's y and x axes; a non-zero roll
    // turns about the viewing axis instead, by -(angle about x) * roll.
    void zviewpointRotateTrackball(float angleY, float angleX, float roll);

    // --- machinery shared with the process-wide camera --------------------------
    // Forbidden zoom and translation components are forced back.
    void applyPermissions();
    // The current GL modelview, projection and viewport become the reference.
    void saveReference();
    // scale x translation x transposed rotation, the process-wide camera's order.
    FMat4 globalOrderMatrix() const;
    // Where the window point's line of sight through reference x scale(s) x
    // translate(t) meets the plane z = 0; the origin when it cannot be found.
    FVec3 windowPointOnZ0(float wx, float wy, float s, FVec3 t) const;
    // Trackball handling on a given pair of last mouse coordinates; arrowKeys
    // enables the record's arrow-key rotation.
    void handleTrackball(ZHashTable* msg, float* mouseLast, int arrowKeys);
    void handleFly(ZHashTable* msg);
};

// Intersection of the line through a and b with the plane; the origin when the
// line is parallel to it.
FVec3 zviewpointLinePlaneIntersectOf(FVec3 planePt, FVec3 planeNormal, FVec3 a, FVec3 b);

// Writes the 16 floats of m in column-major order as "float _m[] = {...};"; 0 when
// the file cannot be opened or written (traced).
int zviewpointWriteMatrix(const char* path, const FMat4& m);

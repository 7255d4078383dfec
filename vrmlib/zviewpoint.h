// zviewpoint.h: the process-wide viewpoint camera. The DuvAvovi 3-D views apply it
// and feed it their mouse and key messages; the frame resets it when a plug-in
// starts. It behaves as a ZViewpoint record (zviewpoint2.h) whose fields carry
// the "zviewpoint" names below, except that it applies itself as
// scale x translation x rotation and has no arrow-key rotation.
//
// Sections:
//   State      - the camera's variables
//   Operations - the camera's interface
//
// Main thread only.
#pragma once

#include "zviewpoint2.h"

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

// The record behind the variables below.
extern ZViewpoint zviewpointGlobal;

extern float& zviewpointScale;
extern int& zviewpointPermitRotX;
extern int& zviewpointPermitRotY;
extern int& zviewpointPermitRotZ;
extern int& zviewpointPermitTransX;
extern int& zviewpointPermitTransY;
extern int& zviewpointPermitTransZ;
extern int& zviewpointPermitScale;
extern int& zviewpointRotateButton;      // starts a rotating drag; "M" at start
extern int& zviewpointTranslateButton;   // starts a translating drag; "R" at start
extern FVec3& zviewpointTrans;
extern FQuat& zviewpointRotQuat;
extern double (&zviewpointReferenceModel)[16];
extern double (&zviewpointReferenceProj)[16];
extern int (&zviewpointReferenceViewport)[4];
extern int& zviewpointRotating;
extern int& zviewpointTranslating;
extern int& zviewpointMode;              // 0 trackball, 1 fly, other: input ignored

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

// Translation 0, orientation identity, scale 1, every permission 1.
void zviewpointReset();
void zviewpointSetPermitRot(int x, int y, int z);
void zviewpointSetPermitTrans(int x, int y, int z);
void zviewpointSetPermitScale(int on);
void zviewpointSetButtons(char rotate, char translate);
void zviewpointSetMode(int mode);
// Saves the reference matrices and multiplies the modelview by scale, translation
// and the transposed rotation.
void zviewpointSetupView();
void zviewpointSetup2DView(float left, float top, float right, float bottom);
// The point of the plane under the window point, through the current GL viewport,
// projection and modelview; the origin when the line of sight is parallel to it.
FVec3 zviewpointProjOnPlane(int x, int y, FVec3 planePt, FVec3 planeNormal);
FVec3 zviewpointLinePlaneIntersect(FVec3 planePt, FVec3 planeNormal, FVec3 a, FVec3 b);
FVec3 zviewpointProjMouseOnZ0Plane();
// 0 when the file cannot be written (traced).
int zviewpointDumpInCFormat(const char* path);
void zviewpointHandleMsg(ZHashTable* msg);
void zviewpointHandleMsgTrackball(ZHashTable* msg);
void zviewpointHandleMsgFly(ZHashTable* msg);

// pixel_projection.h: window pixels as the OpenGL projection for the life of a scope.
#pragma once

#include <GL/gl.h>

// Sets the projection a frame sets for its widgets (one unit a window pixel, the origin at
// the bottom left) and puts both matrices back when it goes out of scope.
struct PixelProjection {
    GLint vp[4];
    PixelProjection() {
        glGetIntegerv(GL_VIEWPORT, vp);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, vp[2], 0, vp[3], -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    ~PixelProjection() {
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    PixelProjection(const PixelProjection&) = delete;
    PixelProjection& operator=(const PixelProjection&) = delete;
};

// zuipicture.cpp: the picture widget: the image is loaded lazily, whenever the file
// name changed, and drawn as a textured rectangle over the widget.
#include "zuipicture.h"

#include <GL/gl.h>

#include <string>

#include "zbitmapdesc.h"
#include "zglgfiletools.h"
#include "ztrace.h"

ZUIPicture ZUIPicture::templateCopy("ZUIPicture", "ZUI");
static ZUIListen listenZUIPicture("ZUIPicture", "");

void ZUIPicture::cachePicture() {
    std::string file = getS("filename", "");
    if (file == getS("lastLoadedFilename", "")) return;
    GLuint old = (GLuint)getI("tex", 0);
    if (old) glDeleteTextures(1, &old);
    putI("tex", 0);
    putS("lastLoadedFilename", file.c_str());
    ZBitmapDesc desc;
    GLuint tex = file.empty() ? 0 : (GLuint)zglGenTexture(file.c_str(), &desc, 1);
    // A file that cannot be read leaves the widget empty rather than showing an
    // imageless texture of an unknown size.
    if (!desc.w || !desc.h || !desc.memW || !desc.memH) {
        if (tex) glDeleteTextures(1, &tex);
        putF("pictureW", 0);
        putF("pictureH", 0);
        if (!file.empty()) trace("ZUIPicture %s: cannot load picture '%s'\n", name ? name : "", file.c_str());
        return;
    }
    putF("pictureW", (float)desc.w);
    putF("pictureH", (float)desc.h);
    putF("texW", (float)desc.w / (float)desc.memW);
    putF("texH", (float)desc.h / (float)desc.memH);
    putI("tex", (int)tex);
}

int ZUIPicture::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    cachePicture();
    outW = getF("pictureW", 0);
    outH = getF("pictureH", 0);
    return 0;
}

void ZUIPicture::render() {
    cachePicture();
    GLuint tex = (GLuint)getI("tex", 0);
    if (!tex) return;
    setupColor("pictureColor");
    glPushAttrib(GL_ENABLE_BIT);
    glBindTexture(GL_TEXTURE_2D, tex);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    float tw = getF("texW", 1), th = getF("texH", 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(tw, 0);
    glVertex2f(w, 0);
    glTexCoord2f(tw, th);
    glVertex2f(w, h);
    glTexCoord2f(0, th);
    glVertex2f(0, h);
    glEnd();
    glPopAttrib();
}

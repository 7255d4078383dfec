// zui_framecopy.cpp: the offscreen copy of the window's last frame: a frame buffer object
// with a colour and a depth render buffer, reached through the context's own entry points.
#include "zui_framecopy.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

#include "ztrace.h"

int zuiFrameCopyRefused = 0;

namespace {

struct FrameBufferCalls {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
};

struct FrameCopy {
    int available = -1;   // -1 not asked yet, 0 this context cannot, 1 it can
    FrameBufferCalls gl;
    GLuint frameBuffer = 0, colour = 0, depth = 0;
    int w = 0, h = 0;
    int kept = 0;         // the copy holds the last frame shown
    int bound = 0;
    int refusedW = 0, refusedH = 0;   // a size the context would not make complete
};
FrameCopy copy;

template <class Fn>
int load(Fn& fn, const char* name) {
    fn = (Fn)glfwGetProcAddress(name);
    return fn != nullptr;
}

// Frame buffer objects with blits are core from GL 3.0, or come with the extension.
int contextCanKeepCopy() {
    if (!glfwGetCurrentContext()) return 0;
    const char* version = (const char*)glGetString(GL_VERSION);
    int major = version ? atoi(version) : 0;
    if (major < 3 && !glfwExtensionSupported("GL_ARB_framebuffer_object")) {
        trace("frame copy: GL %s has no frame buffer objects; each frame draws whole\n", version ? version : "?");
        return 0;
    }
    FrameBufferCalls& c = copy.gl;
    int all = load(c.genFramebuffers, "glGenFramebuffers") & load(c.deleteFramebuffers, "glDeleteFramebuffers") &
              load(c.bindFramebuffer, "glBindFramebuffer") & load(c.genRenderbuffers, "glGenRenderbuffers") &
              load(c.deleteRenderbuffers, "glDeleteRenderbuffers") &
              load(c.bindRenderbuffer, "glBindRenderbuffer") &
              load(c.renderbufferStorage, "glRenderbufferStorage") &
              load(c.framebufferRenderbuffer, "glFramebufferRenderbuffer") &
              load(c.checkFramebufferStatus, "glCheckFramebufferStatus") &
              load(c.blitFramebuffer, "glBlitFramebuffer");
    if (!all) trace("frame copy: the context lacks a frame buffer entry point; each frame draws whole\n");
    return all;
}

void deleteObjects() {
    if (copy.frameBuffer) copy.gl.deleteFramebuffers(1, &copy.frameBuffer);
    if (copy.colour) copy.gl.deleteRenderbuffers(1, &copy.colour);
    if (copy.depth) copy.gl.deleteRenderbuffers(1, &copy.depth);
    copy.frameBuffer = copy.colour = copy.depth = 0;
    copy.w = copy.h = 0;
    copy.kept = 0;
}

// Storage for w x h; 1 when the frame buffer is complete. A new picture starts cleared as
// the window does when its size changes.
int allocate(int w, int h) {
    FrameBufferCalls& c = copy.gl;
    // Errors of earlier drawing are not the storage's.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    if (!copy.frameBuffer) {
        c.genFramebuffers(1, &copy.frameBuffer);
        c.genRenderbuffers(1, &copy.colour);
        c.genRenderbuffers(1, &copy.depth);
    }
    c.bindRenderbuffer(GL_RENDERBUFFER, copy.colour);
    c.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    c.bindRenderbuffer(GL_RENDERBUFFER, copy.depth);
    c.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
    c.bindRenderbuffer(GL_RENDERBUFFER, 0);
    // A refused size leaves a render buffer at its old size: complete, yet not w x h.
    GLenum stored = glGetError();
    c.bindFramebuffer(GL_FRAMEBUFFER, copy.frameBuffer);
    c.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, copy.colour);
    c.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, copy.depth);
    GLenum status = c.checkFramebufferStatus(GL_FRAMEBUFFER);
    if (stored != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE) {
        trace("frame copy: no frame buffer of %dx%d (error 0x%x, status 0x%x); each frame draws whole\n", w, h,
              stored, status);
        c.bindFramebuffer(GL_FRAMEBUFFER, 0);
        deleteObjects();
        copy.refusedW = w;
        copy.refusedH = h;
        return 0;
    }
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
    copy.w = w;
    copy.h = h;
    copy.kept = 0;
    copy.refusedW = copy.refusedH = 0;
    return 1;
}

}  // namespace

int zuiFrameCopyBind(int w, int h) {
    if (zuiFrameCopyRefused || w <= 0 || h <= 0) return 0;
    if (copy.available < 0) copy.available = contextCanKeepCopy();
    if (!copy.available || (w == copy.refusedW && h == copy.refusedH)) return 0;
    if (!copy.frameBuffer || w != copy.w || h != copy.h) {
        if (!allocate(w, h)) return 0;
    } else {
        copy.gl.bindFramebuffer(GL_FRAMEBUFFER, copy.frameBuffer);
    }
    copy.bound = 1;
    return 1;
}

int zuiFrameCopyKept() { return copy.bound && copy.kept; }

void zuiFrameCopyShow() {
    if (!copy.bound) return;
    FrameBufferCalls& c = copy.gl;
    c.bindFramebuffer(GL_READ_FRAMEBUFFER, copy.frameBuffer);
    c.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // A blit is clipped by the scissor like any drawing.
    glPushAttrib(GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    c.blitFramebuffer(0, 0, copy.w, copy.h, 0, 0, copy.w, copy.h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glPopAttrib();
    c.bindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    copy.bound = 0;
    copy.kept = 1;
}

void zuiFrameCopyForget() { copy.kept = 0; }

void zuiFrameCopyRelease() {
    if (copy.available == 1 && glfwGetCurrentContext()) {
        if (copy.bound) copy.gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        deleteObjects();
    }
    copy = FrameCopy();
}

int zuiFrameCopyAvailable() { return copy.available; }

// zuifpsgraph.cpp: the frame-rate graph: one sample per frame clock tick, bars
// scaled to the widget's height, and a grid at 15, 30 and 45.
#include "zuifpsgraph.h"

#include <GL/gl.h>

#include <algorithm>

#include "ztime.h"

// Plots recent frame rates as vertical lines, one unit apart, over a fixed grid. update marks the
// widget dirty, and render takes a new sample only when the frame counter has changed, so drawing
// twice in one frame adds nothing. addSample keeps the array in age order, oldest at the left, and
// barHeight scales against it.
ZUIFPSGraph ZUIFPSGraph::templateCopy("ZUIFPSGraph", "ZUIPanel");
static ZUIListen listenZUIFPSGraph("ZUIFPSGraph", "");

void ZUIFPSGraph::factoryInit() {
    ZUIPanel::factoryInit();
    putI("maxCount", 100);
    setUpdate(1);
}

int ZUIFPSGraph::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100;
    outH = 30;
    return 0;
}

void ZUIFPSGraph::update() { dirty(0, 0, 0, 0); }

void ZUIFPSGraph::addSample(float fps, int n) {
    n = std::max(1, std::min(n, MAX_SAMPLES));
    // A loop, since maxCount may have been lowered: with 100 samples and n = 50, it drops 51
    // before the new one goes in.
    while (sampleCount >= n) {
        std::copy(samples + 1, samples + sampleCount, samples);
        sampleCount--;
    }
    samples[sampleCount++] = fps;
}

float ZUIFPSGraph::barHeight(float sample) {
    float s = getF("scale", 0);
    // Scale 0 means automatic: the largest kept sample fills the height. With h 30 and a peak of
    // 60, a sample of 40 gives 20.
    if (s == 0) {
        for (int i = 0; i < sampleCount; i++) s = std::max(s, samples[i]);
    }
    // Bars grow with the rate and stay within the widget's height.
    if (s <= 0) return 0;
    return std::min(h, std::max(0.0f, sample * h / s));
}

void ZUIFPSGraph::render() {
    if (zTimeFrameCount != lastFrameSeen) {
        lastFrameSeen = zTimeFrameCount;
        addSample((float)zTimeFPS, getI("maxCount", 100));
    }
    ZUIPanel::render();
    glLineWidth(1);
    // Saves the enable flags, so glPopAttrib brings back the scissor test as it was.
    glPushAttrib(GL_ENABLE_BIT);
    if (!getI("clipToWindow", 0)) glDisable(GL_SCISSOR_TEST);
    setupColor("fpsGraphColor");
    glBegin(GL_LINES);
    for (int i = 0; i < sampleCount; i++) {
        glVertex2f((float)i, 0);
        glVertex2f((float)i, barHeight(samples[i]));
    }
    glEnd();
    setupColor("fpsGridColor");
    glBegin(GL_LINES);
    for (float y : {15.0f, 30.0f, 45.0f}) {
        glVertex2f(0, y);
        glVertex2f(w, y);
    }
    glEnd();
    glPopAttrib();
}

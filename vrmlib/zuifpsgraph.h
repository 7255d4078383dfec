// zuifpsgraph.h: ZUIFPSGraph, a bar graph of the frame rate of the last frames.
#pragma once

#include "zuipanel.h"

// Keeps the newest frame rates, at most 200, one per frame drawn.
class ZUIFPSGraph : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIFPSGraph)
    ZUIFPSGraph(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIFPSGraph(const ZUIFPSGraph&) = default;

    static constexpr int MAX_SAMPLES = 200;
    int lastFrameSeen = -1;
    float samples[MAX_SAMPLES] = {};
    int sampleCount = 0;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW, float& outH,
                                int query) override;
    void update() override;
    // Appends one sample, dropping the oldest once n are kept.
    void addSample(float fps, int n);
    // Height of a bar for a sample, sample x h / s, with s the scale in use (0 draws nothing).
    float barHeight(float sample);

    static ZUIFPSGraph templateCopy;
};

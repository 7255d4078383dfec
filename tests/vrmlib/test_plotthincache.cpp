// Thinned plot vertices kept between frames: found again only for the very data, layout
// and pixel map they were made from, and held within a budget, the runs used longest ago
// going first.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "plotthincache.h"

namespace {

PlotThinKey baseKey() {
    PlotThinKey k;
    k.source = 7;
    k.revision = 3;
    k.size = 100000;
    k.part = 1;
    k.mode = 0;
    for (int i = 0; i < 6; i++) k.layout[i] = i * 0.5;
    k.map = {277, 12, 400, 30};
    return k;
}

std::vector<float> run(int n, float y) {
    std::vector<float> xy;
    for (int i = 0; i < n; i++) xy.push_back(i), xy.push_back(y);
    return xy;
}

TEST(PlotThinCache, FoundOnlyForTheSameDataLayoutAndPixels) {
    PlotThinCache cache;
    EXPECT_EQ(plotThinCached(cache, baseKey()), nullptr);
    std::vector<float> kept = run(10, 0.5f);
    plotThinKeep(cache, baseKey(), kept);
    const std::vector<float>* found = plotThinCached(cache, baseKey());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, kept);
    // Any change of what the vertices were made from asks for them anew: an edit or a
    // harvest (revision, size, another trace), a zoom or resize (map), a new window or
    // axis (layout), another row or primitive.
    struct Change {
        const char* name;
        std::function<void(PlotThinKey&)> apply;
    };
    const Change changes[] = {
        {"source", [](PlotThinKey& k) { k.source++; }},
        {"revision", [](PlotThinKey& k) { k.revision++; }},
        {"size", [](PlotThinKey& k) { k.size--; }},
        {"part", [](PlotThinKey& k) { k.part++; }},
        {"mode", [](PlotThinKey& k) { k.mode = 3; }},
        {"row step", [](PlotThinKey& k) { k.rowStep = 2; }},
        {"window start", [](PlotThinKey& k) { k.layout[0] += 1e-12; }},
        {"shift", [](PlotThinKey& k) { k.layout[5] = 2; }},
        {"zoom x", [](PlotThinKey& k) { k.map.ax *= 2; }},
        {"pan x", [](PlotThinKey& k) { k.map.bx += 1; }},
        {"zoom y", [](PlotThinKey& k) { k.map.ay *= 1.5; }},
        {"pan y", [](PlotThinKey& k) { k.map.by -= 1; }},
    };
    for (const Change& c : changes) {
        PlotThinKey k = baseKey();
        c.apply(k);
        EXPECT_EQ(plotThinCached(cache, k), nullptr) << c.name;
        EXPECT_FALSE(k == baseKey()) << c.name;
    }
    // -0 and 0 place vertices alike.
    PlotThinKey negativeZero = baseKey();
    negativeZero.layout[0] = -0.0;
    EXPECT_NE(plotThinCached(cache, negativeZero), nullptr);
}

TEST(PlotThinCache, KeepingAgainReplacesTheRun) {
    PlotThinCache cache;
    plotThinKeep(cache, baseKey(), run(10, 0.5f));
    plotThinKeep(cache, baseKey(), run(4, 0.25f));
    ASSERT_NE(plotThinCached(cache, baseKey()), nullptr);
    EXPECT_EQ(*plotThinCached(cache, baseKey()), run(4, 0.25f));
    EXPECT_EQ(cache.runs.size(), 1u);
    EXPECT_EQ(cache.floats, 8u);
    // An empty run is kept too: a source that shows nothing is not walked again either.
    PlotThinKey empty = baseKey();
    empty.part = 9;
    plotThinKeep(cache, empty, {});
    ASSERT_NE(plotThinCached(cache, empty), nullptr);
    EXPECT_TRUE(plotThinCached(cache, empty)->empty());
}

TEST(PlotThinCache, OverTheBudgetTheRunsUsedLongestAgoGo) {
    PlotThinCache cache;
    cache.budget = 100;  // floats: four runs of 20 vertices do not fit
    PlotThinKey keys[4];
    for (int i = 0; i < 4; i++) {
        keys[i] = baseKey();
        keys[i].source = 100 + i;
    }
    plotThinKeep(cache, keys[0], run(20, 0));
    plotThinKeep(cache, keys[1], run(20, 1));
    EXPECT_NE(plotThinCached(cache, keys[0]), nullptr);  // now keys[1] is the oldest in use
    plotThinKeep(cache, keys[2], run(20, 2));
    EXPECT_EQ(plotThinCached(cache, keys[1]), nullptr);
    EXPECT_NE(plotThinCached(cache, keys[0]), nullptr);
    EXPECT_NE(plotThinCached(cache, keys[2]), nullptr);
    EXPECT_LE(cache.floats, cache.budget);
    // A run larger than the whole budget is drawn but not kept, and drops nothing.
    plotThinKeep(cache, keys[3], run(60, 3));
    EXPECT_EQ(plotThinCached(cache, keys[3]), nullptr);
    EXPECT_NE(plotThinCached(cache, keys[0]), nullptr);
    EXPECT_NE(plotThinCached(cache, keys[2]), nullptr);
}

}  // namespace

// plotthincache.h: a plot's thinned vertices (plotthin.h) kept from frame to frame, as the
// floats the driver draws (zglplotvertices.h), so that a frame showing the same data in
// the same way draws them without walking or converting the data again:
// only a change of the data, of how they become plot coordinates or of the pixel map (a
// zoom, a resize, a move) thins them anew. The cache holds at most a budget of vertices,
// dropping the runs used longest ago.
//
// Threads: a cache belongs to one thread (the plots keep theirs on the main thread).
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "plotthin.h"

// What a run of vertices was made from; runs are kept apart by every field.
struct PlotThinKey {
    unsigned long long source = 0;    // the data's identity, never reused for other data
    unsigned long long revision = 0;  // changes whenever the data change
    long size = 0;                    // the data's length (points before thinning)
    int part = 0;                     // which vertices of the source (row, values or derivatives)
    int mode = 0;                     // the primitive: strip or points
    int rowStep = 1;                  // points: rows between kept points (plotThinPoints)
    double layout[6] = {};            // how data become plot coordinates (time window, axis, shift)
    PlotPixelMap map{};               // plot coordinates to pixels

    bool operator==(const PlotThinKey& o) const;
};

struct PlotThinKeyHash {
    size_t operator()(const PlotThinKey& k) const;
};

struct PlotThinRun {
    std::vector<float> xy;            // the kept vertices, x, y pairs
    unsigned long long used = 0;      // the cache's clock at the last use
};

struct PlotThinCache {
    std::unordered_map<PlotThinKey, PlotThinRun, PlotThinKeyHash> runs;
    unsigned long long clock = 0;
    size_t floats = 0;                // held by runs
    size_t budget = 4u << 20;         // floats (16 MB)
};

// The vertices kept for key, or null when there are none (the caller thins and keeps them).
const std::vector<float>* plotThinCached(PlotThinCache& cache, const PlotThinKey& key);
// Keeps xy for key (replacing what key held), then drops the runs used longest ago until
// the cache is within its budget; a run larger than the whole budget is not kept.
void plotThinKeep(PlotThinCache& cache, const PlotThinKey& key, const std::vector<float>& xy);

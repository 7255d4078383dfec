// plotthincache.cpp: thinned plot vertices kept between frames.
#include "plotthincache.h"

#include <algorithm>
#include <cstring>
#include <functional>

bool PlotThinKey::operator==(const PlotThinKey& o) const {
    // Field by field rather than by memory: the padding between fields is not compared.
    if (source != o.source || revision != o.revision || size != o.size || part != o.part || mode != o.mode ||
        rowStep != o.rowStep)
        return false;
    for (int i = 0; i < 6; i++)
        if (layout[i] != o.layout[i]) return false;
    return map.ax == o.map.ax && map.bx == o.map.bx && map.ay == o.map.ay && map.by == o.map.by;
}

namespace {

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

size_t bitsOf(double d) {
    if (d == 0) d = 0;  // -0 equals 0, so hashes alike
    unsigned long long u;
    memcpy(&u, &d, sizeof u);
    return std::hash<unsigned long long>()(u);
}

}  // namespace

size_t PlotThinKeyHash::operator()(const PlotThinKey& k) const {
    size_t h = std::hash<unsigned long long>()(k.source);
    h = mix(h, std::hash<unsigned long long>()(k.revision));
    h = mix(h, std::hash<long>()(k.size));
    h = mix(h, std::hash<int>()(k.part));
    h = mix(h, std::hash<int>()(k.mode));
    h = mix(h, std::hash<int>()(k.rowStep));
    for (double d : k.layout) h = mix(h, bitsOf(d));
    for (double d : {k.map.ax, k.map.bx, k.map.ay, k.map.by}) h = mix(h, bitsOf(d));
    return h;
}

const std::vector<float>* plotThinCached(PlotThinCache& cache, const PlotThinKey& key) {
    auto it = cache.runs.find(key);
    if (it == cache.runs.end()) return nullptr;
    it->second.used = ++cache.clock;
    return &it->second.xy;
}

namespace {

void drop(PlotThinCache& cache, std::unordered_map<PlotThinKey, PlotThinRun, PlotThinKeyHash>::iterator it) {
    cache.floats -= it->second.xy.size();
    cache.runs.erase(it);
}

// Drops the runs used longest ago until the cache is within its budget. A frame keeps
// few runs, so the oldest are found by one sort of the clocks when over.
void trim(PlotThinCache& cache) {
    if (cache.floats <= cache.budget) return;
    std::vector<std::pair<unsigned long long, const PlotThinKey*>> ages;
    for (auto& [k, run] : cache.runs) ages.emplace_back(run.used, &k);
    std::sort(ages.begin(), ages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& age : ages) {
        if (cache.floats <= cache.budget) break;
        drop(cache, cache.runs.find(*age.second));
    }
}

}  // namespace

void plotThinKeep(PlotThinCache& cache, const PlotThinKey& key, const std::vector<float>& xy) {
    auto it = cache.runs.find(key);
    if (it != cache.runs.end()) drop(cache, it);
    if (xy.size() > cache.budget) return;
    PlotThinRun& run = cache.runs[key];
    run.xy = xy;
    run.used = ++cache.clock;
    cache.floats += xy.size();
    trim(cache);
}

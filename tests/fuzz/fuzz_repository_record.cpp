// The data repository record: a load, then what the data screens do with it: list
// each collection's traces, its bounds, its split by time basis and its text export,
// the diagnostic dump, and a save.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "kin_data.h"

namespace {

void explore(ProjectData& data) {
    std::string path = fuzzWriteFile("collection.txt", nullptr, 0);
    for (int i = 0; i < data.collections.count; i++) {
        TraceCollection& c = *data.collections.vec[i];
        v2::ZTLVec<KineticTrace*> traces;
        data.getTracesFromCollection(c, traces);
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        data.getBoundsForCollection(c, x0, x1, y0, y1, 1);
        ZTLPVec<TraceCollection> groups;
        data.splitCollectionByTimeBasis(c, groups, 0);
        data.exportCollectionAsText(c.properties.getI("id", -1), path.c_str(), 1);
    }
    for (int i = 0; i < data.traces.count; i++) {
        v2::ZTLVec<TraceCollection*> holding;
        data.getCollectionsFromTrace(data.traces.vec[i], holding);
    }
    data.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzMemFile(data, size);
    if (!f) return 0;
    ProjectData* repo = new ProjectData;
    if (repo->loadBinary(f)) {
        explore(*repo);
        FILE* out = fopen("/dev/null", "wb");
        if (out) {
            repo->saveBinary(out);
            fclose(out);
        }
    }
    fclose(f);
    delete repo;
    return 0;
}

// Observable expressions: the constant scan, the three compilers and an evaluation.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kineticbase.h"
#include "kineticbase_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    KineticSystem s;
    s.reactionsAddByFullText("A + B = C\nC = D");
    KineticExperiment* e = s.newExperiment();
    e->mixsteps[0].duration = 1.0;
    // Each line is one observable.
    size_t start = 0;
    while (start <= text.size() && e->observableInstructions.count < 8) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        e->observableInstructions.add(strdup(text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    s.allocParameterInfo(nullptr);
    s.compile();
    e->compileOG();
    // Evaluated over a made-up concentration trace: a simulation would only add time.
    if (!e->vmoc) return 0;
    int rows = s.reagentCount() + s.partialReagents.count;
    std::vector<double> c((size_t)rows, 0.5), d((size_t)rows, -0.1);
    e->traceC.init(rows, 4, 0, 0);
    e->traceC.add(0.0, c.data(), d.data(), nullptr);
    e->traceC.add(1.0, c.data(), d.data(), nullptr);
    ZMat Q, P;
    s.getQ(Q);
    s.getP(Q, 0, P, 0);
    e->computeOC((double*)P.data);
    return 0;
}

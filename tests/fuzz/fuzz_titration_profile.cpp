// Titration profiles: a load into a titration master, then the titration points it
// maps, which must all be finite numbers within the titration's range.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kin_exp.h"
#include "kin_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TevrolSystem* system = [] {
        TevrolSystem* s = new TevrolSystem;
        s->reactionsAddByFullText("A + B = AB");
        s->newExperiment();
        return s;
    }();
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(system->experiments.vec[0]);
    std::string path = fuzzWriteFile("profile.txt", data, size);
    e->titrationProfile.clear();
    if (!e->loadTitrationProfile(&path[0])) return 0;
    e->viewInfo.putI("useTitrationProfile", 1);
    e->viewInfo.putD("eqStart", 1);
    e->viewInfo.putD("eqEnd", 11);
    e->viewInfo.putI("eqSteps", 21);
    std::vector<double> amounts, xs;
    if (!e->getTitrationPoints(e, amounts, xs)) return 0;
    for (double a : amounts)
        if (!(a >= 1 - 1e-9 && a <= 11 + 1e-9)) abort();  // a profile maps the titration onto itself
    return 0;
}

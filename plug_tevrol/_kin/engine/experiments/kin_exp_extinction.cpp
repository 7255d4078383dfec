// kin_exp_extinction.cpp: writing species extinction coefficients into an observable
// expression as S*S_ec factors, and taking them out again.
#include "kin_exp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kin_system.h"
#include "pmutex.h"
#include "ztrace.h"

namespace {

// Symbols name parameters, whose names hold fewer than 64 characters.
const int kSymbolMax = 64;

// 1 when name is "<reagent>_ec" for a reagent of the system.
int isFactorName(KineticSystem* system, const std::string& name) {
    if (name.size() < 4 || name.compare(name.size() - 3, 3, "_ec") != 0) return 0;
    return system->reagentFindByName(name.substr(0, name.size() - 3).c_str()) >= 0;
}

// Calls fn(gap, symbol) for every symbol of text with the text before it, then returns
// the text after the last symbol through tail. 0 (logged) when a symbol is too long
// or fn refuses.
template <class Fn>
int walkSymbols(char* text, std::string& tail, Fn fn) {
    char* p = text;
    char *start, *end;
    while (KineticSystem::findValidSymbol(p, start, end)) {
        int len = (int)(end - start + 1);
        if (len >= kSymbolMax) {
            trace("ERROR: symbol of %d characters in observable expression \"%s\"; at most %d are allowed\n",
                  len, text, kSymbolMax - 1);
            return 0;
        }
        if (!fn(std::string(p, start - p), std::string(start, len))) return 0;
        p = end + 1;
    }
    tail = p;
    return 1;
}

}  // namespace

int TevrolExperiment::addExtinctionCoefsToObsExpr(int obsIndex, int checkOnly) {
    if (obsIndex < 0 || obsIndex >= observableInstructions.count) return 0;
    if (obsIndex >= (int)measured.count || !measured[(size_t)obsIndex]) return 0;
    double wavelength = measured[(size_t)obsIndex]->attributes.getD("wavelength", -1);
    if (wavelength < 0) return 0;
    char* expr = observableInstructions.vec[obsIndex];
    // Factors already present would be multiplied in a second time.
    if (clearExtinctionCoefsFromObsExpr(obsIndex, 1)) return 0;
    TevrolSystem* sys = dynamic_cast<TevrolSystem*>(system);
    if (!sys) return 0;

    std::string out, tail;
    std::map<std::string, std::string> replacement;
    std::map<std::string, double> coefs;
    int ok = walkSymbols(expr, tail, [&](const std::string& gap, const std::string& s) {
        out += gap;
        if (sys->reagentFindByName(s.c_str()) < 0) {
            out += s;
            return 1;
        }
        auto it = replacement.find(s);
        if (it == replacement.end()) {
            double coef = 0;
            if (!sys->getExtinctionCoefficientForSpecies(s.c_str(), wavelength, coef)) return 0;
            it = replacement.emplace(s, s + "*" + s + "_ec").first;
            coefs[s + "_ec"] = coef;
        }
        out += it->second;
        return 1;
    });
    if (!ok) return 0;
    if (checkOnly) return 1;
    out += tail;

    free(observableInstructions.vec[obsIndex]);
    observableInstructions.vec[obsIndex] = strdup(out.c_str());
    updateSeriesFromMaster();
    {
        PMutexLock lock(system->structureMutex);
        system->allocParameterInfo(nullptr);
        system->compile();
    }
    for (auto& c : coefs) {
        KineticParameterInfo* p = system->paramGetByName(c.first.c_str());
        if (p) p->value = c.second;
    }
    return 1;
}

int TevrolExperiment::clearExtinctionCoefsFromObsExpr(int obsIndex, int checkOnly) {
    if (obsIndex < 0 || obsIndex >= observableInstructions.count) return 0;
    std::string out, tail;
    int removed = 0;
    int ok = walkSymbols(observableInstructions.vec[obsIndex], tail,
                         [&](const std::string& gap, const std::string& s) {
                             out += gap;
                             if (!isFactorName(system, s)) {
                                 out += s;
                                 return 1;
                             }
                             while (!out.empty() && (isspace((unsigned char)out.back()) || out.back() == '*'))
                                 out.pop_back();
                             removed = 1;
                             return 1;
                         });
    if (!ok) return 0;
    if (removed && !checkOnly) {
        out += tail;
        free(observableInstructions.vec[obsIndex]);
        observableInstructions.vec[obsIndex] = strdup(out.c_str());
    }
    return removed;
}

// duvavovi_store_fixture.h: small DuvAvovi stores built by hand (fits with chosen values
// and chi2, boundary sets, grids), so that tests know every number the store holds.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kin_duvavovi2.h"

namespace duvstore {

// Parameter name and value of one fit.
typedef std::vector<std::pair<const char*, double>> Values;

// A fit of the given values and chi2; names starting with "k" are rates (type 1,
// non-negative), the rest type 7 and free.
inline FitData* makeFit(const Values& values, double chi2) {
    FitData* f = new FitData;
    for (const auto& v : values) {
        bool rate = v.first[0] == 'k';
        f->addParameter(v.first, v.second, rate ? 1 : 7, rate ? CT_NONNEGATIVE : CT_FREE);
        f->paramByName(v.first)->bestFitVal = v.second;
    }
    f->chi2 = chi2;
    return f;
}

// Makes best the store's best fit, with fit indices in insertion order as a fit gives them.
inline void setBest(DuvAvoviData& d, const Values& values, double chi2) {
    FitData* best = makeFit(values, chi2);
    d.bestFit.copy(*best, nullptr, nullptr, false);
    delete best;
    double* vec = nullptr;
    d.bestFit.createParamVectorFromParams(&vec, 1);
    free(vec);
}

// Files a boundary set for name holding the given fits (values, chi2).
inline void addBoundarySet(DuvAvoviData& d, const char* name, const std::vector<std::pair<Values, double>>& fits) {
    FitSet* s = new FitSet;
    s->properties.putS("paramName1", name);
    s->properties.putD("tolerance", 1.5);
    for (const auto& f : fits) s->addFit(makeFit(f.first, f.second), 0);
    d.fileBoundaryFitSet(name, s);
}

// One grid fit: its values and chi2; the grid files it at its values of the two axes.
struct GridFit {
    Values values;
    double chi2;
};

// Files an n x n grid of a (first axis, [x0, x1]) against b (second axis, [y0, y1]).
inline GridSet* addGrid(DuvAvoviData& d, const char* a, const char* b, int n, double x0, double x1, double y0,
                        double y1, const std::vector<GridFit>& fits) {
    GridSet* g = new GridSet;
    g->properties.putS("paramName1", a);
    g->properties.putS("paramName2", b);
    g->properties.putI("gridsteps", n);
    g->initSpatialHash(n, x0, x1, y0, y1);
    for (const GridFit& f : fits) {
        FitData* fit = makeFit(f.values, f.chi2);
        g->addFit(fit, fit->paramByName(a)->bestFitVal, fit->paramByName(b)->bestFitVal);
    }
    d.fileGridFitSet(a, b, g);
    return g;
}

}  // namespace duvstore

// kin_duvavovi_bounds.h: the bounding fits of the current DuvAvovi store: the fits that
// reach each fitted parameter's lowest and highest value within the project's chi2
// boundary. The boundary curves of the plots and of the simulation export are theirs.
//
// Threads: main thread; a running search may add fits meanwhile (each query sorts anew).
#pragma once

struct FitSet;

// Appends to set the bounding fits: for each fitted parameter of the DuvAvovi's best
// fit, by fit index, that is used by the fit, the stored fit giving its lowest and the
// one giving its highest value within the chi2 threshold (project option
// "duvavoviColorBoundary" times the best chi2), each when one exists. The fits stay the
// store's: empty set with FitSet::clear(false).
void getFitsWithinCurrentDuvAvoviBounds(FitSet& set);

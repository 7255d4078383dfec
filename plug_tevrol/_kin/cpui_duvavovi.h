// cpui_duvavovi.h: services of the DuvAvovi screens that run without them.
#pragma once

struct FitSet;

// Appends to set the bounding fits: for each fitted parameter of the DuvAvovi's best
// fit, by fit index, that is used by the fit, the stored fit giving its lowest and the
// one giving its highest value within the chi2 threshold (project option
// "duvavoviColorBoundary" times the best chi2), each when one exists. The fits stay the
// store's: empty set with FitSet::clear(false).
void getFitsWithinCurrentDuvAvoviBounds(FitSet& set);

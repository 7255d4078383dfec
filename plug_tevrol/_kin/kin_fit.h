// kin_fit.h: the model and empirical fits of the plug-in.
//
// Sections:
//   Fit set-up - the experiments' fit contexts and the fit parameters of a record
//                (kin_fit_setup.cpp)
#pragma once

#include "fitdata.h"
#include "kineticbase.h"

// ---------------------------------------------------------------------------
// Fit set-up
// ---------------------------------------------------------------------------

// 1 when a measured-data fit takes the experiment as one spectral block: the global
// fit asks for "fitSpectraTotal3D", the experiment names "spectralData", and it is a
// series master or neither an equilibrium nor a pulse-chase member.
int fitExperimentIsSpectral(KineticExperiment* e);
// Sets up the contexts of the first maxExperiments experiments of the record's fit
// system (9999: all), builds the parameters when the record has none and returns the
// parameter count; 0 when an experiment that must contribute points has none, leaving
// the record not set up.
int setupExpFitDataContexts(FitData& fd, int maxExperiments);
// The spectral experiments need no set-up of their own.
void setupExperimentSpectralFit(FitData& fd);
// Replaces the record's parameters by those of its fit type (the empirical function's,
// seeded from the first experiment's first fitted observable, or the model's) and
// returns the parameter count.
int initFitParams(FitData& fd);

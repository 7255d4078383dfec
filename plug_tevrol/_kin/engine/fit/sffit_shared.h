// sffit_shared.h: starting rates and amplitudes of the exponential, burst and linear
// empirical fits, and the half-saturation guess of the hyperbolic ones.
//
// Each exponential term is assumed to decay by the factor 64 within the data span divided
// by a multiplier of its own; the data are sampled where each term has so decayed, and a
// small linear system gives the amplitudes. Rates and amplitudes vectors hold one entry
// per exponential term and then the slope (rates) or the constant term (amplitudes).
#pragma once

#include "fitdata.h"
#include "matrixn.h"

class KineticTrace;

// ln 64: a term of rate k has decayed by the factor 64 after ln 64 / k.
const double SFFIT_LN64 = 4.1588830833596715;

// Fills rates and amplitudes for fit type `type` from the points first .. last of the
// trace's row, sampled as the fit's useSLERP and sampleFudge say; types above FT_BURST3
// get zeros. Never fails: a zero span, a singular amplitude system or data that give no
// finite guess fall back to finite values with a line that says so.
void guessInitialParams(int type, KineticTrace* trace, int first, int last, int row,
                        VectorN& rates, VectorN& amplitudes, const FitSettings& settings);
// Multipliers by (nExps, hasLinear), then the rates below; writes 1 / last multiplier into
// slopeStartFraction when given. nTerms must be nExps + 1 and the length of rates.
void get_assumed_rates(int nTerms, double tStart, double tEnd, int nExps, bool hasLinear,
                       double* slopeStartFraction, VectorN& rates);
// rates[j] = ln 64 / (tEnd - tStart) * multipliers[j] for j < n, rates[n] = 0.
void get_assumed_rates(int n, double tStart, double tEnd, const VectorN& multipliers,
                       VectorN& rates);
// times[j] = ln 64 / rates[j] * (tEnd - tStart) / tEnd + tStart for j < nRates - 1, and
// times[nRates - 1] = tStart.
void get_desired_sample_times(int nRates, const VectorN& rates, double tStart, double tEnd,
                              VectorN& times);
// Amplitudes A_0 .. A_nExps with samples[i] - slope * times[i] = sum A_j e^(-rates[j]
// times[i]) + A_nExps (slope = rates[nExps]); all ones, after two lines on standard output,
// when the system is singular.
void guess_amplitudes(int nExps, const VectorN& rates, const VectorN& times,
                      const VectorN& samples, VectorN& amplitudes);
// Half-saturation guess K for the points first .. last of the row: the abscissa of the
// point nearest the mid value, scaled by (1 - q) / q with q its fraction of the rise.
double guessKdHyperbola(KineticTrace* trace, int row, int first, int last);
// Exponential terms and linear flag of a type (0 and false outside FT_LINEAR .. FT_BURST3).
void getNumExponentials(int type, int* nExps, bool* hasLinear);

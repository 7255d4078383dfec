// _kin.h: the kinetics plug-in's globals that the empirical fits read. A stand-in on this
// branch: the plug-in's full globals header replaces it, with these lines unchanged.
//
// Sections:
//   Tuning variables  - registered "Kin_" variables
//   Plain settings    - "Kin_" settings the options and "SetVar" do not reach
#pragma once

// ---------------------------------------------------------------------------
// Tuning variables
// ---------------------------------------------------------------------------

extern double Kin_fitSampleFudge;
extern int Kin_fitUseSLERP;
extern int Kin_fitVerbose;

// ---------------------------------------------------------------------------
// Plain settings
// ---------------------------------------------------------------------------

extern int Kin_fitPolynomialDegree;
extern int Kin_fitWhichFitter;

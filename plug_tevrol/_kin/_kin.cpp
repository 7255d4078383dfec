// Stand-in definitions of the plug-in globals that the empirical fits read, with their
// initial values; the plug-in's full globals file replaces this one.
#include "_kin.h"

double Kin_fitSampleFudge = 1;
int Kin_fitUseSLERP = 1;
int Kin_fitVerbose = 0;
int Kin_fitPolynomialDegree = 3;
int Kin_fitWhichFitter = 1;

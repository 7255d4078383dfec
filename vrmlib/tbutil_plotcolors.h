// tbutil_plotcolors.h: the fixed plot palette and the spectral colour ramp.
//
// Every trace, observable and experiment takes colour i mod 12 of a bright or a
// dark palette; colour scales map a value in [0, 1] onto a ramp from red through
// yellow, green and cyan to blue.
//
// Threads: Main thread: the lazy ramp and the triple of getPlotColor3fv are unguarded.
#pragma once

#include "zvec.h"

// Palettes of 12 colours, 3 bytes (red, green, blue) each.
extern const unsigned char plotColors[12][3];
extern const unsigned char plotColorsDark[12][3];

// The spectral ramp: spectralColorsCount (208 once built) float triples, built
// on first use and kept for the life of the process.
extern float* spectralColors;
extern int spectralColorsCount;

// The 3 bytes of colour i (dark non-zero picks the dark palette).
const unsigned char* getPlotColorPtr(int i, int dark);
// Colour i packed 0xRRGGBBAA with the low byte of alpha as AA.
int getPlotColorI(int i, int alpha, int dark);
// Colour i as floats in a per-thread triple, valid until this thread's next call.
float* getPlotColor3fv(int i, int dark);
// Colour i as floats with alpha as the fourth component.
void getPlotColorFVec4(int i, FVec4& out, float alpha, int dark);
// Ramp colour of value; pivot > 0 bends the ramp so that pivot is yellow, margin
// shifts where values above the pivot start, step >= 1 bands the ramp, grey
// non-zero gives a grey level instead.
void getSpectralRGB(float value, FVec3& out, float pivot, int grey, int margin, int step);

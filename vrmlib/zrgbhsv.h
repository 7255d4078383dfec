// zrgbhsv.h: conversions between red-green-blue, hue-saturation-value and
// packed 0xRRGGBBAA colours. Hue is a fraction of a full turn (0 red, 1/3 green,
// 2/3 blue). All arithmetic is single precision; nothing is clamped. Whole images
// convert in zbitmapdesc.h.
//
// Threads: Any thread: pure functions over their arguments.
#pragma once

void zRGBF_to_HSVF(float r, float g, float b, float& h, float& s, float& v);
void zHSVF_to_RGBF(float h, float s, float v, float& r, float& g, float& b);
int zHSVAF_to_RGBAI(float h, float s, float v, float a);
int zRGBAF_to_RGBAI(float r, float g, float b, float a);
void zRGBAI_to_RGBAF(int packed, float& r, float& g, float& b, float& a);

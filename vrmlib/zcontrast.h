// zcontrast.h: how well a colour reads against another, by relative luminance.
//
// Text and markers on the dark screens keep a ratio of at least ZCONTRAST_MIN against
// what they are drawn on; the screen tests check the colours the program uses with it.
//
// Threads: any; pure functions.
#pragma once

// The least ratio a text or marker keeps against its background.
const double ZCONTRAST_MIN = 4.5;
// The least ratio a curve or a mark keeps against its background.
const double ZCONTRAST_MIN_GRAPHIC = 3.0;

// Relative luminance (0 black .. 1 white) of an sRGB colour of 8-bit channels.
double zRelativeLuminance(unsigned char r, unsigned char g, unsigned char b);
// Contrast ratio (1 .. 21) of two colours packed 0xRRGGBBAA; alpha is not looked at.
double zContrastRatio(unsigned int rgbaA, unsigned int rgbaB);
// The colour fg (0xRRGGBBAA, drawn with its alpha over the opaque ground bg) moved toward
// white on a dark ground, or toward black on a light one, by the least step that gives it
// the ratio min against bg; fg itself when it has it already. Its hue and alpha stay, so
// that colours told apart by hue stay apart.
unsigned int zContrastLegible(unsigned int fg, unsigned int bg, double min);

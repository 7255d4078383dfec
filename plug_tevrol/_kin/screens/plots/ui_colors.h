// ui_colors.h: colours the screens draw text and markers in by code (not through the
// layout file's palette), and the backgrounds they are drawn on, packed 0xRRGGBBAA.
//
// Each text or marker colour keeps a contrast of at least 4.5:1 against its background
// (zcontrast.h); the screen tests check the pairs.
#pragma once

// Backgrounds: the plots' "plotBackground" and the root panel under the mechanism graph.
const unsigned KIN_PLOT_BACKGROUND = 0x000000FFu;
const unsigned KIN_GRAPH_BACKGROUND = 0x202430FFu;

// Reaction numbers on the mechanism graph.
const unsigned KIN_REACTION_NUMBER_COLOR = 0x8CA8FFFFu;
// Chi2 points of the DuvAvovi 1-D plots.
const unsigned KIN_CHI2_POINT_COLOR = 0x40E040FFu;
// The best model fit's curve over the data: near white and thicker than the simulated
// curves, so it stands apart from the coloured data points (and, by its alpha, from the
// white bound traces).
const unsigned KIN_BEST_FIT_COLOR = 0xFFFFFFE0u;
const float KIN_BEST_FIT_WIDTH = 3.f;

// A DuvAvovi compute button while it can start a search, and while it stops one; both
// under the buttons' white text.
const unsigned KIN_IDLE_BUTTON_COLOR = 0x405080FFu;
const unsigned KIN_STOP_BUTTON_COLOR = 0xB03A3AFFu;

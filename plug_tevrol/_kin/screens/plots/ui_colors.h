// ui_colors.h: colours the screens draw text and markers in by code (not through the
// layout file's palette), and the backgrounds they are drawn on, packed 0xRRGGBBAA.
//
// Each text or marker colour keeps a contrast of at least 4.5:1 against its background
// (zcontrast.h); the screen tests check the pairs.
#pragma once

// Backgrounds: the plots' "plotBackground" and the root panel under the mechanism graph.
const unsigned KIN_PLOT_BACKGROUND = 0x000000FFu;
const unsigned KIN_GRAPH_BACKGROUND = 0x202430FFu;
// The control panel's sections (the layout file's section panels).
const unsigned KIN_SECTION_BACKGROUND = 0x202838FFu;

// The mechanism graph's arrows of a reaction not lit and in no cycle: a grey that keeps
// 3:1 on the graph's ground and stays apart from the lit arrows' white.
const unsigned KIN_GRAPH_ARROW_COLOR = 0x787878FFu;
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

// Lines, points and their keys drawn by index on a plot's dark ground (the DuvAvovi rates
// plot and its key, the free-energy profile's paths and state labels). The plot palette
// where it reads on the plots' black and on the rates key's see-through margin, which at
// its lightest is the root panel's colour; lighter where it did not (red, blue, violet,
// sea green), each still unlike the others. A rate or a path keeps one colour in its plot
// and in its key.
const int KIN_TRACE_COLOR_COUNT = 12;
const unsigned KIN_TRACE_COLORS[KIN_TRACE_COLOR_COUNT] = {
    0xFF4848FFu, 0x00FF00FFu, 0x7080FFFFu, 0xFFFF00FFu, 0x00FFFFFFu, 0xFF00FFFFu,
    0x00AA00FFu, 0xC080FFFFu, 0xFF6600FFu, 0x3399FFFFu, 0xFF99FFFFu, 0x00AA77FFu,
};
// Colour i of them; any index, negative too, wraps into the list. Drawn opaque: blended
// over the ground, the darker ones would fall under the least contrast.
inline unsigned kinTraceColor(int i) {
    int k = i % KIN_TRACE_COLOR_COUNT;
    return KIN_TRACE_COLORS[k < 0 ? k + KIN_TRACE_COLOR_COUNT : k];
}

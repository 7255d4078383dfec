// plot.h: the axes grid drawn behind every 2-D plot.
//
// Sections:
//   Colours - process-wide grid colours, kept until set again
//   Output  - where the grid's line batches and labels go
//   Grids   - the double-precision linear/log grid and the single-precision one
//   Camera  - the single-precision grid across the whole viewport as the 3-D
//             camera's current matrices see the plane z = 0
//
// Lines are drawn in plot coordinates with the current transform; labels in
// window pixels with the "controls" font, so they keep their size at any zoom.
//
// Threads: main thread only: the grid colours are process-wide and drawing needs the
// window's OpenGL context.
#pragma once

// ---------------------------------------------------------------------------
// Colours (red, green, blue from 0 to 1)
// ---------------------------------------------------------------------------

extern float gridMajorColor[3];
extern float gridMinorColor[3];
extern float gridAxisColor[3];
extern float gridLegendColor[3];

void plotGridMajorColor3f(float r, float g, float b);
void plotGridMinorColor3f(float r, float g, float b);
void plotGridAxisColor3f(float r, float g, float b);
void plotGridMajorColor3ub(unsigned char r, unsigned char g, unsigned char b);
void plotGridMinorColor3ub(unsigned char r, unsigned char g, unsigned char b);
void plotGridAxisColor3ub(unsigned char r, unsigned char g, unsigned char b);
void plotGridLegendColor3ub(unsigned char r, unsigned char g, unsigned char b);

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

// Receivers of the grid's drawing. lines gets one batch of lineCount segments
// (x0, y0, x1, y1 each, plot coordinates) of one width and colour; label gets a
// text whose box's bottom left is at window pixel (x, y), with the pixel matrix
// and the label colour already set. The defaults draw with OpenGL and print with
// the font "controls"; tests put recorders here.
struct PlotGridOutput {
    void (*lines)(float width, const float* rgb, const double* xy, int lineCount);
    void (*label)(const char* text, float x, float y);
};
extern PlotGridOutput plotGridOutput;
// The OpenGL and font receivers the output starts with.
extern const PlotGridOutput plotGridOutputDefault;

// ---------------------------------------------------------------------------
// Grids
// ---------------------------------------------------------------------------

// The grid of the visible rectangle (left, bottom, right, top) in plot
// coordinates, one pixel being pixelW x pixelH of them. A log axis holds base-10
// exponents. Nothing is drawn when either extent is empty or inverted. A linear axis
// steps as plotAxisStep says; the labels are those plotAxisLabels lays out for the
// positions in view, and an x label gives way to a y label standing in the bottom left
// corner.
void plotGridlinesLinLog(double left, double bottom, double right, double top, double pixelW, double pixelH,
                         int logX, int logY, int skipMinor, int skipXLabels, int skipYLabels);
// The y labels of that grid may stand left of the data area instead of just inside it,
// right-aligned PLOT_Y_LABEL_GAP pixels from its left edge: the grid is then drawn with
// skipYLabels set and these draw its labels, laid out as the grid would lay them out.
const double PLOT_Y_LABEL_GAP = 4.;
// The strip they stand in may run roomAbovePx above the data area: a top label that
// stands on its line there is drawn.
// The pixels those labels take left of the data area (the widest label and a gap either
// side), for an axis heightPx high; 0 when it has none.
double plotYLabelsOutsideWidth(double bottom, double top, double heightPx, int logY, double roomAbovePx = 0.);
// Draws them under the current transform, the data area's bottom left corner at (left,
// bottom) in plot coordinates.
void plotYLabelsOutside(double left, double bottom, double top, double pixelH, int logY, double roomAbovePx = 0.);
// Single-precision linear grid one step beyond each edge; labels only when both
// pixel sizes are positive.
void plotGridlines(float left, float bottom, float right, float top, float pixelW, float pixelH);
// Every how many major positions an axis label goes so that no two labels touch: labels
// step stepPx pixels apart, the largest is sizePx along the axis, and gapPx of space
// stays between neighbours. 1 when every position has room (or the step is not positive).
int plotLabelStride(double stepPx, double sizePx, double gapPx);
// Kept for callers of the library; it draws nothing.
void plotGridlines3d(float, float, float, float, float, float, float, float, float);

// ---------------------------------------------------------------------------
// Camera
// ---------------------------------------------------------------------------
// The window corners (0, 0) and (w, h) of the viewport are put onto the plane
// z = 0 through the current matrices (a corner whose line of sight runs along
// the plane counts as the origin).

// The first corner's x and y are left and bottom, the second's right and top.
void plotUsingViewpointGetBoundFullscreen(float& left, float& top, float& right, float& bottom);
// The plane size of one pixel: the corners' distance over the viewport's size.
void plotUsingViewpointGetPixelDXDY(float& dx, float& dy);
// plotGridlines over the corners with those pixel sizes.
void plotUsingViewpointGridlinesFullscreen();

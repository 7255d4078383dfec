// zglplotvertices.h: a plot's vertices handed to the driver in the form it draws them.
// The fixed-function pipeline holds vertices in single precision: a vertex handed as
// doubles is rounded to the nearest float on every draw. Rounded once, when a batch is
// made, the driver gets the very floats it would have drawn (so no pixel moves, however
// large the times or values), and a batch kept between frames is drawn as it is.
//
// Threads: the thread whose OpenGL context is current.
#pragma once

#include <vector>

// n vertices (x, y pairs) rounded to floats, into out (replacing what it held).
void zglPlotVerticesAsFloats(const double* xy, int n, std::vector<float>& out);
// Draws n vertices (x, y pairs) as the primitive mode (a GLenum) from a client array.
void zglPlotDrawVertices(unsigned mode, const float* xy, int n);

// screen_grab.h: the whole X display's pixels, for tests that judge what the program
// shows by pixel statistics (never by exact bytes). Programs that use it link X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <string>
#include <vector>

// The screen's pixels as RGB rows from the top.
struct ScreenShot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
    // Pixels of the rectangle (x, y, w, h) for which test(r, g, b) holds.
    template <class Test>
    int count(int x0, int y0, int cw, int ch, Test test) const {
        int n = 0;
        for (int y = y0; y < y0 + ch && y < h; y++)
            for (int x = x0; x < x0 + cw && x < w; x++) n += test(at(x, y)[0], at(x, y)[1], at(x, y)[2]) ? 1 : 0;
        return n;
    }
};

// Grabs the display; with a path, also writes the picture there as a PPM file (to look at
// when a test fails). An empty shot when there is no display.
inline ScreenShot grabScreen(const std::string& ppmPath = "") {
    ScreenShot s;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return s;
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (img) {
        s.w = a.width;
        s.h = a.height;
        s.rgb.resize((size_t)s.w * s.h * 3);
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) {
                unsigned long p = XGetPixel(img, x, y);
                unsigned char* o = &s.rgb[((size_t)y * s.w + x) * 3];
                o[0] = (p >> 16) & 255;
                o[1] = (p >> 8) & 255;
                o[2] = p & 255;
            }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    if (!ppmPath.empty() && s.w) {
        std::ofstream f(ppmPath, std::ios::binary);
        f << "P6\n" << s.w << " " << s.h << "\n255\n";
        f.write((const char*)s.rgb.data(), (std::streamsize)s.rgb.size());
    }
    return s;
}

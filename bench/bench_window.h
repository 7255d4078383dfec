// bench_window.h: the window the drawing benchmarks draw into, and their rounds of frames.
// Every figure is of frames drawn as fast as they come (no vertical sync) on whatever
// OpenGL the display offers: the software renderer under xvfb-run.
#pragma once

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <vector>

#include "bench_timing.h"

// A w x h OpenGL 2.1 window titled name, current on this thread and without vertical sync;
// depthBits 0 leaves the depth buffer as the library's default. Null, with the reason on
// standard error, when there is no display or no window.
inline GLFWwindow* benchOpenWindow(const char* name, int w, int h, int depthBits = 0) {
    if (!glfwInit()) {
        fprintf(stderr, "%s: no display (run under xvfb-run)\n", name);
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    if (depthBits) glfwWindowHint(GLFW_DEPTH_BITS, depthBits);
    GLFWwindow* window = glfwCreateWindow(w, h, name, nullptr, nullptr);
    if (!window) {
        fprintf(stderr, "%s: no OpenGL window\n", name);
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    return window;
}

// Rounds of about two seconds of frames each, every round printed as it ends; appends each
// round's frames per second to fps and its CPU milliseconds per frame to cpuMs. The rounds
// are numbered from firstRound + 1.
inline void benchFrameRounds(GLFWwindow* window, void (*frame)(), int rounds, const char* what,
                             std::vector<double>& fps, std::vector<double>& cpuMs, int firstRound = 0) {
    for (int r = 0; r < rounds; r++) {
        BenchStopwatch watch;
        int frames = 0;
        while (watch.seconds() < 2.0) {
            frame();
            glfwSwapBuffers(window);
            glfwPollEvents();
            frames++;
        }
        glFinish();
        double wall = watch.seconds();
        fps.push_back(frames / wall);
        cpuMs.push_back(1000 * watch.cpuSeconds() / frames);
        printf("%s round %d: %d frames in %.2f s: %.1f frames/s, %.2f ms CPU per frame\n", what, firstRound + r + 1,
               frames, wall, fps.back(), cpuMs.back());
    }
}

// Rounds of two kinds of frame in turn (a round of a, then one of b, and so on), so that a
// change in the machine's load meets both alike; appends each round's figures as
// benchFrameRounds does and returns the per-round ratios of a's frame rate to b's.
inline std::vector<double> benchFrameRoundsInTurn(GLFWwindow* window, void (*a)(), const char* aName, void (*b)(),
                                                  const char* bName, int rounds, std::vector<double>& fpsA,
                                                  std::vector<double>& cpuMsA, std::vector<double>& fpsB,
                                                  std::vector<double>& cpuMsB) {
    std::vector<double> ratio;
    for (int r = 0; r < rounds; r++) {
        benchFrameRounds(window, a, 1, aName, fpsA, cpuMsA, r);
        benchFrameRounds(window, b, 1, bName, fpsB, cpuMsB, r);
        ratio.push_back(fpsA.back() / fpsB.back());
    }
    return ratio;
}

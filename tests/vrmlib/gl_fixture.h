// gl_fixture.h: a hidden 800 x 600 window whose OpenGL context is current for
// the test, and a recorder of what the pipeline draws (feedback mode).
// Needs a display: run under xvfb-run (Mesa's software renderer).
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// One primitive as the rasteriser saw it: its token and window-space vertices.
struct GLFeedbackPrim {
    GLenum token = 0;
    std::vector<std::vector<float>> v;  // per vertex, as the capture type lays it out
};

// The hidden window; the viewport covers it, both matrices start as identity.
// One window serves the whole test program and is never closed: the software
// renderer keeps its feedback-mode state until exit, where it must stay reachable.
class GLWindowTest : public ::testing::Test {
  protected:
    GLFWwindow* window = nullptr;
    std::vector<GLfloat> feedback;
    int feedbackFloats = 3;  // per vertex

    static GLFWwindow* sharedWindow() {
        static GLFWwindow* w = [] {
            glfwSetErrorCallback(
                [](int code, const char* text) { fprintf(stderr, "GLFW error %d: %s\n", code, text); });
            if (!glfwInit()) return (GLFWwindow*)nullptr;
            glfwWindowHint(GLFW_VISIBLE, 0);
            return glfwCreateWindow(800, 600, "drawing", nullptr, nullptr);
        }();
        return w;
    }

    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        window = sharedWindow();
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
        glViewport(0, 0, 800, 600);
        // The window outlives each test: undo what an earlier one may have enabled.
        for (GLenum cap : {GL_LIGHTING, GL_BLEND, GL_TEXTURE_2D, GL_CULL_FACE, GL_DEPTH_TEST, GL_NORMALIZE})
            glDisable(cap);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Everything drawn between beginCapture and endCapture is recorded, not drawn.
    // type GL_3D records window x, y, z; GL_3D_COLOR adds the RGBA colour;
    // GL_4D_COLOR_TEXTURE records x, y, z, w, the colour and s, t, r, q.
    void beginCapture(GLenum type = GL_3D) {
        feedback.assign(1 << 18, 0.f);
        feedbackFloats = type == GL_3D_COLOR ? 7 : type == GL_4D_COLOR_TEXTURE ? 12 : 3;
        glFeedbackBuffer((GLsizei)feedback.size(), type, feedback.data());
        glRenderMode(GL_FEEDBACK);
    }
    std::vector<GLFeedbackPrim> endCapture() {
        GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0) << "feedback buffer overflow";
        std::vector<GLFeedbackPrim> out;
        for (GLint i = 0; i < n;) {
            GLFeedbackPrim p;
            p.token = (GLenum)feedback[(size_t)i++];
            int count = 0;
            switch (p.token) {
                case GL_POINT_TOKEN: case GL_BITMAP_TOKEN: case GL_DRAW_PIXEL_TOKEN: case GL_COPY_PIXEL_TOKEN:
                    count = 1;
                    break;
                case GL_LINE_TOKEN: case GL_LINE_RESET_TOKEN:
                    count = 2;
                    break;
                case GL_POLYGON_TOKEN:
                    count = (int)feedback[(size_t)i++];
                    break;
                case GL_PASS_THROUGH_TOKEN:
                    i++;
                    continue;
                default:
                    ADD_FAILURE() << "unknown feedback token " << p.token;
                    return out;
            }
            for (int k = 0; k < count; k++, i += feedbackFloats)
                p.v.emplace_back(feedback.begin() + i, feedback.begin() + i + feedbackFloats);
            out.push_back(p);
        }
        return out;
    }
};

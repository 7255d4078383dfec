// test_window.h: the program's window opened under the test display for tests of
// the window layer, and a reader of the queued messages.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zglfw3tools.h"
#include "zhashtable.h"
#include "zmsg.h"

// The size the application opens its window with.
const int TEST_WINDOW_W = 1024;
const int TEST_WINDOW_H = 700;

// Opens the window with its callbacks (the display comes from xvfb-run) and
// closes it again, leaving no message queued.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        ASSERT_EQ(initializeRetrying(), 1);
        zglfwCreateWindow(TEST_WINDOW_W, TEST_WINDOW_H, "test", false);
        zglfwRegisterCallbacks();
        drainQueue();
    }
    // The display server resets when its last client leaves, as one test program
    // after another does, and refuses connections for a moment while it does.
    static int initializeRetrying() {
        for (int attempt = 0; attempt < 50; attempt++) {
            if (zglfwInitialize()) return 1;
            usleep(100000);
        }
        return 0;
    }
    void TearDown() override {
        drainQueue();
        zglfwDestroyWindow();
    }

  public:
    // Every queued message, oldest first; the queue is left empty.
    static std::vector<ZHashTable*> takeQueue() {
        std::vector<ZHashTable*> out;
        while (ZHashTable* m = zMsgDequeue()) out.push_back(m);
        return out;
    }
    static void drainQueue() {
        for (ZHashTable* m : takeQueue()) delete m;
    }

    // Each queued message as its type followed by " key=value" for every other
    // key except the queue's own stamps, keys sorted; the queue is left empty.
    static std::vector<std::string> queuedTexts() {
        std::vector<std::string> out;
        for (ZHashTable* m : takeQueue()) {
            out.push_back(messageText(m));
            delete m;
        }
        return out;
    }
    static std::string messageText(ZHashTable* m) {
        std::vector<std::string> keys;
        for (int i = 0; i < m->size; i++) {
            const char* k = m->getKey(i);
            if (k && strncmp(k, "__", 2) && strcmp(k, "type")) keys.push_back(k);
        }
        std::sort(keys.begin(), keys.end());
        std::string text = m->getS("type", "?");
        for (const std::string& k : keys) text += " " + k + "=" + m->getS(k.c_str(), "");
        return text;
    }
};

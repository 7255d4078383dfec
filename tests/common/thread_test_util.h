// thread_test_util.h: helpers of the tests that watch worker threads: waiting for a
// condition with a deadline, and reading the trace log the code under test wrote.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "hang_cap.h"
#include "read_all.h"

// Polls cond every millisecond for at most seconds; true when it became true.
template <class F>
bool waitFor(F cond, double seconds = kHangSeconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The trace log so far: "trace.txt" in the working folder, where it lands while no
// plug-in has named a per-user folder.
inline std::string traceLog() { return readAll("trace.txt"); }

// held_evaluations.h: holds every model evaluation of a fit on its worker until released
// or until its job is stopped, so that a test sees the window while a fit is surely running.
#pragma once

#include <unistd.h>

#include <atomic>

#include "kin_fit_funjac.h"
#include "kin_thread2.h"

struct HeldEvaluations {
    static inline FitFunc original = nullptr;
    static inline std::atomic<int> held{0}, released{0};
    static int evaluate(const double* p, void* fitRecord, double* out) {
        held = 1;
        while (!released && !tpCancelRequested()) usleep(1000);
        return original(p, fitRecord, out);
    }
    HeldEvaluations() {
        original = fitFuncs[FT_MODEL];
        held = released = 0;
        fitFuncs[FT_MODEL] = evaluate;
    }
    ~HeldEvaluations() {
        released = 1;
        fitFuncs[FT_MODEL] = original;
    }
    HeldEvaluations(const HeldEvaluations&) = delete;
    HeldEvaluations& operator=(const HeldEvaluations&) = delete;
};

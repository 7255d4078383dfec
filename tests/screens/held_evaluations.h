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
    // A worker still inside the fit reads the table: it changes back once the job has ended
    // (released, the fit goes on as it would have).
    ~HeldEvaluations() {
        released = 1;
        for (int i = 0; i < 120000 && (tpFitJobLive() || tpFitJobWorking()); i++) usleep(1000);
        fitFuncs[FT_MODEL] = original;
    }
    HeldEvaluations(const HeldEvaluations&) = delete;
    HeldEvaluations& operator=(const HeldEvaluations&) = delete;
};

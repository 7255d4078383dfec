// cpui_datarepo_sigma.cpp: after an analytic fit of repository traces, each analysed
// trace keeps the fit's sigma as its weighting ("sigmaAvgAFit"), and a family of traces
// fitted together also the point-weighted mean of their sigmas ("sigmaAvgAFitFamily").
#include <cstring>

#include "_kin.h"
#include "pmutex.h"
#include "cpui_datarepo.h"
#include "kin_ui_gate.h"
#include "ui_zuilist_data.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// The repository trace a member of repoSystem analysed: its first measured trace, and the
// repository's own trace of that id when the member holds a copy. Null without one.
KineticTrace* analysedTrace(KineticExperiment* member, KineticTrace*& measuredOut) {
    measuredOut = nullptr;
    PMutexLock lock(member->measuredMutex);
    if (member->measured.size() == 0 || !member->measured[0]) return nullptr;
    measuredOut = member->measured[0];
    KineticTrace* repo = projectData.getTraceFromId(measuredOut->attributes.getI("id", -1));
    return repo ? repo : measuredOut;
}

void putOn(KineticTrace* t, const char* key, double v, int type) {
    t->attributes.putD(key, v);
    t->attributes.putI("sigmaNormalizeTypeForFit", type);
}

// On the repository's trace, and on the member's copy when it holds one.
void putOnBoth(KineticTrace* repo, KineticTrace* measured, const char* key, double v, int type) {
    putOn(repo, key, v, type);
    if (measured && measured != repo) putOn(measured, key, v, type);
}

}  // namespace

void handleKin_AssignSigma(ZHashTable* msg) {
    if (!msg->getI("repo", 0) || repoSystem.experiments.count == 0) return;
    // A fit that is running has no sigma yet, and its worker reads the members' traces.
    if (changeRefusedWhileJobRuns("Assign the sigma once it has ended.", "Fit Running")) return;
    v2::ZTLVec<KineticExperiment*> members;
    repoSystem.experiments.vec[0]->getSeries(members, 0);
    int n = (int)members.size();
    v2::ZTLVec<KineticTrace*> repoTraces, measuredTraces;
    double points = 0, weighted = 0;
    for (int i = 0; i < n; i++) {
        FitData& fit = n == 1 ? repoFit : members[i]->fitData;
        KineticTrace* measured = nullptr;
        KineticTrace* t = analysedTrace(members[i], measured);
        if (!t) {
            trace("Kin_AssignSigma: series member %d has no analysed trace; skipped\n", i);
            continue;
        }
        putOnBoth(t, measured, "sigmaAvgAFit", fit.sigma, ntSigmaAvgAFit);
        int id = t->attributes.getI("id", -1);
        zassert(id != -1);
        trace("Stored sigmaAvgAFit of %g for trace %d\n", fit.sigma, id);
        kSystem.measuredRefsId(id, 1);
        points += fit.nDataPointsToFit;
        weighted += fit.nDataPointsToFit * fit.sigma;
        repoTraces.add(t);
        measuredTraces.add(measured);
    }
    if (n > 1 && points > 0) {
        double family = weighted / points;
        for (size_t i = 0; i < repoTraces.size(); i++)
            putOnBoth(repoTraces[i], measuredTraces[i], "sigmaAvgAFitFamily", family, ntSigmaAvgAFitFamily);
        trace("Stored sigmaAvgAFitFamily of %g for all traces above.\n", family);
    }
    updateRepoSigmaDetailUI();
}

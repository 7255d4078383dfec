// kin_export_sim_gen.cpp: the data sets the exports print. Placeholders until the
// generators are written: they leave the export system as it is.
#include "kin_export_sim.h"

#include "kin_system.h"

double genMeasuredFromResiduals(TevrolSystem&, int, std::vector<double>*) { return 0.0; }
void genMeasuredFromSVDOverlay(TevrolSystem&, KineticTrace*, int) {}
void genMeasuredFromAnalyticFitEval(KineticSystem&) {}
int getTracesFromDuvAvoviBoundaryFits(TevrolSystem&, std::vector<KineticTrace*>& traces) {
    return (int)traces.size();
}

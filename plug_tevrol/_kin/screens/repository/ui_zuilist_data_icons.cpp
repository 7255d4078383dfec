// ui_zuilist_data_icons.cpp: what the repository list shows of its data beside the
// names: the small plots of the rows and the source and description lines. These are the
// forms the list needs; the repository plot screens own the full ones.
//
// A small plot's "userid" names an entry of the icon table of the current build, which
// holds the collection and trace ids in full: packed into one int, two ids of the
// repository's counter would collide once they grew past 16 bits.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "_kin.h"
#include "kin_system.h"
#include "kin_util.h"
#include "tbutil_plotcolors.h"
#include "ui_plots_repo_panel.h"
#include "ui_zuilist_data.h"
#include "zui.h"

namespace {

struct DataListIcon {
    int collectionId;
    int traceId;  // -1: every plotted trace of the collection
};
std::vector<DataListIcon> gIcons;

struct Range {
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    void widen(KineticTrace* t) {
        for (int j = 0; j < t->cols; j++) {
            double x = t->time[j], y = t->getColPtr(j)[0];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
};

// The colour of a trace: its "obsIndex" (else its place), after the collection's own
// colours for SVD vectors, which share a plot with the data they came from.
int colourIndex(TraceCollection* c, KineticTrace* t, int place) {
    int i = t->attributes.getI("obsIndex", place);
    ZHashTable& p = c->properties;
    if (p.getI("spectralAmplitudesSVD", 0) || p.getI("spectralBasisSVD", 0)) i += (int)c->ids.size();
    return i;
}

void drawTrace(TraceCollection* c, KineticTrace* t, int place) {
    const unsigned char* rgb = getPlotColorPtr(colourIndex(c, t, place), 0);
    glColor4ub(rgb[0], rgb[1], rgb[2], 220);
    glBegin(GL_POINTS);
    for (int j = 0; j < t->cols; j++) glVertex2d(t->time[j], t->getColPtr(j)[0]);
    glEnd();
}

void dataListTinyPlotCallback(int userid) {
    int collectionId = -1, traceId = -1;
    if (!dataListIconLookup(userid, collectionId, traceId)) return;
    TraceCollection* c = projectData.getTraceCollectionFromId(collectionId);
    if (!c) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(1.f);
    for (int k = 0; k < (int)c->ids.size(); k++) {
        KineticTrace* t = projectData.getTraceFromId(c->ids[k]);
        if (!t) continue;
        if (traceId >= 0 ? c->ids[k] == traceId : t->attributes.getI("plot", 0)) drawTrace(c, t, k);
    }
    glDisable(GL_BLEND);
}

// The icon's ranges: from 0 (or the first time on a wavelength or log axis) to the last
// time, values with a twentieth of their span above and below.
void setIconRange(ZUI* plot, TraceCollection* c, int traceId) {
    Range r;
    for (int k = 0; k < (int)c->ids.size(); k++) {
        KineticTrace* t = projectData.getTraceFromId(c->ids[k]);
        if (t && (traceId >= 0 ? c->ids[k] == traceId : t->attributes.getI("plot", 0))) r.widen(t);
    }
    if (r.x0 > r.x1) r = Range{0, 1, 0, 1};
    int fromFirst = c->properties.getI("vsWavelength", 0) || c->properties.getI("logX", 0);
    double x0 = fromFirst ? r.x0 : std::min(0.0, r.x0), x1 = r.x1 > x0 ? r.x1 : x0 + 1;
    double border = (r.y1 - r.y0) * 0.04999995;
    if (border == 0) border = r.y0 != 0 ? std::fabs(r.y0) * 0.05 : 0.5;
    plot->putD("x0", x0);
    plot->putD("x1", x1);
    plot->putD("y0", r.y0 - border);
    plot->putD("y1", r.y1 + border);
}

}  // namespace

void dataListIconsClear() { gIcons.clear(); }

int dataListIconLookup(int userid, int& collectionId, int& traceId) {
    if (userid < 1 || (size_t)userid > gIcons.size()) return 0;
    collectionId = gIcons[(size_t)userid - 1].collectionId;
    traceId = gIcons[(size_t)userid - 1].traceId;
    return 1;
}

ZUI* dataListIconPlotCreate(TraceCollection* c, int traceId) {
    ZUI* plot = ZUI::factory(nullptr, "ZUIPlot");
    gIcons.push_back({c->properties.getI("id", 0), traceId});
    plot->putS("panelColor", "plotBackground");
    plot->putI("layout_forceH", 30);
    plot->putI("layout_forceW", 30);
    plot->putI("isIconic", 1);
    plot->putI("userid", (int)gIcons.size());
    plot->putP("unrangedCallback", (void*)dataListTinyPlotCallback);
    plot->putI("skipGrid", 1);
    plot->putI("dragOnLClick", 0);
    plot->putI("boxZoom", 0);
    for (const char* k : {"permitScaleX", "permitScaleY", "permitTransX", "permitTransY"}) plot->putI(k, 0);
    setIconRange(plot, c, traceId);
    return plot;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

ZUI* dataListPlotPanelCreate(TraceCollection* c) { return createDataPlotUI(c); }

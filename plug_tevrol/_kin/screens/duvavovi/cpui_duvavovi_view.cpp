// cpui_duvavovi_view.cpp: the DuvAvovi view over the plug-in's plot area: its five plot
// containers, opening and closing it, the view modes, stepping through the parameter
// pairs, and the display options of the DuvAvovi editor.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "cpui_duvavovi_plots.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "main.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_duvavovi.h"
#include "zui_duvavovi_heightfield.h"
#include "zviewpoint.h"

// Shows the DuvAvovi results in five plot containers that are looked up by name whenever they are
// needed. createDuvavoviUI makes them; handleKin_viewDuvAvovi opens or closes the view, fills the
// containers from gDuvAvoviData and, on opening, queues a DisplayLayout message, with which
// handleKin_duvavoviViewMode places them. What is visible follows from bDisplayDuvavovi,
// duvavoviViewMode and the number of parameters in the result. The step handlers move
// duvAvoviViewIndex among the pairs that fill2D last counted. The option handlers store a setting
// and then recolour, refill or rebuild what depends on it.
int duvavoviViewMode = 0;
// A copy of the data's pair count, taken by fill2D; the step handlers wrap against this copy, so
// it is only as fresh as the last fill.
int duvAvoviPairCount = 0;
// Stays within 0 to duvAvoviPairCount - 1, or at 0 when there are no pairs.
int duvAvoviViewIndex = 0;

namespace {

const char* const kNorm = "Kin_ZUIDuvavoviNorm";
const char* const k2D = "Kin_ZUIDuvavovi2D";
const char* const kChi2 = "Kin_ZUIDuvavoviChi2";
const char* const k3D = "Kin_ZUIDuvavovi3D";
const char* const kSingle = "Kin_ZUIDuvavoviSingleParam";

// Gives null both when no widget has the name and when the one found is not a ZUIMultiPlots, so
// callers test the result.
ZUIMultiPlots* container(const char* name) { return dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(name)); }

// New containers take their ground from here, while handleKin_DuvAvoviSolid applies the same
// choice to those that exist; the two must stay in step.
int panelColor() { return options.getI("duvavoviSolid", 0) == 1 ? 255 : Kin_duvavoviOpacity; }

// The layout has to match the number of cells fill3D adds: one in compact mode, one per pair
// otherwise.
void* layoutOf3D() {
    return options.getI("duvavoviCompact", 0) ? (void*)duvavovi3DPlotsLayoutCompact : (void*)duvavovi3DPlotsLayout;
}

// Position and size are postfix expressions of the panel's size, kept as text so that they follow
// a resize: "W .67 *" in a panel 600 pixels wide gives 402. Without gPluginPanel the container is
// made but attached to nothing.
ZUIMultiPlots* makeContainer(const char* name, const char* x, const char* y, const char* w, const char* h,
                             int hidden) {
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::factory(name, "ZUIMultiPlots"));
    zassert(c && "ZUIMultiPlots");
    if (gPluginPanel) c->attachTo(gPluginPanel);
    c->putI("layoutManual", 1);
    c->putS("layoutManual_x", x);
    c->putS("layoutManual_y", y);
    c->putS("layoutManual_w", w);
    c->putS("layoutManual_h", h);
    c->putI("panelColor", panelColor());
    c->putI("hidden", hidden);
    return c;
}

// Leaves all five hidden, so that the mode handler then only has to reveal the ones its mode uses.
void hideAll() {
    for (const char* n : {k3D, kNorm, k2D, kSingle, kChi2})
        if (ZUI* z = ZUI::zuiFindByName(n)) z->putI("hidden", 1);
}

void setHidden(ZUI* z, int hidden) {
    if (z) z->putI("hidden", hidden ? 1 : 0);
}

void noPanZoom(ZUI* plot) {
    for (const char* k : {"permitTransX", "permitTransY", "permitScaleX", "permitScaleY"}) plot->putI(k, 0);
}

// The number after the first two characters of a rate name ("k+12" gives 12).
int rateNumber(const char* name) { return strlen(name) > 2 ? atoi(name + 2) : 0; }

// Picks the parameters that get a normalized plot. The constraint must be non-negative or bounded;
// then type 1 needs a name starting with "k+", and type 3 a '+' as second character and "Vo" at
// the end. So "k+12" of type 1 passes and "k-12" does not.
bool isNormalized(ParamInfo* p) {
    if (p->constraint != CT_NONNEGATIVE && p->constraint != CT_BOUNDED) return false;
    size_t n = strlen(p->name);
    if (p->paramType == 1) return strncmp(p->name, "k+", 2) == 0;
    return p->paramType == 3 && n >= 2 && p->name[1] == '+' && n >= 2 && strcmp(p->name + n - 2, "Vo") == 0;
}

// True for a regular file only: an empty path, a directory or a failed stat gives false.
bool fileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void fill3D(ZUIMultiPlots* c, int b) {
    // Pair surfaces need two parameters, and mode 0 shows the chi2 plots in their place.
    setHidden(c, !bDisplayDuvavovi || duvavoviViewMode == 0 || b < 2);
    // The cells are made anew on each fill, because their number and their render callback change
    // with the compact option and the pair count.
    c->killChildren();
    int compact = options.getI("duvavoviCompact", 0);
    int cells = compact ? 1 : gDuvAvoviData.pairCount();
    for (int i = 0; i < cells; i++)
        c->add3dPlot(compact ? (void*)duvavovi3dRenderCompact : (void*)duvavovi3dRender, nullptr, 20);
    c->layoutPlots();
}

void fillNorm(ZUIMultiPlots* c, int b) {
    // Mode 2 gives the whole panel to the 3D plots, and a single parameter has its own container.
    setHidden(c, duvavoviViewMode == 2 || !bDisplayDuvavovi || b == 1);
    c->killChildren();
    {
        // A run may replace the best fit's records: read under its lock, before the ranges.
        FitData& best = gDuvAvoviData.bestFit;
        PMutexLock lock(gDuvAvoviData.bestFitMutex);
        for (int i = 0; i < best.paramTotal(); i++) {
            ParamInfo* p = best.paramByOrder(i);
            if (!p || !isNormalized(p)) continue;
            ZUIPlotFrame* frame = c->addPlot((void*)normalizedPlotCallback, p->name, nullptr, true, 20, 0);
            frame->putS("forwardRate", p->name);
            ZUI* plot = frame->plot();
            // Packs type and rate number into one id: "k+12" of type 1 gives 12 + 1000 = 1012. The
            // two parts stay separable as long as rate numbers are below 1000.
            plot->putI("userid", rateNumber(p->name) + 1000 * p->paramType);
            plot->putS("paramName", p->name);
            // Normalized values run from 0 to 1; the extra tenth on each side keeps points at the
            // limits off the frame.
            plot->putD("x0", -0.1);
            plot->putD("x1", 1.1);
            plot->putD("y0", -0.1);
            plot->putD("y1", 1.1);
        }
    }
    // The key of the rates' colours stands in the margin above the y legend, clear of it
    // and of the plots.
    c->setLegend(nullptr, "normalized rates", true, normalizedPlotRatesMargin());
    c->putF("yLegendTopRoom", normalizedPlotRatesKeyHeight());
    c->putP("userRender", (void*)normalizedPlotRatesLegend);
    // Runs after the block above has released the lock and after the plots exist, since it sets
    // the ranges of the plots just added.
    updateDuvAvoviNormalizedPlotBounds();
    c->layoutPlots();
}

void fill2D(ZUIMultiPlots* c, int b) {
    setHidden(c, duvavoviViewMode == 2 || !bDisplayDuvavovi || b < 2);
    duvAvoviPairCount = gDuvAvoviData.pairCount();
    // A new result may have fewer pairs than the last: with 3 pairs, an index of 5 falls back to
    // 0. With no pairs it becomes 0 too.
    if (duvAvoviViewIndex >= duvAvoviPairCount) duvAvoviViewIndex = 0;
    // Unlike the plots that are rebuilt on each fill, these two are made once and kept. Stepping
    // to another pair changes what they show, not how many there are, so
    // updateDuvAvovi2DPlotBounds is enough.
    if (c->childCount() == 0) {
        ZUIPlotFrame* bounds = c->addPlot((void*)duvAvoviCallback, "param1", "param2", true, 30, 30);
        noPanZoom(bounds->plot());
        bounds->plot()->putS("sendMsgOnLClick", "type=Kin_DuvAvoviBoundsClick");
        ZUIPlotFrame* grid = c->addPlot((void*)duvAvoviGridCallback, "param1", "param2", true, 30, 30);
        noPanZoom(grid->plot());
        grid->plot()->putS("sendMsgOnLClick", "type=Kin_DuvAvoviGridClick");
    }
    updateDuvAvovi2DPlotBounds();
    c->layoutPlots();
}

void fillChi2(ZUIMultiPlots* c, int b) {
    // The counterpart of fill3D: the two share the same area, and mode 0 is the one that shows
    // chi2.
    setHidden(c, duvavoviViewMode != 0 || b == 1 || !bDisplayDuvavovi);
    c->killChildren();
    {
        FitData& best = gDuvAvoviData.bestFit;
        PMutexLock lock(gDuvAvoviData.bestFitMutex);
        // This flag of the best fit lets paramInDuvAvovi take in parameters that are not rates as
        // well.
        int all = best.properties.getI("includeNonRateParams", 0);
        for (int i = 0; i < best.paramTotal(); i++) {
            ParamInfo* p = best.paramByOrder(i);
            if (!p || !gDuvAvoviData.paramInDuvAvovi(p->name, all)) continue;
            ZUIPlotFrame* frame = c->addPlot((void*)duvAvovi1DCallback, p->name, nullptr, true, 15, 5);
            // The plot carries the parameter's fitIndex, not its place in this loop, because
            // skipped parameters make the two differ: if order 0 is skipped, the first plot made
            // belongs to order 1.
            frame->plot()->putI("userid", p->fitIndex);
            noPanZoom(frame->plot());
        }
    }
    c->setLegend(nullptr, "minChi2/Chi2", true, 30);
    updateDuvAvovi1DPlotBounds(kChi2);
    c->layoutPlots();
}

void fillSingle(ZUIMultiPlots* c, int b) {
    // Depends on the parameter count and not on the mode: with exactly one parameter there are no
    // pairs to show.
    setHidden(c, !bDisplayDuvavovi || b != 1);
    // Made on the first fill only, so the axis keeps the parameter name read at that time.
    if (c->childCount() == 0) {
        std::string name = gDuvAvoviData.bestFitParamName(0);
        ZUIPlotFrame* frame = c->addPlot((void*)duvAvovi1DCallback, name.c_str(), "Chi2/MinChi2", true, 30, 30);
        frame->plot()->putI("userid", 0);
        noPanZoom(frame->plot());
    }
    updateDuvAvovi1DPlotBounds(kSingle);
    c->layoutPlots();
}

// The containers of the view as the experiment views left them, or new ones.
void ensureContainers() {
    // One name stands for all five, since createDuvavoviUI makes them together.
    if (!ZUI::zuiFindByName(kNorm)) createDuvavoviUI();
}

// The colour key, and the pairs' names in the margins their cells leave.
void render3DContainer(ZUI* c) {
    spectralLegendKin(c);
    duvavoviPairAxisNamesRender(c);
}

// The view's button names what a press does, in that action's colour.
void showViewButtonState() {
    ZUI* button = ZUI::zuiFindByName("viewDuvAvovi");
    if (!button) return;
    button->putS("text", bDisplayDuvavovi ? "Hide DuvAvovi" : "View DuvAvovi");
    button->putS("buttonColor", bDisplayDuvavovi ? "buttonRed" : "buttonBlue");
    button->putS("buttonPressedColor", bDisplayDuvavovi ? "buttonRedPressed" : "buttonBluePressed");
}

// A running job is still writing the results, so nothing is copied while it works; the option that
// led here is already stored by then.
void rebuild3DSurfaces() {
    if (!kinJobDuvAvoviWorking()) copyDuvAvoviDataToHeightFields();
}

}  // namespace

// Makes the containers empty, with the visibility that fits the present state; the plots come from
// the fill functions. The normalized plots take the right third of the panel. The left two thirds
// hold the pair plots on top, with chi2 or 3D sharing the place below them.
void createDuvavoviUI() {
    int b = gDuvAvoviData.paramsInDuvAvovi();
    int d = bDisplayDuvavovi, m = duvavoviViewMode;
    ZUIMultiPlots* norm = makeContainer(kNorm, "W .67 *", "0", "W .33 *", "H", !(d && m == 1 && b != 1));
    norm->putI("verticalLayout", 1);
    makeContainer(k2D, "0", "0", "W .67 *", "H .33 *", !(d && m == 1 && b >= 2));
    // With fewer than two parameters the pair plots above are hidden, so chi2 takes the full
    // height.
    ZUIMultiPlots* chi2 = makeContainer(kChi2, "0", b < 2 ? "0" : "H .33 *", "W .67 *", b < 2 ? "H" : "H .68 *",
                                        !(d && m == 0 && b != 1));
    chi2->putI("squareLayout", 1);
    // The place depends on the mode at creation: mode 2 fills the panel.
    // handleKin_duvavoviViewMode rewrites these same expressions when the mode changes.
    ZUIMultiPlots* three = makeContainer(k3D, "0", m == 2 ? "0" : "H .33 *", m == 2 ? "W" : "W .67 *",
                                         m == 2 ? "H" : "H .68 *", !(d && m != 0 && b >= 2));
    three->putI("useViewpoint", 1);
    three->putP("userLayout", layoutOf3D());
    three->putP("userRender", (void*)render3DContainer);
    makeContainer(kSingle, "W .2 *", "H .2 *", "W .6 *", "H .6 *", !(d && b == 1));
    // A project replaced while the view was open comes back with it closed.
    showViewButtonState();
}

// ---------------------------------------------------------------------------
// Opening, modes, pairs
// ---------------------------------------------------------------------------

void handleKin_viewDuvAvovi(ZHashTable* msg) {
    // With a "display" value the message sets the state, and only 1 opens; without one it toggles.
    bDisplayDuvavovi = msg->has("display") ? msg->getI("display", 0) == 1 : !bDisplayDuvavovi;
    showViewButtonState();
    // Must come before the fills, which skip a container they can't find.
    ensureContainers();
    // Counted once and passed to every fill, so that they all decide their visibility from the
    // same number.
    int b = gDuvAvoviData.bestFitParamsInDuvAvovi();
    if (ZUIMultiPlots* c = container(k3D)) fill3D(c, b);
    if (ZUIMultiPlots* c = container(kNorm)) fillNorm(c, b);
    if (ZUIMultiPlots* c = container(k2D)) fill2D(c, b);
    if (ZUIMultiPlots* c = container(kChi2)) fillChi2(c, b);
    if (ZUIMultiPlots* c = container(kSingle)) fillSingle(c, b);
    // The controls in this group are of use only for an open view with at least two parameters.
    zMsgQueue("type=%s toZUIGroup=duvAvoviView", b < 2 || !bDisplayDuvavovi ? "ZUIHide" : "ZUIShow");
    zMsgQueue("type=Kin_UpdateProjectDataList");
    // Rows and columns are laid out in pixels of the container's size, which new
    // containers get only from the next layout pass: lay them out again after it.
    if (bDisplayDuvavovi) zMsgQueue("type=Kin_duvavoviViewMode cmd=DisplayLayout __countdown__=1");
}

// The model was cleared: its DuvAvovi results went with it.
void handleKin_duvavoviCleared(ZHashTable*) {
    showViewButtonState();
    // The time was of a search that no longer exists: a project's file keeps none.
    gDuvAvoviComputeTime = 0;
    handleKin_UpdateDuvAvoviBoundaryTable(nullptr);
}

// Handles two commands and ignores others. "toggleSide" flips gFSDrawMode between 0 and 1.
// "DisplayLayout" optionally changes the mode, then shows and places the containers: mode 0 has
// chi2 below the pair plots, mode 1 has the 3D plots there, mode 2 has the 3D plots alone, and -1
// the single-parameter plot. With neither "toggle" nor "mode" it lays out the current mode again.
void handleKin_duvavoviViewMode(ZHashTable* msg) {
    const char* cmd = msg->getS("cmd", "");
    if (!strcmp(cmd, "toggleSide")) {
        gFSDrawMode = gFSDrawMode + 1 == 2 ? 0 : gFSDrawMode + 1;
        return;
    }
    if (strcmp(cmd, "DisplayLayout")) return;
    if (msg->getI("toggle", 0)) {
        // Cycles 0, 1, 2, 0; from -1 it goes to 0.
        int next = (duvavoviViewMode + 1) % 3;
        if (next < 0) next = 0;
        // Mode 2 is skipped until the grids are complete, so the cycle is then 0, 1, 0.
        if (next == 2 && !gDuvAvoviData.gridsComplete) next = 0;
        duvavoviViewMode = next;
    } else if (msg->has("mode")) {
        int mode = 0;
        if (!zMsgIntIn(msg, "mode", -1, 3, &mode)) return;
        duvavoviViewMode = mode;
    }
    // Everything is hidden first, so a container of the previous mode can't stay visible under the
    // new one.
    hideAll();
    // A closed view keeps its containers hidden: the mode is remembered for its opening.
    if (!bDisplayDuvavovi) return;
    ZUI* parent = gPluginPanel;
    float pw = parent ? parent->w : 0, ph = parent ? parent->h : 0;
    int b = gDuvAvoviData.bestFitParamsInDuvAvovi();
    ZUIMultiPlots* three = container(k3D);
    ZUIMultiPlots* chi2 = container(kChi2);
    if (duvavoviViewMode == 2) {
        if (three) {
            three->putI("hidden", 0);
            three->putS("layoutManual_y", "0");
            three->putS("layoutManual_w", "W");
            three->putS("layoutManual_h", "H");
            // The expressions take effect only at the next layout pass, but layoutPlots below
            // already works with the pixel size, so that is set by hand as well.
            three->y = 0;
            three->w = pw;
            three->h = ph;
        }
    } else if (duvavoviViewMode == -1) {
        setHidden(container(kSingle), 0);
    } else {
        setHidden(container(kNorm), 0);
        setHidden(container(k2D), b < 2);
        setHidden(chi2, duvavoviViewMode != 0);
        setHidden(three, duvavoviViewMode == 0);
        if (chi2) {
            chi2->putS("layoutManual_y", b < 2 ? "0" : "H .33 *");
            chi2->putS("layoutManual_w", "W .67 *");
            chi2->putS("layoutManual_h", b < 2 ? "H" : "H .68 *");
        }
        if (three) {
            three->putS("layoutManual_y", "H .33 *");
            three->putS("layoutManual_w", "W .67 *");
            three->putS("layoutManual_h", "H .68 *");
        }
        for (ZUI* z : {(ZUI*)chi2, (ZUI*)three}) {
            if (!z) continue;
            // The same fractions as in the expressions above: a panel 500 pixels high gives y =
            // 165 and h = 340.
            z->y = 0.33f * ph;
            z->w = 0.67f * pw;
            z->h = 0.68f * ph;
        }
    }
    for (const char* n : {k3D, kNorm, k2D, kChi2})
        if (ZUIMultiPlots* c = container(n)) c->layoutPlots();
    // The pair plots' ranges leave their x labels room in pixels of the size they have now.
    updateDuvAvovi2DPlotBounds();
    // Asked for last, so that the pass sees the final expressions and hidden flags.
    ZUI::layoutRequest();
}

void handleKin_viewNextDuvAvovi(ZHashTable* msg) {
    if (!bDisplayDuvavovi) return;
    // No index, or -1, means one step forward; another value is a jump to that pair. Whatever
    // falls outside the range goes to 0: with 3 pairs, a step from 2 gives 3 and wraps to 0, and a
    // jump to 7 also lands on 0.
    int index = msg->getI("index", -1);
    duvAvoviViewIndex = index == -1 ? duvAvoviViewIndex + 1 : index;
    if (duvAvoviViewIndex >= duvAvoviPairCount || duvAvoviViewIndex < 0) duvAvoviViewIndex = 0;
    updateDuvAvovi2DPlotBounds();
}

void handleKin_viewPrevDuvAvovi(ZHashTable*) {
    if (!bDisplayDuvavovi) return;
    // Without a pair there is nothing to step to; the index stays a valid one.
    if (duvAvoviPairCount <= 0) {
        duvAvoviViewIndex = 0;
        return;
    }
    // Wraps backwards: with 3 pairs, a step from 0 gives 2.
    duvAvoviViewIndex = duvAvoviViewIndex <= 0 ? duvAvoviPairCount - 1 : duvAvoviViewIndex - 1;
    updateDuvAvovi2DPlotBounds();
}

void handleKin_reset3DView(ZHashTable*) { zviewpointReset(); }

// ---------------------------------------------------------------------------
// Display options
// ---------------------------------------------------------------------------

void handleKin_DuvAvoviSolid(ZHashTable* msg) {
    int solid = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &solid)) return;
    options.putI("duvavoviSolid", solid);
    // Containers read the option only when they are made, so the existing ones are recoloured
    // here.
    for (const char* n : {k3D, kNorm, k2D, kSingle, kChi2})
        if (ZUI* z = ZUI::zuiFindByName(n)) z->putI("panelColor", solid ? 255 : Kin_duvavoviOpacity);
}

void handleKin_DuvAvoviGrayscale(ZHashTable* msg) {
    int val = 0;
    if (zMsgIntIn(msg, "val", 0, 1, &val)) options.putI("duvavoviGrayscale", val);
}

void handleKin_DuvAvoviCompact(ZHashTable* msg) {
    int val = 0;
    // An unchanged value stops here, which spares a reset of the viewpoint and a refill of all
    // plots.
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || val == options.getI("duvavoviCompact", 0)) return;
    options.putI("duvavoviCompact", val);
    // The layout is swapped before the queued message refills the cells, so that the two agree.
    // That message carries display=1, so it also opens a closed view.
    if (ZUI* z = ZUI::zuiFindByName(k3D)) z->putP("userLayout", layoutOf3D());
    zMsgQueue("type=Kin_reset3DView; type=Kin_viewDuvAvovi display=1");
}

void handleKin_DuvAvoviInsertBoundaryFeatures(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || val == options.getI("insertBoundaryFeatures", 0)) return;
    options.putI("insertBoundaryFeatures", val);
    // The option is stored first, so that the surfaces are rebuilt with the new value in place.
    rebuild3DSurfaces();
}

void handleKin_DuvAvoviNonlinearChi2Map(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || val == Kin_duvavoviNonlinearChi2Map) return;
    Kin_duvavoviNonlinearChi2Map = val;
    rebuild3DSurfaces();
}

void handleKin_findCyclesInReactions(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    // Stored before the question is asked; the cancel handler takes it back. Switching off needs
    // no reload and ends here.
    options.putI("findCyclesInReactions", val);
    if (val != 1) return;
    std::string path = options.getS("Kin_lastMecLoaded", "");
    // With no file to load again there is nothing to confirm, and the option simply stays on.
    if (!fileExists(path)) return;
    // The path stands between single quotes inside the message, so quotes within it have to be
    // escaped or they would end the value early.
    std::string ok = std::string("type=Kin_Open askUnsaved=1 filespec='") + escapeQuotes(path.c_str(), 1) + "'";
    zuiMessageBox("Confirm file reload",
                  "Re-enabling find closed loop will reload the current mec file, do you want to continue?", 1,
                  ok.c_str(), "type=Kin_findCyclesInReactionsCancel");
}

void handleKin_findCyclesInReactionsCancel(ZHashTable*) {
    trace("findCyclesInReactions: reload cancelled; closed loops are not looked for\n");
    // Both the check box and the stored option go back to 0; with only one reset, the screen and
    // the setting would disagree.
    if (ZUI* z = ZUI::zuiFindByName("findCyclesInReactions")) z->putI("selected", 0);
    options.putI("findCyclesInReactions", 0);
}

// ui_zuilist_data_panels.cpp: what follows the repository selection: the buttons that act
// on it, the residual weighting options of its traces, and the rows' description lines.
#include <cstdio>
#include <string>
#include <vector>

#include "_kin.h"
#include "ui_plots_repo_desc.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zui.h"
#include "zuilist.h"

namespace {

const int kWeightings = 7;  // normalizeType 0 "None" to 6 "MaxData"

ZUI* widget(const char* name) { return ZUI::zuiFindByName(name); }

// The index doubles as the normalizeType value and as the number in the widget name, so i = 2
// looks up "st2".
ZUI* optionButton(int i) {
    std::string name = "st" + std::to_string(i);
    return widget(name.c_str());
}

// Set as if its state had been announced, so that the button sends nothing for it.
void setSelected(ZUI* z, int selected) {
    if (!z) return;
    z->putI("selected", selected);
    z->putI("sentSelectedMsg", selected);
    z->putI("sentUnselectedMsg", !selected);
    z->dirty(0, 0, 0, 0);
}

void setText(ZUI* z, const char* text) {
    if (!z) return;
    z->putS("text", text);
    z->dirty(0, 0, 0, 0);
}

// Unlike the two setters above, this marks nothing dirty; updateRepoSigmaDetailUI queues a layout
// and a dirty message once its calls are done.
void setHidden(const char* name, int hidden) {
    if (ZUI* z = widget(name)) z->putI("hidden", hidden);
}

// The sigma a weighting uses for the trace, -1 when the trace cannot be weighted so.
double weightingSigma(KineticTrace* t, int i) {
    // Without a column there is no cell (0, 0) to ask about, so only weighting 0 stays available.
    if (t->cols < 1) return i == 0 ? 1.0 : -1.0;
    return t->getSigma(0, 0, (normalizeType)i, i == 0 ? 1.0 : -1.0);
}

int currentWeighting(KineticTrace* t) { return (int)t->weightingForFit(); }

void showTraceOptions(KineticTrace* t) {
    setText(widget("repoSigmaTitle"), "Sigma Options per Trace:");
    setHidden("stPerTrace", 1);
    setHidden("stPerTraceText", 1);
    int current = currentWeighting(t);
    for (int i = 0; i < kWeightings; i++) {
        ZUI* button = optionButton(i);
        if (!button) continue;
        double sigma = weightingSigma(t, i);
        // -1.0 is an exact marker handed through by weightingSigma, not a computed value, so
        // comparing doubles with != works here.
        int available = sigma != -1.0;
        setSelected(button, available && i == current);
        button->putI("disabled", !available);
        // An unavailable weighting leaves this empty, which clears the sigma shown for the
        // previously selected trace.
        char text[32] = "";
        if (available) snprintf(text, sizeof text, "%g", sigma);
        // The sigma goes to whatever widget follows the button, so the order of siblings in the
        // layout matters.
        setText(button->nextSibling, text);
    }
}

void showCollectionOptions(TraceCollection* c) {
    std::vector<KineticTrace*> traces;
    for (int id : c->ids)
        if (KineticTrace* t = projectData.getTraceFromId(id)) traces.push_back(t);
    setText(widget("repoSigmaTitle"), "Sigma Options per Experiment:");
    setHidden("stPerTrace", 0);
    setHidden("stPerTraceText", 0);
    // traces[0] needs at least one id that resolves to a trace; updateRepoSigmaDetailUI makes sure
    // of it with collectionHasTraces.
    int current = currentWeighting(traces[0]), differs = 0;
    // Comparing with the first trace is enough: weightings 2, 2, 5 give differs = 1, which selects
    // stPerTrace and leaves every numbered option unselected.
    for (KineticTrace* t : traces) differs |= currentWeighting(t) != current;
    setSelected(widget("stPerTrace"), differs);
    for (int i = 0; i < kWeightings; i++) {
        ZUI* button = optionButton(i);
        if (!button) continue;
        int available = 1;
        // One trace that cannot be weighted this way disables the option for the whole collection.
        for (KineticTrace* t : traces) available &= weightingSigma(t, i) != -1.0;
        button->putI("disabled", !available);
        setSelected(button, available && !differs && i == current);
        // Several traces have no single sigma to show, so text left by showTraceOptions is
        // removed.
        setText(button->nextSibling, "");
    }
}

int collectionHasTraces(TraceCollection* c) {
    for (int id : c->ids)
        if (projectData.getTraceFromId(id)) return 1;
    return 0;
}

}  // namespace

void updateViewDataButtons() {
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    if (!row || (kind != 0 && kind != 1) || !c) {
        zMsgQueue("type=ZUISet toZUIGroup=repoOp key=disabled val=1");
        zMsgQueue("type=ZUISet key=disabled val=%d toZUI=repoSVDSelfModel", 1);
        return;
    }
    // The whole group is enabled first and the exceptions are queued after it; in the reverse
    // order this message would undo them.
    zMsgQueue("type=ZUISet toZUIGroup=repoOp key=disabled val=0");
    ZHashTable& p = c->properties;
    if (p.getI("spectralBasisSVD", 0)) {
        zMsgQueue("type=ZUISet key=disabled val=%d toZUI=repoSVDSelfModel", 0);
    } else {
        zMsgQueue("type=ZUISet key=disabled val=%d toZUI=repoSVDSelfModel", 1);
        // Only the presence of the property counts, not its value. Three dimensions without fit
        // results block edit and fit but leave export enabled; fit results block all three.
        int fitResults = p.has("spectraFitResults");
        if (p.getI("dimensions", 0) == 3 || fitResults) {
            zMsgQueue("type=ZUISet key=disabled val=1 toZUI=repoEdit");
            zMsgQueue("type=ZUISet key=disabled val=1 toZUI=repoFit");
        }
        if (fitResults) zMsgQueue("type=ZUISet key=disabled val=1 toZUI=repoExport");
    }
    zMsgQueue("type=ZUIDirty toZUIGroup=repoOp");
}

void updateRepoSigmaDetailUI() {
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    int shown = 0;
    // For kind 1 the row's userItem is taken to be the trace itself, so the collection is not
    // needed; kind 0 works from c.
    if (row && kind == 1) {
        showTraceOptions((KineticTrace*)row->userItem);
        shown = 1;
    } else if (row && kind == 0 && c && collectionHasTraces(c)) {
        showCollectionOptions(c);
        shown = 1;
    }
    zMsgQueue("type=ZUISet toZUIGroup=repoSigmaDetails key=hidden val=%d", shown ? 0 : 1);
    zMsgQueue("type=ZUILayout; type=ZUIDirty toZUIGroup=repoSigmaDetails");
}

void updateDataRepositoryItemText() {
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        if (c->ids.empty()) continue;
        // The row widget is found by the collection's id property, not its position: id 12 gives
        // "DataRepoItemExpDesc12".
        std::string name = "DataRepoItemExpDesc" + std::to_string(c->properties.getI("id", 0));
        setText(widget(name.c_str()), getDescForData(c));
        updateDataLegend(c);
    }
    zMsgQueue("type=ZUILayout toZUI=dataList");
}

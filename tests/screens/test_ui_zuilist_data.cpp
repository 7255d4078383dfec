// The repository list in the running program with the real screen file: rows after an
// import with the new collection selected, the kind filters, the paired SVD vectors, and
// a drag of a row onto an observable that assigns its data (the next frames simulate the
// experiment against it). KIN_SCREENSHOT keeps the picture of the list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "ui_zuilist_data_collections.h"
#include "zui.h"
#include "zmousemsg_glfw3.h"
#include "zuilist.h"
#include "zuitext.h"

namespace {

std::string writeFile(ScreenHarness& screen, const char* name, const std::string& text) {
    std::string path = screen.dir.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}

// Three decays against time: A, B and C.
std::string threeTraces() {
    std::string text = "time\tA\tB\tC\n";
    for (int i = 0; i <= 20; i++) {
        double t = i * 0.25;
        char line[128];
        snprintf(line, sizeof line, "%g\t%g\t%g\t%g\n", t, 1.0 - 1.0 / (1 + t), 0.5 + 0.4 / (1 + t * t), t * 0.1);
        text += line;
    }
    return text;
}

ZUIList* list(ScreenHarness& screen) { return dynamic_cast<ZUIList*>(screen.widget("dataList")); }

void importFile(ScreenHarness& screen, const char* name, const std::string& text) {
    std::string path = writeFile(screen, name, text);
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
}

// The first widget under z (z included) for which test holds, depth first.
template <class Test>
ZUI* findUnder(ZUI* z, Test test) {
    if (!z) return nullptr;
    if (test(z)) return z;
    for (ZUI* c = z->headChild; c; c = c->nextSibling)
        if (ZUI* f = findUnder(c, test)) return f;
    return nullptr;
}

// The panel of a list row that the user drags.
ZUI* dragSource(ListItem* row) {
    return findUnder(row->rowPanel, [](ZUI* z) { return z->has("dragEmitObject") != 0; });
}

ListItem* rowOf(ZUIList* l, void* item) {
    for (int i = 0; i < l->items.count; i++)
        if (l->items.vec[i]->userItem == item) return l->items.vec[i];
    return nullptr;
}

// A 3-D spectra file: times down, wavelengths across, two components.
std::string spectraFile() {
    std::string text = "time/w";
    for (int w = 0; w < 12; w++) text += "\t" + std::to_string(400 + 10 * w);
    text += "\n";
    for (int i = 0; i < 15; i++) {
        double t = 0.1 * i;
        text += std::to_string(t);
        for (int w = 0; w < 12; w++) {
            double a = exp(-t) * (1 + 0.1 * w) + (1 - exp(-t)) * (0.5 + 0.02 * w * w) + 0.01 * sin(7.0 * i + w);
            char v[32];
            snprintf(v, sizeof v, "\t%.6f", a);
            text += v;
        }
        text += "\n";
    }
    return text;
}

}  // namespace

TEST_F(ScreenTest, ImportedCollectionIsListedAndSelected) {
    ASSERT_TRUE(screen.start());
    importFile(screen, "first.txt", threeTraces());
    importFile(screen, "second.txt", threeTraces());
    ZUIList* l = list(screen);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(projectData.collections.count, 2);
    TraceCollection* second = projectData.collections.vec[1];
    EXPECT_EQ(second->properties.getI("highlight", 0), 1);
    EXPECT_EQ(projectData.collections.vec[0]->properties.getI("highlight", -1), 0);
    ListItem* row = l->getSelectedListItem();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->userItem, (void*)second);
    // Two collection rows, each with its three trace rows folded away.
    EXPECT_EQ(l->items.count, 8);
    int shown = 0;
    for (int i = 0; i < l->items.count; i++) shown += !l->items.vec[i]->rowPanel->hidden;
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(screen.propI("repoFilterPanel", "hidden"), 1) << "no spectra: no filters";
    std::string desc = "DataRepoItemExpDesc" + std::to_string(second->properties.getI("id", 0));
    EXPECT_EQ(screen.prop(desc.c_str(), "text"), "(no experiments)");

    // The traces of the selection are listed when asked; the rows show them in colour.
    screen.send("type=Kin_SetProjectOption key=showRepoTraces val=1; type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    l = list(screen);
    shown = 0;
    for (int i = 0; i < l->items.count; i++) shown += !l->items.vec[i]->rowPanel->hidden;
    EXPECT_EQ(shown, 5);
    screen.send("type=Kin_ZuiControlPanelTop zui=rawDataContainerPanel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("repoShowTraces", "selected"), 1);
    const char* keep = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(keep ? keep : "");
    // The small plots: coloured points on their black background in the control panel.
    auto coloured = [](int r, int g, int b) { return (r > 180 && g < 80 && b < 80) || (g > 180 && r < 80 && b < 80); };
    EXPECT_GT(shot.count(0, 0, 440, shot.h, coloured), 20);
}

// A row dragged from the list and let go over the experiment's observable: its data become
// the observable's, the preview ends, and the next frames simulate the experiment against it.
TEST_F(ScreenTest, RowDroppedOnAnObservableAssignsItsData) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    std::string text = "time\tB\n";
    for (int i = 0; i <= 30; i++) text += std::to_string(0.1 * i) + "\t" + std::to_string(2.0 / 3.0 * (1 - exp(-0.3 * i))) + "\n";
    importFile(screen, "b.txt", text);
    ASSERT_EQ(projectData.collections.count, 1);
    TraceCollection* c = projectData.collections.vec[0];
    ZUIList* l = list(screen);
    ListItem* row = rowOf(l, c);
    ASSERT_NE(row, nullptr);
    ZUI* source = dragSource(row);
    ASSERT_NE(source, nullptr);
    ZUI* target = findUnder(screen.widget("experimentControls"),
                            [](ZUI* z) { return z->isS("style", "styleRepoDataDragAccept") && z->getI("observableIndex", -1) == 0; });
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->getS("dragAcceptObjectType", ""), "repoData") << "the style makes it a drop target";

    source->beginDragAndDrop(0, 0);
    ASSERT_TRUE(screen.settle());
    KineticExperiment* e = kSystem.experiments.vec[0];
    EXPECT_EQ(e->viewInfo.getI("choosingCollectionId", -1), c->properties.getI("id", -2)) << "previewed while dragged";
    float tx = 0, ty = 0;
    target->getWindowXY(tx, ty);
    zMouseMsgX = (int)(tx + target->w / 2);
    zMouseMsgY = (int)(ty + target->h / 2);
    source->endDragAndDrop();
    ASSERT_TRUE(screen.settle());
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    ASSERT_GT(te->mixsteps[0].dataRefs.count, 0);
    ASSERT_NE(te->mixsteps[0].dataRefs.vec[0], nullptr);
    EXPECT_EQ(te->mixsteps[0].dataRefs.vec[0]->dataId, c->ids[0]);
    EXPECT_FALSE(e->viewInfo.has("choosingCollectionId"));
    EXPECT_EQ(screentest::countState(SIM_IDLE), 1);
    ASSERT_FALSE(e->measured.empty());
    ASSERT_NE(e->measured[0], nullptr);
    EXPECT_EQ(e->measured[0]->cols, 31);
    // Simulated against the data: B rises to 2/3 as the data do, so the residual is small
    // but not nothing.
    EXPECT_GT(totalSSE, 0);
    EXPECT_LT(totalSSE, 1);
    std::string desc = "DataRepoItemExpDesc" + std::to_string(c->properties.getI("id", 0));
    EXPECT_EQ(screen.prop(desc.c_str(), "text").rfind("Exp 1. ", 0), 0u) << screen.prop(desc.c_str(), "text");
}

// After a spectra import: the filters show, the SVD collections nest under the spectra,
// and unticking U2 in the list unticks Vt2.
TEST_F(ScreenTest, SpectraNestTheirVectorsAndTheVectorsTickInPairs) {
    ASSERT_TRUE(screen.start());
    importFile(screen, "a.txt", threeTraces());
    std::string path = writeFile(screen, "s.txt", spectraFile());
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=1", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("repoFilterPanel", "hidden"), 0);
    TraceCollection* spectra = nullptr;
    for (int i = 0; i < projectData.collections.count; i++)
        if (projectData.collections.vec[i]->properties.getI("dimensions", 0) == 3) spectra = projectData.collections.vec[i];
    ASSERT_NE(spectra, nullptr);
    EXPECT_EQ(spectra->properties.getI("highlight", 0), 1) << "the import selects what it made";
    TraceCollection* u = projectData.getTraceCollectionFromId(spectra->properties.getI("idU", -1));
    TraceCollection* vt = projectData.getTraceCollectionFromId(spectra->properties.getI("idVt", -1));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(vt, nullptr);
    ASSERT_GE(u->ids.size(), 2u);
    ZUIList* l = list(screen);
    EXPECT_EQ(rowOf(l, u)->parentId, rowOf(l, spectra)->itemId);
    EXPECT_EQ(dragSource(rowOf(l, spectra)), nullptr) << "3-D spectra are not dragged";
    KineticTrace* u2 = projectData.getTraceFromId(u->ids[1]);
    KineticTrace* vt2 = projectData.getTraceFromId(vt->ids[1]);
    ASSERT_EQ(vt2->attributes.getI("plot", 0), 1);
    // A click on U2's box, as the mouse gives it.
    l->expandItem(rowOf(l, spectra)->itemId, 1);
    l->expandItem(rowOf(l, u)->itemId, 1);
    ASSERT_TRUE(screen.settle());
    ZUI* box = ZUIList::getCheckBox(l, rowOf(l, u2));
    ASSERT_NE(box, nullptr);
    screen.send("type=ZUIMouseClickOn dir=D which=L toZUI=%s", box->name);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(u2->attributes.getI("plot", -1), 0);
    EXPECT_EQ(vt2->attributes.getI("plot", -1), 0);
    EXPECT_EQ(projectData.getTraceFromId(vt->ids[0])->attributes.getI("plot", -1), 1);
    // Hiding the plain traces leaves the spectra.
    screen.send("type=Kin_repoFilter datatype=0 show=0");
    ASSERT_TRUE(screen.settle());
    l = list(screen);
    EXPECT_EQ(rowOf(l, projectData.collections.vec[0]), nullptr);
    EXPECT_NE(rowOf(l, spectra), nullptr);
    EXPECT_EQ(screen.propI("repoShowData2d", "selected", -1), 0);
    EXPECT_EQ(screen.propI("repoShowSpectra3d", "selected", -1), 1);
    screen.send("type=Kin_ZuiControlPanelTop zui=rawDataContainerPanel");
    ASSERT_TRUE(screen.settle());
    const char* keep = getenv("KIN_SCREENSHOT_SPECTRA");
    if (keep) screen.screenshot(keep);
}

// A rebuilt list (after a self-model, say) marks every row as it stands: a row whose
// children are folded away shows "+", never the "-" of a row that was open before, which
// then took two clicks to open.
TEST_F(ScreenTest, RebuiltListMarksFoldedRowsWithAPlus) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "s.txt", spectraFile());
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=1", path.c_str());
    ASSERT_TRUE(screen.settle());
    TraceCollection* spectra = nullptr;
    for (int i = 0; i < projectData.collections.count; i++)
        if (projectData.collections.vec[i]->properties.getI("dimensions", 0) == 3) spectra = projectData.collections.vec[i];
    ASSERT_NE(spectra, nullptr);
    TraceCollection* vt = projectData.getTraceCollectionFromId(spectra->properties.getI("idVt", -1));
    ASSERT_NE(vt, nullptr);
    ZUIList* l = list(screen);
    l->expandItem(rowOf(l, spectra)->itemId, 1);
    ASSERT_TRUE(screen.settle());
    // The basis spectra chosen by the mouse, and the list built again as a change rebuilds it.
    screen.send("%s", rowOf(l, vt)->rowPanel->getS("sendMsg"));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(vt->properties.getI("highlight", 0), 1);
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    l = list(screen);
    int parents = 0;
    for (int i = 0; i < l->items.count; i++) {
        ListItem* row = l->items.vec[i];
        ListItem* child = nullptr;
        for (int j = 0; j < l->items.count && !child; j++)
            if (l->items.vec[j]->parentId == row->itemId) child = l->items.vec[j];
        if (!child) continue;
        parents++;
        ZUI* expander = findUnder(row->rowPanel, [](ZUI* z) { return z->has("expanded") != 0; });
        ASSERT_NE(expander, nullptr);
        EXPECT_STREQ(expander->getS("text", ""), child->rowPanel->hidden ? "+" : "-") << "row " << row->itemId;
    }
    EXPECT_GE(parents, 3) << "the spectra and its two vector collections";
}

// Three traces dropped on a concentration series of one: three members with letter names,
// each tied to its trace, and the following frames simulate all three against their data.
TEST_F(ScreenTest, ThreeTracesDroppedOnASeriesOfOneAreSimulatedAgainstTheirData) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    KineticExperiment* master = kSystem.experiments.vec[0];
    master->mixstepDomain = 0;
    master->mixstepIndexForSeries = 0;
    master->reagentIndexForSeries = kSystem.reagentFindByName("A");
    master->viewInfo.putI("seriesType", 0);
    experimentSelected = 0;
    importFile(screen, "a.txt", threeTraces());
    TraceCollection* c = projectData.collections.vec[0];
    ZUIList* l = list(screen);
    screen.send("type=Kin_AssignData experimentIndex=0 observableIndex=0 listitem=%d listGeneration=%d",
                rowOf(l, c)->itemId, l->generation);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 3);
    v2::ZTLVec<KineticExperiment*> series;
    ASSERT_EQ(master->getSeries(series, 0), 3);
    EXPECT_NE(screen.widget("Kin_ExperimentPanel0"), nullptr) << "the editor was rebuilt";
    for (int k = 0; k < 3; k++) {
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(series[(size_t)k]);
        ASSERT_NE(te->mixsteps[0].dataRefs.vec[0], nullptr) << k;
        EXPECT_EQ(te->mixsteps[0].dataRefs.vec[0]->dataId, c->ids[(size_t)k]) << k;
        ASSERT_FALSE(te->measured.empty()) << k;
        ASSERT_NE(te->measured[0], nullptr) << k;
        EXPECT_EQ(te->measured[0]->cols, 13) << "the points of 0 to 3, the step's span, of " << k;
        EXPECT_GT(te->traceOC.cols, 2) << "simulated " << k;
    }
    EXPECT_EQ(screentest::countState(SIM_IDLE), 3);
}

namespace {

// A spectra fit's results as the fit leaves them in the repository: the results row, its
// check box hidden, with a component collection nested under it.
TraceCollection* addSpectraFitResults() {
    TraceCollection* results = projectData.createDummyCollection();
    results->properties.putI("spectraFitResults", 1);
    results->properties.putS("source", "SpectraFit Results 2026.12.15");
    results->properties.putI("expCount", 1);
    results->properties.putI("exp0_id", 0);
    results->properties.putI("exp0_fitted", 1);
    v2::ZTLVec<KineticTrace*> traces;
    KineticTrace* t = new KineticTrace;
    t->init(1, 3, 0, 0);
    t->cols = 3;
    for (int i = 0; i < 3; i++) t->set(i, 0, i, 1.0 / (1 + i), nullptr);
    traces.add(t);
    addComponentConcsToRepo(traces, "Fit: now", "SpectraFit: Components", results->properties.getI("id", 0));
    return results;
}

// The first text under z, depth first.
ZUI* firstText(ZUI* z) {
    return findUnder(z, [](ZUI* w) { return dynamic_cast<ZUIText*>(w) && !w->hidden; });
}

}  // namespace

// The spectra-fit results row keeps the thumbnail's place that every collection row has:
// its "+" lies beside its text, not on it, and its text starts where the other rows' do.
// A click on the "+" unfolds the results' collections.
TEST_F(ScreenTest, SpectraFitResultsRowKeepsTheThumbnailsPlace) {
    ASSERT_TRUE(screen.start());
    importFile(screen, "a.txt", threeTraces());
    TraceCollection* data = projectData.collections.vec[0];
    TraceCollection* results = addSpectraFitResults();
    screen.send("type=Kin_UpdateProjectDataList");
    screen.send("type=Kin_ZuiControlPanelTop zui=rawDataContainerPanel");
    ASSERT_TRUE(screen.settle());
    ZUIList* l = list(screen);
    ASSERT_NE(l, nullptr);
    ListItem* dataRow = rowOf(l, data);
    ListItem* resultsRow = rowOf(l, results);
    ASSERT_NE(dataRow, nullptr);
    ASSERT_NE(resultsRow, nullptr);
    const char* keep = getenv("KIN_SCREENSHOT_RESULTS");
    if (keep) screen.screenshot(keep);
    // The row's side column: its "+" above its (hidden) check box.
    ZUI* plus = resultsRow->rowPanel->headChild ? resultsRow->rowPanel->headChild->headChild : nullptr;
    ASSERT_NE(plus, nullptr);
    ASSERT_EQ(plus->getS("text", ""), std::string("+"));
    ASSERT_TRUE(screentest::shown(plus)) << "the results have a collection to unfold";
    ZUI* resultsText = firstText(resultsRow->rowPanel->headChild->nextSibling);
    ZUI* dataText = firstText(dataRow->rowPanel->headChild->nextSibling);
    ASSERT_NE(resultsText, nullptr);
    ASSERT_NE(dataText, nullptr);
    EXPECT_EQ(resultsText->getS("text", ""), std::string("SpectraFit Results 2026.12.15"));
    screentest::Rect p = screentest::windowRect(plus), t = screentest::windowRect(resultsText);
    EXPECT_FALSE(p.meets(t)) << "the + at " << p.x0 << ".." << p.x1 << ", the text at " << t.x0 << ".." << t.x1;
    EXPECT_EQ(t.x0, screentest::windowRect(dataText).x0) << "the texts start alike";

    screentest::clickWidget(screen, plus);
    l = list(screen);
    ListItem* component = nullptr;
    for (int i = 0; i < l->items.count; i++)
        if (l->items.vec[i]->parentId == rowOf(l, results)->itemId) component = l->items.vec[i];
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(screentest::shown(component->rowPanel)) << "the click on the + unfolds the results";
    if (keep) screen.screenshot(std::string(keep) + ".open.ppm");
}

namespace {

// A drag as the window sends it: the pointer pressed on the start, moved in steps with the
// button held, and let go at the end.
void dragByMouse(ScreenHarness& screen, float x0, float y0, float x1, float y1) {
    screentest::mouse(screen, "MouseMove", 'L', "U", x0, y0);
    ASSERT_TRUE(screen.settle());
    screentest::mouse(screen, "MouseClick", 'L', "D", x0, y0);
    ASSERT_TRUE(screen.settle());
    for (int i = 1; i <= 8; i++) {
        screentest::mouse(screen, "MouseMove", 'L', "D", x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
        ASSERT_TRUE(screen.settle());
    }
    screentest::mouse(screen, "MouseClick", 'L', "U", x1, y1);
    ASSERT_TRUE(screen.settle());
}

screentest::Rect centreOf(ZUI* z) {
    screentest::Rect r = screentest::windowRect(z);
    return screentest::Rect{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0, 0};
}

// The drop target of observable index of the selected experiment's panel.
ZUI* observableTarget(ScreenHarness& screen, int index) {
    return findUnder(screen.widget("experimentControls"), [index](ZUI* z) {
        return z->isS("style", "styleRepoDataDragAccept") && z->getI("observableIndex", -1) == index &&
               screentest::shown(z);
    });
}

// A = B in one experiment observing B and A, its panel built.
void buildObservedAB(ScreenHarness& screen) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(e, nullptr);
    e->observableInstructions.add(strdup("B"));
    e->observableInstructions.add(strdup("A"));
    e->mixstepSetDuration(0, 3);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
}

// The data id the experiment's observable slot refers to; -1 when none.
int assignedTo(int slot) {
    KineticExperiment* e = kSystem.experiments.vec[0];
    auto& refs = e->mixsteps[0].dataRefs;
    return slot < refs.count && refs.vec[slot] ? refs.vec[slot]->dataId : -1;
}

}  // namespace

// Selecting a row moves nothing under the pointer, and a drag, of a selected row or of one
// not selected yet, lands on the observable under the pointer where the button is let go,
// though the drag itself selects the row and changes what the panel shows.
TEST_F(ScreenTest, RowsSelectedAndDraggedByTheMouseLandOnTheObservableUnderThePointer) {
    ASSERT_TRUE(screen.start());
    ASSERT_NO_FATAL_FAILURE(buildObservedAB(screen));
    std::string text = "time\tX\n";
    for (int i = 0; i <= 10; i++) text += std::to_string(0.3 * i) + "\t" + std::to_string(1 - exp(-0.3 * i)) + "\n";
    importFile(screen, "first.txt", text);
    importFile(screen, "second.txt", text);
    importFile(screen, "third.txt", text);
    ASSERT_EQ(projectData.collections.count, 3);
    // The sections between the experiment and the repository closed, so that both show.
    for (const char* toggle : {"toggleProjectEditor", "toggleModelEditor", "toggleDataFitEditor", "toggleDuvAvoviEditor"})
        if (screen.propI(toggle, "selected", 0)) screentest::clickNamed(screen, toggle);
    ASSERT_TRUE(screentest::bringIntoView(screen, "dataList"));
    ZUI* target0 = observableTarget(screen, 0);
    ZUI* target1 = observableTarget(screen, 1);
    ASSERT_NE(target0, nullptr);
    ASSERT_NE(target1, nullptr);
    ASSERT_TRUE(screentest::inView(target1)) << "the observables and the list do not show together";

    // A click selects the first row; nothing moves under the pointer.
    TraceCollection* first = projectData.collections.vec[0];
    ZUI* source = dragSource(rowOf(list(screen), first));
    ASSERT_NE(source, nullptr);
    screentest::Rect before = screentest::windowRect(source);
    float scrolled = screentest::scroller()->scrollY;
    screentest::clickWidget(screen, source);
    ASSERT_EQ(list(screen)->getSelectedListItem()->userItem, (void*)first);
    source = dragSource(rowOf(list(screen), first));
    EXPECT_FLOAT_EQ(screentest::windowRect(source).y0, before.y0) << "selecting the row moved it";
    EXPECT_FLOAT_EQ(screentest::scroller()->scrollY, scrolled) << "selecting the row scrolled the panel";

    // The selected row dragged onto the second observable.
    screentest::Rect from = centreOf(source), to = centreOf(observableTarget(screen, 1));
    dragByMouse(screen, from.x0, from.y0, to.x0, to.y0);
    EXPECT_EQ(assignedTo(1), first->ids[0]) << "the drop missed the observable under the pointer";
    EXPECT_EQ(assignedTo(0), -1);

    // A row not selected before dragged onto the first observable at once.
    TraceCollection* second = projectData.collections.vec[1];
    source = dragSource(rowOf(list(screen), second));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(list(screen)->getSelectedListItem()->userItem, (void*)second);
    from = centreOf(source);
    to = centreOf(observableTarget(screen, 0));
    dragByMouse(screen, from.x0, from.y0, to.x0, to.y0);
    EXPECT_EQ(assignedTo(0), second->ids[0]) << "the first drag of an unselected row missed";
    EXPECT_EQ(assignedTo(1), first->ids[0]);
}

namespace {

// The selected collection's trace rows shown in the list, in order.
std::vector<ListItem*> shownTraceRows(ZUIList* l) {
    std::vector<ListItem*> rows;
    for (int i = 0; i < l->items.count; i++)
        if (l->items.vec[i]->userTag == 1 && screentest::shown(l->items.vec[i]->rowPanel)) rows.push_back(l->items.vec[i]);
    return rows;
}

// The wheel over the panel's margin until the panel stops at its end.
void scrollToTheEnd(ScreenHarness& screen) {
    screentest::Rect v = screentest::scrollerView();
    for (int i = 0; i < 200; i++) {
        float before = screentest::scroller()->scrollY;
        screentest::wheel(screen, "wheelbackward", v.x0 + 1, (v.y0 + v.y1) / 2);
        if (screentest::scroller()->scrollY == before) break;
    }
}

}  // namespace

// With the panel at its end, a click on a trace row changes what the sigma box below it shows
// (two lines for a collection, one for a trace); the panel keeps the row under the pointer,
// so a second click there selects the same row, and the first drag of a trace not selected
// yet lands on the observable under the pointer.
TEST_F(ScreenTest, TraceRowsAtThePanelsEndStayUnderThePointer) {
    ASSERT_TRUE(screen.start());
    ASSERT_NO_FATAL_FAILURE(buildObservedAB(screen));
    importFile(screen, "first.txt", threeTraces());
    importFile(screen, "second.txt", threeTraces());
    for (const char* toggle : {"toggleProjectEditor", "toggleModelEditor", "toggleDataFitEditor", "toggleDuvAvoviEditor"})
        if (screen.propI(toggle, "selected", 0)) screentest::clickNamed(screen, toggle);
    if (!screen.propI("repoShowTraces", "selected", 0)) screentest::clickNamed(screen, "repoShowTraces");
    TraceCollection* second = projectData.collections.vec[1];
    ASSERT_EQ(list(screen)->getSelectedListItem()->userItem, (void*)second);
    ASSERT_EQ(shownTraceRows(list(screen)).size(), 3u);
    ASSERT_EQ(screen.propI("stPerTrace", "hidden"), 0) << "a collection's sigma box has its per-trace line";

    // A click on a trace row, then a second one at the same place.
    scrollToTheEnd(screen);
    ListItem* row = shownTraceRows(list(screen))[1];
    void* trace = row->userItem;
    ZUI* source = dragSource(row);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(screentest::inView(source));
    screentest::Rect at = centreOf(source), before = screentest::windowRect(source);
    for (int click = 1; click <= 2; click++) {
        screentest::mouse(screen, "MouseMove", 'L', "U", at.x0, at.y0);
        screentest::mouse(screen, "MouseClick", 'L', "D", at.x0, at.y0);
        screentest::mouse(screen, "MouseClick", 'L', "U", at.x0, at.y0);
        ASSERT_TRUE(screen.settle());
        ASSERT_NE(list(screen)->getSelectedListItem(), nullptr);
        EXPECT_EQ(list(screen)->getSelectedListItem()->userItem, trace) << "click " << click << " selected another row";
        EXPECT_EQ(screen.propI("stPerTrace", "hidden"), 1) << "a trace's sigma box has no per-trace line";
        source = dragSource(rowOf(list(screen), trace));
        EXPECT_FLOAT_EQ(screentest::windowRect(source).y0, before.y0) << "click " << click << " moved the row";
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "/trace_row_click" + std::to_string(click) + ".ppm");
    }

    // The collection selected again, the panel at its end, and a trace not selected dragged
    // at once onto the first observable.
    source = dragSource(rowOf(list(screen), second));
    screentest::clickWidget(screen, source);
    ASSERT_EQ(list(screen)->getSelectedListItem()->userItem, (void*)second);
    scrollToTheEnd(screen);
    ZUI* target = observableTarget(screen, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(screentest::inView(target)) << "the observables and the list do not show together";
    row = shownTraceRows(list(screen))[2];
    KineticTrace* dragged = (KineticTrace*)row->userItem;
    screentest::Rect from = centreOf(dragSource(row)), to = centreOf(target);
    dragByMouse(screen, from.x0, from.y0, to.x0, to.y0);
    int draggedId = -1;
    for (int id : second->ids)
        if (projectData.getTraceFromId(id) == dragged) draggedId = id;
    ASSERT_NE(draggedId, -1);
    EXPECT_EQ(assignedTo(0), draggedId) << "the first drag of an unselected trace at the panel's end missed";
}

// The button that floats the repository's list out of the panel, and docks it back, stays
// under the pointer though the list leaves or joins the panel above its end: a second click
// at the same place docks the list again.
TEST_F(ScreenTest, FloatAndDockKeepTheirButtonUnderThePointer) {
    ASSERT_TRUE(screen.start());
    importFile(screen, "first.txt", threeTraces());
    importFile(screen, "second.txt", threeTraces());
    screen.send("type=Kin_SetProjectOption key=showRepoTraces val=1; type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    scrollToTheEnd(screen);
    ZUI* button = screen.widget("detachRepo");
    ASSERT_TRUE(screentest::bringIntoView(screen, "detachRepo"));
    screentest::Rect before = screentest::windowRect(button);
    struct Step {
        const char* what;
        int floating;
    } steps[] = {{"float", 1}, {"dock", 0}, {"float again", 1}, {"dock again", 0}};
    for (const Step& s : steps) {
        screentest::clickWidget(screen, button);
        EXPECT_EQ(screen.propI("floatingDataRepoDlg", "hidden"), !s.floating) << s.what;
        screentest::Rect r = screentest::windowRect(button);
        EXPECT_FLOAT_EQ(r.y0, before.y0) << s.what << " moved its button";
        EXPECT_FLOAT_EQ(r.x0, before.x0) << s.what << " moved its button";
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "/float_" + std::to_string(&s - steps) + ".ppm");
    }
}

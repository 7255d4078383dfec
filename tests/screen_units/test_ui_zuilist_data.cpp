// The repository list and the assignment of its rows to experiments, on a widget tree of
// their own: kinds and filters, nesting of spectra and their SVD collections, selection by
// row id (a click queued before a rebuild names nothing), the paired SVD vectors, the
// residual weighting, the list height, the small plots' ids, and the series that grows or
// shrinks to the traces dropped on it, with the question about its values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hang_cap.h"
#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "kin_threadpool.h"
#include "kin_util.h"
#include "kin_thread2.h"
#include "../kin/repo_fixture.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zuilist.h"

namespace {

// The queued messages of a type (their texts' keys as tables); the queue is emptied.
struct Queue {
    // Constructing a Queue takes the messages out of the program's queue, so two Queues in one
    // test see separate stretches of it. The tables belong to this object, and a pointer from
    // first() is valid only while it lives.
    std::vector<ZHashTable*> msgs;
    Queue() : msgs(takeQueued()) {}
    ~Queue() { freeAll(msgs); }
    int count(const char* type) const {
        int n = 0;
        for (ZHashTable* m : msgs) n += m->isS("type", type);
        return n;
    }
    // Gives null when no message has the type, which is why the tests assert on the result before
    // they read from it.
    ZHashTable* first(const char* type) const {
        for (ZHashTable* m : msgs)
            if (m->isS("type", type)) return m;
        return nullptr;
    }
    // The titles of the message boxes asked for.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (ZHashTable* m : msgs)
            if (m->isS("type", "zuiDialogOpen")) out.push_back(m->getS("title", ""));
        return out;
    }
};

// The message handled at once by its type's handler (none for an unknown type).
void send(const char* text) {
    // The handlers are called directly and not through the message queue, so the queue is left to
    // the messages they post themselves, which a Queue can then pick up.
    static const std::map<std::string, void (*)(ZHashTable*)> handlers = {
        {"Kin_UpdateProjectDataList", handleKin_UpdateProjectDataList},
        {"Kin_repoFilter", handleKin_repoFilter},
        {"dataItemClick", handleDataItemClick},
        {"Kin_FitNormalizeTypeForTrace", handleKin_FitNormalizeTypeForTrace},
        {"Kin_SVDVectorToggle", handleKin_SVDVectorToggle},
        {"Kin_ShowRawDataFitting", handleKin_ShowRawDataFitting},
        {"Kin_SelectRawDataUsedByActiveExperiment", handleKin_SelectRawDataUsedByActiveExperiment},
        {"Kin_AssignData", handleKin_AssignData},
        {"Kin_AssignConcFromData", handleKin_AssignConcFromData},
    };
    // The text is an argument to "%s" and not the format, so a percent sign in it stays plain
    // text. The table is deleted below as soon as the handler returns.
    ZHashTable* m = zHashTable("%s", text);
    auto h = handlers.find(m->getS("type", ""));
    if (h != handlers.end()) h->second(m);
    delete m;
}

// Gives each test an empty repository, option table and model, no selected experiment, and a list
// named dataList. All but the list are globals shared with the other tests in the process, so they
// are cleared both before and after.
class RepoList : public ZuiRootTest {
  protected:
    ZUIList* list = nullptr;

    void SetUp() override {
        ZuiRootTest::SetUp();
        projectData.clear();
        projectOptions.clear();
        kSystem.clear();
        experimentSelected = -1;
        list = (ZUIList*)place("ZUIList", "dataList", 0, 0, 400, 600);
        place("ZUIPanel", "floatingDataRepoDlg", 0, 0, 10, 10)->putI("hidden", 1);
    }
    void TearDown() override {
        // The rows hold plain pointers to collections and traces in userItem, so the view is taken
        // down while projectData still has them.
        viewDataRemove();
        dropQueued();
        projectData.clear();
        projectOptions.clear();
        kSystem.clear();
        experimentSelected = -1;
        ZuiRootTest::TearDown();
    }

    // A collection of traces with the given series values ("concentration"), or none.
    TraceCollection* addCollection(int traces, const char* source, std::vector<const char*> conc = {}) {
        TraceCollection* c = new TraceCollection;
        projectData.add(c);
        c->properties.putS("source", source);
        for (int i = 0; i < traces; i++) {
            KineticTrace* t = makeTrace({0, 1, 2, 3}, {0, 0.5 + i, 0.7 + i, 0.8 + i});
            t->attributes.putS("name", ("T" + std::to_string(i + 1)).c_str());
            // Traces beyond the end of conc get no concentration key at all, which is different
            // from an empty value.
            if (i < (int)conc.size()) t->attributes.putS("concentration", conc[(size_t)i]);
            c->ids.push_back(projectData.add(t));
        }
        return c;
    }
    // A spectra collection owning an SVD.U and an SVD.Vt collection of two vectors each,
    // as an import of spectra stores them.
    void addSpectraWithSVD(TraceCollection** u, TraceCollection** vt) {
        KineticTrace* s = makeTrace({400, 500}, {0.1, 0.2});
        int sid = projectData.add(s);
        TraceCollection* spectra = new TraceCollection;
        projectData.add(spectra);
        spectra->ids.push_back(sid);
        // Three dimensions make this collection DT_Spectra3d, the kind that brings the filters
        // into play.
        spectra->properties.putI("dimensions", 3);
        spectra->properties.putI("vsWavelength", 1);
        *u = addCollection(2, "SVD.U / x");
        *vt = addCollection(2, "SVD.Vt / x");
        // Both SVD collections name the trace sid, which the spectra collection lists, and this
        // ties them to it. U and Vt also hold each other's collection id, so that the partner of a
        // vector can be found at the same index on the other side.
        for (TraceCollection* c : {*u, *vt}) c->properties.putI("vsWavelenId", sid);
        (*u)->properties.putI("spectralAmplitudesSVD", 1);
        (*u)->properties.putI("idVt", (*vt)->properties.getI("id", 0));
        (*vt)->properties.putI("spectralBasisSVD", 1);
        (*vt)->properties.putI("vsWavelength", 1);
        (*vt)->properties.putI("idU", (*u)->properties.getI("id", 0));
        spectra->properties.putI("idU", (*u)->properties.getI("id", 0));
        spectra->properties.putI("idVt", (*vt)->properties.getI("id", 0));
    }
    // Finds a row by the address of its collection or trace. Null means that the item is not
    // listed, which the tests use to check filtering.
    ListItem* rowOf(void* item) {
        for (int i = 0; i < list->items.count; i++)
            if (list->items.vec[i]->userItem == item) return list->items.vec[i];
        return nullptr;
    }
    // Sends only the message and leaves the list's own selection alone. The generation is passed
    // in separately, so that a test can choose which build of the list the click belongs to.
    void click(ListItem* row, int generation) {
        std::string text = "type=dataItemClick listItem=" + std::to_string(row->itemId) +
                           " listGeneration=" + std::to_string(generation);
        send(text.c_str());
    }
};

// The start of the source text decides first: "Reconstructed" is a fit even with 3 dimensions,
// while "the Postulated" does not begin with the word and stays plain data. After that, either 3
// dimensions or a vsWavelenId is enough for DT_Spectra3d, as "SVD.U / file" shows with 0
// dimensions.
TEST_F(RepoList, KindsOfCollections) {
    struct Case {
        const char* source;
        int dimensions;
        int vsWavelenId;  // -99: key absent
        int kind;
    } cases[] = {
        {"Postulated spectra", 0, -99, DT_SpectraFits}, {"Reconstructed", 3, 7, DT_SpectraFits},
        {"SpectraFit 2", 0, -99, DT_SpectraFits},       {"SVDModel", 0, 5, DT_SpectraFits},
        {"file.txt", 3, -99, DT_Spectra3d},             {"SVD.U / file", 0, 4, DT_Spectra3d},
        {"file.txt", 0, -99, DT_Data2d},                {"the Postulated", 0, -99, DT_Data2d},
    };
    for (const Case& k : cases) {
        // The collection is never added to the repository, so its kind must come from its
        // properties alone.
        TraceCollection c;
        c.properties.putS("source", k.source);
        c.properties.putI("dimensions", k.dimensions);
        if (k.vsWavelenId != -99) c.properties.putI("vsWavelenId", k.vsWavelenId);
        EXPECT_EQ(getDataTypeForTraceCollection(&c), k.kind) << k.source << " " << k.dimensions;
    }
}

TEST_F(RepoList, FiltersApplyOnlyWithSpectraAndRefuseUnknownKinds) {
    addCollection(2, "a.txt");
    projectOptions.putI("repoShowData2d", 0);
    viewDataCreate(0);
    // One row for the collection and one for each of its two traces, although the option has just
    // switched plain data off.
    EXPECT_EQ(list->items.count, 3) << "without spectra every collection is listed";
    TraceCollection *u = nullptr, *vt = nullptr;
    addSpectraWithSVD(&u, &vt);
    viewDataCreate(0);
    EXPECT_EQ(rowOf(projectData.collections.vec[0]), nullptr) << "plain data filtered out";
    ASSERT_NE(rowOf(u), nullptr);
    // The spectra collection: no trace rows, its SVD collections under it, their vectors under them.
    ListItem* spectraRow = rowOf(projectData.collections.vec[1]);
    ASSERT_NE(spectraRow, nullptr);
    EXPECT_EQ(rowOf(u)->parentId, spectraRow->itemId);
    EXPECT_EQ(rowOf(vt)->parentId, spectraRow->itemId);
    EXPECT_EQ(rowOf(projectData.getTraceFromId(u->ids[1]))->parentId, rowOf(u)->itemId);
    EXPECT_EQ(rowOf(projectData.getTraceFromId(projectData.collections.vec[1]->ids[0])), nullptr);
    // Emptied first, so that the first ZUISet found below comes from updateListFilterUI and not
    // from building the list.
    dropQueued();
    updateListFilterUI();
    Queue shown;
    ASSERT_NE(shown.first("ZUISet"), nullptr);
    EXPECT_EQ(shown.first("ZUISet")->getI("val", -1), 0) << "filters shown with spectra";

    // Kinds outside the table and garbled values leave the options alone.
    for (const char* bad : {"type=Kin_repoFilter datatype=4 show=1", "type=Kin_repoFilter datatype=-1 show=1",
                            "type=Kin_repoFilter datatype=x show=1", "type=Kin_repoFilter show=1"}) {
        // Kind 0 is valid, so "datatype=x" or a missing datatype must not be read as 0: with
        // show=1 that would turn repoShowData2d from 0 to 1. The other options must not even come
        // into being, hence has() below.
        send(bad);
        EXPECT_EQ(projectOptions.getI("repoShowData2d", -1), 0) << bad;
        for (int k = 1; k < kDataTypeCount; k++) EXPECT_FALSE(projectOptions.has(dataRepositoryFilterNames[k])) << bad;
    }
    // No viewDataCreate follows, yet the plain collection has its row again below, so the handler
    // rebuilds the list itself.
    send("type=Kin_repoFilter datatype=0 show=1");
    EXPECT_EQ(projectOptions.getI("repoShowData2d", -1), 1);
    EXPECT_NE(rowOf(projectData.collections.vec[0]), nullptr);
}

TEST_F(RepoList, ClickSelectsByIdAndAClickFromBeforeARebuildNamesNothing) {
    TraceCollection* a = addCollection(3, "a.txt");
    TraceCollection* b = addCollection(2, "b.txt");
    viewDataCreate(0);
    EXPECT_EQ(a->properties.getI("highlight", 0), 1) << "nothing selected: the first collection";
    KineticTrace* t = projectData.getTraceFromId(b->ids[1]);
    int generation = list->generation;
    ListItem* traceRow = rowOf(t);
    ASSERT_NE(traceRow, nullptr);
    // Kept as a number together with the generation, because the row object belongs to a list that
    // is about to be rebuilt.
    int staleId = traceRow->itemId;
    list->setSelectedListItem(traceRow, 0);
    click(traceRow, generation);
    EXPECT_EQ(b->properties.getI("highlight", 0), 1);
    // The default of -1 shows that the key is present with the value 0, not merely missing.
    EXPECT_EQ(a->properties.getI("highlight", -1), 0);
    // The two defaults differ, so two missing ids could not pass as equal.
    EXPECT_EQ(b->properties.getI("highlightTraceId", -1), t->attributes.getI("id", -2));

    // The repository changes and the list is rebuilt: the old row id now names another row
    // of a new generation, and the queued click must select nothing.
    projectData.del(b, 1);
    send("type=Kin_UpdateProjectDataList");
    // Set by hand to give a known state after the rebuild; a stale click that was still obeyed
    // could then be noticed by the change.
    a->properties.putI("highlight", 1);
    std::string stale = "type=dataItemClick listItem=" + std::to_string(staleId) +
                        " listGeneration=" + std::to_string(generation);
    send(stale.c_str());
    EXPECT_EQ(a->properties.getI("highlight", 0), 1);
    // The first id is 2 to the 47th, which does not fit an int and would become 0 if cut to 32
    // bits. The others are a negative id, an id of 99 with generation 0, and no id at all.
    for (const char* forged : {"type=dataItemClick listItem=140737488355328", "type=dataItemClick listItem=-1",
                               "type=dataItemClick listItem=99 listGeneration=0", "type=dataItemClick"}) {
        send(forged);
        EXPECT_EQ(a->properties.getI("highlight", 0), 1) << forged;
    }
    // A current click still works.
    ListItem* row = rowOf(projectData.getTraceFromId(a->ids[0]));
    ASSERT_NE(row, nullptr);
    click(row, list->generation);
    EXPECT_EQ(a->properties.getI("highlightTraceId", -1), a->ids[0]);
}

TEST_F(RepoList, UncheckingAnAmplitudeClearsItsBasisSpectrum) {
    TraceCollection *u = nullptr, *vt = nullptr;
    addSpectraWithSVD(&u, &vt);
    viewDataCreate(0);
    KineticTrace* u2 = projectData.getTraceFromId(u->ids[1]);
    KineticTrace* vt2 = projectData.getTraceFromId(vt->ids[1]);
    KineticTrace* vt1 = projectData.getTraceFromId(vt->ids[0]);
    // The flag reads 1 before anything is toggled, so the 0 found later is a change made by the
    // message.
    ASSERT_EQ(vt2->attributes.getI("plot", 0), 1);
    ZUI* box = ZUIList::getCheckBox(list, rowOf(u2));
    ASSERT_NE(box, nullptr);
    // The box carries its own message text: the id of the collection, the vector's position in it,
    // and the new value.
    EXPECT_NE(std::string(box->getS("sendMsgOnUnselect", "")).find("type=Kin_SVDVectorToggle parentId=" +
                                                                     std::to_string(u->properties.getI("id", 0)) +
                                                                     " index=1 val=0"),
              std::string::npos);
    *u2->attributes.touchI("plot") = 0;  // what the bound box writes
    std::string toggle = "type=Kin_SVDVectorToggle parentId=" + std::to_string(u->properties.getI("id", 0)) + " index=1 val=0";
    send(toggle.c_str());
    EXPECT_EQ(vt2->attributes.getI("plot", -1), 0);
    // Only index 1 was named, so the first basis vector keeps its flag.
    EXPECT_EQ(vt1->attributes.getI("plot", -1), 1);
    // The box of Vt2 shows the flag it is bound to, which was written in place.
    ZUI* vtBox = ZUIList::getCheckBox(list, rowOf(vt2));
    ASSERT_NE(vtBox, nullptr);
    EXPECT_EQ(*(int*)vtBox->getp("selectedPtr"), 0);
    // And back, from the basis side.
    toggle = "type=Kin_SVDVectorToggle parentId=" + std::to_string(vt->properties.getI("id", 0)) + " index=1 val=1";
    // The message acts on the partner of the vector it names: with Vt as parent and index 1, it is
    // the second vector of U that is set.
    send(toggle.c_str());
    EXPECT_EQ(u2->attributes.getI("plot", -1), 1);
    send("type=Kin_SVDVectorToggle parentId=12345 index=0 val=0");  // no such collection: nothing
}

TEST_F(RepoList, WeightingOfACollectionChangesOnlyTracesThatDiffer) {
    TraceCollection* c = addCollection(3, "a.txt");
    // One of the three traces already has the weighting that is about to be sent, so only two are
    // left to change.
    projectData.getTraceFromId(c->ids[1])->attributes.putI("sigmaNormalizeTypeForFit", 1);
    viewDataCreate(0);
    // The message carries no collection id, so the handler goes by the row selected in the list.
    list->setSelectedListItem(rowOf(c), 0);
    dropQueued();
    send("type=Kin_FitNormalizeTypeForTrace ntype=1");
    Queue q;
    // Three traces less the one already at 1 leave two changes, each with one message of both
    // types.
    EXPECT_EQ(q.count("Kin_UpdateChi2Computation"), 2);
    EXPECT_EQ(q.count("Kin_ModelDirty"), 2);
    for (int id : c->ids) EXPECT_EQ(projectData.getTraceFromId(id)->attributes.getI("sigmaNormalizeTypeForFit", 0), 1);
    // A type of 9 is refused, and the traces keep the 1 they were given before.
    send("type=Kin_FitNormalizeTypeForTrace ntype=9");
    for (int id : c->ids) EXPECT_EQ(projectData.getTraceFromId(id)->attributes.getI("sigmaNormalizeTypeForFit", 0), 1);
}

TEST_F(RepoList, ListIsHeldAt400WhenMoreThanTenRowsShow) {
    // Eight collections with one trace each hold 16 items, yet the height stays free, so the
    // traces do not count towards the ten. Three more collections make eleven, which passes the
    // limit.
    for (int i = 0; i < 8; i++) addCollection(1, "x.txt");
    viewDataCreate(0);
    EXPECT_FALSE(list->has("layout_forceH"));
    for (int i = 0; i < 3; i++) addCollection(1, "x.txt");
    viewDataCreate(0);
    EXPECT_EQ(list->getI("layout_forceH", 0), 400);
}

// What the selection enables: a 3-D collection cannot be edited or fitted as traces, an
// SVD basis can be self-modelled.
TEST_F(RepoList, ButtonsFollowTheSelectedKind) {
    TraceCollection *u = nullptr, *vt = nullptr;
    addSpectraWithSVD(&u, &vt);
    viewDataCreate(0);
    // Reads the last "disabled" value sent to a widget, or -1 when no such message was queued for
    // it.
    auto disabled = [](const Queue& q, const char* widget) {
        int v = -1;
        for (ZHashTable* m : q.msgs)
            if (m->isS("type", "ZUISet") && m->isS("key", "disabled") && m->isS("toZUI", widget)) v = m->getI("val", -1);
        return v;
    };
    list->setSelectedListItem(rowOf(projectData.collections.vec[0]), 0);
    dropQueued();
    updateViewDataButtons();
    Queue spectra;
    EXPECT_EQ(disabled(spectra, "repoEdit"), 1);
    EXPECT_EQ(disabled(spectra, "repoFit"), 1);
    EXPECT_EQ(disabled(spectra, "repoSVDSelfModel"), 1);
    list->setSelectedListItem(rowOf(vt), 0);
    updateViewDataButtons();
    // The first Queue has already emptied the program's queue, so this one holds only what
    // followed the second selection.
    Queue basis;
    EXPECT_EQ(disabled(basis, "repoSVDSelfModel"), 0);
    // The -1 is the lambda's starting value: with the basis selected, no "disabled" message goes
    // to repoEdit at all.
    EXPECT_EQ(disabled(basis, "repoEdit"), -1);
}

// The raw-data fitting panel opens and closes from "aFit"; closing forgets the fit.
TEST_F(RepoList, RawDataFittingPanelTogglesAndClears) {
    ZUI* panel = place("ZUIPanel", "rawDataFittingPanel", 0, 0, 100, 100);
    panel->putI("hidden", 1);
    ZUI* button = place("ZUIButton", "repoFit", 0, 0, 40, 20);
    ZUI* results = place("ZUIPanel", "rd_fitResultsContainer_analytic", 0, 0, 40, 20, panel);
    send("type=Kin_ShowRawDataFitting toggle=1");
    EXPECT_EQ(panel->hidden, 0);
    EXPECT_STREQ(button->getS("text", ""), "Back");
    // Gives the results container a child, so that its removal on closing can be seen in
    // childCount.
    place("ZUIText", "oldResult", 0, 0, 10, 10, results);
    send("type=Kin_ShowRawDataFitting toggle=1");
    EXPECT_EQ(panel->hidden, 1);
    EXPECT_STREQ(button->getS("text", ""), "aFit");
    EXPECT_EQ(results->childCount(), 0);
    // Unlike toggle, which flips whatever state it finds, set names the state wanted, 1 for open
    // and 0 for closed.
    send("type=Kin_ShowRawDataFitting set=1");
    EXPECT_EQ(panel->hidden, 0);
    send("type=Kin_ShowRawDataFitting set=0");
    EXPECT_EQ(panel->hidden, 1);
}

// Ids beyond 16 bits: a trace of id 65538 and one of id 2 in one collection each have
// their own small plot.
TEST_F(RepoList, SmallPlotsNameEveryTraceIdInFull) {
    TraceCollection* c = addCollection(1, "a.txt");
    // The next id given out becomes 65536 + 2, whose lower 16 bits are 2, so a cut-off id would be
    // mistaken for that of the other trace.
    projectData.nextId = 65538;
    KineticTrace* far = makeTrace({0, 1}, {1, 2});
    c->ids.push_back(projectData.add(far));
    ASSERT_EQ(far->attributes.getI("id", 0), 65538);
    viewDataCreate(0);
    std::vector<int> traceIds;
    // User ids start at 1 and run without gaps. The bound of 10 only ends the loop should the
    // lookup never fail.
    for (int userid = 1; userid < 10; userid++) {
        int collectionId = -1, traceId = -1;
        if (!dataListIconLookup(userid, collectionId, traceId)) break;
        EXPECT_EQ(collectionId, c->properties.getI("id", 0));
        traceIds.push_back(traceId);
    }
    // The collection's own plot comes first with the trace id -1, followed by one plot per trace
    // in the order of ids.
    EXPECT_EQ(traceIds, (std::vector<int>{-1, c->ids[0], 65538}));
    int a = 0, b = 0;
    EXPECT_EQ(dataListIconLookup(0, a, b), 0);
    // Three plots use the user ids 1 to 3, so 0 and 4 lie just outside on either side.
    EXPECT_EQ(dataListIconLookup(4, a, b), 0);
}

// ---------------------------------------------------------------------------
// Assigning data
// ---------------------------------------------------------------------------

class Assign : public RepoList {
  protected:
    // Points to an experiment held by kSystem. A test that calls kSystem.clear() has to create a
    // new one and set this again before using it.
    KineticExperiment* master = nullptr;

    void SetUp() override {
        RepoList::SetUp();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        master = kSystem.newExperiment();
        master->observableInstructions.add(strdup("B"));
        // The step lasts 3, the last time in the traces that addCollection makes.
        master->mixstepSetDuration(0, 3);
        experimentSelected = 0;
    }
    // A concentration series of members on the data mixing step, A = 1, 2, 3 ...
    void makeSeries(int members) {
        master->mixstepDomain = 0;
        master->reagentIndexForSeries = 0;
        master->mixstepIndexForSeries = 0;
        master->viewInfo.putI("seriesType", 0);
        // Starts at 1 because master is itself the first member, so members = 1 adds none and
        // leaves a series of one.
        for (int k = 1; k < members; k++) kSystem.addSeriesExperiment(0, 0, 0, 0);
        // The parameters are allocated once all members exist, because the loop below writes a
        // value for each. It uses k as an experiment index, which holds since master is experiment
        // 0 and the model has no others. Three members get A = 1, 2 and 3.
        kSystem.allocParameterInfo(nullptr);
        for (int k = 0; k < members; k++) kSystem.paramSetIC(k, 0, 1.0 + k);
        kSystem.compile();
        renameExperiments(kSystem);
    }
    int members() {
        v2::ZTLVec<KineticExperiment*> s;
        // getSeries fills s and returns the number of members; only the number is wanted here.
        return master->getSeries(s, 0);
    }
    // Rebuilds the list and returns the text that assigns the collection's row to observable 0 of
    // experiment 0. The text holds the row id and the generation of this build, so it stands only
    // until the next rebuild.
    std::string assignText(TraceCollection* c) {
        viewDataCreate(0);
        ListItem* row = rowOf(c);
        EXPECT_NE(row, nullptr);
        dropQueued();
        return "type=Kin_AssignData experimentIndex=0 observableIndex=0 listitem=" + std::to_string(row->itemId) +
               " listGeneration=" + std::to_string(list->generation);
    }
    // Gives the trace id of the first data reference on the first mixing step, or -1 when the list
    // is empty or its first slot is null.
    int refOf(KineticExperiment* e) {
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
        auto& refs = te->mixsteps[0].dataRefs;
        return refs.count > 0 && refs.vec[0] ? refs.vec[0]->dataId : -1;
    }
};

TEST_F(Assign, ThreeTracesOnOneMemberMakeThreeAndTwoOnFourMakeTwo) {
    makeSeries(1);
    TraceCollection* c = addCollection(3, "a.txt", {"1", "2", "3"});
    send(assignText(c).c_str());
    ASSERT_EQ(members(), 3);
    v2::ZTLVec<KineticExperiment*> s;
    master->getSeries(s, 0);
    // Traces go to members in order: trace k of the collection lands on member k of the series.
    for (int k = 0; k < 3; k++) EXPECT_EQ(refOf(s[(size_t)k]), c->ids[(size_t)k]) << k;
    EXPECT_EQ(attributeText(s[1]->viewInfo, "name", ""), "Experiment 1b");
    Queue q;
    // One rebuild is asked for the whole drop, not one for each of the two members added.
    EXPECT_EQ(q.count("Kin_ExpViewRebuild"), 1);
    ASSERT_NE(q.first("Kin_ModelDirty"), nullptr);
    EXPECT_EQ(q.first("Kin_ModelDirty")->getI("exp", -9), 0);

    // The second half starts from an empty model and repository. The old master went with the
    // model, so it is made anew.
    kSystem.clear();
    projectData.clear();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    master = kSystem.newExperiment();
    master->observableInstructions.add(strdup("B"));
    makeSeries(4);
    TraceCollection* two = addCollection(2, "b.txt", {"1", "2"});
    int before = kSystem.experiments.count;
    send(assignText(two).c_str());
    EXPECT_EQ(before, 4);
    EXPECT_EQ(members(), 2);
    // The two surplus members are gone from the model as well, not just taken out of the series.
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(master->viewInfo.getI("seriesType", -1), 0);
    master->getSeries(s, 0);
    EXPECT_EQ(refOf(s[1]), two->ids[1]);
}

// makeSeries is not called, so the experiment has no series that could grow to three, and the drop
// must leave both the model and the data reference as they were.
TEST_F(Assign, ManyTracesOnAnExperimentWithoutSeriesAreRefused) {
    TraceCollection* c = addCollection(3, "a.txt");
    send(assignText(c).c_str());
    Queue q;
    EXPECT_EQ(q.boxes(), (std::vector<std::string>{"Data Assignment Error"}));
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(refOf(master), -1);
}

TEST_F(Assign, SeriesValuesThatDifferAskWhetherToTakeTheData) {
    // makeSeries gives the second member A = 2. A value of 2.001 differs enough to ask, 2.000001
    // does not, "2.5e0" is read as the number 2.5, and "n/a" is no number, so there is nothing to
    // compare.
    struct Case {
        const char* second;
        int asked;
    } cases[] = {{"2.001", 1}, {"2.000001", 0}, {"2.5e0", 1}, {"n/a", 0}};
    for (const Case& k : cases) {
        kSystem.clear();
        projectData.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        master = kSystem.newExperiment();
        master->observableInstructions.add(strdup("B"));
        makeSeries(3);
        TraceCollection* c = addCollection(3, "a.txt", {"1", k.second, "3"});
        send(assignText(c).c_str());
        Queue q;
        std::vector<std::string> expected;
        if (k.asked) expected.push_back("Assign reagent concentrations?");
        EXPECT_EQ(q.boxes(), expected) << k.second;
        if (!k.asked) continue;
        ZHashTable* box = q.first("zuiDialogOpen");
        EXPECT_STREQ(box->getS("dlgOKText", ""), "Yes");
        EXPECT_STREQ(box->getS("dlgCancelText", ""), "No");
        std::string yes = box->getS("okMsg", "");
        // The question carries the ids of the experiment and the collection, so both are looked up
        // when the answer arrives and no pointer has to outlive the dialog.
        EXPECT_NE(yes.find("type=Kin_AssignConcFromData expId=" + std::to_string(master->id) +
                           " dataId=" + std::to_string(c->properties.getI("id", 0))),
                  std::string::npos);
        // The answer: the series editor gets the values in member order, text unchanged.
        std::string answer = "type=Kin_AssignConcFromData expId=" + std::to_string(master->id) +
                             " dataId=" + std::to_string(c->properties.getI("id", 0));
        send(answer.c_str());
        Queue edit;
        ZHashTable* m = edit.first("Kin_InitialConcSeriesEdit");
        ASSERT_NE(m, nullptr);
        // The editor's message names the experiment by its index, 0, while the answer above named
        // it by its id.
        EXPECT_EQ(m->getI("exp", -1), 0);
        EXPECT_EQ(m->getI("seriesType", -1), 0);
        EXPECT_EQ(m->getI("which", -1), 0);
        EXPECT_EQ(m->getI("seriesCount", -1), 3);
        EXPECT_STREQ(m->getS("val0", ""), "1");
        // The values pass as text: "2.5e0" must arrive in that spelling and not as 2.5.
        EXPECT_STREQ(m->getS("val1", ""), k.second);
        EXPECT_STREQ(m->getS("val2", ""), "3");
    }
    // Neither id exists, so the answer ends in an error box.
    send("type=Kin_AssignConcFromData expId=999 dataId=999");
    Queue failed;
    EXPECT_EQ(failed.boxes(), (std::vector<std::string>{"Operation Failed"}));
}

// The selected experiment's first data reference selects its collection in the list.
TEST_F(Assign, DataUsedByTheSelectedExperimentIsSelected) {
    addCollection(1, "a.txt");
    TraceCollection* b = addCollection(2, "b.txt");
    // The reference names the second trace of b, yet it is the collection's row that has to be
    // selected in the end. Collection a stands first in the list, so b cannot be selected merely
    // by default.
    dynamic_cast<TevrolExperiment*>(master)->mixstepDataRefsSet(projectData.getTraceFromId(b->ids[1]), 0, -1, nullptr);
    viewDataCreate(0);
    EXPECT_EQ(b->properties.getI("highlight", 0), 0);
    send("type=Kin_SelectRawDataUsedByActiveExperiment");
    EXPECT_EQ(b->properties.getI("highlight", 0), 1);
    ASSERT_NE(list->getSelectedListItem(), nullptr);
    EXPECT_EQ(list->getSelectedListItem()->userItem, (void*)b);
}

// A value with quotes and separators from a data file stays one value.
TEST_F(Assign, SeriesValueTextCannotAddKeys) {
    makeSeries(2);
    // If the quote in this value ended it after the 2, the rest would be read as keys of its own:
    // which would become 7 and the type Kin_Quit. The checks below look for both.
    TraceCollection* c = addCollection(2, "a.txt", {"1", "2' which=7; type=Kin_Quit x='"});
    std::string answer = "type=Kin_AssignConcFromData expId=" + std::to_string(master->id) +
                         " dataId=" + std::to_string(c->properties.getI("id", 0));
    send(answer.c_str());
    Queue q;
    EXPECT_EQ(q.count("Kin_Quit"), 0);
    ZHashTable* m = q.first("Kin_InitialConcSeriesEdit");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getI("which", -1), 0);
    EXPECT_STREQ(m->getS("val1", ""), "2' which=7; type=Kin_Quit x='");
}

TEST_F(Assign, SpectraGoToThePlainObservablesAndStaleRowsToNothing) {
    // With B from SetUp this makes two observables for three spectra, so the third spectrum finds
    // no place and its key must be absent.
    master->observableInstructions.add(strdup("A"));
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    TraceCollection* c = addCollection(3, "spectra.txt");
    c->properties.putI("vsWavelength", 1);
    std::string text = assignText(c);
    send(text.c_str());
    EXPECT_EQ(master->viewInfo.getI("observableSpectraId0", -1), c->ids[0]);
    EXPECT_EQ(master->viewInfo.getI("observableSpectraId1", -1), c->ids[1]);
    EXPECT_FALSE(master->viewInfo.has("observableSpectraId2"));
    EXPECT_EQ(master->viewInfo.getI("hasObservableSpectra", 0), 1);

    // After a rebuild the same text names a row of an old list: nothing is assigned.
    TraceCollection* plain = addCollection(1, "p.txt");
    ListItem* row = rowOf(plain);
    EXPECT_EQ(row, nullptr) << "not listed before the rebuild";
    viewDataCreate(0);
    send(text.c_str());
    EXPECT_EQ(refOf(master), -1);
    // A wrong observable slot is refused.
    std::string bad = "type=Kin_AssignData experimentIndex=0 observableIndex=5 listitem=" +
                      std::to_string(rowOf(plain)->itemId) + " listGeneration=" + std::to_string(list->generation);
    send(bad.c_str());
    EXPECT_EQ(refOf(master), -1);
    std::string good = "type=Kin_AssignData experimentIndex=0 observableIndex=0 listitem=" +
                       std::to_string(rowOf(plain)->itemId) + " listGeneration=" + std::to_string(list->generation);
    send(good.c_str());
    EXPECT_EQ(refOf(master), plain->ids[0]);
}

// Workers simulate the model while a drop resizes its series again and again: the rebuild
// holds the structure mutex, so ThreadSanitizer sees no race.
TEST_F(Assign, SeriesRebuildWhileThreadsSimulate) {
    ThreadPool pool;
    pool.alloc(2);
    // The global points to a local object, so it has to be set back to null before the test
    // returns.
    g_pThreadPool = &pool;
    makeSeries(2);
    TraceCollection* three = addCollection(3, "a.txt", {"1", "2", "3"});
    TraceCollection* two = addCollection(2, "b.txt", {"1", "2"});
    for (int round = 0; round < 6; round++) {
        {
            // The lock covers only the marking and is released at the end of the block, before the
            // request and the assignment. Marking every experiment gives the workers something to
            // simulate in each round.
            PMutexLock lock(kSystem.simulationStateMutex);
            for (int i = 0; i < kSystem.experiments.count; i++) kSystem.experiments.vec[i]->simState = SIM_NEEDS;
        }
        TP_REQUEST_simulate(&kSystem);
        // Even rounds grow the series to three members and odd rounds shrink it to two. Nothing
        // waits for the workers in between, so the rebuild can overlap with their simulation.
        assignDataToExperimentObservableSeries(round % 2 ? two : three, master, 0, 0);
        dropQueued();
        EXPECT_EQ(members(), round % 2 ? 2 : 3);
    }
    // The wait has an end, so workers that never finish show up as a failed check on busy() and
    // not as a test that hangs.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangSeconds);
    auto busy = [&] {
        // The task list is locked while it is counted, because the workers may still be changing
        // it.
        pool.lockTaskList();
        int n = pool.taskCount(nullptr, nullptr, nullptr);
        pool.unlockTaskList();
        return n;
    };
    while (busy() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(busy(), 0);
    pool.free();
    g_pThreadPool = nullptr;
}

}  // namespace

// The repository commands on a widget tree of their own: the related data of a row, delete
// (at once when nothing uses the data, after a question with the reference count when
// experiments do, with the selection moving on), SVD data deleted while a fit runs refused,
// sigmas of analytic fits stored on the analysed traces, the list docked and floating,
// the observable labels, and the collection written for re-import or export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_datarepo.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_util.h"
#include "../kin/python_fixture.h"
#include "read_all.h"
#include "../kin/repo_fixture.h"
#include "scratch_folder.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zui.h"
#include "zuilist.h"

namespace {

// The queued messages, the queue left empty.
struct Queue {
    // Owned by this object and freed by its destructor, so a pointer from first() or box() must
    // not outlive the Queue. The messages are taken at construction: a Queue declared before a
    // command runs would miss what that command queues.
    std::vector<ZHashTable*> msgs;
    Queue() : msgs(takeQueued()) {}
    ~Queue() { freeAll(msgs); }
    ZHashTable* first(const char* type) const {
        for (ZHashTable* m : msgs)
            if (m->isS("type", type)) return m;
        return nullptr;
    }
    int count(const char* type) const {
        int n = 0;
        for (ZHashTable* m : msgs) n += m->isS("type", type);
        return n;
    }
    // Matches type and title together, so a dialog with another title does not count. The result
    // is null when none was queued, and tests that read its fields assert on it first.
    ZHashTable* box(const char* title) const {
        for (ZHashTable* m : msgs)
            if (m->isS("type", "zuiDialogOpen") && m->isS("title", title)) return m;
        return nullptr;
    }
};

// The text goes through "%s", so a percent sign in a path is not taken as a format. The handler
// does not take the message over; it is deleted here after the call.
void run(void (*handler)(ZHashTable*), const char* text) {
    ZHashTable* m = zHashTable("%s", text);
    handler(m);
    delete m;
}

// Drives the real handlers against the global projectData, kSystem, repoSystem and repoFit, with a
// list named "dataList" placed in the widget tree. Because those globals outlive a test, both
// SetUp and TearDown reset the project data and the model.
class RepoCommands : public ZuiRootTest {
  protected:
    ZUIList* list = nullptr;
    ScratchFolder dir;

    void SetUp() override {
        ZuiRootTest::SetUp();
        projectData.clear();
        projectOptions.clear();
        modelClear(1);
        experimentSelected = -1;
        list = (ZUIList*)place("ZUIList", "dataList", 0, 0, 400, 600);
    }
    void TearDown() override {
        // The rows keep raw pointers to collections and traces in userItem, so they go before
        // projectData.clear() frees what they point to.
        viewDataRemove();
        dropQueued();
        // globalFit is a global, so a busy flag left at 1 would carry over and could make a later
        // test's delete be refused.
        globalFit.busy = 0;
        repoSystem.clear();
        modelClear(1);
        modelValid = 0;
        projectData.clear();
        projectOptions.clear();
        experimentSelected = -1;
        ZuiRootTest::TearDown();
    }

    // Makes traces named T1, T2 and so on, each with four points. The index shifts all values but
    // the first: T1 holds 0, 0.5, 0.7, 0.8 and T2 holds 0, 1.5, 1.7, 1.8. The export tests look
    // for T1's 0.5 in the written text.
    TraceCollection* addCollection(int traces, const char* source) {
        TraceCollection* c = new TraceCollection;
        projectData.add(c);
        c->properties.putS("source", source);
        for (int i = 0; i < traces; i++) {
            KineticTrace* t = makeTrace({0, 1, 2, 3}, {0, 0.5 + i, 0.7 + i, 0.8 + i});
            t->attributes.putS("name", ("T" + std::to_string(i + 1)).c_str());
            c->ids.push_back(projectData.add(t));
        }
        return c;
    }
    // Spectra (a 3-D collection of one trace) with their SVD.U and SVD.Vt collections.
    TraceCollection* addSpectraWithSVD(TraceCollection** u, TraceCollection** vt) {
        // The trace is added by itself first because its id, not the id of the collection, is what
        // the SVD collections store in vsWavelenId.
        int sid = projectData.add(makeTrace({400, 500}, {0.1, 0.2}));
        TraceCollection* spectra = new TraceCollection;
        projectData.add(spectra);
        spectra->ids.push_back(sid);
        spectra->properties.putI("dimensions", 3);
        spectra->properties.putI("vsWavelength", 1);
        *u = addCollection(2, "SVD.U / x");
        *vt = addCollection(2, "SVD.Vt / x");
        // The links run by id in several directions: U and Vt name the spectrum trace, Vt names U,
        // and the spectra name both U and Vt. With them the whole group can be found from any of
        // its three rows, which RelatedDataOfARow checks.
        for (TraceCollection* c : {*u, *vt}) c->properties.putI("vsWavelenId", sid);
        (*u)->properties.putI("spectralAmplitudesSVD", 1);
        (*vt)->properties.putI("spectralBasisSVD", 1);
        (*vt)->properties.putI("idU", (*u)->properties.getI("id", 0));
        spectra->properties.putI("idU", (*u)->properties.getI("id", 0));
        spectra->properties.putI("idVt", (*vt)->properties.getI("id", 0));
        return spectra;
    }
    // Compares by address, so the item may be a collection or a trace. The result is null when the
    // list has no row for it, for instance before viewDataCreate() has run.
    ListItem* rowOf(void* item) {
        for (int i = 0; i < list->items.count; i++)
            if (list->items.vec[i]->userItem == item) return list->items.vec[i];
        return nullptr;
    }
    // The rows are built before the selection is made in them. Whatever this queues is dropped, so
    // a Queue taken later holds just the messages of the command under test.
    void select(TraceCollection* c) {
        viewDataCreate(0);
        setSelectedCollection(c, 1);
        dropQueued();
    }
    // "A = B" with n masters observing B.
    void model(int n) {
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        for (int i = 0; i < n; i++) kSystem.newExperiment()->observableInstructions.add(strdup("B"));
        // Comes after the experiments are added, because the parameters include values per
        // experiment, such as initial concentrations. Compiling follows once they are allocated.
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        renameExperiments(kSystem);
        modelValid = 1;
    }
    // Gives null if the experiment is of another class, and the callers use the result without a
    // check.
    TevrolExperiment* exp(int i) { return dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]); }
    // Attaches the trace to observable 0 of experiment i, which is what makes the trace count as
    // referenced when it is to be deleted.
    void refer(int i, int traceId) { exp(i)->mixstepDataRefsSet(projectData.getTraceFromId(traceId), 0, -1, nullptr); }
    // Returns an id rather than the collection, so a test can compare it with an id noted before a
    // delete instead of with a pointer that may be gone. It is -1 when nothing is selected.
    int selectedId() {
        TraceCollection* c = getSelectedTraceCollection();
        return c ? c->properties.getI("id", -1) : -1;
    }
};

}  // namespace

TEST_F(RepoCommands, RelatedDataOfARow) {
    TraceCollection* plain = addCollection(2, "a.txt");
    TraceCollection *u = nullptr, *vt = nullptr;
    TraceCollection* spectra = addSpectraWithSVD(&u, &vt);
    TraceCollection* fit = addCollection(1, "SpectraFit 1");
    fit->properties.putI("spectraFitResults", 1);
    TraceCollection* part = addCollection(2, "SpectraFit components");
    part->properties.putI("spectraFitId", fit->properties.getI("id", 0));
    // Traces get rows of their own with this option, and the second case looks one up. It has to
    // be set before viewDataCreate() builds the rows.
    projectOptions.putI("showRepoTraces", 1);
    viewDataCreate(0);

    // Joins the trace ids in the order the collections are given. That order matters, since the
    // comparison below is between vectors: for the SVD group it is the spectrum, then U's two
    // traces, then Vt's two, five ids in all.
    auto idsOf = [](std::vector<TraceCollection*> cs) {
        std::vector<int> out;
        for (TraceCollection* c : cs)
            for (size_t i = 0; i < c->ids.size(); i++) out.push_back(c->ids[i]);
        return out;
    };
    struct Case {
        void* item;
        int kind;
        std::vector<int> ids;
    } cases[] = {
        {plain, RT_Plain, idsOf({plain})},
        {projectData.getTraceFromId(plain->ids[1]), RT_Plain, {plain->ids[1]}},
        {spectra, RT_SVD, idsOf({spectra, u, vt})},
        {u, RT_SVD, idsOf({spectra, u, vt})},
        {vt, RT_SVD, idsOf({spectra, u, vt})},
        {fit, RT_SpectraFit, idsOf({fit, part})},
        {part, RT_SpectraFit, idsOf({fit, part})},
    };
    // A collection's row yields its whole group, whichever member was picked, while the row of a
    // single trace yields that one id. The kind of the group comes back as the return value.
    for (const Case& k : cases) {
        ListItem* row = rowOf(k.item);
        ASSERT_NE(row, nullptr);
        v2::ZTLVec<int> ids;
        EXPECT_EQ(getTraceIdsForRepositoryListItem(row, ids), k.kind);
        EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), k.ids);
    }
}

TEST_F(RepoCommands, NextCollections) {
    TraceCollection* a = addCollection(1, "a");
    TraceCollection* b = addCollection(1, "b");
    TraceCollection* c = addCollection(1, "c");
    EXPECT_EQ(getNextTraceCollection(projectData, a), b);
    EXPECT_EQ(getNextTraceCollection(projectData, c), nullptr);
    // Never added to projectData and without a row, so it stands for a collection that neither
    // lookup can find.
    TraceCollection outside;
    EXPECT_EQ(getNextTraceCollection(projectData, &outside), nullptr);
    // The displayed order comes from the rows, so an empty list gives null even though projectData
    // already holds three collections.
    EXPECT_EQ(getNextDisplayedTraceCollection(list, a), nullptr) << "no rows yet";
    viewDataCreate(0);
    EXPECT_EQ(getNextDisplayedTraceCollection(list, b), c);
    // Here the two lookups differ: getNextTraceCollection() ends with null after the last
    // collection, while the displayed one wraps round. It also falls back to the first row for a
    // collection it does not find.
    EXPECT_EQ(getNextDisplayedTraceCollection(list, c), a) << "after the last: the first";
    EXPECT_EQ(getNextDisplayedTraceCollection(list, &outside), a);
}

TEST_F(RepoCommands, UnreferencedDataGoesAtOnceAndTheNextCollectionIsSelected) {
    TraceCollection* a = addCollection(2, "a");
    TraceCollection* b = addCollection(3, "b");
    TraceCollection* c = addCollection(1, "c");
    // The ids are copied before anything is deleted, because a, b and c are dangling pointers once
    // their collections are gone.
    int aId = a->properties.getI("id", -1), cId = c->properties.getI("id", -1);
    std::vector<int> bTraces(b->ids.begin(), b->ids.end());
    select(b);
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData");
    {
        // The inner block frees these messages before the next command runs. No dialog is
        // expected, since the model has no experiment that could refer to the data.
        Queue q;
        EXPECT_EQ(q.count("zuiDialogOpen"), 0);
    }
    ASSERT_EQ(projectData.collections.count, 2);
    for (int id : bTraces) EXPECT_EQ(projectData.getTraceFromId(id), nullptr);
    // With a, b and c in the list, deleting b moves the selection on to c. Each following delete
    // acts on that new selection without another select().
    EXPECT_EQ(selectedId(), cId);

    // The last one: the first is selected next.
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData");
    EXPECT_EQ(selectedId(), aId);
    // The only one: nothing left to select.
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData");
    EXPECT_EQ(projectData.collections.count, 0);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_EQ(getSelectedTraceCollection(), nullptr);
    // Nothing selected: nothing happens.
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData");
}

// Plays both halves of the dialog: the first command may only ask, and the second carries
// confirmed=1 as the OK button would send it.
TEST_F(RepoCommands, ReferencedDataAsksWithTheCountAndGoesWhenConfirmed) {
    model(2);
    TraceCollection* a = addCollection(2, "a");
    int used = a->ids[0], other = a->ids[1];
    // Two experiments use the same trace, one reference each, which gives the "2 time(s)" expected
    // in the question.
    refer(0, used);
    refer(1, used);
    projectOptions.putI("showRepoTraces", 1);
    select(a);
    // Moves the selection from the collection to the row of one trace, which narrows the delete to
    // that trace. The row exists because showRepoTraces was set before select() built the list.
    list->setSelectedUserItem(projectData.getTraceFromId(used), 1);

    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData");
    {
        Queue q;
        ZHashTable* box = q.box("Delete Data");
        ASSERT_NE(box, nullptr);
        std::string init = box->getS("initMsg", "");
        EXPECT_NE(init.find("referenced 2 time(s) by experiments in this system.  Are you sure you want to delete "
                            "this data?"),
                  std::string::npos)
            << init;
        EXPECT_EQ(init.find("Note that"), std::string::npos);
        // The OK message is the same command with confirmed=1 added. The test sends this text
        // itself below instead of running the dialog.
        EXPECT_STREQ(box->getS("okMsg", ""), "type=Kin_DeleteRawData confirmed=1");
        EXPECT_TRUE(box->has("cancelMsg"));
        EXPECT_STREQ(box->getS("cancelMsg", "x"), "");
    }
    ASSERT_NE(projectData.getTraceFromId(used), nullptr) << "nothing deleted before the answer";

    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData confirmed=1");
    EXPECT_EQ(projectData.getTraceFromId(used), nullptr);
    EXPECT_NE(projectData.getTraceFromId(other), nullptr) << "a trace row deletes that trace only";
    // The experiments must let go of the trace as well: the reference count falls from 2 to 0, so
    // no experiment still points at deleted data.
    EXPECT_EQ(kSystem.measuredRefsId(used, 0), 0);
    ASSERT_EQ(projectData.collections.count, 1);
    EXPECT_EQ(a->ids.size(), 1u);
    // No selection is accepted, and so is a row that is not the surviving trace, such as its
    // collection. Another delete would otherwise hit a trace the user never picked.
    ListItem* row = list->getSelectedListItem();
    EXPECT_TRUE(row == nullptr || row->userItem != (void*)projectData.getTraceFromId(other))
        << "a trace row's delete selects no trace";
}

TEST_F(RepoCommands, SpectraWithTheirSVDGoTogetherAndTheirUsersLoseTheirSVDObservables) {
    model(1);
    TraceCollection *u = nullptr, *vt = nullptr;
    TraceCollection* spectra = addSpectraWithSVD(&u, &vt);
    exp(0)->mixstepDataRefsSet(projectData.getTraceFromId(u->ids[0]), 0, -1, nullptr);
    // Marks the experiment as using SVD observables. The delete has to clear this mark along with
    // the data reference, as checked at the end.
    exp(0)->viewInfo.putI("hasTransformedObservables", 1);
    select(spectra);

    // While a fit runs the model cannot be recompiled: refused with a reason, nothing asked.
    globalFit.busy = 1;
    // Sent with confirmed=1 so that the busy check is shown to win over an answer already given.
    // All three collections must still be there afterwards.
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData confirmed=1");
    {
        Queue q;
        EXPECT_NE(q.box("Computation Running"), nullptr);
        EXPECT_EQ(q.box("Delete Data"), nullptr);
    }
    EXPECT_EQ(projectData.collections.count, 3);
    globalFit.busy = 0;

    // The refusal left the spectra selected, so the same command now gets as far as the question.
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData");
    {
        Queue q;
        ZHashTable* box = q.box("Delete Data");
        ASSERT_NE(box, nullptr);
        EXPECT_NE(std::string(box->getS("initMsg", "")).find("remove ALL of this related data at once"), std::string::npos);
    }
    run(handleKin_DeleteRawData, "type=Kin_DeleteRawData confirmed=1");
    Queue q;
    // The spectra were the only selection, yet U and Vt go with them: three collections and five
    // traces in one command.
    EXPECT_EQ(projectData.collections.count, 0);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_EQ(exp(0)->mixstepDataRefsNonEmpty(0), 0);
    EXPECT_FALSE(exp(0)->viewInfo.has("hasTransformedObservables"));
    // The handler queues the model's recompilation instead of doing it, naming the affected
    // experiment in "exp". The assert guards the dereference on the next line.
    ASSERT_NE(q.first("Kin_ModelDirty"), nullptr);
    EXPECT_EQ(q.first("Kin_ModelDirty")->getI("exp", -1), 0);
    EXPECT_EQ(q.count("Kin_ExpViewRebuild"), 1);
}

TEST_F(RepoCommands, AnalyticFitSigmasAreStoredOnTheAnalysedTraces) {
    model(1);
    TraceCollection* a = addCollection(2, "a");
    refer(0, a->ids[1]);
    ASSERT_EQ(repoSystem.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* master = repoSystem.newExperiment();
    master->observableInstructions.add(strdup("B"));
    repoSystem.allocParameterInfo(nullptr);
    // Adds one member, so that getSeries() returns two experiments: the master and this one.
    repoSystem.addSeriesExperiment(0, 0, 0, 0);
    v2::ZTLVec<KineticExperiment*> members;
    master->getSeries(members, 0);
    ASSERT_EQ(members.size(), 2u);
    const int points[] = {100, 300};
    const double sigmas[] = {1, 2};
    for (int i = 0; i < 2; i++) {
        // The traces added here belong to projectData. The experiment is marked as not owning
        // them, so that the two do not both free them.
        members[(size_t)i]->measuredOwned = 0;
        members[(size_t)i]->measured.clear();
        members[(size_t)i]->measured.add(projectData.getTraceFromId(a->ids[(size_t)i]));
        // The family value is the mean of the sigmas weighted by the number of points: (1 * 100 +
        // 2 * 300) / 400 = 1.75. A plain mean would give 1.5, so the unequal counts show that the
        // weights are used.
        members[(size_t)i]->fitData.sigma = sigmas[i];
        members[(size_t)i]->fitData.nDataPointsToFit = points[i];
    }
    run(handleKin_AssignSigma, "type=Kin_AssignSigma repo=0");
    EXPECT_FALSE(projectData.getTraceFromId(a->ids[0])->attributes.has("sigmaAvgAFit")) << "repo must be set";

    run(handleKin_AssignSigma, "type=Kin_AssignSigma repo=1");
    // Each trace gets the sigma of its own member, and both get the same family value.
    for (int i = 0; i < 2; i++) {
        ZHashTable& at = projectData.getTraceFromId(a->ids[(size_t)i])->attributes;
        EXPECT_DOUBLE_EQ(at.getD("sigmaAvgAFit", 0), sigmas[i]);
        EXPECT_DOUBLE_EQ(at.getD("sigmaAvgAFitFamily", 0), 1.75);
        EXPECT_EQ(at.getI("sigmaNormalizeTypeForFit", 0), 5);
    }

    // One member: the repository fit's own record, no family.
    repoSystem.delSeriesExperiments(0);
    // Deleting the members leaves the master alone. Its fitData.sigma is still 1, so the 0.5
    // expected below can only have come from repoFit.
    master->measured.clear();
    master->measured.add(projectData.getTraceFromId(a->ids[0]));
    repoFit.sigma = 0.5;
    repoFit.nDataPointsToFit = 10;
    KineticTrace* lone = projectData.getTraceFromId(a->ids[0]);
    // Wipes the 1.75 left by the series pass. Without this the last check could not tell an old
    // family value from one written for the lone fit.
    lone->attributes.putS("sigmaAvgAFitFamily", nullptr);
    run(handleKin_AssignSigma, "type=Kin_AssignSigma repo=1");
    EXPECT_DOUBLE_EQ(lone->attributes.getD("sigmaAvgAFit", 0), 0.5);
    EXPECT_EQ(lone->attributes.getI("sigmaNormalizeTypeForFit", 0), 4);
    EXPECT_FALSE(lone->attributes.has("sigmaAvgAFitFamily"));
    // Drops the pointer to a trace that projectData owns before the teardown clears both.
    master->measured.clear();
}

TEST_F(RepoCommands, TheListDocksAndFloats) {
    ZUI* fixed = place("ZUIPanel", "fixedDataRepoPanel", 0, 0, 400, 600);
    list->attachTo(fixed);
    ZUI* dialog = place("ZUIPanel", "floatingDataRepoDlg", 0, 0, 400, 600);
    // The dialog starts hidden, as it is while the list is docked. The list moves into the inner
    // panel, while it is the dialog round it that is shown and hidden.
    dialog->putI("hidden", 1);
    ZUI* floating = ZUI::factory("floatingDataRepoPanel", "ZUIPanel");
    floating->attachTo(dialog);
    ZUI* button = place("ZUIButton", "detachRepo", 0, 0, 20, 20);
    button->putS("text", ">");

    // Runs the round trip first without a forced height and then with 120. The first pass must
    // leave no layout_forceH behind, so the second starts from its own value.
    for (int forced : {0, 120}) {
        if (forced) list->putI("layout_forceH", forced);
        run(handleKin_DetachRepo, "type=Kin_DetachRepo");
        EXPECT_EQ(list->parent, floating);
        EXPECT_STREQ(button->getS("text", ""), "<");
        EXPECT_EQ(fixed->hidden, 1);
        EXPECT_EQ(dialog->hidden, 0);
        // Floating sets 400 in both passes, overwriting the 120 of the second. Docking therefore
        // has to bring back a height noted earlier, or remove the key if there was none.
        EXPECT_EQ(list->getI("layout_forceH", 0), 400);
        run(handleKin_DetachRepo, "type=Kin_DetachRepo");
        EXPECT_EQ(list->parent, fixed);
        EXPECT_STREQ(button->getS("text", ""), ">");
        EXPECT_EQ(fixed->hidden, 0);
        EXPECT_EQ(dialog->hidden, 1);
        if (forced) EXPECT_EQ(list->getI("layout_forceH", 0), forced);
        else EXPECT_FALSE(list->has("layout_forceH")) << "no height was forced: none is left";
    }
}

TEST_F(RepoCommands, ObservableLabelsFollowDataAndSpectra) {
    model(1);
    TraceCollection* a = addCollection(2, "a");
    // A second observable beside the B that model() added, so there are two labels to tell apart.
    // The widget names end in the experiment's index and the observable's.
    exp(0)->observableInstructions.add(strdup("A"));
    ZUI* first = place("ZUICheck", "Kin_ExperimentObservablesCheck0_0", 0, 0, 20, 20);
    ZUI* second = place("ZUICheck", "Kin_ExperimentObservablesCheck0_1", 0, 0, 20, 20);
    updateObservablesUI();
    EXPECT_STREQ(first->getS("text", ""), "S1");
    EXPECT_STREQ(second->getS("text", ""), "S2");
    // Data on observable 1 adds "_c" to that label alone. A spectrum adds "s", so an observable
    // with both reads "_cs" and one with a spectrum but no data reads "_s".
    exp(0)->mixstepDataRefsSet(projectData.getTraceFromId(a->ids[0]), 1, -1, nullptr);
    updateObservablesUI();
    EXPECT_STREQ(second->getS("text", ""), "S2_c");
    exp(0)->viewInfo.putI("observableSpectraId1", a->ids[1]);
    exp(0)->viewInfo.putI("observableSpectraId0", a->ids[1]);
    updateObservablesUI();
    EXPECT_STREQ(first->getS("text", ""), "S1_s");
    EXPECT_STREQ(second->getS("text", ""), "S2_cs");
    // The attribute is still set but no trace has this id. The suffix depends on the trace being
    // found, not on the attribute being there.
    exp(0)->viewInfo.putI("observableSpectraId0", 9999);
    updateObservablesUI();
    EXPECT_STREQ(first->getS("text", ""), "S1") << "a spectrum no longer in the repository";
}

TEST_F(RepoCommands, EditForReimportQuotesTheFileAndTheSource) {
    // The source holds both kinds of quote and a piece that reads like a message key. Pasted
    // unquoted into the message text, it could end the value early or replace the type.
    TraceCollection* a = addCollection(2, "it's \"mine\"; type=QuitApp");
    a->properties.putD("wavelength", 450);
    select(a);
    run(handleKin_EditImportData, "type=Kin_EditImportData");
    Queue q;
    ZHashTable* begin = q.first("Kin_BeginImportData2");
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(q.count("QuitApp"), 0);
    EXPECT_STREQ(begin->getS("reimportSource", ""), "it's \"mine\"; type=QuitApp");
    EXPECT_EQ(begin->getI("tmpPath", 0), 1);
    EXPECT_EQ(begin->getI("importDataType", -1), 0);
    EXPECT_DOUBLE_EQ(begin->getD("wavelength", 0), 450);
    std::string file = begin->getS("filespec", "");
    EXPECT_NE(file.find("tmp_repoedit.txt"), std::string::npos);
    std::string text = readAll(file);
    // 0.5 is the second value of T1, so finding it shows that the data reached the file and not
    // just a heading.
    EXPECT_NE(text.find("0.5"), std::string::npos) << text;
}

TEST_F(RepoCommands, EditOfSpectraExportsThemAndSaysWhere) {
    TraceCollection *u = nullptr, *vt = nullptr;
    TraceCollection* spectra = addSpectraWithSVD(&u, &vt);
    // The name of the exported file is built from the project's: proj.mec gives proj_spectra.txt,
    // in the scratch folder.
    kSystem.viewInfo.putS("filename", dir.file("proj.mec").c_str());
    select(spectra);
    run(handleKin_EditImportData, "type=Kin_EditImportData");
    Queue q;
    // Spectra are written out but not handed on to the import, so the dialog naming the file is
    // the only result.
    EXPECT_EQ(q.first("Kin_BeginImportData2"), nullptr);
    ZHashTable* box = q.box("Edit Import Data");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(std::string(box->getS("initMsg", "")).find("proj_spectra.txt"), std::string::npos);
}

TEST_F(RepoCommands, ExportWritesTheTextAndAsksForAFileWithoutThePlotter) {
    // Keeps the plotter unavailable until the test ends, which steers the export to its fallback
    // of asking for a file.
    pyfix::NoPlotter none(dir);
    TraceCollection* a = addCollection(2, "a");
    select(a);
    run(handleKin_ExportData, "type=Kin_ExportData");
    {
        Queue q;
        ZHashTable* m = q.first("Kin_ExportDataChooseFile");
        ASSERT_NE(m, nullptr) << "the plotter is not available here";
        EXPECT_STREQ(m->getS("fileSuf", ""), "-data");
    }
    std::string path = dir.file("out-data.txt");
    // This variable answers the file panel, so no window opens. It is unset right after the call,
    // as it would otherwise answer panels in later tests of the same process.
    setenv("KIN_FILE_PANEL_ANSWER", path.c_str(), 1);
    run(handleKin_ExportDataChooseFile, "type=Kin_ExportDataChooseFile fileSuf=-data");
    unsetenv("KIN_FILE_PANEL_ANSWER");
    Queue q;
    ZHashTable* m = q.first("Kin_ExportDataWithFilename");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->getS("filespec", "")), path);
    // Passes on the queued message itself, so the path is tested as the chooser quoted it. The
    // Queue still owns it, hence no delete.
    handleKin_ExportDataWithFilename(m);
    std::string text = readAll(path);
    EXPECT_NE(text.find("0.5"), std::string::npos);
    // A figure's name gives its data file the extension ".txt".
    run(handleKin_ExportDataWithFilename, ("type=Kin_ExportDataWithFilename filespec='" + dir.file("fig.eps") + "'").c_str());
    EXPECT_EQ(readAll(dir.file("fig.txt")), text);

    // An unwritable place says so.
    run(handleKin_ExportDataWithFilename, ("type=Kin_ExportDataWithFilename filespec='" + dir.file("no/x.eps") + "'").c_str());
    // A second Queue, because q took its messages before this export ran and cannot show the
    // failure.
    Queue failed;
    EXPECT_NE(failed.box("Export Data"), nullptr);
}

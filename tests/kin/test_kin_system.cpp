// The plug-in's system: its experiments, its record with the older versions that carry
// measured data, repository queries, and the naming of experiments.
#include <gtest/gtest.h>

#include <cstring>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_system.h"
#include "kin_util.h"
#include "repo_fixture.h"
#include "zendian.h"

namespace {

// Exercises a kinetic system from naming and lookup helpers through to its binary record.
// Experiments refer to traces in the global projectData by id, so the tests add traces there
// first, and readings are built on request by measuredCreateFromMixstepDataRefs. Records of older
// versions are produced by small KineticExperiment subclasses that override saveBinary, then read
// back through TevrolSystem::loadBinary. projectData outlives each test, so tests that fill it
// empty it at their end.
typedef TevrolExperiment::MixstepDataRef Ref;

std::string nameOf(KineticExperiment* e) {
    return attributeText(e->viewInfo, "name", "");
}

// The suffix repeats a single letter instead of counting like spreadsheet columns: letter n % 26,
// written n / 26 + 1 times. For 27 that is letter 1, twice, hence "bb" and not "ab".
TEST(SystemNames, SeriesSuffixes) {
    const struct {
        int n;
        const char* suffix;
    } cases[] = {{0, "a"}, {1, "b"}, {25, "z"}, {26, "aa"}, {27, "bb"}, {51, "zz"}, {52, "aaa"}};
    for (auto& c : cases) EXPECT_STREQ(getExperimentSeriesSuffix(c.n), c.suffix) << c.n;
}

// Experiments 0 (master, series step, no slaves), 1 (master with two slaves 2, 3
// listed after a plain master 4 between them).
struct NamedSystem : ::testing::Test {
    TevrolSystem sys;
    KineticExperiment* ex[5] = {};
    void SetUp() override {
        for (int i = 0; i < 5; i++) ex[i] = sys.newExperiment();
        ex[0]->mixstepIndexForSeries = 0;
        ex[1]->mixstepIndexForSeries = 0;
        // Slaves are linked by the master's id, not its index. Index 2 is left untouched, so it
        // stays a plain master standing between master 1 and its slaves at 3 and 4.
        ex[3]->slaveToExperimentId = ex[1]->id;
        ex[4]->slaveToExperimentId = ex[1]->id;
    }
};

TEST_F(NamedSystem, MastersAndSeriesMembersAreNamed) {
    renameExperiments(sys);
    // Numbers count masters only, and slaves take their master's number with the next letters. A
    // master gets "a" once its series step is set, even without slaves, as here; ex[2] has no
    // series step set and so gets no letter.
    EXPECT_EQ(nameOf(ex[0]), "Experiment 1a");
    EXPECT_EQ(nameOf(ex[1]), "Experiment 2a");
    EXPECT_EQ(nameOf(ex[2]), "Experiment 3");
    EXPECT_EQ(nameOf(ex[3]), "Experiment 2b");
    EXPECT_EQ(nameOf(ex[4]), "Experiment 2c");
}

TEST_F(NamedSystem, NthMasterIndex) {
    EXPECT_EQ(getIndexForNthMasterExperiment(sys, 0), 0);
    // The argument counts masters from 0. Indexes 0, 1 and 2 are masters while 3 and 4 are slaves,
    // so asking for n = 3 finds none and gives -1 rather than a slave's index.
    EXPECT_EQ(getIndexForNthMasterExperiment(sys, 2), 2);
    EXPECT_EQ(getIndexForNthMasterExperiment(sys, 3), -1);
    TevrolSystem empty;
    EXPECT_EQ(getIndexForNthMasterExperiment(empty, 0), -1);
}

TEST_F(NamedSystem, ObservableCompileErrorsAreFound) {
    // An entry of 0 means the expression compiled. ex[3] later holds 0 followed by 2, so the check
    // has to look past the first entry and past the masters to notice the error.
    for (KineticExperiment* e : ex) e->observableError.add(0);
    EXPECT_TRUE(observableExprsValid(sys));
    ex[3]->observableError.add(2);
    EXPECT_FALSE(observableExprsValid(sys));
}

TEST(SystemHelpers, NegativeObservableConstants) {
    // The match is on the start of the name: "xoffset_" contains "offset_" but is still refused.
    EXPECT_EQ(allowNegativeObservableConstant("offset_1a"), 1);
    EXPECT_EQ(allowNegativeObservableConstant("svd_111"), 1);
    EXPECT_EQ(allowNegativeObservableConstant("scale_1a"), 0);
    EXPECT_EQ(allowNegativeObservableConstant("xoffset_"), 0);
}

// Rounding the total first keeps a part from reaching 60: 59.6 becomes 60 and prints "1m0s", not
// "60s". Leading zero units are dropped, but those after the first printed unit stay, as in
// "1h0m0s".
TEST(SystemHelpers, ElapsedTimeIsRoundedBeforeItIsSplit) {
    const struct {
        double s;
        const char* text;
    } cases[] = {{3725, "1h2m5s"}, {3600, "1h0m0s"}, {125.4, "2m5s"}, {5, "5s"},
                 {59.6, "1m0s"},   {3599.6, "1h0m0s"}, {0.4, "0s"},   {119.5, "2m0s"}};
    for (auto& c : cases) EXPECT_STREQ(secondsToHMSString(c.s), c.text) << c.s;
}

// ---------------------------------------------------------------------------
// Repository queries
// ---------------------------------------------------------------------------

// Spectra over wavelengths 400 and 500, the value rising linearly from lo to hi.
int addSpectrum(double lo, double hi) {
    return projectData.add(makeTrace({400, 500}, {lo, hi}));
}

TEST(SystemSpectra, ExtinctionCoefficientPrefersTransformedExperimentsAndKeepsTheText) {
    TevrolSystem sys;
    KineticExperiment* plain = sys.newExperiment();
    KineticExperiment* svd = sys.newExperiment();
    plain->observableInstructions.add(strdup("A+B"));
    plain->observableInstructions.add(strdup(" A "));
    svd->observableInstructions.add(strdup("A\t"));
    // The number at the end of the attribute name is the observable's index. "A+B" at index 0 must
    // not count as A, so its flat 9 is ignored; " A " at index 1 does, and its line from 1 to 3
    // read at 450 gives 2.
    plain->viewInfo.putI("observableSpectraId0", addSpectrum(9, 9));
    plain->viewInfo.putI("observableSpectraId1", addSpectrum(1, 3));
    double coef = -1;
    ASSERT_EQ(sys.getExtinctionCoefficientForSpecies("A", 450, coef), 1);
    EXPECT_DOUBLE_EQ(coef, 2.0);
    // Matching ignores the blanks around the name, but must not trim the stored text while doing
    // so.
    EXPECT_STREQ(plain->observableInstructions.vec[1], " A ");

    svd->viewInfo.putI("observableSpectraId0", addSpectrum(10, 30));
    // This flag makes the second experiment win over the first, although the first still has a
    // usable spectrum for A: halfway from 10 to 30 is 20.
    svd->viewInfo.putI("hasTransformedObservables", 1);
    ASSERT_EQ(sys.getExtinctionCoefficientForSpecies("A", 450, coef), 1);
    EXPECT_DOUBLE_EQ(coef, 20.0);
    EXPECT_STREQ(svd->observableInstructions.vec[0], "A\t");
    EXPECT_EQ(sys.spectraRefsId(svd->viewInfo.getI("observableSpectraId0", -1)), 1);

    // The marker value shows that a failed lookup leaves the output alone. B occurs only inside
    // "A+B", which is no spectrum of B by itself.
    coef = -1;
    EXPECT_EQ(sys.getExtinctionCoefficientForSpecies("B", 450, coef), 0);
    EXPECT_EQ(coef, -1);
    svd->viewInfo.putI("observableSpectraId0", 999);  // no such trace: does not count
    // Both experiments observing A now point to absent traces, so neither can supply a value.
    plain->viewInfo.putI("observableSpectraId1", 998);
    EXPECT_EQ(sys.getExtinctionCoefficientForSpecies("A", 450, coef), 0);
    // Later tests expect exact trace ids and counts, so nothing may be left behind.
    projectData.clear();
}

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

// "A = B" with two experiments observing B, whose steps refer to repository traces.
void buildWithRefs(TevrolSystem& sys, ProjectData& data) {
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
    int id = data.add(makeTrace({0, 1, 2, 3}, {1, 2, 3, 4}));
    for (int i = 0; i < 2; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 3);
        e->mixstepDataRefsSet(data.getTraceFromId(id), 0, -1, nullptr);
        // The scales differ, 1.5 and 2.5, so that references swapped between experiments on
        // loading would show.
        e->mixstepDataRefsScale(1.5 + i, -1);
    }
    KineticExperiment* member = sys.addSeriesExperiment(0, sys.reagentFindByName("A"), 0, 0);
    dynamic_cast<TevrolExperiment*>(member)->mixstepDataRefsSet(data.getTraceFromId(id), 0, 0, nullptr);
    sys.allocParameterInfo(nullptr);
    // Index 2 is the series member just added after the two masters.
    sys.paramSetIC(2, sys.reagentFindByName("A"), 2.0);
    sys.compile();
}

TEST(SystemRecord, SystemAndRepositoryRoundTrip) {
    ScratchFolder dir;
    TevrolSystem sys;
    buildWithRefs(sys, projectData);
    std::string p1 = dir.file("1.bin"), p2 = dir.file("2.bin");
    // The repository goes first and the system after it in one file, so loading must read them in
    // the same order.
    auto save = [&](FILE* f) { return projectData.saveBinary(f) && sys.saveBinary(f); };
    ASSERT_TRUE(saveTo(p1, save));
    // Saving a second time shows that a save neither alters what it writes nor puts anything
    // varying in the file.
    ASSERT_TRUE(saveTo(p2, save));
    EXPECT_EQ(readAll(p1), readAll(p2));
    // Kept from before the clear, as the loaded repository must go on numbering where the saved
    // one stopped.
    int next = projectData.nextId;
    projectData.clear();

    TevrolSystem back;
    ASSERT_TRUE(loadFrom(p1, [&](FILE* f) { return projectData.loadBinary(f) && back.loadBinary(f); }));
    EXPECT_EQ(projectData.nextId, next);
    ASSERT_EQ(back.experiments.count, 3);
    KineticExperiment* member = back.experiments.vec[2];
    EXPECT_EQ(member->slaveToExperimentId, back.experiments.vec[0]->id);
    EXPECT_DOUBLE_EQ(back.paramGetIC(2, back.reagentFindByName("A")), 2.0);
    EXPECT_EQ(dynamic_cast<TevrolExperiment*>(member)->measuredRefsId(0), 1);
    for (int i = 0; i < 2; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(back.experiments.vec[i]);
        ASSERT_NE(e, nullptr);
        Ref* r = e->mixsteps[0].dataRefs.vec[0];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->dataId, 0);
        EXPECT_DOUBLE_EQ(r->scale, 1.5 + i);
        ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
        // The repository's last value is 4, so the scaled readings are 6 for the first experiment
        // and 10 for the second.
        EXPECT_DOUBLE_EQ(e->measured[0]->data[3], 4 * (1.5 + i));
    }
    projectData.clear();
}

// A kinetic system of experiments written as the 20090701 records: repository ids
// after the base record.
struct IdListExperiment : KineticExperiment {
    std::vector<int> ids;
    explicit IdListExperiment(KineticSystem* s) : KineticExperiment(s) { measuredOwned = 0; }
    int saveBinary(FILE* f) override {
        // Writes the version word, the base record, the number of ids and then the ids; after a
        // failed write, the remaining ones are skipped.
        int ok = kineticRecordWriteInt(f, 20090701) && KineticExperiment::saveBinary(f) &&
                 kineticRecordWriteInt(f, (int)ids.size());
        for (int id : ids) ok = ok && kineticRecordWriteInt(f, id);
        return ok;
    }
};

// A kinetic system whose experiments are of class E.
template <class E>
struct SystemOf : KineticSystem {
    // Callers may cast the result down to E, because this override makes no other class.
    KineticExperiment* newExperiment() override {
        KineticExperiment* e = new E(this);
        experiments.add(e);
        return e;
    }
};
typedef SystemOf<IdListExperiment> IdListSystem;

TEST(SystemRecord, Version20090701BecomesReferences) {
    ScratchFolder dir;
    int id = projectData.add(makeTrace({0, 1, 2}, {5, 6, 7}));
    IdListSystem old;
    ASSERT_EQ(old.reactionsAddByFullText("A = B"), 1);
    IdListExperiment* e = (IdListExperiment*)old.newExperiment();
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 2);
    e->ids = {id};
    std::string p = dir.file("old.bin");
    // The version word must sit between the compatibility data and the system record.
    ASSERT_TRUE(saveTo(p, [&](FILE* f) {
        return saveBinaryCompatData(f) && kineticRecordWriteInt(f, 20090701) && old.saveBinary(f);
    }));
    TevrolSystem sys;
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return sys.loadBinary(f); }));
    TevrolExperiment* t = dynamic_cast<TevrolExperiment*>(sys.experiments.vec[0]);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->mixsteps[0].dataRefs.vec[0], nullptr);
    EXPECT_EQ(t->mixsteps[0].dataRefs.vec[0]->dataId, id);
    EXPECT_EQ(t->measured.size(), 0u);
    // Loading leaves only references and marks the readings stale; the call below builds them from
    // the repository.
    EXPECT_EQ(t->measuredStale, 1);
    ASSERT_EQ(t->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    EXPECT_DOUBLE_EQ(t->measured[0]->data[2], 7.0);
    projectData.clear();
}

// A bare kinetic system record of the version before the repository, whose experiments
// carry their measured traces.
struct EmbeddedExperiment : KineticExperiment {
    std::unique_ptr<KineticTrace> data;
    explicit EmbeddedExperiment(KineticSystem* s) : KineticExperiment(s) {}
    // Replaces the whole experiment record, without calling the base writer, and counts a short
    // write as failure.
    int saveBinary(FILE* f) override {
        std::string r = embeddedRecord(*data, id);
        return fwrite(r.data(), 1, r.size(), f) == r.size();
    }
};

typedef SystemOf<EmbeddedExperiment> EmbeddedSystem;

TEST(SystemRecord, DataInsideOldExperimentsMovesIntoTheRepository) {
    ScratchFolder dir;
    EmbeddedSystem old;
    ASSERT_EQ(old.reactionsAddByFullText("A = B"), 1);
    for (int i = 0; i < 2; i++) {
        EmbeddedExperiment* e = (EmbeddedExperiment*)old.newExperiment();
        e->data.reset(makeTrace({0, 1, 2}, {1.0 + i, 2, 3}));
        e->data->attributes.putS("desc", i ? "second" : "first");
    }
    std::string p = dir.file("old.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) { return old.saveBinary(f); }));
    std::string bytes = readAll(p);
    // The current writer made this file, so its version word is overwritten in place to make the
    // loader treat the experiments as old ones.
    int32_t v = 20090225;  // the system record's version word follows its header
    memcpy(&bytes[16], &v, 4);
    writeBytes(p, bytes);

    TevrolSystem sys;
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return sys.loadBinary(f); }));
    ASSERT_EQ(projectData.collections.count, 2);
    ASSERT_EQ(projectData.traces.count, 2);
    TraceCollection* c = projectData.collections.vec[1];
    // The expected ids fit one counter from 0 that numbers each experiment's trace and then its
    // collection: 0 and 1 for the first, 2 and 3 for the second.
    EXPECT_EQ(c->properties.getI("id", -1), 3);
    EXPECT_EQ(c->properties.getI("concSeries", -1), 0);
    EXPECT_EQ(attributeText(c->properties, "optime", ""), "old (from v2)");
    EXPECT_EQ(attributeText(c->properties, "source", ""), "second");
    KineticTrace* t = projectData.getTraceFromId(2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(attributeText(t->attributes, "name", ""), "S2");
    EXPECT_EQ(attributeText(t->attributes, "optime", ""), "V1/V2 Experiment Data, 3 pts");
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys.experiments.vec[1]);
    ASSERT_NE(e->mixsteps[0].dataRefs.vec[0], nullptr);
    EXPECT_EQ(e->mixsteps[0].dataRefs.vec[0]->dataId, 2);
    EXPECT_EQ(e->measured.size(), 0u);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    // The second experiment's trace starts at 1.0 + 1, which tells it apart from the first.
    EXPECT_DOUBLE_EQ(e->measured[0]->data[0], 2.0);

    // Takes the system as well as the repository, because the references in its steps must go
    // together with the traces they name. The experiments themselves remain, so e is still usable
    // below.
    clearProjectData(&sys, &projectData);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_EQ(e->mixstepDataRefsNonEmpty(-1), 0);
}

TEST(SystemRecord, UnknownVersionIsRefusedWithItsLogLine) {
    ScratchFolder dir;
    std::string p = dir.file("bad.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) {
        // The file ends right after the version word, so the refusal has to come from that word.
        return saveBinaryCompatData(f) && kineticRecordWriteInt(f, 20091000);
    }));
    TevrolSystem sys;
    testing::internal::CaptureStdout();
    // EXPECT rather than ASSERT, so that the capture of standard output is ended even when this
    // check fails.
    EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return sys.loadBinary(f); }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Bad version read in TevrolSystem::loadBinary!\n"), std::string::npos);
}

}  // namespace

// KineticExperiment binary record: round trips, the byte layout, older versions,
// damaged records and failed writes; the diagnostic dump.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kineticbase.h"
#include "record_bytes.h"
#include "ztrace.h"
#include "scratch_folder.h"

namespace {

using Ref = KineticExperiment::Mixstep::MixstepDataRef;

// The packed file form of a table (it carries its own byte order).
std::string tableBytes(ZHashTable& t, const ScratchFolder& dir) {
    // Both this helper and traceBytes go through the scratch file tab.bin. Mode "wb" empties it
    // first, so a call leaves nothing of the one before, but the bytes must be read back before
    // the next call, as is done here.
    FILE* f = fopen(dir.file("tab.bin").c_str(), "wb");
    EXPECT_EQ(zHashTableSave(t, f), 1);
    // Closing comes before readAll because stdio may still hold the last bytes in its buffer; read
    // earlier, the file could look cut short.
    fclose(f);
    return readAll(dir.file("tab.bin"));
}

// Returns the trace exactly as saveBinary writes it, so that expected records can be put together
// from the trace's own form without spelling out its layout here.
std::string traceBytes(KineticTrace& t, const ScratchFolder& dir) {
    FILE* f = fopen(dir.file("tab.bin").c_str(), "wb");
    EXPECT_EQ(t.saveBinary(f), 1);
    fclose(f);
    return readAll(dir.file("tab.bin"));
}

// Hands back what saveBinary returned instead of asserting it, so the calling test decides whether
// a failure ends it.
int save(KineticExperiment& e, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    int ok = e.saveBinary(f);
    fclose(f);
    return ok;
}

// The file is opened at its start, so the ftell after loadBinary is the number of bytes the loader
// took. Tests compare it with the record's size to show that the loader neither stops early nor
// reads on. The swap flag is passed through: the caller says whether the record is in the other
// byte order.
int load(KineticExperiment& e, const std::string& path, int swap = 0, long* consumed = nullptr) {
    FILE* f = fopen(path.c_str(), "rb");
    int ok = e.loadBinary(f, swap);
    if (consumed) *consumed = ftell(f);
    fclose(f);
    return ok;
}

Ref* makeRef(int dataId, double start, double scale, double offset) {
    Ref* r = new Ref;
    r->dataId = dataId;
    r->sourceStart = start;
    r->scale = scale;
    r->offset = offset;
    return r;
}

// Column c gets time 0.25*c, value base+c and sigma 0.5. For example, makeTrace(3, 1.0) has times
// 0, 0.25, 0.5 and values 1, 2, 3. With cols 0 the loop adds nothing, which gives a trace that
// exists, and has its name attribute, but holds no columns.
KineticTrace* makeTrace(int cols, double base) {
    KineticTrace* t = new KineticTrace(1, 0);
    for (int c = 0; c < cols; c++) {
        double v = base + c, s = 0.5;
        t->add(0.25 * c, &v, nullptr, &s);
    }
    t->attributes.putS("name", "abs");
    return t;
}

// Two steps, three references on step 1 (the middle one null), two expressions.
void fill(KineticExperiment& e) {
    e.viewInfo.putS("name", "first run");
    e.viewInfo.putI("obs0-plot", 1);
    // No experiment in these tests is given the id 7. The round trip compares only the number, so
    // a load has to keep it as it stands.
    e.slaveToExperimentId = 7;
    e.equilibriumExperiment = 0;
    e.reagentIndexForSeries = 2;
    e.mixstepIndexForSeries = 1;
    e.mixstepDilutionTime = 2e-10;
    e.mixstepDomain = 1;
    // A new experiment already has one step, so this makes the second, which the lines below reach
    // as mixsteps[1]. It must come before they use that index.
    e.newMixstep(nullptr, 0.5, 3.0);
    e.mixsteps[0].duration = 2.0;
    e.mixsteps[1].dataRefs.add(makeRef(4, 0.125, 2.0, -1.5));
    // The null sits between two real references so that a loader that drops it would shift the
    // last one, which expectSameSteps would notice.
    e.mixsteps[1].dataRefs.add(nullptr);
    e.mixsteps[1].dataRefs.add(makeRef(9, 1.0, 0.5, 0.25));
    e.observableInstructions.add(strdup("A + 2*B"));
    e.observableInstructions.add(strdup("scale_1a*C"));
}

// A failed ASSERT in here leaves only this helper; the calling test goes on. The counts are
// asserted before the loops because both sides are indexed with a's count. Doubles are compared
// exactly, since a binary record should give back the same bits.
void expectSameSteps(KineticExperiment& a, KineticExperiment& b) {
    ASSERT_EQ(a.mixstepCount, b.mixstepCount);
    for (int i = 0; i < a.mixstepCount; i++) {
        EXPECT_EQ(a.mixsteps[i].id, b.mixsteps[i].id);
        EXPECT_EQ(a.mixsteps[i].duration, b.mixsteps[i].duration);
        EXPECT_EQ(a.mixsteps[i].dilution, b.mixsteps[i].dilution);
        ASSERT_EQ(a.mixsteps[i].dataRefs.count, b.mixsteps[i].dataRefs.count);
        for (int j = 0; j < a.mixsteps[i].dataRefs.count; j++) {
            Ref* x = a.mixsteps[i].dataRefs.vec[j];
            Ref* y = b.mixsteps[i].dataRefs.vec[j];
            // Null must match null at the same position. Once that holds, testing x alone on the
            // next line is enough before both are dereferenced.
            ASSERT_EQ(x == nullptr, y == nullptr) << "step " << i << " ref " << j;
            if (!x) continue;
            EXPECT_EQ(x->dataId, y->dataId);
            EXPECT_EQ(x->sourceStart, y->sourceStart);
            EXPECT_EQ(x->scale, y->scale);
            EXPECT_EQ(x->offset, y->offset);
        }
    }
}

// The fields from the id to the mixing-step domain, for hand-written records.
Bytes& fields(Bytes& b, int id, int nextMixstepId, int steps) {
    // id, master, equilibrium, series reagent, series step, next step id,
    // dilution time, step count, domain
    return b.i(id).i(-1).i(0).i(-1).i(-1).i(nextMixstepId).d(1e-10).i(steps).i(-1);
}

}  // namespace

TEST(KineticExperimentRecord, RoundTripWithoutOwnedMeasured) {
    ScratchFolder dir;
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    fill(*e);
    KineticTrace borrowed;
    // With the flag at 0 the list only borrows its traces. The save then leaves them out, which is
    // why the loaded experiment is expected to have no measured entries although this one has one.
    e->measuredOwned = 0;
    e->measured.add(&borrowed);
    ASSERT_EQ(save(*e, dir.file("rec.bin")), 1);

    // The target lives in the same system and has its own first step. The load must replace that
    // step, not add to it, and must take the id from the record.
    KineticExperiment* r = sys.newExperiment();
    ASSERT_EQ(load(*r, dir.file("rec.bin")), 1);
    EXPECT_EQ(r->system, &sys);
    EXPECT_EQ(r->id, e->id);
    EXPECT_EQ(r->slaveToExperimentId, 7);
    EXPECT_EQ(r->reagentIndexForSeries, 2);
    EXPECT_EQ(r->mixstepIndexForSeries, 1);
    EXPECT_EQ(r->nextMixstepId, e->nextMixstepId);
    EXPECT_EQ(r->mixstepDilutionTime, 2e-10);
    EXPECT_EQ(r->mixstepDomain, 1);
    expectSameSteps(*e, *r);
    ASSERT_EQ(r->observableInstructions.count, 2);
    EXPECT_STREQ(r->observableInstructions.vec[0], "A + 2*B");
    EXPECT_STREQ(r->observableInstructions.vec[1], "scale_1a*C");
    EXPECT_EQ(r->measuredOwned, 0);
    EXPECT_EQ(r->measured.count, 0);
    EXPECT_EQ(r->viewInfo.getI("obs0-plot", 0), 1);
    EXPECT_TRUE(r->viewInfo.isS("name", "first run"));
    // The trace is a local declared after sys, so it is destroyed before sys. Emptying the list
    // first leaves no pointer to it behind in the experiment.
    e->measured.clear();
}

// A titration's number of points is bounded where a record is read, as where it is typed:
// a record past the bound is refused and leaves nothing of it; the bound itself and the
// unset -1 are read.
TEST(KineticExperimentRecord, TitrationPointsOutsideTheirRangeAreRefused) {
    ScratchFolder dir;
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    KineticExperiment* r = sys.newExperiment();
    // The cases sit on both sides of each limit: -1 is read and -2 refused, the maximum is read
    // and one more refused. The experiments are reused from case to case, so a refused load starts
    // from a target that already holds an earlier value.
    const struct {
        int steps, ok;
    } cases[] = {{-1, 1}, {0, 1}, {KIN_TITRATION_POINTS_MAX, 1}, {KIN_TITRATION_POINTS_MAX + 1, 0},
                 {100000000, 0}, {-2, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.steps);
        e->viewInfo.putI("isEquilibrium", 1);
        e->viewInfo.putI("eqSteps", c.steps);
        // The save succeeds even for values outside the range; the check under test is the one
        // made on loading.
        ASSERT_EQ(save(*e, dir.file("rec.bin")), 1);
        // The refusal is reported on stdout. No assertion stands between starting and ending the
        // capture, so a failing case cannot leave stdout captured.
        testing::internal::CaptureStdout();
        int ok = load(*r, dir.file("rec.bin"));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            // The default 7 is none of the tested values, so a missing key cannot pass for a
            // loaded one.
            EXPECT_EQ(r->viewInfo.getI("eqSteps", 7), c.steps);
        } else {
            EXPECT_NE(r->viewInfo.getI("eqSteps", 7), c.steps);
            // The cases follow KIN_TITRATION_POINTS_MAX, but the expected message has 1000 written
            // out. If the bound in the message changes, this text has to change too.
            EXPECT_NE(out.find("from 0 to 1000 are allowed"), std::string::npos) << out;
        }
    }
}

// Column counts mark presence: 0 for a null entry, -1 for a trace without columns
// (which must not come back as null), else the trace's columns.
TEST(KineticExperimentRecord, OwnedMeasuredEntriesKeepTheirShape) {
    ScratchFolder dir;
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    // measuredOwned is not set here: a new experiment owns its measured traces, as the flag 1 in
    // the expected bytes confirms.
    e->measured.add(makeTrace(3, 1.0));
    e->measured.add(nullptr);
    e->measured.add(makeTrace(0, 0.0));
    e->measured.add(makeTrace(2, 5.0));
    ASSERT_EQ(save(*e, dir.file("rec.bin")), 1);

    // The expected record is built by hand, so a change to the written layout fails here even if
    // saving and loading still agree with each other.
    Bytes want;
    want.i(20100504).bytes(tableBytes(e->viewInfo, dir));
    // The id, next step id 1 and step count 1 are passed in; fields supplies the rest as
    // constants. The comparison therefore also pins a new experiment's defaults, such as the
    // dilution time 1e-10 and the domain -1.
    fields(want, e->id, 1, 1).i(0).d(1.0).d(1.0).i(0);  // one step without references
    want.i(0).i(1).i(4);                                 // no observables, owned, 4 entries
    // The leading 3 is the first trace's column count. The closing 0 is the whole of the null
    // entry, with no trace bytes after it.
    want.i(3).bytes(traceBytes(*e->measured[0], dir)).i(0);
    want.i(-1).bytes(traceBytes(*e->measured[2], dir));
    want.i(2).bytes(traceBytes(*e->measured[3], dir));
    EXPECT_EQ(readAll(dir.file("rec.bin")), want.s);

    KineticExperiment* r = sys.newExperiment();
    long consumed = 0;
    ASSERT_EQ(load(*r, dir.file("rec.bin"), 0, &consumed), 1);
    EXPECT_EQ(consumed, (long)want.s.size());
    ASSERT_EQ(r->measured.count, 4);
    EXPECT_EQ(r->measuredOwned, 1);
    ASSERT_NE(r->measured[0], nullptr);
    EXPECT_EQ(r->measured[0]->cols, 3);
    // Values start at 1.0 and rise by one per column, so column 2 holds 1.0 + 2 = 3.0.
    EXPECT_EQ(r->measured[0]->data[2], 3.0);
    EXPECT_EQ(r->measured[0]->sigma[1], 0.5);
    EXPECT_TRUE(r->measured[0]->attributes.isS("name", "abs"));
    EXPECT_EQ(r->measured[1], nullptr);
    ASSERT_NE(r->measured[2], nullptr);
    EXPECT_EQ(r->measured[2]->cols, 0);
    EXPECT_EQ(r->measured[3]->time[1], 0.25);
}

// Each control character turns into one blank and none is trimmed, so the text keeps its length:
// the final carriage return becomes the trailing blank in "A + B ". The null slot keeps its place
// in the list but comes back as empty text, not as null.
TEST(KineticExperimentRecord, ControlCharactersInExpressionsBecomeBlanks) {
    ScratchFolder dir;
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    e->observableInstructions.add(strdup("A\n+\tB\r"));
    e->observableInstructions.add(nullptr);  // an empty slot is written as empty text
    // Not compiled (no error counts): the texts are written all the same.
    ASSERT_EQ(e->observableError.count, 0);
    ASSERT_EQ(save(*e, dir.file("rec.bin")), 1);
    KineticExperiment* r = sys.newExperiment();
    ASSERT_EQ(load(*r, dir.file("rec.bin")), 1);
    ASSERT_EQ(r->observableInstructions.count, 2);
    EXPECT_STREQ(r->observableInstructions.vec[0], "A + B ");
    EXPECT_STREQ(r->observableInstructions.vec[1], "");
}

// Older layouts, written from their descriptions.
TEST(KineticExperimentRecord, OlderVersionsLoad) {
    ScratchFolder dir;
    KineticSystem sys;
    ZHashTable info(16);
    info.putS("name", "old");
    std::string table = tableBytes(info, dir);
    ZMat m(2, 2, zmatF64);
    FILE* mf = fopen(dir.file("mat.bin").c_str(), "wb");
    ASSERT_EQ(m.saveBin(mf), 1);
    fclose(mf);
    std::string matrix = readAll(dir.file("mat.bin"));
    // Only the bytes of this trace are needed, so it is deleted as soon as they are copied out.
    // Its two columns are what the column count 2 in the cases below refers to.
    KineticTrace* tr = makeTrace(2, 3.0);
    std::string trace = traceBytes(*tr, dir);
    delete tr;

    struct Case {
        const char* what;
        std::string bytes;
        int refs;          // references expected on step 1
        double offset;     // offset of its first reference
        // Expected step ids by position; in the cases with two steps the third entry is filler
        // that is not compared.
        int ids[3];
        int nextId;
        int measured;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        b.i(20101112).bytes(table);
        // Step 0 has id 0, duration 1, dilution 1 and no references. Step 1 has id 1, duration 2,
        // dilution 0.5 and one reference: a presence mark 1, then data id 3, start 0.5, scale 2
        // and offset 0.75.
        fields(b, 5, 2, 2).i(0).d(1).d(1).i(0).i(1).d(2).d(0.5).i(1).i(1).i(3).d(0.5).d(2).d(0.75);
        // After the text come the owned flag, the entry count and the column count with its trace,
        // then a flag 1 and the matrix. The matrix shows only in the consumed size, which proves
        // that the loader read past it.
        b.i(1).text("A").i(1).i(1).i(2).bytes(trace).i(1).bytes(matrix);
        cases.push_back({"20101112 with a matrix", b.s, 1, 0.75, {0, 1, 0}, 2, 1});
    }
    {
        Bytes b;
        b.i(20101112).bytes(table);
        fields(b, 5, 2, 2).i(0).d(1).d(1).i(0).i(1).d(2).d(0.5).i(0);
        // The two zeros are the owned flag, after which no entry count follows, and the matrix
        // flag.
        b.i(1).text("A").i(0).i(0);
        cases.push_back({"20101112 without a matrix", b.s, 0, 0, {0, 1, 0}, 2, 0});
    }
    {
        Bytes b;
        b.i(20091208).bytes(table);
        // The reference ends after its scale, so the offset has to come out as 0.0. A loader that
        // expected one here would take the next bytes, the expression count and text, for it.
        fields(b, 5, 2, 2).i(0).d(1).d(1).i(0).i(1).d(2).d(0.5).i(1).i(1).i(3).d(0.5).d(2);
        b.i(1).text("A").i(0);
        cases.push_back({"20091208 references without offset", b.s, 1, 0.0, {0, 1, 0}, 2, 0});
    }
    {
        Bytes b;
        b.i(20090629).bytes(table);
        // Steps in this layout are just id, duration and dilution. There is no reference count
        // between them, not even a zero.
        fields(b, 5, 2, 2).i(0).d(1).d(1).i(1).d(2).d(0.5);
        b.i(1).text("A").i(1).i(1).i(2).bytes(trace);
        cases.push_back({"20090629 steps without references", b.s, 0, 0, {0, 1, 0}, 2, 1});
    }
    {
        Bytes b;
        b.i(20090310);
        fields(b, 5, 2, 2).i(0).d(1).d(1).i(1).d(2).d(0.5);
        // There is no owned flag in this layout: the 2 is the entry count, followed by a null
        // entry (0) and a trace of two columns. The table closes the record instead of following
        // the version.
        b.i(1).text("A").i(2).i(0).i(2).bytes(trace).bytes(table);
        cases.push_back({"20090310 table last", b.s, 0, 0, {0, 1, 0}, 2, 2});
    }
    {
        Bytes b;
        b.i(20081016);
        // The stored ids 0, 0, 1 repeat and the stored next id is 9. The load is expected to
        // renumber the steps 0, 1, 2 and to set the next id to 3, so that ids are unique again.
        fields(b, 5, 9, 3).i(0).d(1).d(1).i(0).d(2).d(0.5).i(1).d(3).d(0.5);
        b.i(1).text("A").i(0).bytes(table);
        cases.push_back({"20081016 duplicate step ids", b.s, 0, 0, {0, 1, 2}, 3, 0});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(dir.file("rec.bin"), c.bytes);
        KineticExperiment* r = sys.newExperiment();
        long consumed = 0;
        ASSERT_EQ(load(*r, dir.file("rec.bin"), 0, &consumed), 1);
        EXPECT_EQ(consumed, (long)c.bytes.size());
        EXPECT_EQ(r->id, 5);
        EXPECT_TRUE(r->viewInfo.isS("name", "old"));
        EXPECT_EQ(r->nextMixstepId, c.nextId);
        for (int i = 0; i < r->mixstepCount; i++) EXPECT_EQ(r->mixsteps[i].id, c.ids[i]);
        // Each case gives step 1 the duration 2, so this check catches a loader that loses its
        // place in the first step.
        EXPECT_EQ(r->mixsteps[1].duration, 2.0);
        ASSERT_EQ(r->mixsteps[1].dataRefs.count, c.refs);
        if (c.refs) {
            EXPECT_EQ(r->mixsteps[1].dataRefs.vec[0]->dataId, 3);
            EXPECT_EQ(r->mixsteps[1].dataRefs.vec[0]->scale, 2.0);
            EXPECT_EQ(r->mixsteps[1].dataRefs.vec[0]->offset, c.offset);
        }
        ASSERT_EQ(r->observableInstructions.count, 1);
        EXPECT_STREQ(r->observableInstructions.vec[0], "A");
        ASSERT_EQ((int)r->measured.count, c.measured);
        if (c.measured) {
            // The last entry is the one examined because in the 20090310 case the first of the two
            // is null.
            KineticTrace* last = r->measured[(size_t)c.measured - 1];
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->cols, 2);
        }
    }
}

TEST(KineticExperimentRecord, SwappedRecordReadsTheSame) {
    ScratchFolder dir;
    ZHashTable info(16);
    info.putS("name", "swapped");
    Bytes b;
    b.swap = true;
    b.i(20100504).bytes(tableBytes(info, dir));
    // These are the values that fields would write, spelled out: id 3, next step id 2, one step,
    // and defaults for the others.
    b.i(3).i(-1).i(0).i(-1).i(-1).i(2).d(1e-10).i(1).i(-1);
    b.i(0).d(4.0).d(1.0).i(1).i(1).i(6).d(0.5).d(2.0).d(0.25);
    // The stored length counts the terminating zero: sizeof("A+B") is 4. The next line passes 4
    // explicitly so that the zero goes into the record with the three characters.
    b.i(1).i((int)sizeof("A+B"));
    b.s += std::string("A+B", 4);
    b.i(0);
    writeAll(dir.file("rec.bin"), b.s);
    KineticSystem sys;
    KineticExperiment* r = sys.newExperiment();
    ASSERT_EQ(load(*r, dir.file("rec.bin"), 1), 1);
    EXPECT_EQ(r->id, 3);
    EXPECT_EQ(r->mixsteps[0].duration, 4.0);
    ASSERT_EQ(r->mixsteps[0].dataRefs.count, 1);
    EXPECT_EQ(r->mixsteps[0].dataRefs.vec[0]->dataId, 6);
    EXPECT_EQ(r->mixsteps[0].dataRefs.vec[0]->offset, 0.25);
    EXPECT_STREQ(r->observableInstructions.vec[0], "A+B");
    EXPECT_TRUE(r->viewInfo.isS("name", "swapped"));
}

TEST(KineticExperimentRecord, UnknownVersionIsRefusedAndClears) {
    ScratchFolder dir;
    KineticSystem sys;
    // 20091207 is one below a version that loads, so versions must be matched exactly and not by
    // range.
    for (int version : {20091207, 20151029, 0, -1}) {
        Bytes b;
        b.i(version);
        fields(b, 5, 2, 1).i(0).d(1).d(1).i(0);
        writeAll(dir.file("rec.bin"), b.s);
        KineticExperiment* r = sys.newExperiment();
        // The target is given an expression and a second step so that the clearing can be seen:
        // afterwards there must be no expressions and just the one step of a new experiment.
        r->observableInstructions.add(strdup("A"));
        r->newMixstep(nullptr, 1, 1);
        long consumed = 0;
        EXPECT_EQ(load(*r, dir.file("rec.bin"), 0, &consumed), 0) << version;
        // Only the version number, four bytes, may be read before the refusal, although a
        // plausible body follows it.
        EXPECT_EQ(consumed, 4);
        EXPECT_EQ(r->observableInstructions.count, 0);
        EXPECT_EQ(r->mixstepCount, 1);
        EXPECT_EQ(r->system, &sys);
    }
}

// Every cut of a good record and every damaged count is refused, never trusted.
TEST(KineticExperimentRecord, ShortOrDamagedRecordsAreRefused) {
    ScratchFolder dir;
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    fill(*e);
    e->measured.add(makeTrace(3, 1.0));
    ASSERT_EQ(save(*e, dir.file("rec.bin")), 1);
    std::string good = readAll(dir.file("rec.bin"));
    // Lengths run from an empty file to one byte short of the full record; the full length is left
    // out because it loads. The record has references, expressions and a trace, so the cuts fall
    // inside each kind of part.
    for (size_t n = 0; n < good.size(); n++) {
        writeAll(dir.file("cut.bin"), good.substr(0, n));
        // A local experiment is made for each cut, so nothing carries over from the previous load
        // and sys does not fill up with experiments.
        KineticExperiment r(&sys);
        ASSERT_EQ(load(r, dir.file("cut.bin")), 0) << "cut at " << n;
    }

    ZHashTable empty(16);
    std::string table = tableBytes(empty, dir);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    auto base = [&](int steps) {
        Bytes b;
        b.i(20100504).bytes(table);
        fields(b, 1, 2, steps);
        return b;
    };
    {
        Bytes b = base(13);
        for (int i = 0; i < 13; i++) b.i(i).d(1).d(1).i(0);
        // The 13 steps are well formed, and the zeros after them read as no expressions and no
        // owned traces. The record would be complete, so only a check of the step count itself can
        // refuse it.
        cases.push_back({"13 steps", b.s + std::string(64, '\0')});
    }
    cases.push_back({"negative step count", base(-1).s + std::string(64, '\0')});
    {
        Bytes b = base(1);
        b.i(0).d(1).d(1).i(1 << 30);
        cases.push_back({"huge reference count", b.s + std::string(64, '\0')});
    }
    {
        Bytes b = base(1);
        // A loop up to -3 would simply not run, and the zeros that follow would then finish the
        // record. The negative count has to be refused explicitly.
        b.i(0).d(1).d(1).i(0).i(-3);
        cases.push_back({"negative observable count", b.s + std::string(64, '\0')});
    }
    {
        Bytes b = base(1);
        b.i(0).d(1).d(1).i(0).i(1).i(0x7fffffff);
        cases.push_back({"huge text length", b.s + std::string(64, '\0')});
    }
    {
        Bytes b = base(1);
        b.i(0).d(1).d(1).i(0).i(0).i(1).i(0x40000000);
        cases.push_back({"huge measured count", b.s + std::string(64, '\0')});
    }
    {
        Bytes b = base(1);
        // One step, no references, no expressions, owned, one entry, and a column count of 5 in
        // front of a trace that really has 2. The trace itself is intact; only the disagreement is
        // wrong.
        b.i(0).d(1).d(1).i(0).i(0).i(1).i(1).i(5);
        KineticTrace* t = makeTrace(2, 0.0);
        b.bytes(traceBytes(*t, dir));
        delete t;
        cases.push_back({"column count that differs from the trace", b.s});
    }
    for (const Case& c : cases) {
        writeAll(dir.file("rec.bin"), c.bytes);
        KineticExperiment r(&sys);
        EXPECT_EQ(load(r, dir.file("rec.bin")), 0) << c.what;
        // A refusal must leave the experiment as if new, with its one step and no traces, even
        // when steps or a trace had been read before the damage was found.
        EXPECT_EQ(r.mixstepCount, 1) << c.what;
        EXPECT_EQ(r.measured.count, 0) << c.what;
    }
}

TEST(KineticExperimentRecord, FailedWritesFailTheSave) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    fill(*e);
    e->measured.add(makeTrace(3, 1.0));
    // /dev/full is a Linux device on which writes fail as if the disk were full.
    FILE* f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // Without buffering, the failure shows in the writes made by saveBinary. A buffered stream
    // could hold the bytes back until fclose, after the result was already returned. The call has
    // to come before anything is written to the stream.
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(e->saveBinary(f), 0);
    fclose(f);
}

TEST(KineticExperimentRecord, DumpOfANewExperiment) {
    ScratchFolder dir;
    char cwd[4096];
    // The current folder is remembered because chdir affects the whole process; it is restored
    // before the checks, so later tests do not run inside the scratch folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    zUserLocalConfigure("kintest", 1);  // the log goes to the working folder
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    e->observableInstructions.add(strdup("A"));
    // A null entry must not stop the dump: it is expected as "[KineticTrace 0] 0 entries".
    e->measured.add(nullptr);
    testing::internal::CaptureStdout();
    e->dump();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    zUserLocalConfigure(nullptr, 0);
    // This is the first experiment of its system, hence id 0, and its viewInfo has no name, hence
    // "(unnamed)".
    EXPECT_NE(out.find(", id=0, (unnamed)\n"), std::string::npos);
    EXPECT_NE(out.find("\tmixstepCount: 1\n"), std::string::npos);
    EXPECT_NE(out.find("\t\t0: id(0) dilution(1) duration(1)\n"), std::string::npos);
    EXPECT_NE(out.find("\tObservable Instructions:\n"), std::string::npos);
    // The expression was added but not compiled, so there is no error count for it; the dump is
    // expected to print 0.
    EXPECT_NE(out.find("\t\tA : error=0\n"), std::string::npos);
    EXPECT_NE(out.find("\tMeasured: (count=1)\n"), std::string::npos);
    EXPECT_NE(out.find("\t\t0: [KineticTrace 0] 0 entries\n"), std::string::npos);
}

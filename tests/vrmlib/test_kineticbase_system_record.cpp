// KineticSystem binary record: a full round trip, the first bytes, older versions and
// their key renames, the other byte order, refused and damaged records, failed writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kineticbase.h"
#include "record_bytes.h"
#include "zendian.h"

namespace {

using KPI = KineticParameterInfo;

// The table can only be written to a FILE here, so it goes through a scratch file that each call
// overwrites. The file is closed before reading, which flushes the buffered bytes.
std::string tableBytes(ZHashTable& t) {
    FILE* f = fopen("tab.bin", "wb");
    EXPECT_EQ(zHashTableSave(t, f), 1);
    fclose(f);
    return readAll("tab.bin");
}

// A store value: double value, int group, int fit flag, each in the fixture's order.
void putSaved(ZHashTable& store, const char* key, double value, int group, int fitFlag, bool swap) {
    // The value is 8 + 4 + 4 = 16 bytes, the length given to putB. With swap set the three numbers
    // are laid out in the other byte order.
    Bytes b;
    b.swap = swap;
    b.d(value).i(group).i(fitFlag);
    store.putB(key, b.s.data(), 16);
}

// Returns what saveBinary reports. The file is closed first, so a following readAll or load sees
// the buffered bytes as well.
int save(KineticSystem& s, const char* path) {
    FILE* f = fopen(path, "wb");
    int ok = s.saveBinary(f);
    fclose(f);
    return ok;
}

int load(KineticSystem& s, const char* path) {
    FILE* f = fopen(path, "rb");
    int ok = s.loadBinary(f);
    fclose(f);
    return ok;
}

// The assertion returns from this helper only; the calling test is marked as failed but goes on.
void mechanism(KineticSystem& s, const char* text) {
    ASSERT_EQ(s.reactionsAddByFullText(text), 1) << text;
}

// Builds a one-row trace with columns at times 0, 0.5, 1 and so on, and values base, base + 1 and
// so on: four columns from 1.0 end with 4.0. With cols = 0 the result is a real trace that has no
// columns, which is not the same as a null entry.
KineticTrace* measuredTrace(int cols, double base) {
    KineticTrace* t = new KineticTrace(1, 0);
    for (int c = 0; c < cols; c++) {
        double v = base + c, s = 0.25;
        t->add(0.5 * c, &v, nullptr, &s);
    }
    return t;
}

// A name alone is ambiguous, since the initial condition "C" exists for every experiment and
// mixing step, so all four fields must match. The result points into the system's own parameter
// list, or is null if nothing matches.
const KPI* findParam(KineticSystem& s, int type, const char* name, int experiment = -1, int mixstep = 0) {
    for (auto& p : s.paramInfo) {
        if (p.type == type && !strcmp(p.name, name) && p.experiment == experiment && p.mixstep == mixstep)
            return &p;
    }
    return nullptr;
}

// Two experiments (the second with two mixing steps), observables, measured data
// and parameters other than the defaults.
void buildSystem(KineticSystem& s) {
    mechanism(s, "A + B = C\nC = D");
    s.viewInfo.putF("react-2-x", 1.5f);
    KineticExperiment* e0 = s.newExperiment();
    e0->observableInstructions.add(strdup("A + 2*C"));
    e0->observableInstructions.add(strdup("scale_1a*D"));
    e0->viewInfo.putS("name", "first");
    e0->measured.add(measuredTrace(4, 1.0));
    // A null entry here and a trace without columns in the second experiment are two different
    // kinds of "no data", and the record has to keep them apart.
    e0->measured.add(nullptr);
    KineticExperiment* e1 = s.newExperiment();
    e1->newMixstep(nullptr, 0.5, 3.0);
    e1->observableInstructions.add(strdup("D"));
    e1->measured.add(measuredTrace(0, 0.0));
    // The parameter records are made from the mechanism, the steps and the observables, so all of
    // these have to exist before this call, and the values are set after it.
    s.allocParameterInfo(nullptr);
    s.paramSetReactionRate(0, 123.5);
    s.paramSetReactionRate(3, 0.25);
    for (auto& p : s.paramInfo) {
        if (p.type == KPI::PI_REACTION_RATE && !strcmp(p.name, "k-1")) p.fitFlag = 0;
        if (p.type == KPI::PI_REACTION_RATE && !strcmp(p.name, "k+2")) p.group = 5;
        if (p.type == KPI::PI_OBS_CONST && !strcmp(p.name, "scale_1a")) p.value = 7.0;
        // Sets the value for C in the second step of the second experiment only, so a load that
        // mixed up experiments or steps would show.
        if (p.type == KPI::PI_INIT_COND && p.experiment == 1 && p.mixstep == 1 && !strcmp(p.name, "C")) {
            p.value = 0.75;
            p.fitFlag = 1;
        }
    }
    s.compile();
}

// A parameter reduced to comparable values. The name is copied, so records from two systems are
// equal by content and not by address.
struct ParamView {
    int type;
    std::string name;
    int experiment, mixstep;
    double value;
    int fitFlag, group;
    // The doubles are compared exactly: a binary record must give back the same value, not a close
    // one.
    bool operator==(const ParamView& o) const {
        return type == o.type && name == o.name && experiment == o.experiment && mixstep == o.mixstep &&
               value == o.value && fitFlag == o.fitFlag && group == o.group;
    }
};

// Lets a failed comparison print readable parameters instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ParamView& p) {
    return os << p.name << " e" << p.experiment << " m" << p.mixstep << " = " << p.value << " fit "
              << p.fitFlag << " group " << p.group;
}

std::vector<ParamView> params(KineticSystem& s) {
    std::vector<ParamView> out;
    for (auto& p : s.paramInfo)
        out.push_back({p.type, p.name, p.experiment, p.mixstep, p.value, p.fitFlag, p.group});
    return out;
}

}  // namespace

TEST(KineticSystemRecord, RoundTripKeepsTheWholeModel) {
    KineticSystem s;
    buildSystem(s);
    ASSERT_EQ(save(s, "sys.bin"), 1);

    // The record opens with the compatibility header and the version.
    std::string bytes = readAll("sys.bin");
    Bytes head;
    // The header takes 16 bytes and the version 4, so the version sits at offset 16 and the
    // attribute table starts at 20. Other tests in this file patch and splice records at these two
    // offsets.
    head.header().i(20151029);
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 20), head.s);

    KineticSystem r;
    ASSERT_EQ(load(r, "sys.bin"), 1);
    ASSERT_EQ(r.reagentCount(), s.reagentCount());
    for (int i = 0; i < s.reagentCount(); i++) EXPECT_STREQ(r.reagents.vec[i], s.reagents.vec[i]);
    ASSERT_EQ(r.reactionCount(), 4);
    for (int i = 0; i < 4; i++) EXPECT_STREQ(r.reactionGetString(i, 1), s.reactionGetString(i, 1));
    EXPECT_EQ(r.nextExperimentId, s.nextExperimentId);
    ASSERT_EQ(r.experiments.count, 2);
    for (int i = 0; i < 2; i++) {
        KineticExperiment* a = s.experiments.vec[i];
        KineticExperiment* b = r.experiments.vec[i];
        EXPECT_EQ(b->system, &r);
        EXPECT_EQ(b->id, a->id);
        EXPECT_EQ(b->nextMixstepId, a->nextMixstepId);
        ASSERT_EQ(b->mixstepCount, a->mixstepCount);
        for (int m = 0; m < a->mixstepCount; m++) {
            EXPECT_EQ(b->mixsteps[m].id, a->mixsteps[m].id);
            EXPECT_EQ(b->mixsteps[m].duration, a->mixsteps[m].duration);
            EXPECT_EQ(b->mixsteps[m].dilution, a->mixsteps[m].dilution);
        }
        ASSERT_EQ(b->observableInstructions.count, a->observableInstructions.count);
        for (int k = 0; k < a->observableInstructions.count; k++)
            EXPECT_STREQ(b->observableInstructions.vec[k], a->observableInstructions.vec[k]);
        EXPECT_EQ(b->measured.count, a->measured.count);
    }
    EXPECT_TRUE(r.experiments.vec[0]->viewInfo.isS("name", "first"));
    EXPECT_EQ(r.experiments.vec[1]->mixsteps[1].duration, 3.0);
    ASSERT_NE(r.experiments.vec[0]->measured[0], nullptr);
    EXPECT_EQ(r.experiments.vec[0]->measured[0]->cols, 4);
    EXPECT_EQ(r.experiments.vec[0]->measured[0]->data[3], 4.0);
    EXPECT_EQ(r.experiments.vec[0]->measured[1], nullptr);
    ASSERT_NE(r.experiments.vec[1]->measured[0], nullptr);  // a trace without columns
    EXPECT_EQ(r.experiments.vec[1]->measured[0]->cols, 0);
    EXPECT_EQ(r.viewInfo.getF("react-2-x", 0), 1.5f);

    // Compares number, order, values, fit flags and groups of all parameters in one step.
    EXPECT_EQ(params(r), params(s));
    const KPI* c = findParam(r, KPI::PI_INIT_COND, "C", 1, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value, 0.75);
    EXPECT_EQ(c->fitFlag, 1);
    EXPECT_EQ(r.paramGetReactionRate(0), 123.5);
    // Loaded systems are compiled.
    EXPECT_NE(r.vmd, nullptr);
    EXPECT_NE(r.experiments.vec[0]->vmoc, nullptr);
}

// Older records: the initial concentrations lose their fit flags, label positions
// move to the forward reactions, and coefficient keys by rate name are renamed.
TEST(KineticSystemRecord, OlderVersions) {
    KineticSystem ref;
    mechanism(ref, "A = B\nB = C\nC = D");
    std::string uniqueK1 = ref.reactionGetUniqueString(0);

    struct Case {
        int version;
        bool initFitted;
    };
    // Only the oldest of the three versions counts the label positions by line; the two later ones
    // already count by reaction, so their keys stay where they are.
    for (Case c : {Case{20151029, true}, Case{20090225, false}, Case{20081016, false}}) {
        SCOPED_TRACE(c.version);
        ZHashTable info(64);
        info.putS("reactionText", "A = B\nB = C\nC = D");
        info.putI("rateDependType", 1);
        for (int k = 0; k < 3; k++) {
            char key[32];
            snprintf(key, sizeof key, "react-%d-x", k);
            info.putF(key, 10.0f + k);
            snprintf(key, sizeof key, "react-%d-y", k);
            info.putF(key, 20.0f + k);
        }
        ZHashTable store(64);
        putSaved(store, "A_e0_m0", 2.0, 0, 1, false);
        // Filed under the rate name "k+1", the older way of naming a coefficient, whereas the
        // reader has to find it for reaction 0.
        putSaved(store, "k+1_Ea", 42.0, 0, 0, false);
        Bytes b;
        // The parts in order: header, version, attributes, next experiment id, experiment count,
        // and the store of parameter values. With no experiments the store follows the count
        // directly.
        b.header().i(c.version).bytes(tableBytes(info)).i(0).i(0).bytes(tableBytes(store));
        writeAll("old.bin", b.s);

        KineticSystem r;
        ASSERT_EQ(load(r, "old.bin"), 1);
        EXPECT_EQ(r.reactionCount(), 6);
        if (c.version == 20081016) {
            for (int k : {0, 2, 4}) {
                char x[32], y[32];
                snprintf(x, sizeof x, "react-%d-x", k);
                snprintf(y, sizeof y, "react-%d-y", k);
                // Line n moves to reaction 2n, so react-1 becomes react-2 and react-2 becomes
                // react-4. For k = 4 the expected x is 10 + 4 / 2 = 12, the value stored under
                // react-2. Moving react-1 first would overwrite that value, and react-4 would then
                // read 11.
                EXPECT_EQ(r.viewInfo.getF(x, -1), 10.0f + k / 2) << k;
                EXPECT_EQ(r.viewInfo.getF(y, -1), 20.0f + k / 2) << k;
            }
            EXPECT_FALSE(r.viewInfo.has("react-1-x"));
            EXPECT_FALSE(r.viewInfo.has("react-1-y"));
        } else {
            EXPECT_EQ(r.viewInfo.getF("react-1-x", -1), 11.0f);
        }
        // No experiments: the store's initial concentration has no record, but the
        // renamed activation energy reaches reaction 0.
        KPI* ea = r.paramGetRateCoefs(0, KPI::PI_TEMPERATURE_COEF);
        ASSERT_NE(ea, nullptr);
        // The coefficients of a reaction are consecutive records, and the activation energy is the
        // second of them.
        EXPECT_EQ((ea + 1)->value, 42.0);
        (void)uniqueK1;
    }
}

TEST(KineticSystemRecord, OldRecordsDoNotFitInitialConcentrations) {
    KineticSystem s;
    mechanism(s, "A = B");
    s.newExperiment();
    s.allocParameterInfo(nullptr);
    s.setFitFlags(KPI::PI_INIT_COND, -1);
    ASSERT_EQ(save(s, "sys.bin"), 1);
    std::string bytes = readAll("sys.bin");
    for (int version : {20151029, 20090225}) {
        int v = version;
        // Only the four version bytes change between the two loads, so any difference in the
        // result comes from the version. The mechanism has two reagents in one experiment, hence 2
        // fitted initial conditions for the current version and 0 for the older one.
        memcpy(&bytes[16], &v, 4);
        writeAll("v.bin", bytes);
        KineticSystem r;
        ASSERT_EQ(load(r, "v.bin"), 1) << version;
        EXPECT_EQ(r.fittingParametersCount(KPI::PI_INIT_COND), version == 20151029 ? 2 : 0);
    }
}

TEST(KineticSystemRecord, OtherByteOrderReadsTheSameValues) {
    ZHashTable info(64);
    info.putS("reactionText", "A + B = C");
    ZHashTable store(64);
    KineticSystem ref;
    mechanism(ref, "A + B = C");
    // The 16 bytes of a stored value are opaque to the table, so they have to be swapped here, and
    // the loader has to turn them back after reading the table.
    putSaved(store, ref.reactionGetUniqueString(0), 3.5, 4, 0, true);
    Bytes b;
    b.swap = true;
    // The header is written swapped too, and from it the reader must learn the order before it can
    // make sense of the version. A group of 4 read without swapping would come out as 67108864.
    b.header().i(20151029).bytes(tableBytes(info)).i(6).i(0).bytes(tableBytes(store));
    writeAll("swapped.bin", b.s);
    KineticSystem r;
    ASSERT_EQ(load(r, "swapped.bin"), 1);
    EXPECT_EQ(r.nextExperimentId, 6);
    const KPI* k = findParam(r, KPI::PI_REACTION_RATE, "k+1");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->value, 3.5);
    EXPECT_EQ(k->group, 4);
    EXPECT_EQ(k->fitFlag, 0);
}

// Refused records leave the system as it was, whatever failed.
TEST(KineticSystemRecord, RefusedAndDamagedRecordsChangeNothing) {
    KineticSystem s;
    buildSystem(s);
    ASSERT_EQ(save(s, "sys.bin"), 1);
    std::string good = readAll("sys.bin");

    std::vector<std::pair<std::string, std::string>> cases;
    // One version just above the current one, one that lies between two accepted versions, and
    // zero.
    for (int version : {20151030, 20100504, 0}) {
        std::string b = good;
        memcpy(&b[16], &version, 4);
        cases.push_back({"version " + std::to_string(version), b});
    }
    // Tries every proper prefix, from the empty file to the one lacking just its last byte, so a
    // read that fails at any point of the record is covered.
    for (size_t cut = 0; cut < good.size(); cut++)
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    {
        ZHashTable info(64);
        info.putS("reactionText", "A + B = C");
        Bytes b;
        // Announces 2147483647 experiments and then ends, so the count must not be believed before
        // the data behind it has been read.
        b.header().i(20151029).bytes(tableBytes(info)).i(0).i(0x7fffffff);
        cases.push_back({"huge experiment count", b.s});
        Bytes m;
        m.header().i(20151029).bytes(tableBytes(info)).i(0).i(1).i(20100504);
        m.bytes(tableBytes(info)).i(0).i(-1).i(0).i(-1).i(-1).i(1).d(1e-10).i(13).i(-1);
        // The zero bytes at the end give the reader something to go on with, so the refusal is due
        // to the step count and not to the end of the file.
        cases.push_back({"13 mixing steps", m.s + std::string(400, '\0')});
        ZHashTable empty(64);
        Bytes e;
        e.header().i(20151029).bytes(tableBytes(empty)).i(0).i(0).bytes(tableBytes(empty));
        cases.push_back({"empty mechanism", e.s});
    }
    // Attributes of a type other than the one they are read as (on the thread-safe
    // tables a conversion would end the program), and ids that would share keys.
    // The system's own table is spliced in: the writer itself reads some of these.
    const std::pair<const char*, std::function<void(ZHashTable&)>> systemEdits[] = {
        {"dependence kind as a word", [](ZHashTable& t) { t.putS("rateDependType", "maybe"); }},
    };
    for (auto& edit : systemEdits) {
        ZHashTable table(64);
        table.copyFrom(s.viewInfo);
        std::string original = tableBytes(table);
        // Makes sure that the table alone gives exactly the bytes found at offset 20. Without
        // that, the splice would cut the record in the wrong place and the load would fail for
        // another reason.
        ASSERT_EQ(good.substr(20, original.size()), original);
        edit.second(table);
        cases.push_back({edit.first, good.substr(0, 20) + tableBytes(table) + good.substr(20 + original.size())});
    }
    const std::pair<const char*, std::function<void(KineticSystem&)>> edits[] = {
        {"experiment flag as a word",
         [](KineticSystem& d) { d.experiments.vec[1]->viewInfo.putS("isEquilibrium", "maybe"); }},
        {"two experiments with one id",
         [](KineticSystem& d) { d.experiments.vec[1]->id = d.experiments.vec[0]->id; }},
        {"two mixing steps with one id",
         [](KineticSystem& d) { d.experiments.vec[1]->mixsteps[1].id = d.experiments.vec[1]->mixsteps[0].id; }},
        {"a negative series reagent index",
         [](KineticSystem& d) { d.experiments.vec[0]->reagentIndexForSeries = -5; }},
        {"a mixing step with the id of an unused slot",
         [](KineticSystem& d) { d.experiments.vec[1]->mixsteps[1].id = -1; }},
    };
    for (auto& edit : edits) {
        // Each edit gets a newly built system, so every case holds one kind of damage. The save is
        // expected to succeed, because it is the load that must refuse these.
        KineticSystem d;
        buildSystem(d);
        edit.second(d);
        ASSERT_EQ(save(d, "edited.bin"), 1);
        cases.push_back({edit.first, readAll("edited.bin")});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.first);
        writeAll("bad.bin", c.second);
        // Loads go into cleared systems (an empty mechanism would otherwise count as
        // complete); this one holds attributes and an experiment of its own.
        KineticSystem r;
        r.viewInfo.putI("mine", 1);
        r.viewInfo.putS("reactionText", "X = Y");
        r.newExperiment();
        int nextId = r.nextExperimentId;
        // After the refusal the attributes, the experiment and the id counter must be the ones r
        // had before. Its own reactionText was never parsed, so the reagent and reaction counts
        // are 0 as they were.
        EXPECT_EQ(load(r, "bad.bin"), 0);
        EXPECT_EQ(r.reagentCount(), 0);
        EXPECT_EQ(r.reactionCount(), 0);
        EXPECT_EQ(r.experiments.count, 1);
        EXPECT_EQ(r.nextExperimentId, nextId);
        EXPECT_EQ(r.viewInfo.getI("mine", 0), 1);
        EXPECT_TRUE(r.viewInfo.isS("reactionText", "X = Y"));
        EXPECT_FALSE(r.viewInfo.has("preprocessedLinkedReactionCount"));
    }
}

// A stored experiment counter at or below an experiment's id starts above every stored id;
// one above them is kept; a new experiment after the load takes an id no other holds.
TEST(KineticSystemRecord, ExperimentCounterStartsAboveEveryStoredId) {
    // The stored ids are 0 and 7, so the lowest usable counter is 8. Stored values of 7 or less,
    // negative ones included, are raised to 8; 8 and 20 are already high enough and stay.
    struct Case {
        int stored;
        int read;
    } cases[] = {{0, 8}, {5, 8}, {7, 8}, {8, 8}, {20, 20}, {-3, 8}, {INT_MAX, INT_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        KineticSystem s;
        buildSystem(s);
        s.experiments.vec[1]->id = 7;
        s.nextExperimentId = c.stored;
        ASSERT_EQ(save(s, "sys.bin"), 1);
        KineticSystem r;
        ASSERT_EQ(load(r, "sys.bin"), 1);
        EXPECT_EQ(r.nextExperimentId, c.read);
        KineticExperiment* e = r.newExperiment();
        // The loop stops one short of the end, because the last entry is the new experiment
        // itself.
        for (int i = 0; i + 1 < r.experiments.count; i++) EXPECT_NE(r.experiments.vec[i]->id, e->id);
    }
}

// A series member whose link names no master read from the file (no experiment, a member,
// itself) is read as a plain experiment with its own starting values; a member of a
// master that is there stays in its series.
TEST(KineticSystemRecord, AMemberWhoseMasterIsNotReadBecomesPlain) {
    struct Case {
        const char* what;
        int link;  // the damaged member's stored link; -2 names the member itself
    } cases[] = {{"no experiment", 999}, {"another member", -3}, {"itself", -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KineticSystem s;
        buildSystem(s);
        KineticExperiment* kept = s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
        KineticExperiment* damaged = s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(damaged, nullptr);
        s.allocParameterInfo(nullptr);
        // Taken while the link is still intact. Positions survive the save, so the same index
        // finds the experiment in the loaded system.
        int damagedIndex = damaged->getExperimentIndex();
        // A starting value that belongs to this member alone; finding it after the load shows that
        // the experiment was not reset to defaults or to the master's values.
        s.paramSetIC(damagedIndex, s.reagentFindByName("B"), 0.375);
        s.compile();
        // Translates the two markers into real ids: -2 becomes the member's own id, -3 that of the
        // intact slave, and 999 is used as it is. The link is broken only after the parameters
        // were set and compiled, so the record holds a proper member with nothing but a bad link.
        damaged->slaveToExperimentId = c.link == -2 ? damaged->id : c.link == -3 ? kept->id : c.link;
        ASSERT_EQ(save(s, "sys.bin"), 1);
        KineticSystem r;
        ASSERT_EQ(load(r, "sys.bin"), 1);
        ASSERT_EQ(r.experiments.count, 4);
        KineticExperiment* plain = r.experiments.vec[damagedIndex];
        EXPECT_TRUE(plain->isMaster());
        EXPECT_EQ(plain->seriesCount(1), 1);
        // seriesCount(1) includes the master: the master and the intact slave make 2, and the
        // damaged member, now on its own, makes 1.
        EXPECT_EQ(r.experiments.vec[0]->seriesCount(1), 2);
        EXPECT_EQ(r.experiments.vec[kept->getExperimentIndex()]->slaveToExperimentId, r.experiments.vec[0]->id);
        int count = 0;
        const KPI* ic = r.paramGet(KPI::PI_INIT_COND, &count, damagedIndex, 0);
        ASSERT_NE(ic, nullptr);
        ASSERT_GT(count, r.reagentFindByName("B"));
        // The records are indexed by reagent, which is why the count is checked against B's index
        // before this access.
        EXPECT_EQ(ic[r.reagentFindByName("B")].value, 0.375);
    }
}

// Attributes stored in another type than their readers take, in a form that reads as
// one value of that type, load and are kept in the readers' types (on the thread-safe
// tables a getter of another type would end the program).
TEST(KineticSystemRecord, AttributesOfAnotherTypeLoadInTheirReadersTypes) {
    KineticSystem s;
    buildSystem(s);
    ASSERT_EQ(save(s, "sys.bin"), 1);
    std::string good = readAll("sys.bin");
    // Each case sets one of the two edits. A change to the system's attributes is spliced into
    // finished bytes, while a change to an experiment is made on a system that is then saved
    // normally. The text "1" reads as one int and loads, unlike the word "maybe", which is refused
    // above.
    struct Case {
        const char* what;
        std::function<void(ZHashTable&)> systemEdit;  // spliced in: the writer reads these itself
        std::function<void(KineticSystem&)> edit;
        std::function<void(KineticSystem&)> check;
    } cases[] = {
        {"dependence kind as text", [](ZHashTable& t) { t.putS("rateDependType", "1"); }, nullptr,
         [](KineticSystem& r) { EXPECT_EQ(r.viewInfo.getI("rateDependType", -1), 1); }},
        {"reference temperature as an int", [](ZHashTable& t) { t.putI("referenceTemperature", 300); }, nullptr,
         [](KineticSystem& r) { EXPECT_EQ(r.viewInfo.getD("referenceTemperature", 0.0), 300.0); }},
        {"experiment flag as text", nullptr,
         [](KineticSystem& d) { d.experiments.vec[1]->viewInfo.putS("isEquilibrium", "1"); },
         [](KineticSystem& r) { EXPECT_EQ(r.experiments.vec[1]->viewInfo.getI("isEquilibrium", -1), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        if (c.systemEdit) {
            ZHashTable table(64);
            table.copyFrom(s.viewInfo);
            std::string original = tableBytes(table);
            // The unedited table must match the record byte for byte, since its length decides
            // where the rest of the record is picked up again.
            ASSERT_EQ(good.substr(20, original.size()), original);
            c.systemEdit(table);
            bytes = good.substr(0, 20) + tableBytes(table) + good.substr(20 + original.size());
        } else {
            KineticSystem d;
            buildSystem(d);
            c.edit(d);
            ASSERT_EQ(save(d, "typed.bin"), 1);
            bytes = readAll("typed.bin");
        }
        writeAll("typed.bin", bytes);
        KineticSystem r;
        ASSERT_EQ(load(r, "typed.bin"), 1);
        ASSERT_EQ(r.experiments.count, s.experiments.count);
        c.check(r);
    }
}

// A current record of no experiments and no parameters whose attributes hold one text.
std::string mechanismOnly(const char* key, const char* text) {
    // Next id, experiment count and parameter store are all empty, so the outcome of a load
    // depends on the one text alone.
    ZHashTable info(64);
    info.putS(key, text);
    ZHashTable empty(64);
    Bytes b;
    b.header().i(20151029).bytes(tableBytes(info)).i(0).i(0).bytes(tableBytes(empty));
    return b.s;
}

// A stored mechanism that does not parse is kept as stored, so the next save writes it
// back for the user to mend.
TEST(KineticSystemRecord, AMechanismThatDoesNotParseIsWrittenBackAsRead) {
    const char* keys[][2] = {{"reactionText", "A = B\nC = = D"},
                             {"preprocessReactionsInputText", "{A=B}1001\nC = D"}};
    for (auto& k : keys) {
        SCOPED_TRACE(k[1]);
        writeAll("err.bin", mechanismOnly(k[0], k[1]));
        KineticSystem r;
        // A mechanism with a syntax error does not make the record a bad one: the load returns 1.
        // The text then goes through a save and a second load, and is compared under the key it
        // was first stored with.
        ASSERT_EQ(load(r, "err.bin"), 1);
        ASSERT_EQ(save(r, "again.bin"), 1);
        KineticSystem again;
        ASSERT_EQ(load(again, "again.bin"), 1);
        EXPECT_TRUE(again.viewInfo.isS(k[0], k[1]));
    }
}

// The link counts of a mechanism that does not parse are kept and group its rates; a
// stride the text cannot hold (one near 2^30 overflowed the grouping) is dropped.
TEST(KineticSystemRecord, ALinkStrideBeyondTheMechanismIsDropped) {
    // With a link count of 4, a stride of 2^30 leads to 4 * 2^30 = 2^32, which does not fit an
    // int. A stride of 40 overflows nothing but is still more than this two-line text can hold,
    // and -3 is no stride at all.
    const int strides[] = {1 << 30, INT_MAX, -3, 40};
    for (int stride : strides) {
        SCOPED_TRACE(stride);
        ZHashTable info(64);
        info.putS("reactionText", "A = B\nC = = D");
        info.putI("preprocessedLinkedReactionCount", 4);
        info.putI("preprocessedLinkedReactionStride", stride);
        ZHashTable empty(64);
        Bytes b;
        b.header().i(20151029).bytes(tableBytes(info)).i(0).i(0).bytes(tableBytes(empty));
        writeAll("stride.bin", b.s);
        KineticSystem r;
        ASSERT_EQ(load(r, "stride.bin"), 1);
        EXPECT_GE(r.reactionCount(), 2);
        // Count and stride only make sense as a pair, so both keys have to go together.
        EXPECT_FALSE(r.viewInfo.has("preprocessedLinkedReactionStride"));
        EXPECT_FALSE(r.viewInfo.has("preprocessedLinkedReactionCount"));
    }
    // A stride the text can hold is kept.
    ZHashTable info(64);
    info.putS("reactionText", "A = B\nC = = D");
    info.putI("preprocessedLinkedReactionCount", 1);
    info.putI("preprocessedLinkedReactionStride", 1);
    ZHashTable empty(64);
    Bytes b;
    b.header().i(20151029).bytes(tableBytes(info)).i(0).i(0).bytes(tableBytes(empty));
    writeAll("stride.bin", b.s);
    KineticSystem r;
    ASSERT_EQ(load(r, "stride.bin"), 1);
    EXPECT_EQ(r.viewInfo.getI("preprocessedLinkedReactionStride", 0), 1);
}

TEST(KineticSystemRecord, SyntaxErrorKeepsTheReactionsBeforeIt) {
    writeAll("err.bin", mechanismOnly("reactionText", "A = B\nC = = D"));
    KineticSystem r;
    ASSERT_EQ(load(r, "err.bin"), 1);
    // The first line alone gives two reactions, forward and reverse. The bound is a minimum
    // because the test does not settle what the faulty second line adds.
    EXPECT_GE(r.reactionCount(), 2);
    EXPECT_STREQ(r.reactionGetString(0, 0), "A=B");
}

TEST(KineticSystemRecord, FailedWritesFailTheSave) {
    KineticSystem s;
    buildSystem(s);
    FILE* f = fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // Writes to this device fail for lack of space. Without turning buffering off, short output
    // could sit in the buffer until fclose, after saveBinary had already reported success.
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(s.saveBinary(f), 0);
    fclose(f);
}

TEST(KineticSystemRecord, DumpListsMechanismParametersAndExperiments) {
    KineticSystem s;
    mechanism(s, "A + B = C");
    KineticExperiment* e = s.newExperiment();
    e->observableInstructions.add(strdup("C"));
    // The parameter lines and the "error=0" of the observable in the dump need allocated
    // parameters and a compiled system, so both calls come before dump().
    s.allocParameterInfo(nullptr);
    s.compile();
    testing::internal::CaptureStdout();
    s.dump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("===================================== KineticSystem::dump()\n"), std::string::npos);
    EXPECT_NE(out.find("\tReaction Text: A + B = C\n"), std::string::npos);
    EXPECT_NE(out.find("Reaction 0: A + B = C\n"), std::string::npos);
    EXPECT_NE(out.find("Reaction 1: C = A + B\n"), std::string::npos);
    EXPECT_NE(out.find(" : k+1, Reaction Rate\n"), std::string::npos);
    EXPECT_NE(out.find("KineticExperiment: "), std::string::npos);
    EXPECT_NE(out.find("\t\tC : error=0\n"), std::string::npos);
    // Besides printing, dump() writes a listing for experiment 0 to this file in the working
    // directory.
    EXPECT_FALSE(readAll("aode_disassemble_exp0.txt").empty());

    // A system with nothing in it must also be printable, with a placeholder in place of the
    // reaction text.
    KineticSystem empty;
    testing::internal::CaptureStdout();
    empty.dump();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tReaction Text: (none)\n"), std::string::npos);
}

// Fit parameters: defaults, ratio links, the weighting names and the binary record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fitdata.h"
#include "fitdata_fixture.h"
#include "kineticbase.h"

namespace {

int saveParam(ParamInfo& p, FILE* f) { return p.saveBinary(f); }

}  // namespace

// The no-argument constructor yields a free parameter with ratio 1, while the named one also
// copies the initial value into bestFitVal, so a parameter has a usable best fit before any fit
// has run. bestFitValLast stays 0 in that case.
TEST(ParamInfo, DefaultsAndNamedConstruction) {
    ParamInfo d;
    EXPECT_STREQ(d.name, "");
    EXPECT_EQ(d.initValue, 0.0);
    EXPECT_EQ(d.constraint, CT_FREE);
    EXPECT_EQ(d.ratio, 1.0);
    EXPECT_EQ(d.fitIndex, 0);
    EXPECT_EQ(d.bestFitVal, 0.0);

    ParamInfo k("k+1", 2.5, 1, CT_NONNEGATIVE);
    EXPECT_STREQ(k.name, "k+1");
    EXPECT_EQ(k.initValue, 2.5);
    EXPECT_EQ(k.bestFitVal, 2.5);
    EXPECT_EQ(k.bestFitValLast, 0.0);
    EXPECT_EQ(k.paramType, 1);
    EXPECT_EQ(k.constraint, CT_NONNEGATIVE);
    EXPECT_TRUE(k.usedByFit());

    ParamInfo copy(k);
    // memcmp covers the whole object, including the bytes behind the name terminators, so the copy
    // has to be identical byte for byte and not just equal field by field.
    EXPECT_EQ(memcmp(&copy, &k, sizeof k), 0);
    // Ratio and fixed parameters are the two kinds the fit does not vary: one follows its master,
    // the other keeps its value. The remaining four constraints leave the parameter in the fit.
    struct Case { constraintType ct; int used; } cases[] = {
        {CT_FREE, 1}, {CT_NONNEGATIVE, 1}, {CT_RATIO, 0}, {CT_FIXED, 0}, {CT_NONPOSITIVE, 1}, {CT_BOUNDED, 1}};
    for (auto& c : cases) EXPECT_EQ(ParamInfo("a", 1, 0, c.ct).usedByFit(), c.used) << c.ct;
}

TEST(ParamInfo, NameOf31CharactersFitsAndLongerIsAProgrammingError) {
    // 31 characters plus the terminator fill the 32-byte name field exactly.
    std::string n31(31, 'x');
    EXPECT_STREQ(ParamInfo(n31.c_str(), 1, 0, CT_FREE).name, n31.c_str());
    ScratchFolder dir;
    std::string n32(32, 'x');
    // EXPECT_DEATH runs this statement in a child process, so dir.enter() takes effect there and
    // not in the test itself. The comma makes it run before the constructor that ends the child.
    EXPECT_DEATH((dir.enter(), ParamInfo(n32.c_str(), 1, 0, CT_FREE)), "PARAMNAME_MAXLEN");
}

TEST(ParamInfo, RatioLinks) {
    // The ratio is own / master: 4 / 2 = 2, and -3 / -6 = 0.5, since two negative values share a
    // sign. A zero on either side is accepted and gives ratio 0, which also avoids dividing by a
    // zero master.
    struct Case { double own, master, ratio; } cases[] = {
        {4.0, 2.0, 2.0}, {-3.0, -6.0, 0.5}, {5.0, 0.0, 0.0}, {0.0, 7.0, 0.0}};
    for (auto& c : cases) {
        // Both parameters are built anew for each case because linking changes the constraint, the
        // ratio and the master name of p.
        ParamInfo m("k+1", c.master, 1, CT_FREE), p("k+2", c.own, 1, CT_FREE);
        EXPECT_EQ(p.setRatioMaster(&m), 1);
        EXPECT_EQ(p.constraint, CT_RATIO);
        EXPECT_EQ(p.ratio, c.ratio) << c.own << " / " << c.master;
        EXPECT_STREQ(p.ratioMasterParamName, "k+1");
        EXPECT_EQ(m.constraint, CT_FREE);
    }
}

// Opposite signs would need a negative ratio: refused, and nothing changes.
TEST(ParamInfo, OppositeSignsAreRefusedAndStayUnlinked) {
    ParamInfo m("k+1", 2.0, 1, CT_FREE), p("k+2", -4.0, 1, CT_NONNEGATIVE);
    // A byte copy taken before the call lets one memcmp prove that constraint, ratio and master
    // name were all left alone by the refusal.
    ParamInfo before(p);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.setRatioMaster(&m), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("'k+2'"), std::string::npos) << out;
    EXPECT_NE(out.find("opposite signs"), std::string::npos) << out;
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
}

TEST(ParamInfo, SetupRatioConstraints) {
    ParamInfo a("a", 1, 0, CT_FREE), b("b", 2, 0, CT_FREE), c("c", 6, 0, CT_FREE);
    ParamInfo* list[] = {&a, &b, &c};
    // With b given as master, its own entry in the list is passed over and stays free. The others
    // are linked to it: a gets 1 / 2 = 0.5 and c gets 6 / 2 = 3.
    EXPECT_EQ(setupRatioConstraints(list, 3, &b), 0);
    EXPECT_EQ(b.constraint, CT_FREE);
    EXPECT_EQ(a.ratio, 0.5);
    EXPECT_EQ(c.ratio, 3.0);
    EXPECT_STREQ(a.ratioMasterParamName, "b");

    ParamInfo x("x", 2, 0, CT_FREE), y("y", 1, 0, CT_FREE), z("z", -1, 0, CT_FREE);
    ParamInfo* list2[] = {&x, &y, &z};
    testing::internal::CaptureStdout();
    // Without a master the first entry, x, takes that role. y is linked with 1 / 2 = 0.5, but z =
    // -1 has the opposite sign and is refused, which the return value 1 reports. One refusal does
    // not undo or stop the other links.
    EXPECT_EQ(setupRatioConstraints(list2, 3, nullptr), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(x.constraint, CT_FREE);
    EXPECT_EQ(y.constraint, CT_RATIO);
    EXPECT_EQ(y.ratio, 0.5);
    EXPECT_EQ(z.constraint, CT_FREE);
    // An empty list has no first entry to fall back on, so a null master must be harmless here and
    // count as success.
    EXPECT_EQ(setupRatioConstraints(list2, 0, nullptr), 0);
}

TEST(ParamInfo, InitialConcentrationNamesAreCheckedWhereTheFitIsSetUp) {
    EXPECT_EQ(fitInitCondParamName("C", 3, 1), "C_e3_m1");
    std::string reagent(26, 'R');
    std::string name = fitInitCondParamName(reagent.c_str(), 12, 3);
    // 26 characters of reagent, 4 of "_e12" and 3 of "_m3" make 33, two more than a parameter name
    // can hold. Building the name succeeds as a std::string; the length is judged separately by
    // fitParamNameFits.
    EXPECT_EQ(name.size(), 33u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fitParamNameFits(name.c_str(), "reagent", reagent.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The message has to name the reagent, since that is the text a user can shorten.
    EXPECT_NE(out.find("reagent '" + reagent + "'"), std::string::npos) << out;
    EXPECT_EQ(fitParamNameFits("C_e3_m1", "reagent", "C"), 1);
}

TEST(ParamInfo, DebugText) {
    ParamInfo p("k-2", 0.25, 1, CT_BOUNDED);
    p.lb = -1;
    p.ub = 3;
    p.fitIndex = 4;
    // One third shows the number format: six significant digits, 0.333333.
    p.covarStdError = 1.0 / 3.0;
    std::string s = p.to_debug_string();
    // The text starts with an object address that differs from run to run, so the test checks the
    // fixed beginning and this tail. The tail is compared character for character, spelling and
    // spacing included.
    std::string tail =
        "), name: k-2, INPUTS: [initValue0.25, constraint5, paramType: 1, ratioMasterParamName: "
        ", ratio: 1, lb, ub: (-1, 3), fitIndex: 4]. OUTPUTS [betsFitVal: 0.25, bestFitValLast0, "
        "covarStdError: 0.333333]";
    EXPECT_EQ(s.rfind("Param Info Addr(", 0), 0u) << s;
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
}

TEST(WeightingNames, SingleAndListForms) {
    const char* names[] = {"Invalid", "None", "Sigma", "SigmaAvg", "SigmaAvgExternal",
                           "SigmaAvgAFit", "SigmaAvgAFitFamily", "MaxData"};
    // The types start at -1, so the name of type t sits at index t + 1.
    for (int t = -1; t <= 6; t++) EXPECT_STREQ(getNormalizeTypeString((normalizeType)t), names[t + 1]);

    // The list form joins names in order of first appearance and counts them. Repeats are dropped,
    // so {0, 0, 2} counts 2, and -1 is skipped. An unknown value such as 9 adds its marker without
    // a space before it and is counted.
    struct Case { std::vector<int> list; const char* text; int count; } cases[] = {
        {{}, "", 0},
        {{-1}, "", 0},
        {{0, 0, 2}, "None SigmaAvg", 2},
        {{0, 9}, "Nonebugbugbug", 2},
        {{6, 1, 6, -1, 1}, "MaxData Sigma", 2},
    };
    for (auto& c : cases) {
        v2::ZTLVec<normalizeType> list;
        for (int t : c.list) list.add((normalizeType)t);
        // The odd start value shows that the count is written even for an empty list.
        int count = -5;
        EXPECT_STREQ(getNormalizeTypeString(list, &count), c.text);
        EXPECT_EQ(count, c.count);
        EXPECT_STREQ(getNormalizeTypeString(list, nullptr), c.text);
    }
    // A long run of invalid values stays inside the buffer.
    v2::ZTLVec<normalizeType> many;
    for (int i = 0; i < 200; i++) many.add((normalizeType)42);
    int count = 0;
    // 200 markers of 9 characters would need 1800, so the text is cut at 511 plus the terminator.
    // The count still reaches 200: unknown values are not merged as repeats, and counting goes on
    // after the text is full.
    EXPECT_EQ(strlen(getNormalizeTypeString(many, &count)), 511u);
    EXPECT_EQ(count, 200);
}

TEST(ParamInfoRecord, LayoutIs112BytesAndZeroFilled) {
    ScratchFolder dir;
    ParamInfo p("k+1", 1.5, 1, CT_BOUNDED);
    p.fitIndex = 2;
    p.bestFitVal = 1.25;
    p.covarStdError = 0.125;
    ParamInfo m("k-1", 3.0, 1, CT_FREE);
    // Linking supplies a master name and the ratio 1.5 / 3.0 = 0.5 for the record.
    ASSERT_EQ(p.setRatioMaster(&m), 1);
    // Linking has set CT_RATIO. Setting the constraint back shows that the master name and ratio
    // are saved whatever the constraint is.
    p.constraint = CT_BOUNDED;
    // Stale bytes behind the terminators never reach the file.
    strcpy(p.name + 10, "garbage");
    strcpy(p.ratioMasterParamName + 8, "junk");
    Bytes want;
    paramRecord(want, 20171024, "k+1", 1.5, 1, CT_BOUNDED, "k-1", 0.5, 2, 1.25, 0.125);
    // Version 4, name 32, initial value 8, type 4, constraint 4, master name 32, ratio 8, fit
    // index 4, best fit 8 and error 8 add up to 112.
    ASSERT_EQ(want.s.size(), 112u);
    std::string got = savedBytes(dir, [&](FILE* f) { return saveParam(p, f); });
    EXPECT_EQ(got, want.s);
    EXPECT_EQ(savedBytes(dir, [&](FILE* f) { return saveParam(p, f); }), got);
}

TEST(ParamInfoRecord, VersionsAndByteOrders) {
    ScratchFolder dir;
    // Both versions share the 112-byte layout but differ in the meaning of the error: 20151105 has
    // it halved on loading, so a stored 0.2 becomes 0.1.
    struct Case { int version; bool swap; double err; } cases[] = {
        {20171024, false, 0.2}, {20171024, true, 0.2}, {20151105, false, 0.1}, {20151105, true, 0.1}};
    for (auto& c : cases) {
        Bytes b;
        b.swap = c.swap;
        // With b.swap set, the numbers are written in the other byte order, the version among
        // them. The names are plain bytes and stay as they are.
        b.i(c.version).bytes(nameField("obs1")).d(7.5).i(2).i(CT_RATIO).bytes(nameField("obs0"));
        b.d(0.25).i(-1).d(8.5).d(0.2);
        ParamInfo p;
        long used = 0;
        ASSERT_EQ(loadBytes(dir, b.s, [&](FILE* f) { return p.loadBinary(f, c.swap); }, &used), 1);
        // Reading must stop exactly at the end of the record, because further data follows it
        // directly in a fit record.
        EXPECT_EQ(used, 112);
        EXPECT_STREQ(p.name, "obs1");
        EXPECT_EQ(p.initValue, 7.5);
        EXPECT_EQ(p.paramType, 2);
        EXPECT_EQ(p.constraint, CT_RATIO);
        EXPECT_STREQ(p.ratioMasterParamName, "obs0");
        EXPECT_EQ(p.ratio, 0.25);
        EXPECT_EQ(p.fitIndex, -1);
        EXPECT_EQ(p.bestFitVal, 8.5);
        EXPECT_DOUBLE_EQ(p.covarStdError, c.err) << c.version;
    }
}

// 16-byte names, errors halved; a name that fills all 16 bytes comes back terminated.
TEST(ParamInfoRecord, ShortNameVersion) {
    ScratchFolder dir;
    Bytes b;
    b.i(20080407).bytes(std::string(16, 'n')).d(1.0).i(1).i(CT_FIXED).bytes(nameField("m", 16));
    b.d(1.0).i(3).d(2.0).d(0.5);
    // The two names take 16 bytes each in place of 32, which makes the record 112 - 32 = 80 bytes
    // long.
    ASSERT_EQ(b.s.size(), 80u);
    ParamInfo p;
    long used = 0;
    ASSERT_EQ(loadBytes(dir, b.s, [&](FILE* f) { return p.loadBinary(f, 0); }, &used), 1);
    EXPECT_EQ(used, 80);
    EXPECT_EQ(std::string(p.name), std::string(16, 'n'));
    EXPECT_STREQ(p.ratioMasterParamName, "m");
    EXPECT_EQ(p.constraint, CT_FIXED);
    EXPECT_EQ(p.fitIndex, 3);
    EXPECT_EQ(p.covarStdError, 0.25);
    // The rest of the 32-byte name has to be zero, which also terminates a name whose 16 stored
    // bytes hold no terminator.
    for (int i = 16; i < 32; i++) EXPECT_EQ(p.name[i], 0);
}

// Unknown versions and short records are refused and leave the parameter alone.
TEST(ParamInfoRecord, DamagedRecordsLeaveTheParameterUnchanged) {
    ScratchFolder dir;
    Bytes good;
    paramRecord(good, 20171024, "k+1", 1.5, 1, CT_FREE, "", 1, 0, 1.5, 0);
    std::string unknown = good.s;
    unknown[0] ^= 0x11;
    // The cuts leave nothing, part of the version, a record ending inside the initial value (bytes
    // 36 to 43), and one lacking its last byte.
    std::vector<std::string> damaged = {"", good.s.substr(0, 3), good.s.substr(0, 40),
                                        good.s.substr(0, 111), unknown};
    for (auto& bytes : damaged) {
        // The values differ from those in the record, so a field assigned before the damage was
        // noticed would show up in the comparison.
        ParamInfo p("keep", 9.0, 2, CT_NONPOSITIVE);
        ParamInfo before(p);
        EXPECT_EQ(loadBytes(dir, bytes, [&](FILE* f) { return p.loadBinary(f, 0); }), 0) << bytes.size();
        EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);
    }
}

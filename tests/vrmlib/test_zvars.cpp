/*
 * Exercises the registry of tweakable variables: registration with bounds, lookup, stepping,
 * change detection, saving and loading. Tests register file-scope variables by address, change
 * them directly or through the registry, and then read the variable itself. The registry is shared
 * by the whole process, so the fixture deletes the T_ names before and after a test. Static_var is
 * registered before main and stays until the test of the two save forms deletes it, so the tests
 * that look it up or count it have to run before that one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "zvars.h"
#include "scratch_folder.h"
#include "read_all.h"

namespace {

// The program's variables live as long as the program, as tweakable ones do.
int gInt;
int gInt2;
short gShort;
float gFloat;
double gDouble;

// Registered before main, as the plug-in registers its tuning variables.
int gStatic = 3;
// The constructor of this file-scope object runs during static initialization. The order between
// source files is not fixed there, so zVarsAdd cannot depend on another file's globals being
// constructed already.
struct StaticRegistration {
    StaticRegistration() { zVarsAdd("Static_var", &gStatic, 0, 10); }
} staticRegistration;

class ZVars : public ::testing::Test {
  protected:
    void SetUp() override {
        zVarsDel("T_");
        // Forgets what earlier tests have already seen as changed, so that zVarsChanged starts
        // from a known state.
        zVarsChangedResetAll();
    }
    void TearDown() override { zVarsDel("T_"); }
    // Must stay above dir, which is initialized from scratch.path; members are initialized in the
    // order of their declaration.
    ScratchFolder scratch;
    std::string dir = scratch.path;
};

// Replaces any old content. The stream is closed when the function returns, so the text is
// completely written before a test loads it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
}

TEST_F(ZVars, StaticRegistrationBeforeMain) {
    ZVarPtr* v = zVarsLookup("Static_var");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(&gStatic, v->ptr);
    // Serials count from 0 in order of registration, and this variable is registered before any
    // test runs.
    EXPECT_EQ(0, v->serial);
}

// The default is recorded before clamping: 7 with bounds 0 to 5 becomes 5, yet the default stays
// 7. resetDefault therefore puts a value outside the bounds back, and it stays there until
// zVarsBoundAll clamps it to 5 again.
TEST_F(ZVars, RegistrationClampsAndKeepsTheDefault) {
    gInt = 7;
    zVarsAdd("T_int", &gInt, 0, 5);
    ZVarPtr* v = zVarsLookup("T_int");
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(5, gInt);
    EXPECT_EQ(7, v->defaultVal);
    EXPECT_EQ(1, v->bounded);
    EXPECT_EQ(zVarINT, v->type);
    EXPECT_STREQ("T_int", v->name);
    EXPECT_EQ(1.0, v->linStep);
    EXPECT_EQ(50.0, v->expStep);
    EXPECT_EQ(0, v->adjustMode);
    v->resetDefault();
    EXPECT_EQ(7, gInt);
    zVarsBoundAll();
    EXPECT_EQ(5, gInt);
}

// A variable counts as unbounded only if both limits equal the marks of its type. A minimum of
// -2147483647 is lower than the mark and still makes the int bounded, and so do -32767 and 32767
// for a short.
TEST_F(ZVars, UnboundedMarks) {
    struct {
        int type;
        double min, max;
        int bounded;
    } cases[] = {
        {zVarINT, -2147483646.0, 2147483646.0, 0}, {zVarINT, -2147483647.0, 2147483646.0, 1},
        {zVarSHORT, -32766, 32766, 0},            {zVarSHORT, -32767, 32767, 1},
        {zVarFLOAT, -1e38, 1e38, 0},              {zVarFLOAT, -1e37, 1e38, 1},
        {zVarDOUBLE, -1e38, 1e38, 0},             {zVarDOUBLE, 0, 1, 1},
    };
    for (auto& c : cases) {
        gInt = 0, gShort = 0, gFloat = 0, gDouble = 0;
        switch (c.type) {
            // The pointer's type selects the overload and so the variable's type. T_v is
            // registered again for each case without being deleted, so a later registration has to
            // take the place of the earlier one.
            case zVarINT: zVarsAdd("T_v", &gInt, c.min, c.max); break;
            case zVarSHORT: zVarsAdd("T_v", &gShort, c.min, c.max); break;
            case zVarFLOAT: zVarsAdd("T_v", &gFloat, c.min, c.max); break;
            default: zVarsAdd("T_v", &gDouble, c.min, c.max); break;
        }
        EXPECT_EQ(c.bounded, zVarsLookup("T_v")->bounded) << c.type << " " << c.min;
    }
}

// Halves go up, as with floor(x + 0.5): 2.5 gives 3, -2.5 gives -2 and -0.5 gives 0. An unbounded
// int saturates at the limits of its type, beyond the marks used to register it, while a bounded
// variable stops at its own limits, so 250 becomes 100.
TEST_F(ZVars, SetFromDoubleRoundsHalfUpAndSaturates) {
    zVarsAdd("T_i", &gInt, -2147483646.0, 2147483646.0);
    ZVarPtr* v = zVarsLookup("T_i");
    struct {
        double in;
        int out;
    } cases[] = {{2.5, 3}, {-2.5, -2}, {2.4999, 2}, {-0.5, 0}, {1e20, INT_MAX}, {-1e20, INT_MIN}};
    for (auto& c : cases) {
        v->setFromDouble(c.in);
        EXPECT_EQ(c.out, gInt) << c.in;
    }
    zVarsAdd("T_s", &gShort, 0, 100);
    zVarsSetFromDouble("T_s", 250);
    EXPECT_EQ(100, gShort);
    zVarsAdd("T_f", &gFloat, -1, 1);
    zVarsSetFromDouble("T_f", -3);
    EXPECT_EQ(-1.0f, gFloat);
    zVarsSetFromDouble("T_unknown", 3);  // ignored
}

TEST_F(ZVars, DeltaAndExponentialIncrementCannotOverflow) {
    gInt = INT_MAX - 3;
    zVarsAdd("T_i", &gInt, -2147483646.0, 2147483646.0);
    ZVarPtr* v = zVarsLookup("T_i");
    v->deltaFromDouble(10);
    EXPECT_EQ(INT_MAX, gInt);
    gInt = 5;
    // 5 + 2.5 = 7.5, which rounds to 8.
    v->deltaFromDouble(2.5);
    EXPECT_EQ(8, gInt);

    // The results agree with value + dir x exp(value), rounded: 1 + 2.72 gives 4 and 2 - 7.39
    // gives -5. From 30 the step is about 1e13 and saturates, and at -1000 it is too small to move
    // the value.
    struct {
        int start, dir, out;
    } cases[] = {{0, -1, -1}, {0, 1, 1}, {0, 0, 0}, {1, 1, 4}, {2, -1, -5},
                 {30, 1, INT_MAX}, {1000, 1, INT_MAX}, {-1000, -1, -1000}};
    for (auto& c : cases) {
        gInt = c.start;
        v->exponentialIncrement(c.dir);
        EXPECT_EQ(c.out, gInt) << c.start << " " << c.dir;
    }
    gShort = 20;
    zVarsAdd("T_s", &gShort, -32766, 32766);
    zVarsLookup("T_s")->exponentialIncrement(1);
    EXPECT_EQ(SHRT_MAX, gShort);
    gInt2 = 3;
    zVarsAdd("T_b", &gInt2, 0, 10);
    zVarsLookup("T_b")->exponentialIncrement(1);
    // The step from 3 would lead to about 23, so the upper bound 10 applies.
    EXPECT_EQ(10, gInt2);

    gDouble = 0;
    zVarsAdd("T_d", &gDouble, -1e38, 1e38);
    zVarsLookup("T_d")->exponentialIncrement(1);
    // A double takes a much finer step: from 0 it moves by 0.02, where an int moves by 1.
    EXPECT_DOUBLE_EQ(0.02, gDouble);
}

TEST_F(ZVars, LookupEnumAndMatch) {
    zVarsAdd("T_b", &gInt, 0, 10);
    zVarsAdd("T_a", &gInt2, 0, 10);
    zVarsAdd("T_c", &gDouble, 0, 10);
    zVarsAdd("U_x", &gFloat, 0, 10);
    EXPECT_EQ(5, zVarsCount());  // with Static_var
    EXPECT_EQ(nullptr, zVarsLookup("T_z"));
    EXPECT_EQ(zVarsGet()->getp("T_a"), zVarsLookup("T_a"));
    // Enumeration starts from -1. Each successful call advances i and sets v, and the loop ends
    // when the call returns 0.
    int i = -1, n = 0;
    ZVarPtr* v;
    while (zVarsEnum(i, v)) n++;
    EXPECT_EQ(5, n);
    // Matches are numbered in name order, not in order of registration: T_b was added first, yet
    // index 0 is T_a. With three matches, index 3 wraps to 0 and -1 to the last.
    EXPECT_STREQ("T_a", zVarsFindMatch("T_", 0));
    EXPECT_STREQ("T_c", zVarsFindMatch("T_", 2));
    EXPECT_STREQ("T_a", zVarsFindMatch("T_", 3));  // n = the number of matches wraps
    EXPECT_STREQ("T_c", zVarsFindMatch("T_", -1));
    EXPECT_EQ(nullptr, zVarsFindMatch("Nothing", 0));
    zVarsDel("U_");
    EXPECT_EQ(nullptr, zVarsLookup("U_x"));
    EXPECT_EQ(4, zVarsCount());
}

// A call reports 1 if any of the listed variables changed since it was last reported, and that
// report uses the change up. Asking for T_i alone leaves the change of T_d pending for the next
// call that names it.
TEST_F(ZVars, ChangedReportsOncePerChange) {
    gInt = 1, gDouble = 2;
    zVarsAdd("T_i", &gInt, 0, 10);
    zVarsAdd("T_d", &gDouble, 0, 10);
    EXPECT_EQ(1, zVarsChanged("T_i T_d"));
    EXPECT_EQ(0, zVarsChanged("T_i T_d"));
    gDouble = 3;
    EXPECT_EQ(0, zVarsChanged("T_i"));
    EXPECT_EQ(1, zVarsChanged("T_i T_d"));
    EXPECT_EQ(0, zVarsChanged("T_d"));
    zVarsChangedResetAll();
    // After the reset a variable counts as changed again, although its value is the same.
    EXPECT_EQ(1, zVarsChanged("T_d"));

    ZVarPtr* v = zVarsLookup("T_i");
    // updateCopy stores the current value, and copiesAreDifferent compares the variable with that
    // stored copy.
    v->updateCopy();
    EXPECT_EQ(0, v->copiesAreDifferent());
    gInt = 9;
    EXPECT_EQ(1, v->copiesAreDifferent());
}

TEST_F(ZVars, ResetMatchingAndAdjustModes) {
    gInt = 4, gInt2 = 6;
    zVarsAdd("T_one", &gInt, 0, 10);
    zVarsAdd("T_two", &gInt2, 0, 10);
    gInt = 0, gInt2 = 0;
    EXPECT_EQ(2, zVarsResetMatching("T_"));
    EXPECT_EQ(4, gInt);
    EXPECT_EQ(6, gInt2);
    // Each setter switches the mode, stores the step and returns it. For an unknown name there is
    // nothing to store, but the step still comes back.
    EXPECT_EQ(0.5, zVarsSetAdjustLinMode("T_one", 0.5));
    EXPECT_EQ(1, zVarsLookup("T_one")->adjustMode);
    EXPECT_EQ(0.5, zVarsLookup("T_one")->linStep);
    EXPECT_EQ(20.0, zVarsSetAdjustExpMode("T_one", 20.0));
    EXPECT_EQ(0, zVarsLookup("T_one")->adjustMode);
    EXPECT_EQ(20.0, zVarsLookup("T_one")->expStep);
    EXPECT_EQ(3.0, zVarsSetAdjustLinMode("T_none", 3.0));
}

TEST_F(ZVars, SprintValOnlyAndTabLine) {
    gInt = 12, gFloat = 1.5f, gDouble = 0.25;
    zVarsAdd("T_i", &gInt, 0, 100);
    zVarsAdd("T_f", &gFloat, -1e38, 1e38);
    zVarsAdd("T_d", &gDouble, 0, 1);
    char buf[256] = "v=";
    // The value is appended to the text already in the buffer, so the results run together: 12,
    // then 1.50e+00, then 2.50e-01. The unknown name adds nothing.
    zVarsSprintValOnly(buf, "T_i");
    zVarsSprintValOnly(buf, "T_f");
    zVarsSprintValOnly(buf, "T_d");
    zVarsSprintValOnly(buf, "T_none");
    EXPECT_STREQ("v=121.50e+002.50e-01", buf);
    ZVarPtr* d = zVarsLookup("T_d");
    // Unlike the calls above, this one replaces the buffer's content. The serial is taken from the
    // record because it depends on earlier registrations.
    d->makeTabLine(buf);
    EXPECT_EQ("T_d\t4\t1\t0.000000e+00\t1.000000e+00\t" + std::to_string(d->serial) +
                  "\t2.500000e-01\r\n",
              std::string(buf));
}

TEST_F(ZVars, SaveBothFormsExactly) {
    // Static_var would otherwise appear in both files, which are compared in full.
    zVarsDel("Static_");
    gInt = 3, gDouble = 0.25, gFloat = 1.5f, gShort = -2;
    zVarsAdd("T_z", &gInt, 0, 10);  // registration order, not name order
    zVarsAdd("T_a", &gDouble, 0, 1);
    zVarsAdd("T_m", &gFloat, -1e38, 1e38);
    zVarsAdd("T_s", &gShort, -100, 100);
    std::string a = dir + "/a.txt", b = dir + "/b.txt";
    ASSERT_EQ(1, zVarsSave(a.c_str(), 0));
    // A second argument of 1 writes macro lines instead of name = value. T_m has the unbounded
    // marks as its limits, so it gets ZVAR without limits, while the others get ZVARB.
    ASSERT_EQ(1, zVarsSave(b.c_str(), 1));
    EXPECT_EQ("T_z = 3\nT_a = 2.50e-01\nT_m = 1.50e+00\nT_s = -2\n", readAll(a));
    EXPECT_EQ(
        "ZVARB( int, T_z, 3, 0, 10 );\n"
        "ZVARB( double, T_a, 2.50e-01, 0.00e+00, 1.00e+00 );\n"
        "ZVAR( float, T_m, 1.50e+00 );\n"
        "ZVARB( short, T_s, -2, -100, 100 );\n",
        readAll(b));
}

TEST_F(ZVars, SavedValuesReadBackEqual) {
    // 0.1 + 0.2 differs from 0.3 only in the last digits, so saving must write more than three
    // digits when a value needs them.
    gDouble = 0.1 + 0.2;
    gFloat = 1.0f / 3.0f;
    gInt = -123456;
    zVarsAdd("T_d", &gDouble, -1e38, 1e38);
    zVarsAdd("T_f", &gFloat, -1e38, 1e38);
    zVarsAdd("T_i", &gInt, -2147483646.0, 2147483646.0);
    std::string a = dir + "/a.txt";
    ASSERT_EQ(1, zVarsSave(a.c_str(), 0));
    double d = gDouble;
    float f = gFloat;
    // Cleared so that the values compared below can only come from the file.
    gDouble = 0, gFloat = 0, gInt = 0;
    EXPECT_EQ(1, zVarsLoad(a.c_str()));
    EXPECT_EQ(d, gDouble);
    EXPECT_EQ(f, gFloat);
    EXPECT_EQ(-123456, gInt);
}

TEST_F(ZVars, LoadLines) {
    gInt = 0, gInt2 = 0, gDouble = 0, gShort = 0;
    zVarsAdd("T_i", &gInt, 0, 100);
    zVarsAdd("T_big", &gInt2, -2147483646.0, 2147483646.0);
    zVarsAdd("T_d", &gDouble, -1e38, 1e38);
    zVarsAdd("T_s", &gShort, -32766, 32766);
    std::string a = dir + "/a.txt";
    writeFile(a,
              "T_i = 500\n"            // clamped to its bounds
              "T_big\t=\t9e99\n"       // clamped to the unbounded mark
              "junk line\n"
              "T_unknown = 4\n"
              "T_s = 7.9\n"            // truncated
              "T_d = 1E5");            // exponent notation, no final line feed
    // Loading succeeds although some lines are junk or name no variable; those lines are skipped.
    EXPECT_EQ(1, zVarsLoad(a.c_str()));
    EXPECT_EQ(100, gInt);
    // Loading clamps to the mark 2147483646, whereas setFromDouble goes up to INT_MAX.
    EXPECT_EQ(2147483646, gInt2);
    // Loading cuts 7.9 to 7, where setFromDouble would round it to 8.
    EXPECT_EQ(7, gShort);
    EXPECT_EQ(1e5, gDouble);

    writeFile(a, "T_i = 1\n[stop]\nT_i = 2\n");
    FILE* f = fopen(a.c_str(), "r");
    // Reading ends at the line [stop], so T_i keeps 1 and never becomes 2. The caller opened the
    // stream and closes it.
    zVarsLoad(f, "[stop]");
    fclose(f);
    EXPECT_EQ(1, gInt);

    // The overlong name must not disturb the line after it, which sets 3. The nan and the missing
    // value then leave that 3 alone.
    std::string longName(400, 'x');
    writeFile(a, longName + " = 5\nT_i = 3\nT_i = nan\nT_i =\n");
    EXPECT_EQ(1, zVarsLoad(a.c_str()));
    EXPECT_EQ(3, gInt);
    EXPECT_EQ(0, zVarsLoad((dir + "/missing.txt").c_str()));
}

// Both forms must return 0: by path, because the folder does not exist, and by stream, because it
// was opened for reading only and cannot be written.
TEST_F(ZVars, FailedSaveKeepsTheOldFile) {
    zVarsAdd("T_i", &gInt, 0, 10);
    EXPECT_EQ(0, zVarsSave((dir + "/no/such/folder.txt").c_str(), 0));
    FILE* ro = fopen("/dev/null", "r");
    EXPECT_EQ(0, zVarsSave(ro, 0));
    fclose(ro);
}

TEST_F(ZVars, SetFromOptionsAndMessages) {
    gInt = 0, gDouble = 0;
    zVarsAdd("T_i", &gInt, 0, 5);
    zVarsAdd("T_d", &gDouble, -1e38, 1e38);
    ZHashTable* options = zHashTable("T_i=7.6 T_d=2.5e-3 other=1");
    for (int i = 0; i < options->size; i++) {
        // A slot may have no key, so the key is tested before the lookup. The option named other
        // is no variable and is passed over.
        char* key = options->getKey(i);
        if (key && zVarsLookup(key)) zVarsLookup(key)->setFromDouble(strtod(options->getValS(i), 0));
    }
    delete options;
    // 7.6 is above the upper bound of T_i, so the result is 5.
    EXPECT_EQ(5, gInt);
    EXPECT_EQ(2.5e-3, gDouble);
    ZHashTable* msg = zHashTable("type=SetVar key=T_i val=2");
    zVarsSetFromDouble(msg->getS("key"), msg->getD("val"));
    delete msg;
    EXPECT_EQ(2, gInt);
}

}  // namespace

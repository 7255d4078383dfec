// Early text projects: the reader, its error messages and the conversion into a live model.
// The fixtures are hand-written in the early format.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kin_project.h"
#include "kin_loadsave.h"
#include "kin_modelv1.h"
#include "legacy_fixture.h"
#include "repo_fixture.h"
#include "zmsg.h"
#include "kineticbase.h"

namespace {

typedef KineticParameterInfo KPI;

// Reads an option as a string. The length variable hands the buffer's size to getS, and a null
// result becomes "", since a std::string must not be built from a null pointer.
std::string getStr(ZHashTable& t, const char* key) {
    char buf[4096];
    int len = (int)sizeof(buf);
    const char* v = t.getS(key, "", buf, &len);
    return v ? v : "";
}

// Parses a text on construction and keeps the resulting system, the options and the return code.
// The parse also fills the globals parseErrorStr, parseModel1 and parseExperiments1, so a test
// reads those before it builds the next Loaded.
struct Loaded {
    KineticSystem sys;
    ZHashTable opts;
    int ok = 0;
    explicit Loaded(const std::string& text, int start = psRoot) {
        // parse takes a writable buffer, hence the copy. It is gone when the constructor ends, so
        // nothing kept in sys or opts may point into it.
        std::string t = text;
        ok = parse(&t[0], sys, opts, start);
    }
    // Finds the n-th parameter of a type, counted from 0; a negative experiment matches every one.
    // The pointer leads into sys.paramInfo, so it holds only while that list is unchanged and this
    // object lives.
    KPI* param(int type, int experiment, int n) {
        // n is counted down only when type and experiment have both matched, because && stops at
        // the first false part. Putting n-- earlier would count parameters of other types too.
        for (auto& p : sys.paramInfo)
            if (p.type == type && (experiment < 0 || p.experiment == experiment) && n-- == 0) return &p;
        return nullptr;
    }
};

TEST(LegacyReader, ProjectLoadsMechanismRatesAndGroups) {
    Loaded l(kProject);
    ASSERT_EQ(l.ok, 1) << parseErrorStr;
    // The live system counts each direction, the parsed model each line: two reversible lines are
    // 4 here and 2 below.
    EXPECT_EQ(l.sys.reactionCount(), 4);  // directional
    EXPECT_EQ(parseModel1.reactionCount, 2);
    EXPECT_EQ(getStr(parseModel1.modelInfo, "reactionText"), "A + B = C\nC = D");
    // k+1, k-1, k+2, k-2; the third kplus line has no reaction and is skipped.
    const double want[4] = {1, 3, 2, 4};
    // The rates come in reaction order, forward then reverse for each line, so the fitted ones at
    // places 1 and 3 are the two reverse rates.
    const int fit[4] = {0, 1, 0, 1};
    for (int e = 0; e < 4; e++) {
        KPI* p = l.param(KPI::PI_REACTION_RATE, -1, e);
        ASSERT_TRUE(p);
        EXPECT_DOUBLE_EQ(p->value, want[e]) << e;
        EXPECT_EQ(p->fitFlag, fit[e]) << e;
    }
}

TEST(LegacyReader, SeriesExperimentsTakeTheirOwnValue) {
    Loaded l(kProject);
    ASSERT_EQ(l.ok, 1) << parseErrorStr;
    // first run + 2 series + second
    ASSERT_EQ(l.sys.experiments.count, 4);
    EXPECT_TRUE(l.sys.experiments.vec[0]->isMaster());
    EXPECT_FALSE(l.sys.experiments.vec[1]->isMaster());
    EXPECT_FALSE(l.sys.experiments.vec[2]->isMaster());
    // Experiments 1 and 2 are the series members that follow their master at 0. The varied reagent
    // is given by index, here 0.
    EXPECT_EQ(l.sys.experiments.vec[1]->reagentIndexForSeries, 0);
    int a = l.sys.reagentFindByName("A"), b = l.sys.reagentFindByName("B");
    EXPECT_DOUBLE_EQ(l.sys.paramGetIC(0, a), 1.0);
    EXPECT_DOUBLE_EQ(l.sys.paramGetIC(0, b), 0.5);
    const double series[2] = {2, 3};
    // The master holds the first concentration of A, 1.0, and the two members hold the values
    // after it: 2 in experiment 1 and 3 in experiment 2.
    for (int s = 1; s <= 2; s++) {
        KPI* p = l.param(KPI::PI_INIT_COND, s, 0);
        ASSERT_TRUE(p) << s;
        EXPECT_DOUBLE_EQ(p->value, series[s - 1]);
    }
}

TEST(LegacyReader, ObservablesConstantsAndData) {
    Loaded l(kProject);
    ASSERT_EQ(l.ok, 1) << parseErrorStr;
    KineticExperiment* e = l.sys.experiments.vec[0];
    ASSERT_EQ(e->observableInstructions.count, 1);
    EXPECT_STREQ(e->observableInstructions.vec[0], "A B + k *");
    EXPECT_EQ(getStr(e->viewInfo, "name"), "first run");
    // Two slashes inside a quoted value are text and do not start a comment, so the description
    // arrives whole.
    EXPECT_EQ(getStr(e->viewInfo, "desc"), "a // inside quotes");
    // Codes: species k -> k+1, "+" -1, "*" -2, constant c -> -(c+5).
    const int codes[5] = {1, 2, -1, -5, -2};
    // The expression "A B + k *" is coded item by item: A is species 0 and gives 1, B gives 2, the
    // plus -1, the constant k has index 0 and gives -(0+5) = -5, the times -2.
    for (int i = 0; i < 5; i++) EXPECT_EQ(parseExperiments1[0]->observableCode[0][i], codes[i]) << i;
    // A zero ends the code list. It cannot be mistaken for a species, because species codes start
    // at 1.
    EXPECT_EQ(parseExperiments1[0]->observableCode[0][5], 0);
    // k: 2 (fit) in the first experiment, 5 in the second: 5, fitted.
    KPI* k = l.param(KPI::PI_OBS_CONST, -1, 0);
    ASSERT_TRUE(k);
    EXPECT_DOUBLE_EQ(k->value, 5.0);
    EXPECT_EQ(k->fitFlag, 1);
    // Master column with the null point left out; series 2 misses its last point.
    ASSERT_EQ(e->measured.size(), 1u);
    KineticTrace* t = e->measured[0];
    ASSERT_TRUE(t);
    // Two points remain in the master trace, and the one at index 1 is time 2.0 with value 6.0.
    // Each series member has a trace of its own, so experiment 2 is checked separately below.
    ASSERT_EQ(t->cols, 2);
    EXPECT_DOUBLE_EQ(t->time[1], 2.0);
    EXPECT_DOUBLE_EQ(t->data[1], 6.0);
    EXPECT_EQ(getStr(t->attributes, "desc"), "trace one");
    KineticTrace* s2 = l.sys.experiments.vec[2]->measured[0];
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->cols, 2);
}

TEST(LegacyReader, MixingStepsKeepDurationsAndConcentrations) {
    Loaded l(kProject);
    ASSERT_EQ(l.ok, 1) << parseErrorStr;
    // Live index 3 is the second experiment of the text, since the first one takes up places 0 to
    // 2 with its series. The parsed list is not spread out like this, so the same experiment is
    // parseExperiments1[1] below.
    KineticExperiment* e = l.sys.experiments.vec[3];
    ASSERT_EQ(e->mixstepCount, 2);
    EXPECT_DOUBLE_EQ(e->mixsteps[0].duration, 5.0);
    EXPECT_DOUBLE_EQ(e->mixsteps[1].duration, 7.0);
    // No "__dilution" in the mixstep form: dilution 0, as the early format meant.
    EXPECT_DOUBLE_EQ(e->mixsteps[1].dilution, 0.0);
    EXPECT_DOUBLE_EQ(parseExperiments1[1]->conc(3, 1), 2.0f);
}

TEST(LegacyReader, ObservableExpressionsTable) {
    struct Case {
        const char* line;
        int ok;
    } cases[] = {{"S1 = A B +", 1}, {"S1 = A +", 0}, {"S1 = A B", 0}, {"S1 = A 2 +", 0}, {"S1 = A", 1}};
    for (auto& c : cases) {
        std::string text = std::string("model {\n reactions {\n  A = B\n }\n}\nexperiment {\n name = x\n "
                                       "observables {\n  ") + c.line + "\n }\n}\n";
        Loaded l(text);
        EXPECT_EQ(l.ok, c.ok) << c.line << "\n" << parseErrorStr;
    }
}

TEST(LegacyReader, ErrorsNameTheRealLine) {
    // The bad name Q stands on the ninth line of this text, counted from 1, and the message must
    // give that line, the name and the experiment.
    Loaded l("model {\n reactions {\n  A = B\n }\n}\nexperiment {\n name = x\n initial_concentrations {\n  Q = 1\n }\n}\n");
    EXPECT_EQ(l.ok, 0);
    EXPECT_NE(parseErrorStr.find("Error on line 9: Reactant Q not found in experiment 'x'"), std::string::npos)
        << parseErrorStr;
    EXPECT_NE(parseErrorStr.find("Syntax error"), std::string::npos);
    Loaded r("model {\n reactions {\n  A = A\n }\n}\n");
    EXPECT_EQ(r.ok, 0);
    // rfind with start 0 tests for a prefix: the message must begin the string, with nothing from
    // the parse before in front of it.
    EXPECT_EQ(parseErrorStr.rfind("Error on line ", 0), 0u);
    EXPECT_EQ(parseErrorStr.find("line 0"), std::string::npos) << parseErrorStr;
}

// Inputs the early reader could not take: each must end in a syntax error.
TEST(LegacyReader, MalformedInputsAreRefused) {
    // The head leaves the model block open and the next piece closes it and opens an experiment.
    // Each case below adds its own closing braces, and the first three end inside an unclosed
    // block on purpose.
    std::string head = "model {\n reactions {\n  A = B\n }\n";
    std::string exp = "}\nexperiment {\n name = x\n";
    std::string five = "initial_concentrations {\n";
    for (int i = 0; i < 5; i++) five += " mixstep {\n  A = 1\n }\n";
    five += "}\n";
    // One value and 32 more make 33 in a single series.
    std::string series = " initial_concentrations {\n  A = 1";
    for (int i = 0; i < 32; i++) series += ", 2";
    series += "\n }\n";
    std::string obs = " observables {\n";
    for (int i = 0; i < 33; i++) obs += "  S = A\n";
    obs += " }\n";
    std::string consts = " observables_constants {\n";
    for (int i = 0; i < 33; i++) consts += "  c" + std::to_string(i) + " = 1\n";
    consts += " }\n";
    // One A and 32 times "A +" make 65 items. The expression is well formed and leaves one value,
    // so its length is the only ground for refusal.
    std::string longExpr = " observables {\n  S = A";
    for (int i = 0; i < 32; i++) longExpr += " A +";
    longExpr += "\n }\n";
    // The later cases cover data for an observable the experiment lacks, an empty second data
    // block, a count of 2 with one point given, the name "(null)", a second reactions block, and
    // closing braces with nothing open.
    const std::string cases[] = {
        head + " kplus {\n 1\n",
        head + " kminus {\n 1\n",
        head + " kgroups {\n 1\n",
        head + exp + five + "}\n",
        head + exp + series + "}\n",
        head + exp + obs + "}\n",
        head + exp + consts + "}\n",
        head + exp + longExpr + "}\n",
        head + exp + "}\nempirical_data {\n exp = x\n obs = S1\n cnt = 1\n}\n",
        head + exp + "}\nempirical_data {\n exp = x\n}\nempirical_data {\n}\n",
        head + exp + " observables {\n  S = A\n }\n}\nempirical_data {\n exp = x\n obs = S1\n cnt = 2\n data {\n 0, 1\n }\n}\n",
        head + exp + " name = (null)\n}\n",
        head + " reactions {\n  C = D\n }\n}\n",
        "}\n}\n}\n",
    };
    for (auto& c : cases) {
        Loaded l(c);
        EXPECT_EQ(l.ok, 0) << c;
        EXPECT_NE(parseErrorStr.find("Syntax error"), std::string::npos) << c;
        // The message must name a real line; 0 would mean that the position was not known when the
        // error was raised.
        EXPECT_EQ(parseErrorStr.find("line 0:"), std::string::npos) << c << parseErrorStr;
    }
}

TEST(LegacyReader, StandaloneReactionsAndDuvAvoviCount) {
    // A chain counts as separate steps: "C = D = E" is C = D and D = E. With the first line that
    // makes 3 steps and 6 directional reactions. The start state lets the text begin without a
    // model block around it.
    Loaded s("A + B = C\nC = D = E\n", psReactionsStartStandalone);
    ASSERT_EQ(s.ok, 1) << parseErrorStr;
    EXPECT_EQ(s.sys.reactionCount(), 6);  // directional
    // The count has no number and the braces never close, yet the parse succeeds: what stands in
    // this section does not decide the result.
    Loaded d("model {\n reactions {\n  A = B\n }\n}\nduvAvovi_data {\n count\n garbage { { {\n");
    EXPECT_EQ(d.ok, 1) << parseErrorStr;
}

// A legacy file opened as a project becomes the open model.
TEST(LegacyReader, ProjectLoadOpensLegacyText) {
    ScratchFolder dir;
    std::string p = dir.file("old.mec");
    writeBytes(p, std::string(kProject) + "end_text_segment\n");
    ASSERT_TRUE(modelLoad(p.c_str()));
    // modelLoad fills the global kSystem and not a local system, and the same counts as in the
    // direct parse must appear there.
    EXPECT_EQ(kSystem.reactionCount(), 4);
    ASSERT_EQ(kSystem.experiments.count, 4);
    EXPECT_STREQ(kSystem.experiments.vec[0]->observableInstructions.vec[0], "A B + k *");
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_GE(e->measured.size(), 1u);
    EXPECT_TRUE(e->measured[0] && e->measured[0]->cols == 2);
    // The open model and the message queue outlive this test, so both are emptied for the tests
    // after it. A message taken from the queue belongs to the taker, which is why the loop deletes
    // it.
    modelClear(1);
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Random mutations of the fixture: every case ends, with no crash (a case that never
// ends is caught by the test run's time limit).
TEST(LegacyReader, RandomMutationsEndSafely) {
    // The fixed seed gives the same 2000 texts on every run, so a failing case can be repeated.
    std::mt19937 rng(31);
    const std::string base = kProject;
    const char alphabet[] = "{}=+*-/,\n 0123456789ABCSk'\"/null";
    for (int i = 0; i < 2000; i++) {
        std::string t = base;
        // One to six edits for each text. The test for an empty string in the loop matters because
        // the position is taken modulo the size, and modulo 0 is undefined.
        int edits = 1 + (int)(rng() % 6);
        for (int k = 0; k < edits && !t.empty(); k++) {
            size_t at = rng() % t.size();
            switch (rng() % 3) {
            case 0: t[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
            // Removes one to eight characters; near the end std::string cuts the count to what is
            // left. The position itself is always below the size.
            case 1: t.erase(at, 1 + rng() % 8); break;
            default: t.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
            }
        }
        // Either result is fine here, so it is ignored. Each pass also destroys the loaded system,
        // so the clean-up after a parse broken off midway is exercised too.
        Loaded l(t);
        (void)l;
    }
}

}  // namespace

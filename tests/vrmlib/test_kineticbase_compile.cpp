// The rate-equation and observable compilers: block layouts of small mechanisms,
// the compiled Jacobian against finite differences, observable values and time
// derivatives against hand-computed ones, compile errors and the dump files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kinetic_test_model.h"
#include "kineticbase_vm.h"
#include "read_all.h"

namespace {

using namespace kintest;
typedef std::vector<int> Words;

// The words of one block of a compiled program (without its length).
Words block(KineticVMCode& code, int slot) {
    // The program starts with a table of block addresses indexed by slot. The word at a block's
    // address is its length, and that many words follow. With n species, slot i holds the rate row
    // of species i and slot n + i + n * j the Jacobian entry dD_i/dC_j.
    int at = code.program[(size_t)slot];
    return Words(code.program.begin() + at + 1, code.program.begin() + at + 1 + code.program[(size_t)at]);
}

// Parses a mechanism into a system and gives it one experiment. The pointer e comes from s, so it
// must not outlive the model.
struct Model {
    KineticSystem s;
    KineticExperiment* e;
    explicit Model(const char* mechanism) {
        EXPECT_GE(s.reactionsAddByFullText(mechanism), 0);
        e = s.newExperiment();
    }
};

TEST(RateCompiler, BlocksOfSmallMechanisms) {
    {
        Model m("A = B");
        // The second argument is the parameter count: one per rate, plus the five conditions that
        // follow the rates in the parameter vector.
        KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
        int p = d.pBase(), A = d.cBase(), B = A + 1;
        EXPECT_EQ(d.dTableStart, 0);
        EXPECT_EQ(d.dDdCTableStart, 2);
        // A term is four words that are multiplied together: a signed stoichiometric factor, a
        // rate register and two concentration registers, with constOne standing in for a second
        // reactant. The terms are then summed, so this row reads D_A = -k+1 A + k-1 B.
        EXPECT_EQ(block(d, 0), (Words{constMinusOne, p + 0, A, constOne, constOne, p + 1, B, constOne}));
        EXPECT_EQ(block(d, 1), (Words{constMinusOne, p + 1, B, constOne, constOne, p + 0, A, constOne}));
        // The Jacobian table follows the two rate rows and is column-major: row 0, column 1 is
        // slot 2 + 0 + 2 * 1 = 4. Differentiating removes the concentration and leaves constOne in
        // its place.
        EXPECT_EQ(block(d, 2 + 0 + 2 * 0), (Words{constMinusOne, p + 0, constOne, constOne}));  // dD_A/dA
        EXPECT_EQ(block(d, 2 + 0 + 2 * 1), (Words{constOne, p + 1, constOne, constOne}));       // dD_A/dB
    }
    {
        Model m("A + A = B");
        KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
        int p = d.pBase(), A = d.cBase(), B = A + 1;
        // Two molecules of A go per event, hence the factor -2, and A fills both concentration
        // places to give A squared.
        EXPECT_EQ(block(d, 0), (Words{constMinusTwo, p + 0, A, A, constTwo, p + 1, B, constOne}));
        // The product rule yields one term for each factor A. They are equal but stay separate,
        // and their sum is the expected -4 k+1 A.
        EXPECT_EQ(block(d, 2), (Words{constMinusTwo, p + 0, A, constOne, constMinusTwo, p + 0, A, constOne}));
    }
    {
        Model m("A + B = C");
        KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
        int p = d.pBase(), A = d.cBase(), B = A + 1;
        EXPECT_EQ(block(d, 3 + 0 + 3 * 0), (Words{constMinusOne, p, B, constOne}));  // dD_A/dA = -k+1 B
        EXPECT_EQ(block(d, 3 + 0 + 3 * 1), (Words{constMinusOne, p, A, constOne}));  // dD_A/dB = -k+1 A
    }
}

// Evaluates D at the given concentrations with the given rates.
std::vector<double> rates(KineticVMCodeD& d, std::vector<double> k, std::vector<double> c) {
    // Tests pass just the rate constants; the remaining parameters are padded with zeros so that
    // regLoadP finds d.P values.
    k.resize((size_t)d.P, 0.0);
    d.regLoadP(k.data());
    // The output has one entry per species and per partial reagent. The filler -99 exposes an
    // entry that execute_D fails to write, including a row whose block is empty and must come out
    // as 0.
    std::vector<double> out((size_t)(d.R + d.X), -99.0);
    d.execute_D(c.data(), out.data());
    return out;
}

TEST(RateCompiler, SameSpeciesOnBothSidesCancels) {
    Model m("A + E = A + P");
    KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
    // Concentrations follow the order in which species first appear: A = 2, E = 7, P = 11. A is
    // used and returned in both directions, so its net rate is 0, while E gets -42 + 110 = 68.
    std::vector<double> D = rates(d, {3, 5}, {2, 7, 11});
    EXPECT_EQ(D[0], 0.0);
    EXPECT_EQ(D[1], -3.0 * 2 * 7 + 5.0 * 2 * 11);
}

TEST(RateCompiler, FixedReagentHasNoRowButKeepsItsColumn) {
    Model m("A + B = C");
    // The key names mixing step 0 and reagent B, and must be set before the compiler is
    // constructed, since the row is left out during compilation.
    m.e->viewInfo.putI("fixedReagentMix0B", 1);
    KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
    EXPECT_TRUE(block(d, 1).empty());
    for (int j = 0; j < 3; j++) EXPECT_TRUE(block(d, 3 + 1 + 3 * j).empty());
    // B is held constant but A's rate still depends on its value, so the derivative with respect
    // to B stays in the table. In numbers, D_A = -2 * 5 * 7 + 3 * 11 = -37.
    EXPECT_FALSE(block(d, 3 + 0 + 3 * 1).empty());  // dD_A/dB
    std::vector<double> D = rates(d, {2, 3}, {5, 7, 11});
    EXPECT_EQ(D[1], 0.0);
    EXPECT_EQ(D[0], -2.0 * 5 * 7 + 3 * 11);
}

TEST(RateCompiler, PartialReagentIsTheNetFluxOfItsPair) {
    Model m("A + B = C\nC = D");
    // The number after the colons counts reaction pairs from 1, so A::1 follows A + B = C and C::2
    // follows C = D.
    addPartial(m.s, "A::1");
    addPartial(m.s, "C::2");
    addPartial(m.s, "A::99");  // names no pair: no terms, no read past the reactions
    KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
    // Four species come first, then the three partial reagents in the order they were added. Index
    // 4 is therefore A::1 with -7.5 + 12 = 4.5, and index 5 is C::2 with -20 + 42 = 22.
    std::vector<double> D = rates(d, {2, 3, 5, 7}, {1.5, 2.5, 4, 6, 0, 0, 0});
    EXPECT_DOUBLE_EQ(D[4], -2 * 1.5 * 2.5 + 3 * 4.0);
    EXPECT_DOUBLE_EQ(D[5], -5 * 4.0 + 7 * 6.0);
    EXPECT_EQ(D[6], 0.0);
    int n = 7;
    // Partial reagents widen the Jacobian to 7 by 7, but both their rows and their columns hold no
    // terms.
    for (int k = 4; k < n; k++) {
        for (int j = 0; j < n; j++) {
            EXPECT_TRUE(block(d, n + k + n * j).empty());
            EXPECT_TRUE(block(d, n + j + n * k).empty());
        }
    }
}

TEST(RateCompiler, EmptySystemCompilesNothing) {
    KineticSystem s;
    KineticVMCodeD d(&s, 5, 1);
    EXPECT_EQ(d.program.count, 0);
    EXPECT_FALSE(d.isCompiled());
}

TEST(RateCompiler, JacobianEqualsFiniteDifferences) {
    // The steps mix dimers on either side, species shared between steps and a loop back to A, so
    // that Jacobian entries collect terms from several reactions.
    Model m("A + B = C\nC + A = D\nD = E + E\nE + B = F\nF = A\nB + B = G");
    KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
    int n = d.R;
    ASSERT_EQ(n, 7);
    std::vector<double> k, c;
    // The modular patterns give spread-out, repeatable values: rate 1 is 0.3 + 1.7 * 4 = 7.1, and
    // the seven concentrations are all different, from 0.2 to 5.6. A swapped index therefore
    // changes the result.
    for (int r = 0; r < m.s.reactionCount(); r++) k.push_back(0.3 + 1.7 * ((r * 37) % 11));
    for (int i = 0; i < n; i++) c.push_back(0.2 + 0.9 * ((i * 13) % 7));
    k.resize((size_t)d.P, 0.0);
    d.regLoadP(k.data());
    std::vector<double> J((size_t)(n * n));
    d.execute_dD_dC(c.data(), J.data());
    for (int j = 0; j < n; j++) {
        // Every rate term has at most two concentration factors, so a central difference has no
        // truncation error and only rounding limits the step. Scaling h with the concentration
        // keeps the step well above that rounding.
        double h = 1e-6 * std::max(1.0, c[(size_t)j]);
        std::vector<double> up = c, down = c, fu((size_t)n), fd((size_t)n);
        up[(size_t)j] += h;
        down[(size_t)j] -= h;
        d.execute_D(up.data(), fu.data());
        d.execute_D(down.data(), fd.data());
        for (int i = 0; i < n; i++) {
            double fdJ = (fu[(size_t)i] - fd[(size_t)i]) / (2 * h);
            EXPECT_NEAR(J[(size_t)(i + n * j)], fdJ, 1e-6 * std::max(1.0, fabs(fdJ))) << i << "," << j;
        }
    }
}

// A mechanism whose registers overflow the int addresses of the machine (33,001
// species times 66,005 parameters) is refused before anything is allocated for
// it: no rate code, a reason for the caller, and simulations that report failure.
TEST(RateCompiler, AMechanismTooLargeToAddressIsRefused) {
    // A chain of 33,000 steps has 66,000 rates, and with the five conditions 66,005 parameters.
    // Times 33,001 species this is 2,178,231,005, just above the largest 32-bit int,
    // 2,147,483,647.
    const int steps = 33000;
    std::string text;
    for (int i = 0; i < steps; i++) text += "S" + std::to_string(i) + " = S" + std::to_string(i + 1) + "\n";
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText(text.c_str()), 1);
    ASSERT_EQ(s.reagentCount(), steps + 1);
    KineticExperiment* e = s.newExperiment();
    kintest::addObservable(e, "S0");
    s.allocParameterInfo(nullptr);
    s.compile();
    EXPECT_EQ(s.vmd, nullptr);
    EXPECT_EQ(e->vmoc, nullptr);
    EXPECT_NE(s.mechanismError.find("too large to compile"), std::string::npos) << s.mechanismError;
    EXPECT_EQ(e->observableError[0], 1);
    // The state still ends as simulated after a refused run, so callers have to look at the return
    // value or the simulationFailed flag to notice the failure.
    EXPECT_EQ(s.simulate(1, 10), 0);
    EXPECT_EQ(e->viewInfo.getI("simulationFailed"), 1);
    EXPECT_EQ(e->simState, SIM_SIMULATED);

    std::string why;
    // The same system passes with a single parameter, which shows that the product of species and
    // parameters decides, not the species count alone.
    EXPECT_EQ(kineticVMSizeFits(&s, 1, 0, &why), 1);
    EXPECT_EQ(kineticVMSizeFits(&s, 66005, 0, &why), 0);
}

TEST(RateCompiler, DumpFileListsRatesThenJacobian) {
    Model m("A = B");
    KineticVMCodeD d(&m.s, m.s.reactionCount() + 5, 1);
    d.disassemble("t");
    // Every term is followed by a plus sign, the last one too, and the Jacobian is listed column
    // by column with i running fastest.
    std::string expected =
        "D[i=0] = constMinusOne*p[0]*C[0('A')]*constOne + constOne*p[1]*C[1('B')]*constOne + \n"
        "D[i=1] = constMinusOne*p[1]*C[1('B')]*constOne + constOne*p[0]*C[0('A')]*constOne + \n"
        "dD_dC[i=0 j=0] = constMinusOne*p[0]*constOne*constOne + \n"
        "dD_dC[i=1 j=0] = constOne*p[0]*constOne*constOne + \n"
        "dD_dC[i=0 j=1] = constOne*p[1]*constOne*constOne + \n"
        "dD_dC[i=1 j=1] = constMinusOne*p[1]*constOne*constOne + \n";
    EXPECT_EQ(readAll("aode_disassemble_t.txt"), expected);
}

// ---------------------------------------------------------------------------
// Observables
// ---------------------------------------------------------------------------

// A + B = C with constants eps = 2 and x = 0.5, the partial reagents A::1 and
// A::99, one traceC column with known concentrations and rates.
struct ObsModel : Model {
    // Three species come first, then A::1 and A::99. The rates are free choices and need not
    // satisfy the rate equations, because observables read them from the trace.
    std::vector<double> C{2.0, 3.0, 5.0, 1.25, 0.0}, D{-0.5, 0.25, 4.0, -0.75, 0.0};
    std::vector<double> P;
    ObsModel() : Model("A + B = C") {
        addPartial(s, "A::1");
        addPartial(s, "A::99");
        // The constants take the registers right after the two rates, so eps is p[2] and x is
        // p[3].
        allocParams(s, {1, 1}, {{"eps", 2.0}, {"x", 0.5}});
        // rates, constants, VOLT TEMP PRES SCONC CONC, initial concentrations
        P = {1, 1, 2.0, 0.5, -100, 298, 1.5, 55, 0.125, 0, 0, 0};
    }
    // Compiles the expressions and evaluates them at the one column.
    void run(const std::vector<std::string>& exprs) {
        // Observables have to be added before compile, which builds their programs, and computeOC
        // then fills traceOC with one row per observable from the column in traceC.
        for (auto& x : exprs) addObservable(e, x.c_str());
        s.compile();
        e->traceC.init(5, 4, 0, 0);
        e->traceC.add(7.0, C.data(), D.data(), nullptr);
        e->computeOC(P.data());
    }
    // Indexing by row alone works because the trace has a single column.
    double value(int i) { return e->traceOC.data[i]; }
    double deriv(int i) { return e->traceOC.derivs[i]; }
};

TEST(ObservableCompiler, ValuesDerivativesAndErrors) {
    const double A = 2, B = 3, Cc = 5, dA = -0.5, dB = 0.25, dC = 4, eps = 2, x = 0.5, ln10 = log(10.0);
    // The table's error numbers add up both compilers, but the loop below compares just zero
    // against nonzero. Subtraction and division group from the left: A-B-C is (2 - 3) - 5 = -6.
    // Plain numbers are rejected, so a factor such as 2 must be a named constant.
    struct Case {
        const char* text;
        int errors;
        double value, deriv;
    } cases[] = {
        {"A+B", 0, A + B, dA + dB},
        {" A +\tB ", 0, A + B, dA + dB},
        {"A-B-C", 0, A - B - Cc, dA - dB - dC},
        {"A/B/C", 0, A / B / Cc, ((Cc * (B * dA - A * dB) / (B * B)) - (A / B) * dC) / (Cc * Cc)},
        {"A-B+C", 0, A - B + Cc, dA - dB + dC},
        {"-A", 0, -A, -dA},
        {"+A", 0, A, dA},
        {"eps*A*B", 0, eps * A * B, eps * (A * dB + B * dA)},
        {"(A+B)*eps", 0, (A + B) * eps, (dA + dB) * eps},
        {"A/eps", 0, A / eps, dA / eps},
        {"log(A)", 0, log10(A), dA / (ln10 * A)},
        {"ln(A)", 0, log(A), dA / A},
        {"exp(A)", 0, exp(A), exp(A) * dA},
        {"pow(x)", 0, pow(10.0, x), 0.0},
        {"pow(x*A)", 0, pow(10.0, x * A), ln10 * pow(10.0, x * A) * x * dA},
        {"eps*ln(B)+A", 0, eps * log(B) + A, eps * dB / B + dA},
        {"VOLT", 0, -100, 0},
        {"TEMP", 0, 298, 0},
        {"PRES", 0, 1.5, 0},
        {"SCONC", 0, 55, 0},
        {"CONC", 0, 0.125, 0},
        {"A::1", 0, 1.25, -0.75},
        {"[DERIV]A*B", 0, A * B, dA * B + A * dB},  // the driver swaps in the derivative
        {">A", 0, A, dA},
        {"C[END]", 0, Cc, 0},
        {"A*-B", 2, 0, 0},  // "A*" misses an operand in the value and in the derivative
        {"(A+B)", 1, 0, 0},
        {"((A))*B", 2, 0, 0},
        {"pow(2)", 1, 0, 0},
        {"2*A", 2, 0, 0},
        {"Q", 1, 0, 0},
        {"A::99", 1, 0, 0},
        {"A[3", 1, 0, 0},
        {"Z[END]", 1, 0, 0},
        {"", 1, 0, 0},
    };
    ObsModel m;
    std::vector<std::string> exprs;
    // Valid and faulty expressions share one experiment, so the loop also shows that an error in
    // one row leaves the others' values intact.
    for (auto& k : cases) exprs.push_back(k.text);
    m.run(exprs);
    ASSERT_EQ(m.e->traceOC.cols, 1);
    EXPECT_EQ(m.e->traceOC.time[0], 7.0);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        auto& k = cases[i];
        EXPECT_EQ(m.e->observableError[i] != 0, k.errors != 0) << k.text;
        if (k.errors) continue;
        EXPECT_NEAR(m.value((int)i), k.value, 1e-12 * std::max(1.0, fabs(k.value))) << k.text;
        EXPECT_NEAR(m.deriv((int)i), k.deriv, 1e-12 * std::max(1.0, fabs(k.deriv))) << k.text;
    }
    // A single faulty observable makes the whole set invalid.
    EXPECT_EQ(m.e->observableInstructionsValid(), 0);
}

TEST(ObservableCompiler, ErrorCountsOfTheValueCompiler) {
    ObsModel m;
    for (const char* t : {"A*-B", "2", "A+", "(A)", "A[3"}) addObservable(m.e, t);
    m.s.compile();
    // Needs the compiled rate code for its parameter count, so compile must run first. Calling
    // recurseCompile directly counts the value compiler's errors alone: A*-B gives 1 here.
    KineticVMCodeOC oc(m.e, m.s.vmd->P);
    char a[] = "A*-B", two[] = "2", plus[] = "A+", wrapped[] = "(A)", open[] = "A[3";
    EXPECT_EQ(oc.recurseCompile(a), 1);
    EXPECT_EQ(oc.recurseCompile(two), 1);
    EXPECT_EQ(oc.recurseCompile(plus), 1);
    EXPECT_EQ(oc.recurseCompile(wrapped), 1);
    EXPECT_EQ(oc.recurseCompile(open), 1);
}

TEST(ObservableCompiler, SearchersAndSplitter) {
    // The search returns the rightmost match outside parentheses, here index 7 rather than 1.
    // Splitting there is what makes a chain of minus signs group from the left.
    EXPECT_EQ(KineticVMCodeOC::parenAwareSearcher("a+(b+c)+d", '+'), 7);
    EXPECT_EQ(KineticVMCodeOC::parenAwareSearcher("(a+b)", '+'), -1);
    // A function name counts only where no letter or digit precedes it, so kln is not read as ln.
    // A closing parenthesis before the name is accepted.
    EXPECT_EQ(KineticVMCodeOC::parenAwareSearcherStr("kln(A)", "ln"), -1);
    EXPECT_EQ(KineticVMCodeOC::parenAwareSearcherStr("2ln(A)", "ln"), -1);
    EXPECT_EQ(KineticVMCodeOC::parenAwareSearcherStr("(ln(A))ln(B)", "ln"), 7);
    char *l, *r;
    // Cuts at the operator's index and removes one enclosing pair of parentheses from each half,
    // so ((c)) keeps its inner pair. The halves are heap strings that the caller frees.
    KineticVMCodeOC::splitter("(a+b)*((c))", 5, l, r);
    EXPECT_STREQ(l, "a+b");
    EXPECT_STREQ(r, "(c)");
    free(l);
    free(r);
    // The right half starts with a parenthesis that closes before its end; removing it would
    // change the meaning, so it stays.
    KineticVMCodeOC::splitter("(a)+(b)*c", 3, l, r);
    EXPECT_STREQ(l, "a");
    EXPECT_STREQ(r, "(b)*c");
    free(l);
    free(r);
}

TEST(ObservableCompiler, EmptyTraceGivesEmptyRowsAndNoObservablesLeaveTheTrace) {
    ObsModel m;
    addObservable(m.e, "A");
    addObservable(m.e, "B");
    m.s.compile();
    m.e->computeOC(m.P.data());
    EXPECT_EQ(m.e->traceOC.rows, 2);
    EXPECT_EQ(m.e->traceOC.cols, 0);

    Model n("A = B");
    allocParams(n.s, {1, 1});
    n.s.compile();
    n.e->traceOC.init(1, 4, 0, 0);
    double v = 3;
    n.e->traceOC.add(0, &v, &v, nullptr);
    std::vector<double> P(8, 0.0);
    // Without observables computeOC returns with the earlier column still in traceOC.
    n.e->computeOC(P.data());
    EXPECT_EQ(n.e->traceOC.cols, 1);
}

TEST(ObservableCompiler, MixstepVectorsSwitchAfterAStepsEnd) {
    Model m("A = B");
    m.e->mixstepSetDuration(0, 1.0);
    m.e->newMixstep(nullptr, 0.5, 2.0);
    addObservable(m.e, "VOLT");
    allocParams(m.s, {1, 1});
    m.s.compile();
    // One parameter block per step: two rates, five conditions and two initial concentrations,
    // nine values in all. The voltage follows the rates at offset 2, so step 1 has it at 11.
    int len = 2 + 5 + 2;
    std::vector<double> block((size_t)(2 * len), 0.0);
    block[2] = 10;        // step 0 voltage
    block[len + 2] = 20;  // step 1 voltage
    m.e->traceC.init(2, 8, 0, 0);
    double c[2] = {0, 0};
    // Step 0 ends at 1.0 and that time still belongs to it; step 1 takes over at 1.0 + 1e-10, the
    // default dilution time later.
    for (double t : {0.0, 0.5, 1.0, 1.0 + 1e-10, 2.0, 3.0}) m.e->traceC.add(t, c, c, nullptr);
    m.e->computeOCMixsteps(block.data(), len);
    std::vector<double> got;
    for (int i = 0; i < m.e->traceOC.cols; i++) got.push_back(m.e->traceOC.data[i]);
    EXPECT_EQ(got, (std::vector<double>{10, 10, 10, 20, 20, 20}));
}

TEST(ObservableCompiler, DumpFilesOfValuesAndDerivatives) {
    ObsModel m;
    addObservable(m.e, "eps*ln(A)");
    m.s.compile();
    m.e->vmoc->disassemble(nullptr);
    m.e->vmod->disassemble(nullptr);
    // The programs are in postfix order. An operand takes two words and an operator one: two
    // operands and two operators make 6, and in the derivative six of each make 18. That
    // derivative is eps * (1/A * dA) + ln(A) * 0, with the zero term for the constant kept.
    EXPECT_EQ(readAll("aode_disassemble_oc.txt"), "O[i=0] = (len=6) p[2] C[0('A')] ln * \n");
    EXPECT_EQ(readAll("aode_disassemble_od.txt"),
              "O[i=0] = (len=18) p[2] constOne C[0('A')] / D[0('A')] * * C[0('A')] ln constZero * + \n");
}

}  // namespace

// The kinetic virtual machine on hand-built programs: register file, MAC and
// expression blocks, time references, name resolution and the dump formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetic_test_model.h"
#include "kineticbase_vm.h"
#include "read_all.h"

namespace {

using namespace kintest;

// A system of A and B with one partial reagent A::1 and a machine of P = 3.
struct Fixture {
    KineticSystem s;
    // Leaves two reagents, A as 0 and B as 1, plus the partial A::1, which takes index 2 in the C
    // and D registers.
    Fixture() {
        EXPECT_EQ(s.reactionsAddByFullText("A = B"), 1);
        addPartial(s, "A::1");
    }
};

// Builds a program with an offset table for the given blocks (each without its length word).
std::vector<int> programOf(const std::vector<std::vector<int>>& blocks) {
    // The table comes first, one entry per block, and holds offsets counted from the start of the
    // program. For {{}, {7, 8}} the result is 2, 3, 0, 2, 7, 8: block 0 has its length word at
    // index 2, block 1 at index 3.
    std::vector<int> prog(blocks.size());
    for (size_t i = 0; i < blocks.size(); i++) {
        // Must be taken before the length word is pushed, because the current size is the index
        // that word is about to get.
        prog[i] = (int)prog.size();
        prog.push_back((int)blocks[i].size());
        prog.insert(prog.end(), blocks[i].begin(), blocks[i].end());
    }
    return prog;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The text is
// copied out before fclose, which also deletes the temporary file.
std::string dumpText(void (*fn)(KineticVM&, FILE*, int*), KineticVM& vm, int* block) {
    FILE* f = tmpfile();
    fn(vm, f, block);
    std::string text = readAll(f);
    fclose(f);
    return text;
}

TEST(KineticVM, RegisterFileLayoutAndConstants) {
    Fixture f;
    KineticVM vm(&f.s, 3);
    // P + P*R + 2R + 2X + 7 with R = 2, X = 1.
    EXPECT_EQ(vm.reg.count, 3 + 3 * 2 + 2 * 2 + 2 * 1 + 7);
    EXPECT_EQ(vm.reg[constZero], 0.0);
    EXPECT_EQ(vm.reg[constOne], 1.0);
    EXPECT_EQ(vm.reg[constMinusOne], -1.0);
    EXPECT_EQ(vm.reg[constTwo], 2.0);
    EXPECT_EQ(vm.reg[constMinusTwo], -2.0);
    EXPECT_DOUBLE_EQ(vm.reg[constLn10], log(10.0));
    // The six constants fill registers 0 to 5, so p is at 6 to 8, C at 9 to 11, D at 12 to 14, G
    // at 15 to 20, and WRT is the last of the 22.
    EXPECT_EQ(vm.cBase(), 9);
    EXPECT_EQ(vm.dBase(), 12);
    EXPECT_EQ(vm.gBase(), 15);
    EXPECT_EQ(vm.wrtReg(), 21);
    struct {
        int index;
        const char* name;
    } names[] = {{0, "constZero"},
                 {5, "constLn10"},
                 {7, "p[1]"},
                 {9, "C[0('A')]"},
                 {11, "C[2('A::1')]"},
                 {13, "D[1('B')]"},
                 {15 + 1 + 2 * 2, "G[1,2(d[B]/d_p2)]"},
                 {21, "WRT"}};
    for (auto& n : names) EXPECT_STREQ(vm.regName(n.index), n.name) << n.index;

    // All values differ, so a bank loaded at a wrong base shows up in the checks on its last
    // register.
    double p[3] = {1, 2, 3}, c[3] = {4, 5, 6}, d[3] = {7, 8, 9}, g[2] = {10, 11};
    vm.regLoadP(p);
    vm.regLoadC(c);
    vm.regLoadD(d);
    // Loads the G values of parameter 2 only. The reagent index runs fastest, so they land at 15 +
    // 0 + 2 * 2 = 19 and 15 + 1 + 2 * 2 = 20.
    vm.regLoadG(2, g);
    EXPECT_EQ(vm.reg[8], 3.0);
    EXPECT_EQ(vm.reg[11], 6.0);
    EXPECT_EQ(vm.reg[14], 9.0);
    EXPECT_EQ(vm.reg[15 + 0 + 2 * 2], 10.0);
    EXPECT_EQ(vm.reg[15 + 1 + 2 * 2], 11.0);
}

TEST(KineticVM, MacBlocksSumFourFactorProducts) {
    Fixture f;
    KineticVM vm(&f.s, 2);
    // Program operands are register indices, not values, so they depend on the P given to the
    // machine.
    int p0 = vm.pBase(), p1 = p0 + 1, cA = vm.cBase(), cB = cA + 1;
    std::vector<int> prog = programOf({{},
                                       {constMinusOne, p0, cA, constOne, constTwo, p1, cB, cB},
                                       {constMinusTwo, p0, cA, cA}});
    double p[2] = {3, 5}, c[3] = {2, 7, 0};
    vm.regLoadP(p);
    vm.regLoadC(c);
    // Starting from 9 shows that results are stored, not added to what was there.
    double out[3] = {9, 9, 9};
    vm.executeMacBlock(prog.data(), 0, 3, out);
    EXPECT_EQ(out[0], 0.0);  // an empty block is worth 0
    // Two terms of four registers each, with constOne filling up the shorter product: -1*3*2*1 +
    // 2*5*7*7 = -6 + 490 = 484.
    EXPECT_EQ(out[1], -3.0 * 2 + 2 * 5 * 7 * 7);
    EXPECT_EQ(out[2], -2.0 * 3 * 2 * 2);
    // The disassembler gets a pointer to the block's length word, not the offset table. Each term
    // is followed by " + ", the last one too.
    EXPECT_EQ(dumpText([](KineticVM& v, FILE* fp, int* b) { v.disassembleMacDump(fp, b); }, vm,
                       prog.data() + prog[1]),
              "constMinusOne*p[0]*C[0('A')]*constOne + constTwo*p[1]*C[1('B')]*C[1('B')] + \n");
    EXPECT_EQ(dumpText([](KineticVM& v, FILE* fp, int* b) { v.disassembleMacDump(fp, b); }, vm,
                       prog.data() + prog[0]),
              "0\n");
}

TEST(KineticVM, ExpressionBlocksFollowPostfixRules) {
    Fixture f;
    KineticVM vm(&f.s, 2);
    int a = vm.cBase(), b = a + 1, zero = constZero;
    const int PUSH = KVM_PUSH;
    double c[3] = {8, 2, 0};
    vm.regLoadC(c);
    // With WRT at 1, the cases below expect KVM_WRT to push 1 for operand 1 and 0 for operand 0.
    vm.reg[(size_t)vm.wrtReg()] = 1.0;
    struct Case {
        std::vector<int> code;
        double expected;
    } cases[] = {
        {{}, 0.0},
        {{PUSH, a, PUSH, b, KVM_SUB}, 6.0},       // b - a order: 8 - 2
        {{PUSH, a, PUSH, b, KVM_DIV}, 4.0},
        {{PUSH, a, PUSH, zero, KVM_DIV}, 0.0},    // division by zero gives 0
        {{PUSH, zero, PUSH, zero, KVM_DIV}, 0.0},
        {{PUSH, a, PUSH, b, KVM_MUL, PUSH, b, KVM_ADD}, 18.0},
        {{PUSH, a, KVM_LN}, log(8.0)},
        {{PUSH, a, KVM_LOG}, log10(8.0)},
        {{PUSH, b, KVM_EXP}, exp(2.0)},
        {{PUSH, b, KVM_POW}, 100.0},
        {{KVM_WRT, 1}, 1.0},
        {{KVM_WRT, 0}, 0.0},
        {{KVM_TRACE_ZERO, 0, 0, 0}, 0.0},
    };
    std::vector<std::vector<int>> blocks;
    for (auto& k : cases) blocks.push_back(k.code);
    std::vector<int> prog = programOf(blocks);
    // The -1 fill keeps an unwritten result from passing for one of the expected zeros.
    std::vector<double> out(blocks.size(), -1.0);
    vm.experiment = nullptr;
    // Opcode 8 pushes 0 without reading a trace, but the machine still needs an experiment.
    KineticExperiment* e = f.s.newExperiment();
    vm.experiment = e;
    vm.executeExpressionBlock(prog.data(), 0, (int)blocks.size(), out.data());
    // LN, LOG, EXP and POW replace the top value alone; POW is ten to that value, so 2 gives 100.
    for (size_t i = 0; i < blocks.size(); i++) EXPECT_DOUBLE_EQ(out[i], cases[i].expected) << "case " << i;
}

TEST(KineticVM, StackGrowsPastItsFirst64Values) {
    Fixture f;
    KineticVM vm(&f.s, 2);
    double c[3] = {1, 0, 0};
    vm.regLoadC(c);
    std::vector<int> code;
    // All pushes come before the first add, so 70 values are on the stack at once. The 69 adds
    // then leave exactly the one value a block must end with.
    for (int i = 0; i < 70; i++) code.insert(code.end(), {KVM_PUSH, vm.cBase()});
    for (int i = 0; i < 69; i++) code.push_back(KVM_ADD);
    std::vector<int> prog = programOf({code});
    double out = 0;
    vm.executeExpressionBlock(prog.data(), 0, 1, &out);
    EXPECT_EQ(out, 70.0);
}

TEST(KineticVM, TimeReferencesReadTheClampedTrace) {
    Fixture f;
    KineticExperiment* e = f.s.newExperiment();
    KineticVMCode code(&f.s, 2);
    code.experiment = e;
    auto readAt = [&](double t) {
        // Rebuilds a one-block program for each time: a table entry, the length word, then the
        // opcode, the reagent index and the time as a double spread over two ints.
        code.program.clear();
        code.program.resize(1, 0);
        code.emitStart(0);
        code.emit((int)KVM_TRACE_C);
        code.emit(1);
        code.emit(t);
        code.emitStop(0);
        double out = -1;
        code.executeExpressionBlock(code.program.data(), 0, 1, &out);
        return out;
    };
    e->traceC.init(3, 8, 0, 0);
    // Reagent 1 is worth 10 * t at times 0 to 4 and the other rows stay 0, so reading a wrong row
    // would be noticed.
    for (int i = 0; i <= 4; i++) {
        double v[3] = {0, 10.0 * i, 0};
        e->traceC.add(i, v, v, nullptr);
    }
    EXPECT_DOUBLE_EQ(readAt(2.0), 20.0);
    // Negative times read the last sample, not the first, which is what makes -1 usable as the
    // time of "[END]". Times at or past the last sample read it too.
    for (double t : {-1.0, 4.0, 7.5, -0.25}) EXPECT_DOUBLE_EQ(readAt(t), 40.0) << t;
    e->traceC.clear();
    EXPECT_EQ(readAt(3.0), 0.0);

    // The time operand keeps its exact bits.
    double t = 0.1 + 1e-17 * 3;
    code.program.clear();
    code.emit(t);
    double back;
    // Copied rather than cast, since the int array need not be aligned for a double.
    memcpy(&back, code.program.data(), sizeof back);
    EXPECT_EQ(memcmp(&back, &t, sizeof t), 0);
}

TEST(KineticVM, EmitStartAndStopFrameABlock) {
    Fixture f;
    KineticVMCode code(&f.s, 2);
    // Two table entries put the length word of block 1 at index 2 and its code at 3 and 4.
    // emitStart records the offset; emitStop can fill in the length only once the code is there.
    code.program.resize(2, 0);
    code.emitStart(1);
    code.emit(7);
    code.emit(8);
    code.emitStop(1);
    EXPECT_EQ(code.program[1], 2);
    EXPECT_EQ(code.program[2], 2);
    EXPECT_EQ(code.program.count, 5);
}

TEST(KineticVM, NamesResolveToReagentsPartialsAndParameters) {
    Fixture f;
    // The name "A" now belongs to both reagent 0 and parameter 3, after two rate constants and
    // eps.
    allocParams(f.s, {1, 2}, {{"eps", 3.0}, {"A", 9.0}});
    KineticVMCode code(&f.s, 2 + 2 + 5);
    struct Case {
        const char* text;
        int timeRef, reagent, param, error;
        double time;
    } cases[] = {
        {"A", 0, 0, 3, 0, 0.0},  // reagent wins, param still filled
        {"B", 0, 1, -1, 0, 0.0},
        {"A::1", 0, 2, -1, 0, 0.0},
        {"eps", 0, -1, 2, 0, 0.0},
        {"k-1", 0, -1, 1, 0, 0.0},
        {"nothing", 0, -1, -1, 0, 0.0},
        {"B[END]", 1, 1, -1, 0, -1.0},
        {"B[end of run]", 1, 1, -1, 0, -1.0},
        {"B[2.5]", 1, 1, -1, 0, 2.5},
        {"B[x]", 1, 1, -1, 0, 0.0},
        {"B[2.5", 0, 1, -1, 1, 0.0},
    };
    for (auto& k : cases) {
        // Preset to 9 so that each output has to be written, even when nothing matches.
        int reagent = 9, param = 9, error = 9;
        double t = 9;
        char text[64];
        snprintf(text, sizeof text, "%s", k.text);
        // An unclosed bracket returns 0 and sets the error, yet the reagent before it is still
        // resolved.
        EXPECT_EQ(code.hasTimeRef(text, reagent, param, t, error), k.timeRef) << k.text;
        EXPECT_EQ(reagent, k.reagent) << k.text;
        EXPECT_EQ(param, k.param) << k.text;
        EXPECT_EQ(error, k.error) << k.text;
        EXPECT_EQ(t, k.time) << k.text;
    }
    char eps[] = "eps", nothing[] = "nothing", a[] = "A";
    EXPECT_EQ(code.regLookupC(eps), code.pBase() + 2);
    // An unknown name yields the zero register, so it reads as 0 instead of stopping.
    EXPECT_EQ(code.regLookupC(nothing), (int)constZero);
    EXPECT_EQ(code.regLookupC(a), code.cBase());
}

TEST(KineticVM, ExpressionDumpNamesEveryInstruction) {
    Fixture f;
    KineticVM vm(&f.s, 2);
    // This code would underflow the stack if run; the dump only decodes it. The length of 16
    // counts operand words as well as opcodes.
    std::vector<int> prog = programOf({{KVM_PUSH, vm.cBase(), KVM_LN, KVM_WRT, 3, KVM_MUL, KVM_TRACE_C, 1, 0, 0,
                                        KVM_LOG, KVM_EXP, KVM_POW, KVM_SUB, KVM_DIV, KVM_ADD}});
    EXPECT_EQ(dumpText([](KineticVM& v, FILE* fp, int* b) { v.disassembleExpressionDump(fp, b); }, vm,
                       prog.data() + prog[0]),
              "(len=16) C[0('A')] ln (WRT 3) * Unknown opcode 7\nlog exp pow - / + \n");
}

using KineticVMDeathTest = ::testing::Test;

// Each EXPECT_DEATH runs its statement in a child process, so one machine can serve all the cases.
TEST(KineticVMDeathTest, MalformedProgramsStopTheProgram) {
    Fixture f;
    KineticVM vm(&f.s, 2);
    double out;
    std::vector<int> bad = programOf({{14}});
    EXPECT_DEATH(vm.executeExpressionBlock(bad.data(), 0, 1, &out), "Invalid opcode");
    std::vector<int> twoLeft = programOf({{KVM_PUSH, 0, KVM_PUSH, 1}});
    EXPECT_DEATH(vm.executeExpressionBlock(twoLeft.data(), 0, 1, &out), "stack.top == 0");
    std::vector<int> empty = programOf({{KVM_ADD}});
    EXPECT_DEATH(vm.executeExpressionBlock(empty.data(), 0, 1, &out), "top >= 0");
    // No experiment was assigned to this machine, so a trace read has nothing to read from.
    std::vector<int> trace = programOf({{KVM_TRACE_C, 0, 0, 0}});
    EXPECT_DEATH(vm.executeExpressionBlock(trace.data(), 0, 1, &out), "experiment");
}

}  // namespace

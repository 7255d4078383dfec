// kineticbase_vm.h: the kinetic virtual machine and the programs compiled for it.
//
// Sections:
//   KineticVM         - register file, MAC and expression executors, disassembly
//   KineticVMCode     - program buffer and the emit helpers of the compilers
//   KineticVMCodeD    - rate equations and their Jacobian (kineticbase_compile_rates.cpp)
//   KineticVMCodeOC.. - observable values, time and parameter derivatives
//                       (kineticbase_compile_observables.cpp)
//   KineticVMCodeH    - sensitivity-equation tables (nothing compiles them)
//   KineticIntegrator - rate code driven by the stiff integrator (kineticbase_simulate.cpp)
//
// Program format. A program is one array of int words. It opens with a table of
// block offsets, one word per slot (dTableStart / dDdCTableStart and the observable
// tables name where each table begins); the word of slot j holds the position of
// block j in the same array. Every block starts with its length L (the words that
// follow, not counting the length word itself); L = 0 is the value 0.
//   MAC block (rates and Jacobian): L / 4 terms of four register indexes [c, p, a, b];
//     the value is the sum over the terms of reg[c] * reg[p] * reg[a] * reg[b] (c a
//     signed constant register, p a rate constant, a and b concentrations or constOne).
//   Expression block (observables): postfix code over a stack of doubles; the value
//     is the one number left on the stack. Opcodes and their words:
//       [KVM_PUSH, r]                     push reg[r]
//       [KVM_ADD] [KVM_SUB] [KVM_MUL] [KVM_DIV]
//                                         pop a, pop v, push v op a (v / 0 gives 0)
//       [KVM_WRT, k]                      push 1 when k equals the WRT register, else 0
//       [KVM_TRACE_C, row, t.lo, t.hi]    push the concentration of row at time t (a
//       [KVM_TRACE_ZERO, row, t.lo, t.hi] double in two words, host order), 0, or the
//       [KVM_TRACE_G, row, t.lo, t.hi]    sensitivity of row to the WRT parameter; a t
//                                         outside the trace reads its last point
//       [KVM_LN] [KVM_LOG] [KVM_EXP] [KVM_POW]
//                                         pop v, push ln v, log10 v, e^v or 10^v
// Register and program positions are ints: kineticVMSizeFits refuses a system whose
// register file or rate program would not fit them.
//
// Threads: a machine belongs to one system or experiment and runs on the thread that
// simulates it, under the system's structure mutex; its register file is overwritten
// by every call, so one machine never runs on two threads at once. Compiling must not
// overlap a simulation of the same system. regName's text belongs to the calling thread.
#pragma once

#include <cstdio>
#include <string>

#include "kineticbase.h"
#include "ztl.h"

struct ZIntegratorRosenbrockStifflyStable;
struct ZSparseLUPattern;

// Register file layout: six constants, P parameters, C and D of the species, the
// sensitivities G and the WRT index.
enum {
    constZero = 0,
    constOne = 1,
    constMinusOne = 2,
    constTwo = 3,
    constMinusTwo = 4,
    constLn10 = 5,
    KVM_CONST_COUNT = 6,
};

// Opcodes of expression blocks.
enum {
    KVM_ADD = 1,
    KVM_SUB = 2,
    KVM_MUL = 3,
    KVM_DIV = 4,
    KVM_WRT = 5,
    KVM_PUSH = 6,
    KVM_TRACE_C = 7,
    KVM_TRACE_ZERO = 8,
    KVM_TRACE_G = 9,
    KVM_LN = 10,
    KVM_LOG = 11,
    KVM_EXP = 12,
    KVM_POW = 13,
};

// ---------------------------------------------------------------------------
// KineticVM
// ---------------------------------------------------------------------------

// Register machine shared by every compiled program of the kinetic core.
class KineticVM {
  public:
    KineticSystem* system;          // not owned
    KineticExperiment* experiment;  // not owned; null for system-level code
    int P;                          // parameter registers
    v2::ZTLVec<double> reg;         // the register file

    KineticVM(KineticSystem* system, int P);

    // Register positions (R and X frozen at construction).
    int R, X;
    int pBase() { return KVM_CONST_COUNT; }
    int cBase() { return KVM_CONST_COUNT + P; }
    int dBase() { return KVM_CONST_COUNT + P + R + X; }
    int gBase() { return KVM_CONST_COUNT + P + 2 * (R + X); }
    int wrtReg() { return gBase() + R * P; }

    void regLoadP(double* p);
    void regLoadC(double* c);
    void regLoadD(double* d);
    void regLoadG(int k, double* g);
    int regLookupC(char* name);
    // Static text, valid until the next call.
    char* regName(int index);

    void executeMacBlock(int* program, int tableStart, int count, double* out);
    // As executeMacBlock, with the block positions in a table of their own.
    void executeMacTable(const int* program, const int* table, int count, double* out);
    void executeExpressionBlock(int* program, int tableStart, int count, double* out);
    void disassembleMacDump(FILE* f, int* block);
    void disassembleExpressionDump(FILE* f, int* block);

  private:
    double traceRead(int opcode, int row, double t);
};

// ---------------------------------------------------------------------------
// KineticVMCode
// ---------------------------------------------------------------------------

// A machine with its program and the emit helpers the compilers write through.
class KineticVMCode : public KineticVM {
  public:
    v2::ZTLVec<int> program;

    KineticVMCode(KineticSystem* system, int P);

    int isCompiled() { return program.count > 0; }
    void emitStart(int slot);
    void emitStop(int slot);
    void emit(int word);
    void emit(double value);
    int hasTimeRef(char* text, int& reagent, int& param, double& time, int& error);
};

// ---------------------------------------------------------------------------
// KineticVMCodeD
// ---------------------------------------------------------------------------

// Mass-action rate equations dC/dt and their column-major Jacobian as MAC blocks.
class KineticVMCodeD : public KineticVMCode {
  public:
    int dTableStart;
    int dDdCTableStart;
    // Sparse form of the Jacobian, rebuilt by compile: the column-compressed
    // pattern of its non-empty blocks plus the whole diagonal, analysed once for
    // the integrator's sparse factorisation (null without a Jacobian), and the
    // program position of each entry's block.
    ZSparseLUPattern* jacPattern = nullptr;
    v2::ZTLVec<int> jacBlocks;

    KineticVMCodeD(KineticSystem* system, int P, int jacobian);
    ~KineticVMCodeD();
    KineticVMCodeD(const KineticVMCodeD&) = delete;
    KineticVMCodeD& operator=(const KineticVMCodeD&) = delete;
    void compile(int jacobian);
    void execute_D(double* C, double* D);
    void execute_dD_dC(double* C, double* J);
    // The Jacobian's entries in jacPattern's order (zero where the diagonal has no terms).
    void execute_dD_dC_sparse(double* C, double* values);
    void disassemble(const char* name);
};

// ---------------------------------------------------------------------------
// Observable programs
// ---------------------------------------------------------------------------

// Observable values of one experiment as expression blocks.
class KineticVMCodeOC : public KineticVMCode {
  public:
    KineticVMCodeOC(KineticExperiment* experiment, int P);
    virtual ~KineticVMCodeOC() {}
    virtual int recurseCompile(char* text);
    int compile();
    void execute_OC(double* C, double* P, double* out);
    void disassemble(const char* name);

    static int parenAwareSearcher(const char* text, char ch);
    static int parenAwareSearcherStr(const char* text, const char* word);
    static void splitter(const char* text, int k, char*& left, char*& right);

  protected:
    // What an expression is compiled into: its value, its time derivative or its
    // derivative with respect to the WRT parameter.
    enum { MODE_VALUE = 0, MODE_TIME = 1, MODE_PARAM = 2 };
    int compileObservables(int orIn);
    int compileExpr(const char* text, int mode);
    int compileLeaf(const char* text, int mode);
    int compileProduct(const char* a, const char* b, int mode, int divide);
    int compileFunction(const char* arg, int fn, int mode);
};

// Derivatives of the observables with respect to the parameter in WRT.
class KineticVMCodeOG : public KineticVMCodeOC {
  public:
    KineticVMCodeOG(KineticExperiment* experiment, int P);
    int recurseCompile(char* text) override;
    int compile();
    void execute_OG(int observable, int wrt, double* C, double* P, double* G, double* out);
    void disassemble(const char* name);
};

// Time derivatives of the observables.
class KineticVMCodeOD : public KineticVMCodeOG {
  public:
    KineticVMCodeOD(KineticExperiment* experiment, int P);
    int recurseCompile(char* text) override;
    void execute_OD(double* C, double* P, double* D, double* out);
    void disassemble(const char* name);
};

// ---------------------------------------------------------------------------
// KineticVMCodeH
// ---------------------------------------------------------------------------

// Sensitivity-equation tables; no compiler fills them, so the program stays empty.
class KineticVMCodeH : public KineticVMCode {
  public:
    int hTableStart = 0;
    int dHdGTableStart = 0;
    int dHdtTableStart = 0;

    KineticVMCodeH(KineticSystem* system, int P) : KineticVMCode(system, P) {}
    void compile() {}
    void disassemble(const char* name);
};

// ---------------------------------------------------------------------------
// KineticIntegrator
// ---------------------------------------------------------------------------

// Integrators a KineticIntegrator can drive. Only the stiffly stable Rosenbrock
// method is supported; other values are programming errors.
enum KineticIntegratorType {
    KI_ROSENBROCK_STIFFLY_STABLE = 2,  // ZIntegratorRosenbrockStifflyStable
};

// Statuses of a kinetic run past a cost budget (kineticbase.h), beside the integrator's
// own (zintegrator.h); the integrator's status holds them when they end a run.
enum {
    // Recording the next point would pass the memory budget: the trace, its growth and
    // what the run makes of it afterwards would hold more than the budget.
    KIN_TRACE_OVER_BUDGET = 32,
    KIN_STEPS_OVER_BUDGET = 33,  // the calling thread's step budget ran out
};

// Drives the compiled rate code with the stiff integrator and records every point.
class KineticIntegrator {
  public:
    KineticVMCodeD* vmd;  // not owned
    KineticVMCodeH* vmh;  // not owned, always null in simulations
    double absTolFactor;
    double relTol;
    KineticTrace traceC;           // species by recorded point
    ZTLPVec<KineticTrace> traceG;  // sensitivity traces, empty
    int integratorType;            // a KineticIntegratorType
    ZIntegratorRosenbrockStifflyStable* integrator;  // owned, replaced per prepareD
    int sensitivityParam;
    int* held;                   // borrowed hold flags of the running step, or null
    v2::ZTLVec<double> startC;   // start state of the running step
    v2::ZTLVec<double> scratch;  // dC/dt of the latest point
    // Room for this many points when a trace starts (at least the 1024 of the
    // trace's own rule): a rerun of a model records about as many points as its last
    // run, and growing a trace of hundreds of species copies and clears it each time.
    int expectedPoints = 0;
    // Bytes each recorded point costs once the run is over: the smoothing of the
    // species and whatever the caller evaluates from them. Set from the rate code (the
    // smoothing alone); a caller that evaluates more raises it before the run.
    long long bytesPerPointAfterRun;

    KineticIntegrator(int type, KineticVMCodeD* vmd, double absTolFactor, double relTol, KineticVMCodeH* vmh);
    ~KineticIntegrator();
    KineticIntegrator(const KineticIntegrator&) = delete;
    KineticIntegrator& operator=(const KineticIntegrator&) = delete;

    // Starts a step at t0 and records its start point: 0, or KIN_TRACE_OVER_BUDGET
    // (also the integrator's status) when the point does not fit the memory budget.
    int prepareD(double* C0, double* P, double t1, double t0);
    int stepD(double dt);
    int integrateD(double* C0, double* P, double t1, double t0, double minStep, int* held);
    // Advances to t1 (recording one point there when record is set); 0 on
    // success, else the integrator's failure status.
    int stepTo(double t1, int record);
    void getDilutedC(double dilution, double* IC, double* out);
    void allocTraceG();
    double time();
    double* state();

    static int adapator_compute_D(double x, double* C, double* dCdt, void* user);
    static int adapator_compute_dD_dC(double x, double* C, double* J, double* dfdx, void* user);
    static int adapator_compute_dD_dC_sparse(double x, double* C, double* values, double* dfdx, void* user);
    int compute_D(double x, double* C, double* dCdt);
    int compute_dD_dC(double x, double* C, double* J, double* dfdx);
    // The Jacobian's entries in the order of the rate code's sparse pattern.
    int compute_dD_dC_sparse(double x, double* C, double* values, double* dfdx);

  private:
    int evolveHeld();
    // 0, or KIN_TRACE_OVER_BUDGET with the point left out.
    int recordPoint();
    // 1 when the trace has room for one more point, grown within the memory budget.
    int roomForPoint();
    long long pointsWithinBudget();
};

// 1 when a machine of P parameter registers for the system, with its rate program
// (and the dense Jacobian table when jacobian is set), stays within the int register
// and program addresses; else 0 with the reason in why. Sizes are counted in 64
// bits, so that a huge mechanism is refused before anything is allocated for it.
int kineticVMSizeFits(KineticSystem* system, long long P, int jacobian, std::string* why);

// How simulations factor the integrator's stage matrix: chosen by the model's
// size and Jacobian density, or forced one way (tests and benchmarks run both).
enum { KIN_LINALG_AUTO = 0, KIN_LINALG_DENSE = 1, KIN_LINALG_SPARSE = 2 };
// Sets the mode for every later simulation, on every thread.
void kineticSetLinearAlgebra(int mode);
int kineticGetLinearAlgebra();
// Whether simulations of this rate code factor sparsely under the current mode.
int kineticUsesSparse(KineticVMCodeD* vmd);

// Splits "name::N" into its base name and N (-1 when N overflows); 0 when the
// text has no such form or the base does not fit.
int kineticPartialReagentSplit(const char* name, char* base, int baseSize, int* pair);
// The forward reaction of partial reagent k's pair, or -1 when the name names no
// reagent or no existing pair.
int kineticPartialReagentForward(KineticSystem* system, int k);

// Rate-equation compiler: mass-action dC/dt and its Jacobian as MAC blocks, and
// the system-wide compile that rebuilds the rate code and every observable program.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kineticbase_vm.h"
#include "zplatform.h"
#include "zsparselu.h"
#include "ztrace.h"

// Accepts only names of the form base::digits and returns 0 for anything else. "E::S::12" gives
// base "E::S" and pair 12. base and pair are written only once every check has passed, so a
// refused name leaves both untouched.
int kineticPartialReagentSplit(const char* name, char* base, int baseSize, int* pair) {
    const char* sep = name ? strstr(name, "::") : nullptr;
    if (!sep) return 0;
    // The base ends at the last "::" so that a base may itself hold colons.
    for (const char* s = strstr(sep + 2, "::"); s; s = strstr(s + 2, "::")) sep = s;
    const char* digits = sep + 2;
    if (sep == name || !*digits) return 0;
    for (const char* d = digits; *d; d++)
        if (!isdigit((unsigned char)*d)) return 0;
    for (const char* c = name; c < sep; c++)
        if (isspace((unsigned char)*c)) return 0;
    int len = (int)(sep - name);
    // A base of exactly baseSize characters is refused too, since the terminating zero needs a
    // place.
    if (len >= baseSize) return 0;
    memcpy(base, name, (size_t)len);
    base[len] = 0;
    // Pair numbers past the int range name no pair either.
    *pair = strlen(digits) > 9 ? -1 : atoi(digits);
    return 1;
}

// Pair numbers count from 1 and each pair takes two neighbouring reactions, forward first: pair 3
// means reactions 4 and 5, needs at least 6 reactions, and returns 4. A bad index, a malformed
// name, an unknown base or a pair out of range gives -1.
int kineticPartialReagentForward(KineticSystem* system, int k) {
    char base[256];
    int pair = 0;
    if (k < 0 || k >= system->partialReagents.count) return -1;
    if (!kineticPartialReagentSplit(system->partialReagents.vec[k], base, sizeof base, &pair)) return -1;
    if (system->reagentFindByName(base) < 0) return -1;
    // The splitter caps pair at nine digits, so 2 * pair stays below the int limit.
    if (pair < 1 || 2 * pair > system->reactionCount()) return -1;
    return 2 * pair - 2;
}

KineticVMCodeD::KineticVMCodeD(KineticSystem* system_, int P_, int jacobian)
    : KineticVMCode(system_, P_), dTableStart(0), dDdCTableStart(0) {
    compile(jacobian);
}

KineticVMCodeD::~KineticVMCodeD() {
    zSparseLUPatternFree(jacPattern);
}

// The pattern the integrator factors: every Jacobian block that holds terms, and
// the diagonal, which the stage matrix always fills. Analysed here, once per
// compile, so that simulations only refactor numerically.
static void buildJacobianPattern(KineticVMCodeD* code) {
    zSparseLUPatternFree(code->jacPattern);
    code->jacBlocks.clear();
    int n = code->R + code->X;
    if (n <= 0) return;
    v2::ZTLVec<int> colStart, rowIndex;
    // Compressed columns: the rows of column j lie in rowIndex from colStart[j] up to, but not
    // including, colStart[j + 1].
    colStart.resize((size_t)n + 1, 0);
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            // The table slot holds the offset of the block, and a zero first word there marks a
            // block without terms. Slots run down the columns: with n = 3, row 1 of column 2 is
            // slot 7.
            int at = code->program[(size_t)code->dDdCTableStart + (size_t)i + (size_t)n * (size_t)j];
            if (i != j && code->program[(size_t)at] == 0) continue;
            rowIndex.add(i);
            // Added in step with rowIndex, so the values of execute_dD_dC_sparse line up with the
            // nonzeros of the pattern.
            code->jacBlocks.add(at);
        }
        colStart[(size_t)j + 1] = (int)rowIndex.count;
    }
    code->jacPattern = zSparseLUPatternMake(n, colStart.data(), rowIndex.data());
}

// Reactions that consume (in) and produce (out) each species, each listed once.
struct SpeciesFlux {
    std::vector<int> in, out;
};

// For A + A both inputs name the same species. The reaction must still be listed once, because its
// coefficient already carries the factor two.
static void addOnce(std::vector<int>& list, int r) {
    for (int x : list)
        if (x == r) return;
    list.push_back(r);
}

// Entries 0 to R - 1 are the reagents, and entry R + k is partial reagent k, which follows its
// base species through one reaction pair only. A species on both sides of a reaction lands in both
// lists, and its two terms cancel.
static std::vector<SpeciesFlux> buildFluxLists(KineticSystem* s, int R, int X) {
    std::vector<SpeciesFlux> flux((size_t)(R + X));
    for (int r = 0; r < s->reactionCount(); r++) {
        KineticSystem::Reaction& re = s->reactions[(size_t)r];
        if (re.in0 >= 0 && re.in0 < R) addOnce(flux[(size_t)re.in0].in, r);
        if (re.in1 >= 0 && re.in1 < R) addOnce(flux[(size_t)re.in1].in, r);
        if (re.out0 >= 0 && re.out0 < R) addOnce(flux[(size_t)re.out0].out, r);
        if (re.out1 >= 0 && re.out1 < R) addOnce(flux[(size_t)re.out1].out, r);
    }
    for (int k = 0; k < X; k++) {
        char base[256];
        int pair = 0;
        zassert(kineticPartialReagentSplit(s->partialReagents.vec[k], base, sizeof base, &pair) && "isPartial");
        int reagentI = s->reagentFindByName(base);
        zassert(reagentI != -1);
        // A pair number that names no pair gives the species no terms; the
        // observable compiler refuses the name.
        int f = kineticPartialReagentForward(s, k);
        if (f < 0) continue;
        KineticSystem::Reaction& fw = s->reactions[(size_t)f];
        // If the forward reaction does not consume the base, the roles swap: for pair 2 with the
        // base as product, reaction 3 consumes and reaction 2 produces.
        int consumedForward = fw.in0 == reagentI || fw.in1 == reagentI;
        SpeciesFlux& p = flux[(size_t)(R + k)];
        p.in.push_back(consumedForward ? f : f + 1);
        p.out.push_back(consumedForward ? f + 1 : f);
        zassert(p.in.size() == 1 && "reagentInMap[ reagentCount+i ].count == 1");
        zassert(p.out.size() == 1 && "reagentOutMap[ reagentCount+i ].count == 1");
    }
    return flux;
}

void KineticVMCodeD::compile(int jacobian) {
    int n = R + X;
    std::vector<SpeciesFlux> flux = buildFluxLists(system, R, X);
    v2::ZTLVec<int> fixed;
    system->reagentsGetFixedFlag(fixed);
    auto isFixed = [&](int i) { return i < R && i < fixed.count && fixed[(size_t)i]; };

    program.clear();
    program.reserve(1024);
    // The program opens with a table of n slots for dC/dt and n * n for the Jacobian, 12 words for
    // n = 3. The slots start at zero, and the Jacobian's stay so when it is not compiled, which
    // disassemble tests.
    program.resize((size_t)(n * (n + 1)), 0);
    dTableStart = 0;
    dDdCTableStart = n;
    int c = cBase(), p = pBase();
    // A missing input reads the constant one, so reactions of zero, one or two inputs all fit the
    // same four-word term.
    auto inReg = [&](int s) { return s < 0 ? (int)constOne : c + s; };
    auto coefficient = [&](int r, int consumed) {
        KineticSystem::Reaction& re = system->reactions[(size_t)r];
        if (consumed) return re.in0 == re.in1 ? (int)constMinusTwo : (int)constMinusOne;
        return re.out0 == re.out1 ? (int)constTwo : (int)constOne;
    };
    // One term is coefficient times rate constant times two factors, given as register numbers in
    // that order.
    auto term = [&](int coef, int r, int a, int b) {
        emit(coef);
        emit(p + r);
        emit(a);
        emit(b);
    };

    for (int i = 0; i < n; i++) {
        emitStart(dTableStart + i);
        // A fixed reagent still gets its block, but with no terms in it. Partial reagents are
        // never treated as fixed.
        if (!isFixed(i)) {
            for (int pass = 0; pass < 2; pass++) {
                for (int r : pass == 0 ? flux[(size_t)i].in : flux[(size_t)i].out) {
                    KineticSystem::Reaction& re = system->reactions[(size_t)r];
                    term(coefficient(r, pass == 0), r, inReg(re.in0), inReg(re.in1));
                }
            }
        }
        emitStop(dTableStart + i);
    }
    zSparseLUPatternFree(jacPattern);
    jacBlocks.clear();
    if (!jacobian) return;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            int slot = dDdCTableStart + i + n * j;
            emitStart(slot);
            // Rows and columns of partial reagents get blocks without terms as well, so that every
            // slot points at a block.
            if (i < R && !isFixed(i) && j < R) {
                for (int pass = 0; pass < 2; pass++) {
                    for (int r : pass == 0 ? flux[(size_t)i].in : flux[(size_t)i].out) {
                        KineticSystem::Reaction& re = system->reactions[(size_t)r];
                        int coef = coefficient(r, pass == 0);
                        // A source without inputs depends on no concentration.
                        if (re.in0 == -1) continue;
                        if (re.in1 == -1) {
                            if (re.in0 == j) term(coef, r, constOne, constOne);
                            continue;
                        }
                        // Product rule, one term per input that matches j. For A + A both lines
                        // fire with coefficient -2, giving -4kA, the derivative of -2kA².
                        if (re.in1 == j) term(coef, r, c + re.in0, constOne);
                        if (re.in0 == j) term(coef, r, c + re.in1, constOne);
                    }
                }
            }
            emitStop(slot);
        }
    }
    buildJacobianPattern(this);
}

void KineticVMCodeD::execute_D(double* C, double* D) {
    regLoadC(C);
    executeMacBlock(program.data(), dTableStart, R + X, D);
}

// Fills all n * n values, column by column. The program must have been compiled with the Jacobian.
void KineticVMCodeD::execute_dD_dC(double* C, double* J) {
    regLoadC(C);
    executeMacBlock(program.data(), dDdCTableStart, (R + X) * (R + X), J);
}

void KineticVMCodeD::execute_dD_dC_sparse(double* C, double* values) {
    regLoadC(C);
    executeMacTable(program.data(), jacBlocks.data(), (int)jacBlocks.count, values);
}

void KineticVMCodeD::disassemble(const char* name) {
    char path[256];
    snprintf(path, sizeof path, "aode_disassemble_%s.txt", name ? name : "d");
    FILE* f = fopen(path, "wb");
    if (!f) return;
    int n = R + X;
    // Guards the table reads below against a program too short to hold the table.
    if (program.count >= n * (n + 1)) {
        for (int i = 0; i < n; i++) {
            fprintf(f, "D[i=%d] = ", i);
            disassembleMacDump(f, program.data() + program[(size_t)(dTableStart + i)]);
        }
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                int at = program[(size_t)(dDdCTableStart + i + n * j)];
                if (at == 0) continue;  // Jacobian not compiled
                fprintf(f, "dD_dC[i=%d j=%d] = ", i, j);
                disassembleMacDump(f, program.data() + at);
            }
        }
    }
    fclose(f);
}

void KineticSystem::compile() {
    kineticCodeFree(vmd);
    int obs = 0;
    paramGet(KineticParameterInfo::PI_OBS_CONST, &obs, -1, 0);
    // Summed as long long, so the size check sees the true total before P is narrowed to int.
    long long P = (long long)obs + reactionCount() + 5;
    std::string why;
    if (!kineticVMSizeFits(this, P, 1, &why)) {
        // Left uncompiled: simulations of this system report failure.
        trace("%s\n", why.c_str());
        mechanismError = why;
    } else {
        vmd = new KineticVMCodeD(this, (int)P, 1);
    }
    // Runs even when the rate code was refused, so the observable programs are rebuilt in either
    // case.
    for (int i = 0; i < experiments.count; i++) experiments.vec[i]->compileOC();
}

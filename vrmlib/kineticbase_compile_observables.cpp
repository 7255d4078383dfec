// Observable expression compiler: values, time derivatives and parameter
// derivatives of an experiment's observables as expression blocks, and their
// evaluation over the simulated concentrations.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kineticbase_vm.h"
#include "zplatform.h"

// Characters that continue a name, so that "ln" inside "kln" is no function.
static int isWordChar(char c) {
    // The test on c comes first because strchr also finds the terminating zero, so without it the
    // end of the text would count as a word character and a name at the very end would never
    // match.
    return c && (isalnum((unsigned char)c) || strchr("!\"#$'.:?^_~", c));
}

// Scans from the right and returns the rightmost ch outside parentheses, or -1. Splitting at the
// rightmost one makes operators group to the left: a/b/c splits into a/b and c. Going leftwards,
// depth is negative inside parentheses, and only zero counts as outside.
int KineticVMCodeOC::parenAwareSearcher(const char* text, char ch) {
    int depth = 0;
    for (int i = (int)strlen(text) - 1; i >= 0; i--) {
        if (text[i] == ')') depth--;
        else if (text[i] == '(') depth++;
        else if (text[i] == ch && depth == 0) return i;
    }
    return -1;
}

// Same scan for a whole word: the characters on both sides must not continue a name. A match at
// either end of the text is accepted.
int KineticVMCodeOC::parenAwareSearcherStr(const char* text, const char* word) {
    int depth = 0, wl = (int)strlen(word);
    for (int i = (int)strlen(text) - 1; i >= 0; i--) {
        if (text[i] == ')') depth--;
        else if (text[i] == '(') depth++;
        else if (depth == 0 && !strncmp(text + i, word, (size_t)wl) && !isWordChar(text[i + wl]) &&
                 (i == 0 || !isWordChar(text[i - 1])))
            return i;
    }
    return -1;
}

// A copy of text without one pair of parentheses that encloses all of it.
static char* stripEnclosing(const char* text, int len) {
    if (len >= 2 && text[0] == '(' && text[len - 1] == ')') {
        // Outer characters alone prove nothing: (a)+(b) starts and ends with parentheses, but the
        // first one closes at index 2, not at the end, so the text is kept whole.
        int depth = 0, closesAt = -1;
        for (int i = 0; i < len; i++) {
            if (text[i] == '(') depth++;
            else if (text[i] == ')' && --depth == 0) {
                closesAt = i;
                break;
            }
        }
        if (closesAt == len - 1) {
            text++;
            len -= 2;
        }
    }
    char* out = strndup(text, (size_t)len);
    zassert(out);
    return out;
}

// Cuts text around the operator at index k, which is itself dropped. Both halves are fresh heap
// copies that the caller must free, and each loses one enclosing pair so that its inner operators
// come to depth 0.
void KineticVMCodeOC::splitter(const char* text, int k, char*& left, char*& right) {
    left = stripEnclosing(text, k);
    right = stripEnclosing(text + k + 1, (int)strlen(text + k + 1));
}

KineticVMCodeOC::KineticVMCodeOC(KineticExperiment* e, int P_) : KineticVMCode(e->system, P_) {
    experiment = e;
}
KineticVMCodeOG::KineticVMCodeOG(KineticExperiment* e, int P_) : KineticVMCodeOC(e, P_) {}
KineticVMCodeOD::KineticVMCodeOD(KineticExperiment* e, int P_) : KineticVMCodeOG(e, P_) {}

// The three recurseCompile versions differ only in the mode they start with, which lets
// compileObservables serve values, parameter derivatives and time derivatives with one loop.
int KineticVMCodeOC::recurseCompile(char* text) {
    return compileExpr(text, MODE_VALUE);
}
int KineticVMCodeOG::recurseCompile(char* text) {
    return compileExpr(text, MODE_PARAM);
}
int KineticVMCodeOD::recurseCompile(char* text) {
    return compileExpr(text, MODE_TIME);
}

// The rightmost + or - at depth 0 that is an operator, not the exponent sign of a
// number such as 2.5e-3 (which the parameter scan keeps as one constant).
static int additiveSearch(const char* text, char ch) {
    int depth = 0;
    for (int i = (int)strlen(text) - 1; i >= 0; i--) {
        if (text[i] == ')') depth--;
        else if (text[i] == '(') depth++;
        else if (text[i] == ch && depth == 0 && !KineticSystem::observableSignIsExponent(text, i)) return i;
    }
    return -1;
}

// Index f links a name here with its opcode in kFunctionOps, so both arrays must keep the same
// order.
static const char* kFunctions[4] = {"log", "ln", "pow", "exp"};
static const int kFunctionOps[4] = {KVM_LOG, KVM_LN, KVM_POW, KVM_EXP};
// The order is the register order of the five conditions at the end of the parameter vector.
// compileExpr adds the index to P - 5.
static const char* kConditions[5] = {"VOLT", "TEMP", "PRES", "SCONC", "CONC"};

// Splits at the loosest operator, compiles the operands recursively and then emits the operator,
// so the program comes out in postfix order. Returns 0 on success and nonzero if some part could
// not be resolved; words may already have been emitted by then.
int KineticVMCodeOC::compileExpr(const char* text, int mode) {
    if (!*text) return 1;  // an empty operand is an unresolved symbol
    // The search order matters. Taking + before - splits a-b+c into (a-b)+c, whereas - first would
    // give a-(b+c). Likewise * before / keeps a/b*c as (a/b)*c.
    const char ops[4] = {'+', '-', '*', '/'};
    for (int o = 0; o < 4; o++) {
        int k = o < 2 ? additiveSearch(text, ops[o]) : parenAwareSearcher(text, ops[o]);
        if (k < 0) continue;
        char *a, *b;
        splitter(text, k, a, b);
        int err = 0;
        if (o < 2) {
            // An empty left side is a leading sign, so -x compiles as 0 - x. In a*-b the split at
            // the minus leaves "a*" on the left, whose empty right operand is an error; a*(-b)
            // works.
            if (*a) err += compileExpr(a, mode);
            else emit((int)KVM_PUSH), emit((int)constZero);
            err += compileExpr(b, mode);
            emit(o == 0 ? (int)KVM_ADD : (int)KVM_SUB);
        } else {
            err += compileProduct(a, b, mode, o == 3);
        }
        free(a);
        free(b);
        return err;
    }
    // Reached only when no operator is left at depth 0, so a function name here applies to the
    // whole remaining text, such as ln(a+b).
    for (int f = 0; f < 4; f++) {
        int k = parenAwareSearcherStr(text, kFunctions[f]);
        if (k < 0) continue;
        // Parameter derivatives of functions are not supported; the observable is reported as an
        // error.
        if (mode == MODE_PARAM) return 1;
        const char* after = text + k + strlen(kFunctions[f]);
        char* arg = stripEnclosing(after, (int)strlen(after));
        int err = compileFunction(arg, f, mode);
        free(arg);
        return err;
    }
    for (int c = 0; c < 5; c++) {
        if (strcmp(text, kConditions[c])) continue;
        if (mode == MODE_PARAM) return 1;
        emit((int)KVM_PUSH);
        // With P = 12, VOLT reads parameter register 7 and CONC register 11. Conditions do not
        // change with time, so their time derivative is zero.
        emit(mode == MODE_TIME ? (int)constZero : pBase() + P - 5 + c);
        return 0;
    }
    return compileLeaf(text, mode);
}

// The operands are compiled again wherever the product or quotient rule needs them, as values or
// in the caller's derivative mode. For a = 6, b = 2, a' = 1, b' = 3 the quotient gives (2*1 - 6*3)
// / (2*2) = -4.
int KineticVMCodeOC::compileProduct(const char* a, const char* b, int mode, int divide) {
    int err = 0;
    auto value = [&](const char* t) { err += compileExpr(t, MODE_VALUE); };
    auto deriv = [&](const char* t) { err += compileExpr(t, mode); };
    if (mode == MODE_VALUE) {
        value(a);
        value(b);
        emit(divide ? (int)KVM_DIV : (int)KVM_MUL);
    } else if (!divide) {
        // a*b' + b*a'
        value(a), deriv(b), emit((int)KVM_MUL);
        value(b), deriv(a), emit((int)KVM_MUL);
        emit((int)KVM_ADD);
    } else {
        // (b*a' - a*b') / (b*b)
        value(b), deriv(a), emit((int)KVM_MUL);
        value(a), deriv(b), emit((int)KVM_MUL);
        emit((int)KVM_SUB);
        value(b), value(b), emit((int)KVM_MUL);
        emit((int)KVM_DIV);
    }
    return err;
}

// Derivatives follow the chain rule: each branch leaves the outer derivative on the stack, then
// the shared tail compiles u' and multiplies.
int KineticVMCodeOC::compileFunction(const char* u, int f, int mode) {
    int op = kFunctionOps[f];
    if (mode == MODE_VALUE) {
        int err = compileExpr(u, MODE_VALUE);
        emit(op);
        return err;
    }
    int err = 0;
    auto push = [&](int r) { emit((int)KVM_PUSH), emit(r); };
    if (op == KVM_LOG) {  // u' / (ln 10 * u)
        push(constOne), push(constLn10);
        // The stack holds 1, ln 10 and u here, so MUL forms the denominator before DIV divides 1
        // by it.
        err += compileExpr(u, MODE_VALUE);
        emit((int)KVM_MUL), emit((int)KVM_DIV);
    } else if (op == KVM_LN) {  // u' / u
        push(constOne);
        err += compileExpr(u, MODE_VALUE);
        emit((int)KVM_DIV);
    } else if (op == KVM_POW) {  // ln 10 * 10^u * u'
        push(constLn10);
        err += compileExpr(u, MODE_VALUE);
        emit((int)KVM_POW), emit((int)KVM_MUL);
    } else {  // e^u * u'
        err += compileExpr(u, MODE_VALUE);
        emit((int)KVM_EXP);
    }
    err += compileExpr(u, mode);
    emit((int)KVM_MUL);
    return err;
}

// Resolves a single name to a register or a trace lookup. Indexes below R are reagents, those from
// R to R + X - 1 partial reagents.
int KineticVMCodeOC::compileLeaf(const char* text, int mode) {
    int reagent, param, error;
    double t;
    int timeRef = hasTimeRef((char*)text, reagent, param, t, error);
    // A partial reagent counts only when its pair exists and it fits this machine.
    int species = reagent >= 0 && reagent < R + X &&
                  (reagent < R || kineticPartialReagentForward(system, reagent - R) >= 0);
    // Gradient mode accepts full reagents only.
    if (mode == MODE_PARAM) species = species && reagent < R;
    int err = error;
    if (timeRef) {
        if (!species) return err + 1;
        // A concentration at a fixed time is a constant, so its time derivative is zero.
        if (mode == MODE_TIME) {
            emit((int)KVM_PUSH), emit((int)constZero);
            return err;
        }
        emit(mode == MODE_PARAM ? (int)KVM_TRACE_G : (int)KVM_TRACE_C);
        emit(reagent);
        emit(t);
        return err;
    }
    if (species) {
        emit((int)KVM_PUSH);
        // The same reagent index is used in the concentration, time derivative and gradient banks;
        // only the base differs.
        emit(mode == MODE_VALUE ? cBase() + reagent : mode == MODE_TIME ? dBase() + reagent : gBase() + reagent);
        return err;
    }
    // Parameters outside this machine's registers (initial concentrations) cannot be read.
    if (reagent < 0 && param >= 0 && param < P) {
        if (mode == MODE_PARAM) {
            // The program does not know which parameter it will be differentiated by. execute_OG
            // stores that index in a register before a run, so one compilation serves different
            // parameters.
            emit((int)KVM_WRT), emit(param);
        } else {
            emit((int)KVM_PUSH), emit(mode == MODE_TIME ? (int)constZero : pBase() + param);
        }
        return err;
    }
    return err + 1;
}

// The expression as compiled: no prefix, no marker, no white space.
static char* cleanExpression(const char* text) {
    // A null text becomes empty, which compileExpr reports as an error.
    if (!text) text = "";
    char* out = (char*)malloc(strlen(text) + 1);
    zassert(out);
    int n = 0;
    for (const char* p = text; *p; p++)
        if (!strchr(" \t\r\n", *p)) out[n++] = *p;
    out[n] = 0;
    char* s = out;
    // Prefix and marker may come in either order or repeat, so stripping goes on until neither is
    // found. White space is already gone, hence " [DERIV] > A" ends up as "A".
    for (int again = 1; again;) {
        again = 0;
        if (!strncmp(s, "[DERIV]", 7)) s += 7, again = 1;
        if (*s == '>') s++, again = 1;
    }
    // The text is moved to the front, since the caller must free the pointer that malloc returned.
    // The ranges overlap, so memcpy would not do.
    memmove(out, s, strlen(s) + 1);
    return out;
}

// The program starts with a table of one slot per observable, followed by the expression blocks.
// With orIn set, errors are added to the flags of earlier passes; otherwise they replace them. The
// result covers this pass alone and is nonzero if some observable failed.
int KineticVMCodeOC::compileObservables(int orIn) {
    KineticExperiment* e = experiment;
    int n = e->observableInstructions.count;
    int table = n + (e->equilibriumExperiment ? R : 0);
    program.clear();
    // An observable takes a few dozen words; a reserve of a thousand for each observable
    // code of every experiment was fresh memory touched for nothing when a project loads.
    program.reserve(64);
    program.resize((size_t)table, 0);
    // Only grows the table, so flags from an earlier pass survive for orIn.
    if ((int)e->observableError.count < table) e->observableError.resize((size_t)table, 0);
    int all = 0;
    for (int i = 0; i < n; i++) {
        emitStart(i);
        char* text = cleanExpression(e->observableInstructions.vec[i]);
        int err = recurseCompile(text);
        free(text);
        int& slot = e->observableError[(size_t)i];
        slot = orIn ? (slot | err) : err;
        all |= err;
        emitStop(i);
    }
    return all;
}

int KineticVMCodeOC::compile() {
    return compileObservables(0);
}
int KineticVMCodeOG::compile() {
    return compileObservables(1);
}

void KineticVMCodeOC::execute_OC(double* C, double* p, double* out) {
    regLoadC(C);
    regLoadP(p);
    executeExpressionBlock(program.data(), 0, experiment->observableInstructions.count, out);
}

void KineticVMCodeOD::execute_OD(double* C, double* p, double* D, double* out) {
    regLoadC(C);
    regLoadP(p);
    regLoadD(D);
    executeExpressionBlock(program.data(), 0, experiment->observableInstructions.count, out);
}

// Evaluates one observable's derivative by the parameter with index wrt and writes a single
// result, unlike the other two, which fill one value per observable.
void KineticVMCodeOG::execute_OG(int observable, int wrt, double* C, double* p, double* G, double* out) {
    regLoadC(C);
    regLoadP(p);
    regLoadG(0, G);
    reg[(size_t)wrtReg()] = wrt;
    executeExpressionBlock(program.data(), observable, 1, out);
}

static void disassembleObservables(KineticVMCodeOC* code, const char* name) {
    char path[256];
    snprintf(path, sizeof path, "aode_disassemble_%s.txt", name);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    int n = code->experiment->observableInstructions.count;
    // The bound on program.count keeps the table read inside a program that was never compiled.
    for (int i = 0; i < n && i < code->program.count; i++) {
        fprintf(f, "O[i=%d] = ", i);
        code->disassembleExpressionDump(f, code->program.data() + code->program[(size_t)i]);
    }
    fclose(f);
}

void KineticVMCodeOC::disassemble(const char* name) {
    disassembleObservables(this, name ? name : "oc");
}
void KineticVMCodeOG::disassemble(const char* name) {
    disassembleObservables(this, name ? name : "og");
}
void KineticVMCodeOD::disassemble(const char*) {
    disassembleObservables(this, "od");
}

// ---------------------------------------------------------------------------
// KineticExperiment: compiling and evaluating observables
// ---------------------------------------------------------------------------

// Parameter registers of every machine of a system: observable constants, rates, conditions.
static int machineParamCount(KineticSystem* s) {
    int obs = 0;
    s->paramGet(KineticParameterInfo::PI_OBS_CONST, &obs, -1, 0);
    // The five conditions must stay last, because compileExpr finds them from the end: 3 constants
    // and 4 reactions give 12 registers, with the conditions in 7 to 11.
    return obs + s->reactionCount() + 5;
}

int KineticExperiment::compileOC() {
    int table = observableInstructions.count + (equilibriumExperiment ? reagentCount() : 0);
    observableError.clear();
    observableError.resize((size_t)table, 0);
    int P = machineParamCount(system);
    kineticCodeFree(vmoc);
    kineticCodeFree(vmod);
    if (!kineticVMSizeFits(system, P, 0, nullptr)) {
        // Too large a mechanism: no program, every observable counts as an error.
        for (int& e : observableError) e = 1;
        return table > 0 ? 1 : 0;
    }
    vmoc = new KineticVMCodeOC(this, P);
    vmoc->compile();
    // The derivative machine comes second because compiling the values overwrites the error flags
    // and would erase what this pass finds.
    vmod = new KineticVMCodeOD(this, P);
    vmod->compile();
    int all = 0;
    for (int e : observableError) all |= e;
    return all;
}

int KineticExperiment::compileOG() {
    kineticCodeFree(vmog);
    if (!kineticVMSizeFits(system, (long long)machineParamCount(system) + reagentCount(), 0, nullptr)) return 1;
    // This machine has reagentCount() more parameter registers than the other two, so the param <
    // P test in compileLeaf also admits initial concentrations.
    vmog = new KineticVMCodeOG(this, machineParamCount(system) + reagentCount());
    return vmog->compile();
}

// Evaluates every column of traceC into a fresh traceOC; with stride > 0 the
// parameter vector follows the mixing steps. Unless titrationPoint is set, nothing
// is evaluated for an experiment marked as a titration.
static void evaluateObservables(KineticExperiment* e, double* P, int stride, int titrationPoint) {
    if (!titrationPoint && (e->equilibriumExperiment || e->viewInfo.getI("isEquilibrium"))) return;
    int n = e->observableInstructions.count;
    if (n == 0) return;
    // compileOC must have built both machines before anything is evaluated.
    zassert(e->vmoc && e->vmod);
    KineticTrace& c = e->traceC;
    e->traceOC.clear();
    e->traceOC.init(n, c.cols > 0 ? c.cols : 1024, 0, 0);
    std::vector<double> values((size_t)n, 0.0), derivs((size_t)n, 0.0);
    std::vector<char> valid((size_t)n);
    int allValid = 1;
    for (int i = 0; i < n; i++) {
        valid[(size_t)i] = i < e->observableError.count && e->observableError[(size_t)i] == 0;
        allValid &= valid[(size_t)i];
    }
    int step = 0;
    double stepEnd = e->mixstepCount > 0 ? e->mixsteps[0].duration : 0.0;
    double* p = P;
    for (int col = 0; col < c.cols; col++) {
        double t = c.time[col];
        // A column exactly at the end of a step still belongs to it. With durations 2 and 3, t = 2
        // uses the first parameter vector and t = 2.5 the second. At most one step is advanced per
        // column, and the last vector stays in use after the final step.
        if (stride > 0 && t > stepEnd && step + 1 < e->mixstepCount) {
            step++;
            stepEnd += e->mixsteps[step].duration;
            p += stride;
        }
        KineticVMCodeOC* oc = e->vmoc;
        KineticVMCodeOD* od = e->vmod;
        oc->regLoadC(c.getColPtr(col));
        oc->regLoadP(p);
        // The derivative machine needs concentrations as well, since the product, quotient and
        // chain rules mix values with derivatives.
        od->regLoadC(c.getColPtr(col));
        od->regLoadP(p);
        od->regLoadD(c.getDerivColPtr(col));
        if (allValid) {
            oc->executeExpressionBlock(oc->program.data(), 0, n, values.data());
            od->executeExpressionBlock(od->program.data(), 0, n, derivs.data());
        } else for (int i = 0; i < n; i++) {
            // Skipped observables keep the 0.0 they were initialized with, so their rows in
            // traceOC are zero.
            if (!valid[(size_t)i]) continue;  // a program with errors may be malformed
            oc->executeExpressionBlock(oc->program.data(), i, 1, &values[(size_t)i]);
            od->executeExpressionBlock(od->program.data(), i, 1, &derivs[(size_t)i]);
        }
        e->traceOC.add(t, values.data(), derivs.data(), nullptr);
    }
}

void KineticExperiment::computeOC(double* P) {
    evaluateObservables(this, P, 0, 0);
}

void KineticExperiment::computeOCOfTitrationPoint(double* P) {
    evaluateObservables(this, P, 0, 1);
}

// Pblock holds one parameter vector per mixing step, stride doubles apart.
void KineticExperiment::computeOCMixsteps(double* Pblock, int stride) {
    evaluateObservables(this, Pblock, stride, 0);
}

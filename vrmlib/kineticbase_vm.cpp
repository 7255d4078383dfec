// The kinetic virtual machine: register file, the two block executors, the emit
// helpers the compilers write through, name resolution and disassembly.
#include "kineticbase_vm.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "zplatform.h"

// Takes the pointer by reference and nulls it after the delete, so a repeated call, or a call on
// code that was never built, does nothing. The overloads below do the same for the other code
// classes.
void kineticCodeFree(KineticVMCodeD*& code) {
    delete code;
    code = nullptr;
}
void kineticCodeFree(KineticVMCodeH*& code) {
    delete code;
    code = nullptr;
}
void kineticCodeFree(KineticVMCodeOC*& code) {
    delete code;
    code = nullptr;
}
void kineticCodeFree(KineticVMCodeOD*& code) {
    delete code;
    code = nullptr;
}
void kineticCodeFree(KineticVMCodeOG*& code) {
    delete code;
    code = nullptr;
}

// ---------------------------------------------------------------------------
// KineticVM
// ---------------------------------------------------------------------------

int kineticVMSizeFits(KineticSystem* system, long long P, int jacobian, std::string* why) {
    // Held in long long so that n * n and P * R are worked out without overflow before they are
    // compared with the int range that register indexes and program offsets must stay in.
    long long R = system->reagentCount(), X = system->partialReagents.count, n = R + X;
    long long registers = KVM_CONST_COUNT + P + 2 * n + P * R + 1;
    // Every table slot and its block's length word, plus four words per MAC term:
    // each reaction is a term of at most four species' rates and, with the
    // Jacobian, of at most two entries of each of them.
    long long slots = n + (jacobian ? n * n : 0);
    // With 4 species and 10 reactions the Jacobian gives 20 slots, so 2 * 20 + 48 * 10 = 520
    // words; without it, 4 slots and 16 words per reaction give 168.
    long long words = 2 * slots + 4 * 4 * (jacobian ? 3 : 1) * (long long)system->reactionCount();
    const long long limit = 0x7fffffffLL;
    char text[200];
    if (registers > limit) {
        snprintf(text, sizeof text, "%lld species and %lld parameters need %lld registers, more than %lld",
                 R, P, registers, limit);
    } else if (words > limit) {
        snprintf(text, sizeof text, "%lld species need %lld program words, more than %lld", n, words, limit);
    } else {
        return 1;
    }
    // The reason is written only on refusal and only if the caller passed a string; registers are
    // tested first, so they are the ones reported when both limits are exceeded.
    if (why) *why = std::string("the mechanism is too large to compile: ") + text;
    return 0;
}

// Sizes the register file once: six constants, P parameters, C and D for R + X species, G for P *
// R sensitivities, and the final WRT register. For P = 2, R = 3, X = 1 that is 2 + 6 + 6 + 2 + 7 =
// 23. R, X and P are fixed here, so a mechanism that gains species or parameters needs a new VM.
KineticVM::KineticVM(KineticSystem* system_, int P_) : system(system_), experiment(nullptr), P(P_) {
    zassert(system && P >= 0);
    zassert(kineticVMSizeFits(system, P, 0, nullptr));
    R = system->reagentCount();
    X = system->partialReagents.count;
    reg.resize((size_t)P + (size_t)P * (size_t)R + 2 * (size_t)R + 2 * (size_t)X + 7, 0.0);
    reg[constZero] = 0.0;
    reg[constOne] = 1.0;
    reg[constMinusOne] = -1.0;
    reg[constTwo] = 2.0;
    reg[constMinusTwo] = -2.0;
    reg[constLn10] = 2.302585092994046;
}

void KineticVM::regLoadP(double* p) {
    if (P > 0) memcpy(&reg[(size_t)pBase()], p, (size_t)P * sizeof(double));
}

// The caller's array must hold R + X values, full reagents first and partial reagents after them,
// the order regName decodes.
void KineticVM::regLoadC(double* c) {
    if (R + X > 0) memcpy(&reg[(size_t)cBase()], c, (size_t)(R + X) * sizeof(double));
}

void KineticVM::regLoadD(double* d) {
    if (R + X > 0) memcpy(&reg[(size_t)dBase()], d, (size_t)(R + X) * sizeof(double));
}

// Parameter k owns R consecutive registers, so with R = 5 and k = 2 the copy starts at gBase() +
// 10. Partial reagents have no G registers, hence R and not R + X.
void KineticVM::regLoadG(int k, double* g) {
    zassert(k >= 0 && k < P);
    if (R > 0) memcpy(&reg[(size_t)(gBase() + R * k)], g, (size_t)R * sizeof(double));
}

// A reagent wins over a parameter of the same name. A name that is neither resolves to the
// register holding 0.0, so a term multiplied by it vanishes instead of failing.
int KineticVM::regLookupC(char* name) {
    int r = system->reagentFindByName(name);
    if (r >= 0 && r < R) return cBase() + r;
    if (KineticParameterInfo* paramInfo = system->paramGetByName(name)) {
        zassert(paramInfo && paramInfo->type == KineticParameterInfo::PI_OBS_CONST);
        return pBase() + paramInfo->pIndex;
    }
    return constZero;
}

// The result lives in one buffer per thread and is overwritten by the next call on that thread.
// The tests run in register order, each relying on the earlier ones having ruled out lower
// indexes.
char* KineticVM::regName(int index) {
    static thread_local char buf[256];
    static const char* constNames[KVM_CONST_COUNT] = {"constZero", "constOne",     "constMinusOne",
                                                      "constTwo",  "constMinusTwo", "constLn10"};
    auto speciesName = [&](int i) -> const char* {
        if (i < R) return system->reagents.vec[i];
        if (i - R < system->partialReagents.count) return system->partialReagents.vec[i - R];
        return "?";
    };
    if (index >= 0 && index < KVM_CONST_COUNT)
        snprintf(buf, sizeof buf, "%s", constNames[index]);
    else if (index < cBase())
        snprintf(buf, sizeof buf, "p[%d]", index - pBase());
    else if (index < dBase())
        snprintf(buf, sizeof buf, "C[%d('%s')]", index - cBase(), speciesName(index - cBase()));
    else if (index < gBase())
        snprintf(buf, sizeof buf, "D[%d('%s')]", index - dBase(), speciesName(index - dBase()));
    else if (index < wrtReg()) {
        // G is stored parameter by parameter: with R = 5, offset 12 is species 2 of parameter 2.
        int i = (index - gBase()) % R, k = (index - gBase()) / R;
        snprintf(buf, sizeof buf, "G[%d,%d(d[%s]/d_p%d)]", i, k, speciesName(i), k);
    } else
        snprintf(buf, sizeof buf, "WRT");
    return buf;
}

void KineticVM::executeMacBlock(int* program, int tableStart, int count, double* out) {
    executeMacTable(program, program + tableStart, count, out);
}

// Each table entry is an offset from program to a length word followed by groups of four register
// indexes; the result is the sum of the groups' products. The length must be a multiple of 4, and
// a product of fewer factors has to fill its group, for instance with constOne. A length of 0
// yields 0.0.
void KineticVM::executeMacTable(const int* program, const int* table, int count, double* out) {
    const double* r = reg.data();
    for (int j = 0; j < count; j++) {
        const int* b = program + table[j];
        int len = *b++;
        double sum = 0.0;
        for (int g = 0; g < len; g += 4) sum += r[b[g]] * r[b[g + 1]] * r[b[g + 2]] * r[b[g + 3]];
        out[j] = sum;
    }
}

// Reads a time operand from two program words without alignment assumptions.
static double readTime(const int* words) {
    double t;
    memcpy(&t, words, sizeof t);
    return t;
}

double KineticVM::traceRead(int opcode, int row, double t) {
    zassert(experiment);
    KineticTrace& c = experiment->traceC;
    double end = c.cols > 0 ? c.time[c.cols - 1] : 0.0;
    // Negative times mean the end of the trace, which is how hasTimeRef encodes END (-1.0); times
    // past the end are held at the last point. The limit comes from the concentration trace for
    // sensitivity reads too.
    if (t < 0.0 || t > end) t = end;
    if (opcode == KVM_TRACE_ZERO) return 0.0;
    if (opcode == KVM_TRACE_C) return c.getElemSLERP(t, row);
    // The WRT register selects which parameter's sensitivity trace is read, so it must be set
    // before the block runs. An index without a trace contributes 0.
    int k = (int)reg[(size_t)wrtReg()];
    if (k < 0 || k >= experiment->traceG.count || !experiment->traceG.vec[k]) return 0.0;
    return experiment->traceG.vec[k]->getElemSLERP(t, row);
}

// Runs postfix code on a value stack, one block per output. Operators take one word, PUSH and WRT
// two, trace reads four; a wrong step would make operands run as opcodes.
void KineticVM::executeExpressionBlock(int* program, int tableStart, int count, double* out) {
    ZTLStack<double> stack(64);
    const double* r = reg.data();
    for (int j = 0; j < count; j++) {
        const int* b = program + program[tableStart + j];
        int len = *b++;
        if (len == 0) {
            out[j] = 0.0;
            continue;
        }
        stack.top = 0;
        for (int w = 0; w < len;) {
            int op = b[w];
            double a, v;
            switch (op) {
            case KVM_ADD:
            case KVM_SUB:
            case KVM_MUL:
            case KVM_DIV:
                // The right operand was pushed last and comes off first: PUSH x, PUSH y, KVM_SUB
                // gives x - y. Division by exactly zero yields 0 rather than infinity or NaN.
                a = *stack.pop();
                v = *stack.pop();
                if (op == KVM_ADD) v = v + a;
                else if (op == KVM_SUB) v = v - a;
                else if (op == KVM_MUL) v = v * a;
                else v = a == 0.0 ? 0.0 : v / a;
                stack.push(v);
                w += 1;
                break;
            case KVM_WRT:
                // The derivative of a parameter by the current one: 1 when the operand is the
                // index in the WRT register, otherwise 0.
                stack.push(b[w + 1] == (int)r[wrtReg()] ? 1.0 : 0.0);
                w += 2;
                break;
            case KVM_PUSH:
                stack.push(r[b[w + 1]]);
                w += 2;
                break;
            case KVM_TRACE_C:
            case KVM_TRACE_ZERO:
            case KVM_TRACE_G:
                stack.push(traceRead(op, b[w + 1], readTime(b + w + 2)));
                w += 4;
                break;
            case KVM_LN:
            case KVM_LOG:
            case KVM_EXP:
            case KVM_POW:
                // These are unary; KVM_POW raises 10 to the popped value and is the inverse of
                // KVM_LOG.
                v = *stack.pop();
                if (op == KVM_LN) v = log(v);
                else if (op == KVM_LOG) v = log10(v);
                else if (op == KVM_EXP) v = exp(v);
                else v = pow(10.0, v);
                stack.push(v);
                w += 1;
                break;
            default:
                zassert(!"Invalid opcode");
            }
        }
        // A well-formed block leaves exactly one value; anything left below it means the emitter
        // produced unbalanced code.
        out[j] = *stack.pop();
        zassert(stack.top == 0);
    }
}

void KineticVM::disassembleMacDump(FILE* f, int* block) {
    int len = block[0];
    if (len == 0) fprintf(f, "0");
    for (int g = 0; g < len; g += 4) {
        // regName returns one buffer, so each name is printed before the next is made.
        for (int k = 0; k < 4; k++) fprintf(f, k < 3 ? "%s*" : "%s + ", regName(block[1 + g + k]));
    }
    fprintf(f, "\n");
}

void KineticVM::disassembleExpressionDump(FILE* f, int* block) {
    int len = block[0];
    const int* b = block + 1;
    fprintf(f, "(len=%d) ", len);
    for (int w = 0; w < len;) {
        int op = b[w];
        static const char* ops[] = {"", "+ ", "- ", "* ", "/ "};
        // The opcode indexes ops directly, so the table must follow the numeric order of KVM_ADD
        // to KVM_DIV.
        if (op >= KVM_ADD && op <= KVM_DIV) {
            fprintf(f, "%s", ops[op]);
            w += 1;
        } else if (op == KVM_WRT) {
            fprintf(f, "(WRT %d) ", w + 1 < len ? b[w + 1] : 0);
            w += 2;
        } else if (op == KVM_PUSH) {
            fprintf(f, "%s ", w + 1 < len ? regName(b[w + 1]) : "?");
            w += 2;
        } else if (op >= KVM_LN && op <= KVM_POW) {
            static const char* fns[] = {"ln ", "log ", "exp ", "pow "};
            fprintf(f, "%s", fns[op - KVM_LN]);
            w += 1;
        } else {
            fprintf(f, "Unknown opcode %d\n", op);
            // Trace opcodes carry a row and a two-word time; stepping over all four words keeps
            // these from being listed as opcodes.
            w += (op >= KVM_TRACE_C && op <= KVM_TRACE_G) ? 4 : 1;
        }
    }
    fprintf(f, "\n");
}

// ---------------------------------------------------------------------------
// KineticVMCode
// ---------------------------------------------------------------------------

KineticVMCode::KineticVMCode(KineticSystem* system_, int P_) : KineticVM(system_, P_) {}

// Opens a block: the slot gets the block's offset, and a zero is reserved there for the length.
// Offsets rather than pointers stay valid while the program grows. Must be paired with emitStop on
// the same slot before another block is started.
void KineticVMCode::emitStart(int slot) {
    program[(size_t)slot] = (int)program.count;
    emit(0);
}

void KineticVMCode::emitStop(int slot) {
    int s = program[(size_t)slot];
    // The length excludes its own word: a block begun at 10 with four words emitted ends at count
    // 15, giving 15 - 10 - 1 = 4.
    program[(size_t)s] = (int)program.count - s - 1;
}

void KineticVMCode::emit(int word) {
    program.add(word);
}

// Stores the double's bytes in two program words, the form readTime puts back together.
void KineticVMCode::emit(double value) {
    int w[2];
    memcpy(w, &value, sizeof value);
    emit(w[0]);
    emit(w[1]);
}

// Splits text such as "A[2.5]" into a name and a time, returning 1 only when both brackets are
// present; a missing "]" sets error. The name is cut at "[" in either case and still looked up.
// reagent and param are resolved independently and stay -1 when nothing matches.
int KineticVMCode::hasTimeRef(char* text, int& reagent, int& param, double& time, int& error) {
    error = 0;
    time = 0.0;
    reagent = -1;
    param = -1;
    char* name = strdup(text ? text : "");
    zassert(name);
    int timeRef = 0;
    char* open = strchr(name, '[');
    if (open) {
        *open = 0;
        char* close = strchr(open + 1, ']');
        if (close) {
            *close = 0;
            // Only the first three characters are compared, ignoring case, so "end" also gives
            // -1.0, which traceRead turns into the last time.
            time = strncasecmp(open + 1, "END", 3) == 0 ? -1.0 : atof(open + 1);
            timeRef = 1;
        } else {
            error = 1;
        }
    }
    reagent = system->reagentFindByName(name);
    if (reagent < 0) {
        int k = system->reagentPartialFindByName(name);
        // Partial reagents are numbered after the full ones, as in the C registers: with 5
        // reagents, partial 1 becomes 6.
        if (k >= 0) reagent = system->reagentCount() + k;
    }
    if (KineticParameterInfo* pi = system->paramGetByName(name)) param = pi->pIndex;
    free(name);
    return timeRef;
}

void KineticVMCodeH::disassemble(const char* name) {
    char path[256];
    snprintf(path, sizeof path, "aode_disassemble_%s.txt", name ? name : "h");
    FILE* f = fopen(path, "wb");
    if (!f) return;
    // The tables are never compiled, so there is nothing to list but the file itself.
    fclose(f);
}

// The mechanism text parser: shorthand expansion, the step grammar, labeled mirrors
// and the symbol scan shared with the observable scan.
#include "kineticbase.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "zplatform.h"
#include "zregexp.h"
#include "zstr.h"
#include "ztrace.h"

namespace {

// Shorthand limits: a larger repetition is not expanded and stays a syntax error.
const long kMaxRepetitions = 1000;

const char* const kReservedWords[] = {"log",  "ln",   "pow",   "exp",  "VOLT",
                                      "TEMP", "PRES", "CONC", "SCONC", "DERIV"};
const int kReservedWordCount = (int)(sizeof(kReservedWords) / sizeof(kReservedWords[0]));

// The parse cursor, the token list and the expressions (which keep the text of
// their last test) of one thread. A worker may load a system while the main
// thread parses an edited mechanism; each must have its own.
struct ParseState {
    ZRegExp parseAnything{"^\\s*\\S+\\s*"};
    ZRegExp parseSymbolRegEx{"^\\s*([A-Za-z_.~$#:?!'\"][A-Za-z_0-9.~$#:?!'\"]*\\^?)"};
    ZRegExp parseReactionOperatorRegEx{"^[ \t]*([+=\n}])*"};
    const char* parsePtr = nullptr;
    ZStr* parseToken = nullptr;

    ParseState() = default;
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;
    ~ParseState() { zStrDelete(parseToken); }

    void start(const char* text) {
        parsePtr = text;
        zStrDelete(parseToken);
        parseToken = nullptr;
    }
};

ParseState& parser() {
    static thread_local ParseState state;
    return state;
}

// Group i of the last match, whole: captures of any length (the rotating buffers
// would cut long mechanism texts).
std::string group(ZRegExp& re, int i) {
    int pos = re.getPos(i);
    if (pos < 0 || !re.lastText) return std::string();
    return std::string(re.lastText + pos, (size_t)re.getLen(i));
}

// Reads a run of decimal digits; a run too long for the limits reads as above them.
long digitsValue(const std::string& digits) {
    if (digits.empty()) return 0;
    if (digits.size() > 9) return kMaxRepetitions * 1000;
    return strtol(digits.c_str(), nullptr, 10);
}

char* heapCopy(const std::string& s) {
    char* p = strdup(s.c_str());
    zassert(p);
    return p;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

int isSymbolChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return 1;
    return strchr("!\"#$'.:?^_~", c) != nullptr && c != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reserved words and symbols
// ---------------------------------------------------------------------------

int KineticSystem::isReservedWord(const char* word) {
    if (!word) return 0;
    for (int i = 0; i < kReservedWordCount; i++) {
        if (!strcmp(word, kReservedWords[i])) return 1;
    }
    return 0;
}

int KineticSystem::isReservedWord(const char* text, int len) {
    if (!text || len < 2 || len > 5) return 0;
    for (int i = 0; i < kReservedWordCount; i++) {
        if ((int)strlen(kReservedWords[i]) == len && !strncmp(text, kReservedWords[i], len)) return 1;
    }
    return 0;
}

int KineticSystem::findValidSymbol(char* text, char*& start, char*& end) {
    start = nullptr;
    end = nullptr;
    if (!text) return 0;
    char* p = text;
    while (*p) {
        if (!isSymbolChar(*p)) {
            p++;
            continue;
        }
        char* runStart = p;
        while (*p && isSymbolChar(*p)) p++;
        if (!isReservedWord(runStart, (int)(p - runStart))) {
            start = runStart;
            end = p - 1;
            return 1;
        }
    }
    return 0;
}

int KineticSystem::parseIsEmpty() {
    ParseState& ps = parser();
    if (!ps.parsePtr) return 1;
    return ps.parseAnything.test(ps.parsePtr) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Shorthands
// ---------------------------------------------------------------------------

void KineticSystem::storeLinkedCounts(int count, int stride) {
    viewInfo.putI("preprocessedLinkedReactionCount", count);
    viewInfo.putI("preprocessedLinkedReactionStride", stride);
}

char* KineticSystem::preprocessReactions(const char* text) {
    viewInfo.putS("preprocessReactionsInputText", nullptr);
    viewInfo.putS("preprocessedLinkedReactionCount", nullptr);
    viewInfo.putS("preprocessedLinkedReactionStride", nullptr);
    if (!text) return nullptr;
    char* expanded = expandChainReaction(text);
    if (!expanded) expanded = expandRepeatedReaction(text);
    if (expanded) viewInfo.putS("preprocessReactionsInputText", text);
    return expanded;
}

// {X=Y}n: a chain X=Y=Y1=...=Y(n-1). Dots span new lines, so that the text around
// the braces is kept whole and the last brace group is the one expanded.
char* KineticSystem::expandChainReaction(const char* text) {
    if (!text) return nullptr;
    ZRegExp chain("(?s)(.*)\\{\\s*(\\S+)\\s*=\\s*(\\S+)\\s*\\}(\\d+)(.*)");
    if (!chain.test(text)) return nullptr;
    long n = digitsValue(group(chain, 4));
    if (n > kMaxRepetitions) return nullptr;
    std::string y = group(chain, 3);
    std::string out = group(chain, 1) + group(chain, 2) + "=" + y;
    for (long i = 1; i < n; i++) out += "=" + y + std::to_string(i);
    out += group(chain, 5);
    storeLinkedCounts((int)n, 1);
    return heapCopy(out);
}

// {body}(i=first,last) or {body}N: one copy of body per i, with (i) and (i+1) replaced.
char* KineticSystem::expandRepeatedReaction(const char* text) {
    if (!text) return nullptr;
    std::string work(text);
    for (char& c : work) {
        if (c == '\n') c = '@';
    }
    ZRegExp shortForm("(.*)\\{(.+)\\}(\\d+)(.*)");
    if (shortForm.test(work.c_str())) {
        work = group(shortForm, 1) + "{" + group(shortForm, 2) + "}(i=1," + group(shortForm, 3) +
               ")" + group(shortForm, 4);
    }
    ZRegExp range("(.*)\\{(.+)\\}\\(i=(\\d+),(\\d+)\\)(.*)");
    if (!range.test(work.c_str())) return nullptr;
    std::string body = group(range, 2);
    if (body.find("(i)") == std::string::npos || body.find("(i+1)") == std::string::npos) {
        return nullptr;
    }
    long first = digitsValue(group(range, 3));
    long last = digitsValue(group(range, 4));
    if (!(first < last) || last - first > kMaxRepetitions) return nullptr;

    std::string out = group(range, 1);
    for (long i = first; i <= last; i++) {
        std::string copy = body;
        replaceAll(copy, "(i+1)", std::to_string(i + 1));
        replaceAll(copy, "(i)", std::to_string(i));
        if (i > first) out += "@";
        out += copy;
    }
    out += group(range, 5);
    for (char& c : out) {
        if (c == '@') c = '\n';
    }
    int stride = 0;
    for (char c : body) {
        if (c == '=') stride++;
    }
    storeLinkedCounts((int)(last - first + 1), stride);
    return heapCopy(out);
}

// ---------------------------------------------------------------------------
// The step grammar
// ---------------------------------------------------------------------------

void KineticSystem::appendReactionPair(const Reaction& r) {
    reactions.add(Reaction{r.in0, r.in1, r.out0, r.out1, -1});
    reactions.add(Reaction{r.out0, r.out1, r.in0, r.in1, -1});
}

int KineticSystem::reactionsAddByFullText(const char* text) {
    char* expanded = preprocessReactions(text);
    int result = parseMechanism(expanded ? expanded : (text ? text : ""));
    free(expanded);
    reactionsAddUnlabeled();
    return result;
}

int KineticSystem::parseMechanism(const char* text) {
    enum { RESET, SPECIES, OPERATOR, DONE };
    ParseState& ps = parser();
    ps.start(text);
    std::string normalized;
    Reaction record = {-1, -1, -1, -1, -1};
    int side[2] = {-1, -1};
    int sideCount = 0;
    int onOutputs = 0;
    int state = RESET;

    while (state != DONE) {
        if (state == RESET) {
            record = Reaction{-1, -1, -1, -1, -1};
            side[0] = side[1] = -1;
            sideCount = 0;
            onOutputs = 0;
            state = SPECIES;
        } else if (state == SPECIES) {
            std::string token;
            if (ps.parseSymbolRegEx.test(ps.parsePtr)) {
                token = group(ps.parseSymbolRegEx, 1);
                ps.parsePtr += ps.parseSymbolRegEx.getPos(0) + ps.parseSymbolRegEx.getLen(0);
            }
            if (token.empty()) {
                if (!parseIsEmpty()) return -1;
                if (side[0] != -1 || record.in0 != -1) return 0;
                if (reactionCount() > 0) {
                    state = DONE;
                    continue;
                }
                return 0;
            }
            if (isReservedWord(token.c_str())) return -1;
            zStrPrependS(ps.parseToken, token.c_str());
            normalized += token;
            int index = reagentFindByName(token.c_str());
            if (index < 0) {
                index = reagentCount();
                reagents.add(heapCopy(token));
            }
            side[sideCount] = index;
            if (onOutputs) {
                (sideCount == 0 ? record.out0 : record.out1) = index;
            } else {
                (sideCount == 0 ? record.in0 : record.in1) = index;
            }
            sideCount++;
            state = OPERATOR;
        } else {  // OPERATOR
            std::string op;
            if (ps.parseReactionOperatorRegEx.test(ps.parsePtr)) {
                op = group(ps.parseReactionOperatorRegEx, 1);
                ps.parsePtr +=
                    ps.parseReactionOperatorRegEx.getPos(0) + ps.parseReactionOperatorRegEx.getLen(0);
            }
            if (!op.empty()) zStrPrependS(ps.parseToken, op.c_str());
            if (op == "+") {
                if (sideCount >= 2) return -1;
                normalized += " + ";
                state = SPECIES;
            } else if (op == "=") {
                normalized += " = ";
                if (record.out0 != -1) appendReactionPair(record);
                record = Reaction{side[0], side[1], -1, -1, -1};
                side[0] = side[1] = -1;
                sideCount = 0;
                onOutputs = 1;
                state = SPECIES;
            } else if (op == "\n") {
                normalized += "\n";
                if (record.out0 != -1) appendReactionPair(record);
                state = RESET;
            } else if (op.empty() && parseIsEmpty()) {
                if (record.out0 == -1) return 0;
                appendReactionPair(record);
                state = DONE;
            } else {
                return -1;
            }
        }
    }
    viewInfo.putS("reactionText", normalized.c_str());
    return 1;
}

// ---------------------------------------------------------------------------
// Labeled mirrors
// ---------------------------------------------------------------------------

int KineticSystem::reactionsAddUnlabeled() {
    int existing = reactionCount();
    int added = 0;
    for (int i = 0; i < existing; i++) {
        const Reaction r = reactions[i];
        const int slots[4] = {r.in0, r.in1, r.out0, r.out1};
        std::string names[4];
        int present[4] = {0, 0, 0, 0};
        int anyLabeled = 0;
        for (int k = 0; k < 4; k++) {
            if (slots[k] < 0 || slots[k] >= reagentCount()) continue;
            names[k] = reagents.vec[slots[k]];
            present[k] = 1;
            if (!names[k].empty() && names[k].back() == '^') anyLabeled = 1;
        }
        if (!anyLabeled) continue;
        for (int k = 0; k < 4; k++) {
            if (!present[k] || names[k].back() != '^') continue;
            names[k].pop_back();
            if (reagentFindByName(names[k].c_str()) < 0) reagents.add(heapCopy(names[k]));
        }
        reactionAddByNames(present[0] ? names[0].c_str() : nullptr,
                           present[1] ? names[1].c_str() : nullptr,
                           present[2] ? names[2].c_str() : nullptr,
                           present[3] ? names[3].c_str() : nullptr);
        reactions[reactions.count - 1].labeled = i;
        added++;
    }
    return added;
}

int KineticSystem::updateGroupAndRateValueForUnlabeledPairings() {
    v2::ZTLVec<KineticParameterInfo*> rates;
    for (auto& p : paramInfo) {
        if (p.type == KineticParameterInfo::PI_REACTION_RATE && p.mixstep == 0) rates.add(&p);
    }
    int count = (int)rates.count;
    zassert(count == reactionCount());
    int next = 100;
    int changed = 0;
    for (int i = 0; i < count; i++) {
        int labeled = reactions[i].labeled;
        if (labeled == -1) continue;
        zassert(labeled < count);
        KineticParameterInfo* source = rates[labeled];
        KineticParameterInfo* mirror = rates[i];
        mirror->value = source->value;
        int g = source->group;
        if (g >= 1 && g <= 99) {
            if (mirror->group != g) {
                mirror->group = g;
                changed = 1;
                trace("!!!group for reactions %d^ (%d) changed to %d\n", labeled, i, g);
            }
        } else {
            if (!(mirror->group == next && g == next)) {
                source->group = next;
                mirror->group = next;
                changed = 1;
                trace("!!!group for reactions %d^ (%d) changed to %d\n", labeled, i, next);
            }
            next++;
        }
    }
    if (changed) {
        printf("Current groups:\n");
        fflush(stdout);
        for (int j = 0; j < count; j++) {
            trace(" reaction %d(%d): group %d\n", j, reactions[j].labeled, rates[j]->group);
        }
    }
    return changed;
}

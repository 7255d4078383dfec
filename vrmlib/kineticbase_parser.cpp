// The mechanism text parser: shorthand expansion, the step grammar, labeled mirrors
// and the symbol scan shared with the observable scan.
#include "kineticbase.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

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

// The parse cursor and the token list of one thread, with the text the cursor
// walks: the state owns its copy, so the cursor never outlives its text (a
// shorthand's expansion is freed as soon as it was parsed). A worker may load a
// system while the main thread parses an edited mechanism; each has its own.
//
// The three token scanners below stand for the expressions "^\s*\S+\s*" (anything
// left), "^\s*([A-Za-z_.~$#:?!'"][A-Za-z_0-9.~$#:?!'"]*\^?)" (a species name) and
// "^[ \t]*([+=\n}])*" (an operator run), written out by hand: testing an expression
// copies the rest of the text, which made a long mechanism quadratic to read.
struct ParseState {
    std::string text;
    size_t at = 0;
    ZStr* parseToken = nullptr;

    ParseState() = default;
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;
    ~ParseState() { zStrDelete(parseToken); }

    void start(const char* source) {
        text = source ? source : "";
        at = 0;
        zStrDelete(parseToken);
        parseToken = nullptr;
    }
    const char* cursor() const { return text.c_str() + at; }
};

ParseState& parser() {
    static thread_local ParseState state;
    return state;
}

int isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c != 0 && strchr("_.~$#:?!'\"", c));
}

int isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// 1 when something other than white space is left at p.
int anythingLeft(const char* p) {
    while (isBlank(*p)) p++;
    return *p != 0;
}

// A species name after optional white space; the cursor moves over both. Empty
// (cursor unmoved) when there is none.
std::string scanName(ParseState& ps) {
    const char* p = ps.cursor();
    while (isBlank(*p)) p++;
    if (!isNameStart(*p)) return std::string();
    const char* start = p;
    while (isNameChar(*p)) p++;
    if (*p == '^') p++;
    ps.at = (size_t)(p - ps.text.c_str());
    return std::string(start, (size_t)(p - start));
}

// Blanks and tabs, then a run of operator characters that counts as its last one. A run
// that joins two or more of "+" and "=" ("+=", "==") is no operator of the grammar: it
// comes back whole, with the cursor left on it for the refusal.
std::string scanOperator(ParseState& ps) {
    const char* p = ps.cursor();
    while (*p == ' ' || *p == '\t') p++;
    const char* start = p;
    char last = 0;
    std::string joined;
    while (*p == '+' || *p == '=' || *p == '\n' || *p == '}') {
        if (*p == '+' || *p == '=') joined += *p;
        last = *p++;
    }
    if (joined.size() > 1) {
        ps.at = (size_t)(start - ps.text.c_str());
        return joined;
    }
    ps.at = (size_t)(p - ps.text.c_str());
    return last ? std::string(1, last) : std::string();
}

// Line number (from 1) of the cursor, for messages.
int lineAt(const ParseState& ps) {
    int line = 1;
    for (size_t i = 0; i < ps.at && i < ps.text.size(); i++) line += ps.text[i] == '\n';
    return line;
}

// The text at the cursor up to the end of its line, cut for a message.
std::string nearCursor(const ParseState& ps) {
    const char* p = ps.cursor();
    while (*p == ' ' || *p == '\t') p++;
    std::string near;
    while (*p && *p != '\n' && near.size() < 24) near += *p++;
    return near;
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
    return anythingLeft(parser().cursor()) ? 0 : 1;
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
    if (!text || !strchr(text, '{')) return nullptr;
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
    if (!text || !strchr(text, '{')) return nullptr;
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
    // Texts saved on other systems end their lines with "\r\n".
    std::string source;
    for (const char* p = text ? text : ""; *p; p++) {
        if (!(p[0] == '\r' && p[1] == '\n')) source += *p;
    }
    char* expanded = preprocessReactions(source.c_str());
    std::string why;
    int result = parseMechanism(expanded ? expanded : source.c_str(), why);
    free(expanded);
    mechanismError = why;
    if (result != 1) trace("mechanism refused: %s\n", why.c_str());
    reactionsAddUnlabeled();
    return result;
}

int KineticSystem::parseMechanism(const char* text, std::string& why) {
    enum { RESET, SPECIES, OPERATOR, DONE };
    ParseState& ps = parser();
    ps.start(text);
    auto refuse = [&](int result, const char* reason) {
        why = "line " + std::to_string(lineAt(ps)) + ": " + reason;
        std::string near = nearCursor(ps);
        if (!near.empty()) why += " at \"" + near + "\"";
        return result;
    };
    // Species looked up by name in one table, not by a walk over the list per token.
    std::unordered_map<std::string, int> known;
    for (int i = 0; i < reagentCount(); i++) {
        if (reagents.vec[i]) known.emplace(reagents.vec[i], i);
    }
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
            std::string token = scanName(ps);
            if (token.empty()) {
                if (!parseIsEmpty()) return refuse(-1, "expected a species name");
                if (side[0] != -1 || record.in0 != -1) return refuse(0, "the step is unfinished");
                if (reactionCount() > 0) {
                    state = DONE;
                    continue;
                }
                return refuse(0, "the mechanism has no reaction");
            }
            if (isReservedWord(token.c_str())) {
                ps.at -= token.size();
                return refuse(-1, "a reserved word is no species name");
            }
            zStrPrependS(ps.parseToken, token.c_str());
            normalized += token;
            auto found = known.find(token);
            int index = found != known.end() ? found->second : reagentCount();
            if (found == known.end()) {
                reagents.add(heapCopy(token));
                known.emplace(token, index);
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
            std::string op = scanOperator(ps);
            if (op.size() > 1) return refuse(-1, ("\"" + op + "\" is no operator; a step joins species with \"+\" and \"=\"").c_str());
            if (!op.empty()) zStrPrependS(ps.parseToken, op.c_str());
            if (op == "+") {
                if (sideCount >= 2) return refuse(-1, "a side holds at most two species");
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
                if (record.out0 == -1) return refuse(0, "the step is unfinished");
                appendReactionPair(record);
                state = DONE;
            } else {
                return refuse(-1, "expected \"+\", \"=\" or a line end");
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

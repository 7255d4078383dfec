// kin_modelv1.cpp: the early text project reader and the conversion of what it reads.
//
// Sections:
//   KinModel and KinExperiment
//   Conversion into a KineticSystem
//   Scanner (token readers over the comment-free text)
//   State machine
//
// The file comes from disk, so nothing in it may end the program: every count the
// early format kept in fixed arrays is checked, and every state that reads to the end
// of the text without its closing brace fails instead of waiting for one.
#include "kin_modelv1.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kin_duvavovi2.h"
#include "kin_hooks.h"
#include "ztrace.h"

// Reads the early text form of a project and rebuilds it as a KineticSystem. parse() strips the
// comments and runs step() from state to state until psDone or psSyntaxError; a state reads tokens
// at a shared cursor, and nested blocks push the state to return to at their closing brace. What
// is read gathers in parseModel1 and parseExperiments1, which
// initKineticSystemFromModelAndExperiments then converts. Order in the text matters: reactions
// size the rate and concentration arrays, and experiments must exist before data or view settings
// name them. The cursor, the results and the error text are file-wide, so one read runs at a time.
KinModel parseModel1;
std::vector<KinExperiment*> parseExperiments1;
std::string parseErrorStr;
int parseLineNum;

namespace {

// The legacy experiments live until the next read; this releases the last ones at exit.
struct ParseExperimentsRelease {
    // Statics of one source file are destroyed in reverse order of construction. This object
    // stands after parseModel1 and parseExperiments1, so both are still alive here; the
    // experiments need the model, because their destructor reads its species count through
    // clear().
    ~ParseExperimentsRelease() {
        for (KinExperiment* e : parseExperiments1) delete e;
        parseExperiments1.clear();
    }
} parseExperimentsRelease;

}  // namespace

namespace {

// Tables may be thread-safe, which wants the text copied out.
std::string getStr(ZHashTable& t, const char* key, const char* dflt = "") {
    // The result is returned as a std::string, so it does not depend on this buffer or on the
    // table's own storage after the call. A null answer becomes the empty string.
    char buf[4096];
    int len = (int)sizeof(buf);
    const char* v = t.getS(key, dflt, buf, &len);
    return v ? v : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// KinModel and KinExperiment
// ---------------------------------------------------------------------------

KinModel::KinModel() : reactionCount(0), speciesCount(0), kgroups(64), speciesIndex(64),
                       speciesName(64), modelInfo(64) {}

// Only the counts and tables are emptied here; buildModel sizes stoichiometry, kplus and kminus
// again once the species and reactions are counted.
void KinModel::clear() {
    reactionCount = speciesCount = 0;
    stoichiometry.clear();
    kplus.clear();
    kminus.clear();
    kgroups.clear();
    speciesIndex.clear();
    speciesName.clear();
    modelInfo.clear();
}

// Species numbers run from 0 in order of first appearance in the reactions, so -1 can stand for an
// unknown name. The callers use the sign to tell a species from anything else.
int KinModel::speciesFind(const char* name) {
    return speciesIndex.has(name) ? speciesIndex.getI(name) : -1;
}

// The concentration array gets its size from the model's species count at this moment. An
// experiment opened before the reactions were read therefore has an empty array, and
// concentrationLine refuses its species lines.
KinExperiment::KinExperiment(KinModel* m)
    : model(m), obsConstIndex(64), obsConstName(64), viewInfo(64) {
    // clear() deletes these pointers, so they must be null before its first call.
    for (auto& r : expRefData) r = nullptr;
    clear();
}

// clear() does the releasing: the measured data and the series experiments belong to this object,
// and each series experiment frees its own in the same way.
KinExperiment::~KinExperiment() { clear(); }

void KinExperiment::clear() {
    // One value per species for every possible mixing step is reserved at once, so later steps
    // need no resizing.
    initialConcentrations.assign((size_t)((model ? model->speciesCount : 0) * KINEXPERIMENT_MIXSTEPS_MAX), 0.f);
    mixstepCount = 0;
    for (int i = 0; i < KINEXPERIMENT_MIXSTEPS_MAX; i++) mixstepDuration[i] = mixstepDilution[i] = 0.f;
    mixstepDomain = -1;
    obsConstCount = 0;
    for (int i = 0; i < KINEXPERIMENT_OBS_CONSTS; i++) {
        obsConstValue[i] = 0.f;
        obsConstFit[i] = 0;
    }
    obsConstIndex.clear();
    obsConstName.clear();
    observableCount = 0;
    memset(observableCode, 0, sizeof(observableCode));
    for (auto& r : expRefData) {
        delete r;
        r = nullptr;
    }
    // This also sets reagentIndexForSeries back to -1, which is why that field is not reset here.
    clearSeriesExperiments();
    mixstepIndexForSeries = 0;
    viewInfo.clear();
}

// Makes a deep copy of the settings; series and measured data follow only when asked for, and
// otherwise this object keeps its own. The last parameter is not used. Copying onto itself must
// return early, because the tables are emptied before they are filled from the source.
void KinExperiment::copy(KinExperiment& src, int withSeries, int withData, int) {
    if (&src == this) return;
    model = src.model;
    initialConcentrations = src.initialConcentrations;
    memcpy(mixstepDuration, src.mixstepDuration, sizeof(mixstepDuration));
    memcpy(mixstepDilution, src.mixstepDilution, sizeof(mixstepDilution));
    mixstepDomain = src.mixstepDomain;
    mixstepCount = src.mixstepCount;
    obsConstCount = src.obsConstCount;
    memcpy(obsConstValue, src.obsConstValue, sizeof(obsConstValue));
    memcpy(obsConstFit, src.obsConstFit, sizeof(obsConstFit));
    obsConstIndex.clear();
    obsConstIndex.copyFrom(src.obsConstIndex);
    obsConstName.clear();
    obsConstName.copyFrom(src.obsConstName);
    observableCount = src.observableCount;
    memcpy(observableCode, src.observableCode, sizeof(observableCode));
    viewInfo.clear();
    viewInfo.copyFrom(src.viewInfo);
    reagentIndexForSeries = src.reagentIndexForSeries;
    mixstepIndexForSeries = src.mixstepIndexForSeries;
    if (withData) {
        for (int i = 0; i < KINEXPERIMENT_OBSERVABLES_MAX; i++) {
            // The old data is released slot by slot and replaced by an own copy, so both
            // experiments can later delete theirs. A slot empty in the source becomes empty here.
            delete expRefData[i];
            expRefData[i] = src.expRefData[i] ? new KinExpRefData(*src.expRefData[i]) : nullptr;
        }
    }
    if (withSeries) {
        // clearSeriesExperiments sets the index to -1, so the value just copied from the source is
        // kept aside and put back.
        int reagent = reagentIndexForSeries;
        clearSeriesExperiments();
        reagentIndexForSeries = reagent;
        for (KinExperiment* s : src.seriesExperiments) {
            KinExperiment* c = new KinExperiment(s->model);
            // The series are copied without series of their own, which keeps the nesting one level
            // deep.
            c->copy(*s, 0, withData, 0);
            seriesExperiments.push_back(c);
        }
    }
}

// Appends one token of a reverse Polish expression to the observable's code. Returns 1 for an
// operator, -1 for an operand and 0 for a refusal; observableDone uses the sign to track the stack
// depth. Cells hold s+1 for species s, -1 to -4 for + * - /, and -(c+5) for constant c, so the
// first constant is -5. Zero is left to mark the end.
int KinExperiment::addRPNCode(KinModel& m, int observable, char* token) {
    if (observable < 0 || observable >= KINEXPERIMENT_OBSERVABLES_MAX || !token || !*token) return 0;
    int* code = observableCode[observable];
    int off = 0;
    while (off < KINEXPERIMENT_OBSERVABLE_CODE_MAX_LEN && code[off]) off++;
    // No free cell is left, so the token is refused instead of written past the limit.
    if (off >= KINEXPERIMENT_OBSERVABLE_CODE_MAX_LEN) return 0;
    static const char ops[] = "+*-/";
    // Only a token of one character can be an operator. The empty token was refused above, so
    // strchr cannot match the terminator of ops.
    if (!token[1] && strchr(ops, token[0])) {
        code[off] = -(int)(strchr(ops, token[0]) - ops) - 1;
        return 1;
    }
    // Species are looked up before constants, so a name known to both is read as the species.
    int s = m.speciesFind(token);
    if (s >= 0) {
        code[off] = s + 1;
        return -1;
    }
    // A constant must start with a letter. This also refuses a stray "=" inside an expression, and
    // names such as "_k" unless they are species.
    if (!((token[0] >= 'A' && token[0] <= 'Z') || (token[0] >= 'a' && token[0] <= 'z'))) return 0;
    int c;
    if (obsConstIndex.has(token)) {
        c = obsConstIndex.getI(token);
    } else {
        if (obsConstCount >= KINEXPERIMENT_OBS_CONSTS) return 0;
        c = obsConstCount++;
        obsConstIndex.putI(token, c);
        obsConstName.bputS(&c, sizeof(c), token);
        // A constant is registered by its first use with value 1 and not fitted; constantLine sets
        // the real value and flag later.
        obsConstValue[c] = 1.f;
        obsConstFit[c] = 0;
    }
    code[off] = -(c + 5);
    return -1;
}

// The new experiment starts from the master as it stands now, without its data. It is owned by the
// seriesExperiments list; the returned pointer is only borrowed.
KinExperiment* KinExperiment::addSeriesExperiment() {
    KinExperiment* e = new KinExperiment(model);
    e->copy(*this, 0, 0, 0);
    seriesExperiments.push_back(e);
    return e;
}

// Gives each series experiment all settings of the master again, except the one concentration that
// the series varies. Measured data of the series is untouched, because the copy is made without
// data. Without a series reagent nothing is done.
void KinExperiment::updateSeriesExperimentsFromMaster() {
    if (reagentIndexForSeries < 0) return;
    for (KinExperiment* s : seriesExperiments) {
        // The copy overwrites this concentration, so it has to be read first and written back
        // after.
        float own = s->conc(reagentIndexForSeries, mixstepIndexForSeries);
        s->copy(*this, 0, 0, 0);
        s->conc(reagentIndexForSeries, mixstepIndexForSeries) = own;
    }
}

// The series reagent goes with the series: -1 tells updateSeriesExperimentsFromMaster that nothing
// is varied.
void KinExperiment::clearSeriesExperiments() {
    for (KinExperiment* s : seriesExperiments) delete s;
    seriesExperiments.clear();
    reagentIndexForSeries = -1;
}

void KinExperiment::dump() {
    printf("Experiment '%s'\n", getStr(viewInfo, "name", "").c_str());
    // Index 0 stands for the master itself and s for series experiment s - 1.
    for (size_t s = 0; s <= seriesExperiments.size(); s++) {
        KinExperiment* e = s ? seriesExperiments[s - 1] : this;
        printf("  series %d: %d steps\n", (int)s, e->mixstepCount);
        for (int o = 0; o < e->observableCount; o++) {
            char key[32];
            snprintf(key, sizeof(key), "obs%d-expr", o);
            printf("    obs %d: %s\n", o, getStr(e->viewInfo, key, "").c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Conversion into a KineticSystem
// ---------------------------------------------------------------------------

namespace {

typedef KineticParameterInfo KPI;

void convertError(const char* why) {
    parseErrorStr += "Error on line 0: ";
    parseErrorStr += why;
    parseErrorStr += "\n";
}

// Observable texts and measured data of one legacy experiment into e.
void convertObservables(KineticExperiment* e, KinExperiment* le) {
    // There is one slot per observable, so the index of a trace is its observable's number; a slot
    // without data stays null.
    e->measuredClear();
    e->measured.resize((size_t)le->observableCount, nullptr);
    e->measuredOwned = 1;
    for (int o = 0; o < le->observableCount; o++) {
        char key[32];
        snprintf(key, sizeof(key), "obs%d-expr", o);
        // The std::string is a temporary that ends with this statement, so a heap copy of the text
        // is handed over.
        e->observableInstructions.add(strdup(getStr(le->viewInfo, key).c_str()));
        KinExpRefData* d = le->expRefData[o];
        if (!d) continue;
        KineticTrace* t = new KineticTrace();
        t->init(1, (int)d->t.size() + 1, 0, 0);
        t->attributes.putS("desc", d->desc.c_str());
        for (size_t i = 0; i < d->t.size(); i++) {
            // The legacy values are floats; add takes a pointer to a double, so each is widened
            // into a local first.
            double v = d->v[i];
            t->add(d->t[i], &v, nullptr, nullptr);
        }
        e->measured[(size_t)o] = t;
    }
}

}  // namespace

// Rebuilds the parsed model in system: first the reactions from their text, then the experiments
// with their series, and last the parameter values, once paramInfo has been set up. Returns 1, or
// 0 with the system emptied and the reason added to parseErrorStr.
int initKineticSystemFromModelAndExperiments(KineticSystem& system, KinModel& model,
                                             std::vector<KinExperiment*>& experiments) {
    system.clear();
    system.viewInfo.copyFrom(model.modelInfo);
    std::string text = getStr(model.modelInfo, "reactionText");
    // Rates are assigned by position below, so the rebuilt mechanism must match the counts of the
    // parsed one. Each legacy reaction becomes a forward and a reverse one: 3 legacy reactions
    // must give 6.
    if (system.reactionsAddByFullText(text.c_str()) != 1 || system.reagentCount() != model.speciesCount ||
        system.reactionCount() != 2 * model.reactionCount) {
        char why[160];
        // The message uses the counts of the rebuilt system, so it is made before the system is
        // cleared.
        snprintf(why, sizeof(why), "the reactions of the model cannot be rebuilt (%d reactions, %d species)",
                 system.reactionCount(), system.reagentCount());
        convertError(why);
        system.clear();
        return 0;
    }
    // Constants are system-wide now: the last value wins, any experiment may ask to fit.
    ZHashTable constValue(64), constFit(64);
    for (KinExperiment* le : experiments) {
        for (int c = 0; c < le->obsConstCount; c++) {
            const char* name = le->obsConstName.bgetS(&c, sizeof(c), "");
            constValue.putD(name, le->obsConstValue[c]);
            // With k = 2 marked fit in one experiment and k = 3 unmarked in a later one, k ends as
            // 3 and is fitted.
            constFit.putI(name, constFit.getI(name, 0) | le->obsConstFit[c]);
        }
    }
    // Pairs of (new experiment index, legacy experiment) in system order.
    std::vector<KinExperiment*> legacyOf;
    for (KinExperiment* master : experiments) {
        // A series experiment was created at the first concentration line with commas, before the
        // later lines and the observables of its master were read. Without this update it would be
        // converted with no observables and with outdated steps.
        if (!master->seriesExperiments.empty() && master->reagentIndexForSeries >= 0)
            master->updateSeriesExperimentsFromMaster();
        KineticExperiment* e = system.newExperiment();
        // The index is taken before the series are added, since they are attached to the master by
        // this number.
        int masterIndex = system.experiments.count - 1;
        // An experiment without any closed mixing step still gets one. Step 0 is already there in
        // a new experiment and is only set; further steps are added.
        int steps = master->mixstepCount < 1 ? 1 : master->mixstepCount;
        for (int d = 0; d < steps; d++) {
            if (d == 0) {
                e->mixstepSetDilution(0, master->mixstepDilution[0]);
                e->mixstepSetDuration(0, master->mixstepDuration[0]);
            } else {
                e->newMixstep(nullptr, master->mixstepDilution[d], master->mixstepDuration[d]);
            }
        }
        // A domain naming a step that does not exist falls back to -1: with 2 steps, 1 is kept and
        // 2 becomes -1.
        e->mixstepDomain = master->mixstepDomain < steps ? master->mixstepDomain : -1;
        // p.experiment is used below as an index into legacyOf, so each legacy experiment must be
        // pushed in the same order in which its counterpart enters the system: a master, then its
        // series.
        legacyOf.push_back(master);
        convertObservables(e, master);
        for (int i = 0; i < master->viewInfo.size; i++) {
            int len = 0;
            char* key = master->viewInfo.getKey(i, &len);
            // The expressions went to the observables themselves.
            if (key && !(!strncmp(key, "obs", 3) && strstr(key, "-expr")))
                e->viewInfo.putS(key, master->viewInfo.getValS(i, 1));
        }
        for (KinExperiment* s : master->seriesExperiments) {
            KineticExperiment* se = system.addSeriesExperiment(masterIndex, master->reagentIndexForSeries,
                                                               master->mixstepIndexForSeries, 0);
            // The system is emptied on failure, so a caller never sees one with part of its
            // experiments.
            if (!se) {
                convertError("a series experiment cannot be added");
                system.clear();
                return 0;
            }
            legacyOf.push_back(s);
            convertObservables(se, s);
        }
    }
    // The loop below fills the entries of paramInfo, so this must wait until all experiments and
    // their observables are in place.
    system.allocParameterInfo(nullptr);
    system.compile();
    system.dump();
    // Counts the rate parameters met so far. Even numbers are forward rates and odd ones reverse
    // rates of reaction e / 2: e = 3 is kminus[1].
    int e = 0;
    for (auto& p : system.paramInfo) {
        if (p.type == KPI::PI_REACTION_RATE) {
            int line = e / 2;
            if (line < model.reactionCount) p.value = (e & 1) ? model.kminus[(size_t)line] : model.kplus[(size_t)line];
            // Groups are kept per rate, not per reaction, so the key is e itself. Group 1 holds a
            // rate fixed; any other, including the default 0, leaves it to the fit.
            p.group = model.kgroups.bgetI(&e, sizeof(e), 0);
            p.fitFlag = p.group == 1 ? 0 : 1;
            e++;
        } else if (p.type == KPI::PI_INIT_COND) {
            // A parameter that points outside the legacy arrays is skipped and keeps the value it
            // already has.
            if (p.experiment < 0 || p.experiment >= (int)legacyOf.size() || p.reagent < 0 ||
                p.reagent >= model.speciesCount || p.mixstep < 0 || p.mixstep >= KINEXPERIMENT_MIXSTEPS_MAX)
                continue;
            KinExperiment* le = legacyOf[(size_t)p.experiment];
            KineticExperiment* ke = system.experiments.vec[p.experiment];
            // By name, so that the values stay with their species whatever order the
            // mechanism parser gives them.
            int r = model.speciesFind(system.reagents.vec[p.reagent]);
            // In a series experiment this parameter takes the varied concentration, the one value
            // that updateSeriesExperimentsFromMaster preserved for it.
            if (!ke->isMaster() && le->reagentIndexForSeries >= 0)
                p.value = le->conc(le->reagentIndexForSeries, le->mixstepIndexForSeries);
            else if (r >= 0)
                p.value = le->conc(r, p.mixstep);
        } else if (p.type == KPI::PI_OBS_CONST) {
            // A constant that no experiment lists gets the value 1 and is fitted.
            p.value = constValue.getD(p.name, 1.0);
            p.fitFlag = constFit.getI(p.name, 1);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Scanner
// ---------------------------------------------------------------------------

namespace {

// Reader states; the values are those of the early reader's state table.
enum ParseState {
    // step() enters the kplus, kminus, kgroups and fit blocks by returning state + 1, so each of
    // these body states must stay one above its start state: 11 and 12, 13 and 14, 15 and 16, 17
    // and 18.
    psSyntaxError = 0, psDone = 1, psModelStart = 3, psModel = 4, psReactionsStart = 6,
    psReactionsSetup = 7, psReactionExpectingSymbol = 8, psReactionExpectingOperator = 9,
    psReactionDone = 10, psKPlusStart = 11, psKPlus = 12, psKMinusStart = 13, psKMinus = 14,
    psKGroupsStart = 15, psKGroups = 16, psFitStart = 17, psFit = 18, psExperimentStart = 19,
    psExperiment = 20, psInitialConcentrationStart = 21, psInitialConcentrationLines = 22,
    psMixStepStart = 23, psObservablesStart = 24, psObservablesExpectingFirstSymbol = 25,
    psObservablesExpectingEquals = 26, psObservablesExpectingExperession = 27,
    psObservableConstantsStart = 28, psObservableConstantsLines = 29, psEmpiricalDataStart = 30,
    psEmpiricalData = 31, psEmpiricalDataLines = 32, psUIStateStart = 33, psUIState = 34,
    psUIStateExperiment = 35, psDuvAvoviDataStart = 36, psDuvAvoviData = 37,
};

// Deeper nesting than any early file had is refused rather than grown without end.
const size_t STATE_STACK_MAX = 16;

std::string parseText;         // the comment-free working text
size_t parsePtr;               // read position in parseText
size_t parseTokenStart;        // where the latest token began, for line numbers and rewinding
// The readers return a reference to this string, so the next read overwrites it. A state that
// reads on while it still needs the token must copy it.
std::string parseToken;        // the latest token, empty when nothing matched

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void skipBlanks() {
    while (parsePtr < parseText.size() && isBlank(parseText[parsePtr])) parsePtr++;
}

// Lines count from 1. The numbers fit the user's text because stripComments keeps every line end.
// The count starts over from the beginning, which is acceptable as it is done only for errors.
void setLineFrom(size_t at) {
    parseLineNum = 1;
    for (size_t i = 0; i < at && i < parseText.size(); i++)
        if (parseText[i] == '\n') parseLineNum++;
}

// Takes parseText[from, to) as the token and moves past it.
const std::string& take(size_t from, size_t to) {
    parseTokenStart = from;
    parseToken.assign(parseText, from, to - from);
    parsePtr = to;
    return parseToken;
}

// The cursor does not move when nothing matched, and the token start is set to it, so an error
// names this place and a rewind changes nothing.
const std::string& nothing() {
    parseTokenStart = parsePtr;
    parseToken.clear();
    return parseToken;
}

// Tokens are separated by blanks alone, line ends included. "name = x" gives three tokens but
// "name=x" only one, so keys, "=" and "{" must stand apart in the text.
const std::string& parseGetToken() {
    skipBlanks();
    size_t e = parsePtr;
    while (e < parseText.size() && !isBlank(parseText[e])) e++;
    return e == parsePtr ? nothing() : take(parsePtr, e);
}

// Works for the latest token only, since one start position is kept.
void parseRewindToken() { parsePtr = parseTokenStart; }

// The cast keeps bytes above 127 valid for isalpha. A zero character would match the end of the
// strchr list, but the text cannot hold one, because stripComments stops there.
bool symbolStart(char c) { return isalpha((unsigned char)c) || strchr("_.~$#:", c); }
bool symbolChar(char c) { return symbolStart(c) || isdigit((unsigned char)c); }

// Unlike parseGetToken this ends at the first character that cannot belong to a name, so "A+B" is
// read as A with the cursor on "+".
const std::string& parseSymbol() {
    size_t save = parsePtr;
    skipBlanks();
    if (parsePtr >= parseText.size() || !symbolStart(parseText[parsePtr])) {
        // The skipped blanks are given back, because they may hold a line end that the next reader
        // has to see.
        parsePtr = save;
        return nothing();
    }
    size_t e = parsePtr + 1;
    while (e < parseText.size() && symbolChar(parseText[e])) e++;
    return take(parsePtr, e);
}

// One of ops, or a line end when blanks holding one precede anything else.
const std::string& parseOperator(const char* ops) {
    // Looks ahead over the blanks without moving the cursor. An operator wins over line ends
    // before it, so a line that starts with "+" continues the one above. Otherwise the last of the
    // line ends is taken, which makes several empty lines count as one.
    size_t p = parsePtr, lastLineEnd = std::string::npos;
    while (p < parseText.size() && isBlank(parseText[p])) {
        if (parseText[p] == '\n') lastLineEnd = p;
        p++;
    }
    if (p < parseText.size() && parseText[p] != '\n' && strchr(ops, parseText[p])) return take(p, p + 1);
    if (lastLineEnd != std::string::npos) return take(lastLineEnd, lastLineEnd + 1);
    return nothing();
}

// The closing brace counts as an operator here, so in "A = B", line end, "}" the brace is returned
// at once and no empty reaction line is started.
const std::string& parseReactionOperator() { return parseOperator("+=}"); }

const std::string& parseExpressionSymbolOrOperator() {
    // The operator reader must go first: it reports a line end, which finishes an expression,
    // while parseSymbol would skip over it into the next observable.
    parseOperator("=*+-/");
    if (!parseToken.empty()) return parseToken;
    return parseSymbol();
}

// The next non-blank line without its line end, or a lone "}".
const std::string& parseGetLineOrClose() {
    // A line counts only when a line end follows it. When a brace comes first on the line, the
    // text before it is passed over and the brace is returned, so block values must not share a
    // line with the closing brace.
    size_t i = parsePtr;
    while (i < parseText.size()) {
        if (parseText[i] == '}') return take(i, i + 1);
        if (parseText[i] == '\n') {
            i++;
            continue;
        }
        size_t j = i;
        while (j < parseText.size() && parseText[j] != '\n' && parseText[j] != '}') j++;
        if (j < parseText.size() && parseText[j] == '\n') {
            take(i, j);
            // take() stopped at the line end; stepping past it lets the next call start on a new
            // line.
            parsePtr = j + 1;
            return parseToken;
        }
        i = j;
    }
    return nothing();
}

// A quoted (single, then double) or bare string from the rest of the current line.
const std::string& parseGetString() {
    // The search stays on the current line, so a key without a value gives an empty string and
    // does not swallow the next key.
    size_t p = parsePtr;
    while (p < parseText.size() && parseText[p] != '\n' && isBlank(parseText[p])) p++;
    size_t end = parseText.find('\n', p);
    if (end == std::string::npos) end = parseText.size();
    if (p < end && (parseText[p] == '\'' || parseText[p] == '"')) {
        // Without a closing quote on the same line the text is read as a bare word, its opening
        // quote included.
        size_t q = parseText.find(parseText[p], p + 1);
        if (q != std::string::npos && q < end) {
            take(p + 1, q);
            parsePtr = q + 1;
            return parseToken;
        }
    }
    size_t e = p;
    while (e < end && !isBlank(parseText[e])) e++;
    if (e == p) return nothing();
    return take(p, e);
}

// The cursor ends after the line end, or at the end of the text on the last line.
void parseSkipLine() {
    size_t e = parseText.find('\n', parsePtr);
    parsePtr = e == std::string::npos ? parseText.size() : e + 1;
}

}  // namespace

void parseError(const char* format, ...) {
    // The position reported is the start of the latest token. Messages are appended, so a specific
    // one stands before the general "Syntax error" that parse() adds; callers supply the line end
    // themselves.
    setLineFrom(parseTokenStart);
    char buf[4096];
    int n = snprintf(buf, sizeof(buf), "Error on line %d: ", parseLineNum);
    va_list args;
    va_start(args, format);
    vsnprintf(buf + n, sizeof(buf) - (size_t)n, format, args);
    va_end(args);
    parseErrorStr += buf;
}

namespace {

// Comments start at "//" outside quotes and run to the line end.
std::string stripComments(const char* text) {
    std::string out;
    char quote = 0;
    for (const char* p = text; *p; p++) {
        // A quote left open ends with its line, so a lone apostrophe cannot hide the comments of
        // the lines after it.
        if (*p == '\n') quote = 0;
        else if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (p[0] == '/' && p[1] == '/') {
            while (p[1] && p[1] != '\n') p++;
            // p now stands on the last character of the comment, and the loop's own step moves it
            // to the line end, which is then kept.
            continue;
        }
        out += *p;
    }
    // parseGetLineOrClose and the observable reader both need a line end to finish a line, so the
    // last line gets one when it is missing.
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// State machine
// ---------------------------------------------------------------------------

namespace {

// Working state of one read that the states share.
struct ParseWork {
    // Belongs to the caller of parse(). Options are written as their keys are read, so a read that
    // fails later has already changed it.
    ZHashTable* options;
    // The states to go back to, the innermost block last.
    std::vector<int> stack;
    // For example "A + B = C" gives one line with the sides {A, B} and {C}.
    std::vector<std::vector<std::vector<std::string>>> reactionLines;  // lines of sides of species
    std::string reactionText;
    bool reactionsRead = false;
    int linesRead = 0;                  // lines of the open kplus, kminus or kgroups block
    KinExperiment* exp = nullptr;       // the current experiment
    std::vector<std::string> expr;      // tokens of the observable being read
    // Set as the header keys of a data block are read and cleared by dataBlock. Flags still set at
    // the end tell parse() that a header never got its data.
    bool hasExpName = false, hasObsName = false, hasDesc = false, hasCount = false;
    std::string dataExpName, dataObsName, dataDesc;
    int dataCount = 0;
    std::vector<std::vector<std::string>> dataLines;
};

bool push(ParseWork& w, int state) {
    if (w.stack.size() >= STATE_STACK_MAX) return false;
    w.stack.push_back(state);
    return true;
}

int pop(ParseWork& w) {
    // A closing brace with no open block lands here and becomes a syntax error.
    if (w.stack.empty()) return psSyntaxError;
    int s = w.stack.back();
    w.stack.pop_back();
    return s;
}

// Reads "=" and a string; false when the "=" is missing.
bool keyString(std::string& out) {
    // The value may be empty and must stand on the same line as "=". keyToken differs in both: it
    // refuses an empty value and may find it on a later line.
    if (parseGetToken() != "=") return false;
    out = parseGetString();
    return true;
}

bool keyToken(std::string& out) {
    if (parseGetToken() != "=") return false;
    out = parseGetToken();
    return !out.empty();
}

// Turns the collected reaction lines into the stoichiometry and sizes the rate arrays. A second
// reactions block is refused, since the arrays and anything read since depend on the first.
int buildModel(ParseWork& w) {
    if (w.reactionsRead) return psSyntaxError;
    w.reactionsRead = true;
    KinModel& m = parseModel1;
    std::vector<std::pair<const std::vector<std::string>*, const std::vector<std::string>*>> pairs;
    for (auto& line : w.reactionLines)
        for (size_t s = 1; s < line.size(); s++) pairs.push_back({&line[s - 1], &line[s]});
    m.reactionCount = (int)pairs.size();
    m.stoichiometry.assign((size_t)(m.reactionCount * m.speciesCount), 0);
    m.kplus.assign((size_t)m.reactionCount, 0.f);
    m.kminus.assign((size_t)m.reactionCount, 0.f);
    for (size_t r = 0; r < pairs.size(); r++) {
        int* row = &m.stoichiometry[r * (size_t)m.speciesCount];
        // Repeated species add up: "A + A = B" gives -2 for A and +1 for B.
        for (auto& n : *pairs[r].first) row[m.speciesFind(n.c_str())] -= 1;
        for (auto& n : *pairs[r].second) {
            int s = m.speciesFind(n.c_str());
            // A species on both sides of one reaction would cancel out in the row, so such a
            // reaction is refused.
            for (auto& l : *pairs[r].first)
                if (l == n) return psSyntaxError;
            row[s] += 1;
        }
    }
    m.modelInfo.putS("reactionText", w.reactionText.c_str());
    // Returns to psModel inside a project, or to psDone when only reactions are read.
    return pop(w);
}

// "name = value[, series values...]" for mixing step m of the current experiment.
int concentrationLine(ParseWork& w, const std::string& line) {
    KinExperiment* e = w.exp;
    // mixstepCount is the number of the step being read, as it grows only at the step's closing
    // brace.
    int m = e->mixstepCount;
    if (m >= KINEXPERIMENT_MIXSTEPS_MAX) return psSyntaxError;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return psSyntaxError;
    size_t a = 0;
    while (a < eq && isBlank(line[a])) a++;
    size_t b = a;
    while (b < eq && !isBlank(line[b])) b++;
    std::string name = line.substr(a, b - a);
    size_t v = eq + 1;
    while (v < line.size() && isBlank(line[v])) v++;
    size_t ve = v;
    while (ve < line.size() && !isBlank(line[ve]) && line[ve] != ',') ve++;
    if (name.empty() || ve == v) return psSyntaxError;
    double value = atof(line.substr(v, ve - v).c_str());
    if (name == "__duration") {
        e->mixstepDuration[m] = (float)value;
        return psInitialConcentrationLines;
    }
    if (name == "__dilution") {
        e->mixstepDilution[m] = (float)value;
        return psInitialConcentrationLines;
    }
    // Accepted for the sake of early files; the value is dropped.
    if (name == "__dispzoom") return psInitialConcentrationLines;
    int s = parseModel1.speciesFind(name.c_str());
    // The size test catches an experiment opened before the reactions, whose concentration array
    // is empty.
    if (s < 0 || s >= parseModel1.speciesCount ||
        e->initialConcentrations.size() < (size_t)(parseModel1.speciesCount * KINEXPERIMENT_MIXSTEPS_MAX)) {
        parseError("Reactant %s not found in experiment '%s'\n", name.c_str(), getStr(e->viewInfo, "name", "").c_str());
        return psSyntaxError;
    }
    // In "A = 1, 2, 5" the master gets 1 and two series experiments get 2 and 5, being created
    // here when they do not exist yet.
    e->conc(s, m) = (float)value;
    size_t comma = line.find(',', eq);
    if (comma == std::string::npos) return psInitialConcentrationLines;
    bool allDiffer = true;
    int j = 0;
    while (comma != std::string::npos) {
        if (++j > KINEXPERIMENT_SERIES_MAX) return psSyntaxError;
        size_t next = line.find(',', comma + 1);
        double sv = atof(line.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1).c_str());
        while ((int)e->seriesExperiments.size() < j) e->addSeriesExperiment();
        e->seriesExperiments[(size_t)j - 1]->conc(s, m) = (float)sv;
        // Both sides are compared as floats, the precision in which they are stored.
        if ((float)sv == (float)value) allDiffer = false;
        comma = next;
    }
    e->reagentIndexForSeries = s;
    // The varied step is the one where every series value differs from the master's. With "A = 1,
    // 1, 1" in step 0 and "A = 1, 2, 5" in step 1 the index becomes 1.
    if (allDiffer) e->mixstepIndexForSeries = m;
    return psInitialConcentrationLines;
}

// Checks the reverse Polish expression and stores it as the next observable.
int observableDone(ParseWork& w) {
    KinExperiment* e = w.exp;
    // The code goes into the next free observable, and the count grows only once the whole
    // expression has been accepted.
    int o = e->observableCount;
    if (w.expr.empty() || o >= KINEXPERIMENT_OBSERVABLES_MAX) return psSyntaxError;
    int depth = 0;
    std::string text;
    for (auto& t : w.expr) {
        int r = e->addRPNCode(parseModel1, o, (char*)t.c_str());
        if (r == 0) return psSyntaxError;
        // An operator takes two operands and leaves one result. "A B + k *" runs through the
        // depths 1, 2, 1, 2, 1; an operator below depth 2 or a final depth other than 1 is
        // refused.
        if (r > 0 && depth < 2) return psSyntaxError;
        depth += r < 0 ? 1 : -1;
        if (!text.empty()) text += " ";
        text += t;
    }
    if (depth != 1) return psSyntaxError;
    char key[32];
    snprintf(key, sizeof(key), "obs%d-expr", o);
    // The text, joined with single blanks, is what convertObservables later hands to the new
    // experiment; the numeric code is not used there.
    e->viewInfo.putS(key, text.c_str());
    e->observableCount++;
    w.expr.clear();
    return psObservablesExpectingFirstSymbol;
}

// Reads "name = value" with an optional word after it; only "fit" lets the constant be fitted, and
// any other word or none holds it.
int constantLine(ParseWork& w, const std::string& line) {
    KinExperiment* e = w.exp;
    char name[256], value[256], flag[256] = "";
    std::string l = line;
    size_t eq = l.find('=');
    if (eq == std::string::npos) return psSyntaxError;
    // sscanf separates by blanks, so "k=2" is spread to "k = 2" first.
    l.replace(eq, 1, " = ");
    if (sscanf(l.c_str(), "%255s = %255s %255s", name, value, flag) < 2) return psSyntaxError;
    int c;
    if (e->obsConstIndex.has(name)) {
        c = e->obsConstIndex.getI(name);
    } else {
        // Constants are normally registered by the observables that use them. One that is not is
        // still stored, and an observable read later finds it by name.
        trace("WARNING: stray observable constant definition for '%s' in experiment '%s'\n", name,
              getStr(e->viewInfo, "name", "").c_str());
        if (e->obsConstCount >= KINEXPERIMENT_OBS_CONSTS) return psSyntaxError;
        c = e->obsConstCount++;
        e->obsConstIndex.putI(name, c);
        e->obsConstName.bputS(&c, sizeof(c), name);
    }
    if (c < 0 || c >= KINEXPERIMENT_OBS_CONSTS) return psSyntaxError;
    e->obsConstValue[c] = (float)atof(value);
    e->obsConstFit[c] = !strcmp(flag, "fit");
    return psObservableConstantsLines;
}

// Empty fields are kept, so n commas give n + 1 fields: "1,,3" has three. dataBlock relies on this
// when it checks the number of columns.
std::vector<std::string> splitCommas(const std::string& line) {
    std::vector<std::string> out;
    size_t a = 0;
    for (;;) {
        size_t c = line.find(',', a);
        out.push_back(line.substr(a, c == std::string::npos ? std::string::npos : c - a));
        if (c == std::string::npos) return out;
        a = c + 1;
    }
}

bool isNull(const std::string& f) {
    size_t p = 0;
    while (p < f.size() && isBlank(f[p])) p++;
    // Only the first four characters after the blanks are compared. For a field of blanks p equals
    // the size, which compare accepts.
    return !f.compare(p, 4, "null");
}

// When two experiments share a name, the first one read is found.
KinExperiment* findExperiment(const std::string& name) {
    for (KinExperiment* e : parseExperiments1)
        if (name == getStr(e->viewInfo, "name", "").c_str()) return e;
    return nullptr;
}

// The lines of one data block, then its distribution over the series.
int dataBlock(ParseWork& w) {
    KinExperiment* e = findExperiment(w.dataExpName);
    if (!e) return psSyntaxError;
    const char* obs = w.dataObsName.c_str();
    if (obs[0] != 'S' || !isdigit((unsigned char)obs[1])) return psSyntaxError;
    // Observables are numbered from 1 in the text: "S3" goes to slot 2.
    long n = strtol(obs + 1, nullptr, 10);
    if (n < 1 || n > KINEXPERIMENT_OBSERVABLES_MAX) return psSyntaxError;
    // A line holds the time, the master's value and one value per series experiment: with two
    // series, four fields. The series must therefore be read before the data.
    size_t fields = 2 + e->seriesExperiments.size();
    std::vector<std::vector<std::string>> lines;
    for (;;) {
        const std::string& l = parseGetLineOrClose();
        if (l.empty()) return psSyntaxError;
        if (l == "}") break;
        lines.push_back(splitCommas(l));
        if (lines.back().size() != fields) return psSyntaxError;
    }
    // A count that differs from the "cnt" header means lines were lost or added, so the block is
    // refused.
    if ((int)lines.size() != w.dataCount) return psSyntaxError;
    for (size_t k = 1; k < fields; k++) {
        // Column 1 belongs to the master, and column 2 to series experiment 0.
        KinExperiment* target = k == 1 ? e : e->seriesExperiments[k - 2];
        KinExpRefData* d = new KinExpRefData;
        d->desc = w.dataDesc;
        for (auto& l : lines) {
            // "null" leaves the time point out of this column only, so the traces of one block can
            // have different lengths.
            if (isNull(l[k])) continue;
            d->t.push_back((float)atof(l[0].c_str()));
            d->v.push_back((float)atof(l[k].c_str()));
        }
        // A later block for the same observable replaces the earlier one.
        delete target->expRefData[n - 1];
        target->expRefData[n - 1] = d;
    }
    // The next block must state its header again, and parse() can tell a finished block from an
    // open one.
    w.hasExpName = w.hasObsName = w.hasDesc = w.hasCount = false;
    return psEmpiricalData;
}

void putModelF(const char* key, const std::string& v) { parseModel1.modelInfo.putF(key, (float)atof(v.c_str())); }

// The view-setting keys shared by the model level and the experiment level.
int uiKey(ParseWork& w, const std::string& key, int self) {
    std::string v;
    if (key == "reactionPos" || key == "reactantPos") {
        // These keys have no "=": a number or species name and two coordinates follow. An empty y
        // is enough to detect that any of the three is missing.
        std::string n = parseGetToken(), x = parseGetToken(), y = parseGetToken();
        if (y.empty()) return psSyntaxError;
        int i = key == "reactionPos" ? atoi(n.c_str()) : parseModel1.speciesFind(n.c_str());
        // An unknown species falls back to item 0, so the keys built below hold no negative
        // number.
        if (i < 0) i = 0;
        char kx[48], ky[48];
        snprintf(kx, sizeof(kx), key == "reactionPos" ? "react-%d-x" : "%d-x", i);
        snprintf(ky, sizeof(ky), key == "reactionPos" ? "react-%d-y" : "%d-y", i);
        putModelF(kx, x);
        putModelF(ky, y);
        return self;
    }
    static const char* modelF[] = {"transX", "transY"};
    static const char* modelI[] = {"displayFlowZUIs", "visualizeModel"};
    static const char* optI[] = {"continuousSim", "experimentSelected"};
    for (const char* k : modelF)
        if (key == k) return keyToken(v) ? (putModelF(k, v), self) : psSyntaxError;
    for (const char* k : modelI)
        if (key == k) return keyToken(v) ? (parseModel1.modelInfo.putI(k, atoi(v.c_str())), self) : psSyntaxError;
    for (const char* k : optI)
        if (key == k) return keyToken(v) ? (w.options->putI(k, atoi(v.c_str())), self) : psSyntaxError;
    // This setting is stored under another key than the one in the text.
    if (key == "viewSinglePlot")
        return keyToken(v) ? (parseModel1.modelInfo.putI("overlayAllExperiments", atoi(v.c_str())), self)
                           : psSyntaxError;
    // The value is read to move past it and then dropped.
    if (key == "displayFlowLarge") return keyToken(v) ? self : psSyntaxError;
    if (self != psUIStateExperiment || !w.exp) return psSyntaxError;
    static const char* expI[] = {"expPlot", "plotCombined", "autoScalePlot", "plotSimSteps"};
    static const char* expF[] = {"plotScaleX", "plotScaleY", "plotY0", "plotX0"};
    for (const char* k : expI)
        if (key == k) return keyToken(v) ? (w.exp->viewInfo.putI(k, atoi(v.c_str())), self) : psSyntaxError;
    for (const char* k : expF)
        if (key == k) return keyToken(v) ? (w.exp->viewInfo.putF(k, (float)atof(v.c_str())), self) : psSyntaxError;
    if (key == "plotObservables" || key == "obsColors") {
        if (parseGetToken() != "=") return psSyntaxError;
        bool bad = false;
        // The list has no length of its own: one token is read per observable, so the observables
        // must already be known.
        for (int o = 0; o < w.exp->observableCount; o++) {
            std::string t = parseGetToken();
            if (t.empty()) return psSyntaxError;
            char k[32];
            snprintf(k, sizeof(k), key == "obsColors" ? "obs%d-color" : "obs%d-plot", o);
            // Plot switches take only 0 or 1; colors may be any integer.
            if (key == "plotObservables" && t != "0" && t != "1") bad = true;
            w.exp->viewInfo.putI(k, atoi(t.c_str()));
        }
        return bad ? psSyntaxError : self;
    }
    return psSyntaxError;
}

// Block keys push psExperiment so that their closing brace returns here. The other keys are "key =
// value", with the value read before the key is checked.
int experimentKey(ParseWork& w, const std::string& key) {
    KinExperiment* e = w.exp;
    if (key == "}") return pop(w);
    if (key == "initial_concentrations")
        return push(w, psExperiment) ? psInitialConcentrationStart : psSyntaxError;
    if (key == "observables") return push(w, psExperiment) ? psObservablesStart : psSyntaxError;
    if (key == "observables_constants")
        return push(w, psExperiment) ? psObservableConstantsStart : psSyntaxError;
    std::string v;
    if (!keyString(v)) return psSyntaxError;
    if (key == "name") {
        if (v == "(null)") return psSyntaxError;
        e->viewInfo.putS("name", v.c_str());
    } else if (key == "desc") {
        // An empty description gets a placeholder, while "(null)" leaves it unset.
        if (v != "(null)") e->viewInfo.putS("desc", v.empty() ? "<Experiment description here>" : v.c_str());
    } else if (key == "mixstepSelected") {
        e->viewInfo.putI("mixstepSelected", atoi(v.c_str()));
    } else if (key == "mixstepDomain") {
        e->mixstepDomain = atoi(v.c_str());
    } else if (key == "duration") {
        // The experiment-level duration applies to the first mixing step.
        e->mixstepDuration[0] = (float)atof(v.c_str());
    } else if (key == "normalizeFit") {
        // The option is project-wide, so the last experiment that states it decides.
        w.options->putI("normalizeData", atoi(v.c_str()));
    } else if (key != "stepSize" && key != "stepAdaptive" && key != "stepUniform" && key != "stepsTarget" &&
               key != "simErrAbs" && key != "simErrRel" && key != "dataSigma") {
        return psSyntaxError;
    }
    return psExperiment;
}

int fitKey(ParseWork& w, const std::string& key) {
    if (key == "}") return pop(w);
    std::string v;
    if (!keyString(v)) return psSyntaxError;
    if (key == "duvavoviGridsteps" || key == "duvavoviMaxParamMult") {
        w.options->putI(key.c_str(), atoi(v.c_str()));
    } else if (key == "duvavoviSSETolerance") {
        double d = atof(v.c_str());
        // A tolerance below 1 is taken as the excess over 1: 0.1 becomes 1.1, while 1.5 stays as
        // it is.
        w.options->putD(key.c_str(), d < 1 ? d + 1 : d);
    } else if (key == "duvavoviMinParamMult") {
        w.options->putD(key.c_str(), atof(v.c_str()));
    } else {
        return psSyntaxError;
    }
    return psFit;
}

// Loads results from a separate binary file, named in the user options, at the byte offset given
// in the project text. A failure empties the store and prints a message but does not stop the
// project from opening.
void duvAvoviRecord(const std::string& offset) {
    std::string file = getStr(kinUserOptions(), "duvavoviFile");
    const char* path = file.c_str();
    FILE* f = *path ? fopen(path, "rb") : nullptr;
    long at = atol(offset.c_str());
    int ok = f && at >= 0 && fseek(f, at, SEEK_SET) == 0 && gDuvAvoviData.loadBinary(f);
    if (f) fclose(f);
    if (!ok) {
        printf("ERROR: failed to load duvavovi data from file %s.  It may be binary incompatible.\n", path);
        gDuvAvoviData.clear();
    }
}

// One step of the machine: reads what the state expects and returns the next state.
int step(ParseWork& w, int state) {
    KinModel& m = parseModel1;
    switch (state) {
    case psRoot: {
        const std::string& t = parseGetToken();
        // The end of the text is a success only here, between sections; inside a block an empty
        // token is a syntax error.
        if (t.empty()) return psDone;
        static const std::pair<const char*, int> sections[] = {
            {"model", psModelStart}, {"experiment", psExperimentStart}, {"empirical_data", psEmpiricalDataStart},
            {"ui_state", psUIStateStart}, {"duvAvovi_data", psDuvAvoviDataStart}};
        for (auto& s : sections)
            if (t == s.first) return push(w, psRoot) ? s.second : psSyntaxError;
        return psSyntaxError;
    }
    case psModelStart: return parseGetToken() == "{" ? psModel : psSyntaxError;
    case psReactionsStart: return parseGetToken() == "{" ? psReactionsSetup : psSyntaxError;
    case psKPlusStart:
    case psKMinusStart:
    case psKGroupsStart:
    case psFitStart:
        // The three rate blocks share this counter, so it is reset as each one opens.
        w.linesRead = 0;
        return parseGetToken() == "{" ? state + 1 : psSyntaxError;
    case psObservablesStart: return parseGetToken() == "{" ? psObservablesExpectingFirstSymbol : psSyntaxError;
    case psObservableConstantsStart: return parseGetToken() == "{" ? psObservableConstantsLines : psSyntaxError;
    case psUIStateStart: return parseGetToken() == "{" ? psUIState : psSyntaxError;
    case psDuvAvoviDataStart: return parseGetToken() == "{" ? psDuvAvoviData : psSyntaxError;
    case psModel: {
        const std::string& t = parseGetToken();
        if (t == "}") return pop(w);
        static const std::pair<const char*, int> sections[] = {{"reactions", psReactionsStart}, {"kplus", psKPlusStart},
                                                               {"kminus", psKMinusStart}, {"kgroups", psKGroupsStart},
                                                               {"fit", psFitStart}};
        for (auto& s : sections)
            if (t == s.first) return push(w, psModel) ? s.second : psSyntaxError;
        return psSyntaxError;
    }
    case psReactionsSetup:
        if (w.reactionsRead) return psSyntaxError;
        // Starts with one line that has one empty side, ready for the first symbol. Species are
        // numbered anew from 0.
        w.reactionLines.assign(1, std::vector<std::vector<std::string>>(1));
        w.reactionText.clear();
        m.speciesIndex.clear();
        m.speciesName.clear();
        m.speciesCount = 0;
        return psReactionExpectingSymbol;
    case psReactionExpectingSymbol: {
        const std::string& t = parseSymbol();
        if (t.empty()) return psSyntaxError;
        // The text is put together again from the tokens, so the mechanism parser gets uniform
        // spacing and no blank lines.
        w.reactionText += t;
        w.reactionLines.back().back().push_back(t);
        if (m.speciesFind(t.c_str()) < 0) {
            int i = m.speciesCount++;
            m.speciesIndex.putI(t.c_str(), i);
            m.speciesName.bputS(&i, sizeof(i), t.c_str());
        }
        return psReactionExpectingOperator;
    }
    case psReactionExpectingOperator: {
        const std::string& t = parseReactionOperator();
        if (t == "+") {
            w.reactionText += " + ";
        } else if (t == "=") {
            w.reactionText += " = ";
            // Opens the next side of the same line; a line end opens a new line with one empty
            // side.
            w.reactionLines.back().emplace_back();
        } else if (t == "\n") {
            w.reactionText += "\n";
            w.reactionLines.emplace_back(1);
        } else if (t == "}") {
            return psReactionDone;
        } else {
            return psSyntaxError;
        }
        return psReactionExpectingSymbol;
    }
    // This step reads no text, one of the cases for which parse() allows more steps than
    // characters.
    case psReactionDone: return buildModel(w);
    case psKPlus:
    case psKMinus:
    case psKGroups: {
        const std::string& t = parseGetLineOrClose();
        if (t.empty()) return psSyntaxError;
        if (t == "}") return pop(w);
        // kgroups has two lines per reaction, forward then reverse. Before the reactions are read
        // the limit is 0, so rates given earlier are ignored.
        int limit = state == psKGroups ? 2 * m.reactionCount : m.reactionCount;
        int i = w.linesRead++;
        // Surplus lines are read and ignored; missing ones leave the rate at 0.
        if (i >= limit) return state;
        if (state == psKPlus) m.kplus[(size_t)i] = (float)atof(t.c_str());
        else if (state == psKMinus) m.kminus[(size_t)i] = (float)atof(t.c_str());
        else m.kgroups.bputI(&i, sizeof(i), atoi(t.c_str()));
        return state;
    }
    case psFit: {
        std::string t = parseGetToken();
        return t.empty() ? psSyntaxError : fitKey(w, t);
    }
    case psExperimentStart: {
        if (parseGetToken() != "{") return psSyntaxError;
        w.exp = new KinExperiment(&m);
        // The global list owns the experiment from the start, so a read that fails midway does not
        // leak it.
        parseExperiments1.push_back(w.exp);
        return psExperiment;
    }
    case psExperiment: {
        std::string t = parseGetToken();
        return t.empty() || !w.exp ? psSyntaxError : experimentKey(w, t);
    }
    case psInitialConcentrationStart: {
        if (parseGetToken() != "{") return psSyntaxError;
        // The block holds either several mixstep blocks or the lines of a single step directly.
        // One token is read to tell them apart and then given back.
        bool mix = parseGetToken() == "mixstep";
        parseRewindToken();
        if (mix) return psMixStepStart;
        // The single-step form begins undiluted; the mixstep form takes its dilution from the
        // "__dilution" lines.
        w.exp->mixstepDilution[0] = 1.f;
        return psInitialConcentrationLines;
    }
    case psMixStepStart: {
        const std::string& t = parseGetToken();
        if (t == "}") return pop(w);
        if (t != "mixstep" || parseGetToken() != "{") return psSyntaxError;
        if (w.exp->mixstepCount >= KINEXPERIMENT_MIXSTEPS_MAX) return psSyntaxError;
        return push(w, psMixStepStart) ? psInitialConcentrationLines : psSyntaxError;
    }
    case psInitialConcentrationLines: {
        std::string t = parseGetLineOrClose();
        if (t.empty()) return psSyntaxError;
        if (t == "}") {
            if (w.exp->mixstepCount >= KINEXPERIMENT_MIXSTEPS_MAX) return psSyntaxError;
            // The brace completes the step. It returns to psMixStepStart for a further step, or to
            // psExperiment in the single-step form.
            w.exp->mixstepCount++;
            return pop(w);
        }
        return concentrationLine(w, t);
    }
    case psObservablesExpectingFirstSymbol: {
        // The name left of "=" is checked but not stored; observables are known by their position.
        const std::string& t = parseSymbol();
        if (t.empty()) return parseGetToken() == "}" ? pop(w) : psSyntaxError;
        w.expr.clear();
        return psObservablesExpectingEquals;
    }
    case psObservablesExpectingEquals:
        return parseExpressionSymbolOrOperator() == "=" ? psObservablesExpectingExperession : psSyntaxError;
    case psObservablesExpectingExperession: {
        const std::string& t = parseExpressionSymbolOrOperator();
        if (t.empty()) return psSyntaxError;
        if (t == "\n") return observableDone(w);
        // Each token takes one code cell, so a longer expression could not be stored.
        if (w.expr.size() >= KINEXPERIMENT_OBSERVABLE_CODE_MAX_LEN) return psSyntaxError;
        w.expr.push_back(t);
        return state;
    }
    case psObservableConstantsLines: {
        std::string t = parseGetLineOrClose();
        if (t.empty()) return psSyntaxError;
        return t == "}" ? pop(w) : constantLine(w, t);
    }
    case psEmpiricalDataStart:
        // Header values left from an earlier data section would mix with this one, so they are
        // refused.
        if (w.hasExpName || w.hasObsName || w.hasDesc || w.hasCount) return psSyntaxError;
        return parseGetToken() == "{" ? psEmpiricalData : psSyntaxError;
    case psEmpiricalData: {
        std::string t = parseGetToken();
        std::string v;
        if (t == "}") return pop(w);
        // The flag is set only after the value has been read.
        if (t == "exp") return keyString(w.dataExpName) ? (w.hasExpName = true, state) : psSyntaxError;
        if (t == "obs") return keyString(w.dataObsName) ? (w.hasObsName = true, state) : psSyntaxError;
        if (t == "dsc") return keyString(w.dataDesc) ? (w.hasDesc = true, state) : psSyntaxError;
        if (t == "cnt") return keyToken(v) ? (w.dataCount = atoi(v.c_str()), w.hasCount = true, state) : psSyntaxError;
        if (t == "data") {
            // The description is optional; experiment, observable and count must come before the
            // data.
            if (parseGetToken() != "{" || !w.hasExpName || !w.hasObsName || !w.hasCount) return psSyntaxError;
            return push(w, psEmpiricalData) ? psEmpiricalDataLines : psSyntaxError;
        }
        return psSyntaxError;
    }
    case psEmpiricalDataLines: {
        // dataBlock reads through the closing brace itself, so only its failure matters here and
        // the pushed state is popped.
        int next = dataBlock(w);
        if (next == psSyntaxError) return next;
        return pop(w);
    }
    case psUIState: {
        std::string t = parseGetToken();
        if (t == "}") return pop(w);
        if (t == "experimentUI") {
            if (parseGetToken() != "{") return psSyntaxError;
            // Each block must name its experiment before any experiment setting, so the previous
            // choice is dropped.
            w.exp = nullptr;
            return push(w, psUIState) ? psUIStateExperiment : psSyntaxError;
        }
        return t.empty() ? psSyntaxError : uiKey(w, t, psUIState);
    }
    case psUIStateExperiment: {
        std::string t = parseGetToken();
        if (t == "}") return pop(w);
        if (t == "exp") {
            std::string v;
            if (!keyString(v)) return psSyntaxError;
            // The first "exp" of a block decides; a further one is read but changes nothing.
            if (!w.exp && !(w.exp = findExperiment(v))) return psSyntaxError;
            return state;
        }
        if (t.empty() || !w.exp) return psSyntaxError;
        return uiKey(w, t, state);
    }
    case psDuvAvoviData: {
        std::string t = parseGetToken();
        if (t == "}") return pop(w);
        // Ends the whole read successfully; whatever follows in the text is not looked at.
        if (t == "count") return psDone;
        std::string v;
        if (t != "dataOffset" || !keyToken(v)) return psSyntaxError;
        // The rest of the offset's line is not needed.
        parseSkipLine();
        duvAvoviRecord(v);
        return state;
    }
    default: return psSyntaxError;
    }
}

// The results of a read stay available until the next one starts, and are released here.
void resetGlobals() {
    parseModel1.clear();
    for (KinExperiment* e : parseExperiments1) delete e;
    parseExperiments1.clear();
    parseErrorStr.clear();
    parseLineNum = 0;
}

}  // namespace

// Reads text from startState into system and returns 1, or 0 with the reasons in parseErrorStr.
// The text itself is copied and not changed.
int parse(char* text, KineticSystem& system, ZHashTable& projectOptions, int startState) {
    resetGlobals();
    parseText = stripComments(text ? text : "");
    // Bare reactions come without braces, so the closing one is added and the machine starts just
    // inside the block.
    if (startState == psReactionsStartStandalone) {
        parseText += "}\n";
        startState = psReactionsSetup;
    }
    parsePtr = parseTokenStart = 0;
    parseToken.clear();
    ParseWork w;
    w.options = &projectOptions;
    // buildModel ends by popping a state, and with no model block around it this entry makes that
    // psDone.
    if (startState == psReactionsSetup) w.stack.push_back(psDone);
    // Each step consumes text or moves to a state that does; the bound only guards that.
    size_t steps = 0, bound = 8 * parseText.size() + 64;
    int state = startState;
    while (state != psDone && state != psSyntaxError) {
        // A text of 100 characters is allowed 864 steps; a machine that stops consuming text ends
        // as a syntax error.
        if (++steps > bound) {
            state = psSyntaxError;
            break;
        }
        state = step(w, state);
    }
    // Header values of a data block never closed mean the block was lost.
    if (state == psDone && (w.hasExpName || w.hasObsName || w.hasCount)) state = psSyntaxError;
    // This must come before the text is released, because the line number is counted in it.
    if (state == psSyntaxError) parseError("Syntax error\n");
    parseText.clear();
    parseText.shrink_to_fit();
    if (state != psDone) return 0;
    // A conversion failure has already added its own message.
    if (!initKineticSystemFromModelAndExperiments(system, parseModel1, parseExperiments1)) return 0;
    return 1;
}

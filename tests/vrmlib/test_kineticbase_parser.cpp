/*
 * Checks how a mechanism text becomes reagents and reactions in a KineticSystem. Parses go through
 * reactionsAddByFullText, which gives 1 for a complete mechanism, 0 for one without a reaction or
 * with an unfinished step, and -1 for a refused one. Small helpers then copy the system's names,
 * reaction texts, labels and stored view entries into standard types for comparison. A step adds a
 * forward and a reverse reaction, and the unlabeled mirrors of labeled reactions follow after all
 * written steps. The rate tests at the end build on that order: parse first, then add one rate per
 * reaction, then run the group update.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kineticbase.h"

namespace {

// Names come out in the order the parser first met them, so comparing with a list also checks the
// reagent indexes.
std::vector<std::string> reagentNames(KineticSystem& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.reagentCount(); i++) out.push_back(s.reagents.vec[i]);
    return out;
}

// Flag 0 asks for the text without blanks, "A+B=C"; flag 1 gives "A + B = C". Each result is
// copied into a std::string before the next call.
std::vector<std::string> reactionTexts(KineticSystem& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.reactionCount(); i++) out.push_back(s.reactionGetString(i, 0));
    return out;
}

// A mirror holds the index of the labeled reaction it copies, other reactions hold -1. "E + S^ =
// ES^" gives -1, -1, 0, 1: reaction 2 mirrors 0 and reaction 3 mirrors 1.
std::vector<int> labels(KineticSystem& s) {
    std::vector<int> out;
    for (int i = 0; i < s.reactionCount(); i++) out.push_back(s.reactions[(size_t)i].labeled);
    return out;
}

// The null default makes a missing key come back as "<absent>", which differs from a key stored
// with an empty text.
std::string stored(KineticSystem& s, const char* key) {
    char buf[4096];
    int len = (int)sizeof buf;
    char* text = s.viewInfo.getS(key, nullptr, buf, &len);
    if (!text) return "<absent>";
    buf[sizeof buf - 1] = 0;
    return text;
}

// One text with the full state expected after parsing it into a new system. Reagents and reactions
// are listed for failing texts too, because what was read before the stop remains: "A + B + C = D"
// gives -1 but leaves A and B.
struct ParseCase {
    const char* text;
    int result;
    std::vector<std::string> reagents;
    std::vector<std::string> reactions;  // unspaced texts in reaction order
    std::vector<int> labeled;            // empty: every reaction unlabeled
    const char* reactionText;            // "<absent>" when no complete parse stored one
    int count;                           // preprocessedLinkedReactionCount, -1 absent
    int stride;                          // preprocessedLinkedReactionStride, -1 absent
};

// Every example and edge case of the mechanism grammar and its shorthands.
const std::vector<ParseCase> kCases = {
    {"", 0, {}, {}, {}, "<absent>", -1, -1},
    {"   \n\t ", 0, {}, {}, {}, "<absent>", -1, -1},
    {"A\nB + C", 0, {"A", "B", "C"}, {}, {}, "<absent>", -1, -1},
    {"A + B = C", 1, {"A", "B", "C"}, {"A+B=C", "C=A+B"}, {}, "A + B = C", -1, -1},
    {"AB = A + B", 1, {"AB", "A", "B"}, {"AB=A+B", "A+B=AB"}, {}, "AB = A + B", -1, -1},
    {"  A+B=C\n", 1, {"A", "B", "C"}, {"A+B=C", "C=A+B"}, {}, "A + B = C\n", -1, -1},
    {"A =", 0, {"A"}, {}, {}, "<absent>", -1, -1},
    {"A = ", 0, {"A"}, {}, {}, "<absent>", -1, -1},
    {"A + ", 0, {"A"}, {}, {}, "<absent>", -1, -1},
    {"A + B + C = D", -1, {"A", "B"}, {}, {}, "<absent>", -1, -1},
    {"A = B + C + D", -1, {"A", "B", "C"}, {}, {}, "<absent>", -1, -1},
    {"2A = B", -1, {}, {}, {}, "<absent>", -1, -1},
    {"A = log", -1, {"A"}, {}, {}, "<absent>", -1, -1},
    {"DERIV + A = B", -1, {}, {}, {}, "<absent>", -1, -1},
    {"A = B}", -1, {"A", "B"}, {}, {}, "<absent>", -1, -1},
    {"A = B = C", 1, {"A", "B", "C"}, {"A=B", "B=A", "B=C", "C=B"}, {}, "A = B = C", -1, -1},
    {"E + S = ES = EP = E + P", 1, {"E", "S", "ES", "EP", "P"},
     {"E+S=ES", "ES=E+S", "ES=EP", "EP=ES", "EP=E+P", "E+P=EP"}, {},
     "E + S = ES = EP = E + P", -1, -1},
    {"A = B\n\n\nC = D", 1, {"A", "B", "C", "D"}, {"A=B", "B=A", "C=D", "D=C"}, {},
     "A = B\nC = D", -1, -1},
    // A blank before the line end keeps the step together; a line end right after
    // "=" wins the operator run and ends the step.
    {"A = \nB", 1, {"A", "B"}, {"A=B", "B=A"}, {}, "A = B", -1, -1},
    {"A =\nB", 0, {"A", "B"}, {}, {}, "<absent>", -1, -1},
    {"A = B\nC =\nD", 0, {"A", "B", "C", "D"}, {"A=B", "B=A"}, {}, "<absent>", -1, -1},
    {"A = B\nC\n", 1, {"A", "B", "C"}, {"A=B", "B=A"}, {}, "A = B\nC\n", -1, -1},
    // A species line that ends the text leaves the step open.
    {"A = B\nC", 0, {"A", "B", "C"}, {"A=B", "B=A"}, {}, "<absent>", -1, -1},
    {"a.b_c~$#:?!'\" = x", 1, {"a.b_c~$#:?!'\"", "x"}, {"a.b_c~$#:?!'\"=x", "x=a.b_c~$#:?!'\""}, {},
     "a.b_c~$#:?!'\" = x", -1, -1},
    // Chain shorthand.
    {"{A=B}3", 1, {"A", "B", "B1", "B2"}, {"A=B", "B=A", "B=B1", "B1=B", "B1=B2", "B2=B1"}, {},
     "A = B = B1 = B2", 3, 1},
    {"{ A = B }1", 1, {"A", "B"}, {"A=B", "B=A"}, {}, "A = B", 1, 1},
    {"{A=B}0", 1, {"A", "B"}, {"A=B", "B=A"}, {}, "A = B", 0, 1},
    {"{A=B}1001", -1, {}, {}, {}, "<absent>", -1, -1},
    {"{A=B}99999999999999999999", -1, {}, {}, {}, "<absent>", -1, -1},
    {"X = Y\n{A=B}2\nC = D", 1, {"X", "Y", "A", "B", "B1", "C", "D"},
     {"X=Y", "Y=X", "A=B", "B=A", "B=B1", "B1=B", "C=D", "D=C"}, {},
     "X = Y\nA = B = B1\nC = D", 2, 1},
    // Repetition shorthand, short and long forms.
    {"{E(i) + S = E(i+1)}2", 1, {"E1", "S", "E2", "E3"},
     {"E1+S=E2", "E2=E1+S", "E2+S=E3", "E3=E2+S"}, {}, "E1 + S = E2\nE2 + S = E3", 2, 1},
    {"{E(i) + S = E(i+1)}(i=1,3)", 1, {"E1", "S", "E2", "E3", "E4"},
     {"E1+S=E2", "E2=E1+S", "E2+S=E3", "E3=E2+S", "E3+S=E4", "E4=E3+S"}, {},
     "E1 + S = E2\nE2 + S = E3\nE3 + S = E4", 3, 1},
    {"{A(i) = B(i) = A(i+1)}(i=4,5)", 1, {"A4", "B4", "A5", "B5", "A6"},
     {"A4=B4", "B4=A4", "B4=A5", "A5=B4", "A5=B5", "B5=A5", "B5=A6", "A6=B5"}, {},
     "A4 = B4 = A5\nA5 = B5 = A6", 2, 2},
    {"{E(i) + S = F}2", -1, {}, {}, {}, "<absent>", -1, -1},
    {"{E(i) + S = E(i+1)}(i=3,1)", -1, {}, {}, {}, "<absent>", -1, -1},
    {"{E(i) + S = E(i+1)}(i=1,1002)", -1, {}, {}, {}, "<absent>", -1, -1},
    // Without blanks the chain shorthand takes it: E(i)=E(i+1)=E(i+1)1 stops at "(".
    {"{E(i)=E(i+1)}2", -1, {"E"}, {}, {}, "<absent>", 2, 1},
    // Labeled species and their unlabeled mirrors.
    {"E + S^ = ES^", 1, {"E", "S^", "ES^", "S", "ES"},
     {"E+S^=ES^", "ES^=E+S^", "E+S=ES", "ES=E+S"}, {-1, -1, 0, 1}, "E + S^ = ES^", -1, -1},
    {"A^ = B\nB = C", 1, {"A^", "B", "C", "A"},
     {"A^=B", "B=A^", "B=C", "C=B", "A=B", "B=A"}, {-1, -1, -1, -1, 0, 1}, "A^ = B\nB = C", -1, -1},
};

}  // namespace

// For an expanded shorthand, count is the number of repeats and stride the steps in each. "{A(i) =
// B(i) = A(i+1)}(i=4,5)" has count 2 and stride 2, so 4 steps and 8 reactions.
TEST(MechanismParser, EveryExampleAndEdgeCase) {
    for (const ParseCase& c : kCases) {
        // Rows share the same check lines, so a failure can be traced to its row only through this
        // text.
        SCOPED_TRACE(std::string("text: ") + c.text);
        KineticSystem s;
        EXPECT_EQ(s.reactionsAddByFullText(c.text), c.result);
        EXPECT_EQ(reagentNames(s), c.reagents);
        EXPECT_EQ(reactionTexts(s), c.reactions);
        std::vector<int> expectedLabels = c.labeled;
        // The short form in the table becomes one -1 per expected reaction, so a wrongly labeled
        // reaction still fails a row that lists no labels.
        if (expectedLabels.empty()) expectedLabels.assign(c.reactions.size(), -1);
        EXPECT_EQ(labels(s), expectedLabels);
        EXPECT_EQ(stored(s, "reactionText"), c.reactionText);
        // The default has to be -1 because 0 is a real count: "{A=B}0" stores 0 and still yields
        // the step A = B. The keys also outlive a refusal, as "{E(i)=E(i+1)}2" returns -1 with
        // count 2 and stride 1.
        EXPECT_EQ(s.viewInfo.getI("preprocessedLinkedReactionCount", -1), c.count);
        EXPECT_EQ(s.viewInfo.getI("preprocessedLinkedReactionStride", -1), c.stride);
        // The text as written is kept exactly when a shorthand was expanded.
        EXPECT_EQ(stored(s, "preprocessReactionsInputText"), c.count >= 0 ? c.text : "<absent>");
    }
}

// Steps count from 1 and reactions from 0, so step 2 owns reactions 2 (forward) and 3 (reverse).
// The three steps mix sides of one and two species, so unused second slots are compared as well.
TEST(MechanismParser, ForwardReactionOfStepNIsTwoNMinusTwo) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B\nC + D = E\nF = G + H"), 1);
    // Must stop the test on failure, since the loop below indexes up to reaction 5.
    ASSERT_EQ(s.reactionCount(), 6);
    for (int n = 1; n <= 3; n++) {
        const KineticSystem::Reaction& f = s.reactions[(size_t)(2 * n - 2)];
        const KineticSystem::Reaction& r = s.reactions[(size_t)(2 * n - 1)];
        // The reverse reaction swaps the sides but keeps the slot order: for C + D = E, the
        // forward in0 and in1 equal the reverse out0 and out1.
        EXPECT_EQ(f.in0, r.out0);
        EXPECT_EQ(f.in1, r.out1);
        EXPECT_EQ(f.out0, r.in0);
        EXPECT_EQ(f.out1, r.in1);
    }
}

TEST(MechanismParser, AppendsToExistingReagentsAndKeepsWhatWasReadBeforeAnError) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    // The second parse adds to the same system; the step before the error stays.
    EXPECT_EQ(s.reactionsAddByFullText("B = C\nC + D + E = F"), -1);
    // B is found again and not added twice. E and F are missing because the second line is refused
    // at its third species, before E is entered.
    EXPECT_EQ(reagentNames(s), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(reactionTexts(s), (std::vector<std::string>{"A=B", "B=A", "B=C", "C=B"}));
    // A failed parse leaves the text of the last successful one.
    EXPECT_EQ(stored(s, "reactionText"), "A = B");
}

TEST(MechanismParser, ANewParseReplacesThePreprocessingKeys) {
    KineticSystem s;
    // The shorthand stores count 3 and stride 1, so there are keys that could wrongly survive.
    ASSERT_EQ(s.reactionsAddByFullText("{A=B}3"), 1);
    s.clear();
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    // has() is asked instead of getI with a default, so a key left behind with whatever value
    // fails the test.
    EXPECT_FALSE(s.viewInfo.has("preprocessReactionsInputText"));
    EXPECT_FALSE(s.viewInfo.has("preprocessedLinkedReactionCount"));
    EXPECT_FALSE(s.viewInfo.has("preprocessedLinkedReactionStride"));
}

// Both expanders return a heap text that the caller releases with free(), or null when the text
// holds no shorthand of their kind. {A=B}3 means three steps: the first ends in B, and the added
// species are numbered from B1 to B2.
TEST(MechanismParser, ShorthandsExpandToTheGivenTexts) {
    KineticSystem s;
    char* chain = s.expandChainReaction("{A=B}3");
    // A null must end the test here, as the string comparison and free() below expect an
    // expansion.
    ASSERT_TRUE(chain);
    EXPECT_STREQ(chain, "A=B=B1=B2");
    free(chain);
    char* repeated = s.expandRepeatedReaction("{E(i) + S = E(i+1)}2");
    ASSERT_TRUE(repeated);
    EXPECT_STREQ(repeated, "E1 + S = E2\nE2 + S = E3");
    free(repeated);
    EXPECT_EQ(s.expandChainReaction("A = B"), nullptr);
    EXPECT_EQ(s.expandRepeatedReaction("A = B"), nullptr);
    // Only the last brace group of a text is expanded.
    char* last = s.expandChainReaction("{A=B}2\n{C=D}2");
    ASSERT_TRUE(last);
    // The earlier group is carried over as literal text, braces included.
    EXPECT_STREQ(last, "{A=B}2\nC=D=D1");
    free(last);
}

// Mechanism texts have no length limit: a long expansion and long names come through whole.
TEST(MechanismParser, LongTextsAndNamesAreNotCut) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("{E(i) + S = E(i+1)}(i=1,1000)"), 1);
    EXPECT_EQ(s.reactionCount(), 2000);
    // E1 to E1001 make 1001 reagents, because the last step also names E(i+1), and S is the one
    // more.
    EXPECT_EQ(s.reagentCount(), 1002);
    EXPECT_EQ(s.viewInfo.getI("preprocessedLinkedReactionCount"), 1000);
    // Reaction 1999 is the last one, the reverse of step 1000, so its sides appear swapped.
    EXPECT_STREQ(s.reactionGetString(1999, 1), "E1001 = E1000 + S");

    KineticSystem t;
    // At 5000 characters the name exceeds the buffer in stored(), so the checks below read the
    // reagent and the reaction text directly.
    std::string longName(5000, 'x');
    std::string text = "A + " + longName + " = C";
    ASSERT_EQ(t.reactionsAddByFullText(text.c_str()), 1);
    EXPECT_EQ(std::string(t.reagents.vec[1]), longName);
    // The input already has single blanks around "+" and "=", so the spaced form must equal it
    // character for character.
    EXPECT_EQ(std::string(t.reactionGetString(0, 1)), text);
}

// With a length, only that many characters are compared, and they must form a whole reserved word:
// "CONCA" with 4 matches CONC, with 5 it does not, and "l" with 1 is only the beginning of a word.
// Case counts, so "Log" is free.
TEST(MechanismParser, ReservedWordsAndSymbols) {
    for (const char* w : {"log", "ln", "pow", "exp", "VOLT", "TEMP", "PRES", "CONC", "SCONC", "DERIV"}) {
        EXPECT_EQ(KineticSystem::isReservedWord(w), 1) << w;
        EXPECT_EQ(KineticSystem::isReservedWord(w, (int)strlen(w)), 1) << w;
    }
    EXPECT_EQ(KineticSystem::isReservedWord("Log"), 0);
    EXPECT_EQ(KineticSystem::isReservedWord("CONC", 4), 1);
    EXPECT_EQ(KineticSystem::isReservedWord("CONCA", 5), 0);
    EXPECT_EQ(KineticSystem::isReservedWord("CONCA", 4), 1);
    EXPECT_EQ(KineticSystem::isReservedWord("l", 1), 0);

    char text[] = "2.5*A + ln(B) - scale_1a^2";
    std::vector<std::string> symbols;
    char* p = text;
    char* start = nullptr;
    char* end = nullptr;
    // start and end are set by the call, and end points at the last character of the symbol, not
    // past it. "2.5" spans offsets 0 to 2, so its length is end - start + 1 = 3 and the search
    // resumes at offset 3. Resuming at end would find the last character again.
    while (KineticSystem::findValidSymbol(p, start, end)) {
        symbols.push_back(std::string(start, (size_t)(end - start + 1)));
        p = end + 1;
    }
    // The call that finds nothing more resets start to null.
    EXPECT_EQ(start, nullptr);
    // The reserved word ln is passed over like the operators and parentheses, while "^2" stays
    // part of its symbol.
    EXPECT_EQ(symbols, (std::vector<std::string>{"2.5", "A", "B", "scale_1a^2"}));
}

// parseIsEmpty is static and takes no system: it tells whether anything but white space is left
// where this thread's latest parse stopped.
TEST(MechanismParser, ParseIsEmptyFollowsTheCursorOfThisThread) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B\n  "), 1);
    EXPECT_EQ(KineticSystem::parseIsEmpty(), 1);
    // The parse stops at the second "+", so text remains behind the cursor.
    ASSERT_EQ(s.reactionsAddByFullText("A = B + + C"), -1);
    EXPECT_EQ(KineticSystem::parseIsEmpty(), 0);
    // The cursor of a parsed expansion stays readable after the expansion is freed.
    ASSERT_EQ(s.reactionsAddByFullText("{A=B}3"), 1);
    EXPECT_EQ(KineticSystem::parseIsEmpty(), 1);
    // The refusal comes after the expanded lines, at "2X", which leaves the cursor inside the
    // expansion with text still unread.
    ASSERT_EQ(s.reactionsAddByFullText("{E(i) + S = E(i+1)}2\n2X"), -1);
    EXPECT_EQ(KineticSystem::parseIsEmpty(), 0);
}

// Texts saved with "\r\n" line ends read as with "\n".
TEST(MechanismParser, CarriageReturnLineEndsAreAccepted) {
    const char* pairs[][2] = {{"A + B = C\r\nC = D\r\n", "A + B = C\nC = D\n"},
                              {"A = \r\nB", "A = \nB"},
                              {"{A=B}2\r\nC = D", "{A=B}2\nC = D"}};
    // Each pair is parsed into two separate systems, and the "\n" form serves as the expected
    // result for the "\r\n" form.
    for (auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        KineticSystem crlf, lf;
        EXPECT_EQ(crlf.reactionsAddByFullText(p[0]), lf.reactionsAddByFullText(p[1]));
        EXPECT_EQ(reactionTexts(crlf), reactionTexts(lf));
        EXPECT_EQ(stored(crlf, "reactionText"), stored(lf, "reactionText"));
        // The comparisons above would also hold if both forms were refused alike; an empty error
        // rules that out.
        EXPECT_EQ(crlf.mechanismError, "");
    }
}

// A refused text says on which line and why, to the caller and in the trace log.
TEST(MechanismParser, RefusalsNameTheLineAndTheReason) {
    struct Case {
        const char* text;
        int result;
        const char* why;
    };
    const Case cases[] = {
        {"A = B\n2A = C", -1, "line 2: expected a species name at \"2A = C\""},
        {"A = B\nC = log", -1, "line 2: a reserved word is no species name at \"log\""},
        {"A + B + C = D", -1, "line 1: a side holds at most two species at \"C = D\""},
        {"A = B\n\nC = D}", -1, "line 3: expected \"+\", \"=\" or a line end"},
        {"A = B\r\nC = (D)", -1, "line 2: expected a species name at \"(D)\""},
        {"A = B\nC =", 0, "line 2: the step is unfinished"},
        {"A += E", -1, "line 1: \"+=\" is no operator; a step joins species with \"+\" and \"=\" at \"+= E\""},
        {"A = B\nC == D", -1, "line 2: \"==\" is no operator; a step joins species with \"+\" and \"=\" at \"== D\""},
        {"", 0, "line 1: the mechanism has no reaction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KineticSystem s;
        EXPECT_EQ(s.reactionsAddByFullText(c.text), c.result);
        EXPECT_EQ(s.mechanismError, c.why);
    }
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    EXPECT_EQ(s.mechanismError, "");
}

// A worker may load a system while the main thread parses an edited mechanism.
TEST(MechanismParser, ParsesOnSeveralThreadsDoNotMeet) {
    // The four texts cover a plain chain, both shorthands and labeled species.
    const char* texts[] = {"E + S = ES = EP = E + P", "{A=B}40", "{E(i) + S = E(i+1)}(i=1,30)",
                           "X^ + Y = XY^\nXY^ = Z"};
    std::vector<std::string> expected;
    for (const char* t : texts) {
        KineticSystem s;
        EXPECT_EQ(s.reactionsAddByFullText(t), 1);
        // The reaction count is joined to the text because mirror reactions do not show up in
        // reactionText.
        expected.push_back(stored(s, "reactionText") + "|" + std::to_string(s.reactionCount()));
    }
    // One slot per thread, so no two threads write the same element and no lock is needed.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++) {
        // k is captured by value since the loop goes on changing it. The rest is taken by
        // reference and stays alive until the joins below.
        threads.emplace_back([&, k] {
            for (int round = 0; round < 150; round++) {
                // A new system each round leaves only state shared between systems as a way for
                // the threads to disturb each other.
                KineticSystem s;
                int r = s.reactionsAddByFullText(texts[k]);
                std::string got = stored(s, "reactionText") + "|" + std::to_string(s.reactionCount());
                if (r != 1 || got != expected[(size_t)k]) failures[(size_t)k]++;
            }
        });
    }
    // The joins must come before failures is read, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

namespace {

// Rate records as the parameter table holds them: one per reaction, in reaction order.
void addRates(KineticSystem& s, std::vector<std::pair<double, int>> valueAndGroup) {
    // Old records go first, so the table holds exactly the given rates and the record index equals
    // the reaction index.
    s.paramInfo.clear();
    for (size_t i = 0; i < valueAndGroup.size(); i++) {
        KineticParameterInfo p = {};
        p.type = KineticParameterInfo::PI_REACTION_RATE;
        p.experiment = -1;
        p.reagent = -1;
        p.mixstep = 0;
        p.reaction = (int)i;
        p.value = valueAndGroup[i].first;
        p.group = valueAndGroup[i].second;
        s.paramInfo.add(p);
    }
}

}  // namespace

// Reactions 2 and 3 mirror 0 and 1, so rate 2 must take value and group from rate 0, and rate 3
// from rate 1. With group 5 on the forward rate, 5 is kept, the reverse rate with group 0 gets the
// first free number 100, and the mirrors repeat this: 5, 100, 5, 100. Group 150 is not below 100
// and is numbered anew.
TEST(MechanismParser, MirrorsShareValueAndGroupWithTheirLabeledReaction) {
    struct Case {
        int labeledGroup;           // group of the labeled forward rate
        std::vector<int> expected;  // groups of the four rates afterwards
    };
    // User groups (and any group below 100) are kept; others are numbered from 100 up.
    const Case cases[] = {
        {0, {100, 101, 100, 101}},
        {5, {5, 100, 5, 100}},
        {40, {40, 100, 40, 100}},
        {150, {100, 101, 100, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labeledGroup);
        KineticSystem s;
        ASSERT_EQ(s.reactionsAddByFullText("E + S^ = ES^"), 1);
        // The mirrors start at 1.0, unlike their partners' 10.0 and 2.0, so the copied values can
        // be told apart.
        addRates(s, {{10.0, c.labeledGroup}, {2.0, 0}, {1.0, 0}, {1.0, 0}});
        // Returns 1 when it had to change a rate and 0 when nothing was left to do.
        EXPECT_EQ(s.updateGroupAndRateValueForUnlabeledPairings(), 1);
        std::vector<int> groups;
        for (auto& p : s.paramInfo) groups.push_back(p.group);
        EXPECT_EQ(groups, c.expected);
        EXPECT_EQ(s.paramInfo[2].value, 10.0);
        EXPECT_EQ(s.paramInfo[3].value, 2.0);
        // A second pass finds everything in place.
        EXPECT_EQ(s.updateGroupAndRateValueForUnlabeledPairings(), 0);
    }
}

TEST(MechanismParserDeathTest, RateCountMustMatchTheReactions) {
    // This style runs the test program anew for the child process, rather than going on in a
    // forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("E + S^ = ES^"), 1);
    // Two rates for the four reactions, mirrors included, break the one-per-reaction rule.
    addRates(s, {{1.0, 0}, {1.0, 0}});
    // The text is a regular expression matched against the child's error output, so the
    // parentheses are escaped to be taken literally.
    EXPECT_DEATH(s.updateGroupAndRateValueForUnlabeledPairings(), "assert failed: 'count == reactionCount\\(\\)'");
}

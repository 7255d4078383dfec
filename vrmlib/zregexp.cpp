/*
 * Compiles a pattern once, runs it over texts and reads the captures back. The constructor fixes
 * numGroups and allocates the offset slots; test stores its own copy of the text and fills the
 * slots; the getters go through groupSpan, which turns a slot into a start and length within that
 * copy.
 */
#include "zregexp.h"
#include "tbutil_text.h"

#include "zplatform.h"
#include "ztrace.h"

#include <pcre2posix.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

thread_local char ZRegExp::buffs[ZRegExp::kBuffCount][ZRegExp::kBuffSize];
thread_local int ZRegExp::buffCycle = 0;

namespace {

// Counts each '(' even when it is escaped or not capturing, so the result may be too large but not
// too small: "(a)(?:b)" gives 3, where slot 0 is the whole match.
int countGroupSlots(const char* pattern) {
    int n = 1;
    for (const char* p = pattern; *p; p++) {
        if (*p == '(') n++;
    }
    return n;
}

regmatch_t* slots(const ZRegExp* re) {
    return static_cast<regmatch_t*>(re->matchArray);
}

// A failed test must not leave offsets of an older, possibly longer text behind:
// the getters would read past the end of the new one.
void clearSlots(ZRegExp* re) {
    regmatch_t* m = slots(re);
    for (int i = 0; i < re->numGroups; i++) {
        m[i].rm_so = -1;
        m[i].rm_eo = -1;
    }
}

// The group's offsets when it took part in the last match, else 0.
int groupSpan(const ZRegExp* re, int i, int* start, int* len) {
    zassert(i >= 0 && i < re->numGroups);
    if (!re->matchArray || !re->lastText) return 0;
    const regmatch_t& m = slots(re)[i];
    if (m.rm_so < 0 || m.rm_eo < m.rm_so) return 0;
    *start = m.rm_so;
    *len = m.rm_eo - m.rm_so;
    return 1;
}

}  // namespace

ZRegExp::ZRegExp(const char* pattern) {
    zassert(pattern);
    numGroups = countGroupSlots(pattern);
    matchArray = nullptr;
    lastText = nullptr;
    regex_t* re = static_cast<regex_t*>(calloc(1, sizeof(regex_t)));
    compiled = re;
    compileError = regcomp(re, pattern, 0);
    if (compileError == 0) {
        matchArray = malloc(sizeof(regmatch_t) * numGroups);
        clearSlots(this);
    } else {
        // Reported once here; every later test just answers no match.
        char why[256];
        regerror(compileError, re, why, sizeof why);
        size_t n = strlen(why);
        while (n > 0 && why[n - 1] == ' ') why[--n] = 0;
        trace("regular expression \"%s\" does not compile: %s\n", pattern, why);
    }
}

ZRegExp::~ZRegExp() {
    // regfree may only be given a pattern that regcomp accepted; the record itself is this
    // object's calloc block either way.
    if (compileError == 0) regfree(static_cast<regex_t*>(compiled));
    free(compiled);
    free(matchArray);
    free(lastText);
}

int ZRegExp::test(const char* text) {
    if (compileError != 0 || !text) return 0;
    free(lastText);
    // The offsets index this copy, so the getters keep working after the caller's text changes or
    // is freed.
    lastText = strdup(text);
    int rc = regexec(static_cast<regex_t*>(compiled), lastText, numGroups, slots(this), 0);
    if (rc != 0) {
        clearSlots(this);
        return 0;
    }
    return 1;
}

char* ZRegExp::get(int i) {
    buffCycle = (buffCycle + 1) % kBuffCount;
    return get(i, buffs[buffCycle], kBuffSize);
}

char* ZRegExp::get(int i, char* buffer, int size) {
    zassert(buffer && size > 0);
    int start = 0, len = 0;
    if (!groupSpan(this, i, &start, &len)) len = 0;
    if (len > size - 1) len = size - 1;
    memcpy(buffer, lastText ? lastText + start : "", len);
    buffer[len] = 0;
    return buffer;
}

// Goes through get(i), so it uses up one rotating buffer; a group that is absent or does not start
// with a number gives 0.
int ZRegExp::getI(int i) {
    return (int)strtol(get(i), nullptr, 10);
}

float ZRegExp::getF(int i) {
    return (float)decimalValue(get(i));
}

double ZRegExp::getD(int i) {
    return decimalValue(get(i));
}

// Tells an absent group (-1) from one that matched empty text; getLen reports 0 for both.
int ZRegExp::getPos(int i) {
    int start = 0, len = 0;
    return groupSpan(this, i, &start, &len) ? start : -1;
}

int ZRegExp::getLen(int i) {
    int start = 0, len = 0;
    return groupSpan(this, i, &start, &len) ? len : 0;
}

char* ZRegExp::getDup(int i) {
    int start = 0, len = 0;
    // Duplicates the empty string so that the caller can free the result in either case.
    if (!groupSpan(this, i, &start, &len)) return strdup("");
    return strndup(lastText + start, len);
}

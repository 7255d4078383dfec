// zui_layoutfile.cpp: the ".zui" interpreter. Each line is tested against a
// fixed list of patterns in a fixed order: block comments, placeholders,
// multi-line text, comments, commands, property groups, then declarations and
// property lines; a line ending in a brace opens or closes a widget's body.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zmsg.h"
#include "zplatform.h"
#include "zregexp.h"
#include "zstr.h"
#include "ztrace.h"
#include "zui.h"

// Calls the handler behind assert directly, so the checks that use it stay in force even in a
// build that defines NDEBUG.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

ZUIFontLoader zuiFontLoader = nullptr;

namespace {

const int STACK_SIZE = 20;            // the 20th level is one too many
// Bounds two separate things: includes open at once within one execution, and executions nested
// inside one another.
const int INCLUDE_DEPTH = 32;
// A placeholder value that leads back to itself would be substituted forever.
const int MAX_SUBSTITUTIONS = 1000;
// Tested before each replacement, since a value that holds its own name twice would double the
// line long before the count of substitutions ran out.
const size_t MAX_SUBSTITUTED_LINE = 1 << 20;

// The fourteen patterns, compiled on the first execution and kept.
struct Patterns {
    // The match position stays in the pattern object, and nested executions share these objects.
    // The groups of a match must therefore be copied out before anything else can test the same
    // pattern.
    ZRegExp refParen{"\\$\\((\\w+)\\)"};
    ZRegExp ref{"\\$(\\w+)"};
    ZRegExp command{"^\\s*!\\s*(\\S+)\\s*([^\\n\\r\\t]*)"};
    ZRegExp hashComment{"^\\s*#"};
    ZRegExp slashComment{"^\\s*//"};
    ZRegExp commentOpen{"^\\s*/\\*"};
    ZRegExp commentClose{"^\\s*\\*/"};
    // ": box = ZUIPanel {" gives "box" and "ZUIPanel". The class part excludes braces, so ": box
    // {" leaves group 2 unmatched, and declare takes that as a widget to continue.
    ZRegExp declaration{"^\\s*:\\s*([^ \\t\\r\\n=]*)\\s*=?\\s*([^\\s{}]+)?"};
    ZRegExp quotedProperty{"^\\s*'([\\+\\*]?[^']+)'\\s*=\\s*([^\\n\\r\\t]*)"};
    ZRegExp property{"^\\s*([\\+\\*]?\\S+)\\s*=\\s*([^\\n\\r\\t]*)"};
    ZRegExp groupDefinition{"^\\s*@(\\S+)\\s*="};
    ZRegExp groupUse{"^\\s*@(\\S+)\\s*$"};
    ZRegExp close{"}\\s*$"};
    ZRegExp open{"{\\s*$"};
};

Patterns& patterns() {
    static Patterns p;
    return p;
}

// Group i of the last match of re over text, at any length.
std::string group(ZRegExp& re, const char* text, int i) {
    int pos = re.getPos(i);
    // A negative position means the group took no part in the match; callers see that as an empty
    // string.
    if (pos < 0) return "";
    return std::string(text + pos, re.getLen(i));
}

int sameWord(const std::string& a, const char* b) { return !strcasecmp(a.c_str(), b); }

// One file's lines and the line to go on with.
struct ZuiFrame {
    std::vector<std::string> lines;
    // Advanced before the line runs, so while a line is interpreted this index equals its number
    // counted from 1, which is what where() prints.
    size_t next;
    std::string file;
};

// State of one execution; an included file shares it, an executed one has its own.
struct ZuiExec {
    // Not owned, and may be null. An "execute" command passes the same table on to the execution
    // it starts.
    ZHashTable* vars;
    // Widgets whose bodies are open, the innermost at stackTop - 1. Slots from stackTop upward
    // hold nothing meaningful.
    ZUI* stack[STACK_SIZE];
    int stackTop = 0;
    // The widget or group collector named last. The next line ending in an open brace pushes it,
    // so that brace may stand on the declaration's line or on a later one.
    ZUI* current = nullptr;
    ZUI* collector = nullptr;
    // Owns the collectors until the execution ends. The vector holds pointers, so the raw
    // addresses in stack, current and collector stay valid when it grows.
    std::vector<std::unique_ptr<ZUI>> collectors;
    // Not empty from a group's definition until braces() meets a closing line, which stores the
    // collected entries under this name.
    std::string pendingGroup;
    std::map<std::string, std::unique_ptr<ZHashTable>> groups;
    int inComment = 0;
    int multiline = 0;
    int multilineTrim = 0;
    std::string multilineKey;
    std::string multilineBuffer;
    std::vector<ZuiFrame> frames;

    explicit ZuiExec(ZHashTable* v) : vars(v) {}
    int isCollector(ZUI* z) const {
        for (const auto& c : collectors) {
            if (c.get() == z) return 1;
        }
        return 0;
    }
    // Needs an open body: a property, a group use, "sendMsgToThis" or the end of a multi-line text
    // outside one fails here.
    ZUI* innermost() {
        if (!(stackTop > 0)) zuiFail("stackTop > 0");
        return stack[stackTop - 1];
    }
    // The result points into a buffer kept per thread and holds until the next call on that
    // thread. At least one frame must be present.
    const char* where() {
        static thread_local std::string s;
        const ZuiFrame& f = frames.back();
        s = f.file + " line " + std::to_string(f.next);
        return s.c_str();
    }
};

// Takes over the list and deletes it, so the caller must not use it afterwards. An entry without
// text becomes an empty line.
std::vector<std::string> linesOf(ZStr* list) {
    std::vector<std::string> out;
    for (ZStr* s = list; s; s = s->next) out.push_back(s->str ? s->str : "");
    zStrDelete(list);
    return out;
}

// ---------------------------------------------------------------------------
// Placeholders
// ---------------------------------------------------------------------------

// The value a reference stands for; 0 when it has none.
int placeholderValue(ZuiExec& ex, const std::string& name, std::string& value) {
    // The depth counts back from the top of the stack: with two bodies open, "parent" is stack[0]
    // and "gparent" has no value. These three words never reach the variable table, so a variable
    // of the same name is not seen.
    int depth = sameWord(name, "this") ? 1 : sameWord(name, "parent") ? 2
                : sameWord(name, "gparent")                          ? 3
                                                                      : 0;
    if (depth) {
        if (ex.stackTop < depth) return 0;
        ZUI* z = ex.stack[ex.stackTop - depth];
        if (!z->name) return 0;
        value = z->name;
        return 1;
    }
    const char* v = ex.vars ? ex.vars->getS(name.c_str()) : nullptr;
    if (!v) return 0;
    value = v;
    return 1;
}

// Replaces the leftmost reference of re's form that has a value; 0 when none has.
int substituteOnce(ZuiExec& ex, ZRegExp& re, std::string& line) {
    // A reference without a value is left in place and the search resumes one character after its
    // start. In "$a $b" with only b set, to 5, the first match at 0 fails, the next is found at 1
    // + 2 = 3, and the line becomes "$a 5".
    for (size_t from = 0; from < line.size();) {
        const char* text = line.c_str() + from;
        if (!re.test(text)) return 0;
        std::string value;
        size_t at = from + re.getPos(0);
        if (placeholderValue(ex, group(re, text, 1), value)) {
            line.replace(at, re.getLen(0), value);
            return 1;
        }
        from = at + 1;
    }
    return 0;
}

// Searches again from the start of the line after each replacement, so values may hold references
// themselves: with a = "$(b)1" and b = "2", "$a" becomes "$(b)1" and then "21". The form in
// parentheses goes first; it lets a name end directly before another word character.
void substitute(ZuiExec& ex, std::string& line) {
    if (line.find('$') == std::string::npos) return;
    Patterns& p = patterns();
    for (int n = 0;; n++) {
        if (n == MAX_SUBSTITUTIONS || line.size() > MAX_SUBSTITUTED_LINE) {
            trace("ERROR: %s: placeholders still unresolved after %d substitutions (a value "
                  "refers to itself?); the line is used as it stands\n",
                  ex.where(), n);
            return;
        }
        if (!substituteOnce(ex, p.refParen, line) && !substituteOnce(ex, p.ref, line)) return;
    }
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void storeMultiline(ZuiExec& ex) {
    std::string key = ex.multilineKey, text = ex.multilineBuffer;
    // The text goes to the widget whose body is innermost when the block ends, under the key given
    // when it began.
    ex.innermost()->putS(key.c_str(), text.c_str());
    ex.multiline = 0;
}

void appendMultiline(ZuiExec& ex, const std::string& line) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    char* t = buf.data();
    // Trimming comes before decoding, so blanks and line ends written as escapes at either end of
    // the line survive it.
    if (ex.multilineTrim) {
        zStrStripWhitespaceFrontAndBack(t);
    }
    ZUI::zuiEscapeDecode(t);
    ex.multilineBuffer += t;
    size_t n = strlen(t);
    // Lines are joined by a space unless the decoded text ends in a line break: "one" followed by
    // "two\n" gives "one two" and a break. An empty line adds one space.
    if (!n || (t[n - 1] != '\n' && t[n - 1] != '\r')) ex.multilineBuffer += ' ';
}

// Parses message text into a fresh table; the caller owns it.
ZHashTable* parsed(const std::string& text) {
    ZHashTable* t = new ZHashTable(64);
    zStrHashSplit(text.c_str(), t);
    return t;
}

// The base is chosen by hand because strtoul's automatic choice would read a leading zero as
// octal: here "010" is 10 and "0x10" is 16. Text without digits gives 0.
unsigned paletteValue(const char* text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return (unsigned)strtoul(text, 0, 16);
    return (unsigned)strtoul(text, 0, 10);
}

void includeFile(ZuiExec& ex, const std::string& path) {
    // The outermost file is not an include.
    if ((int)ex.frames.size() - 1 >= INCLUDE_DEPTH) {
        trace("ERROR: %s: includes nested deeper than %d; '%s' not included\n", ex.where(),
              INCLUDE_DEPTH, path.c_str());
        return;
    }
    ZStr* lines = zStrReadFile(path.c_str());
    if (!lines) return;
    // runFile reads from the last frame, so the included lines run before the rest of this file
    // and see the same open bodies and groups. The push may move the frames, so no reference to
    // one may be used after it.
    ex.frames.push_back(ZuiFrame{linesOf(lines), 0, path});
}

// Runs one command line; 1 when it was an include (whose braces are not tested).
int runCommand(ZuiExec& ex, const std::string& word, const std::string& arg) {
    if (sameWord(word, "delete")) {
        if (ZUI* z = ZUI::zuiFindByName(arg.c_str())) z->die();
        ZUI::zuiGarbageCollect();
    } else if (sameWord(word, "endfile")) {
        ZuiFrame& f = ex.frames.back();
        // Ends the innermost frame alone; a file that included this one goes on after its include
        // line.
        f.next = f.lines.size();
    } else if (sameWord(word, "sendMsg")) {
        // The argument is passed as data, not as the format, so a percent sign in it is harmless.
        zMsgQueue("%s", arg.c_str());
    } else if (sameWord(word, "sendMsgToThis")) {
        ZUI* z = ex.innermost();
        zMsgQueue("%s toZUI='%s'", arg.c_str(), escapeQuotes(z->name ? z->name : "", 1));
    } else if (sameWord(word, "sendMsgNow")) {
        zMsgDispatchNow(parsed(arg));
    } else if (sameWord(word, "createfont")) {
        std::unique_ptr<ZHashTable> t(parsed(arg));
        if (!zuiFontLoader) {
            trace("%s: no font loader yet; font '%s' not loaded\n", ex.where(), t->getS("name", ""));
        } else {
            zuiFontLoader(t->getS("name", ""), t->getS("file", ""), t->getF("size", 0) * ZUI_SCALING);
        }
    } else if (sameWord(word, "execute")) {
        // Unlike an include, this runs to its end before the next line is read, with its own body
        // stack, groups and comment state; the variables are shared.
        ZUI::zuiExecuteFile(arg.c_str(), ex.vars);
    } else if (sameWord(word, "palette")) {
        std::unique_ptr<ZHashTable> t(parsed(arg));
        ZUI::colorPaletteHash.putU(t->getS("key", ""), paletteValue(t->getS("val", "")));
    } else if (sameWord(word, "multiline") || sameWord(word, "multilineIgnoreWhitespace")) {
        ex.multiline = 1;
        // From here until "endmultiline", interpret takes lines as text, other commands included.
        ex.multilineTrim = sameWord(word, "multilineIgnoreWhitespace");
        ex.multilineKey = arg;
        ex.multilineBuffer.clear();
    } else if (sameWord(word, "include")) {
        includeFile(ex, arg);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Groups, declarations and properties
// ---------------------------------------------------------------------------

void defineGroup(ZuiExec& ex, const std::string& name) {
    // Making the collector current lets a group's body open like a widget's: the next opening
    // brace pushes it, and storeProperty then recognises it on the stack.
    ex.pendingGroup = name;
    // Each group collects its own entries only.
    ex.collectors.emplace_back(new ZUI(ZUI::templateCopy));
    ex.collector = ex.collectors.back().get();
    ex.current = ex.collector;
}

// Entries go in through the widget's own putS, so keys backed by members take effect here. An
// unknown group name changes nothing.
void useGroup(ZuiExec& ex, const std::string& name) {
    ZUI* target = ex.innermost();
    auto it = ex.groups.find(name);
    if (it == ex.groups.end()) return;
    ZHashTable* g = it->second.get();
    for (int i = 0; i < g->size; i++) {
        // The loop runs over the table's slots, and one without a key is skipped.
        char* key = g->getKey(i);
        // The widget keeps its own name whatever the group holds.
        if (!key || !strcmp(key, "name")) continue;
        std::string k = key, v = g->getValS(i);
        target->putS(k.c_str(), v.c_str());
    }
}

void declare(ZuiExec& ex, const std::string& name, const std::string& cls) {
    ZUI* z;
    if (!cls.empty()) {
        z = ZUI::factory(name.c_str(), cls.c_str());
    } else {
        z = ZUI::zuiFindByName(name.c_str());
        if (!z) {
            trace("ERROR: %s: no widget named '%s' to continue\n", ex.where(), name.c_str());
            zuiFail("current");
        }
    }
    ex.current = z;
    // Applies to a continued widget as well as a new one: inside another widget's body it is
    // attached to that widget. At the outermost level no attachment is made here.
    if (ex.stackTop > 0 && !ex.isCollector(ex.stack[ex.stackTop - 1])) {
        z->attachTo(ex.stack[ex.stackTop - 1]);
    }
}

// Stores one property line's key and value (both already decoded and trimmed).
void storeProperty(ZuiExec& ex, const char* key, const char* value) {
    ZUI* target = ex.innermost();
    if (ex.isCollector(target)) {
        // Groups hold plain entries; member-backed keys reach a widget when the group is used.
        if (key[0] == '+') {
            target->ZHashTable::putS(key + 1, value);
            target->ZHashTable::putS((std::string("*") + (key + 1)).c_str(), value);
        } else {
            target->ZHashTable::putS(key, value);
        }
        return;
    }
    if (key[0] == '+') {
        target->putS(key + 1, value);
        target->putS((std::string("*") + (key + 1)).c_str(), value);
        return;
    }
    // The property is stored before the tree changes. If "parent" names no widget, or the widget
    // itself, the value stays stored and the widget stays where it was.
    target->putS(key, value);
    if (!strcmp(key, "parent")) {
        ZUI* p = ZUI::zuiFindByName(value);
        if (p && p != target) {
            target->detachFrom();
            target->attachTo(p);
        }
    }
}

void propertyLine(ZuiExec& ex, ZRegExp& re, const char* text, int quoted) {
    std::string k = group(re, text, 1), v = group(re, text, 2);
    std::vector<char> kb(k.begin(), k.end()), vb(v.begin(), v.end());
    kb.push_back(0);
    vb.push_back(0);
    // Decoding comes before trimming, so an escaped blank at the end of a value is trimmed too
    // unless quotes enclose it. Blanks go first and quotes second, which keeps the blanks inside
    // the quotes: "' a '" becomes " a ".
    ZUI::zuiEscapeDecode(vb.data());
    char* key = ZUI::zuiTrimQuotes(ZUI::zuiTrimChars(kb.data(), " \t"));
    char* value = ZUI::zuiTrimChars(vb.data(), " \t");
    value = quoted ? ZUI::zuiTrimChars(value, "'\"") : ZUI::zuiTrimQuotes(value);
    storeProperty(ex, key, value);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

void braces(ZuiExec& ex, const std::string& line) {
    Patterns& p = patterns();
    if (p.open.test(line.c_str())) {
        // Opening the 19th body is allowed, with stackTop at 18; the 20th fails.
        if (!(ex.stackTop < STACK_SIZE - 1)) {
            trace("ERROR: %s: widget bodies nested deeper than %d\n", ex.where(), STACK_SIZE - 1);
            zuiFail("stackTop < STACK_SIZE");
        }
        ex.stack[ex.stackTop++] = ex.current;
    } else if (p.close.test(line.c_str())) {
        if (!ex.pendingGroup.empty()) {
            ZHashTable* copy = new ZHashTable(64);
            // The entries are copied out because the group table outlives the body, while the
            // collector is popped below. A later definition of the same name replaces the earlier
            // table.
            copy->copyFrom(*ex.collector);
            ex.groups[ex.pendingGroup].reset(copy);
            ex.pendingGroup.clear();
        }
        if (!(ex.stackTop - 1 >= 0)) {
            trace("ERROR: %s: '}' without an open body\n", ex.where());
            zuiFail("stackTop >= 0");
        }
        ex.stack[--ex.stackTop] = nullptr;
    }
}

// One line, from the placeholders on; returns 0 when its braces are not to be tested.
int interpret(ZuiExec& ex, std::string& line) {
    Patterns& p = patterns();
    // The caller's string is changed, so braces() later tests the expanded line. The text pointer
    // must be taken after this step, since a replacement can move the characters.
    substitute(ex, line);
    const char* t = line.c_str();
    if (ex.multiline) {
        if (p.command.test(t) && sameWord(group(p.command, t, 1), "endmultiline")) {
            storeMultiline(ex);
        } else {
            appendMultiline(ex, line);
        }
        return 1;
    }
    if (p.commentOpen.test(t)) {
        ex.inComment = 1;
        return 1;
    }
    if (p.commentClose.test(t)) {
        ex.inComment = 0;
        return 1;
    }
    if (p.hashComment.test(t) || p.slashComment.test(t)) return 1;
    // The result is turned round: an include returns 1 from runCommand and so 0 here, which keeps
    // the brace test off its line.
    if (p.command.test(t)) return !runCommand(ex, group(p.command, t, 1), group(p.command, t, 2));
    if (p.groupDefinition.test(t)) {
        defineGroup(ex, group(p.groupDefinition, t, 1));
        return 1;
    }
    if (p.groupUse.test(t)) {
        useGroup(ex, group(p.groupUse, t, 1));
        return 1;
    }
    // Must come before the property patterns: ":box = ZUIPanel" would also match the plain one,
    // with ":box" as its key.
    if (p.declaration.test(t)) {
        declare(ex, group(p.declaration, t, 1), group(p.declaration, t, 2));
    } else if (p.quotedProperty.test(t)) {
        propertyLine(ex, p.quotedProperty, t, 1);
    } else if (p.property.test(t)) {
        propertyLine(ex, p.property, t, 0);
    }
    // A line that fits no pattern is no error; a brace alone on its line arrives here and takes
    // effect in braces().
    return 1;
}

// Works on its own copy, so substitution leaves the frame's stored lines as they were read.
void runLine(ZuiExec& ex, std::string line) {
    Patterns& p = patterns();
    if (ex.inComment) {
        // Only the comment's own open and close lines are seen inside it.
        int closes = p.commentClose.test(line.c_str());
        if (!closes && !p.commentOpen.test(line.c_str())) return;
        if (closes) ex.inComment = 0;
        braces(ex, line);
        return;
    }
    if (interpret(ex, line)) braces(ex, line);
}

void runFile(ZuiExec& ex) {
    while (!ex.frames.empty()) {
        ZuiFrame& f = ex.frames.back();
        if (f.next >= f.lines.size()) {
            ex.frames.pop_back();
            continue;
        }
        // The line is copied and the index advanced before it runs, because an include pushes a
        // frame and can invalidate f, and "endfile" sets the index itself.
        std::string line = f.lines[f.next++];
        runLine(ex, line);
    }
}

// Executions started from within an execution ("execute", a message dispatched at
// once) nest on the call stack; a file that executes itself must not exhaust it.
thread_local int executionDepth = 0;

void execute(std::vector<std::string> lines, const std::string& file, ZHashTable* vars) {
    // The outermost execution is not a nested one.
    if (executionDepth > INCLUDE_DEPTH) {
        trace("ERROR: executions nested deeper than %d; '%s' not executed\n", INCLUDE_DEPTH,
              file.c_str());
        return;
    }
    executionDepth++;
    ZuiExec ex(vars);
    ex.frames.push_back(ZuiFrame{std::move(lines), 0, file});
    runFile(ex);
    executionDepth--;
    // Asked for after each execution that ran, nested ones included.
    ZUI::layoutRequest();
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points and text helpers
// ---------------------------------------------------------------------------

int ZUI::zuiExecuteFile(const char* path, ZHashTable* vars) {
    ZStr* lines = zStrReadFile(path ? path : "");
    if (!lines) {
        trace("ERROR: failed to read .zui file '%s'\n", path ? path : "");
        return 0;
    }
    execute(linesOf(lines), path, vars);
    return 0;
}

void ZUI::zuiExecute(const char* text, ZHashTable* vars) {
    // The separator is a run of line breaks, so blank lines drop out, and line numbers in traces
    // count the lines that remain.
    zuiExecute(zStrSplit("\n+", text ? text : ""), vars);
}

// Consumes the list. "(text)" takes the place of a file name in traces.
void ZUI::zuiExecute(ZStr* lines, ZHashTable* vars) { execute(linesOf(lines), "(text)", vars); }

// Works in place and returns a pointer into the same buffer, so the caller must keep the original
// pointer to free it. The back is cut down to one character at the least, and the front loop takes
// that one too if it is in the set.
char* ZUI::zuiTrimChars(char* text, const char* set) {
    size_t n = strlen(text);
    while (n > 1 && strchr(set, text[n - 1])) text[--n] = 0;
    while (*text && strchr(set, *text)) text++;
    return text;
}

char* ZUI::zuiTrimQuotes(char* text) { return zuiTrimChars(text, "'\""); }

// Decodes in place: the text can shrink but not grow, so the write position never passes the read
// position.
void ZUI::zuiEscapeDecode(char* text) {
    char* out = text;
    for (char* p = text; *p; p++) {
        // A backslash at the very end has nothing to escape and is kept.
        if (*p != '\\' || !p[1]) {
            *out++ = *p;
            continue;
        }
        char c = p[1];
        // Zero marks an unknown escape, whose backslash and letter both stay. A doubled backslash
        // is consumed as a pair, so a following "n" remains a letter.
        char decoded = c == '\\' ? '\\' : c == 'n' ? '\n' : c == 's' ? ' ' : c == 't' ? '\t' : 0;
        if (decoded) {
            *out++ = decoded;
            p++;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
}

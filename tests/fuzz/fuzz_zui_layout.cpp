// The ".zui" layout text, interpreted into the global widget tree inside one root
// body; afterwards every widget, binding and queued message is freed so that each
// input starts from an empty tree.
//
// The layouts ship with the program, and their format ends the program on a
// structural fault (a '}' without a body, bodies nested too deep, continuing a
// widget that does not exist, a name declared twice). Such lines are left out
// before the run, so the fuzzer looks for faults the format does not declare; an
// unknown class goes through the factory's error trap, as the format allows.
// strcasestr is a GNU extension, declared with _GNU_SOURCE (on by default in C++).
#include <string.h>

#include <cctype>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "zregexp.h"
#include "zui.h"
#include "zui_free.h"

namespace {

// Layouts are small; a larger input only makes a slow run.
const size_t kMaxInput = 16384;
// The interpreter's body stack holds this many open bodies.
const int kDepthMax = 18;

bool hasWord(const std::string& line, const char* word) {
    return strcasestr(line.c_str(), word) != nullptr;
}

// Lines whose effect reaches beyond this text: other files (which could be device
// files that never end), messages handled at once, placeholders and comments (which
// change how later lines are read), re-parenting (which can make a cycle that the
// format does not guard against).
bool leftOut(const std::string& line) {
    for (const char* w : {"include", "execute", "sendMsgNow", "parent", "$", "/*", "*/"})
        if (hasWord(line, w)) return true;
    return false;
}

char lastVisible(const std::string& line) {
    size_t n = line.size();
    while (n > 0 && isspace((unsigned char)line[n - 1])) n--;
    return n ? line[n - 1] : 0;
}

// Keeps the lines that leave the body stack within bounds and declare new names only.
struct Screen {
    ZRegExp declaration{"^\\s*:\\s*([^ \\t\\r\\n=]*)\\s*=?\\s*([^\\s{}]+)?"};
    std::set<std::string> names{"fuzzroot"};
    int depth = 1;

    bool keeps(const std::string& line) {
        if (leftOut(line)) return false;
        if (declaration.test(line.c_str())) {
            std::string name = group(line, 1), cls = group(line, 2);
            if (cls.empty() || name.rfind("zui-", 0) == 0) return false;
            if (!name.empty() && !names.insert(name).second) return false;
        }
        char last = lastVisible(line);
        if (last == '{') {
            if (depth + 1 > kDepthMax) return false;
            depth++;
        } else if (last == '}') {
            if (depth - 1 < 1) return false;
            depth--;
        }
        return true;
    }
    std::string group(const std::string& line, int i) {
        int pos = declaration.getPos(i);
        return pos < 0 ? std::string() : line.substr((size_t)pos, (size_t)declaration.getLen(i));
    }
};

std::string screened(const std::string& text) {
    Screen screen;
    std::string out = ":fuzzroot = ZUI {\n";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (screen.keeps(line)) out += line + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    std::string text = screened(fuzzText(data, size));
    ZUI::zuiSetErrorTrap(1);
    ZUI::zuiExecute(text.c_str(), nullptr);
    zuiFreeEverything();
    return 0;
}

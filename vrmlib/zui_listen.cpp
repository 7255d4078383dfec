// zui_listen.cpp: which widgets an unaddressed message is for. Classes register the
// message types their handleMsg acts on; a widget takes its class's and its ancestors'
// when the factory makes it, so routing offers a message only to widgets that may act
// on it and skips the walk down the tree when none may.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zhashtable.h"
#include "zmsg.h"
#include "zui.h"

// The types one class and its ancestors act on.
struct ZUIListenSet {
    ZHashTable types{32};
    int all = 0;
};

namespace {

struct ListenRegistry {
    std::map<std::string, std::vector<std::string>> own;   // class -> its own types
    ZHashTable anyClass{256};                              // every type some class took
    // Resolved sets by class; a set lives as long as the program, since widgets point at it.
    std::map<std::string, std::unique_ptr<ZUIListenSet>> resolved;
    std::vector<std::unique_ptr<ZUIListenSet>> retired;    // sets a later registration replaced
    int liveAll = 0;                                       // widgets that take every type
};

// Made on first use: classes register from static initialisers in any order.
ListenRegistry& registry() {
    static ListenRegistry r;
    return r;
}

// The walk itself turns these into per-widget events (a click on or outside, entering,
// leaving, the release of a drag) that each widget needs to see.
int walkedAlways(const char* type) {
    return !strcmp(type, "MouseClick") || !strcmp(type, "ZUIMouseMove") || !strcmp(type, "ZUIExclusiveMouseDrag");
}

std::unique_ptr<ZUIListenSet> resolve(const char* className) {
    ListenRegistry& r = registry();
    std::unique_ptr<ZUIListenSet> set(new ZUIListenSet);
    // A class with no registration of its own may act on anything: it keeps the old walk.
    for (const char* c = className; c; c = ZUI::factorySuperclass(c)) {
        auto it = r.own.find(c);
        if (it == r.own.end()) {
            set->all = 1;
            break;
        }
        for (const std::string& t : it->second) set->types.putI(t.c_str(), 1);
    }
    return set;
}

}  // namespace

ZUIListen::ZUIListen(const char* className, const char* types) {
    ListenRegistry& r = registry();
    std::vector<std::string>& mine = r.own[className];
    std::string text = types ? types : "";
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        if (end > i) {
            std::string t = text.substr(i, end - i);
            mine.push_back(t);
            r.anyClass.putI(t.c_str(), 1);
        }
        i = end + 1;
    }
    // A registration after widgets were made (a late plug-in) changes the sets of
    // widgets made from now on; those made before keep theirs.
    for (auto& kv : r.resolved) r.retired.push_back(std::move(kv.second));
    r.resolved.clear();
}

void ZUI::listenAs(const char* className) {
    listenForget();
    ListenRegistry& r = registry();
    const char* cls = className ? className : "";
    std::unique_ptr<ZUIListenSet>& set = r.resolved[cls];
    if (!set) set = resolve(cls);
    listening = set.get();
    if (listening->all) {
        listensToAll = 1;
        r.liveAll++;
    }
}

void ZUI::listenForget() {
    if (listensToAll) registry().liveAll--;
    listensToAll = 0;
    listening = nullptr;
}

int ZUI::listensTo(const char* type) {
    if (!listening || listening->all || walkedAlways(type)) return 1;
    return listening->types.has(type);
}

int ZUI::anyListens(const char* type) {
    ListenRegistry& r = registry();
    return r.liveAll > 0 || walkedAlways(type) || r.anyClass.has(type);
}

/*
 * Checks the plug-in registry: static objects enter an export table under a name before main
 * starts, and zPluginEnum then walks zPlugins by index. The registry is shared by all tests here
 * and keeps pointers to the tables, so a test that changes it must restore it before its local
 * tables go out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zplugin.h"

namespace {

std::vector<std::string> calls;
void startup() { calls.push_back("startup"); }
void shutdown() { calls.push_back("shutdown"); }
void handleMsg(ZHashTable* msg) { calls.push_back(std::string("msg:") + msg->getS("type", "")); }

// A plug-in registers itself as the kinetics plug-in does: table, plug-in, exports.
ZHashTable testExports(64);
// Objects of one source file are built from top to bottom, so the table above exists before these
// lines fill it.
ZPluginRegister testPlugin("test", &testExports);
ZPluginExportRegister testName("name", "test", &testExports);
ZPluginExportRegister testStartup("startup", (void*)startup, &testExports);
ZPluginExportRegister testShutdown("shutdown", (void*)shutdown, &testExports);
ZPluginExportRegister testHandle("handleMsg", (void*)handleMsg, &testExports);

TEST(ZPlugin, StaticRegistrationAndExportCalls) {
    // -1 stands before the first entry; each successful call moves i on to the entry found.
    int i = -1;
    ZHashTable* exports = nullptr;
    ASSERT_EQ(1, zPluginEnum(i, exports));
    EXPECT_EQ(&testExports, exports);
    EXPECT_STREQ("test", zPlugins->getKey(i));
    EXPECT_EQ(0, zPluginEnum(i, exports));

    EXPECT_STREQ("test", exports->getS("name"));
    ((void (*)())exports->getp("startup"))();
    ZHashTable msg;
    msg.putS("type", "Hello");
    ((void (*)(ZHashTable*))exports->getp("handleMsg"))(&msg);
    ((void (*)())exports->getp("shutdown"))();
    EXPECT_EQ(nullptr, exports->getp("update"));  // an absent export is skipped by callers
    EXPECT_EQ(std::vector<std::string>({"startup", "msg:Hello", "shutdown"}), calls);
}

TEST(ZPlugin, SecondRegistrationOfANameReplacesTheFirst) {
    ZHashTable other(64);
    ZPluginRegister again("test", &other);
    int i = -1, n = 0;
    ZHashTable* exports = nullptr;
    while (zPluginEnum(i, exports)) n++;
    EXPECT_EQ(1, n);
    EXPECT_EQ(&other, zPlugins->getp("test"));
    // Puts the static table back, as the registry would otherwise point to the local one after it
    // is gone.
    ZPluginRegister back("test", &testExports);
}

TEST(ZPlugin, EnumeratesEveryPluginOnce) {
    ZHashTable a(64), b(64);
    ZPluginRegister ra("a", &a);
    ZPluginRegister rb("b", &b);
    std::vector<ZHashTable*> seen;
    int i = -1, last = -1;
    ZHashTable* exports = nullptr;
    while (zPluginEnum(i, exports)) {
        EXPECT_GT(i, last);
        last = i;
        seen.push_back(exports);
    }
    // Two local plug-ins and the static one; the count relies on the other tests having restored
    // the registry.
    EXPECT_EQ(3u, seen.size());
    for (ZHashTable* t : {&a, &b, &testExports}) {
        EXPECT_EQ(1, std::count(seen.begin(), seen.end(), t));
    }
    // Both tables end with this scope, so their pointers are taken out of the registry first.
    zPlugins->putP("a", nullptr, 0, 1);
    zPlugins->putP("b", nullptr, 0, 1);
}

TEST(ZPlugin, NoRegistryEnumeratesNothing) {
    ZHashTable* saved = zPlugins;
    zPlugins = nullptr;
    int i = -1;
    ZHashTable* exports = nullptr;
    EXPECT_EQ(0, zPluginEnum(i, exports));
    EXPECT_EQ(nullptr, exports);
    zPlugins = saved;
}

}  // namespace

// Number attributes read from thread-safe tables whatever type they were stored with:
// an int where a double is read (older projects) must not end the program.
#include <gtest/gtest.h>

#include "kin_util.h"
#include "zhashtable.h"

namespace {

TEST(KinUtilAttributes, NumbersOfEveryStoredTypeReadBack) {
    ZHashTable t(16);
    t.setThreadSafe(1);
    t.putI("int", -5);
    t.putU("unsigned", 7);
    t.putL("long", 1LL << 40);
    t.putF("float", 0.5f);
    t.putD("double", 2.25);
    t.putS("text", "1e-6");
    t.putS("word", "none");
    struct Case {
        const char* key;
        double number;
        int integer;
    };
    for (Case c : {Case{"int", -5, -5}, Case{"unsigned", 7, 7}, Case{"long", 1099511627776.0, 3},
                   Case{"float", 0.5, 0}, Case{"double", 2.25, 2}, Case{"text", 1e-6, 0}, Case{"word", 3, 3},
                   Case{"absent", 3, 3}}) {
        EXPECT_EQ(attributeNumber(t, c.key, 3), c.number) << c.key;
        EXPECT_EQ(attributeInt(t, c.key, 3), c.integer) << c.key;
    }
}

}  // namespace

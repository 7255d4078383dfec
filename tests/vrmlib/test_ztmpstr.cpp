/*
 * Exercises the bounded text buffer behind ZTmpStr: formatting on construction, set and append,
 * use of its own text as input, capitalisation, and the 4096-byte size past which the process dies
 * on an assertion.
 */
#include "ztmpstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(ZTmpStr, FormatsAndAppends) {
    ZTmpStr t("%s=%d", "n", 42);
    EXPECT_STREQ(t.s, "n=42");
    t.append(" %.2f", 1.5);
    EXPECT_STREQ(t.s, "n=42 1.50");
    EXPECT_EQ(t.getLen(), 9);
    t.set("%c%c", 'a', 'b');
    EXPECT_STREQ(t.s, "ab");
    ZTmpStr empty;
    EXPECT_EQ(empty.getLen(), 0);
}

TEST(ZTmpStr, ItsOwnTextAsFormatOrArgument) {
    ZTmpStr t("%s", "keep%%");
    // Without further arguments the text is stored as it stands; run through formatting, keep%%
    // would come out as keep%.
    t.set(t.s);
    EXPECT_STREQ(t.s, "keep%%");
    t.append(t.s + t.getLen());
    EXPECT_STREQ(t.s, "keep%%");
    ZTmpStr u("base");
    u.set("[%s]", u.s);
    EXPECT_STREQ(u.s, "[base]");
    u.append("%s", u.s);
    EXPECT_STREQ(u.s, "[base][base]");
}

TEST(ZTmpStr, CaseChanges) {
    ZTmpStr t("  hello world 1");
    t.cap();
    EXPECT_STREQ(t.s, "  Hello world 1");
    EXPECT_STREQ(t.allCaps().s, "  HELLO WORLD 1");
    ZTmpStr digits("123");
    EXPECT_STREQ(digits.cap().s, "123");
}

TEST(ZTmpStr, LongestTextFits) {
    std::string text(4095, 'x');
    ZTmpStr t("%s", text.c_str());
    EXPECT_EQ(t.getLen(), 4095);
    ZTmpStr u("%s", text.substr(0, 4000).c_str());
    // 4000 + 95 = 4095 characters, which with the terminator fill the 4096 bytes exactly; the
    // death test below appends one more.
    u.append("%s", text.substr(0, 95).c_str());
    EXPECT_EQ(u.getLen(), 4095);
}

TEST(ZTmpStrDeathTest, TextLongerThanTheBuffer) {
    std::string text(4096, 'x');
    EXPECT_DEATH(ZTmpStr("%s", text.c_str()), "strlen\\(s\\)<4096");
    EXPECT_DEATH(
        {
            ZTmpStr t("%s", text.substr(0, 4000).c_str());
            t.append("%s", text.substr(0, 96).c_str());
        },
        "strlen\\(s\\+strlen\\(s\\)\\)<4096-strlen\\(s\\)");
}

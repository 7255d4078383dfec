// assert_matcher.h: the text the assertion handler writes for a failed check, for
// death tests: EXPECT_DEATH(call(), failed("n >= 0")).
#pragma once

#include <gmock/gmock.h>

#include <string>

inline ::testing::Matcher<const std::string&> failed(const std::string& expr) {
    return ::testing::HasSubstr("assert failed: '" + expr + "'");
}

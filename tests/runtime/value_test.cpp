#include <gtest/gtest.h>

#include "xb/memvar.h"
#include "xb/value.h"

TEST(Value, TextComparisons) {
    EXPECT_EQ(xb::compare_text("abc", "ab", false), 0);
    EXPECT_LT(xb::compare_text("ab", "abc", false), 0);
    EXPECT_GT(xb::compare_text("abc", "ab", true), 0);
}

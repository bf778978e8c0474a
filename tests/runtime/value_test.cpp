#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "xb/error.h"
#include "xb/expr.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace {

TEST(Value, DaysRoundTripAndInvalidDates) {
    struct {
        int y, m, d;
        bool valid;
    } cases[] = {{2024, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false},
                 {2000, 2, 29, true}, {2024, 12, 31, true}, {2024, 4, 31, false},
                 {1, 1, 1, true},     {9999, 12, 31, true}, {0, 1, 1, false}, {2024, 13, 1, false}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
        int32_t jd = xb::ymd_to_jd(c.y, c.m, c.d);
        EXPECT_EQ(jd != 0, c.valid);
        if (!jd) continue;
        int y, m, d;
        xb::jd_to_ymd(jd, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    EXPECT_EQ(xb::ymd_to_jd(2024, 3, 1) - xb::ymd_to_jd(2024, 2, 28), 2);
}

TEST(Value, RoundingAndNumberText) {
    struct {
        double v;
        int width, dec;
        const char* text;
    } cases[] = {
        {2.675, 10, 2, "      2.68"},   // reads as 2.675 although stored below it
        {-2.675, 10, 2, "     -2.68"},  // half away from zero
        {1.005, 6, 2, "  1.01"},
        {0.1 + 0.2 - 0.3, 5, 2, " 0.00"},  // never "-0.00"
        {-0.001, 6, 2, "  0.00"},
        {123456, 3, 0, "***"},
        {1234.5, 6, 0, "  1235"},
        {99.995, 6, 2, "100.00"},
        {1e15, 20, 0, "    1000000000000000"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xb::format_number(c.v, c.width, c.dec), c.text);
    }
    // STR without a length: 10 integer digits plus the decimals; a field's width is kept.
    EXPECT_EQ(xb::str_number(xb::Value(12.5, 2)), "        12.50");
    EXPECT_EQ(xb::str_number(xb::Value(12345678901.0, 0)), "         12345678901");
    EXPECT_EQ(xb::str_number(xb::Value::number(12.5, 2, 8)), "   12.50");
    EXPECT_EQ(xb::round_dec(1234.5678, -2), 1200);
}

// Rounding through the 15-digit decimal text for every value: what round_dec must answer.
double round_by_text(double v, int dec) {
    if (!std::isfinite(v) || v == 0 || dec > 15) return v;
    double p = std::pow(10.0, std::abs(dec));
    double x = dec >= 0 ? v * p : v / p;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    x = std::round(std::strtod(buf, nullptr));
    double r = dec >= 0 ? x / p : x * p;
    return r == 0 ? 0.0 : r;
}

TEST(Value, RoundingMatchesTheDecimalText) {
    std::vector<double> values = {0.5,    1.5,     2.5,     -0.5,   -2.5,    2.675,  -2.675, 1.005,
                                  -1.005, 0.125,   0.285,   1.115,  99.995,  -99.995, 1e15 + 0.5,
                                  4.5e15, 123.456, 1234.5678, 0.049999999999999996, 1e-20, -7e-16,
                                  2.4999999999999996, 1.0000000000000002, 8.345, 1e300, -1e300};
    std::mt19937_64 gen(20);
    std::uniform_int_distribution<int64_t> cents(-10000000000, 10000000000);
    for (int i = 0; i < 20000; ++i) {
        double c = double(cents(gen));
        values.push_back(c / 1000);  // thousandths: halves at two decimals
        values.push_back(c / 100 + 0.005);
        values.push_back(c / 7);
    }
    for (double v : values)
        for (int dec : {-3, -1, 0, 1, 2, 3, 4, 6, 10, 15}) {
            double want = round_by_text(v, dec), got = xb::round_dec(v, dec);
            EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << v << " " << dec << " " << want << " " << got;
        }
}

TEST(Value, EmptyOfEachType) {
    EXPECT_TRUE(xb::Value().empty());
    EXPECT_TRUE(xb::Value("   ").empty());
    EXPECT_TRUE(xb::Value(" \t\r\n").empty());
    EXPECT_FALSE(xb::Value(" x ").empty());
    EXPECT_TRUE(xb::Value(0).empty());
    EXPECT_TRUE(xb::Value::date(0).empty());
    EXPECT_FALSE(xb::Value::date(xb::ymd_to_jd(2024, 1, 1)).empty());
    EXPECT_TRUE(xb::Value(false).empty());
    EXPECT_TRUE(xb::Value::array().empty());
    EXPECT_FALSE(xb::Value::array({xb::Value()}).empty());
}

TEST(Expr, BlockOutlivesTheCacheThatCompiledIt) {
    xb::Value block = xb::eval_text("{|a| a * 2 + 1}");
    // Fill the cache past its limit so that it starts again.
    for (int i = 0; i < 20001; ++i) xb::Expr::compile(std::to_string(i) + "+1");
    EXPECT_EQ(xb::canonical(xb::eval_block(block, {xb::Value(4)})), "N:9");
}

TEST(Expr, DivisionByZeroFollowsTheErrorSystem) {
    auto old = xb::set_error_handler(nullptr);  // no error system: the error is raised
    EXPECT_THROW(xb::eval_text("1/0"), xb::Error);
    xb::set_error_handler(old);
    EXPECT_EQ(xb::canonical(xb::eval_text("1/0")), "N:0");
}

}  // namespace

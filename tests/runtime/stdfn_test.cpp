// The standard functions called by name, with canonical results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xb/error.h"
#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/value.h"

namespace {

using xb::Value;

Value D(int y, int m, int d) { return Value::date(xb::ymd_to_jd(y, m, d)); }
Value N(double v, int dec) { return Value::number(v, dec); }
Value A(std::vector<Value> items) { return Value::array(std::move(items)); }

struct Case {
    const char* fn;
    std::vector<Value> args;
    std::string expect;  // canonical form, or "E:<part of the message>"
};

std::string run(const Case& c) {
    try {
        xb::Args a(c.args);
        return xb::canonical(xb::call(c.fn, a));
    } catch (const xb::Error& e) {
        return std::string("E:") + e.what();
    }
}

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::string got = run(c);
        if (c.expect.rfind("E:", 0) == 0)
            EXPECT_NE(got.find(c.expect.substr(2)), std::string::npos) << c.fn << " gave " << got;
        else
            EXPECT_EQ(got, c.expect) << c.fn;
    }
}

TEST(StdFn, Texts) {
    check({
        {"SUBSTR", {"abcdef", 2, 3}, "C:\"bcd\""},
        {"SUBSTR", {"abcdef", 0, 2}, "C:\"ab\""},
        {"SUBSTR", {"abcdef", -2}, "C:\"ef\""},
        {"SUBSTR", {"abcdef", -9, 2}, "C:\"ab\""},
        {"SUBSTR", {"abc", 5}, "C:\"\""},
        {"SUBSTR", {"abc", 2, -1}, "C:\"\""},
        {"SUBSTR", {123, 1}, "E:argument error: SUBSTR"},
        {"LEFT", {"abc", 5}, "C:\"abc\""},
        {"RIGHT", {"abc", 2}, "C:\"bc\""},
        {"RIGHT", {"abc", -1}, "C:\"\""},
        {"AT", {"", "abc"}, "N:0"},
        {"AT", {"b", "abcb"}, "N:2"},
        {"RAT", {"b", "abcb"}, "N:4"},
        {"STRTRAN", {"a.b.c", ".", "--"}, "C:\"a--b--c\""},
        {"STRTRAN", {"aaaa", "a", "b", 2, 2}, "C:\"abba\""},
        {"STRTRAN", {"abc", ""}, "C:\"abc\""},
        {"STUFF", {"abcdef", 2, 3, "XY"}, "C:\"aXYef\""},
        {"STUFF", {"abc", 9, 0, "Z"}, "C:\"abcZ\""},
        {"UPPER", {"abc\xb1z"}, "C:\"ABC\xb1Z\""},
        {"TRIM", {"  a  "}, "C:\"  a\""},
        {"LTRIM", {"  a  "}, "C:\"a  \""},
        {"ALLTRIM", {"  a  "}, "C:\"a\""},
        {"PADR", {"ab", 4}, "C:\"ab  \""},
        {"PADL", {"abcdef", 3}, "C:\"abc\""},
        {"PADC", {"ab", 5, "*"}, "C:\"*ab**\""},
        {"PADL", {N(12.5, 1), 6, "0"}, "C:\"0012.5\""},
        {"PADR", {D(2024, 1, 31), 12}, "C:\"31.01.2024  \""},
        {"SPACE", {-3}, "C:\"\""},
        {"REPLICATE", {"ab", 3}, "C:\"ababab\""},
        {"REPLICATE", {"ab", N(1e12, 0)}, "E:string overflow"},
        {"CHR", {321}, "C:\"A\""},
        {"ASC", {""}, "N:0"},
        {"ISDIGIT", {"5x"}, "L:.T."},
        {"ISALPHA", {""}, "L:.F."},
        {"LEN", {A({1, 2})}, "N:2"},
        {"LEN", {5}, "E:argument error: LEN"},
    });
}

TEST(StdFn, Numbers) {
    check({
        {"STR", {5}, "C:\"         5\""},
    });
    EXPECT_EQ(xb::str(Value(5)), "         5");
    EXPECT_EQ(xb::str(N(12.5, 1)), "        12.5");
    EXPECT_EQ(xb::str(N(12.5, 1), 5), "   13");
    EXPECT_EQ(xb::str(N(-12.345, 3), 7, 2), " -12.35");
    EXPECT_EQ(xb::str(Value(123456), 4), "****");
    EXPECT_EQ(xb::str(xb::val("12.50")), " 12.50");
    EXPECT_EQ(xb::str(xb::val("7")), "  7");
    EXPECT_EQ(xb::strzero(Value(-5), 4), "-005");
    EXPECT_EQ(xb::strzero(Value(42), 5), "00042");
    check({
        {"ROUND", {N(2.675, 3), 2}, "N:2.68"},
        {"ROUND", {N(-2.5, 1), 0}, "N:-3"},
        {"ROUND", {1250, -2}, "N:1300"},
        {"INT", {N(-7.9, 1)}, "N:-7"},
        {"MOD", {-1, 3}, "N:2.00"},
        {"MOD", {1, -3}, "N:-2.00"},
        {"MOD", {5, 0}, "N:0"},
        {"MAX", {D(2024, 1, 1), D(2023, 1, 1)}, "D:2024-01-01"},
        {"MIN", {1, "a"}, "E:argument error: MIN"},
        {"VAL", {"  -3.25xyz"}, "N:-3.25"},
        {"VAL", {"abc"}, "N:0"},
    });
}

TEST(StdFn, Transform) {
    struct T {
        Value v;
        const char* pic;
        const char* out;
    };
    const T cases[] = {
        {N(1234.5, 1), "999,999.99", "  1,234.50"},
        {Value(-5), "999", " -5"},
        {Value(-123), "999", "***"},
        {N(0, 2), "@Z 999.99", "      "},
        {Value(5), "@B 999", "5  "},
        {N(1234.5, 2), "@E 999,999.99", "  1.234,50"},
        {Value(12345), "@R 99-999", "12-345"},
        {"abcdef", "XX-XX", "ab-de"},
        {"abcdef", "@R XX-XX", "ab-cd"},
        {"abc", "@!", "ABC"},
        {"abc", "!XXXX", "Abc  "},
        {"abcdef", "@S3", "abc"},
        {Value(true), "Y", "Y"},
        {Value(false), "", "F"},
        {D(2024, 2, 29), "", "29.02.2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(xb::transform(c.v, c.pic), c.out) << c.pic;
}

TEST(StdFn, Dates) {
    EXPECT_EQ(xb::dtoc(xb::ymd_to_jd(2024, 1, 5)), "05.01.2024");
    EXPECT_EQ(xb::dtoc(0), "  .  .    ");
    EXPECT_EQ(xb::ctod("29.02.2023"), 0);
    EXPECT_EQ(xb::ctod("1.2.2024"), xb::ymd_to_jd(2024, 2, 1));
    EXPECT_EQ(xb::ctod("01.02.24"), xb::ymd_to_jd(1924, 2, 1));
    EXPECT_EQ(xb::dtos(xb::ymd_to_jd(2024, 1, 5)), "20240105");
    EXPECT_EQ(xb::stod("20241301"), 0);
    check({
        {"DOW", {D(2024, 1, 31)}, "N:4"},
        {"CDOW", {D(2024, 1, 31)}, "C:\"Wednesday\""},
        {"CMONTH", {D(2024, 1, 31)}, "C:\"January\""},
        {"YEAR", {Value::date(0)}, "N:0"},
    });
    EXPECT_EQ(xb::str(xb::call("MONTH", {D(2024, 7, 1)})), "  7");
    EXPECT_EQ(xb::str(xb::call("YEAR", {D(2024, 7, 1)})), " 2024");
}

TEST(StdFn, Arrays) {
    Value a = A({"abc", 3, "x"});
    EXPECT_EQ(xb::ascan(a.arr(), "ab"), 1u);
    EXPECT_EQ(xb::ascan(a.arr(), 3), 2u);
    EXPECT_EQ(xb::ascan(a.arr(), "abc", 2), 0u);
    check({
        {"ARRAY", {2, 2}, "A:{A:{U:NIL, U:NIL}, A:{U:NIL, U:NIL}}"},
        {"ASORT", {A({3, 1, 2})}, "A:{N:1, N:2, N:3}"},
        {"ASORT", {A({"b", "ab", "a"})}, "A:{C:\"a\", C:\"ab\", C:\"b\"}"},
        {"ADEL", {A({1, 2, 3}), 1}, "A:{N:2, N:3, U:NIL}"},
        {"AINS", {A({1, 2, 3}), 2}, "A:{N:1, U:NIL, N:2}"},
        {"ASIZE", {A({1}), 3}, "A:{N:1, U:NIL, U:NIL}"},
        {"AFILL", {A({1, 2, 3}), 0, 2}, "A:{N:1, N:0, N:0}"},
        {"ACOPY", {A({1, 2, 3}), A({0, 0}), 2, 5, 1}, "A:{N:2, N:3}"},
        {"ATAIL", {A({1, 2})}, "N:2"},
        {"ARRAY", {-1}, "E:argument error"},
    });
    Value inner = A({1});
    Value outer = A({inner});
    Value copy = xb::aclone(outer);
    inner.arr()->items[0] = 2;
    EXPECT_EQ(xb::canonical(copy), "A:{A:{N:1}}");
}

TEST(StdFn, Conversions) {
    check({
        {"DESCEND", {"A"}, "C:\"\xbf\""},
        {"DESCEND", {5}, "N:-5"},
        {"DESCEND", {D(2024, 1, 1)}, "N:2771497"},
        {"VALTYPE", {D(2024, 1, 1)}, "C:\"D\""},
        {"EMPTY", {"   "}, "L:.T."},
        {"IIF", {true, 1, 2}, "N:1"},
    });
}

}  // namespace

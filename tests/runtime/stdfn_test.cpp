// What the expression cases (cases/*.txt) cannot reach: the registration of the standard
// functions, and the SET DATE / SET EPOCH state that only C++ sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/value.h"

namespace {

TEST(StdFn, EveryFunctionIsRegisteredAsTheRuntimesOwn) {
    const char* names[] = {
        "LEN", "SUBSTR", "LEFT", "RIGHT", "AT", "RAT", "STRTRAN", "STUFF", "UPPER", "LOWER",
        "TRIM", "RTRIM", "LTRIM", "ALLTRIM", "PADR", "PADL", "PADC", "SPACE", "REPLICATE", "CHR",
        "ASC", "ISDIGIT", "ISALPHA", "ISUPPER", "ISLOWER", "ROUND", "INT", "ABS", "MOD", "MAX",
        "MIN", "VAL", "STR", "STRZERO", "TRANSFORM", "SQRT", "EXP", "LOG", "DATE", "DAY",
        "MONTH", "YEAR", "DOW", "CDOW", "CMONTH", "CTOD", "DTOC", "DTOS", "STOD", "VALTYPE",
        "TYPE", "EMPTY", "EVAL", "DESCEND", "IIF", "ARRAY", "AADD", "ASIZE", "ADEL", "AINS",
        "ASCAN", "ASORT", "ACOPY", "ACLONE", "AEVAL", "ATAIL", "AFILL", "SECONDS", "TIME"};
    for (const char* n : names) {
        xb::Symbol* s = xb::intern(n);
        EXPECT_NE(s->function_, nullptr) << n;
        EXPECT_TRUE(s->function_flags_ & xb::FN_BUILTIN) << n;
    }
}

// The splitter of the program's own note and journal lines: every separator makes a piece,
// empty pieces included, so that a field left empty keeps its place.
TEST(StdFn, SplitAtGivesOnePieceMoreThanSeparators) {
    using V = std::vector<std::string>;
    const struct {
        const char* in;
        V out;
    } cases[] = {
        {"", {""}},
        {"abc", {"abc"}},
        {"a\tb\tc", {"a", "b", "c"}},
        {"\ta\t\t", {"", "a", "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(xb::split_at(c.in, '\t'), c.out) << c.in;
}

// Restores the date settings a test changes.
struct DateSettings : ::testing::Test {
    std::string format = xb::date_format();
    int epoch = xb::epoch();
    ~DateSettings() override {
        xb::set_date_format(format);
        xb::set_epoch(epoch);
    }
};

TEST_F(DateSettings, FormatDrivesDtocAndCtod) {
    const int32_t jd = xb::ymd_to_jd(2024, 1, 5);
    EXPECT_EQ(xb::date_format(), "dd.mm.yyyy");
    xb::set_date_format("yyyy-mm-dd");
    EXPECT_EQ(xb::dtoc(jd), "2024-01-05");
    EXPECT_EQ(xb::dtoc(0), "    -  -  ");
    EXPECT_EQ(xb::ctod("2024-01-05"), jd);
    EXPECT_EQ(xb::ctod("05.01.2024"), 0);  // year 05, month 01, day 2024
    xb::set_date_format("MM/DD/YY");
    EXPECT_EQ(xb::dtoc(jd), "01/05/24");
    EXPECT_EQ(xb::ctod("01/05/24"), xb::ymd_to_jd(1924, 1, 5));
    EXPECT_EQ(xb::call("DTOC", {xb::Value::date(jd)}).text(), "01/05/24");
    xb::set_date_format("");  // back to the default
    EXPECT_EQ(xb::dtoc(jd), "05.01.2024");
}

TEST_F(DateSettings, EpochPlacesTwoDigitYears) {
    xb::set_epoch(1950);
    EXPECT_EQ(xb::ctod("01.01.49"), xb::ymd_to_jd(2049, 1, 1));
    EXPECT_EQ(xb::ctod("01.01.50"), xb::ymd_to_jd(1950, 1, 1));
    EXPECT_EQ(xb::ctod("01.01.0049"), xb::ymd_to_jd(49, 1, 1));  // four digits are a year
}

TEST(StdFn, SelfContainingArrayClonesWithoutEndlessRecursion) {
    xb::Value a = xb::Value::array({1});
    a.arr()->items.push_back(a);
    xb::Value c = xb::aclone(a);
    ASSERT_TRUE(c.arr()->items[1].is_array());
    EXPECT_EQ(c.arr()->items[1].arr(), c.arr());  // the copy contains itself, not the original
    a.arr()->items.clear();  // break the cycles so that both are freed
    c.arr()->items.clear();
}

}  // namespace

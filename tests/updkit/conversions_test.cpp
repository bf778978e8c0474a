// Number and text conversions, array scans and the generator, called by name as update-script
// lines call them.
#include <gtest/gtest.h>

#include <cmath>

#include "kit_support.h"
#include "xb/stdfn.h"
#include "updkit/xpatch.h"

using kit_test::eval;

namespace {

// One expression and the canonical "type:value" text its evaluation must give, "E:" followed by
// the message for an error.
struct Case {
    const char* expr;
    const char* expected;
};

class Conversions : public ::testing::Test {
protected:
    // Loads the updater library so that expressions can call its functions by name.
    void SetUp() override { kit_test::load_updater_library(); }
};

// Evaluates each case in order; a failure names the expression it came from.
void check(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
}

}  // namespace

// CTON reads only upper-case digits valid for the base, after trimming blanks: "  101 " in base 2
// is 4 + 0 + 1 = 5. NTOC pads on the left to a width, gives "" for 0 and blanks for a negative
// number, and drops fractions: 5.9 is "5". BIN2N reads bytes high first: 1 * 256 + 2 = 258.
// DZIES2TAB lists digits high first: 6 is {1, 1, 0}.
TEST_F(Conversions, NumberBases) {
    check({
        {"CTON('FF', 16)", "N:255"},
        {"CTON('ff', 16)", "N:0"},        // lower case is no digit
        {"CTON('12', 2)", "N:0"},         // 2 is no digit of base 2
        {"CTON('', 10)", "N:0"},
        {"CTON('  101 ', 2)", "N:5"},
        {"CTON('Z', 36)", "N:35"},
        {"CTON('FF')", "E:argument error: number expected in argument 2"},  // a missing base
        {"NTOC(255, 16)", "C:\"FF\""},
        {"NTOC(255, 16, 4)", "C:\"  FF\""},
        {"NTOC(0, 10)", "C:\"\""},
        {"NTOC(-3, 10, 2)", "C:\"  \""},
        {"NTOC(5, 2, 8)", "C:\"     101\""},
        {"NTOC(5.9, 10)", "C:\"5\""},
        {"NTOC(35, 36)", "C:\"Z\""},
        {"NTOC(10, 1)", "E:argument error: NTOC: base 1"},  // would never end
        {"NTOC(10, 37)", "E:argument error: NTOC: base 37"},
        {"BIN2N('')", "N:0"},
        {"BIN2N(CHR(1) + CHR(2))", "N:258"},
        {"BIN2N(CHR(255) + CHR(255) + CHR(255) + CHR(255))", "N:4294967295"},
        {"DZIES2TAB(6, 2)", "A:{N:1, N:1, N:0}"},
        {"DZIES2TAB(0, 2)", "A:{N:0}"},
        {"DZIES2TAB(-1, 2)", "A:{}"},
        {"DZIES2TAB(199, 200)", "A:{N:199}"},  // the quotient 0.995 is 0, not 1
        {"DZIES2TAB(5, 1)", "E:argument error: DZIES2TAB: base below 2"},
        {"BIC_I2UL(5)", "C:\"00000000000000000000000000000101\""},
        {"BIC_I2UL(0)", "C:\"00000000000000000000000000000000\""},
        {"BIC_I2UL(-7)", "C:\"00000000000000000000000000000000\""},
        {"LEN(BIC_I2UL(2^32))", "N:33"},
    });
}

// N2BIN writes a number, or a text of hex digits, as bytes with the high byte first, zero-padded
// on the left to the width. Width 0 uses as many bytes as needed; 'ABC' gives 0x0A 0xBC; 65536
// needs three bytes and gets three even with width 1.
TEST_F(Conversions, ByteStrings) {
    struct Bytes {
        const char* expr;
        std::string bytes;
    };
    const Bytes cases[] = {
        {"N2BIN(258, 2)", std::string("\x01\x02", 2)},
        {"N2BIN(5, 3)", std::string("\x00\x00\x05", 3)},
        {"N2BIN('1A2B', 3)", std::string("\x00\x1A\x2B", 3)},
        {"N2BIN(' 1A2B ', 0)", std::string("\x1A\x2B", 2)},
        {"N2BIN('ABC', 2)", std::string("\x0A\xBC", 2)},  // a lone leading digit: low half
        {"N2BIN(65536, 1)", std::string("\x01\x00\x00", 3)},  // never cut
        {"N2BIN(0, 2)", std::string("\x00\x00", 2)},
    };
    for (const auto& c : cases) {
        xb::Value v = xb::eval_text(c.expr);
        ASSERT_TRUE(v.is_text()) << c.expr;
        EXPECT_EQ(v.text(), c.bytes) << c.expr;
    }
    EXPECT_EQ(eval("BIN2N(N2BIN(123456789, 4))"), "N:123456789");
}

// E_INT drops the fraction toward zero. STOD accepts only a text of exactly eight digits that
// forms a real date; every other argument, including a number and none at all, gives an empty
// date.
TEST_F(Conversions, WholePartsAndDates) {
    check({
        {"E_INT(-5.75)", "N:-5"},
        {"E_INT(7)", "N:7"},
        {"E_INT(12.99)", "N:12"},
        {"E_INT(-0.5)", "N:0"},
        {"STOD('20240229')", "D:2024-02-29"},
        {"STOD('20230229')", "D:"},
        {"STOD('2024022')", "D:"},
        {"STOD('202402291')", "D:"},
        {"STOD('2024 131')", "D:"},
        {"STOD(20240229)", "D:"},
        {"STOD()", "D:"},
    });
}

// POR_STR lines up two number texts on their decimal points before comparing them as texts. The
// operator may carry blanks, and any other operator, or a non-text side, is an argument error.
TEST_F(Conversions, AlignedNumberTexts) {
    check({
        {"POR_STR('2.50', '10.25', '<')", "L:.T."},  // " 2.50" < "10.25"
        {"POR_STR('2.5', '10', '<')", "L:.F."},      // "2.5" against "  10"
        {"POR_STR(' 10.5 ', '10.5', '==')", "L:.T."},
        {"POR_STR('10.50', '10.5', '=')", "L:.T."},  // "=" stops where the right side ends
        {"POR_STR('10.50', '10.5', '==')", "L:.F."},
        {"POR_STR('3.10', '3.20', ' >= ')", "L:.F."},
        {"POR_STR('3.10', '3.20', '!=')", "L:.T."},
        {"POR_STR('3.10', '3.20', '<>')", "L:.T."},
        {"POR_STR('3.10', '3.10', '#')", "L:.F."},
        {"POR_STR('1', '21', '$')", "L:.T."},
        {"POR_STR('1', '2', '+')", "E:argument error: POR_STR: operator \"+\""},
        {"POR_STR('1', 2, '<')", "E:argument error: text expected in argument 2"},
    });
    // A quote in a text is a character: nothing of it is evaluated.
    xb::set_var("zlapany", xb::Value(0));
    // Had the quote ended the text, the assignment would have set zlapany to 1; it stays 0.
    EXPECT_EQ(eval("POR_STR('1\" + (zlapany := 1), \"', '1', '=')"), "L:.T.");
    EXPECT_EQ(eval("zlapany"), "N:0");
}

// ASCAN_EXACT compares whole values, ignoring trailing blanks. Its third argument is the start and
// its fourth a count, so start 3 with count 1 looks only at element 3 and finds nothing. It
// returns 0 for a non-array. _ASCAN takes a value or a block.
TEST_F(Conversions, ArrayScans) {
    check({
        {"ASCAN_EXACT({'ABC', 'AB'}, 'AB')", "N:2"},    // "AB" does not match "ABC"
        {"ASCAN({'ABC', 'AB'}, 'AB')", "N:1"},          // the runtime's prefix rule does
        {"ASCAN_EXACT({'ABC', 'AB  '}, 'AB')", "N:2"},  // trailing blanks do not count
        {"ASCAN_EXACT({1, 2, 3, 2}, 2, 3)", "N:4"},
        {"ASCAN_EXACT({1, 2, 3, 2}, 2, 3, 1)", "N:0"},  // a count, not an end position
        {"ASCAN_EXACT({1, 'a', NIL}, NIL)", "N:3"},
        {"ASCAN_EXACT({'x', 'yy'}, {|e| LEN(e) == 2})", "N:2"},
        {"ASCAN_EXACT('x', 'x')", "N:0"},
        {"_ASCAN({1, 5, 9}, {|e| e > 4})", "N:2"},
        {"_ASCAN({'AB', 'CD'}, 'CD')", "N:2"},
        {"_ASCAN({1, 2}, 3)", "N:0"},
    });
    // A text is compared as it stands, never evaluated.
    EXPECT_EQ(eval("_ASCAN({'x', '{|e| .T.}'}, '{|e| .T.}')"), "N:2");
    xb::set_var("licznik", xb::Value(0));
    // Had the text been evaluated, licznik would have become 1.
    EXPECT_EQ(eval("_ASCAN({1}, 'licznik := licznik + 1')"), "N:0");
    EXPECT_EQ(eval("licznik"), "N:0");
}

// Each of the 200 draws of ZOV_RAND(10) must lie in [0, 10).
TEST_F(Conversions, GeneratorKeepsItsSeed) {
    std::vector<double> draws;
    for (int i = 0; i < 200; ++i) {
        xb::Value v = xb::eval_text("ZOV_RAND(10)");
        ASSERT_TRUE(v.is_number());
        EXPECT_GE(v.num(), 0);
        EXPECT_LT(v.num(), 10);
        draws.push_back(v.num());
    }
    // The sequence goes on from the seed: draw i + 1 follows from draw i.
    for (size_t i = 0; i + 1 < draws.size(); ++i) {
        // The seed is recovered from a draw: draw 5 gives seed 50000000. Then 50000000 * 31415621
        // + 1 mod 100000000 is 50000001, so the next draw should be about 5.0000001; 1e-4 absorbs
        // the rounding of the printed result.
        double seed = draws[i] / 10 * 100000000;
        double next = std::fmod(seed * 31415621 + 1, 100000000) / 100000000 * 10;
        EXPECT_NEAR(draws[i + 1], next, 1e-4);
    }
    EXPECT_EQ(eval("ZOV_RAND()"), "E:argument error: number expected in argument 1");
}

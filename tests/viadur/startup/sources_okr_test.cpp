// KEDU period codes: the kind of a bound, the next free code, the range check.
#include <string>
#include <vector>

#include "startup/kedu_okr.h"
#include "sources_fixture.h"

namespace {

using namespace srctest;

// Each test case calls periods() again, so one test can run many dictionaries in turn. next() is
// the only way the tests read ost_kod_okr, and it checks the shape of every code before reducing
// it to its second byte.
class Periods : public SourcesTest {
protected:
    // KEDU_OKR with the second characters of the codes given (0 for a blank code), some deleted.
    void periods(const std::vector<int>& codes, const std::vector<size_t>& deleted = {}) {
        // periods() runs once per case and opens its table under the same alias with new_area set,
        // so an area already open under "kedu_okr" is closed first.
        if (xb::find_area("kedu_okr")) {
            xb::select_area("kedu_okr");
            xb::close_area();
        }
        // Each entry c becomes a row whose kod_okr is char(28) followed by char(c), or two spaces
        // when c is 0; the four N fields are zero. For example, c = 35 gives kod_okr {28, 35} and
        // nazwa_okr "okres 35".
        std::vector<xbtest::Row> rows;
        for (int c : codes)
            rows.push_back({c ? t(std::string{char(28), char(c)}.c_str()) : t("  "), t(("okres " + std::to_string(c)).c_str()),
                            n(0), n(0), n(0), n(0)});
        // The deleted entries are zero-based row positions: {2} with codes {33, 34, 35} marks the
        // row of 35.
        std::string path = xbtest::make_table(dir_ + "/kedu_okr.dbf",
                                              {{"kod_okr", 'C', 2}, {"nazwa_okr", 'C', 30}, {"rok_p", 'N', 5},
                                               {"mies_p", 'N', 3}, {"rok_k", 'N', 5}, {"mies_k", 'N', 3}},
                                              rows, deleted);
        xb::UseOptions o;
        o.alias = "kedu_okr";
        o.shared = true;
        o.new_area = true;
        // Order 1 is on kod_okr and order 2 on UPPER(nazwa_okr); PositionAndSelectionComeBack sets
        // order 2 to see that it survives ost_kod_okr.
        o.orders = std::vector<xb::OrderDef>{ord("KOD_OKR", "kod_okr"), ord("NAZWA", "UPPER(nazwa_okr)")};
        ASSERT_TRUE(xb::use_table(path, o));
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    }
    // The byte goes through unsigned char so codes above 127 compare as their value, for example
    // 255, and not as negative numbers.
    static int next() {
        std::string c = viadur::ost_kod_okr();
        EXPECT_EQ(c.size(), 2u);
        EXPECT_EQ(c[0], char(28));
        return static_cast<unsigned char>(c[1]);
    }
};

// The cases expect the following: rok 0 gives relative whatever the sign of mies; a non-zero rok
// below 40 (-1, 5, 25, 39) gives special; rok 40 or more gives absolute when mies is positive and
// mixed when mies is 0 or negative. The native function and the registered KOD_OKRESU must agree.
TEST_F(Periods, KindOfABound) {
    struct Case {
        double rok, mies;
        int kind;
    } cases[] = {{0, 5, viadur::kRelative},  {0, -3, viadur::kRelative}, {25, 2, viadur::kSpecial},
                 {5, 1, viadur::kSpecial},   {-1, 1, viadur::kSpecial},  {39, 1, viadur::kSpecial},
                 {2024, 0, viadur::kMixed},  {2024, -2, viadur::kMixed}, {2024, 7, viadur::kAbsolute},
                 {40, 1, viadur::kAbsolute}, {40, 0, viadur::kMixed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rok) + "," + std::to_string(c.mies));
        EXPECT_EQ(viadur::kod_okresu(c.rok, c.mies), c.kind);
        EXPECT_EQ(xb::call("KOD_OKRESU", {n(c.rok), n(c.mies)}).as_int(), c.kind);
    }
    // The integer division picks the tens digit: 25 / 10 = 2 and 5 / 10 = 0.
    EXPECT_EQ(viadur::special_type_text(25 / 10), "po`l`rocze");
    EXPECT_EQ(viadur::special_type_text(5 / 10), "kwartal`");
    EXPECT_EQ(viadur::kind_text(viadur::kRelative), "   wzgle`dne  ");
}

// Only the highest code counts, and blank codes are passed over. Traced: {} gives 33, {33, 35, 40}
// gives 41, {33, 35, blank} gives 36. Once 254 is used, the next code wraps to 32. With 32 present
// and 43 removed from 33..254, the first gap, 43, is returned. When 32..254 are all taken, the
// result is 255.
TEST_F(Periods, NextCodeIsTheHighestPlusOne) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        std::vector<size_t> deleted;
        int next;  // 255: the exhausted code
    } cases[] = {
        {"empty dictionary", {}, {}, 33},
        {"contiguous", range(33, 40), {}, 41},
        {"gaps below the highest stay unused", {33, 35, 40}, {}, 41},
        {"a blank record appended for a new period", {33, 35, 0}, {}, 36},
        {"a blank record in an empty dictionary", {0}, {}, 33},
        {"up to 254: wraps to 32", range(33, 254), {}, 32},
        {"wrapped: the first gap", [] { auto v = range(33, 254); v.erase(v.begin() + 10); v.push_back(32); return v; }(),
         {}, 43},
        {"full", range(32, 254), {}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        periods(c.codes, c.deleted);
        EXPECT_EQ(next(), c.next);
    }
}

// With deleted records hidden, row 2 (code 35) drops out, so the highest code is 34 and next()
// gives 35. Showing deleted records again brings 35 back and next() gives 36. The earlier setting
// is put back from was.
TEST_F(Periods, ADeletedHighestCodeComesBackWhenDeletedRecordsAreHidden) {
    bool was = xb::set_deleted(true);
    periods({33, 34, 35}, {2});
    EXPECT_EQ(next(), 35);
    xb::set_deleted(false);
    EXPECT_EQ(next(), 36);
    xb::set_deleted(was);
}

// kedu_okr is left on order 2 at record 3, with "other" made the current area. After ost_kod_okr
// returns, OTHER is still current and kedu_okr keeps its order and record. With no areas open,
// ost_kod_okr throws xb::Error.
TEST_F(Periods, PositionAndSelectionComeBack) {
    periods({33, 40, 35});
    xb::WorkArea& k = xb::current_area();
    k.set_order(2);
    k.go_to(3);
    table("other", {{"x", 'C', 1}}, {{t("a")}});
    EXPECT_EQ(next(), 41);
    EXPECT_EQ(xb::current_area().alias(), "OTHER");
    EXPECT_EQ(k.order_index(), 2);
    EXPECT_EQ(k.recno(), 3u);
    xb::close_all_areas();
    EXPECT_THROW(viadur::ost_kod_okr(), xb::Error);
}

// Both bounds are inclusive. A value outside them returns false and adds exactly one message to
// g_messages; a value inside adds none. A text value in place of a number returns false.
TEST_F(Periods, RangeCheck) {
    xb::Value lines = xb::Value::array({t("Zakres od -99 do 99")});
    struct Case {
        double v;
        bool ok;
    } cases[] = {{-99, true}, {99, true}, {0, true}, {-100, false}, {100, false}};
    for (const auto& c : cases) {
        int before = g_messages;
        EXPECT_EQ(xb::call("SPR_ZAKRES", {n(c.v), n(-99), n(99), lines}).as_logical(), c.ok);
        EXPECT_EQ(g_messages - before, c.ok ? 0 : 1);
    }
    EXPECT_FALSE(viadur::spr_zakres(t("x"), n(-99), n(99), lines));
}

}  // namespace

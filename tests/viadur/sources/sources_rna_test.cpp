// KEDU period bounds decoded for the archive month, their clipping to the insurance dates, and
// the RNA components of an employee served block by block.
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sources/dane_ub_rna.h"
#include "sources_fixture.h"
#include "xb/stdfn.h"
#include "xzovant/months.h"

namespace {

using namespace srctest;

// Values the fake DAJ serves, keyed by the code it is asked for. An unknown code gives empty text.
// SetUp clears the map per test.
std::map<std::string, xb::Value> g_daj;
xb::Value fake_daj(xb::Args& a) {
    auto it = g_daj.find(a[0].as_text());
    return it == g_daj.end() ? xb::Value("") : it->second;
}
// The archive value of the record archiw stands on: its field kwota.
xb::Value fake_pob_ar(xb::Args&) { return xb::find_area("archiw")->get("kwota"); }

// A blank date prints as eight spaces, which the expectations use for "no month".
std::string ymd(int32_t jd) { return xb::dtos(jd); }

class Rna : public SourcesTest {
protected:
    // The archive month is June 2024 and employee 7 is the only main row. The second period row
    // spans 2024-01 to 2024-12, which is why component 21 runs from 20240101 to 20241231.
    void SetUp() override {
        SourcesTest::SetUp();
        g_daj.clear();
        xb::declare_private("kedu_m_arch", xb::Value(suite::month_value(2024, 6)));
        xb::declare_private("p_przds", t("    1"));
        xb::declare_private("p_zkld", t("  1"));
        xb::declare_private("RNA_LISTA", xb::Value(0));
        xb::declare_private("_suma_sklad", xb::Value(0));
        table("main", {{"nr_prac", 'C', 5}, {"nazwisko", 'C', 20}, {"imie", 'C', 12}}, {{t("    7"), t("Nowak"), t("Anna")}});
        periods({{"\x1c!", 0, 0, 0, 0}, {"\x1c\"", 2024, 1, 2024, 12}, {"\x1c#", 11, 1, 11, 3}});
    }
    struct Period {
        const char* kod;
        int rp, mp, rk, mk;
    };
    void periods(const std::vector<Period>& p) {
        std::vector<xbtest::Row> rows;
        for (const auto& r : p) rows.push_back({t(r.kod), t("okres"), n(r.rp), n(r.mp), n(r.rk), n(r.mk)});
        table("kedu_okr",
              {{"kod_okr", 'C', 2}, {"nazwa_okr", 'C', 30}, {"rok_p", 'N', 5}, {"mies_p", 'N', 3}, {"rok_k", 'N', 5},
               {"mies_k", 'N', 3}},
              rows, {ord("KOD_OKR", "kod_okr")});
    }
    struct Link {
        const char* zaklad;
        const char* kod_pl;
        const char* kedu;
        const char* okr;
        bool kor;
        const char* rodz;
    };
    // Links are all for company "    1". Employee 8 also has 999 under A1, so component 11
    // totalling 100 rather than 1099 shows that only the current employee's archive is read.
    void links(const std::vector<Link>& l, const std::map<std::string, double>& archive) {
        std::vector<xbtest::Row> rows;
        for (const auto& r : l)
            rows.push_back({t("    1"), t(r.zaklad), t(r.kod_pl), t(r.okr), t(r.kedu), xb::Value(r.kor), t(r.rodz)});
        table("keduplac",
              {{"przeds", 'C', 5}, {"zaklad", 'C', 3}, {"kod_pl", 'C', 2}, {"kod_okr", 'C', 2}, {"kod_kedu", 'C', 2},
               {"czy_kor", 'L', 1}, {"rodz_kod", 'C', 1}},
              rows,
              {ord("ZAKLAD", "przeds + zaklad + kod_kedu + kod_pl"), ord("KOD_PL", "przeds + zaklad + kod_pl"),
               ord("SKLADNIK", "przeds + zaklad + kod_kedu + kod_okr")});
        std::vector<xbtest::Row> ar;
        // kod_danej is three characters wide, so each two-character code gets a trailing space to
        // match the ARCHIW key.
        for (const auto& [kod, v] : archive) ar.push_back({t("    7"), t((kod + " ").c_str()), n(v, 2)});
        ar.push_back({t("    8"), t("A1 "), n(999, 2)});
        table("archiw", {{"nr_prac", 'C', 5}, {"kod_danej", 'C', 3}, {"kwota", 'N', 12, 2}}, ar,
              {ord("ARCHIW", "nr_prac + kod_danej")});
    }
    // The components RNA_KOD serves for a kind, as "code from to amount".
    std::vector<std::string> components(const xb::Value& kind) {
        // Zeroing RNA_LISTA starts a fresh iteration. The guard stops a loop that never returns an
        // empty code after 20 rounds, and an empty code ends the list.
        std::vector<std::string> out;
        xb::set_var("RNA_LISTA", xb::Value(0));
        for (int guard = 0; guard < 20; ++guard) {
            std::string k = xb::call("RNA_KOD", {kind}).as_text();
            if (k.empty()) break;
            // The amount is formatted to width 8 with 2 decimals, so 100 prints as "  100.00".
            out.push_back(k + " " + ymd(xb::call("RNA_OKR_OD").jd()) + " " + ymd(xb::call("RNA_OKR_DO").jd()) + " " +
                          xb::str_number(xb::call("RNA_KWOTA"), 8, 2));
        }
        return out;
    }
    ScopedFunction daj_{"DAJ", fake_daj};
    ScopedFunction pob_{"POB_AR", fake_pob_ar};
};

TEST_F(Rna, BoundDecoding) {
    struct Case {
        const char* name;
        double year, month;
        int arch_y, arch_m;
        const char* start;
        const char* end;
    } cases[] = {
        {"absolute", 2023, 5, 2024, 6, "20230501", "20230531"},
        {"mixed, month 0", 2023, 0, 2024, 3, "20230301", "20230331"},
        {"mixed, back over January", 2023, -4, 2024, 3, "20231101", "20231130"},
        {"mixed below -11: no month", 2023, -15, 2024, 3, "        ", "        "},
        {"relative, back", 0, 2, 2024, 3, "20240101", "20240131"},
        {"relative, forward", 0, -1, 2024, 3, "20240401", "20240430"},
        {"relative, this month", 0, 0, 2024, 2, "20240201", "20240229"},
        {"quarter before", 11, 1, 2023, 8, "20230401", "20230430"},
        {"two quarters before, third month", 12, 3, 2023, 11, "20230601", "20230630"},
        {"this half-year", 20, 1, 2023, 8, "20230701", "20230731"},
        {"half-year before", 21, 1, 2023, 8, "20230101", "20230131"},
        {"this year", 30, 1, 2023, 8, "20230101", "20230131"},
        {"year of type 0", 5, 1, 2023, 8, "20230801", "20230831"},
        {"negative year: the month after", -1, 2, 2023, 8, "20230901", "20230930"},
        {"a four-digit year below 1900 is a calendar year", 1500, 5, 2023, 8, "15000501", "15000531"},
        {"a damaged record: a relative month out of any range", 0, 1e12, 2023, 8, "        ", "        "},
        {"a damaged record: a year out of any range", -1e12, 1, 2023, 8, "        ", "        "},
        {"a damaged record: a mixed month out of any range", 2023, -1e12, 2023, 8, "        ", "        "},
    };
    // Traced: year 0, month 2 with archive 2024-03 gives two months back, January 2024. Code 11,
    // month 1 with archive 2023-08 (third quarter) gives the previous quarter's first month,
    // April. Values out of any range give a blank date rather than overflowing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int a = suite::month_value(c.arch_y, c.arch_m);
        EXPECT_EQ(ymd(viadur::decode_bound(c.year, c.month, a, true)), c.start);
        EXPECT_EQ(ymd(viadur::decode_bound(c.year, c.month, a, false)), c.end);
    }
}

// With true, OKRES_KEDU clips the bound to the DAJ dates. Both starts inside June give the later
// one (06-15), a date before June is ignored, and an end outside June falls back to 06-30. With
// false, the plain month bound is always returned.
TEST_F(Rna, ClippingToTheInsuranceDates) {
    struct Case {
        const char* name;
        bool start;
        std::map<std::string, xb::Value> daj;
        const char* bound;
    } cases[] = {
        {"end: deregistration inside the month", false, {{"180005", d(2024, 6, 14)}}, "20240614"},
        {"end: deregistration in another month", false, {{"180005", d(2024, 7, 14)}}, "20240630"},
        {"start: social insurance only", true, {{"060002", d(2024, 6, 10)}}, "20240610"},
        {"start: health insurance only", true, {{"080002", d(2024, 6, 12)}}, "20240612"},
        {"start: both in the month, the later wins", true, {{"060002", d(2024, 6, 10)}, {"080002", d(2024, 6, 15)}},
         "20240615"},
        {"start: one before the month", true, {{"060002", d(2024, 5, 20)}, {"080002", d(2024, 6, 10)}}, "20240610"},
        {"start: both, deregistered later", true,
         {{"060002", d(2024, 6, 10)}, {"080002", d(2024, 6, 12)}, {"180005", d(2024, 6, 30)}}, "20240612"},
        {"start: neither in the month", true, {{"060002", d(2024, 5, 10)}, {"080002", d(2024, 5, 12)}}, "20240601"},
    };
    // Only one period row is present, which is all OKRES_KEDU needs here.
    periods({{"\x1c!", 0, 0, 0, 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_daj = c.daj;
        EXPECT_EQ(ymd(xb::call("OKRES_KEDU", {xb::Value(c.start), xb::Value(true)}).jd()), c.bound);
        EXPECT_EQ(ymd(xb::call("OKRES_KEDU", {xb::Value(c.start), xb::Value(false)}).jd()),
                  c.start ? "20240601" : "20240630");
    }
}

TEST_F(Rna, ComponentsOfAKind) {
    links({{"  1", "A1", "11", "\x1c!", false, "0"},
           {"  1", "A2", "11", "\x1c!", false, "1"},
           {"  1", "B1", "21", "\x1c\"", false, "0"},
           {"  1", "B2", "21", "\x1c\"", false, "0"},
           {"  1", "D1", "32", "\x1c!", false, "0"},
           {"  2", "E1", "50", "\x1c!", false, "0"}},
          {{"A1", 100}, {"A2", 50}, {"B1", 10}, {"B2", 20.5}, {"D1", 0}, {"E1", 7}});
    // Kind 1 gives only rodz_kod "0" rows: 11 = A1 100, and 21 = B1 10 + B2 20.5 = 30.5. D1 with
    // amount 0 and E1 of branch 2 are never listed. Kind 2 gives the rodz_kod "1" row A2 = 50.
    // Kinds 0, 6 and the text "2" act like 1, and kind 3 gives nothing.
    struct Case {
        xb::Value kind;
        std::vector<std::string> rows;
    } cases[] = {
        {xb::Value(1), {"11 20240601 20240630   100.00", "21 20240101 20241231    30.50"}},
        {xb::Value(2), {"11 20240601 20240630    50.00"}},
        {xb::Value(0), {"11 20240601 20240630   100.00", "21 20240101 20241231    30.50"}},
        {xb::Value(6), {"11 20240601 20240630   100.00", "21 20240101 20241231    30.50"}},
        {t("2"), {"11 20240601 20240630   100.00", "21 20240101 20241231    30.50"}},
        {xb::Value(3), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(xb::canonical(c.kind));
        xb::set_var("_suma_sklad", xb::Value(0));
        EXPECT_EQ(components(c.kind), c.rows);
        // Once the list is exhausted, the work file is gone and its area is closed.
        EXPECT_FALSE(std::filesystem::exists(viadur::skladnik_file()));
        EXPECT_EQ(xb::find_area("skladnik"), nullptr);
        // RNA_LISTA ends at 2 after a served list and stays 0 when nothing was served.
        EXPECT_EQ(xb::find_var("RNA_LISTA")->as_num(), c.rows.empty() ? 0 : 2);
    }
    EXPECT_EQ(xb::find_var("_suma_sklad")->as_num(), 0);  // kind 3: nothing served
    xb::set_var("_suma_sklad", xb::Value(0));
    components(xb::Value(1));
    // 100 + 30.5 from kind 1's two components add up to 130.5.
    EXPECT_DOUBLE_EQ(xb::find_var("_suma_sklad")->as_num(), 130.5);
}

TEST_F(Rna, AWorkTableThatCannotBeMadeGivesNoComponents) {
    links({{"  1", "A1", "11", "\x1c!", false, "0"}}, {{"A1", 100}});
    // A directory under the work file's name makes creating the table fail. The caller gets an
    // empty list, a message, and MAIN still selected.
    std::filesystem::create_directory(viadur::skladnik_file());  // the name is taken
    xb::select_area("main");
    EXPECT_TRUE(components(xb::Value(1)).empty());
    EXPECT_EQ(xb::find_var("RNA_LISTA")->as_num(), 0);
    ASSERT_FALSE(g_message_texts.empty());
    EXPECT_EQ(g_message_texts.back(), "Bl`a`d tworzenia bazy tymczasowej");
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    EXPECT_EQ(xb::find_area("skladnik"), nullptr);
    std::filesystem::remove(viadur::skladnik_file());
}

// Before RNA_KOD, the readers give nothing. The first RNA_KOD serves 11 and adds its 100 to
// _suma_sklad (5 → 105). The next call ends the list, and later calls add nothing.
TEST_F(Rna, ReadersOutsideTheIterationGiveNothing) {
    links({{"  1", "A1", "11", "\x1c!", false, "0"}}, {{"A1", 100}});
    xb::set_var("_suma_sklad", xb::Value(5));
    EXPECT_EQ(xb::call("RNA_OKR_OD").as_text("x"), "");
    EXPECT_EQ(xb::call("RNA_KWOTA").as_text("x"), "");
    EXPECT_EQ(xb::call("RNA_KOD", {xb::Value(1)}).as_text(), "11");
    EXPECT_EQ(xb::call("RNA_KWOTA").as_num(), 100);
    EXPECT_EQ(xb::find_var("_suma_sklad")->as_num(), 105);
    EXPECT_EQ(xb::call("RNA_KOD", {xb::Value(1)}).as_text("x"), "");
    EXPECT_EQ(xb::call("RNA_KWOTA").as_text("x"), "");
    EXPECT_EQ(xb::call("RNA_KOD", {xb::Value(1)}).as_text("x"), "");  // state 2: done
    EXPECT_EQ(xb::find_var("_suma_sklad")->as_num(), 105);
}

TEST_F(Rna, AnIterationStateThatIsNoNumberServesNothing) {
    links({{"  1", "A1", "11", "\x1c!", false, "0"}}, {{"A1", 100}});
    // A text "0", false or nil state serves nothing, creates no table and leaves RNA_LISTA exactly
    // as it was.
    for (const xb::Value& state : {t("0"), xb::Value(false), xb::Value()}) {
        SCOPED_TRACE(xb::canonical(state));
        xb::set_var("RNA_LISTA", state);
        EXPECT_EQ(xb::call("RNA_KOD", {xb::Value(1)}).as_text("x"), "");
        EXPECT_EQ(xb::find_area("skladnik"), nullptr);
        EXPECT_FALSE(std::filesystem::exists(viadur::skladnik_file()));
        EXPECT_TRUE(xb::exact_equal(*xb::find_cell("RNA_LISTA"), state));
        EXPECT_EQ(xb::call("RNA_KWOTA").as_text("x"), "");
    }
}

TEST_F(Rna, CorrectionFlagOfTheFirstRowOfTheKind) {
    // Kind 1 sums A2 2 + A3 4 = 6, and its end stays 06-30 because its first row, A2, has no
    // correction flag. Kind 2 has only A1, which is flagged, so its end is clipped to the 06-14
    // date served by DAJ.
    g_daj = {{"180005", d(2024, 6, 14)}};
    links({{"  1", "A1", "11", "\x1c!", true, "1"}, {"  1", "A2", "11", "\x1c!", false, "0"},
           {"  1", "A3", "11", "\x1c!", true, "0"}},
          {{"A1", 1}, {"A2", 2}, {"A3", 4}});
    EXPECT_EQ(components(xb::Value(1)), std::vector<std::string>{"11 20240601 20240630     6.00"});
    EXPECT_EQ(components(xb::Value(2)), std::vector<std::string>{"11 20240601 20240614     1.00"});
}

TEST_F(Rna, ProblemsAreToldOncePerRunAndKeduplacComesBackWithItsScope) {
    links({{"  1", "A1", "11", "\x1cZ", false, "0"}, {"  1", "B1", "21", "\x1c!", false, "0"}}, {{"A1", 1}, {"B1", 2}});
    xb::WorkArea& kp = *xb::find_area("keduplac");
    kp.set_order(3);
    // A scope on order 3, then order 2 at record 2: the state that must be restored after the run.
    kp.set_scope(0, t("    1  1"));
    kp.set_order(2);
    kp.go_to(2);
    xb::select_area("main");
    {
        xb::Frame run;
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 6)));
        // Three employees hit the same bad period code. A1 is dropped each time, but the message
        // is counted once for the run.
        for (int employee = 0; employee < 3; ++employee)
            EXPECT_EQ(components(xb::Value(1)), std::vector<std::string>{"21 20240601 20240630     2.00"});
        EXPECT_EQ(g_messages, 1);
        ASSERT_EQ(g_message_texts.size(), 1u);
        EXPECT_EQ(g_message_texts[0], "Bl`e`dny kod okresu: \x1cZ");
    }
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    EXPECT_EQ(kp.order_index(), 2);
    EXPECT_EQ(kp.recno(), 2u);
    kp.set_order(3);
    EXPECT_EQ(kp.scope(0).as_text(), "    1  1");
    EXPECT_TRUE(kp.scope(1).is_nil());
    // A new run tells again; a branch without links is told and gives nothing.
    xb::set_var("p_zkld", t("  9"));
    EXPECT_TRUE(components(xb::Value(1)).empty());
    EXPECT_EQ(g_messages, 2);
    EXPECT_EQ(g_message_texts[1], "Nie okres`lono definicji danych pl`acowych dla wybranego zakl`adu !");
    EXPECT_FALSE(std::filesystem::exists(viadur::skladnik_file()));
    // The run report has the lines.
    const xb::Value* h = xb::find_var("rap_uchwyt");
    ASSERT_TRUE(h && h->is_number());
    xb::call("FCLOSE", {*h});
    xb::release_var("rap_uchwyt");
    std::string rap = xbtest::read_file(xb::call("NAZWA_PROCESU").text() + ".rap");
    EXPECT_NE(rap.find("Prac.nr: 7 Nowak A. Bl`e`dny kod okresu"), std::string::npos);
}

}  // namespace

namespace {

// Month values that no month has (damaged run variables) give no month instead of overflowing.
TEST(MonthValues, DamagedValuesAreNoMonth) {
    int mv = 0;
    // 4511 is accepted and written back unchanged, while huge, negative, NaN values and one past
    // month_value(1, 1) are rejected.
    EXPECT_TRUE(suite::month_value_from(4511, mv));
    EXPECT_EQ(mv, 4511);
    for (double bad : {1e12, -1e12, std::nan(""), double(suite::month_value(1, 1) + 1)})
        EXPECT_FALSE(suite::month_value_from(bad, mv)) << bad;
    // The script functions give zero, an empty date or month 1 rather than overflowing on the same
    // kind of values.
    EXPECT_EQ(xb::canonical(xb::eval_text("_ROK(10 ** 12)")), "N:0");
    EXPECT_EQ(xb::canonical(xb::eval_text("TWORZ_DATE(-(10 ** 15))")), "D:");
    EXPECT_EQ(xb::canonical(xb::eval_text("_MIESIAC(4511)")), "N:1");
}

}  // namespace

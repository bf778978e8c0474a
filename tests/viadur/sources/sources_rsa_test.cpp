// The RSA work table: absences, the calendar and the code dictionary into tmp_rsa rows, the
// absence classes of the "zas.zus" lists and the merge of rows.
#include <filesystem>
#include <string>
#include <vector>

#include "sources/daj_rsa.h"
#include "sources_fixture.h"
#include "xb/expr.h"
#include "xb/memfile.h"
#include "xb/stdfn.h"
#include "xzovant/months.h"

namespace {

using namespace srctest;

// Other modules' services, answered by the test.
xb::Value g_przekrocz;
// The fake DAJ_Z_ARCH answers g_arch as a number with two decimals, and g_arch_calls counts its
// calls so that a test can prove the archive was never asked.
double g_arch = 0;
int g_arch_calls = 0;
// Ignores its arguments and answers whatever g_przekrocz holds; prepare sets it to an empty text
// before every case, so no 140 row comes unless a case sets "1" or "2".
xb::Value fake_przekrocz(xb::Args&) { return g_przekrocz; }
// Counts the call before answering, whatever the arguments are.
xb::Value fake_daj_z_arch(xb::Args&) {
    ++g_arch_calls;
    return xb::Value(g_arch, 2);
}

// One nieobec row; the defaults give an absence that is paid from the first day, not a correction,
// worth 100 and paid in March, so it falls into the March report.
struct Absence {
    const char* zasilek;
    int od_day, do_day;  // days of March 2024 (0 or below: days of February, counted back from 29)
    bool korekta = false, nie_pl = false;
    double wartosc = 100;
    int wyp_month = 3;
};

// A day of 1 or more is that day of March 2024, and anything else counts back from 29 February:
// march(-3) is 26 February and march(0) is 29 February.
int32_t march(int day) {
    return day >= 1 ? xb::ymd_to_jd(2024, 3, day) : xb::ymd_to_jd(2024, 2, 29 + day);
}

class Rsa : public SourcesTest {
protected:
    // The base SetUp makes the scratch folder the current directory first, so the tables prepare
    // makes are created there.
    void SetUp() override {
        SourcesTest::SetUp();
        prepare();
    }
    // The test's tables and variables, anew (the next case of a table of cases).
    void reset() {
        // All areas are closed and prepare runs again, so each case of a table of cases starts
        // from the same tables, lists and fake answers.
        xb::close_all_areas();
        prepare();
    }
    void prepare() {
        // The fakes' answers and the call counter go back to their neutral values, since they are
        // globals that outlive a case.
        g_przekrocz = xb::Value("");
        g_arch = 0;
        g_arch_calls = 0;
        // One employee, "    7", the number that absences() and calendar() write, so their rows
        // are found through main.
        table("main", {{"nr_prac", 'C', 5}, {"nazwisko", 'C', 20}, {"imie", 'C', 12}},
              {{t("    7"), t("Nowak"), t("Anna")}}, {ord("NR", "nr_prac")});
        // The cases below show how kod_kedu is used: Z01 gives 313, 318 on a correction and title
        // 0110, Z02 gives 331 and 152 for an unpaid first day, and Z12 gives 319 with title 0220.
        table("sl", {{"kod", 'C', 3}, {"kod_kedu", 'C', 20}},
              {{t("Z01"), t("313;318/0110")}, {t("Z02"), t("331;   ;152")}, {t("Z03"), t("311")},
               {t("Z19"), t("")}, {t("Z06"), t("")}, {t("Z12"), t("319/0220")}, {t("Z05"), t("")},
               {t("Z08"), t("313")}, {t("Z04"), t("321")}, {t("Z33"), t("")}, {t("Z17"), t("")},
               {t("B01"), t("111")}, {t("B02"), t("111/0411")}, {t("N01"), t("151")},
               {t("R01"), t("  3")}, {t("P01"), t("")}},
              {ord("KOD", "kod")});
        // Keyed by one letter: the P codes are marked czy_ob, and
        // UnpaidCodeOfAnObservedDayGivesNoRow shows that such days give no row.
        table("kody_no", {{"kod", 'C', 1}, {"czy_ob", 'L', 1}},
              {{t("P"), xb::Value(true)}, {t("B"), xb::Value(false)}, {t("N"), xb::Value(false)}},
              {ord("KOD", "kod")});
        // Its one row has a blank kod_danej, and the special-amount tests put "K01" there to get
        // the 220 rows and the archive call.
        table("kedudane", {{"id_pola", 'C', 6}, {"kod_danej", 'C', 3}}, {{t("99  01"), t("")}},
              {ord("ID", "id_pola")});
        xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 3)));
        xb::declare_private("kedu_m_arch", xb::Value(suite::month_value(2024, 3)));
        // With kdu_dni at 1 the divisor of the special amount is 30 days (see
        // SpecialAmountPerDayOfTheDivisor).
        xb::declare_private("kdu_dni", xb::Value(1));
        xb::declare_private("kdu_kod140", xb::Value(false));
        // A company name that does not match, so Z05 gives no 121 row unless a test sets the
        // matching name.
        xb::declare_private("p_nazwa_p", xb::Value("HALDOM Sp. z o.o."));
        xb::declare_private("_path_spec", xb::Value(dir_ + "/"));
        // Class number to code: zsx_zus1 is "Z01", zsx_zus19 is "Z19", and so on.
        lists({{1, "Z01"}, {2, "Z04"}, {3, "Z03"}, {5, "Z05"}, {6, "Z06"}, {10, "Z02"}, {12, "Z12"},
               {17, "Z17"}, {19, "Z19"}, {33, "Z33"}});
        // The codes left out of the report: ClassTests shows that CZY_DO_RSA is false for Z08 and
        // for Z09.
        xb::declare_private("zsx_n_rsa", xb::Value("Z08Z09"));
    }
    void lists(std::initializer_list<std::pair<int, const char*>> codes) {
        // Every slot from 1 to 34 is declared empty first, so that a slot not named holds an empty
        // text rather than being undeclared; MissingListsMatchNothingAndAreReportedOncePerRun
        // shows that undeclared lists behave differently.
        for (int i = 1; i <= 34; ++i) xb::declare_private("zsx_zus" + std::to_string(i), xb::Value(""));
        for (auto& [n, c] : codes) xb::declare_private("zsx_zus" + std::to_string(n), xb::Value(c));
    }
    void absences(const std::vector<Absence>& rows) {
        // l_dni counts both ends of the period: days 4 to 13 give 10, the same as the expected
        // rows. The series "a/ 1" comes out as "A1" in KOD_C.
        std::vector<xbtest::Row> r;
        for (const auto& a : rows)
            r.push_back({t("    7"), xb::Value::date(march(a.od_day)), xb::Value::date(march(a.do_day)),
                         xb::Value::date(xb::ymd_to_jd(2024, a.wyp_month, 10)), t(a.zasilek),
                         xb::Value(a.korekta), xb::Value(a.nie_pl), n(a.do_day - a.od_day + 1),
                         t("a/ 1"), n(a.wartosc, 2)});
        // table() sets order 1, PRAC_OD. WYPLATA keys an employee together with the year and month
        // of payment, which is what keeps an absence paid in April out of the March report.
        table("nieobec",
              {{"nr_prac", 'C', 5}, {"od", 'D', 8}, {"do", 'D', 8}, {"dat_wyp", 'D', 8}, {"zasilek", 'C', 3},
               {"czy_korekt", 'L', 1}, {"czy_nie_pl", 'L', 1}, {"l_dni", 'N', 3}, {"nr_stat", 'C', 20},
               {"wartosc", 'N', 10, 2}},
              r,
              {ord("PRAC_OD", "nr_prac + DTOS(od)"), ord("OD", "DTOS(od) + nr_prac"),
               ord("WYPLATA", "nr_prac + LEFT(DTOS(dat_wyp),6)")});
    }
    // Calendar days of March 2024 with their codes (other days "P01").
    void calendar(const std::map<int, const char*>& days, const char* nr = "    7") {
        std::vector<xbtest::Row> r;
        // One row for each day from 1 to 31, so every day of March has a code and a day not in the
        // map is "P01".
        for (int d = 1; d <= 31; ++d) {
            auto it = days.find(d);
            r.push_back({t(nr), xb::Value::date(xb::ymd_to_jd(2024, 3, d)), t(it == days.end() ? "P01" : it->second)});
        }
        // A day of another employee, "    8", which the report of "    7" must not read;
        // OnlyTheEmployeesOwnDaysAreRead turns main to "    8" to see it.
        r.push_back({t("    8"), xb::Value::date(xb::ymd_to_jd(2024, 3, 1)), t("B01")});
        table("czas_p", {{"nr_prac", 'C', 5}, {"data", 'D', 8}, {"kod", 'C', 3}}, r,
              {ord("PRAC_DATA", "nr_prac + DTOS(data)")});
    }
    void inputs(const std::vector<Absence>& a, const std::map<int, const char*>& days = {}) {
        absences(a);
        calendar(days);
    }
    // Builds the table and gives its rows as "KOD|from|to|days|series|amount|kind|title".
    std::vector<std::string> build(bool rga = false, bool* result = nullptr) {
        // rob_rsa must come first and make tmp_rsa; laduj_rsa then fills it, and its result goes
        // through the pointer before the rows are read back.
        EXPECT_TRUE(viadur::rob_rsa());
        bool r = viadur::laduj_rsa(rga);
        if (result) *result = r;
        return rows();
    }
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        xb::WorkArea* w = xb::find_area("tmp_rsa");
        // With no tmp_rsa area, for example after drop_rsa_table, the answer is empty rather than
        // a failed lookup.
        if (!w) return out;
        for (w->go_top(); !w->eof(); w->skip(1)) {
            auto s = [&](const char* f) { return w->get(f).as_text(); };
            // The dates are written as DTOS yyyymmdd, L_DNI in 3 columns and KWOTA in 10 with 2
            // decimals, so a blank RODZ_UM shows as "| |".
            out.push_back(s("KOD_S") + "|" + xb::dtos(w->get("DATA_OD").jd()) + "|" + xb::dtos(w->get("DATA_DO").jd()) +
                          "|" + xb::str_number(w->get("L_DNI"), 3, 0) + "|" + s("KOD_C") + "|" +
                          xb::str_number(w->get("KWOTA"), 10, 2) + "|" + s("RODZ_UM") + "|" + s("KOD_TYT"));
        }
        return out;
    }
    // Both functions are replaced for the life of the fixture, so rob_rsa and laduj_rsa reach the
    // fakes above instead of other modules.
    ScopedFunction przekrocz_{"PRZEKROCZ", fake_przekrocz};
    ScopedFunction arch_{"DAJ_Z_ARCH", fake_daj_z_arch};
};

// ---- absences ------------------------------------------------------------------------------------------

struct AbsenceCase {
    const char* name;
    std::vector<Absence> absences;
    std::vector<std::string> rows;
};

TEST_F(Rsa, AbsenceRowsByClass) {
    // Case "first day unpaid, five days": days 4 to 8 split into a 152 row for day 4 worth 0.00
    // and a 331 row for days 5 to 8 (4 days) carrying the whole 400. In the month-boundary case,
    // 26 to 29 February unpaid and 1 to 6 March paid give 152 on 26 February, then 331 from 27
    // February to 6 March: 3 + 6 = 9 days and 300 + 600 = 900.
    const AbsenceCase cases[] = {
        {"sickness benefit with its title code", {{"Z01", 4, 13, false, false, 500}},
         {"313|20240304|20240313| 10|A1|    500.00|0|0110"}},
        {"first day unpaid, five days", {{"Z02", 4, 8, false, true, 400}},
         {"152|20240304|20240304|  1|A1|      0.00|0|    ", "331|20240305|20240308|  4|A1|    400.00|0|    "}},
        {"first day unpaid, one day only", {{"Z02", 4, 4, false, true, 0}}, {"152|20240304|20240304|  1|A1|      0.00|0|    "}},
        {"sick pay without unpaid day", {{"Z02", 4, 8, false, false, 400}},
         {"331|20240304|20240308|  5|A1|    400.00|0|    "}},
        {"excluded from the report whatever its class", {{"Z08", 4, 8}}, {}},
        {"in three classes at once", {{"Z19", 4, 5, false, false, 80}},
         {"313|20240304|20240305|  2|A1|     80.00|1|    ", "311|20240304|20240305|  2|A1|     80.00|1|    "}},
        {"the dictionary's code replaces 313; 321 counts one day", {{"Z04", 4, 8}},
         {"321|20240304|20240308|  1|A1|    100.00|0|    "}},
        {"dictionary-coded class takes the code and the title", {{"Z12", 4, 8}},
         {"319|20240304|20240308|  5|A1|    100.00|0|0220"}},
        {"correction with a correction code", {{"Z01", 4, 8, true}}, {"318|20240304|20240308|  5|A1|    100.00|0|0110"}},
        {"correction without a correction code keeps the default", {{"Z03", 4, 8, true}},
         {"311|20240304|20240308|  5|A1|    100.00|0|    "}},
        {"212 counts one day", {{"Z06", 4, 8}}, {"212|20240304|20240308|  1|A1|    100.00|0|    "}},
        {"additional contract", {{"Z17", 4, 8}}, {"313|20240304|20240308|  5|A1|    100.00|1|    "}},
        {"paid in another month: not in this report", {{"Z01", 4, 8, false, false, 100, 4}}, {}},
        {"benefit without an amount reports no days", {{"Z03", 4, 8, false, false, 0}},
         {"311|20240304|20240308|  0|A1|      0.00|0|    "}},
        {"121 only for the named company", {{"Z05", 4, 8}}, {}},
        {"over the month boundary, merged", {{"Z02", -3, 0, false, true, 300}, {"Z02", 1, 6, false, false, 600}},
         {"152|20240226|20240226|  1|A1|      0.00|0|    ", "331|20240227|20240306|  9|A1|    900.00|0|    "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputs(c.absences);
        bool result = false;
        EXPECT_EQ(build(false, &result), c.rows);
        // laduj_rsa is expected to answer true exactly when it wrote some row.
        EXPECT_EQ(result, !c.rows.empty());
        // Without reset the next case would find this case's tables and variables.
        reset();
    }
}

TEST_F(Rsa, TheNamedCompanyGetsRow121) {
    // The name with spaces around it still gives the row; on the next change only the letter case
    // differs, and no row comes.
    xb::set_var("p_nazwa_p", xb::Value("  VELMARA Sp. z o.o.  "));
    inputs({{"Z05", 4, 8}});
    // The 121 row has a blank series and 0.00 even though the absence carries 100.
    EXPECT_EQ(build(), std::vector<std::string>{"121|20240304|20240308|  5|  |      0.00|0|    "});
    xb::set_var("p_nazwa_p", xb::Value("VELMARA sp. z o.o."));
    // The same inputs are used again; only the company name has changed.
    EXPECT_TRUE(build().empty());
}

// ---- special amounts and the divisor ---------------------------------------------------------------

TEST_F(Rsa, SpecialAmountPerDayOfTheDivisor) {
    struct Case {
        int kdu_dni;
        int arch_year, arch_month;
        const char* amount;
    } cases[] = {
        {1, 2024, 3, "   1000.00"},  // 30 days: 3000 / 30 * 10
        {3, 2024, 3, "   1000.00"},
        {2, 2024, 3, "   1034.48"},  // February 2024 has 29 days
        {2, 2023, 3, "   1071.43"},  // February 2023 has 28
        {0, 2024, 5, "   1000.00"},  // the month before May 2024 is April: 30 days
        // only 1 and 3 mean 30 days: a fraction is not cut down to 1
        {-15, 2023, 3, "   1071.43"},
    };
    for (const auto& c : cases) {
        // The trace key packs the three numbers: kdu_dni 2, 2024 and month 3 give 20000 + 20240 +
        // 3 = 40243.
        SCOPED_TRACE(c.kdu_dni * 10000 + c.arch_year * 10 + c.arch_month);
        inputs({{"Z01", 4, 13, false, false, 500}});
        xb::WorkArea& kd = *xb::find_area("kedudane");
        kd.go_top();
        kd.put("kod_danej", t("K01"));
        g_arch = 3000;
        // The marker -15 stands for kdu_dni 1.5 with one decimal, a fraction that must not count
        // as 1.
        xb::set_var("kdu_dni", c.kdu_dni == -15 ? xb::Value(1.5, 1) : xb::Value(c.kdu_dni));
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(c.arch_year, c.arch_month)));
        auto r = build();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0], "313|20240304|20240313| 10|A1|    500.00|0|0110");
        // Amount = 3000 / days × 10 absence days: with 30 days it is 1000.00, and with February
        // 2024's 29 days it is 3000 / 29 × 10 = 1034.48.
        EXPECT_EQ(r[1], std::string("220|20240304|20240313| 10|A1|") + c.amount + "|0|    ");
        reset();
    }
}

TEST_F(Rsa, AnAbsenceOfTwoClassesGetsASpecialRowAfterEach) {
    // 313 and 311 are each followed by a 220 row; the second 220 row lies inside the first and
    // gives it its amount.
    inputs({{"Z19", 4, 5, false, false, 80}});
    // No go_top here: the single kedudane row is already the current record after prepare.
    xb::find_area("kedudane")->put("kod_danej", t("K01"));
    g_arch = 3000;
    // Each 220 row is worth 3000 / 30 × 2 = 200, and the second is merged into the first, which
    // ends at 400.
    EXPECT_EQ(build(), (std::vector<std::string>{"313|20240304|20240305|  2|A1|     80.00|1|    ",
                                                 "220|20240304|20240305|  2|A1|    400.00|0|    ",
                                                 "311|20240304|20240305|  2|A1|     80.00|1|    "}));
}

TEST_F(Rsa, TheDictionaryCodeReplaces121) {
    xb::set_var("p_nazwa_p", xb::Value("VELMARA Sp. z o.o."));
    inputs({{"Z05", 4, 8}});
    xb::WorkArea& sl = *xb::find_area("sl");
    ASSERT_TRUE(sl.seek(t("Z05")));
    // With a dictionary code the name match no longer gives 121, and the row takes the series and
    // the amount of the absence.
    sl.put("kod_kedu", t("122"));
    // not "121" any more: the row takes the series code and the amount
    EXPECT_EQ(build(), std::vector<std::string>{"122|20240304|20240308|  5|A1|    100.00|0|    "});
}

TEST_F(Rsa, NoSpecialAmountWithoutItsPayrollDatum) {
    // kod_danej stays blank, so the archive is never asked (the call count stays 0) and only the
    // absence row is written.
    inputs({{"Z03", 4, 13}});
    g_arch = 3000;
    EXPECT_EQ(build().size(), 1u);
    EXPECT_EQ(g_arch_calls, 0);
}

TEST_F(Rsa, The220RowKeepsItsCodeAndTheFirstDayRowItsUnpaidCode) {
    // A Z01 correction followed by a Z02 absence whose first day is unpaid.
    inputs({{"Z01", 4, 13, true, false, 500}, {"Z02", 20, 24, false, true, 250}});
    xb::find_area("kedudane")->put("kod_danej", t("K01"));
    g_arch = 3000;
    auto r = build();
    ASSERT_EQ(r.size(), 4u);
    // The correction code 318 is followed by its 220 row; the Z02 absence gets its 152 and 331
    // rows and no 220 row, four rows in all.
    EXPECT_EQ(r[0].substr(0, 3), "318");
    EXPECT_EQ(r[1].substr(0, 3), "220");
    EXPECT_EQ(r[2].substr(0, 3), "152");
    EXPECT_EQ(r[3].substr(0, 3), "331");
}

// ---- row 140 ---------------------------------------------------------------------------------------------

TEST_F(Rsa, Row140CoversTheMonthFirst) {
    struct Case {
        bool kod140;
        const char* indicator;
        bool row;
    } cases[] = {{true, "1", true}, {true, "2", true}, {true, "", false}, {true, "4", false}, {false, "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.indicator) + (c.kod140 ? " on" : " off"));
        inputs({{"Z03", 4, 13}});
        xb::set_var("kdu_kod140", xb::Value(c.kod140));
        g_przekrocz = xb::Value(c.indicator);
        auto r = build();
        ASSERT_EQ(r.size(), c.row ? 2u : 1u);
        if (c.row) {
            // The 140 row comes first and covers the whole of March, 31 days, with no series and
            // 0.00.
            EXPECT_EQ(r[0], "140|20240301|20240331| 31|  |      0.00|0|    ");
        }
        reset();
    }
}

// ---- calendar ------------------------------------------------------------------------------------------

struct CalendarCase {
    const char* name;
    std::map<int, const char*> days;
    bool rga;
    std::vector<std::string> rows;
};

TEST_F(Rsa, CalendarRunsBecomeBreakRowsWithTheirDays) {
    const CalendarCase cases[] = {
        {"runs split by a free day", {{3, "B01"}, {4, "B01"}, {5, "B01"}, {7, "B01"}}, false,
         {"111|20240303|20240305|  3|  |      0.00| |    ", "111|20240307|20240307|  1|  |      0.00| |    "}},
        {"a change of code ends a run on the next day", {{3, "B01"}, {4, "B02"}}, false,
         {"111|20240303|20240303|  1|  |      0.00| |    ", "111|20240304|20240304|  1|  |      0.00| |0411"}},
        {"a run up to the month's end", {{30, "N01"}, {31, "N01"}}, false, {"151|20240330|20240331|  2|  |      0.00| |    "}},
        {"RGA code only in the RGA block", {{20, "R01"}}, false, {}},
        {"RGA code in the RGA block", {{20, "R01"}}, true, {"  3|20240320|20240320|  1|  |      0.00| |    "}},
        {"a title code of a day without a row does not carry over", {{2, "B02"}, {3, "B01"}}, false,
         {"111|20240302|20240302|  1|  |      0.00| |0411", "111|20240303|20240303|  1|  |      0.00| |    "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No absences, so every row comes from the calendar alone.
        inputs({}, c.days);
        // B01 and B02 both map to 111, yet the change of code still starts a new row, and only B02
        // brings title 0411. The RGA code "  3" gives a row only when laduj_rsa gets true.
        EXPECT_EQ(build(c.rga), c.rows);
        reset();
    }
}

TEST_F(Rsa, UnpaidCodeOfAnObservedDayGivesNoRow) {
    // "P" days are presence (czy_ob): a P-day whose dictionary code were a break code is ignored.
    inputs({}, {{5, "P01"}});
    xb::WorkArea& sl = *xb::find_area("sl");
    ASSERT_TRUE(sl.seek(t("P01")));
    // P01 now has a break code, yet its day gives no row, because kody_no marks P as czy_ob.
    sl.put("kod_kedu", t("111"));
    EXPECT_TRUE(build().empty());
}

// ---- state ---------------------------------------------------------------------------------------------

TEST_F(Rsa, PositionsAndTheSelectedAreaComeBack) {
    inputs({{"Z01", 4, 8}}, {{3, "B01"}});
    xb::WorkArea& n = *xb::find_area("nieobec");
    // Order, record and selected area are set away from their defaults, so the checks below show
    // that they were put back.
    n.set_order(1);
    n.go_top();
    xb::WorkArea& sl = *xb::find_area("sl");
    sl.set_order(0);
    sl.go_to(3);
    xb::select_area("main");
    ASSERT_TRUE(viadur::rob_rsa());
    // rob_rsa leaves MAIN selected.
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    EXPECT_TRUE(viadur::laduj_rsa(false));
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    EXPECT_EQ(n.order_index(), 1);
    EXPECT_EQ(n.recno(), 1u);
    EXPECT_EQ(sl.order_index(), 0);
    EXPECT_EQ(sl.recno(), 3u);
    EXPECT_EQ(xb::find_area("tmp_rsa")->recno(), 1u);
    // The helper variables _kod_sw and _kod_nb are not left declared after the load.
    EXPECT_EQ(xb::find_var("_kod_sw"), nullptr);
    EXPECT_EQ(xb::find_var("_kod_nb"), nullptr);
}

TEST_F(Rsa, OnlyTheEmployeesOwnDaysAreRead) {
    inputs({});
    xb::WorkArea& m = *xb::find_area("main");
    // main's only record now names "    8", so only that employee's single B01 day on 1 March is
    // read; the Z01 absence of "    7" gives nothing.
    m.put("nr_prac", t("    8"));
    auto r = build();
    EXPECT_EQ(r, std::vector<std::string>{"111|20240301|20240301|  1|  |      0.00| |    "});
}

TEST_F(Rsa, TheTableIsMadeAnewAndDropped) {
    inputs({{"Z01", 4, 8}});
    EXPECT_EQ(build().size(), 1u);
    // A second rob_rsa while tmp_rsa is open replaces it, so the rows do not double.
    EXPECT_EQ(build().size(), 1u);  // the open table is replaced
    ASSERT_TRUE(std::filesystem::exists(viadur::rsa_table_file()));
    viadur::drop_rsa_table();
    EXPECT_FALSE(std::filesystem::exists(viadur::rsa_table_file()));
    EXPECT_EQ(xb::find_area("tmp_rsa"), nullptr);
    // Without the table laduj_rsa fills nothing and answers false.
    EXPECT_FALSE(viadur::laduj_rsa(false));  // no table: nothing to fill
}

TEST_F(Rsa, ATableThatCannotBeMadeIsToldAndNothingIsFilled) {
    inputs({{"Z01", 4, 8}});
    // A folder with the table's name makes the creation fail.
    std::filesystem::create_directory(viadur::rsa_table_file());  // the name is taken
    xb::select_area("main");
    EXPECT_FALSE(viadur::rob_rsa());
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
    ASSERT_FALSE(g_message_texts.empty());
    // The text is compared exactly, accent markers included.
    EXPECT_EQ(g_message_texts.back(), "Bl`a`d otwarcia bazy pos`redniej - operacja zaniechana");
    EXPECT_FALSE(viadur::laduj_rsa(false));
    // The folder is removed so that later code can use the table name again.
    std::filesystem::remove(viadur::rsa_table_file());
}

// ---- the absence-code lists --------------------------------------------------------------------------

TEST_F(Rsa, ListsComeFromZasZusForTheCallOnly) {
    {
        // The Frame confines these privates to the block, so they exist only while save_memory
        // writes them to zas.zus in the scratch folder.
        xb::Frame f;
        for (int i = 1; i <= 34; ++i) xb::declare_private("zsx_zus" + std::to_string(i), xb::Value(""));
        // Only slot 1 of the file holds a code, Z06, and the file's zsx_n_rsa leaves nothing out.
        xb::declare_private("zsx_zus1", xb::Value("Z06"));
        xb::declare_private("zsx_n_rsa", xb::Value(""));
        xb::save_memory(dir_ + "/zas.zus", "zsx_*");
    }
    xb::Frame inner;  // the test's own lists are hidden: no list is loaded
    // Declared without values in this frame, these names hide the lists set by prepare.
    for (const char* v : {"zsx_zus1", "zsx_zus3", "zsx_n_rsa"}) xb::declare_private(v);
    inputs({{"Z06", 4, 8}});
    auto r = build();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].substr(0, 3), "313");  // Z06 is in zsx_zus1 of the file (and in no list here)
    // After the call the loaded list does not stay visible: the variable is gone or nil.
    EXPECT_TRUE(xb::find_var("zsx_zus1") == nullptr || xb::find_var("zsx_zus1")->is_nil());
}

TEST_F(Rsa, MissingListsMatchNothingAndAreReportedOncePerRun) {
    xb::Frame inner;
    // All 34 slots are declared here without values, unlike in lists(), where each gets an empty
    // text.
    for (int i = 1; i <= 34; ++i) xb::declare_private("zsx_zus" + std::to_string(i));
    xb::declare_private("kedu_mies", xb::Value(suite::month_value(2024, 3)));  // one run
    inputs({{"Z01", 4, 8}});
    EXPECT_TRUE(build().empty());
    EXPECT_TRUE(build().empty());
    // The report file is named by NAZWA_PROCESU with ".rap".
    std::string rap = xb::call("NAZWA_PROCESU").text() + ".rap";
    const xb::Value* h = xb::find_var("rap_uchwyt");
    ASSERT_TRUE(h && h->is_number());
    // The report handle is closed and released here, so TearDown does not close it a second time.
    xb::call("FCLOSE", {*h});
    xb::release_var("rap_uchwyt");
    std::string text = xbtest::read_file(rap);
    EXPECT_NE(text.find("zas.zus"), std::string::npos);
    // The first and the last "zas.zus" are at the same place, so the two builds of one run
    // reported it once.
    EXPECT_EQ(text.find("zas.zus"), text.rfind("zas.zus"));
    EXPECT_FALSE(viadur::czy_ch_zus("Z01"));
    // zsx_n_rsa was not hidden and still holds "Z08Z09", so Z01 still goes to the report.
    EXPECT_TRUE(viadur::czy_do_rsa("Z01"));
}

// ---- class tests ----------------------------------------------------------------------------------------

TEST_F(Rsa, ClassTests) {
    struct Case {
        const char* fn;
        const char* arg;
        bool expect;
    } cases[] = {
        {"CZY_DO_RSA", "Z08", false}, {"CZY_DO_RSA", "Z09", false}, {"CZY_DO_RSA", "08Z", true},
        {"CZY_DO_RSA", "Z01", true},  {"CZY_CH_ZUS", "Z19", true},  {"CZY_MAC", "Z19", true},
        {"CZY_UM_DOD", "Z19", true},  {"CZY_CH_ZK", "Z19", false},  {"CZY_CH_ZUS", "Z0", false},
        {"CZY_CH_ZUS", "Z01 ", false}, {"CZY_CH_ZK", "Z33", true},  {"CZY_NB", "111", true},
        {"CZY_NB", "350", true},      {"CZY_NB", "", false},        {"CZY_NB", "112", false},
        {"CZY_NBRGA", "3", true},     {"CZY_NBRGA", "6", false},    {"CZY_NBRGA", " 3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + "(" + c.arg + ")");
        // The default passed to as_logical is the opposite of the expected value, so an answer
        // that is not a logical fails the check.
        EXPECT_EQ(xb::call(c.fn, {xb::Value(c.arg)}).as_logical(!c.expect), c.expect);
    }
    // With no argument CZY_NB is false.
    EXPECT_FALSE(xb::call("CZY_NB").as_logical(true));
    // "Z08Z0" holds the slot Z08 and a trailing "Z0", which is no slot: Z0 goes to the report and
    // Z08 does not.
    xb::set_var("zsx_n_rsa", xb::Value("Z08Z0"));  // a trailing part is no slot
    EXPECT_TRUE(viadur::czy_do_rsa("Z0"));
    EXPECT_FALSE(viadur::czy_do_rsa("Z08"));
    // A number in zsx_n_rsa leaves no code out.
    xb::set_var("zsx_n_rsa", xb::Value(12));
    EXPECT_TRUE(viadur::czy_do_rsa("Z08"));
    // " a/b c" gives "AB", and "a/ 1" in absences() gives the "A1" seen in the series column.
    EXPECT_EQ(viadur::kod_ch(" a/b c"), "AB");
    EXPECT_EQ(viadur::kod_ch("x"), "X");
}

// ---- the merge -------------------------------------------------------------------------------------------

struct MergeRow {
    const char* kod;
    int od, do_;
    int dni;
    double kwota;
    const char* rodz;
    const char* tyt;
};

struct MergeCase {
    const char* name;
    std::vector<MergeRow> in;
    std::vector<std::string> out;
};

TEST_F(Rsa, MergeOfContinuingAndContainedRows) {
    const MergeCase cases[] = {
        {"continuation", {{"313", 1, 5, 5, 50, "0", ""}, {"313", 6, 9, 4, 40, "0", ""}},
         {"313|20240301|20240309|  9|  |     90.00|0|    "}},
        {"one free day between", {{"313", 1, 5, 5, 50, "0", ""}, {"313", 7, 9, 3, 30, "0", ""}},
         {"313|20240301|20240305|  5|  |     50.00|0|    ", "313|20240307|20240309|  3|  |     30.00|0|    "}},
        {"classes 1 and 0 stay apart", {{"313", 1, 5, 5, 50, "1", ""}, {"313", 6, 9, 4, 40, "0", ""}},
         {"313|20240301|20240305|  5|  |     50.00|1|    ", "313|20240306|20240309|  4|  |     40.00|0|    "}},
        {"0 and blank are one class", {{"313", 1, 5, 5, 50, "0", ""}, {"313", 6, 9, 4, 40, " ", ""}},
         {"313|20240301|20240309|  9|  |     90.00|0|    "}},
        {"a title code joins whatever the class", {{"313", 1, 5, 5, 50, "1", "0110"}, {"313", 6, 9, 4, 40, "0", "0110"}},
         {"313|20240301|20240309|  9|  |     90.00|1|0110"}},
        {"contained: amount only", {{"313", 1, 9, 9, 90, "0", ""}, {"313", 3, 4, 2, 20, "0", ""}},
         {"313|20240301|20240309|  9|  |    110.00|0|    "}},
        {"three rows across others", {{"313", 1, 3, 3, 30, "0", ""}, {"311", 1, 3, 3, 30, "0", ""},
                                      {"313", 4, 6, 3, 30, "0", ""}, {"212", 1, 1, 1, 5, "0", ""},
                                      {"313", 7, 8, 2, 20, "0", ""}},
         {"313|20240301|20240308|  8|  |     80.00|0|    ", "311|20240301|20240303|  3|  |     30.00|0|    ",
          "212|20240301|20240301|  1|  |      5.00|0|    "}},
        {"the later period first stays apart", {{"313", 6, 9, 4, 40, "0", ""}, {"313", 1, 5, 5, 50, "0", ""}},
         {"313|20240306|20240309|  4|  |     40.00|0|    ", "313|20240301|20240305|  5|  |     50.00|0|    "}},
        {"a single benefit row without amount", {{"331", 1, 5, 5, 0, "0", ""}}, {"331|20240301|20240305|  0|  |      0.00|0|    "}},
        {"other codes keep their days", {{"212", 1, 5, 5, 0, "0", ""}}, {"212|20240301|20240305|  5|  |      0.00|0|    "}},
        {"break rows keep their days", {{"350", 1, 5, 5, 0, " ", ""}, {"350", 6, 6, 1, 0, " ", ""}},
         {"350|20240301|20240306|  6|  |      0.00| |    "}},
        {"a row taken once is not taken again",
         {{"313", 1, 5, 5, 50, "0", ""}, {"313", 2, 6, 5, 20, "0", ""}, {"313", 6, 6, 1, 10, "0", ""}},
         {"313|20240301|20240306|  6|  |     60.00|0|    ", "313|20240302|20240306|  5|  |     20.00|0|    "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // rob_rsa gives an empty tmp_rsa for each case, and the rows are appended in the order
        // listed, which matters: a later period written first stays apart.
        ASSERT_TRUE(viadur::rob_rsa());
        xb::WorkArea& w = *xb::find_area("tmp_rsa");
        for (const auto& r : c.in) {
            ASSERT_TRUE(w.append_blank());
            w.put("KOD_S", t(r.kod));
            w.put("DATA_OD", xb::Value::date(march(r.od)));
            w.put("DATA_DO", xb::Value::date(march(r.do_)));
            w.put("L_DNI", n(r.dni));
            w.put("KWOTA", n(r.kwota, 2));
            w.put("RODZ_UM", t(r.rodz));
            w.put("KOD_TYT", t(r.tyt));
        }
        // POLACZ_WPISY merges in place. A row that starts the day after another ends joins it,
        // adding days and amount (1–5 worth 50 and 6–9 worth 40 give 9 days and 90). A row lying
        // inside another adds only its amount (90 + 20 = 110, still 9 days).
        viadur::POLACZ_WPISY();
        EXPECT_EQ(rows(), c.out);
    }
}

}  // namespace

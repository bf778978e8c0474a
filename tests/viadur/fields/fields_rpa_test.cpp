// The teacher periods of the RPA report (D_WIEL), the breaks cut from them (D_WIEL_NBC,
// XAREMOVE), the RPA generic ids of SUMY_PD_SK, the group markers and teacher tests, section III
// and the joined surname; over a small company whose teachers have several personnel records.
#include "fields_fixture.h"
#include "fields/funkcje_rpa.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace resolver_test {
namespace {

xb::Value day(int y, int m, int d) {
    return xb::Value::date(xb::ymd_to_jd(y, m, d));
}

std::string trim_copy(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// The rows of t_dan_wiel as "nr dd-dd e4/e5" (days of April 2024 as numbers, other dates in
// full).
std::string rows_text() {
    const xb::Value& t = xb::get_var("t_dan_wiel");
    std::string out;
    for (const auto& r : t.arr()->items) {
        const auto& it = r.arr()->items;
        auto d = [](const xb::Value& v) {
            int y, m, dd;
            xb::jd_to_ymd(v.jd(), y, m, dd);
            return y == 2024 && m == 4 ? std::to_string(dd) : xb::dtos(v.jd());
        };
        if (!out.empty()) out += ", ";
        out += trim_copy(it[0].as_text()) + " " + d(it[1]) + "-" + d(it[2]) + " " +
               it[3].as_text() + "/" + it[4].as_text();
    }
    return out;
}

class Teachers : public FieldsTest {
  protected:
    void field_rows() override {
        for (const char* g : {"452", "453"}) {
            std::string b = g;
            field((b + "0_0").c_str()).table("KDR_NAUC", "DATA_OD").proc("SUMY_PD_SK()");
            field((b + "1_0").c_str()).table("KDR_NAUC", "DATA_DO").proc("SUMY_PD_SK()");
            field((b + "2_0").c_str()).table("KDR_NAUC", "WYMIAR");
        }
        field("452000").table("KDR_NAUC", "KARTA");
        valued("060001").table("MAIN", "NR_PRAC");
        field("p___p3").proc("PISZ_PKT('4522_0')");
        field("k___p3").proc("PISZ_PKT('4522_0')");
        field("p___p6").proc("PISZ_PKT('4526_0')");
        field("k_G_p6").proc("PISZ_PKT('4536_0')");
        field("450001").proc("SCAL_NAZWISKO()");
        // Components of the amounts, mapped (a source besides the value a test sets).
        for (const char* id : {"45_2_1", "45_2_2", "45_2_3", "45_4_1", "45_4_2", "45_6_1", "45_6_2",
                               "45_8_1", "45_8_2", "45_8_3", "4510_1", "4510_2", "4512_1", "4512_2",
                               "4513_1", "4513_2", "4513_3", "4513_4", "4513_5"})
            valued(id).table("MAIN", "NR_PRAC");
    }
    void rows() override {
        FieldsTest::rows();
        auto c = ctx();
        std::vector<Row> main;
        for (int i = 1; i <= 12; ++i)
            main.push_back({{"nr_prac", xb::Value(emp(i))},
                            {"nazwisko", xb::Value("Nauczyciel")},
                            {"imie", xb::Value("Ola")},
                            {"status", xb::Value(1)}});
        main[0]["nazwisko2"] = xb::Value("  -Nowak ");
        main[0]["nazwisko"] = xb::Value(" Kowalska");
        c.write("MAIN", main);
        auto rec = [](int i, xb::Value od, xb::Value do_, const char* wymiar, bool karta = false) {
            Row r{{"nr_prac", xb::Value(emp(i))},
                  {"data_od", od},
                  {"wymiar", xb::Value(wymiar)},
                  {"karta", xb::Value(karta)}};
            if (!do_.is_nil()) r["data_do"] = do_;
            return r;
        };
        c.write("KDR_NAUC", {rec(1, day(2024, 4, 10), day(2024, 4, 20), "V01", true),
                             rec(2, day(2024, 3, 15), day(2024, 4, 20), "V02"),
                             rec(3, day(2024, 4, 10), day(2025, 1, 31), "V18"),
                             rec(4, day(2023, 9, 1), day(2024, 8, 31), "V03"),
                             rec(5, day(2024, 4, 10), day(2025, 4, 5), "V01"),
                             rec(6, day(2024, 4, 10), {}, "V01"),
                             rec(7, day(2024, 4, 16), day(2024, 4, 30), "V01"),
                             rec(7, day(2023, 1, 1), day(2023, 12, 31), "V01"),
                             rec(7, day(2024, 4, 1), day(2024, 4, 15), "V02"),
                             rec(8, day(2023, 1, 1), day(2023, 12, 31), "V01"),
                             rec(10, day(2024, 4, 1), day(2024, 4, 30), "V00"),
                             rec(11, day(2024, 4, 1), day(2024, 4, 30), "V77")});
        c.append("SLOWNIK", {{{"kod", xb::Value("V01")}, {"kod_kedu", xb::Value("001001")}},
                             {{"kod", xb::Value("V02")}, {"kod_kedu", xb::Value("001002")}},
                             {{"kod", xb::Value("V18")}, {"kod_kedu", xb::Value("018018")}},
                             {{"kod", xb::Value("V03")}, {"kod_kedu", xb::Value("002003")}},
                             {{"kod", xb::Value("V00")}, {"kod_kedu", xb::Value("  1  0")}},
                             {{"kod", xb::Value("B01")}, {"kod_kedu", xb::Value("111")}},
                             {{"kod", xb::Value("B02")}, {"kod_kedu", xb::Value("211")}},
                             {{"kod", xb::Value("P01")}, {"kod_kedu", xb::Value("")}}});
        c.write("KODY_NO", {{{"kod", xb::Value("P")}, {"czy_ob", xb::Value(true)}},
                            {{"kod", xb::Value("B")}, {"czy_ob", xb::Value(false)}}});
        c.write("CZAS_P", {});
        c.write("NIEOBEC", {});
        ctx().append("KEDUBXML", {{{"zn_blok", xb::Value("DDORPA")},
                                   {"blok_nazw", xb::Value("DDORPA")},
                                   {"id_pola", xb::Value("p___p3")}}});
    }
    void SetUp() override {
        FieldsTest::SetUp();
        ASSERT_TRUE(suite::open_set("KDR_NAUC | KODY_NO | CZAS_P | NIEOBEC", "SSSS"));
        xb::declare_private("t_dan_wiel", xb::Value::array());
        xb::declare_private("nauczyciel", xb::Value(true));
        xb::declare_private("karta_nauczyciela", xb::Value(false));
        xb::declare_private("powt_dan_wiel", xb::Value(false));
        xb::declare_private("wyn_za_XII", xb::Value(false));
        xb::declare_private("rok_prz");
        // The absence-code lists as the writer loads them: sickness Z01, employer-paid Z02.
        for (int i = 1; i <= 34; ++i)
            xb::declare_private("zsx_zus" + std::to_string(i), xb::Value(""));
        xb::set_var("zsx_zus1", xb::Value("Z01"));
        xb::set_var("zsx_zus10", xb::Value("Z02"));
        set("060001", xb::Value("  1  2"));
    }
    void clear_periods() { xb::set_var("t_dan_wiel", xb::Value::array()); }
    std::string periods_of(int i, const char* mode = "4520_0") {
        clear_periods();
        employee(i);
        d_wiel_result_ = eval(std::string("D_WIEL('") + mode + "', 4, 2024)");
        return rows_text();
    }
    // Periods set by hand (days of April 2024) and the employee's breaks cut out of them.
    std::string cut(int i, std::vector<std::pair<int, int>> periods) {
        std::vector<xb::Value> rows;
        for (auto [a, b] : periods)
            rows.push_back(xb::Value::array({xb::Value(emp(i)), day(2024, 4, a), day(2024, 4, b),
                                             xb::Value(" 50"), xb::Value("100")}));
        xb::set_var("t_dan_wiel", xb::Value::array(rows));
        EXPECT_EQ(eval("D_WIEL_NBC('" + emp(i) + "', 4, 2024)"), "L:.T.");
        return rows_text();
    }
    void absence(int i, xb::Value od, xb::Value do_, const char* zas) {
        xb::WorkArea& n = *xb::find_area("nieobec");
        ASSERT_TRUE(n.append_blank());
        n.put("nr_prac", xb::Value(emp(i)));
        n.put("od", od);
        n.put("do", do_);
        n.put("zasilek", xb::Value(zas));
        n.unlock_all();
    }
    void calendar(int i, int d, const char* kod) {
        xb::WorkArea& c = *xb::find_area("czas_p");
        ASSERT_TRUE(c.append_blank());
        c.put("nr_prac", xb::Value(emp(i)));
        c.put("data", day(2024, 4, d));
        c.put("kod", xb::Value(kod));
        c.unlock_all();
    }
    // Changes the source of a KEDUDANE row (the links a test group starts from).
    void link(const char* id, const char* baza, const char* pole) {
        xb::WorkArea& kd = *xb::find_area("kedudane");
        ASSERT_TRUE(kd.seek(xb::Value(id))) << id;
        ASSERT_TRUE(kd.rlock());
        kd.put("n_bazy", xb::Value(baza));
        kd.put("n_pola", xb::Value(pole));
        kd.unlock_all();
    }
    std::string d_wiel_result_;
};

TEST_F(Teachers, PeriodsOfTheMonthFromThePersonnelRecords) {
    struct Case {
        int employee;
        const char* rows;
        const char* result;
    };
    const Case cases[] = {
        {1, "1 10-20 100/100", "L:.T."},
        {2, "2 1-20  50/100", "L:.T."},   // from the month before
        {3, "3 10-30 100/100", "L:.T."},  // into the next year
        {4, "4 1-30  67/100", "L:.T."},   // over the month; 2 of 3
        {5, "5 10-30 100/100", "L:.T."},  // the same month a year later: to the last day
        {6, "6 10-30 100/100", "L:.T."},  // no end date: not ended
        {7, "7 1-15  50/100, 7 16-30 100/100", "L:.T."},  // sorted by the first day
        {8, "", "L:.F."},                // records, none in the month: no whole month
        {9, "9 1-30  50/100", "L:.T."},  // no record: the whole month, "060001"
        {10, "10 1-30 /", "L:.T."},      // a denominator of 0: no working time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(periods_of(c.employee), c.rows) << c.employee;
        EXPECT_EQ(d_wiel_result_, c.result) << c.employee;
    }
    ASSERT_EQ(report().size(), 1u);
    EXPECT_NE(
        report()[0].find("Prac.nr: 10 Nauczyciel O. Okres nauczyciela od 01.04.2024 do 30.04.2024"),
        std::string::npos)
        << report()[0];
    // A code the dictionary lacks: one run-report line, a period without working time.
    EXPECT_EQ(periods_of(11), "11 1-30 /");
    EXPECT_EQ(report().size(), 2u);
    EXPECT_EQ(report()[1], "Niewl`as`ciwy kod sl`ownikowy !");
    // Not a teacher: no whole month for an employee without records.
    xb::set_var("nauczyciel", xb::Value(false));
    EXPECT_EQ(periods_of(9), "");
    EXPECT_EQ(d_wiel_result_, "L:.F.");
    // The personnel table keeps its order, record and the scope the writer set.
    xb::WorkArea& t = *xb::find_area("kdr_nauc");
    t.set_scope(0, xb::Value(emp(7)));
    t.set_scope(1, xb::Value(emp(7)));
    t.go_bottom();
    uint32_t rec = t.recno();
    periods_of(7);
    EXPECT_EQ(t.recno(), rec);
    EXPECT_EQ(t.scope(0).as_text(), emp(7));
}

TEST_F(Teachers, GroupsModesAndConversion) {
    // The charter group starts afresh; the teacher group appends.
    periods_of(1);
    employee(2);
    EXPECT_EQ(eval("D_WIEL('4520_0', 4, 2024)"), "L:.T.");
    EXPECT_EQ(rows_text(), "2 1-20  50/100, 1 10-20 100/100");  // all rows sorted by first day
    employee(3);
    EXPECT_EQ(eval("D_WIEL('4530_0', 4, 2024)"), "L:.T.");
    EXPECT_EQ(rows_text(), "3 10-30 100/100");
    // The whole month without records: "x4520_0x" appends, "x4530_0x" starts afresh.
    employee(9);
    EXPECT_EQ(eval("D_WIEL('x4520_0x', 4, 2024)"), "L:.T.");
    EXPECT_EQ(rows_text(), "3 10-30 100/100, 9 1-30  50/100");
    EXPECT_EQ(eval("D_WIEL('x4530_0x', 4, 2024)"), "L:.T.");
    EXPECT_EQ(rows_text(), "9 1-30  50/100");
    // Any other mode converts only; converted rows keep their values.
    EXPECT_EQ(eval("D_WIEL('', 4, 2024)"), "L:.T.");
    EXPECT_EQ(rows_text(), "9 1-30  50/100");
    xb::set_var(
        "t_dan_wiel",
        xb::Value::array({xb::Value::array({xb::Value(emp(9)), day(2024, 4, 1), day(2024, 4, 30),
                                            xb::Value("018"), xb::Value("018")})}));
    EXPECT_EQ(eval("D_WIEL('?', 4, 2024)"), "L:.T.");
    EXPECT_EQ(rows_text(), "9 1-30 100/100");
    // No working-time field: the message, and a whole month without working time.
    link("060001", "", "");
    EXPECT_EQ(periods_of(9, "x4520_0x"), "9 1-30 /");
    EXPECT_EQ(
        g_message_texts,
        (std::vector<std::string>{"Nie wskazano (podl`a`czono) sl`ownika wymiaru czasu pracy !"}));
}

TEST_F(Teachers, LinksOfTheGroupOnDifferentTablesOrMissing) {
    link("4521_0", "KDR_ZATR", "DATA_OD");
    EXPECT_EQ(periods_of(1), "");
    EXPECT_EQ(d_wiel_result_, "L:.F.");
    EXPECT_EQ(
        g_message_texts,
        (std::vector<std::string>{"Podl`a`czono ro`x`ne bazy: KDR_NAUC, KDR_ZATR, KDR_NAUC"}));
    // The charter group's links are all there; then one is missing: its message, then the one
    // about the tables; once per run.
    g_message_texts.clear();
    employee(1);
    EXPECT_EQ(eval("D_WIEL('4530_0', 4, 2024)"), "L:.T.");
    EXPECT_TRUE(g_message_texts.empty());
    xb::WorkArea& kd = *xb::find_area("kedudane");
    ASSERT_TRUE(kd.seek(xb::Value("4531_0")));
    ASSERT_TRUE(kd.rlock());
    kd.put("id_pola", xb::Value("4531_X"));
    kd.unlock_all();
    EXPECT_EQ(eval("D_WIEL('4530_0', 4, 2024)"), "L:.F.");
    EXPECT_EQ(eval("D_WIEL('4530_0', 4, 2024)"), "L:.F.");
    EXPECT_EQ(g_message_texts,
              (std::vector<std::string>{"Brak kodu 4531_0 w bazie KEDUDANE.",
                                        "Podl`a`czono ro`x`ne bazy: KDR_NAUC, , KDR_NAUC"}));
}

TEST_F(Teachers, BreaksCutOutOfThePeriods) {
    // Employee 1: sickness inside the month; 2: over the start; 3: over the end; 4: over the
    // whole month; 5: calendar days 3-5 (one break); 6: days 3 and 5 (two breaks) and days that
    // are no breaks; 7: an absence and calendar days that overlap; 8: two absences.
    absence(1, day(2024, 4, 10), day(2024, 4, 12), "Z01");
    absence(2, day(2024, 3, 25), day(2024, 4, 5), "Z02");
    absence(3, day(2024, 4, 20), day(2024, 5, 5), "Z01");
    absence(4, day(2024, 3, 25), day(2024, 5, 5), "Z01");
    absence(4, day(2024, 4, 2), day(2024, 4, 3), "Z99");  // no benefit class: no break
    for (int d : {3, 4, 5}) calendar(5, d, "B01");
    for (int d : {3, 5}) calendar(6, d, "B01");
    calendar(6, 8, "P01");  // a working day
    calendar(6, 9, "B02");  // an absence code whose KEDU code is no break
    xb::WorkArea& c = *xb::find_area("czas_p");
    ASSERT_TRUE(c.append_blank());
    c.put("nr_prac", xb::Value(emp(6)));
    c.put("data", day(2024, 3, 28));  // another month
    c.put("kod", xb::Value("B01"));
    c.unlock_all();
    absence(7, day(2024, 4, 10), day(2024, 4, 15), "Z01");
    for (int d : {14, 15, 16, 17, 18}) calendar(7, d, "B01");
    absence(8, day(2024, 4, 5), day(2024, 4, 7), "Z01");
    absence(8, day(2024, 4, 20), day(2024, 4, 21), "Z02");
    struct Case {
        int employee;
        std::vector<std::pair<int, int>> periods;
        const char* expected;
    };
    const Case cases[] = {
        {1, {{1, 30}}, "1 1-9  50/100, 1 13-30  50/100"},
        {2, {{1, 30}}, "2 6-30  50/100"},
        {3, {{1, 30}}, "3 1-19  50/100"},
        {4, {{1, 30}}, ""},
        {5, {{1, 30}}, "5 1-2  50/100, 5 6-30  50/100"},
        {6, {{1, 30}}, "6 1-2  50/100, 6 4-4  50/100, 6 6-30  50/100"},
        {7, {{1, 30}}, "7 1-9  50/100, 7 19-30  50/100"},
        {8, {{1, 30}}, "8 1-4  50/100, 8 8-19  50/100, 8 22-30  50/100"},
        // Several periods: a break in the first leaves the others as they were.
        {1, {{1, 11}, {12, 20}, {21, 30}}, "1 1-9  50/100, 1 13-20  50/100, 1 21-30  50/100"},
        {8, {{1, 15}, {16, 30}}, "8 1-4  50/100, 8 8-15  50/100, 8 16-19  50/100, 8 22-30  50/100"},
        {1, {}, ""},
        {9, {{1, 30}}, "9 1-30  50/100"},  // no break
    };
    for (const auto& cs : cases)
        EXPECT_EQ(cut(cs.employee, cs.periods), cs.expected) << cs.employee;
    EXPECT_TRUE(report().empty());
    // A teacher's periods of the month: the records, then the breaks, then the percentages.
    absence(7, day(2024, 4, 2), day(2024, 4, 2), "Z02");
    EXPECT_EQ(periods_of(7), "7 1-1  50/100, 7 3-9  50/100, 7 19-30 100/100");
}

TEST_F(Teachers, ABreakSourceTheRunDidNotOpenCutsNothing) {
    absence(1, day(2024, 4, 10), day(2024, 4, 12), "Z01");
    for (int d : {3, 4}) calendar(1, d, "B01");
    xb::select_area("czas_p");
    xb::close_area();
    xb::select_area("sl");
    EXPECT_EQ(cut(1, {{1, 30}}), "1 1-9  50/100, 1 13-30  50/100");  // the absences still count
    EXPECT_EQ(cut(1, {{1, 30}}), "1 1-9  50/100, 1 13-30  50/100");
    EXPECT_EQ(report().size(), 1u);
    EXPECT_NE(report()[0].find("CZAS_P"), std::string::npos);
    EXPECT_EQ(xb::current_area().alias(), "SL");
}

TEST_F(Teachers, RemovingRowsOfAnArray) {
    xb::set_var("t_dan_wiel",
                xb::Value::array({xb::Value(1), xb::Value(2), xb::Value(3), xb::Value(4)}));
    EXPECT_EQ(eval("XAREMOVE(@t_dan_wiel, 1, 2)"), "A:{N:3, N:4}");
    EXPECT_EQ(eval("t_dan_wiel"), "A:{N:3, N:4}");
    EXPECT_EQ(eval("XAREMOVE(t_dan_wiel, 2, 5)"), "A:{N:3}");
    EXPECT_EQ(eval("XAREMOVE(t_dan_wiel, 3, 1)"), "A:{N:3}");
    EXPECT_EQ(eval("XAREMOVE(t_dan_wiel, 1, 1)"), "A:{}");
    EXPECT_EQ(eval("XAREMOVE('x', 1, 1)"), "C:\"x\"");
}

class RpaIds : public Teachers {
  protected:
    void SetUp() override {
        Teachers::SetUp();
        in_block("DDORPA");
        month(2024, 3, 2024, 3);
    }
    void month(int y, int m, int ay, int am) {
        xb::set_var("kedu_mies", xb::Value(suite::month_value(y, m)));
        xb::set_var("kedu_m_arch", xb::Value(suite::month_value(ay, am)));
    }
    static std::string id(const char* i) { return eval(std::string("SUMY_PD_SK('") + i + "')"); }
};

TEST_F(RpaIds, AmountsExcessesAndYears) {
    // January 2024 with December's remuneration: the first component, 0 included.
    month(2024, 1, 2024, 1);
    xb::set_var("wyn_za_XII", xb::Value(true));
    set("45_2_1", 0.0);
    set("45_2_2", 300.0);
    EXPECT_EQ(id("45_2_0"), "N:0.00");
    EXPECT_EQ(id("45_1_0"), "N:2023");
    xb::set_var("rok_prz", xb::Value(2021));
    EXPECT_EQ(id("45_1_0"), "N:2021");
    // Outside the December case: the second component when above 0.
    month(2024, 3, 2024, 3);
    EXPECT_EQ(id("45_2_0"), "N:300.00");
    set("45_2_2", 0.0);
    set("45_8_1", 0.0);
    EXPECT_EQ(id("45_2_0"), "C:\"\"");
    set("45_8_2", 5.0);
    EXPECT_EQ(id("45_2_0"), "N:0");  // an excess of the block's own makes it 0
    EXPECT_EQ(id("45_1_0"), "N:2021");
    // The second RPA block reads "45_2_3" and "45_8_3".
    in_block("DDORPA2");
    set("45_2_3", 700.0);
    EXPECT_EQ(id("45_2_0"), "C:\"\"");
    set("45_8_3", 20.0);
    EXPECT_EQ(id("45_2_0"), "N:0");
    EXPECT_EQ(id("45_3_0"), "C:\"\"");  // the first block's only
    month(2024, 1, 2023, 12);           // December of the year before
    xb::set_var("wyn_za_XII", xb::Value(false));
    EXPECT_EQ(id("45_2_0"), "N:700.00");
    in_block("DDORPA");
    month(2024, 3, 2024, 3);
    // Excess amounts: the components' sum when the compared amount lies from 0 below it.
    set("45_2_2", 400.0);
    set("45_8_1", 300.0);
    set("45_8_2", 200.0);
    EXPECT_EQ(id("45_8_0"), "N:500.00");
    EXPECT_EQ(id("45_7_0"), "N:2021");
    set("45_2_2", 500.0);
    EXPECT_EQ(id("45_8_0"), "C:\"\"");
    EXPECT_EQ(id("45_7_0"), "C:\"\"");
    // "45_6_0": the second component; in the December case the first, and 0 gives "".
    set("45_6_2", 150.0);
    EXPECT_EQ(id("45_6_0"), "N:150.00");
    EXPECT_EQ(id("45_5_0"), "N:2021");
    set("45_6_1", 0.0);
    month(2024, 1, 2024, 1);
    xb::set_var("wyn_za_XII", xb::Value(true));
    EXPECT_EQ(id("45_6_0"), "C:\"\"");
    EXPECT_EQ(id("45_5_0"), "C:\"\"");
    // "45_4_0": a missing amount is 0 when an excess component is mapped.
    month(2024, 3, 2024, 3);
    EXPECT_EQ(id("45_4_0"), "N:0");
    set("4510_1", 40.0);
    EXPECT_EQ(id("4510_0"), "N:40.00");
    EXPECT_EQ(id("45_9_0"), "N:2021");
    for (const char* i : {"4516_0", "4517_0", "4518_0", "4519_0", "4511_0"})
        EXPECT_EQ(id(i), "C:\"\"") << i;
    // Every RPA id in another block: "" without a message.
    in_block("DDORCA");
    for (const char* i : {"45_1_0", "45_2_0", "45_8_0", "4513_0", "4520_0", "4536_2"})
        EXPECT_EQ(id(i), "C:\"\"") << i;
    EXPECT_TRUE(g_message_texts.empty());
}

TEST_F(RpaIds, MonthSums) {
    set("4513_1", 100.0);
    set("4513_3", 23.5);
    EXPECT_EQ(id("4513_0"), "N:123.50");
    EXPECT_EQ(reads("4513_1"), 2);  // a number is read again for the addition
    EXPECT_EQ(id("4515_0"), "C:\"\"");
    EXPECT_EQ(id("4514_0"), "C:\"\"");
    xb::set_var("powt_dan_wiel", xb::Value(true));
    EXPECT_EQ(id("4513_0"), "C:\"\"");  // a teacher's repeated block
    xb::set_var("nauczyciel", xb::Value(false));
    EXPECT_EQ(id("4513_0"), "N:123.50");
    month(2024, 1, 2024, 1);
    xb::set_var("wyn_za_XII", xb::Value(true));
    EXPECT_EQ(id("4513_0"), "C:\"\"");
    EXPECT_EQ(id("4515_0"), "N:123.50");
    EXPECT_EQ(id("4514_0"), "N:2023");
    set("4513_1", 0.0);
    set("4513_3", xb::Value("x"));
    EXPECT_EQ(id("4515_0"), "C:\"\"");
    in_block("DDORPA2");
    EXPECT_EQ(id("4513_0"), "C:\"\"");
}

TEST_F(RpaIds, TeacherPeriodsOfTheBlock) {
    month(2024, 4, 2024, 4);
    employee(7);
    EXPECT_EQ(eval("DAJ('4521_0')"), "C:\"\"");  // the table is built by "4520_0" only
    EXPECT_EQ(eval("DAJ('4520_0')"), "D:2024-04-01");
    EXPECT_EQ(eval("DAJ('4521_0')"), "D:2024-04-15");
    EXPECT_EQ(id("4522_1") + id("4522_2"), "C:\" 50\"C:\"100\"");
    EXPECT_EQ(id("4524_0") + id("4525_0"), "D:2024-04-16D:2024-04-30");
    EXPECT_EQ(id("4526_1"), "C:\"100\"");
    on_row("p___p3");
    xb::WorkArea& bx = *xb::find_area("kedubxml");
    for (bx.go_top(); !bx.eof() && bx.get("blok_nazw").as_text().rfind("DDORPA", 0) != 0;)
        bx.skip(1);
    EXPECT_EQ(eval("PISZ_PKT('4522_0')"), "C:\"<p3>\"");
    EXPECT_EQ(eval("PISZ_PKT('4526_0')"), "C:\"\"");  // not this marker's group
    EXPECT_EQ(eval("DAJ('k___p3')"), "C:\"</p3>\"");
    EXPECT_EQ(eval("DAJ('p___p6')"), "C:\"<p6>\"");
    EXPECT_EQ(eval("DAJ('k_G_p6')"), "C:\"\"");  // the charter group is not asked for
    // The writer repeats the block for further periods: no rebuild, the next rows.
    eval("XAREMOVE(@t_dan_wiel, 1, 2)");
    xb::set_var(
        "t_dan_wiel",
        xb::Value::array({xb::Value::array({xb::Value(emp(7)), day(2024, 4, 20), day(2024, 4, 21),
                                            xb::Value("100"), xb::Value("100")})}));
    xb::set_var("powt_dan_wiel", xb::Value(true));
    EXPECT_EQ(eval("DAJ('4520_0')"), "D:2024-04-20");
    EXPECT_EQ(id("4524_0"), "C:\"\"");
    EXPECT_EQ(eval("DAJ('p___p6')"), "C:\"\"");
    // Without rows the markers write nothing; a charter id while not under the charter is "".
    xb::set_var("t_dan_wiel", xb::Value::array());
    EXPECT_EQ(eval("DAJ('p___p3')"), "C:\"\"");
    EXPECT_EQ(id("4530_0"), "C:\"\"");
    // A marker of another block.
    bx.go_top();
    EXPECT_EQ(eval("PISZ_PKT('4522_0')"), "C:\"\"");
    // The charter group: the whole month when its links are not all there.
    xb::set_var("karta_nauczyciela", xb::Value(true));
    xb::set_var("powt_dan_wiel", xb::Value(false));
    in_block("DDORPA");
    link("4532_0", "", "");
    employee(9);
    EXPECT_EQ(id("4530_0"), "D:2024-04-01");
    EXPECT_EQ(id("4531_0") + id("4532_1"), "D:2024-04-30C:\" 50\"");
}

TEST_F(Teachers, MarkersTestsSectionThreeAndSurname) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        {"F_WZ_01('P', 0)", "C:\"<p1>\""},
        {"F_WZ_01('p', 1)", "C:\"<p4>\""},
        {"F_WZ_01('K', 2)", "C:\"</p7>\""},
        {"RPA_III('  IIIB01 ')", "N:2024"},
        {"RPA_III('iiib01')", "U:NIL"},
        {"RPA_III('IIIE06')", "N:1010.10"},
        {"RPA_III('IIIB02')", "N:1001.01"},
        {"RPA_III('IIIF03_1')", "C:\"1\""},
        {"RPA_III('IIIF06_2')", "C:\"4\""},
        {"RPA_III('IIIF01') == DATE()", "L:.T."},
        {"RPA_III('IIID02')", "U:NIL"},
        {"RPA_III('')", "U:NIL"},
        {"RPA_III(5)", "U:NIL"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    employee(1);
    EXPECT_EQ(eval("DAJ('450001')"), "C:\"Kowalska-Nowak\"");
    employee(2);
    EXPECT_EQ(eval("SCAL_NAZWISKO()"), "C:\"Nauczyciel\"");
    // The teacher test reads the linked logical: .T., .F., no record, no link.
    EXPECT_EQ(eval("CZY_NAUCZYCIEL()"), "L:.F.");
    employee(1);
    EXPECT_EQ(eval("CZY_NAUCZYCIEL()"), "L:.T.");
    employee(12);
    EXPECT_EQ(eval("CZY_NAUCZYCIEL()"), "L:.F.");
    EXPECT_EQ(eval("CZY_KARTA_NAUCZYCIELA()"), "L:.F.");  // "453000" is not in the form data
    employee(1);
    link("452000", "", "");
    EXPECT_EQ(eval("CZY_NAUCZYCIEL()"), "L:.F.");
}

}  // namespace
}  // namespace resolver_test

// DRA totals and counts over the employee range: SUMUJ_DRA and ILE_UBEZP per range with
// dismissed employees, the group walk's order, the missing payroll-datum message, DAJ_L_POSZK.
#include "fields_fixture.h"
#include "kom3_lines.h"
#include "scoped_function.h"
#include "xb/workarea.h"
#include "xpayroll/xpayroll.h"

namespace resolver_test {
namespace {

using viadurtest::day;
using viadurtest::g_kom3_lines;
using viadurtest::lines_kom3;
using xbtest::ScopedFunction;

// Employee numbers in the order recording_pob_ar was called; tests clear it before a walk so its
// size counts the records one walk read.
std::vector<std::string> g_visited;
// The payroll library's archive reader, recording the employee main stands on.
xb::Value recording_pob_ar(xb::Args&) {
    // Returns the employee number itself as a 2-decimal value, so a sum equals the sum of the
    // employees read. For example, the group walk over 2, 5, 3, 1 and 4 gives 15.00, and the
    // active employees 1, 2, 4 and 6 give 13.00.
    std::string nr = xb::find_area("main")->get("nr_prac").as_text();
    g_visited.push_back(nr);
    return xb::Value(std::stod(nr), 2);
}

// Six MAIN employees with B1 archive amounts that double per employee, so each range's total
// identifies exactly which employees were summed.
class DraTotals : public FieldsTest {
  protected:
    // FE0001, FE0003 and DR0999 have no payroll datum, so AFieldWithoutPayrollDatum sees only
    // their names. The message shows a name trimmed and upper-cased with " !" added.
    void field_rows() override {
        field("DR0401").datum("B1 ").proc("SUMUJ_DRA()").set("nazwa", "Suma podstaw");
        field("DR0301").proc("ILE_UBEZP()");
        field("DR0302").proc("ILE_ETATOW()");
        field("DR0303").proc("DAJ_L_POSZK()");
        field("FE0001").proc("SUMUJ_DRA()").set("nazwa", "Skladka FEP ");
        field("FE0003").proc("SUMUJ_DRA()").set("nazwa", "Liczba osob FEP");
        field("DR0999").proc("SUMUJ_DRA()").set("nazwa", " skladka xyz ");
    }
    // Status 0 marks the dismissed employees 3 and 5. Status 1 and 3 count as insured, which is
    // why employee 6 is in the active totals.
    void rows() override {
        FieldsTest::rows();
        auto c = ctx();
        auto person = [](int i, const char* name, int status, const char* dzial) {
            return Row{{"nr_prac", xb::Value(emp(i))},
                       {"nazwisko", xb::Value(name)},
                       {"imie", xb::Value("A")},
                       {"status", xb::Value(status)},
                       {"sl_dzial", xb::Value(dzial)}};
        };
        c.write("MAIN", {person(1, "Nowak", 1, "D01"), person(2, "Lis", 1, "D02"),
                         person(3, "Kot", 0, "D01"), person(4, "Sowa", 1, "D01"),
                         person(5, "Mak", 0, "D02"), person(6, "Ryba", 3, "D03")});
        std::vector<Row> archiw;
        // Employee i holds 100 * 2^(i-1): 100, 200, 400, 800, 1600 and 3200, summing to 6300.00
        // over all and to 4300.00 without employees 3 and 5.
        for (int i = 1; i <= 6; ++i)
            archiw.push_back({{"nr_prac", xb::Value(emp(i))},
                              {"kod_danej", xb::Value("B1 ")},
                              {"mies_biez", packed(100.0 * (1 << (i - 1)))},
                              {"sk_plac", xb::Value(2)}});
        c.write("ARCHIW", archiw);
        // Each absence lasts one day; only przy_pracy decides whether it is an accident for
        // DAJ_L_POSZK.
        auto absence = [](int i, xb::Value od, bool accident) {
            return Row{{"nr_prac", xb::Value(emp(i))},
                       {"od", od},
                       {"do", od},
                       {"zasilek", xb::Value("Z09")},
                       {"przy_pracy", xb::Value(accident)}};
        };
        // The settlement month is April 2024: accidents that began in 2023 count.
        c.write("NIEOBEC", {absence(1, day(2023, 2, 1), true), absence(1, day(2023, 5, 1), true),
                            absence(1, day(2023, 11, 3), true), absence(2, day(2022, 12, 31), true),
                            absence(2, day(2023, 6, 1), false), absence(3, day(2023, 12, 31), true),
                            absence(4, day(2024, 1, 2), true), absence(6, day(2023, 1, 1), false)});
    }
    // The defaults give zakr 1 (all employees) with dismissed employees left out, and a
    // kdu_lszczwar of 0.
    void SetUp() override {
        FieldsTest::SetUp();
        ASSERT_TRUE(suite::open_set("NIEOBEC", "S"));
        g_kom3_lines.clear();
        g_visited.clear();
        xb::declare_private("zakr", xb::Value(1));
        xb::declare_private("tabl", xb::Value(""));
        xb::declare_private("indeks", xb::Value(false));
        xb::declare_private("czy_zwolnionych", xb::Value(false));
        xb::declare_private("kdu_lszczwar", xb::Value(0));
    }
    // Sets the four privates that SUMUJ_DRA and ILE_UBEZP read to choose the employees.
    void range(int zakr, const char* tabl, xb::Value indeks, bool dismissed) {
        xb::set_var("zakr", xb::Value(zakr));
        xb::set_var("tabl", xb::Value(tabl));
        xb::set_var("indeks", indeks);
        xb::set_var("czy_zwolnionych", xb::Value(dismissed));
    }
};

// For D02 then D01 without dismissed employees, the walk keeps 2, 1 and 4, giving 200+100+800 =
// 1100.00 and a count of 3. With the dismissed employees 5 and 3 it adds 1600 and 400, giving
// 3100.00.
TEST_F(DraTotals, SumAndCountPerRange) {
    struct Case {
        int zakr;
        const char* tabl;
        const char* indeks;
        bool dismissed;
        const char* sum;
        const char* count;
    };
    // B1: employee n holds 100 * 2^(n-1); employees 3 and 5 are dismissed.
    const Case cases[] = {
        {1, "", "", false, "N:4300.00", "N:4"},
        {1, "", "", true, "N:6300.00", "N:4"},
        {3, "    3", "", true, "N:400.00", "N:0"},  // ILE_UBEZP leaves the dismissed out
        {3, "    3", "", false, "N:0.00", "N:0"},
        {3, "    4", "", false, "N:800.00", "N:1"},
        {3, "   99", "", true, "N:0.00", "N:0"},
        {2, "{'D02', 'D01'}", "SL_DZIAL", false, "N:1100.00", "N:3"},
        {2, "{'D02', 'D01'}", "SL_DZIAL", true, "N:3100.00", "N:3"},
        {2, "{'D09', 'D03'}", "SL_DZIAL", true, "N:3200.00", "N:1"},
        {2, "{'D01'}", "NIE_MA_TAKIEGO", true, "N:0.00", "N:0"},  // no such order
        {2, "'D01'", "SL_DZIAL", true, "N:0.00", "N:0"},          // no list
        {5, "", "", true, "N:0.00", "N:0"},
    };
    for (const auto& c : cases) {
        range(c.zakr, c.tabl, *c.indeks ? xb::Value(c.indeks) : xb::Value(false), c.dismissed);
        // main_2 is selected before each evaluation, so the area check below shows the walk
        // restores the caller's selected area.
        xb::select_area("main_2");
        EXPECT_EQ(eval("DAJ('DR0401')"), c.sum) << c.zakr << " " << c.tabl << " " << c.dismissed;
        EXPECT_EQ(eval("DAJ('DR0301')"), c.count) << c.zakr << " " << c.tabl << " " << c.dismissed;
        EXPECT_EQ(xb::current_area_number(), xb::area_number("main_2"));
    }
    EXPECT_EQ(eval("DAJ('DR0302')"), "N:0");
    EXPECT_TRUE(g_message_texts.empty());
    ASSERT_EQ(report().size(), 1u);  // the order that does not exist, once per run
    EXPECT_NE(report()[0].find("NIE_MA_TAKIEGO"), std::string::npos);
}

TEST_F(DraTotals, GroupsAreWalkedInTheOrderOfTheList) {
    // Employees are read group by group in the list's order, D02 then D01, and by name within a
    // group. The walk variables keep their last values: k is 2 and slowo is "D01".
    ScopedFunction pob_ar("POB_AR", recording_pob_ar);
    xb::declare_private("k");  // the writer's walk variables
    xb::declare_private("slowo");
    range(2, "{'D02', 'D01'}", xb::Value("SL_DZIAL"), true);
    EXPECT_EQ(eval("DAJ('DR0401')"), "N:15.00");
    // Group by group; within a group in the order's key (the name).
    EXPECT_EQ(g_visited, (std::vector<std::string>{emp(2), emp(5), emp(3), emp(1), emp(4)}));
    EXPECT_EQ(eval("k"), "N:2");
    EXPECT_EQ(eval("slowo"), "C:\"D01\"");
}

// Inside a document over all employees the totals are gathered in one walk and are the same as
// a walk of each call; the next document walks again.
TEST_F(DraTotals, OneWalkPerDocumentGivesTheSameTotals) {
    // Outside a document each call walks MAIN, reading 4 employees, or 6 with the dismissed ones.
    // Inside a DocumentScope three field evaluations share one walk, which leaves MAIN at eof.
    // next_document makes the second round walk again with the same size.
    ScopedFunction pob_ar("POB_AR", recording_pob_ar);
    const struct {
        bool dismissed;
        const char* sum;
        const char* count;
        size_t visited;
    } cases[] = {{false, "N:13.00", "N:4", 4}, {true, "N:21.00", "N:4", 6}};
    for (const auto& c : cases) {
        range(1, "", xb::Value(false), c.dismissed);
        g_visited.clear();
        EXPECT_EQ(eval("DAJ('DR0401')"), c.sum) << c.dismissed;  // outside a document
        EXPECT_EQ(g_visited.size(), c.visited);
        suite::DocumentScope document;
        for (int round = 0; round < 2; ++round) {
            g_visited.clear();
            EXPECT_EQ(eval("DAJ('DR0301')"), c.count) << c.dismissed;
            EXPECT_EQ(eval("DAJ('DR0401')"), c.sum) << c.dismissed;
            EXPECT_EQ(eval("DAJ('DR0401')"), c.sum) << c.dismissed;
            EXPECT_EQ(g_visited.size(), c.visited) << c.dismissed << " " << round;  // one walk
            EXPECT_TRUE(xb::find_area("main")->eof());
            suite::next_document();
        }
    }
}

// Range 4 (payroll list) returns 0 without calling POB_AR. Its report line is written once per
// field per run, so two evaluations of DR0401 give one line.
TEST_F(DraTotals, APayrollListIsToldNotSummed) {
    ScopedFunction pob_ar("POB_AR", recording_pob_ar);
    range(4, "", xb::Value(false), true);
    EXPECT_EQ(eval("DAJ('DR0401')"), "N:0.00");
    EXPECT_EQ(eval("DAJ('DR0401')"), "N:0.00");
    EXPECT_EQ(eval("DAJ('DR0301')"), "N:0");
    EXPECT_TRUE(g_visited.empty());
    std::vector<std::string> lines = report();
    ASSERT_EQ(lines.size(), 2u);  // once per run and field
    EXPECT_EQ(lines[0],
              "Pole DR0401 (Suma podstaw): dla zakresu \"Lista pl`acowa\" wartos`c` nie jest "
              "liczona - wpisano 0");
    EXPECT_NE(lines[1].find("Pole DR0301"), std::string::npos);
}

TEST_F(DraTotals, AFieldWithoutPayrollDatum) {
    // With kdu_lszczwar at 0, FE0001 and FE0003 return 0.00 silently. DR0999 still sends a KOM3
    // message, which is why it comes first. Once kdu_lszczwar is 3, FE0001 is reported as well.
    ScopedFunction kom3("KOM3", lines_kom3);
    EXPECT_EQ(eval("DAJ('FE0001')"), "N:0.00");
    EXPECT_EQ(eval("DAJ('FE0003')"), "N:0.00");
    EXPECT_TRUE(g_kom3_lines.empty());
    EXPECT_EQ(eval("DAJ('DR0999')"), "N:0.00");
    xb::set_var("kdu_lszczwar", xb::Value(3));
    EXPECT_EQ(eval("DAJ('FE0001')"), "N:0.00");
    ASSERT_EQ(g_kom3_lines.size(), 2u);
    EXPECT_EQ(g_kom3_lines[0],
              (std::vector<std::string>{"Nie pol`a`czono naste`puja`cej danej pl`acowej:",
                                        "SKLADKA XYZ !"}));
    EXPECT_EQ(g_kom3_lines[1][1], "SKLADKA FEP !");
}

// Accidents that began in the year before the settlement year are counted once per employee. For
// April 2024 that is employee 1 (three accidents in 2023) and employee 3, giving 2. Employee 2's
// 2023 absence is not an accident.
TEST_F(DraTotals, InjuredInTheYearBeforeTheSettlement) {
    xb::WorkArea& n = *xb::find_area("nieobec");
    // The table stands on its last record under another order: the count covers it all.
    n.set_order(3);
    // The count must cover the whole table from any position, and it must restore the order, the
    // record and the selected area, as the checks below show.
    n.go_bottom();
    uint32_t rec = n.recno();
    xb::select_area("main");
    EXPECT_EQ(eval("DAJ('DR0303')"), "N:2");
    EXPECT_EQ(n.order_index(), 3);
    EXPECT_EQ(n.recno(), rec);
    EXPECT_EQ(xb::current_area_number(), xb::area_number("main"));
    xb::set_var("kedu_mies", xb::Value(suite::month_value(2023, 1)));
    // A January 2023 settlement looks at 2022, where only employee 2's accident of 31 December
    // falls. The 2026 settlement looks at 2025, which holds no accidents.
    EXPECT_EQ(eval("DAJ_L_POSZK()"), "N:1");  // 2022: the accident of 31 December only
    xb::set_var("kedu_mies", xb::Value(suite::month_value(2026, 1)));
    EXPECT_EQ(eval("DAJ_L_POSZK()"), "N:0");
}

}  // namespace
}  // namespace resolver_test

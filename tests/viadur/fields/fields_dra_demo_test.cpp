// The demo installation's DRA totals and RSA row values for its settlement month (the last
// closed payroll month, May 2024 for a demo made on 20 June 2024).
//
// The DRA figures are checked twice: against sums worked out by hand from the demo's salaries
// (each closed month of the archive holds the salary times the item's share, times 1.01 for
// the last closed month, rounded to the grosz; a contribution computed from its base, as the
// insured person's pension share C1, is the rate times that base, rounded to the grosz), and against a walk over the ARCHIW table that
// decodes the packed value of the month itself.  xbeval, run inside the installation, gives
// the same figures.
#include <cstdio>
#include <set>

#include "sources/daj_rsa.h"
#include "demo_fixture.h"
#include "xbeval_run.h"
#include "xpayroll/packed.h"

namespace {

using demotest::DemoForms;

class DemoDra : public DemoForms {
  protected:
    void SetUp() override {
        DemoForms::SetUp();
        ASSERT_TRUE(suite::open_set("NIEOBEC | KODY_NO | CZAS_P", "SSS"));
        xb::set_var("kedu_mies", xb::Value(kMonth));
        xb::set_var("kedu_m_arch", xb::Value(kMonth));
        xb::declare_private("zakr", xb::Value(1));
        xb::declare_private("tabl", xb::Value(""));
        xb::declare_private("indeks", xb::Value(false));
        xb::declare_private("czy_zwolnionych", xb::Value(false));
        xb::declare_private("kdu_lszczwar", xb::Value(0));
        xb::declare_private("kedu_ident", xb::Value(1));
        xb::declare_private("kdu_kod140", xb::Value(false));
        xb::declare_private("kdu_dni", xb::Value(1));
    }
    void TearDown() override {
        viadur::drop_rsa_table();
        DemoForms::TearDown();
    }
    // The payroll datum of the month summed by walking the archive: the value of the last
    // closed month is the first packed value of `wartosci`.
    static double archive_sum(const std::string& kod, bool dismissed) {
        std::set<std::string> counted;
        xb::WorkArea& m = *xb::find_area("main");
        for (m.go_top(); !m.eof(); m.skip(1))
            if (dismissed || m.get("status").num() > 0) counted.insert(m.get("nr_prac").as_text());
        double sum = 0;
        xb::WorkArea& a = *xb::find_area("archiw");
        for (a.go_top(); !a.eof(); a.skip(1)) {
            if (a.get("kod_danej").as_text() != kod || !counted.count(a.get("nr_prac").as_text()))
                continue;
            sum += suite::decode4(a.get("wartosci").as_text().substr(0, 4), 2);
        }
        return xb::round_dec(sum, 2);
    }
    static inline const int kMonth = suite::month_value(2024, 5);
};

TEST_F(DemoDra, TotalsEqualTheHandSumsOfTheArchive) {
    struct Case {
        const char* id;
        const char* kod;
        const char* active;  // worked out by hand from the salaries
        const char* all;     // with the dismissed employee 8
    };
    const Case cases[] = {
        // Employee 12 has no insurance title: no contribution bases or contributions of his.
        {"DR0401", "B1 ", "N:75214.70", "N:81769.60"}, {"DR0402", "C1 ", "N:7340.95", "N:7980.71"},
        {"DR0403", "C2 ", "N:1128.22", "N:1226.54"},   {"DR0404", "C3 ", "N:1842.75", "N:2003.35"},
        {"DR0501", "B2 ", "N:65641.92", "N:71362.56"}, {"DR0502", "C4 ", "N:5907.78", "N:6422.64"},
        {"DR0601", "P1 ", "N:1610.96", "N:1742.06"},
    };
    for (bool dismissed : {false, true}) {
        xb::set_var("czy_zwolnionych", xb::Value(dismissed));
        for (const auto& c : cases) {
            std::string id = c.id;
            EXPECT_EQ(eval("DAJ('" + id + "')"), dismissed ? c.all : c.active) << id << dismissed;
            EXPECT_EQ(eval("DAJ('" + id + "')"),
                      xb::canonical(xb::Value(archive_sum(c.kod, dismissed), 2)))
                << id << dismissed;
        }
        EXPECT_EQ(eval("DAJ('DR0301')"), "N:11");  // employee 8 is dismissed
    }
    EXPECT_EQ(eval("DAJ('DR0302')"), "N:0");
    EXPECT_EQ(eval("DAJ('DR0303')"), "N:2");  // employees 2 and 5 had accidents in 2023
    EXPECT_EQ(eval("DAJ('FE0001')"), "N:0.00");
    EXPECT_EQ(eval("DAJ('DR0101') + ' ' + DAJ('DR0102')"), "C:\"01 2024-05\"");
    // One group and one employee.
    xb::set_var("zakr", xb::Value(2));
    xb::set_var("tabl", xb::Value("{'D01'}"));
    xb::set_var("indeks", xb::Value("SL_DZIAL"));
    xb::declare_private("k");
    xb::declare_private("slowo");
    // D01: employees 1, 4, 7 and 10.
    EXPECT_EQ(eval("DAJ('DR0402')"), "N:3253.01");
    EXPECT_EQ(eval("DAJ('DR0301')"), "N:4");
    xb::set_var("zakr", xb::Value(3));
    xb::set_var("tabl", xb::Value("    8"));
    EXPECT_EQ(eval("DAJ('DR0402')"), "N:639.76");
    EXPECT_EQ(eval("DAJ('DR0301')"), "N:0");
    EXPECT_TRUE(report().empty());
}

TEST_F(DemoDra, RsaRowValuesOfTheSettlementMonth) {
    in_block("DDORSA");
    struct Case {
        int employee;
        int row;
        std::vector<std::string> values;  // 620002 to 620008, then the title parts
    };
    const std::vector<Case> cases = {
        {1,
         1,
         {"C:\"152\"", "D:2024-04-22", "D:2024-04-22", "C:\"A1\"", "N:1", "C:\"\"", "C:\"011000\"",
          "C:\"0\"", "C:\"0\""}},
        {1,
         2,
         {"C:\"331\"", "D:2024-04-23", "D:2024-05-06", "C:\"A1\"", "N:14", "N:2736.00",
          "C:\"011000\"", "C:\"0\"", "C:\"0\""}},
        {3,
         1,
         {"C:\"313\"", "D:2024-05-14", "D:2024-05-18", "C:\"A1\"", "N:5", "N:756.00", "C:\"0110\"",
          "C:\"0\"", "C:\"0\""}},
        // A benefit of the additional contract: the second title's parts (employee 9 has no
        // contract of mandate in the archive, so no title code of it).
        {9,
         1,
         {"C:\"313\"", "D:2024-05-03", "D:2024-05-07", "C:\"A1\"", "N:5", "N:225.00", "C:\"\"",
          "C:\"0\"", "C:\"1\""}},
    };
    for (const auto& c : cases) {
        employee(c.employee);
        ASSERT_TRUE(xb::call("ROB_RSA").as_logical());
        xb::call("LADUJ_RSA", {xb::Value(false)});
        xb::find_area("tmp_rsa")->go_to(uint32_t(c.row));
        std::vector<std::string> got;
        for (const char* id : {"620002", "620003", "620004", "620005", "620006", "620008"})
            got.push_back(eval(std::string("DAJ('") + id + "')"));
        if (c.values.size() > 6)
            for (const char* id : {"620001", "620017", "620018"})  // dictionary texts, padded
                got.push_back(eval(std::string("TRIM(DAJ('") + id + "'))"));
        EXPECT_EQ(got, c.values) << "employee " << c.employee << " row " << c.row;
    }
    // The RGA break of employee 11 on the 20th, and the mining-work period of the month.
    employee(11);
    ASSERT_TRUE(xb::call("ROB_RSA").as_logical());
    xb::call("LADUJ_RSA", {xb::Value(true)});
    EXPECT_EQ(eval("CZY_WCHODZI(.F.)"), "L:.T.");
    in_block("DDORGA");
    EXPECT_EQ(eval("DAJ('930017') + DTOS(DAJ('930018')) + DTOS(DAJ('930019'))"),
              "C:\"3  2024052020240520\"");
    EXPECT_EQ(eval("DTOS(DAJ('930008')) + DTOS(DAJ('930009'))"), "C:\"2024050120240531\"");
    EXPECT_TRUE(report().empty());
}

TEST_F(DemoDra, RnaSumFollowsTheComponentsOfTheBlock) {
    ASSERT_TRUE(suite::open_set("KEDUPLAC | KEDU_OKR", "SS"));
    employee(1);
    xb::select_area("main");
    xb::Frame frame;
    xb::declare_private("_suma_sklad", xb::Value(0.0, 2));  // as the block writer declares it
    EXPECT_EQ(eval("DAJ('640010')"), "N:0.00");
    double sum = 0;
    xb::declare_private("RNA_LISTA", xb::Value(0));
    for (int n = 0; !xb::call("RNA_KOD", {xb::Value(1)}).as_text().empty(); ++n) {
        sum = xb::round_dec(sum + xb::call("RNA_KWOTA").as_num(), 2);
        EXPECT_EQ(eval("DAJ('640010')"), xb::canonical(xb::Value(sum, 2))) << n;
    }
    EXPECT_GT(sum, 0);
}

// The README's hand check: xbeval inside the installation gives the DRA form's own rows as its
// file holds them (the insured persons, the insured persons' and the payer's pension
// contributions, the payer's accident contributions and the total of section IV, each of both
// titles; compare XmlPerson.DraAddsUpToTheRcaOfTheSameRun and the golden all_DRA.XML) and the
// RSA rows.
TEST_F(DemoDra, XbevalAnswersInTheInstallation) {
    EXPECT_EQ(
        viadurtest::xbeval_in(
            dir_.string(),
            "KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KEDUMAIN | KDR_ZATR | KEDUFORM | "
            "NIEOBEC | KODY_NO | CZAS_P",
            {"kedu_mies := 4507", "kedu_m_arch := kedu_mies", "zakr := 1", "czy_zwolnionych := .F.",
             "DAJ(\"DRA301\")", "DAJ(\"DRA401\")", "DAJ(\"DRA404\")", "DAJ(\"DRA423\")",
             "DAJ(\"DRA437\")", "DAJ(\"DR0303\")", "main->(DBSEEK(\"    3\"))",
             "kdr_zatr->(DBSEEK(\"    3\"))", "ROB_RSA()", "LADUJ_RSA(.F.)",
             "keduform->(__DBLOCATE({|| zn_form = \"RSA\"}))", "DAJ(\"620002\")", "DAJ(\"620008\")",
             "DAJ(\"620001\")"}),
        "N:4507\nN:4507\nN:1\nL:.F.\nN:10.00\nN:7541.03\nN:7541.03\nN:1290.33\nN:24396.30\nN:2\n"
        "L:.T.\nL:.T.\nL:.T.\nL:.T.\nU:NIL\n"
        "C:\"313\"\nN:756.00\nC:\"0110\"\n");
}

}  // namespace

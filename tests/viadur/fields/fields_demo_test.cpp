// The demo installation's rows of the report-block and registration field functions answer for
// its employees, and the figures agree with the payroll archive they come from (amounts of the
// current month, June 2024: the employee's salary times the payroll item's share).
#include <cstdlib>

#include "demo_fixture.h"

namespace {

using demotest::DemoForms;

int g_messages = 0;
xb::Value counting_kom3(xb::Args&) {
    ++g_messages;
    return {};
}

struct Case {
    int employee;
    const char* block;  // "" keeps the block
    const char* expr;
    const char* expected;
};

class DemoFields : public DemoForms {
  protected:
    void SetUp() override {
        DemoForms::SetUp();
        g_messages = 0;
        fns_.replace("KOM3", counting_kom3);
    }
    void check(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            employee(c.employee);
            if (*c.block) in_block(c.block);
            EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
        }
    }
};

TEST_F(DemoFields, BlockSumsAndGenericIds) {
    check({
        // Employee 1, salary 6800: bases 7480.00 (B1), contributions 730.05 (9.76 %, as the
        // payer's), 112.20, 183.26 of the archive; the payer's 9.76 %, 6.5 % and 1.67 % of the
        // base computed by the rows.
        {1, "DDORCA", "DAJ('830010')", "N:730.05"},
        {1, "", "DAJ('83-112')", "N:124.92"},
        {1, "", "SUMA_SKLADEK(1)", "N:2366.68"},
        {1, "", "DAJ('LSS014')", "N:2366.68"},
        {1, "", "SUMA_PODSTAW(1)", "N:22440.00"},
        {1, "", "SUMA_PODSTAW(0)", "N:22440.00"},
        {1, "", "DAJ('SP0003')", "N:7480.00"},
        {1, "", "DAJ('SSU108')", "N:183.26"},
        {1, "", "DAJ('PPK113')", "N:149.60"},
        {1, "", "DAJ('WCP-L1') + '/' + DAJ('WCP-L2')", "C:\"  1/  1\""},
        {1, "", "DAJ('IOP001') == MAIN_2->NR_PESEL", "L:.T."},
        {1, "", "SUMA_PODSTAW(11)", "N:6528.00"},
        {1, "DDORZA", "DAJ('SSZ009')", "N:587.52"},
        // Employee 5 has a contract of mandate besides: base 1200.00 in the second block.
        {5, "DDORCA2", "DAJ('SP0003')", "N:1200.00"},
        {5, "", "DAJ('LSS014')", "N:350.28"},
        {5, "", "SUMA_SKLADEK(2)", "N:350.28"},
        {5, "", "SUMA_PODSTAW(0)", "N:29370.00"},
        {5, "", "DAJ('WCP-L1')", "C:\"\""},
        {5, "DDORZA2", "DAJ('SSZ009')", "N:108.00"},
        {5, "", "SUMA_PODSTAW(10)", "N:9744.00"},
        {1, "DDORCA2", "DAJ('LSS014')", "N:0.00"},
        {1, "DDORCA4", "DAJ('SSB006')", "N:0.00"},
        // Benefits of the last closed month, as this month's.
        {2, "DDORCA", "DAJ('830020')", "N:5846.40"},
        {3, "", "DAJ('830020')", "N:1130.25"},
        {1, "", "DAJ('830020')", "N:0"},  // no benefit data: the archive's whole 0
    });
    EXPECT_EQ(g_messages, 0);
    EXPECT_TRUE(report().empty());
}

TEST_F(DemoFields, TitlesAndWorkingTime) {
    check({
        {1, "DDORCA", "TRIM(DAJ('05--14'))", "C:\"011000\""},
        // Employee 5: the employment in the first block, the contract of mandate in the second.
        {5, "DDORCA", "TRIM(DAJ('05--14'))", "C:\"011000\""},
        {5, "DDORCA2", "TRIM(DAJ('05--14'))", "C:\"041100\""},
        {5, "", "TRIM(DAJ('05--17'))", "C:\"0\""},
        {1, "", "TRIM(DAJ('05--14'))", "C:\"\""},  // no second title
        {1, "TYUB", "TRIM(DAJ('05--14'))", "C:\"011000\""},
        {12, "", "TRIM(DAJ('05--14'))", "C:\"\""},  // no employment data yet
        {5, "DDORCA3", "DAJ('05--18')", "C:\"\""},
        {1, "", "DAJ('060001')", "C:\"  1  1              \""},
        {1, "", "DAJ('06ETAT')", "N:1"},
        {3, "", "DAJ('06ETAT')", "N:0.50"},        // half time from the dictionary
        {7, "", "DAJ('060001')", "C:\"  3  4\""},  // 3/4 from the payroll data
        {7, "", "DAJ('06ETAT')", "N:0.75"},
        {7, "DDORCA", "DAJ('WCP-L2')", "C:\"  4\""},
    });
    EXPECT_EQ(g_messages, 0);
}

TEST_F(DemoFields, RegistrationAndDeregistration) {
    xb::declare_private("ktore_ub", xb::Value("USZ"));
    xb::declare_private("ktory_zwua", xb::Value(1));
    xb::declare_private("zua_I01", xb::Value(true));
    xb::declare_private("m_bazy", xb::Value("KDR_ZGL"));
    xb::declare_private("m_pola", xb::Value("KOD_NFZ"));
    check({
        {1, "DOZUA", "DAJ('020001')", "L:.T."},
        {1, "", "DAJ('020002')", "L:.F."},
        {4, "", "DAJ('020001')", "L:.F."},  // a change marker on the registration
        {1, "", "DAJ('010001')", "C:\"true\""},
        {1, "", "DAJ('010002')", "C:\" \""},
        {1, "", "TRIM(DAJ('030040'))", "C:\"07R\""},
        {6, "", "TRIM(DAJ('030040'))", "C:\"01R\""},
        {11, "", "DAJ('030040')", "C:\"\""},
        {1, "", "TRIM(DAJ('030030')) == TRIM(MAIN_2->ULICA)", "L:.T."},
        {1, "", "DAJ('010006')", "D:2005-05-01"},
        {8, "DOZWUA", "WYREJ_Z_UB('W')", "L:.T."},
        {8, "", "DAJ('180001')", "D:2026-06-01"},
        {8, "", "DAJ('180002')", "C:\"100\""},
        {8, "", "DAJ('170001')", "L:.T."},
        {10, "", "DAJ('170003')", "L:.T."},
    });
    EXPECT_TRUE(report().empty());
    // The deregistration being prepared lacks its social-insurance date and termination data.
    employee(10);
    EXPECT_EQ(eval("WYREJ_Z_UB('W')"), "L:.F.");
    EXPECT_EQ(report().size(), 5u);
    xb::set_var("ktore_ub", xb::Value("UZ"));
    xb::set_var("ktory_zwua", xb::Value(2));
    EXPECT_EQ(eval("DAJ('180001')"), "D:2024-06-01");
    EXPECT_EQ(report().size(), 5u);
    // Without a code of its own the parameter's health fund is taken.
    xb::declare_private("KDU_KASA", xb::Value("K07"));
    employee(11);
    EXPECT_EQ(eval("TRIM(DAJ('030040'))"), "C:\"07R\"");
}

TEST_F(DemoFields, FamilyMembersOfTheFirstEmployee) {
    xb::declare_private("FAZA_ZC_A", xb::Value(0));
    xb::declare_private("symb_form", xb::Value("ZCNA"));
    employee(1);
    in_block("DOCRA");
    std::vector<std::string> seen;
    for (int i = 0; i < 5 && std::abs(xb::get_var("FAZA_ZC_A").num()) < 2; ++i) {
        std::string kind = eval("DAJ('160011')");
        if (std::abs(xb::get_var("FAZA_ZC_A").num()) == 2) break;
        seen.push_back(kind + " " + eval("TRIM(KDR_RODZ->IMIE)") + " " + eval("DAJ('160012')"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"C:\"1\" C:\"Zofia\" D:2015-01-01",
                                              "C:\"2\" C:\"Marek\" D:2024-05-15"}));
    employee(3);
    xb::set_var("FAZA_ZC_A", xb::Value(0));
    EXPECT_EQ(eval("DAJ('160011')"), "C:\"\"");
    EXPECT_EQ(xb::get_var("FAZA_ZC_A").num(), -2);
    EXPECT_TRUE(report().empty());
}

}  // namespace

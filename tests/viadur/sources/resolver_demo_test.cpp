// The demo installation's form-field rows resolve for its employees as a declaration run sees
// them: identity, previous data, the insurance title through the dictionary, payroll data of the
// archive (an employee's and the payer's), and the rows of the personnel tables.
#include "sources/dane_ub.h"
#include "demo_fixture.h"

namespace {

using demotest::DemoForms;

TEST_F(DemoForms, IdsResolveForTheDemoEmployees) {
    struct Case {
        int employee;
        const char* expr;
        const char* expected;
    } cases[] = {
        {1, "DAJ('800001')", "C:\"P\""},
        {1, "DAJ('800002') == MAIN_2->NR_PESEL", "L:.T."},
        {1, "LEN(TRIM(DAJ('030001')))", "N:11"},
        {1, "TRIM(DAJ('030005'))", "C:\"KOWALSKI\""},
        {1, "DAJ('030003')", "C:\"1\""},
        {1, "DAJ('030004')", "C:\"AB1000000\""},
        {1, "TRIM(DAJ('050014'))", "C:\"011000\""},
        {5, "TRIM(DAJ('050014'))", "C:\"011000\""},  // the mandate is the second title
        {1, "DAJ('050020')", "N:1.000"},
        {3, "DAJ('050020')", "N:0.500"},
        {1, "DAJ('050021')", "N:40"},
        {12, "DAJ('050021')", "C:\"\""},
        {12, "DAJ_V01('050021')", "N:0"},
        {1, "DAJ('830029')", "N:7480.00"},
        {1, "DAJ('010020')", "N:1.67"},
        {1, "DAJ('830021')", "C:\"\""},
        {2, "TRIM(DAJ('030014'))", "C:\"Zawadzka\""},
        {1, "TRIM(DAJ('030014'))", "C:\"KOWALSKI\""},
        {2, "DAJ('030013')", "C:\"AAB104200\""},
        {2, "DAJ('160010')", "C:\"true\""},
        {1, "DAJ('160010')", "C:\"false\""},
        {2, "DAJ('16---5')", "C:\"ABC 512340  \""},
    };
    EXPECT_EQ(personnel_.size(), 5u);
    for (const auto& c : cases) {
        employee(c.employee);
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr << " employee " << c.employee;
    }
    // Each NIP in the demo is a valid one once its separators are gone.
    employee(4);
    xb::Value nip = viadur::daj("030002");
    ASSERT_TRUE(nip.is_text());
    EXPECT_TRUE(suite::valid_nip(nip.text())) << nip.text();
    EXPECT_EQ(nip.text().find('-'), std::string::npos);
}

}  // namespace

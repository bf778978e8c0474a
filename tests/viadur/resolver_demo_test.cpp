// The demo installation's form-field rows resolve for its employees as a declaration run sees
// them: identity, previous data, the insurance title through the dictionary, payroll data of the
// archive (an employee's and the payer's), and the rows of the personnel tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "dane_ub.h"
#include "demo/demo.h"
#include "err.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace {

namespace fs = std::filesystem;

class DemoForms : public ::testing::Test {
protected:
    void SetUp() override {
        xb::register_function("MK_VIEWER", [](xb::Args&) { return xb::Value(); });
        const char* tmp = std::getenv("XB_TEST_TMP");
        dir_ = fs::path(tmp ? tmp : "/tmp") / "resolver_demo_forms";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        suite::DemoOptions o;
        o.today = xb::ymd_to_jd(2024, 6, 20);
        suite::create_demo_installation(dir_.string(), o);
        frame_ = std::make_unique<xb::Frame>();
        suite::set_installation_paths(dir_.string());
        ASSERT_TRUE(suite::open_set("KEDUDANE | MAIN | MAIN_2 | ARCHIW | SLOWNIK | KEDUMAIN | "
                                    "KEDUFORM | KEDUBXML | KEDUZAKL | BAZY_KD",
                                    "SSSSSSSSSS"));
        // Every personnel table that BAZY_KD names with "wiele" set, as the writers open them.
        xb::WorkArea& b = *xb::find_area("bazy_kd");
        std::vector<std::string> personnel;
        for (b.go_top(); !b.eof(); b.skip(1))
            if (b.get("wiele").as_logical()) personnel.push_back(b.get("baza").as_text());
        for (const auto& t : personnel) ASSERT_TRUE(suite::open_set(t, "S")) << t;
        ASSERT_EQ(personnel.size(), 2u);
        int month = suite::month_value(2024, 6);
        xb::declare_private("kedu_mies", xb::Value(month));
        xb::declare_private("kedu_m_arch", xb::Value(month));
        xb::declare_private("kdu_xml", xb::Value(true));
        xb::declare_private("kdu_zuadok", xb::Value(true));
        xb::declare_private("kdu_zuanip", xb::Value(true));
        xb::declare_private("ktory_zua", xb::Value(1));
    }
    void TearDown() override {
        frame_.reset();
        xb::close_all_areas();
        viadur::rap_end();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Positions the employee's rows as the block writer does.
    static void employee(int i) {
        char nr[8];
        std::snprintf(nr, sizeof nr, "%5d", i);
        for (const char* a : {"main", "main_2", "kedumain", "kdr_zatr", "kdr_rodz"})
            xb::find_area(a)->seek(xb::Value(nr));
    }
    static std::string eval(const char* e) { return xb::canonical(xb::eval_text(e)); }

    fs::path dir_, old_;
    std::unique_ptr<xb::Frame> frame_;
};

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
        {5, "TRIM(DAJ('050014'))", "C:\"041100\""},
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

// The demo installation's data sources as a declaration run sees them: the RSA rows of chosen
// employees for the last closed month, their RNA components, the payer's accounts and branch
// addresses, and the owner of the year.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sources/daj_rsa.h"
#include "demo_fixture.h"
#include "demo/demo.h"
#include "startup/err.h"
#include "sources_fixture.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant/months.h"
#include "xzovant/xzovant.h"

namespace {

// Fixture over the demo installation. It opens the payroll and payer tables and declares the
// privates that the RSA, RNA, account and address functions read, with May 2024 as the last closed
// month.
class DemoSources : public demotest::DemoInstallation {
protected:
    void SetUp() override {
        DemoInstallation::SetUp();
        // The firm is set up before any of its tables is opened.
        xb::call("INI_FIRM");
        ASSERT_TRUE(suite::open_set("MAIN | NIEOBEC | SLOWNIK | KODY_NO | CZAS_P | KEDUDANE | ARCHIW | KEDUPLAC | "
                                    "KEDU_OKR | PRZEDS | ZAKLAD | KEDUZAKL | WLASNOSC | PODATNIK",
                                    "SSSSSSSSSSSSSS"));
        // The same month serves as the settlement month and the archive month, so RSA rows are cut
        // to May 2024.
        int month = suite::month_value(2024, 5);  // the last closed month
        xb::declare_private("kedu_mies", xb::Value(month));
        xb::declare_private("kedu_m_arch", xb::Value(month));
        xb::declare_private("kdu_dni", xb::Value(1));
        xb::declare_private("kdu_kod140", xb::Value(false));
        xb::declare_private("KDU_BANKI", xb::Value(false));
        xb::declare_private("KDU_ADR", xb::Value(false));
        xb::declare_private("ANULUJ_BLOK", xb::Value(false));
        xb::declare_private("RNA_LISTA", xb::Value(0));
        xb::declare_private("_suma_sklad", xb::Value(0));
        xb::set_var("qyr_data", xb::Value::date(kToday));
    }
    void TearDown() override {
        // The temporary RSA table is dropped before the installation is taken down.
        viadur::drop_rsa_table();
        DemoInstallation::TearDown();
    }
    // Main is keyed by the number right-aligned in five characters, so 1 becomes "    1". The
    // ASSERT only leaves this helper, and the caller goes on.
    static void employee(int i) {
        char nr[16];
        std::snprintf(nr, sizeof nr, "%5d", i);
        ASSERT_TRUE(xb::find_area("main")->seek(xb::Value(nr)));
    }
    // Builds the employee's RSA rows (with RGA rows when rga is .T.) and loads them into tmp_rsa.
    // It returns one line per row, "KOD_S DATA_OD-DATA_DO L_DNI KOD_TYT", with the days two wide:
    // "331 20240423-20240506 14     ".
    static std::vector<std::string> rsa(int i, bool rga = false) {
        employee(i);
        EXPECT_TRUE(xb::call("ROB_RSA").as_logical());
        xb::call("LADUJ_RSA", {xb::Value(rga)});
        std::vector<std::string> out;
        xb::WorkArea& w = *xb::find_area("tmp_rsa");
        for (w.go_top(); !w.eof(); w.skip(1))
            out.push_back(w.get("KOD_S").as_text() + " " + xb::dtos(w.get("DATA_OD").jd()) + "-" +
                          xb::dtos(w.get("DATA_DO").jd()) + " " + xb::str_number(w.get("L_DNI"), 2, 0) + " " +
                          w.get("KOD_TYT").as_text());
        return out;
    }
    // Held as a member so that KOM3 stays replaced for the whole of each test.
    srctest::ScopedFunction kom3_{"KOM3", srctest::fake_kom3};  // a window would wait for a key
};

// Employee 11 has rows only when RGA rows are included, and employee 12 has none either way.
TEST_F(DemoSources, RsaRowsOfTheDemoEmployees) {
    struct Case {
        int employee;
        bool rga;
        std::vector<std::string> rows;
    } cases[] = {
        {1, false, {"152 20240422-20240422  1     ", "331 20240423-20240506 14     "}},
        {2, false, {"311 20240501-20240531 31     "}},
        {3, false, {"313 20240514-20240518  5 0110", "318 20240426-20240428  3 0110"}},
        {4, false, {"321 20240520-20240521  1     "}},
        {5, false, {"111 20240503-20240505  3     ", "111 20240507-20240507  1     "}},
        {6, false, {"151 20240512-20240512  1     "}},
        {7, false, {"152 20240509-20240509  1     "}},
        {9, false, {"313 20240503-20240507  5     "}},
        {10, false, {"312 20240522-20240524  3 0110"}},
        {11, false, {}},
        {11, true, {"3   20240520-20240520  1     "}},
        {12, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.employee);
        EXPECT_EQ(rsa(c.employee, c.rga), c.rows);
    }
}

TEST_F(DemoSources, RnaComponentsOfAnEmployee) {
    employee(1);
    xb::select_area("main");
    std::vector<std::string> kind1, kind2;
    for (auto* out : {&kind1, &kind2}) {
        // RNA_LISTA is reset before each kind. RNA_KOD then returns the next component code on
        // each call until it gives "", and each component must carry a positive amount.
        xb::set_var("RNA_LISTA", xb::Value(0));
        xb::Value kind(out == &kind1 ? 1 : 2);
        for (std::string k; !(k = xb::call("RNA_KOD", {kind}).as_text()).empty();) {
            EXPECT_GT(xb::call("RNA_KWOTA").as_num(), 0);
            out->push_back(k + " " + xb::dtos(xb::call("RNA_OKR_OD").jd()) + "-" + xb::dtos(xb::call("RNA_OKR_DO").jd()));
        }
    }
    EXPECT_EQ(kind1, (std::vector<std::string>{"11 20240501-20240531", "12 20240101-20240331",
                                               "21 20240101-20241231", "32 20240101-20241231"}));
    EXPECT_EQ(kind2, (std::vector<std::string>{"50 20240301-20240531"}));
    EXPECT_EQ(xb::current_area().alias(), "MAIN");
}

TEST_F(DemoSources, PayerAccountsBranchesAndOwner) {
    // Accounts and branch addresses are counted only once KDU_BANKI or KDU_ADR is .T.
    EXPECT_EQ(xb::call("ILE_ZBA").as_int(), 0);  // no account opened or closed in May 2024
    xb::set_var("KDU_BANKI", xb::Value(true));
    EXPECT_EQ(xb::call("ILE_ZBA").as_int(), 1);
    // Successive calls step through the accounts: 1, 1, then 0 when none are left.
    EXPECT_EQ(xb::call("RACH_NEW_OLD").as_int(), 1);
    EXPECT_EQ(xb::call("RACH_NEW_OLD").as_int(), 1);
    EXPECT_EQ(xb::call("RACH_NEW_OLD").as_int(), 0);
    EXPECT_TRUE(xb::call("ADRESY_DZIAL").as_logical());
    EXPECT_EQ(xb::call("ILE_ZAA").as_int(), 0);
    xb::set_var("KDU_ADR", xb::Value(true));
    EXPECT_EQ(xb::call("ILE_ZAA").as_int(), 1);
    // The branch record "P    1" is sought before CZY_ZPCHR, which reads it.
    ASSERT_TRUE(xb::find_area("keduzakl")->seek(xb::Value("P    1")));
    EXPECT_EQ(xb::call("CZY_ZPCHR").as_int(), 1);
    EXPECT_FALSE(xb::call("ZGLOSZ_PLATN").as_logical());
    EXPECT_EQ(xb::call("USTAW_PODATNIKA", {xb::Value("    1")}).as_text(), "    1");
    EXPECT_EQ(srctest::g_messages, 0);
}

}  // namespace

// The demo installation's PPK data: employees in every PPK state, the form-field rows of the
// contributions and rates, and the register's entries in the menu.
#include <fstream>
#include <iterator>
#include <set>

#include "demo_fixture.h"
#include "xb/stdfn.h"

namespace {

namespace fs = std::filesystem;

class DemoPpk : public demotest::DemoInstallation {
  protected:
    template <class F>
    void rows(const fs::path& file, F&& each) {
        xb::UseOptions u;
        u.alias = "demo_chk";
        u.new_area = true;
        u.orders = std::vector<xb::OrderDef>{};
        ASSERT_TRUE(xb::use_table(file.string(), u));
        xb::WorkArea& w = xb::current_area();
        for (w.go_top(); !w.eof(); w.skip(1)) each(w);
        xb::close_area();
    }
};

TEST_F(DemoPpk, EveryPpkStateAndTheContributionFields) {
    // A state: the letter, with a registration date (Z) and a resignation date (R), and the
    // order of the two dates.
    std::set<std::string> states;
    rows(dir_ / "FIRMA01" / "MAIN.DBF", [&](xb::WorkArea& w) {
        int32_t z = w.get("data_z_ppk").jd(), r = w.get("data_r_ppk").jd();
        std::string s = w.get("ppk").as_text() + (z ? "Z" : "") + (r ? "R" : "");
        if (z && r) s += z > r ? "<" : ">";
        states.insert(s);
        EXPECT_EQ(w.get("nr_pseudo").as_text(),
                  xb::padr(xb::alltrim(w.get("nr_prac").as_text()), 10));
    });
    EXPECT_EQ(states, (std::set<std::string>{" ", "Z", "WZ", "RR", "RZR>", "AZR<", "WZR<"}));
    std::set<std::string> ids;
    rows(dir_ / "KEDUDANE.DBF",
         [&](xb::WorkArea& w) { ids.insert(xb::rtrim(w.get("id_pola").as_text())); });
    for (const char* id : {"kpu_k1", "kpu_k2", "kdu_k1", "kdu_k2", "kpp_k1", "kpp_k2", "kdp_k1",
                           "kdp_k2", "ppkppu", "ppkppp", "ppkpdu", "ppkpdp"})
        EXPECT_TRUE(ids.count(id)) << id;
    std::ifstream menu(dir_ / "MENU" / "VIADUR.MNU");
    std::string text((std::istreambuf_iterator<char>(menu)), std::istreambuf_iterator<char>());
    for (const char* entry :
         {"PPK(1)", "PPK(6)", "PPK_IMPORT()", "WYBPRPPK()", "ZEST_PPK(0)", "ZEST_PPK(4)"})
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
}

}  // namespace

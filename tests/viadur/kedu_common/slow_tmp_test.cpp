// The name-order work table of a group range: the employees of the chosen groups gathered in one
// alphabetical order, the employee table given back as it was, the files erased.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "demo/demo.h"
#include "kedu_common/piszkedu.h"
#include "table_builder.h"
#include "scoped_function.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_messages;
xb::Value RECORDING_KOM3(xb::Args& a) {
    g_messages.push_back(a[0].as_text());
    return {};
}

// Group keys (department codes, as the dictionary gives them).
constexpr const char* kA = "D01";
constexpr const char* kB = "D02";
constexpr const char* kC = "D03";

class NameOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        g_messages.clear();
        fns_.replace("KOM3", RECORDING_KOM3);
        dir_ = ws_.dir();
        suite::set_installation_paths(dir_);
        fs::create_directories(dir_ + "/FIRMA01");
        suite::DemoContext c{dir_ + "/", dir_ + "/FIRMA01/", 0, 0, 0};
        // Record: name, group.
        const char* rows[][3] = {{"Nowak", "Jan", kA},   {"Adamska", "Ewa", kB},
                                 {"Kowal", "Piotr", kA}, {"Zieba", "Anna", kB},
                                 {"Nowak", "Jan", kA},   {"Nowak", "Jan", kB}};
        std::vector<std::map<std::string, xb::Value>> main;
        int nr = 0;
        for (auto& r : rows) {
            char b[8];
            std::snprintf(b, sizeof b, "%5d", ++nr);
            main.push_back({{"nr_prac", xb::Value(b)},
                            {"nazwisko", xb::Value(r[0])},
                            {"imie", xb::Value(r[1])},
                            {"status", xb::Value(1)},
                            {"sl_dzial", xb::Value(r[2])}});
        }
        c.write("MAIN", main);
        ASSERT_TRUE(suite::open_set("MAIN", "S"));
        xb::declare_private("indeks", xb::Value("SL_DZIAL"));
        base_ = xb::call("NAZWA_PROCESU").text() + "S";
    }

    // The driver's gathering of the chosen groups; the record numbers in slow_tmp's order.
    std::vector<int> gather(const std::vector<const char*>& keys) {
        xb::select_area("main");
        xb::WorkArea& m = xb::current_area();
        m.set_order("SL_DZIAL");
        EXPECT_TRUE(xb::call("RUB_TYMCZ", {xb::Value(base_)}).as_logical());
        for (const char* k : keys) {
            if (!m.seek(xb::Value(k))) continue;
            xb::Value n = xb::call("LICZBA_REKORDOW", {xb::Value(k)});
            xb::call("WYP_TYMCZ", {xb::Value("SL_DZIAL"), xb::Value(k), n});
        }
        std::vector<int> out;
        xb::WorkArea& s = *xb::find_area("slow_tmp");
        for (s.go_top(); !s.eof(); s.skip(1)) out.push_back(int(s.get("REKORD").as_num()));
        return out;
    }

    xbtest::ScopedFunctions fns_;  // stand-ins put back when the test ends
    xbtest::ScratchWorkspace ws_;
    std::string dir_;
    std::string base_;
};

TEST_F(NameOrder, TheChosenGroupsInOneOrderOfNames) {
    // Adamska (B) first although B was chosen before A; the three Jan Nowaks in the order they
    // were gathered: group B's first, then A's in A's order.
    EXPECT_EQ(gather({kB, kA}), (std::vector<int>{2, 3, 6, 1, 5, 4}));
    xb::call("USUN_TYMCZ", {xb::Value(base_)});
    EXPECT_EQ(xb::find_area("slow_tmp"), nullptr);
    EXPECT_FALSE(fs::exists(base_ + ".dbf"));
    EXPECT_FALSE(fs::exists(base_ + ".cdx"));
    EXPECT_EQ(gather({kA, kB}), (std::vector<int>{2, 3, 1, 5, 6, 4}));
    viadur::usun_tymcz(base_);
}

TEST_F(NameOrder, GroupsWithoutEmployees) {
    EXPECT_EQ(gather({kC}), std::vector<int>{});
    EXPECT_EQ(gather({kC, kA}), (std::vector<int>{3, 1, 5}));
    viadur::usun_tymcz(base_);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(NameOrder, TheEmployeeTableIsGivenBack) {
    xb::select_area("main");
    xb::WorkArea& m = xb::current_area();
    m.set_order("SL_DZIAL");
    ASSERT_TRUE(m.seek(xb::Value(kB)));
    uint32_t rec = m.recno();
    EXPECT_EQ(viadur::liczba_rekordow(xb::Value(kB)), 3);
    EXPECT_EQ(m.recno(), rec);
    EXPECT_TRUE(m.scope(0).is_nil());
    EXPECT_TRUE(m.scope(1).is_nil());
    m.set_scope(0, xb::Value(kA));
    m.set_scope(1, xb::Value(kB));
    EXPECT_EQ(viadur::liczba_rekordow(xb::Value(kA)), 3);
    EXPECT_EQ(m.scope(0).as_text(), kA);
    EXPECT_EQ(m.scope(1).as_text(), kB);
    m.clear_scopes();

    ASSERT_TRUE(viadur::rub_tymcz(base_));
    EXPECT_EQ(xb::current_area_number(), m.number());  // the selected area stays selected
    m.set_order("NR_PRAC");
    m.go_to(2);  // the first of group B, with another controlling order
    viadur::wyp_tymcz(xb::Value(kB), xb::Value(3));
    EXPECT_EQ(m.recno(), 2u);
    EXPECT_EQ(m.order_index(), m.order_by_tag("NR_PRAC"));
    EXPECT_EQ(xb::find_area("slow_tmp")->reccount(), 3u);
    viadur::usun_tymcz(base_);
}

TEST_F(NameOrder, ATableThatCannotBeMade) {
    xb::select_area("main");
    EXPECT_FALSE(viadur::rub_tymcz(dir_ + "/BRAK/X"));
    EXPECT_EQ(g_messages,
              std::vector<std::string>{"Brak mox`liwos`ci utworzenia bazy tymczasowej !"});
    EXPECT_EQ(xb::current_area_number(), xb::area_number("main"));
    EXPECT_EQ(xb::find_area("slow_tmp"), nullptr);
}

}  // namespace

// Both form choices: a group range of one key takes the payout component code of its dictionary
// row; more keys, an unknown key or a key that is not a text keep what the run had.
TEST_F(NameOrder, PayoutCodeOfAOneKeyGroupRange) {
    suite::DemoContext c{dir_ + "/", dir_ + "/FIRMA01/", 0, 0, 0};
    c.write("SLOWNIK", {{{"kod", xb::Value(kA)}, {"nazwa", xb::Value("Dzial A")}, {"wart", xb::Value(25000)}},
                        {{"kod", xb::Value(kB)}, {"nazwa", xb::Value("Dzial B")}, {"wart", xb::Value(-1500)}}});
    ASSERT_TRUE(suite::open_set("SLOWNIK", "S"));
    xb::WorkArea& sl = *xb::find_area("sl");
    sl.set_order(2);
    sl.go_to(2);
    struct Case {
        std::vector<xb::Value> keys;
        const char* expected;
    } cases[] = {
        {{xb::Value(kA)}, "N:25.000"},
        {{xb::Value(kB)}, "N:-1.500"},
        {{xb::Value("D99")}, "C:\"keep\""},
        {{xb::Value(kA), xb::Value(kB)}, "C:\"keep\""},
        {{xb::Value(7)}, "C:\"keep\""},
    };
    for (const auto& k : cases) {
        xb::declare_private("kod_skl_wyp", xb::Value("keep"));
        xb::declare_private("grupy", xb::Value::array(k.keys));
        viadur::kod_wyplaty_grupy(xb::Value("grupy"));
        EXPECT_EQ(xb::canonical(xb::get_var("kod_skl_wyp")), k.expected) << k.expected;
        EXPECT_EQ(sl.order_index(), 2);
        EXPECT_EQ(sl.recno(), 2u);
    }
}

// The participant browse driven by keys on the virtual console: the search text in the
// surname and number columns, the groups (F3, Ctrl+F3, F2, a group without employees), the
// status keys through the real dialogs, the archive month, the PPK panel's values and the hot
// keys' life.  What the keys did is read back from MAIN, the journal and the group variable;
// the screen is looked at only where the key's effect is the screen.
//
// A script starts with "{Wait}{Wait}": the browse's first rests, which put the cursor into the
// surname column (the employees are sorted by name).
#include <functional>
#include <utility>

#include "ppk_fixture.h"
#include "ppk_register/wybrppk.h"
#include "scoped_function.h"

namespace ppk_test {
namespace {

const std::string kStart = "{Wait}{Wait}";

class PpkBrowse : public PpkTest {
  protected:
    void SetUp() override {
        PpkTest::SetUp();
        xb::set_var("kod_sw", xb::Value(viadur::kWszyscy));
    }
    std::string kod_sw() { return xb::find_var("kod_sw")->as_text(); }
    // Runs the browse until the script runs out (the screen stays as it was at that moment).
    void browse_until_keys_end(const std::string& keys) {
        EXPECT_THROW(browse(keys), xb::con::KeysExhausted);
    }
};

TEST_F(PpkBrowse, SurnameSearchComposesTheTypedText) {
    open_register();
    browse(kStart + "ko{Wait}{Esc}");
    EXPECT_EQ(current_nr(), emp(3));  // Kot: the first name beginning with KO
    browse(kStart + "kow{Wait}{Esc}");
    EXPECT_EQ(current_nr(), emp(5));  // Kowal
    browse(kStart + "li{Bs}{Bs}{Wait}{Esc}");
    EXPECT_EQ(current_nr(), emp(3));  // an empty text seeks the first of the order
    browse(kStart + "so{Del}{Wait}{Esc}");
    EXPECT_EQ(current_nr(), emp(4));  // Del empties the text and does not move the cursor
}

TEST_F(PpkBrowse, SearchTextIsShownAndLimitedAndCommandKeysAddNothing) {
    open_register();
    browse_until_keys_end(kStart + "lis{F4}{F9}{Alt+X}{Wait}");
    EXPECT_EQ(vc.cells_text(23, 54, 78), "lis" + std::string(22, ' '));
    EXPECT_EQ(current_nr(), emp(2));
    browse_until_keys_end(kStart + std::string(21, 'x') + "{Wait}");
    EXPECT_EQ(vc.cells_text(23, 54, 78), std::string(20, 'x') + std::string(5, ' '));
}

TEST_F(PpkBrowse, NumberColumnSearchesTheEmployeeNumber) {
    xb::set_var("qyr_alfa", xb::Value(false));
    open_register(false);
    xb::set_var("lok_alfa", xb::Value(false));
    on_employee(1);
    vc.keys(kStart + "12{Wait}{Esc}");
    xb::call("WYB_PRPPK",
             {xb::Value(emp(1)), xb::Value(-1), xb::Value(-1), xb::Value(12), extra_fields(),
              xb::Value(), xb::Value(), xb::Value(), xb::Value(), xb::Value(true)});
    EXPECT_EQ(current_nr(), emp(12));
    on_employee(1);
    vc.keys(kStart + "123456{Wait}");  // a sixth digit is refused
    EXPECT_THROW(
        xb::call("WYB_PRPPK", {xb::Value(emp(1)), xb::Value(-1), xb::Value(-1), xb::Value(12)}),
        xb::con::KeysExhausted);
    EXPECT_EQ(vc.cells_text(23, 54, 59), "12345 ");
    EXPECT_NE(vc.row_text(23).find("Numer:"), std::string::npos);
}

TEST_F(PpkBrowse, AdditionalNumberColumnSearchesItsKeyForm) {
    open_register();  // MAIN has its order NR_PSEUDO: the number column is the additional number
    browse(kStart + "{Left}{Wait}12{Wait}{Esc}");
    EXPECT_EQ(current_nr(), emp(12));
    browse_until_keys_end(kStart + "{Left}{Wait}");
    EXPECT_NE(vc.row_text(23).find("Nr dod:"), std::string::npos);
    EXPECT_NE(vc.find("Nr d.").first, -1);
}

// OKR_GRUPY's choice: the dictionary (1 Dzialy, 2 Stanowiska), then its value.
std::string group(int value) {
    return "{Enter}" + (value > 1 ? "{Down*" + std::to_string(value - 1) + "}" : std::string()) +
           "{Enter}";
}

TEST_F(PpkBrowse, F3IsForThisBrowseOnly) {
    open_register();
    browse(kStart + "{F3}" + group(2) + "{Wait}{Esc}");
    EXPECT_EQ(current_nr(), emp(2));  // the group's first employee (Lis)
    EXPECT_EQ(kod_sw(), viadur::kWszyscy);
    xb::WorkArea* m = xb::find_area("main");
    EXPECT_EQ(m->scope(0).is_nil(), true);
    EXPECT_EQ(m->key_count(), 6);
    // Two F3 choices: the browse still gives back the group of before.
    browse(kStart + "{F3}" + group(2) + "{Wait}{F3}" + group(1) + "{Wait}{Esc}");
    EXPECT_EQ(kod_sw(), viadur::kWszyscy);
    // A kept group comes back after an F3 choice.
    xb::set_var("kod_sw", xb::Value("D02"));
    browse(kStart + "{F3}" + group(1) + "{Wait}{Esc}");
    EXPECT_EQ(kod_sw(), "D02");
}

TEST_F(PpkBrowse, CtrlF3KeepsTheGroupAndF2GoesBackToAll) {
    open_register();
    browse(kStart + "{Ctrl+F3}" + group(2) + "{Wait}{Esc}");
    EXPECT_EQ(kod_sw(), "D02");
    // The browse starts on the kept group: its criterion line names it with the marker.
    browse_until_keys_end(kStart);
    EXPECT_NE(vc.find("Dzialy: SERWIS").first, -1) << vc.text();
    EXPECT_NE(vc.find("[\x10Selekcja: ").first, -1);
    browse(kStart + "{F2}{Wait}{Esc}");
    EXPECT_EQ(kod_sw(), viadur::kWszyscy);
    EXPECT_EQ(xb::find_area("main")->key_count(), 6);
}

TEST_F(PpkBrowse, GroupWithoutEmployeesGoesBackToAllOnTheSearchOrder) {
    open_register();
    on_employee(4);
    browse_until_keys_end(kStart + "{F3}" + group(3) + "{Enter}{Wait}");
    EXPECT_EQ(kod_sw(), viadur::kWszyscy);
    xb::WorkArea* m = xb::find_area("main");
    EXPECT_EQ(m->order_def(m->order_index())->tag, "NAZWISKO");  // not the group's order
    EXPECT_TRUE(m->scope(0).is_nil());
    EXPECT_EQ(current_nr(), emp(4));
    EXPECT_NE(vc.find("*** WSZYSCY ***").first, -1);
}

TEST_F(PpkBrowse, InsMarksAndTheCriterionLineKeepsTheGroupName) {
    open_register();
    xb::set_var("kod_sw", xb::Value("D02"));
    browse_until_keys_end(kStart + "lis{Wait}{Ins}{Wait}");
    EXPECT_EQ(ppk(2), "Z");
    EXPECT_NE(vc.find("Dzialy: SERWIS").first, -1) << vc.text();
    auto j = journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0], std::make_pair(500, std::string(" st:  ->Z prac:     2")));
}

TEST_F(PpkBrowse, StatusKeysThroughTheirDialogs) {
    open_register();
    // Alt+R on a registered employee: the question (Tak), the resignation date typed in full.
    browse_until_keys_end(kStart + "now{Wait}{Alt+R}t31052024{Wait}");
    State s = state(1);
    EXPECT_EQ(s.ppk, "R");
    EXPECT_EQ(xb::dtos(s.r), "20240531");
    // The row shows the new status at once.
    auto [r, c] = vc.find("NOWAK");
    ASSERT_GE(r, 0);
    EXPECT_NE(vc.row_text(r).find("\xB3 R"), std::string::npos) << vc.row_text(r);
    // Alt+W on the resigned employee: the question, then the resumption date.
    browse(kStart + "now{Wait}{Alt+W}t01062024{Wait}{Esc}");
    EXPECT_EQ(ppk(1), "W");
    EXPECT_EQ(xb::dtos(state(1).z), "20240601");
    // Ctrl+Del on a resigned employee: one question.
    browse(kStart + "kot{Wait}{Ctrl+Del}t{Wait}{Esc}");
    EXPECT_EQ(ppk(3), " ");
    EXPECT_EQ(state(3).z, 0);
    // Alt+A on a re-enrolled employee: Esc in the date keeps it.
    browse(kStart + "kowal{Wait}{Alt+A}t{Esc}{Wait}{Esc}");
    EXPECT_EQ(xb::dtos(state(5).z), "20230401");
    auto j = journal();
    ASSERT_EQ(j.size(), 6u);
    EXPECT_EQ(j[0].first, 502);
    EXPECT_EQ(j[2], std::make_pair(503, std::string("1) st: R->W dat.Z 20191001->20240601")));
    EXPECT_EQ(j[4].first, 504);
    // The hot keys are bound for the time of the browse only.
    for (int k : {275, 273, 306, 286}) EXPECT_TRUE(xb::con::get_key(k).is_nil()) << k;
}

// Another station changes the employee the browse shows (the first name) after the browse drew
// the row and before the clerk's key reaches the status change: the marking is refused with the
// message, and the row stays as the other station left it.
xb::NativeFn g_key_function = nullptr;
std::function<void()> g_before_key;
xb::Value key_function_after_another_station(xb::Args& a) {
    if (a[0].as_int(0) == 4 && xb::con::last_key() == xb::con::K_INS && g_before_key)
        std::exchange(g_before_key, nullptr)();
    return g_key_function(a);
}

TEST_F(PpkBrowse, AnEmployeeChangedElsewhereAfterTheBrowseDrewHimIsNotMarked) {
    open_register();
    const std::string dir = dir_.string();
    g_before_key = [dir] {
        xb::AreaGuard guard;
        xb::UseOptions o;
        o.alias = "other_station";
        o.new_area = true;
        ASSERT_TRUE(xb::use_table(dir + "/FIRMA01/MAIN.DBF", o));
        xb::WorkArea& other = xb::current_area();
        for (other.go_top(); !other.eof() && other.get("nr_prac").as_text() != emp(2);)
            other.skip(1);
        ASSERT_TRUE(other.rlock());
        other.put("imie", xb::Value("Eva"));
        other.unlock_all();
        xb::close_area();
    };
    {
        xbtest::ScopedFunction key("F_WYB_PR", key_function_after_another_station);
        g_key_function = key.previous();
        browse_until_keys_end(kStart + "lis{Wait}{Ins}");
    }
    EXPECT_FALSE(g_before_key) << "the other station never acted";
    EXPECT_TRUE(on_screen("Ten wpis zmieniono na innym stanowisku.")) << vc.text();
    EXPECT_EQ(ppk(2), " ");
    std::string imie;
    each_row("MAIN", [&](xb::WorkArea& w) {
        if (w.get("nr_prac").as_text() == emp(2)) imie = xb::alltrim(w.get("imie").as_text());
    });
    EXPECT_EQ(imie, "Eva");
    EXPECT_TRUE(journal().empty());
}

TEST_F(PpkBrowse, PanelShowsTheMonthComputedAndAltMChangesIt) {
    open_register();
    browse_until_keys_end(kStart + "lis{Wait}");
    // Before any choice the panel's month is the payroll's current month (April 2024, the
    // first one not closed), which the archive month 0 reads.
    EXPECT_EQ(vc.cells_text(19, 69, 75), "04.2024");
    // Lis: basic contributions of both contracts: employee 22.00 + 30.00, employer 15.00 + 22.50.
    EXPECT_EQ(vc.cells_text(20, 17, 22), "  1.50");
    EXPECT_EQ(vc.cells_text(20, 29, 38), "     37.50");
    EXPECT_EQ(vc.cells_text(20, 56, 61), "  2.00");
    EXPECT_EQ(vc.cells_text(20, 68, 77), "     52.00");
    EXPECT_EQ(vc.cells_text(21, 29, 38), "      0.00");
    // Alt+M: the picker starts on the month shown; Up takes the next one.
    browse_until_keys_end(kStart + "lis{Wait}{Alt+M}{Up}{Enter}{Wait}");
    EXPECT_EQ(vc.cells_text(19, 69, 75), "05.2024");
    EXPECT_EQ(xb::find_var("kedu_m_arch")->num(), suite::month_value(2024, 5));
    // Cancelled: the month stays.
    browse(kStart + "{Alt+M}{Up}{Esc}{Wait}{Esc}");
    EXPECT_EQ(xb::find_var("kedu_m_arch")->num(), suite::month_value(2024, 5));
}

TEST_F(PpkBrowse, PanelOfAdditionalFieldsAndHelp) {
    open_register();
    browse_until_keys_end(kStart + "lis{Wait}");
    int c = 2 + 53 + 7;  // the panel's column beside the browse window
    EXPECT_EQ(vc.cells_text(2, c, c + 5), "Status");
    EXPECT_EQ(vc.cells_text(3, c, c + 13), "Zatrudniony   ");
    EXPECT_EQ(vc.cells_text(5, c, c + 13), "Dzialy        ");
    EXPECT_EQ(vc.cells_text(6, c, c + 13), "Serwis        ");
    EXPECT_EQ(vc.cells_text(9, c, c + 13), "Specjalista   ");
    EXPECT_EQ(vc.cells_text(3, c + 14, c + 14), "\xB3");  // the frame stays
    browse_until_keys_end(kStart + "{F1}");
    EXPECT_NE(vc.find("- Tu - brak dzia").first, -1);
    EXPECT_NE(vc.find("Opis klawiszy pomocniczych:").first, -1);
}

TEST_F(PpkBrowse, EmptyTableShowsItsMessageAndNoWindow) {
    open_register();
    xb::set_var("p_status", xb::Value(true));
    xb::WorkArea* m = xb::find_area("main");
    for (m->go_top(); !m->eof(); m->skip(1)) {
        ASSERT_TRUE(m->rlock());
        m->put("status", xb::Value(0));
    }
    m->unlock_all();
    vc.keys("{Enter}");
    xb::Value r =
        xb::call("WYB_PRPPK", {xb::Value("NOWAK"), xb::Value(-1), xb::Value(-1), xb::Value(12)});
    EXPECT_TRUE(r.is_nil());
    EXPECT_EQ(vc.find("Pracownik").first, -1);
}

// Names with Polish letters (in the data's coding).
const std::string kDabrowska = xb::cp::from_utf8("Dąbrowska", xb::cp::CodePage::Mazovia);
const std::string kKozlowski = xb::cp::from_utf8("Kozłowski", xb::cp::CodePage::Mazovia);
const std::string kLukasz = xb::cp::from_utf8("Łukasz", xb::cp::CodePage::Mazovia);

class PpkBrowsePolishNames : public PpkBrowse {
  protected:
    std::vector<Employee> employees() override {
        return {{1, kDabrowska.c_str(), "Ewa", "W"}, {2, kKozlowski.c_str(), kLukasz.c_str(), " "}};
    }
    bool shown(const std::string& utf8) const {
        for (int r = 0; r < 25; ++r)
            if (vc.row_utf8(r).find(utf8) != std::string::npos) return true;
        return false;
    }
};

TEST_F(PpkBrowsePolishNames, NamesAreUpperCasedWithTheirPolishLetters) {
    open_register();
    browse_until_keys_end(kStart);
    EXPECT_TRUE(shown("DĄBROWSKA")) << xb::cp::to_utf8(vc.text(), xb::cp::CodePage::CP852);
    EXPECT_TRUE(shown("KOZŁOWSKI"));
    EXPECT_TRUE(shown("ŁUKASZ"));
    EXPECT_FALSE(shown("DąBROWSKA"));
}

}  // namespace
}  // namespace ppk_test

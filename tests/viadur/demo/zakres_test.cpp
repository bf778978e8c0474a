// The payroll library's range dialog ZAKRES over the demo (employees 1 to 12; department D01
// holds 1, 4, 7 and 10, position S01 the odd numbers) and the generator GEN_PLACE walking the
// range it chose.
#include <string>
#include <vector>

#include "screens_fixture.h"
#include "xb/expr.h"

namespace {

struct Range {
    xb::Value zakr, tabl, indeks;
};

class RangeDialog : public scrtest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        xb::set_var("qyr_alfa", xb::Value(false));
        xb::declare_private("zakr", xb::Value(1));
        xb::declare_private("tabl", xb::Value("old"));
        xb::declare_private("indeks", xb::Value(false));
    }
    // ZAKRES(@zakr, @tabl, 8, @indeks [, flags]) as the writers call it, over their variables.
    Range choose(const std::string& keys, std::vector<xb::Value> flags = {}) {
        vc.keys(keys);
        xb::Args a({xb::get_var("zakr"), xb::get_var("tabl"), xb::Value(8), xb::get_var("indeks")});
        for (size_t i = 0; i < flags.size(); ++i) a.at(4 + i) = flags[i];
        a.set_ref_target(0, xb::Ref{xb::find_cell("zakr"), nullptr, 0});
        a.set_ref_target(1, xb::Ref{xb::find_cell("tabl"), nullptr, 0});
        a.set_ref_target(3, xb::Ref{xb::find_cell("indeks"), nullptr, 0});
        try {
            xb::call("ZAKRES", a);
        } catch (const xb::con::KeysExhausted&) {
            ADD_FAILURE() << "stopped with the screen:\n" << xb::cp::to_utf8(vc.text(), xb::cp::CodePage::Mazovia);
        }
        EXPECT_EQ(vc.pending(), 0u) << keys;
        return {xb::get_var("zakr"), xb::get_var("tabl"), xb::get_var("indeks")};
    }
    static std::string canon(const Range& r) {
        std::string s = xb::canonical(r.zakr) + "|" + xb::canonical(r.tabl) + "|" + xb::canonical(r.indeks);
        if (r.tabl.is_text() && xb::find_var(r.tabl.text()))
            s += "|" + xb::canonical(xb::get_var(r.tabl.text()));
        return s;
    }
    // The employees GEN_PLACE hands its block, in order; bStart and bEnd counted.  `keys`: the
    // generator's own range dialog, when no ZAKRES holds; `walked`: what it should return.
    std::string generated(const std::string& keys = "", bool walked = true) {
        xb::declare_private("seen", xb::Value(""));
        xb::declare_private("ends", xb::Value(0));
        xb::declare_private("starts", xb::Value(0));
        vc.keys(keys);
        xb::Value r = xb::call("GEN_PLACE", {xb::Value("test"), 9, 60,
                                             xb::Value(xb::compile_block("{|| seen := seen + LTRIM(main->nr_prac) + ' '}")),
                                             xb::Value(xb::compile_block("{|| ends := ends + 1}")), xb::Value(),
                                             xb::Value("Generowanie"),
                                             xb::Value(xb::compile_block("{|| starts := starts + 1, .T.}"))});
        EXPECT_EQ(vc.pending(), 0u) << keys;
        EXPECT_EQ(r.as_logical(!walked), walked);
        EXPECT_EQ(xb::canonical(xb::get_var("starts")), walked ? "N:1" : "N:0");
        EXPECT_EQ(xb::canonical(xb::get_var("ends")), walked ? "N:1" : "N:0");
        return xb::get_var("seen").as_text();
    }
};

TEST_F(RangeDialog, EachRangeKindAndItsResults) {
    struct Case {
        const char* keys;
        std::vector<xb::Value> flags;
        const char* expected;
    } cases[] = {
        {"{Esc}", {}, "N:0|C:\"old\"|L:.F."},
        {"{Enter}", {}, "N:1|C:\"\"|L:.F."},
        // Groups: the grouping (departments first), D01 marked.
        {"{Down}{Enter}{Enter}{Ins}{Enter}", {}, "N:2|C:\"ZAKR_GRUPY\"|C:\"SL_DZIAL\"|A:{C:\"D01\"}"},
        // Both positions marked, the second with Space (which moves on).
        {"{Down}{Enter}{Down}{Enter}{Space}{Ins}{Enter}", {}, "N:2|C:\"ZAKR_GRUPY\"|C:\"SL_STANOW\"|A:{C:\"S01\", C:\"S02\"}"},
        // Nothing marked: the line under the cursor.
        {"{Down}{Enter}{Enter}{Down}{Enter}", {}, "N:2|C:\"ZAKR_GRUPY\"|C:\"SL_DZIAL\"|A:{C:\"D02\"}"},
        {"{Down*2}{Enter}7{Enter}", {}, "N:3|C:\"    7\"|L:.F."},
        // Esc in a picker goes back to the range menu.
        {"{Down*2}{Enter}{Esc}{Up}{Enter}{Esc}{Esc}", {}, "N:0|C:\"old\"|L:.F."},
        // The payroll list when the caller allows it: marked employees in name order.
        {"{End}{Enter}{Ins}{Down}{Ins}{Enter}", {xb::Value(true), xb::Value(false), xb::Value(true)},
         "N:4|C:\"ZAKR_LISTA\"|L:.F.|A:{C:\"   11\", C:\"    6\"}"},
        // Not offered without the flag: End is the one-employee line.
        {"{End}{Enter}{Enter}", {}, "N:3|C:\"    1\"|L:.F."},
        {"{End}{Enter}{Enter}", {xb::Value(false), xb::Value(false), xb::Value(true), xb::Value(true)},
         "N:3|C:\"    1\"|L:.F."},
    };
    for (const auto& c : cases) {
        xb::set_var("zakr", xb::Value(1));
        xb::set_var("tabl", xb::Value("old"));
        xb::set_var("indeks", xb::Value(false));
        EXPECT_EQ(canon(choose(c.keys, c.flags)), c.expected) << c.keys;
    }
    // The dialog opened main and SLOWNIK for itself and closed them again.
    EXPECT_EQ(xb::area_number("main"), 0);
    EXPECT_EQ(xb::area_number("sl"), 0);
}

TEST_F(RangeDialog, MenuTextsAndTheCallersOpenTables) {
    auto screen_of = [&](std::vector<xb::Value> flags) {
        vc.keys("");
        xb::Args a({xb::Value(1), xb::Value(""), xb::Value(8), xb::Value(false)});
        for (size_t i = 0; i < flags.size(); ++i) a.at(4 + i) = flags[i];
        EXPECT_THROW(xb::call("ZAKRES", a), xb::con::KeysExhausted);
        return xb::cp::to_utf8(vc.text(), xb::cp::CodePage::Mazovia);
    };
    std::string with = screen_of({xb::Value(true)});
    EXPECT_NE(with.find("Zakres pracowników"), std::string::npos) << with;
    EXPECT_NE(with.find("Wszyscy pracownicy"), std::string::npos);
    EXPECT_NE(with.find("Lista płacowa"), std::string::npos);
    xb::close_all_areas();
    EXPECT_EQ(screen_of({}).find("Lista płacowa"), std::string::npos);
    xb::close_all_areas();

    // main open by the caller: it stays open in its order; for one employee it stands on him.
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("MAIN"), xb::Value("S")}).logical());
    xb::WorkArea& m = xb::current_area();
    m.set_order(2);
    xb::call("_OPEN_SET", {xb::Value("DANEPLAC"), xb::Value("S")});
    int selected = xb::current_area_number();
    choose("{Down}{Enter}{Enter}{Enter}");
    EXPECT_EQ(xb::current_area_number(), selected);
    EXPECT_NE(xb::area_number("main"), 0);
    EXPECT_EQ(m.order_index(), 2);
    EXPECT_EQ(xb::area_number("sl"), 0);
    choose("{Down*2}{Enter}9{Enter}");
    EXPECT_EQ(m.order_index(), 2);
    EXPECT_EQ(m.get("nr_prac").as_text(), "    9");
}

TEST_F(RangeDialog, GeneratorWalksTheChosenRange) {
    ASSERT_TRUE(xb::call("_OPEN_SET", {xb::Value("MAIN"), xb::Value("S")}).logical());
    xb::WorkArea& m = xb::current_area();
    m.set_order(1);
    // Without a ZAKRES the generator offers the ranges itself (its menu at its row): all
    // employees in main's order, a payroll list, or nothing at all after Esc.
    EXPECT_EQ(generated("{Enter}"), "1 2 3 4 5 6 7 8 9 10 11 12 ");
    EXPECT_EQ(generated("{End}{Enter}{Ins}{Enter}"), "11 ");
    EXPECT_EQ(generated("{Esc}", false), "");
    EXPECT_EQ(m.order_index(), 1);
    choose("{Down}{Enter}{Enter}{Ins}{Enter}");
    EXPECT_EQ(generated(), "1 7 10 4 ");  // the group order: by name within the group
    EXPECT_EQ(m.order_index(), 1);  // main's order comes back
    choose("{Down}{Enter}{Down}{Enter}{Down}{Enter}");
    EXPECT_EQ(generated(), "2 4 6 8 10 12 ");
    choose("{Down*2}{Enter}5{Enter}");
    EXPECT_EQ(generated(), "5 ");
    choose("{End}{Enter}{Down*3}{Ins}{Up*3}{Ins}{Enter}", {xb::Value(true)});
    EXPECT_EQ(generated(), "11 1 ");  // the list's order (by name: Dąbrowska first)
    choose("{Enter}");
    EXPECT_EQ(generated(), "1 2 3 4 5 6 7 8 9 10 11 12 ");
    // The caller changes the range kind itself (the PPK run sets 4 for the generator): the
    // dialog's choice no longer holds.
    choose("{Down*2}{Enter}5{Enter}");
    xb::set_var("zakr", xb::Value(4));
    EXPECT_EQ(generated("{Enter}"), "1 2 3 4 5 6 7 8 9 10 11 12 ");
    // The choice ends with the variable that received it.
    {
        xb::Frame inner;
        xb::declare_private("zakr", xb::Value(1));
        choose("{Down*2}{Enter}5{Enter}");
        EXPECT_EQ(generated(), "5 ");
    }
    EXPECT_EQ(generated("{Enter}"), "1 2 3 4 5 6 7 8 9 10 11 12 ");
}

}  // namespace

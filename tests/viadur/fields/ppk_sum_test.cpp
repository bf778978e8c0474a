// The PPK contribution sums (SASKLADKI: the links of each kind of contract, the four sums of
// an employee and whether they go into the file) and the date-entry popup (EDDATE) on the
// virtual console.
#include "fields/ppk_sum.h"

#include "ppk_fixture.h"

namespace ppk_test {
namespace {

std::vector<std::string> g_messages;
xb::Value record_kom3(xb::Args& a) {
    const xb::Value& v = a[0];
    if (v.is_array())
        for (const auto& l : v.arr()->items) g_messages.push_back(l.as_text());
    else
        g_messages.push_back(v.as_text());
    return {};
}

class PpkSums : public PpkTest {
  protected:
    void SetUp() override {
        PpkTest::SetUp();
        saved_ = xb::find_function("KOM3");
        xb::register_function("KOM3", record_kom3);
        g_messages.clear();
        open_register();
        for (const char* n : {"ppkkpu", "ppkkdu", "ppkkpp", "ppkkdp"})
            xb::declare_private(n, xb::Value(0));
        xb::declare_private("skl_dla_um", xb::Value(1));
    }
    void TearDown() override {
        xb::register_function("KOM3", saved_);
        PpkTest::TearDown();
    }
    bool sums(int kinds, const char* mode = "S") {
        xb::set_var("skl_dla_um", xb::Value(kinds));
        return xb::call("SASKLADKI", {xb::Value(mode)}).as_logical();
    }
    std::vector<double> values() {
        std::vector<double> v;
        for (const char* n : {"ppkkpu", "ppkkdu", "ppkkpp", "ppkkdp"})
            v.push_back(xb::find_var(n)->num());
        return v;
    }
    xb::NativeFn saved_ = nullptr;
};

TEST_F(PpkSums, SumsPerKindOfContract) {
    on_employee(1);  // registered ("W"): employee 21.00, employer 15.00 of the employment contract
    EXPECT_TRUE(sums(1));
    EXPECT_EQ(values(), (std::vector<double>{21.0, 0, 15.0, 0}));
    on_employee(2);  // no PPK status; also a contract of mandate: 30.00 and 22.50
    EXPECT_FALSE(sums(2));
    EXPECT_EQ(values(), (std::vector<double>{22.0, 0, 15.0, 0}));
    EXPECT_FALSE(sums(3));
    EXPECT_EQ(values(), (std::vector<double>{30.0, 0, 22.5, 0}));
    g_messages.clear();
    EXPECT_FALSE(sums(1));
    EXPECT_EQ(values(), (std::vector<double>{52.0, 0, 37.5, 0}));
    ASSERT_EQ(g_messages.size(), 6u);
    EXPECT_EQ(g_messages[0], "Pracownik: Ewa Lis[ nr: 2 ]   ");
    EXPECT_EQ(g_messages[3], "Status PPK: [   ]");
    EXPECT_EQ(g_messages[5], "w generowanym pliku !!!");
}

TEST_F(PpkSums, NothingAboveZeroIsNoMessageAndOtherModesNothing) {
    on_employee(1);  // no contract of mandate
    EXPECT_FALSE(sums(3));
    EXPECT_EQ(values(), (std::vector<double>{0, 0, 0, 0}));
    on_employee(4);
    EXPECT_FALSE(sums(3));
    EXPECT_TRUE(g_messages.empty());
    // Another kind keeps the sums as they were (and judges them); another mode does nothing.
    xb::set_var("ppkkpu", xb::Value(5.0, 2));
    on_employee(1);
    EXPECT_TRUE(sums(4));
    EXPECT_EQ(values()[0], 5.0);
    EXPECT_FALSE(sums(1, "X"));
    EXPECT_TRUE(sums(7, "P"));
}

class PpkSumsUnlinked : public PpkSums {
  protected:
    // The contributions of contracts of mandate are not linked.
    std::vector<std::pair<const char*, const char*>> ppk_fields() override {
        return {{"kpu_k1", "P1 "}, {"kpp_k1", "P2 "}, {"kdu_k1", "P3 "}, {"kdp_k1", "P4 "}};
    }
};

TEST_F(PpkSumsUnlinked, CheckOfTheLinksPerKind) {
    EXPECT_TRUE(sums(2, "P"));
    EXPECT_TRUE(g_messages.empty());
    EXPECT_FALSE(sums(1, "P"));
    EXPECT_FALSE(sums(3, "P"));
    EXPECT_EQ(g_messages,
              (std::vector<std::string>{
                  " Brak podl`a`czenia danej ze skl`adkami dla umo`w o prace` i umo`w zlecen`! ",
                  " Brak podl`a`czenia danej ze skl`adkami dla umo`w zlecen`! "}));
}

// ---- EDDATE
// ---------------------------------------------------------------------------------------

class PpkDateEntry : public PpkTest {
  protected:
    xb::Value entry(const std::string& keys, const xb::Value& date,
                    const std::string& prompt = "Podaj date`:",
                    std::initializer_list<xb::Value> more = {}) {
        vc.keys(keys);
        std::vector<xb::Value> args{date, xb::Value(prompt)};
        args.insert(args.end(), more.begin(), more.end());
        xb::Args a(args);
        return xb::call("EDDATE", a);
    }
};

TEST_F(PpkDateEntry, WindowAndCentredLine) {
    // A text of 19 characters without shifts: 13 + (50 - 30) / 2.
    EXPECT_THROW(entry("", day(2024, 5, 31), std::string(19, 'x')), xb::con::KeysExhausted);
    EXPECT_EQ(vc.cells_text(13, 23, 41), std::string(19, 'x'));
    EXPECT_EQ(vc.cells_text(13, 43, 52), "31.05.2024");
    EXPECT_NE(vc.row_text(11).find("Podaj dat"), std::string::npos);
    EXPECT_EQ(vc.cells_text(15, 13, 13), "\xC8");
    EXPECT_EQ(vc.cells_text(15, 63, 63), "\xBC");
    xb::con::cls();
    // Shifted two rows down and five columns left: rows 13 to 17, columns 8 to 58.
    EXPECT_THROW(entry("", day(2024, 5, 31), "x", {xb::Value(2), xb::Value(-5)}),
                 xb::con::KeysExhausted);
    EXPECT_EQ(vc.cells_text(17, 8, 8), "\xC8");
    EXPECT_EQ(vc.cells_text(17, 58, 58), "\xBC");
}

TEST_F(PpkDateEntry, DatesEmptyDatesAndEsc) {
    xb::Value d = entry("15042024", xb::Value::date(0));
    EXPECT_EQ(xb::dtos(d.jd()), "20240415");
    EXPECT_NE(xb::con::last_key(), 27);
    // Cleared and confirmed empty: the empty date with Esc as the last key, nothing left waiting.
    d = entry("{Ctrl+Y}{Enter}t", day(2024, 5, 31));
    EXPECT_EQ(d.jd(), 0);
    EXPECT_EQ(xb::con::last_key(), 27);
    EXPECT_EQ(xb::con::next_key(), 0);
    // Not confirmed: the window again, on the empty date.
    d = entry("{Ctrl+Y}{Enter}n01062024", day(2024, 5, 31));
    EXPECT_EQ(xb::dtos(d.jd()), "20240601");
    // Esc keeps the date offered.
    d = entry("0101{Esc}", day(2024, 5, 31));
    EXPECT_EQ(xb::dtos(d.jd()), "20240531");
    EXPECT_EQ(xb::con::last_key(), 27);
    // An empty date allowed without the question.
    d = entry("{Ctrl+Y}{Enter}", day(2024, 5, 31), "x",
              {xb::Value(), xb::Value(), xb::Value(true)});
    EXPECT_EQ(d.jd(), 0);
    EXPECT_EQ(vc.pending(), 0u);
    // No date at all: the question at once.
    d = entry("t", xb::Value());
    EXPECT_TRUE(d.is_nil());
    EXPECT_EQ(xb::con::last_key(), 27);
}

}  // namespace
}  // namespace ppk_test

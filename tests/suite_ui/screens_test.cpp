// Windows, messages, the status line, the month picker, rights and the screen object of the
// common library, and the payroll library's start-up screens, on the virtual console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ui_support.h"
#include "xb/codepage.h"
#include "xb/expr.h"
#include "xpayroll/screen.h"
#include "xzovant/months.h"
#include "xzovant/screens.h"

using namespace ui_test;
using xb::Value;
namespace con = xb::con;

namespace {

// Sets or clears VIADUR_RIGHTS for one test.
class RightsSetting {
public:
    explicit RightsSetting(const char* value) {
        if (value)
            setenv("VIADUR_RIGHTS", value, 1);
        else
            unsetenv("VIADUR_RIGHTS");
    }
    ~RightsSetting() { unsetenv("VIADUR_RIGHTS"); }
};

}  // namespace

// ---- messages ---------------------------------------------------------------------------------------

TEST_F(SuiteScreen, Kom3WaitsForAKeyAndPutsTheScreenBack) {
    fill_pattern();
    std::string before = whole_screen();
    // Without a key the message stays on the screen, waiting.
    EXPECT_THROW(xb::call("KOM3", {Value("Brak danych !"), 0, 0, 3}), con::KeysExhausted);
    EXPECT_TRUE(on_screen("Brak danych !"));
    EXPECT_TRUE(on_screen("Uwaga !"));

    fill_pattern();
    vc.keys("x");
    xb::call("KOM3", {Value("Brak danych !"), 0, 0, 3});
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(whole_screen(), before);
}

TEST_F(SuiteScreen, Kom3ShowsLinesAndLeavesTheCallersArrayAlone) {
    std::string long_line(90, 'x');
    Value lines = Value::array({Value("Pierwszy wiersz"), Value(long_line), Value(12)});
    EXPECT_THROW(xb::call("KOM3", {lines}), con::KeysExhausted);
    EXPECT_TRUE(on_screen("Pierwszy wiersz"));
    // A word longer than the window wraps inside itself: 74 and 16 characters, nothing cut.
    int row74 = vc.find(std::string(74, 'x')).first;
    ASSERT_GE(row74, 0) << vc.text();
    std::string next = vc.row_text(row74 + 1);
    EXPECT_EQ(std::count(next.begin(), next.end(), 'x'), 16) << vc.text();
    EXPECT_FALSE(on_screen(" ..."));
    ASSERT_EQ(lines.arr()->items.size(), 3u);
    EXPECT_EQ(lines.arr()->items[1].text(), long_line);
    EXPECT_TRUE(lines.arr()->items[2].is_number());
}

// The message of a failed PPK write: the folder, the file and the temporary file's name must all
// be read.
const char* const kLongMessage =
    "Nie mozna zapisac pliku C:\\KADRY\\PPK\\RE2403_1.CSV - rekordy pozostaly w pliku tymczasowym "
    "V1234567Z.!!! w katalogu programu.";

TEST_F(SuiteScreen, Kom3WrapsALongMessageOverAsManyLinesAsItNeeds) {
    for (int row : {0, 5}) {
        SCOPED_TRACE(row);
        fill_pattern();
        EXPECT_THROW(xb::call("KOM3", {Value(kLongMessage), row, row ? 3 : 0, 3}), con::KeysExhausted);
        const std::string first = "Nie mozna zapisac pliku C:\\KADRY\\PPK\\RE2403_1.CSV - rekordy pozostaly w";
        auto [r1, c1] = vc.find(first);
        ASSERT_GE(r1, 0) << vc.text();
        EXPECT_EQ(vc.find("pliku tymczasowym V1234567Z.!!! w katalogu programu.").first, r1 + 1) << vc.text();
        EXPECT_FALSE(on_screen(" ..."));
        // The window (frame and margins included) stays within the 80 columns.
        EXPECT_GE(c1, 2);
        EXPECT_LE(c1 + int(first.size()) + 1, 79);
        vc.clear_keys();
        vc.keys("x");
        xb::call("KOM3", {Value(kLongMessage), row, row ? 3 : 0, 3});
    }
    // A note window (KOM4) wraps the same way and stays open until ZWIN.
    fill_pattern();
    std::string before = whole_screen();
    Value okno = xb::call("KOM4", {Value(kLongMessage)});
    EXPECT_TRUE(on_screen("V1234567Z.!!! w katalogu programu."));
    xb::call("ZWIN", {okno});
    EXPECT_EQ(whole_screen(), before);
}

TEST(SuiteScreenWide, Kom3UsesTheWidthOfAWideScreen) {
    patch::K_ZMIEN_PALETE("KOLOR0");
    con::VirtualConsole vc(25, 100);
    // 94 characters fit a 100-column screen on one line; the rest wraps.
    std::string ninety = std::string(45, 'a') + " " + std::string(44, 'b');
    EXPECT_THROW(xb::call("KOM3", {Value(ninety)}), con::KeysExhausted);
    EXPECT_GE(vc.find(ninety).first, 0) << vc.text();
    vc.clear_keys();
    vc.keys("x");
    xb::call("KOM3", {Value(ninety)});
    EXPECT_THROW(xb::call("KOM3", {Value(kLongMessage)}), con::KeysExhausted);
    int r1 = vc.find("Nie mozna zapisac pliku C:\\KADRY\\PPK\\RE2403_1.CSV - rekordy pozostaly w pliku tymczasowym")
                 .first;
    ASSERT_GE(r1, 0) << vc.text();
    EXPECT_EQ(vc.find("V1234567Z.!!! w katalogu programu.").first, r1 + 1) << vc.text();
}

TEST_F(SuiteScreen, Kom3AtAPositionStaysOnTheScreen) {
    struct Case {
        int row, col;
        int top, left;  // where the window lands
    } cases[] = {
        {5, 10, 5, 10},
        {13, 25, 13, 25},
        {24, 79, 21, 59},  // moved back onto the screen: 4 rows, 21 columns
        {3, 0, 3, 29},     // column 0 centres across
        {0, 7, 10, 7},     // row 0 centres down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        fill_pattern();
        EXPECT_THROW(xb::call("KOM3", {Value("Komunikat testowy"), c.row, c.col, 10}),
                     con::KeysExhausted);
        EXPECT_EQ(vc.find("Komunikat testowy"), std::make_pair(c.top + 2, c.left + 2));
        EXPECT_EQ(vc.cells_text(c.top + 3, c.left, c.left), "\xC8");  // bottom-left corner
    }
}

// A note stays open under the messages of the work it announces: it has a plain frame, not a
// second "Uwaga !" title that would show above each message.
TEST_F(SuiteScreen, Kom4StaysOpenUntilZwin) {
    fill_pattern();
    std::string before = whole_screen();
    Value okno = xb::call("KOM4", {Value("Trwa przetwarzanie..."), 6, 0, true, true});
    ASSERT_TRUE(okno.is_text());
    EXPECT_TRUE(on_screen("Trwa przetwarzanie..."));
    EXPECT_FALSE(on_screen("Uwaga !"));
    EXPECT_EQ(vc.pending(), 0u);
    xb::call("ZWIN", {okno});
    EXPECT_EQ(whole_screen(), before);
}

TEST_F(SuiteScreen, RozwinWithoutTitleAndZwin) {
    fill_pattern();
    std::string before = whole_screen();
    Value okno = xb::call("_ROZWIN", {-2, 3, 10, 8, 40, Value(), 35});
    ASSERT_TRUE(okno.is_text());
    EXPECT_EQ(okno.text().substr(0, 8), " 310 942");  // the shadow widens the saved rectangle
    EXPECT_NE(whole_screen(), before);
    xb::call("ZWIN", {okno});
    EXPECT_EQ(whole_screen(), before);

    okno = xb::call("_ROZWIN", {1, 3, 10, 8, 40, Value(" Parametry "), 38});
    EXPECT_TRUE(on_screen("Parametry"));
    xb::call("ZWIN", {okno});
    EXPECT_EQ(whole_screen(), before);
}

// ---- status line -------------------------------------------------------------------------------------

TEST_F(SuiteScreen, StatusLineShowsAndGivesBackThePreviousLine) {
    suite::restore_status(suite::StatusState{});
    xb::call("STATLINE", {Value("Pierwsza linia")});
    EXPECT_EQ(vc.row_text(24), "Pierwsza linia");
    Value before = xb::call("STATLINE", {Value("Druga linia")});
    EXPECT_EQ(before.text(), "Pierwsza linia");
    EXPECT_EQ(vc.row_text(24), "Druga linia");
    xb::call("STATLINE", {5, false});
    EXPECT_EQ(vc.row_text(24), suite::status_message(5));
    EXPECT_FALSE(suite::status_message(5).empty());
    xb::call("STATLINE", {-1});
    EXPECT_EQ(vc.row_text(24), "Druga linia");
    xb::call("STATLINE", {-1});
    EXPECT_EQ(vc.row_text(24), "Pierwsza linia");
    xb::call("STATLINE", {-1});
    EXPECT_EQ(vc.row_text(24), "");
    // More restores than lines shown leave the line empty.
    xb::call("STATLINE", {-1});
    EXPECT_EQ(vc.row_text(24), "");
    EXPECT_EQ(vc.color_at(24, 0), patch::K_SET_KOLOR(0, 34, 7));
}

TEST_F(SuiteScreen, ScreenOutputStaysOnTheScreenWhilePrinting) {
    std::string print = dir + "/druk.txt";
    con::set_printer_file(print);
    con::set_device_printer(true);
    xb::call("STATLINE", {Value("Drukowanie...")});
    vc.keys("x");
    xb::call("KOM3", {Value("Komunikat w trakcie wydruku"), 5, 5});
    Value okno = xb::call("_ROZWIN", {2, 3, 3, 6, 30, Value("Okno"), 38});
    xb::call("ZWIN", {okno});
    EXPECT_TRUE(con::device_is_printer());
    con::set_device_printer(false);
    con::set_printer_file("");
    EXPECT_EQ(vc.row_text(24), "Drukowanie...");
    EXPECT_EQ(xbtest::read_file(print).find("Drukowanie"), std::string::npos);
    EXPECT_EQ(xbtest::read_file(print), "");
    xb::call("STATLINE", {-1});
}

// ---- texts ---------------------------------------------------------------------------------------------

TEST_F(SuiteScreen, ArrowsAndCapitals) {
    EXPECT_EQ(xb::call("UNICHR", {24}).text(), "\x18");
    EXPECT_EQ(xb::call("UNICHR", {25}).text(), "\x19");
    EXPECT_EQ(xb::call("UNICHR", {27}).text(), "\x1B");
    EXPECT_EQ(xb::call("UNICHR", {26}).text(), "\x1A");
    EXPECT_EQ(xb::call("UNICHR", {300}).text(), "");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"styczen", "Styczen"}, {"LUTY", "Luty"}, {"", ""}, {"1 maja", "1 maja"}};
    for (const auto& c : cases) EXPECT_EQ(xb::call("Z_DUZEJ", {Value(c.in)}).text(), c.out) << c.in;
    // Polish letters of the data's coding (Mazovia by default): "źródło" -> "Źródło".
    std::string lower = xb::cp::from_utf8("źródło", xb::cp::CodePage::Mazovia);
    std::string upper = xb::cp::from_utf8("Źródło", xb::cp::CodePage::Mazovia);
    EXPECT_EQ(xb::call("Z_DUZEJ", {Value(lower)}).text(), upper);
}

// ---- month picker --------------------------------------------------------------------------------------

TEST_F(SuiteScreen, MonthPickerKeys) {
    const int jan2024 = suite::month_value(2024, 1);
    struct Case {
        const char* keys;
        bool accepted;
        int expected;
    } cases[] = {
        {"{Enter}", true, jan2024},
        {"{Up}{Enter}", true, suite::month_value(2024, 2)},
        {"+{Enter}", true, suite::month_value(2024, 2)},
        {"{Down}{Enter}", true, suite::month_value(2023, 12)},
        {"-{Down}{Enter}", true, suite::month_value(2023, 11)},
        {"{PgUp}{Enter}", true, suite::month_value(2025, 1)},
        {"{PgDn}{Enter}", true, suite::month_value(2023, 1)},
        {"{Esc}", false, jan2024},
        {"{Up*5}{Esc}", false, jan2024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        for (bool framed : {true, false}) {
            fill_pattern();
            std::string before = whole_screen();
            vc.keys(c.keys);
            int v = jan2024;
            EXPECT_EQ(suite::pick_month(10, 0, v, framed), c.accepted);
            EXPECT_EQ(v, c.expected);
            EXPECT_EQ(whole_screen(), before);
            EXPECT_EQ(vc.pending(), 0u);
        }
    }
}

TEST_F(SuiteScreen, MonthPickerShowsTheMonthAndStaysInRange) {
    int v = suite::month_value(2024, 3);
    EXPECT_THROW(suite::pick_month(10, 0, v, true), con::KeysExhausted);
    EXPECT_TRUE(on_screen("03.2024"));

    // The last month of the range does not go further; the first neither.
    vc.keys("{Up*3}{Enter}");
    v = suite::month_value(2399, 11);
    EXPECT_TRUE(suite::pick_month(0, 0, v, true));
    EXPECT_EQ(v, suite::last_pickable_month());
    vc.keys("{Down*3}{Enter}");
    v = suite::first_pickable_month();
    EXPECT_TRUE(suite::pick_month(0, 0, v, true));
    EXPECT_EQ(v, suite::first_pickable_month());

    // A value that is no month, and 0 (a month variable before any choice), start from the
    // month of the working date, or from the current month while the suite has set none.
    for (int start : {-5, 0}) {
        vc.keys("{Enter}");
        v = start;
        EXPECT_TRUE(suite::pick_month(0, 0, v, false));
        EXPECT_EQ(v, suite::month_value_of_date(xb::today_jd()));
    }
    xb::Frame frame;
    xb::declare_private("qyr_data", Value::date(xb::ymd_to_jd(2024, 4, 20)));
    for (int start : {-5, 0}) {
        vc.keys("{Down}{Enter}");
        v = start;
        EXPECT_TRUE(suite::pick_month(0, 0, v, start == 0));
        EXPECT_EQ(v, suite::month_value(2024, 3));
    }
    // By name: a variable holding 0 opens at 04.2024.
    xb::declare_private("m", 0);
    EXPECT_THROW(xb::eval_text("WYB_OKRESU(10, 0, @m)"), con::KeysExhausted);
    EXPECT_TRUE(on_screen("04.2024"));
    EXPECT_EQ(xb::get_var("m").num(), 0);
}

// Where the picker stands: at the row and column given; column 0 (the callers that ask for a
// month under their question window) centres it on the row, in its small window.
TEST_F(SuiteScreen, MonthPickerPlace) {
    struct Case {
        int row, col;
        bool framed;
        int value_row, value_col;  // where "03.2024" is shown
    } cases[] = {{10, 30, false, 10, 32}, {10, 30, true, 11, 33}, {10, 0, false, 11, 36}, {9, 0, true, 10, 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        fill_pattern();
        int v = suite::month_value(2024, 3);
        EXPECT_THROW(suite::pick_month(c.row, c.col, v, c.framed), con::KeysExhausted);
        auto [r, col] = vc.find("03.2024");
        EXPECT_EQ(r, c.value_row);
        EXPECT_EQ(col, c.value_col);
        EXPECT_EQ(c.framed || c.col == 0, on_screen("Miesia`c")) << vc.text();
        vc.clear_keys();
    }
}

TEST_F(SuiteScreen, MonthPickerByNameWritesTheVariableOnlyWhenAccepted) {
    xb::Frame frame;
    xb::declare_private("m", suite::month_value(2024, 1));
    vc.keys("{Up}{Enter}");
    EXPECT_TRUE(xb::eval_text("WYB_OKRESU(10, 0, @m)").logical());
    EXPECT_EQ(xb::get_var("m").num(), suite::month_value(2024, 2));
    vc.keys("{Up}{Esc}");
    EXPECT_FALSE(xb::eval_text("WYB_OKRESU(10, 0, @m, .F.)").logical());
    EXPECT_EQ(xb::get_var("m").num(), suite::month_value(2024, 2));
    EXPECT_EQ(con::last_key(), con::K_ESC);
}

TEST_F(SuiteScreen, RelativeMonthPicker) {
    // With true the variable is a number of months before the current month: the picker shows
    // the calendar month it stands for and the distance.
    xb::Frame frame;
    xb::declare_private("r", 2);
    int now = suite::month_value_of_date(xb::today_jd());
    int y, m;
    suite::month_of(now + 2, y, m);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%02d.%04d", m, y);
    EXPECT_THROW(xb::eval_text("WYB_OKRESU(4, 13, @r, .T.)"), con::KeysExhausted);
    EXPECT_TRUE(on_screen(shown));
    EXPECT_TRUE(on_screen("+2"));
    vc.keys("{Up}{Up}{Up}{Enter}");
    EXPECT_TRUE(xb::eval_text("WYB_OKRESU(4, 13, @r, .T.)").logical());
    EXPECT_EQ(xb::get_var("r").num(), -1);
    vc.keys("{PgDn*9}{Esc}");
    EXPECT_FALSE(xb::eval_text("WYB_OKRESU(4, 13, @r, .T.)").logical());
    EXPECT_EQ(xb::get_var("r").num(), -1);
    vc.keys("{PgDn*9}{Enter}");  // the picker does not limit the distance: the caller checks it
    EXPECT_TRUE(xb::eval_text("WYB_OKRESU(4, 13, @r, .T.)").logical());
    EXPECT_EQ(xb::get_var("r").num(), 107);
}

// ---- rights --------------------------------------------------------------------------------------------

TEST_F(SuiteScreen, RightsFollowTheSetting) {
    struct Case {
        const char* setting;  // nullptr: not set
        int rights;
    } cases[] = {{nullptr, 3}, {"", 3}, {"3", 3}, {"2", 2}, {" 1 ", 1}, {"abc", 1}, {"7", 1}, {"0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(not set)");
        RightsSetting s(c.setting);
        EXPECT_EQ(suite::operator_rights(), c.rights);
        for (int level = 1; level <= 3; ++level) {
            bool refused = level > c.rights;
            if (refused) vc.keys("{Enter}");  // the message waits for a key
            EXPECT_EQ(xb::call("BLOKADA", {level}).logical(), refused) << level;
            EXPECT_EQ(vc.pending(), 0u);
        }
        // Levels below 1 are never refused; above 3 count as 3.
        EXPECT_FALSE(xb::call("BLOKADA", {0}).logical());
        if (c.rights < 3) vc.keys("{Enter}");
        EXPECT_EQ(xb::call("BLOKADA", {5}).logical(), c.rights < 3);
    }
}

TEST_F(SuiteScreen, RefusedRightShowsItsMessage) {
    RightsSetting s("1");
    EXPECT_THROW(xb::call("BLOKADA", {3, Value("Brak prawa do edycji")}), con::KeysExhausted);
    EXPECT_TRUE(on_screen("Brak prawa do edycji"));
    fill_pattern();
    EXPECT_THROW(xb::call("BLOKADA", {2}), con::KeysExhausted);
    EXPECT_TRUE(on_screen("Brak uprawnien` do wykonania tej operacji !"));
}

// ---- the screen object ------------------------------------------------------------------------------------

TEST_F(SuiteScreen, FontScreenObject) {
    Value cls = xb::call("TFONTEKRAN");
    ASSERT_TRUE(cls.is_object());
    EXPECT_EQ(cls.object()->class_name(), "TFONTEKRAN");
    Value obj = cls.object()->send("New", {});
    ASSERT_TRUE(obj.is_object());
    EXPECT_EQ(obj.object(), cls.object());
    Value title[] = {Value("System Korvina - program VIADUR")};
    Value r = obj.object()->send("OknoStart", title);
    EXPECT_EQ(r.object(), obj.object());
    EXPECT_EQ(obj.object()->send("TITLE", {}).text(), "System Korvina - program VIADUR");
    EXPECT_THROW(obj.object()->send("NIEZNANA", {}), xb::Error);
    // Two objects keep their own titles.
    Value other = xb::call("TFONTEKRAN");
    EXPECT_EQ(other.object()->send("TITLE", {}).text(), "");
}

// ---- the payroll library's start-up screens ---------------------------------------------------------------

TEST_F(SuiteScreen, LoadingWindowAndPayrollScreen) {
    fill_pattern();
    xb::call("MAIN_SCR", {true});
    // The whole screen is the desktop's blank.
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(vc.color_at(12, 40), patch::K_SET_KOLOR(0, 32, 1));
    std::string before = whole_screen();
    Value okno = xb::call("LAD_SCR");
    ASSERT_TRUE(okno.is_text());
    EXPECT_TRUE(on_screen("Trwa l`adowanie danych..."));
    EXPECT_EQ(vc.pending(), 0u);
    xb::call("ZWIN", {okno});
    EXPECT_EQ(whole_screen(), before);
    // The C++ form gives the same window.
    std::string again = suite::loading_window();
    EXPECT_EQ(again, okno.text());
    patch::ZWIN(again);
    EXPECT_EQ(whole_screen(), before);
}

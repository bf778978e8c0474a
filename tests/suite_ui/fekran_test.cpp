// The suite's main screen: the menu file, entries run by name, refused and failing entries,
// leaving; FORMATKA and MFKONIEC.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui_support.h"
#include "xb/con/get.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/fekran.h"
#include "xzovant/screens.h"

using namespace ui_test;
using xb::Value;
namespace con = xb::con;

namespace {

// What the test entries saw.
struct Calls {
    std::vector<int> args;
    std::string table;  // the table the failing entry opens
};
Calls& calls() {
    static Calls c;
    return c;
}

// UI_TEST_ENTRY(n): remembers n and scribbles on the screen, as an entry's windows do.
Value UI_TEST_ENTRY(xb::Args& a) {
    calls().args.push_back(int(a[0].as_int()));
    con::put_text(10, 5, "XXXX ekran operacji XXXX", 0x4F);
    con::refresh();
    return Value(true);
}

// UI_TEST_FAIL(): opens a table, locks and draws, then fails with a runtime error.
Value UI_TEST_FAIL(xb::Args&) {
    xb::UseOptions o;
    o.alias = "robocza";
    o.new_area = true;
    xb::use_table(calls().table, o);
    con::put_text(12, 5, "YYYY", 0x4F);
    con::disp_begin();  // left held by the failure
    con::set_color("R/G");
    throw xb::Error(xb::ErrCode::NoVar, "variable does not exist", "KDU_NIEMA");
}

// UI_TEST_FORM(): the form block's function: counts and draws the form.
int form_calls = 0;
Value UI_TEST_FORM(xb::Args&) {
    ++form_calls;
    return xb::call("FORMATKA");
}

// UI_TEST_READ(n): a READ of one field whose VALID fails with a runtime error when the field is
// left: 1 raised by C++ code, 2 by a block compiled from text (an expression's own error), 3 by
// C++ code called from an expression called from C++.
Value UI_TEST_THROW(xb::Args&) {
    throw xb::Error(xb::ErrCode::NoAlias, "alias does not exist", "ZAGINIONA");
}
Value UI_TEST_READ(xb::Args& a) {
    xb::declare_private("pole_testu", Value("abc"));
    con::GetList gl{con::Get::on_var(5, 10, "pole_testu")};
    switch (a[0].as_int()) {
        case 1:
            gl[0]->valid = [](con::Get&) -> bool {
                throw xb::Error(xb::ErrCode::NoTable, "work area not in use", "VALID");
            };
            break;
        case 2: gl[0]->valid_block = Value(xb::compile_block("{|g| pole_testu + 1 > 0}")); break;
        default:
            gl[0]->valid = [](con::Get&) { return xb::Expr::compile("UI_TEST_THROW() == 1")->eval().logical(); };
            break;
    }
    con::read_modal(gl);
    return Value(true);
}

// UI_TEST_STD(): fails with an exception that is not the runtime's.
Value UI_TEST_STD(xb::Args&) { throw std::runtime_error("zewnetrzny wyjatek"); }

const xb::Registrar reg{{
    {"UI_TEST_ENTRY", UI_TEST_ENTRY},
    {"UI_TEST_FAIL", UI_TEST_FAIL},
    {"UI_TEST_STD", UI_TEST_STD},
    {"UI_TEST_FORM", UI_TEST_FORM},
    {"UI_TEST_READ", UI_TEST_READ},
    {"UI_TEST_THROW", UI_TEST_THROW},
}};

const char* kMenu =
    "# Menu programu testowego\r\n"
    "Start|UI_TEST_ENTRY(1)\r\n"
    "\r\n"
    "[Operacje]\r\n"
    "Pierwsza|UI_TEST_ENTRY(2)\r\n"
    "Brakuja`ca|NIE_MA_TAKIEJ(1)\r\n"
    "Bl`e`dna|UI_TEST_FAIL()\r\n"
    "Obca|UI_TEST_STD()\r\n"
    "[Koniec]\r\n"
    "Trzecia|UI_TEST_ENTRY(3)\r\n";

class MainScreen : public SuiteScreen {
protected:
    void SetUp() override {
        SuiteScreen::SetUp();
        calls() = {};
        std::filesystem::create_directories(dir + "/inst/MENU");
        xbtest::write_file(dir + "/inst/MENU/VIADUR.MNU", kMenu);
        xb::declare_public("_path_inst", Value(dir + "/inst/"));
        calls().table = xbtest::make_table(dir + "/robocza.dbf", {{"KOD", 'C', 3}}, {{Value("001")}});
        xbtest::make_table(dir + "/stala.dbf", {{"KOD", 'C', 3}}, {{Value("002")}});
    }
    void TearDown() override { xb::close_all_areas(); }

    // Runs FEKRAN with the key script; true when it returned (the user left).
    void run(const std::string& keys) {
        vc.keys(keys);
        xb::call("FEKRAN", {Value("viadur"), Value(xb::compile_block("{|| FORMATKA()}"))});
    }
    // Runs FEKRAN until the script runs out, leaving its last screen to look at.
    void run_until_keys_run_out(const std::string& keys) {
        vc.keys(keys);
        EXPECT_THROW(xb::call("FEKRAN", {Value("viadur"), Value(xb::compile_block("{|| FORMATKA()}"))}),
                     con::KeysExhausted);
    }
};

}  // namespace

// ---- the menu file ---------------------------------------------------------------------------------

TEST(MenuFile, Parses) {
    suite::Menu m = suite::parse_menu(kMenu);
    ASSERT_EQ(m.bar.size(), 3u);
    EXPECT_FALSE(m.bar[0].group);
    EXPECT_EQ(m.bar[0].label, "Start");
    ASSERT_EQ(m.bar[0].entries.size(), 1u);
    EXPECT_EQ(m.bar[0].entries[0].expression, "UI_TEST_ENTRY(1)");
    EXPECT_TRUE(m.bar[1].group);
    EXPECT_EQ(m.bar[1].label, "Operacje");
    ASSERT_EQ(m.bar[1].entries.size(), 4u);
    EXPECT_EQ(m.bar[1].entries[1].label, "Brakuja`ca");
    EXPECT_EQ(m.bar[1].entries[1].expression, "NIE_MA_TAKIEJ(1)");
    EXPECT_EQ(m.bar[2].entries.size(), 1u);
    EXPECT_TRUE(m.bad_lines.empty());
}

TEST(MenuFile, BadLinesAreSkippedAndCounted) {
    struct Case {
        const char* text;
        size_t bar;
        std::vector<int> bad;
    } cases[] = {
        {"", 0, {}},
        {"   \n# tylko komentarz\n\t\n", 0, {}},
        {"bez kreski\nDobra|F()\n", 1, {1}},
        {"|F()\nEtykieta|\n  |  \n", 0, {1, 2, 3}},
        {"[]\n[ Grupa ]\nA|F()\n", 1, {1}},
        {"[Pusta]\n[Pelna]\nA|F(1) + G('|')\n", 2, {}},
        {"A|F()\nB|G()", 2, {}},  // no line end after the last line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        suite::Menu m = suite::parse_menu(c.text);
        EXPECT_EQ(m.bar.size(), c.bar);
        EXPECT_EQ(m.bad_lines, c.bad);
    }
    suite::Menu m = suite::parse_menu("[Pusta]\n[ Pelna ]\nA|F(1) + G('|')\n");
    EXPECT_EQ(m.bar[1].label, "Pelna");
    EXPECT_TRUE(m.bar[0].entries.empty());
    EXPECT_EQ(m.bar[1].entries[0].expression, "F(1) + G('|')");
}

TEST(MenuFile, CalledFunctions) {
    using V = std::vector<std::string>;
    struct Case {
        const char* expr;
        V names;
    } cases[] = {
        {"PPK(1)", {"PPK"}},
        {"doloz_kod(2)", {"DOLOZ_KOD"}},
        {"EDYC_PARAM ()", {"EDYC_PARAM"}},
        {"A(B(1), 'C(2)', \"D(3)\") .and. A(2)", {"A", "B"}},
        {"x := 1", {}},
        {"obj:metoda(1)", {}},
        {".not.(x) .or. F_1()", {"F_1"}},
        {"sl->(DBSEEK('1'))", {"DBSEEK"}},
        {"12e3 + 1(", {}},
        {"'niezamkniety(", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(suite::called_functions(c.expr), c.names) << c.expr;
}

TEST(MenuFile, FileNameComesFromTheInstallation) {
    xb::declare_public("_path_inst", Value("C:\\KORVINA\\"));
    EXPECT_EQ(suite::menu_file("viadur"), "C:\\KORVINA\\MENU\\VIADUR.MNU");
    xb::set_var("_path_inst", Value("/srv/korvina"));
    EXPECT_EQ(suite::menu_file(" Viadur "), "/srv/korvina\\MENU\\VIADUR.MNU");
    xb::set_var("_path_inst", Value());
    EXPECT_EQ(suite::menu_file("viadur"), "MENU\\VIADUR.MNU");
}

// ---- the main screen ------------------------------------------------------------------------------

TEST_F(MainScreen, ShowsTheFormAndTheMenu) {
    run_until_keys_run_out("");
    EXPECT_EQ(vc.row_text(0).find(" System Korvina - program VIADUR"), 0u);
    EXPECT_TRUE(on_screen(" Start "));
    EXPECT_TRUE(on_screen(" Operacje "));
    EXPECT_TRUE(on_screen(" Koniec "));
    EXPECT_EQ(vc.find("Start").first, 1);
    EXPECT_TRUE(vc.row_text(24).find("Esc,F10-koniec") != std::string::npos);
    // The first bar item is highlighted.
    auto [r, c] = vc.find(" Start ");
    EXPECT_EQ(vc.color_at(r, c + 1), patch::K_SET_KOLOR(0, 36, 3));
}

TEST_F(MainScreen, RunsAnEntryAndComesBack) {
    run("{Enter}{Esc}t");
    EXPECT_EQ(calls().args, std::vector<int>{1});

    // The menu is back as it was: nothing of the entry's screen is left.
    calls() = {};
    run_until_keys_run_out("{Enter}");
    EXPECT_EQ(calls().args, std::vector<int>{1});
    EXPECT_FALSE(on_screen("XXXX"));
    EXPECT_TRUE(on_screen(" Operacje "));
}

TEST_F(MainScreen, PullDownsAndTheBar) {
    struct Case {
        const char* keys;
        std::vector<int> args;
    } cases[] = {
        {"{Right}{Enter}{Enter}{Down*4}{Enter}{Esc}{Esc}t", {2, 2}},  // Down wraps round
        {"{Right}{Down}{End}{Up*3}{Enter}{Esc}{Esc}t", {2}},
        {"{Right}{Enter}{Right}{Enter}{Esc}{Esc}t", {3}},     // Right opens the next group
        {"{Right}{Enter}{Left}{Enter}{Esc}t", {1}},           // Left to an entry of the bar
        {"{Left}{Down}{Enter}{Esc}{Esc}t", {3}},              // the bar wraps round
        {"{End}{Home}{Enter}{Esc}t", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        calls() = {};
        run(c.keys);
        EXPECT_EQ(calls().args, c.args);
        EXPECT_EQ(vc.pending(), 0u);
    }
}

TEST_F(MainScreen, EntryOfAMissingFunctionIsShownAndRefused) {
    run_until_keys_run_out("{Right}{Enter}");
    // Shown, in the colours of an entry that cannot run.
    auto [r, c] = vc.find("Brakuja`ca");
    ASSERT_GE(r, 0);
    EXPECT_EQ(vc.color_at(r, c), patch::K_SET_KOLOR(0, 36, 1));
    auto [r1, c1] = vc.find("Obca");
    EXPECT_EQ(vc.color_at(r1, c1), patch::K_SET_KOLOR(0, 36, 7));

    run_until_keys_run_out("{Right}{Enter}{Down}{Enter}");
    EXPECT_TRUE(on_screen("Funkcja NIE_MA_TAKIEJ() nie jest jeszcze doste`pna"));

    // The message goes with a key; the menu goes on.
    run("{Right}{Enter}{Down}{Enter}{Enter}{Up}{Enter}{Esc}{Esc}t");
    EXPECT_EQ(calls().args, std::vector<int>{2});
}

TEST_F(MainScreen, RuntimeErrorIsShownAndTheMenuComesBack) {
    // A table the program has open before the menu stays open; the one the entry opened is
    // closed; the selected area comes back.
    xb::UseOptions o;
    o.alias = "stala";
    xb::select_area(1);
    ASSERT_TRUE(xb::use_table(dir + "/stala.dbf", o));
    ASSERT_TRUE(xb::current_area().rlock());

    run_until_keys_run_out("{Right}{Enter}{Down*2}{Enter}");
    EXPECT_TRUE(on_screen("Bl`a`d w czasie wykonywania operacji:"));
    EXPECT_TRUE(on_screen("variable does not exist: KDU_NIEMA"));
    EXPECT_TRUE(on_screen("Bl`e`dna"));
    EXPECT_EQ(xb::find_area("robocza"), nullptr);
    ASSERT_NE(xb::find_area("stala"), nullptr);
    EXPECT_FALSE(xb::find_area("stala")->is_locked(1));
    EXPECT_EQ(xb::current_area_number(), 1);
    EXPECT_EQ(con::disp_count(), 0);
    EXPECT_FALSE(on_screen("YYYY"));
    vc.clear_keys();

    // After the message the menu works: the entry above runs.
    run("{Right}{Enter}{Down*2}{Enter}{Enter}{Up*2}{Enter}{Esc}{Esc}t");
    EXPECT_EQ(calls().args, std::vector<int>{2});
    EXPECT_EQ(xb::find_area("robocza"), nullptr);
    EXPECT_NE(xb::find_area("stala"), nullptr);
}

TEST_F(MainScreen, OtherExceptionsAndSyntaxErrorsToo) {
    run_until_keys_run_out("{Right}{Enter}{End}{Enter}");
    EXPECT_TRUE(on_screen("zewnetrzny wyjatek"));

    xbtest::write_file(dir + "/inst/MENU/VIADUR.MNU", "Zepsuta|UI_TEST_ENTRY(1\n");
    run_until_keys_run_out("{Enter}");
    EXPECT_TRUE(on_screen("Bl`a`d w czasie wykonywania operacji:"));
    EXPECT_TRUE(calls().args.empty());
}

// A runtime error raised while a READ is under way (in its VALID, by C++ code or by an
// expression) unwinds through the console's modal loop to the entry's boundary, which shows it;
// the menu then goes on.  In every build type: the error passes through the parts of functions
// that the compiler keeps apart as rarely run.
TEST_F(MainScreen, ErrorsInAReadAreShownAndTheMenuGoesOn) {
    struct Case {
        const char* expression;
        const char* shown;
    } cases[] = {
        {"UI_TEST_READ(1)", "work area not in use: VALID"},
        {"UI_TEST_READ(2)", "argument error"},
        {"UI_TEST_READ(3)", "alias does not exist: ZAGINIONA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        xbtest::write_file(dir + "/inst/MENU/VIADUR.MNU",
                           std::string("Czytanie|") + c.expression + "\r\nPotem|UI_TEST_ENTRY(7)\r\n");
        calls() = {};
        run_until_keys_run_out("{Enter}x{Enter}");
        EXPECT_TRUE(on_screen("Bl`a`d w czasie wykonywania operacji:"));
        EXPECT_TRUE(on_screen(c.shown)) << vc.row_text(11) << "|" << vc.row_text(12) << "|" << vc.row_text(13);
        vc.clear_keys();
        run("{Enter}x{Enter}{Enter}{Right}{Enter}{Esc}t");
        EXPECT_EQ(calls().args, std::vector<int>{7});
    }
}

TEST_F(MainScreen, LeavingAsksFirst) {
    struct Case {
        const char* keys;
        std::vector<int> args;
    } cases[] = {
        {"{Esc}t", {}},
        {"{Esc}{Enter}", {}},               // "Tak" is the default answer
        {"{Esc}n{Enter}{Esc}t", {1}},       // "Nie": the menu goes on
        {"{Esc}{Esc}{Enter}{Esc}t", {1}},   // Esc on the question: the menu goes on
        {"{F10}", {}},
        {"{Alt+X}", {}},
        {"{Right}{Enter}{F10}", {}},        // also from a pull-down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        calls() = {};
        run(c.keys);
        EXPECT_EQ(calls().args, c.args);
        EXPECT_EQ(vc.pending(), 0u);
    }
    run_until_keys_run_out("{Esc}");
    EXPECT_TRUE(on_screen("Czy zakon`czyc` prace` z programem?"));
}

TEST_F(MainScreen, MissingOrDamagedMenuFileIsReported) {
    std::filesystem::remove(dir + "/inst/MENU/VIADUR.MNU");
    run_until_keys_run_out("");
    EXPECT_TRUE(on_screen("Brak pliku menu:"));
    EXPECT_TRUE(on_screen("VIADUR.MNU"));
    vc.clear_keys();
    run("{Enter}{Enter}{Right}{Esc}t");  // the message, then an empty menu that can be left

    xbtest::write_file(dir + "/inst/MENU/VIADUR.MNU", "Dobra|UI_TEST_ENTRY(1)\nzla linia\n\n[]\n");
    run_until_keys_run_out("");
    EXPECT_TRUE(on_screen("Pominie`to bl`e`dne wiersze pliku menu:"));
    EXPECT_TRUE(on_screen("2, 4"));
    vc.clear_keys();
    run("{Enter}{Enter}{Esc}t");
    EXPECT_EQ(calls().args, std::vector<int>{1});
}

TEST_F(MainScreen, LettersPickItems) {
    run("k{Enter}{Enter}{Esc}{Esc}t");  // "Koniec", then its entry
    EXPECT_EQ(calls().args, std::vector<int>{3});
    calls() = {};
    run("o{Enter}o{Enter}{Esc}{Esc}{Esc}t");  // "Operacje", then "Obca" fails: message, Esc
    EXPECT_TRUE(calls().args.empty());
}

TEST_F(MainScreen, FormBlockRunsOnceAndMenusBuiltInCode) {
    form_calls = 0;
    std::filesystem::remove(dir + "/inst/MENU/VIADUR.MNU");
    vc.keys("{Enter}{Esc}t");  // the message about the missing file, then leave
    xb::call("FEKRAN", {Value("viadur"), Value(xb::compile_block("{|| UI_TEST_FORM()}"))});
    EXPECT_EQ(form_calls, 1);

    suite::Menu menu = suite::parse_menu("[Grupa]\nJedna|UI_TEST_ENTRY(7)\n");
    vc.keys("{Enter}{Enter}{Esc}{F10}");
    suite::run_main_screen("kadry", menu, Value());
    EXPECT_EQ(calls().args, std::vector<int>{7});
    EXPECT_EQ(vc.row_text(0).find(" System Korvina - program KADRY"), 0u);
}

TEST_F(MainScreen, LongPullDownScrolls) {
    std::string text = "[Dlugie]\n";
    for (int i = 1; i <= 30; ++i)
        text += "Pozycja " + std::to_string(100 + i) + "|UI_TEST_ENTRY(" + std::to_string(i) + ")\n";
    xbtest::write_file(dir + "/inst/MENU/VIADUR.MNU", text);
    run_until_keys_run_out("{Enter}{End}");
    // 19 entries fit under the bar; the last one is shown at the bottom of the box.
    EXPECT_TRUE(on_screen("Pozycja 130"));
    EXPECT_FALSE(on_screen("Pozycja 111"));
    EXPECT_TRUE(on_screen("Pozycja 112"));
    EXPECT_EQ(vc.find("Pozycja 130").first, 21);
    vc.clear_keys();
    run("{Enter}{End}{Enter}{Home}{Enter}{Up}{Enter}{Esc}{Esc}t");
    EXPECT_EQ(calls().args, (std::vector<int>{30, 1, 30}));
}

TEST_F(MainScreen, ClosingTheMainScreen) {
    fill_pattern();
    con::set_cursor(0);
    xb::call("MFKONIEC");
    EXPECT_EQ(vc.text(), "");
    EXPECT_EQ(vc.cursor_row(), 0);
    EXPECT_EQ(vc.cursor_col(), 0);
    EXPECT_EQ(vc.cursor_shape(), 1);
    EXPECT_EQ(vc.color_at(5, 5), "W/N");
}

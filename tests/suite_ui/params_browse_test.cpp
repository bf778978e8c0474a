// The common library's parameter-screen fields (WYBOR_OP, READ_PAR, INC_OPCJE, _LEN) and
// record-browse services (NA_GORE, NA_DOL, DO_REKORDU, IFDELFRESH, OBS_OBIEKT, SZUK_LIN,
// DAJ_WZORZEC, E_DBEDIT), on the virtual console.
#include <gtest/gtest.h>

#include "ui_support.h"
#include "xb/expr.h"
#include "xb/workarea.h"
#include "xzovant/browse.h"
#include "xzovant/params.h"

using namespace ui_test;
using xb::Value;
namespace con = xb::con;

namespace {

// ---- parameter fields ------------------------------------------------------------------------------

TEST_F(SuiteScreen, ChoiceTogglesStepsAndPicksFromItsList) {
    xb::Frame frame;
    xb::declare_private("zn", true);
    vc.keys("{Space}{Down}");
    EXPECT_TRUE(xb::eval_text("WYBOR_OP(5, 10, @zn)").logical());
    EXPECT_EQ(xb::canonical(xb::get_var("zn")), "L:.F.");
    EXPECT_EQ(con::last_key(), con::K_DOWN);
    EXPECT_EQ(vc.row_text(5), "          Nie");
    EXPECT_EQ(vc.attr_at(5, 10), con::color_attr(con::CLR_UNSELECTED));
    // A logical with two texts; a position among texts, round at both ends; Esc ends too.
    xb::declare_private("pos", 3);
    struct Case {
        const char* keys;
        double expected;
    } cases[] = {{"{Right}{Enter}", 1}, {"{Left}{Left}{Enter}", 1}, {"+-+{Enter}", 1},
                 {"{F2}{Home}{Down}{Enter}{Esc}", 2}, {"{F2}{Down}{Esc}{Up}", 3}, {"x{Space}{Ctrl+W}", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        xb::set_var("pos", Value(3));
        vc.keys(c.keys);
        xb::eval_text("WYBOR_OP(6, 10, @pos, {'jeden', 'dwa', 'trzy'})");
        EXPECT_EQ(xb::get_var("pos").num(), c.expected);
        EXPECT_EQ(vc.pending(), 0u);
    }
    EXPECT_EQ(vc.row_text(6), "          jeden");
    // A number outside the list shows blanks and starts from the first text.
    xb::set_var("pos", Value(7));
    vc.keys("{Space}{Enter}");
    xb::eval_text("WYBOR_OP(6, 10, @pos, {'jeden', 'dwa'})");
    EXPECT_EQ(xb::get_var("pos").num(), 1);
    xb::declare_private("lg", false);
    vc.keys("{Space}{Enter}");
    xb::eval_text("WYBOR_OP(7, 10, @lg, {'z daty', 'wpisywana'})");
    EXPECT_EQ(vc.row_text(7), "          z daty");
}

TEST_F(SuiteScreen, EditOfOneValueWithItsValidation) {
    xb::Frame frame;
    xb::declare_private("txt", "abc ");
    xb::declare_private("seen", "");
    // The validation sees the variable's new value; .F. keeps the user in the field.
    vc.keys("xy{Enter}{Home}q{Enter}");
    EXPECT_TRUE(xb::eval_text("READ_PAR(3, 5, @txt, 'XXXX', {|o| seen := txt, !(LEFT(txt, 2) == 'xy')})").logical());
    EXPECT_EQ(xb::get_var("txt").text(), "qyc ");
    EXPECT_EQ(xb::get_var("seen").text(), "qyc ");
    // Up and Down leave the field; F10 ends it keeping the edit; Esc keeps the old value.
    for (const char* keys : {"z{Up}", "z{Down}", "z{F10}"}) {
        xb::set_var("txt", Value("abc "));
        vc.keys(keys);
        xb::eval_text("READ_PAR(3, 5, @txt, 'XXXX')");
        EXPECT_EQ(xb::get_var("txt").text(), "zbc ") << keys;
        EXPECT_EQ(vc.pending(), 0u);
    }
    EXPECT_EQ(con::last_key(), con::K_F10);
    vc.keys("zz{Esc}");
    xb::eval_text("READ_PAR(3, 5, @txt, 'XXXX')");
    EXPECT_EQ(xb::get_var("txt").text(), "zbc ");
    // F10 with a refused value stays in the field.
    vc.keys("x{F10}{Home}q{F10}");
    xb::eval_text("READ_PAR(3, 5, @txt, 'XXXX', {|| !(LEFT(txt, 1) == 'x')})");
    EXPECT_EQ(xb::get_var("txt").text(), "qbc ");
    EXPECT_TRUE(con::get_key(con::K_F10).is_nil());  // the key is free again
    // A number through its picture, shown in the unselected colour after.
    xb::declare_private("n", 0);
    vc.keys("42{Enter}");
    xb::eval_text("READ_PAR(4, 5, @n, '9999')");
    EXPECT_EQ(xb::get_var("n").num(), 42);
    EXPECT_EQ(vc.row_text(4), "       42");
}

TEST(ParameterFields, OptionMovesByTheLastKey) {
    con::VirtualConsole vc;
    struct Case {
        int key, option, count, mode;
        int expected;
        bool leave;
    } cases[] = {
        {con::K_DOWN, 1, 3, 3, 2, false},   {con::K_DOWN, 3, 3, 3, 1, false},
        {con::K_DOWN, 3, 3, 0, 3, false},   {con::K_UP, 1, 3, 3, 3, false},
        {con::K_UP, 1, 3, 0, 1, false},     {con::K_ENTER, 3, 3, 0, 3, true},
        {con::K_ENTER, 3, 3, 3, 1, false},  {con::K_TAB, 2, 3, 0, 3, false},
        {con::K_SH_TAB, 2, 3, 0, 1, false}, {con::K_PGDN, 1, 3, 0, 3, false},
        {con::K_PGUP, 3, 3, 0, 1, false},   {'a', 1, 3, 0, 2, false},
        {con::K_ESC, 2, 3, 3, 2, true},     {con::K_CTRL_W, 2, 3, 3, 2, true},
        {con::K_F10, 2, 3, 0, 2, true},     {con::K_F5, 2, 3, 3, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(con::key_name(c.key));
        con::set_last_key(c.key);
        int opt = c.option;
        EXPECT_EQ(suite::next_option(opt, c.count, c.mode), c.leave);
        EXPECT_EQ(opt, c.expected);
    }
    // By name: the option comes back through the reference.
    xb::Frame frame;
    xb::declare_private("op", 2);
    con::set_last_key(con::K_DOWN);
    EXPECT_FALSE(xb::eval_text("INC_OPCJE(@op, 2, 3)").logical());
    EXPECT_EQ(xb::get_var("op").num(), 1);
}

TEST(ParameterFields, LabelWidths) {
    xb::Frame frame;
    xb::declare_private("were", Value::array({Value(), Value()}));
    EXPECT_EQ(xb::eval_text("_LEN('plik KEDU:', 2, @were)").text(), "plik KEDU:");
    EXPECT_EQ(xb::canonical(xb::get_var("were")), "A:{U:NIL, N:12}");
    xb::eval_text("_LEN('daty konta:', 1, @were)");
    EXPECT_EQ(xb::canonical(xb::get_var("were")), "A:{N:13, N:12}");
    xb::eval_text("_LEN('x', 5, @were)");  // no such element: nothing recorded
    EXPECT_EQ(xb::canonical(xb::get_var("were")), "A:{N:13, N:12}");
}

// ---- record browses ---------------------------------------------------------------------------------

class Scope : public SuiteScreen {
protected:
    void SetUp() override {
        SuiteScreen::SetUp();
        std::vector<xbtest::Row> rows;
        for (const char* n : {"Cyryl", "Adam", "Basia", "Bartek", "Bogdan", "Czesia", "Ala"})
            rows.push_back({Value(n), Value(int(rows.size()) + 1)});
        std::string path = xbtest::make_table(dir + "/osoby.dbf", {{"NAZWA", 'C', 10}, {"NR", 'N', 3}}, rows);
        xb::UseOptions o;
        o.alias = "osoby";
        o.new_area = true;
        o.orders = std::vector<xb::OrderDef>{{"NAZWA", "UPPER(nazwa)", "", false, false}};
        ASSERT_TRUE(xb::use_table(path, o));
        xb::current_area().set_order(1);
    }
    void TearDown() override {
        xb::set_deleted(false);
        xb::close_all_areas();
    }
    std::string here() {
        xb::WorkArea& w = xb::current_area();
        return w.eof() ? "<end>" : patch::trim(w.get("nazwa").as_text());
    }
};

TEST_F(Scope, TopBottomAndSkipStayWithinThePrefix) {
    suite::scope_top("B");
    EXPECT_EQ(here(), "Bartek");
    suite::scope_bottom("B");
    EXPECT_EQ(here(), "Bogdan");
    EXPECT_EQ(suite::scope_skip(1, "B"), 0);  // the last one: nothing further
    EXPECT_EQ(here(), "Bogdan");
    EXPECT_EQ(suite::scope_skip(-5, "B"), -2);
    EXPECT_EQ(here(), "Bartek");
    EXPECT_EQ(suite::scope_skip(2, "B"), 2);
    EXPECT_EQ(here(), "Bogdan");
    suite::scope_top("X");  // nothing begins so: the end
    EXPECT_EQ(here(), "<end>");
    EXPECT_EQ(suite::scope_skip(-1, "B"), -1);  // from the end: the last of the prefix
    EXPECT_EQ(here(), "Bogdan");
    suite::scope_top("");
    EXPECT_EQ(here(), "Adam");
    EXPECT_EQ(suite::scope_skip(10, ""), 6);
    EXPECT_EQ(here(), "Czesia");
    // By name.
    xb::call("NA_GORE", {Value("C")});
    EXPECT_EQ(here(), "Cyryl");
    EXPECT_EQ(xb::call("DO_REKORDU", {Value(3), Value("C")}).num(), 1);
    xb::call("NA_DOL", {Value("A")});
    EXPECT_EQ(here(), "Ala");
}

TEST_F(Scope, BrowseServices) {
    auto b = std::make_shared<con::TBrowse>(2, 2, 8, 30);
    b->skip = [](long n) { return suite::scope_skip(n, "B"); };
    b->go_top_block = [] { suite::scope_top("B"); };
    b->go_bottom_block = [] { suite::scope_bottom("B"); };
    b->add_column(con::TBColumn::make("Nazwa", [] { return xb::current_area().get("nazwa"); }));
    Value bv(std::static_pointer_cast<xb::Object>(b));
    b->go_top();
    EXPECT_TRUE(xb::call("DBSTABILIZE", {bv}).logical());
    EXPECT_EQ(vc.row_text(3), "  Bartek");
    EXPECT_EQ(vc.row_text(5), "  Bogdan");
    EXPECT_EQ(vc.row_text(6), "");
    // OBS_OBIEKT moves the list for its keys only.
    EXPECT_TRUE(xb::call("OBS_OBIEKT", {con::K_DOWN, bv}).logical());
    EXPECT_FALSE(xb::call("OBS_OBIEKT", {'a', bv}).logical());
    EXPECT_FALSE(xb::call("OBS_OBIEKT", {con::K_CTRL_W, bv}).logical());
    b->stabilize();
    EXPECT_EQ(here(), "Basia");
    // IFDELFRESH: nothing to do until the current record is deleted and hidden.
    EXPECT_FALSE(xb::call("IFDELFRESH", {bv}).logical());
    xb::set_deleted(true);
    ASSERT_TRUE(xb::current_area().rlock());
    xb::current_area().delete_record();
    EXPECT_TRUE(xb::call("IFDELFRESH", {bv}).logical());
    EXPECT_EQ(here(), "Bogdan");
    b->stabilize();
    EXPECT_EQ(vc.row_text(4), "  Bogdan");
    // DAJ_WZORZEC: the caption and the text on the row above the status line.
    xb::call("DAJ_WZORZEC", {Value("Bo"), Value("Wg nazwy")});
    EXPECT_EQ(vc.row_text(23), "Wg nazwy: Bo");
}

TEST_F(Scope, ColumnSearchFindsTheNextRecordRoundTheScope) {
    std::vector<Value> blocks{Value(con::make_block([](std::span<const Value>) { return xb::current_area().get("nazwa"); })),
                              Value(con::make_block([](std::span<const Value>) { return xb::current_area().get("nr"); }))};
    suite::scope_top("");
    // "ar" from Adam: Bartek; from the last one, round to the top: Bartek again.
    vc.keys("ar{Enter}");
    EXPECT_TRUE(suite::search_columns(blocks, ""));
    EXPECT_EQ(here(), "Bartek");
    xb::call("NA_DOL", {Value("")});
    vc.keys("AR{Enter}");
    EXPECT_TRUE(suite::search_columns(blocks, ""));
    EXPECT_EQ(here(), "Bartek");
    // A number column: 6 is Czesia's.
    vc.keys("6{Enter}");
    EXPECT_TRUE(suite::search_columns(blocks, ""));
    EXPECT_EQ(here(), "Czesia");
    // Within a prefix only; not found: a message, the record stays.
    vc.keys("bart{Enter}{Enter}");
    xb::call("NA_GORE", {Value("C")});
    EXPECT_TRUE(suite::search_columns(blocks, "C"));
    EXPECT_EQ(here(), "Cyryl");
    EXPECT_EQ(vc.pending(), 0u);
    // Esc gives up.
    vc.keys("{Esc}");
    EXPECT_FALSE(suite::search_columns(blocks, ""));
}

int g_udf_calls = 0;
Value UI_TEST_DBEDIT(xb::Args& a) {
    ++g_udf_calls;
    return Value(a[0].num() == 4 && con::last_key() == con::K_ESC ? 0 : 1);
}
const xb::Registrar dbedit_reg{{{"UI_TEST_DBEDIT", UI_TEST_DBEDIT}}};

TEST_F(Scope, TableBrowseCallsItsKeyFunction) {
    suite::scope_top("");
    vc.keys("{Down}{Esc}");
    EXPECT_TRUE(xb::eval_text("E_DBEDIT(2, 1, 10, 40, {'nazwa', 'nr'}, 'UI_TEST_DBEDIT', NIL, "
                              "{'Osoba', 'Nr'}, CHR(196) + CHR(194) + CHR(196))")
                    .logical());
    EXPECT_GT(g_udf_calls, 0);
    EXPECT_EQ(here(), "Ala");
    EXPECT_NE(vc.row_text(2).find("Osoba"), std::string::npos);
    EXPECT_EQ(vc.pending(), 0u);
}

}  // namespace

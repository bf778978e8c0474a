// Names bound once: compiled expressions and callers by name keep their symbols, fields and areas
// found; every binding follows a later change (a private declared afterwards, a function
// registered anew, a table closed and another opened under the alias, an alias moved to another
// area).
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>

#include "table_builder.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace {

using xb::Value;

std::string show(const xb::ExprRef& e) {
    try {
        return xb::canonical(e->eval());
    } catch (const xb::Error& err) {
        return std::string("E:") + err.what();
    }
}

Value nb_first_of_later(xb::Args& a) { return Value("later " + a.text_or(0, "")); }

std::string show(std::string_view name, std::initializer_list<Value> args = {}) {
    try {
        return xb::canonical(xb::call(name, args));
    } catch (const xb::Error& err) {
        return std::string("E:") + err.what();
    }
}

TEST(NameBinding, PrivateDeclaredAfterTheBindingHidesThePublic) {
    xb::Frame outer;
    auto e = xb::Expr::compile("nbv_a + 1");
    auto assign = xb::Expr::compile("nbv_a := nbv_a * 2");
    xb::declare_public("nbv_a", Value(1));
    EXPECT_EQ(show(e), "N:2");
    {
        xb::Frame f;
        xb::declare_private("NBV_A", Value(10));
        EXPECT_EQ(show(e), "N:11");
        EXPECT_EQ(show(assign), "N:20");  // the private, not the public
        EXPECT_EQ(xb::find_var("nbv_a")->num(), 20);
        xb::set_var("nbv_a", Value(30));
        EXPECT_EQ(show(e), "N:31");
        {
            xb::Frame inner;  // a name assigned here without a declaration is the visible one
            xb::set_var("nbv_a", Value(40));
            EXPECT_EQ(show(e), "N:41");
        }
        EXPECT_EQ(show(e), "N:41");
    }
    // The private has gone: the public again, as it was.
    EXPECT_EQ(show(e), "N:2");
    EXPECT_EQ(xb::find_var("nbv_a")->num(), 1);
}

TEST(NameBinding, NameOfAnEndedFrameComesBackWhenDeclaredAgain) {
    xb::Frame outer;
    // Nothing but a frame's private needs these names: between the frames they are not found.
    for (int round = 0; round < 3; ++round) {
        {
            xb::Frame f;
            xb::declare_private("nbv_gone", Value(round));
            xb::set_var("nbv_made", Value(round + 100));  // created as a private of f
            EXPECT_EQ(xb::find_var("NBV_GONE")->num(), round);
            EXPECT_EQ(xb::get_var("nbv_made").num(), round + 100);
            EXPECT_NE(xb::find_symbol("nbv_gone"), nullptr);
        }
        EXPECT_FALSE(xb::var_exists("nbv_gone"));
        EXPECT_FALSE(xb::var_exists("nbv_made"));
        EXPECT_EQ(xb::find_symbol("nbv_gone"), nullptr);
        EXPECT_EQ(xb::find_symbol("NBV_MADE"), nullptr);
    }
    EXPECT_EQ(xb::eval_text("TYPE('nbv_gone')").text(), "U");
    // A compiled expression made meanwhile binds the same name again.
    auto e = xb::Expr::compile("nbv_gone");
    EXPECT_EQ(show(e), "E:variable does not exist: NBV_GONE");
    xb::Frame f;
    xb::declare_private("nbv_gone", Value("back"));
    EXPECT_EQ(show(e), "C:\"back\"");
}

TEST(NameBinding, NameAskedForBeforeItExists) {
    xb::Frame outer;
    static const char* const kName = "nbv_later";  // asked for from the same text each time
    EXPECT_EQ(xb::find_var(kName), nullptr);
    EXPECT_EQ(xb::find_symbol(kName), nullptr);
    EXPECT_EQ(show(kName), "E:undefined function: NBV_LATER");
    xb::declare_private("NBV_LATER", Value(3));
    ASSERT_NE(xb::find_var(kName), nullptr);
    EXPECT_EQ(xb::find_var(kName)->num(), 3);
    EXPECT_EQ(show(kName), "E:undefined function: NBV_LATER");
    xb::register_function("nbv_later", nb_first_of_later);
    EXPECT_EQ(show(kName, {Value("z")}), "C:\"later z\"");
    xb::register_function("nbv_later", nullptr);
}

TEST(NameBinding, NamesThatComeAndGoDoNotPileUp) {
    xb::Frame outer;
    size_t before = xb::symbol_count();
    for (int i = 0; i < 30000; ++i) {
        xb::Frame f;
        xb::declare_private("NBV_MANY_" + std::to_string(i), Value(i));
    }
    EXPECT_LT(xb::symbol_count(), before + 5000);
    for (int i = 0; i < 30000; i += 997) EXPECT_FALSE(xb::var_exists("NBV_MANY_" + std::to_string(i)));
    // Names looked up from the same text again and again still find the living one.
    static const char* const kName = "nbv_kept";
    xb::declare_private(kName, Value(7));
    for (int i = 0; i < 6000; ++i) {
        xb::Frame f;
        xb::declare_private("NBV_MORE_" + std::to_string(i), Value(i));
        ASSERT_EQ(xb::find_var(kName)->num(), 7);
    }
}

TEST(NameBinding, NamesOfEveryLengthInAnyCaseFindTheirSymbol) {
    for (size_t n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        std::string upper = "NBK";
        for (size_t i = 0; i < n; ++i) upper += char('A' + (i * 7 + n) % 26);
        std::string mixed = upper;
        for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = char(mixed[i] + 32);
        xb::Symbol* s = xb::intern(upper);
        EXPECT_EQ(xb::find_symbol(mixed), s);
        EXPECT_EQ(xb::find_symbol(upper), s);
        EXPECT_EQ(xb::intern(mixed), s);
        // One byte other, at the end: another name.
        std::string other = mixed;
        other.back() = other.back() == 'z' || other.back() == 'Z' ? 'q' : 'z';
        EXPECT_EQ(xb::find_symbol(other), nullptr);
        EXPECT_EQ(xb::find_symbol(mixed + "_"), nullptr);
        EXPECT_EQ(xb::find_symbol(mixed.substr(0, mixed.size() - 1)), nullptr);
    }
    // Only a-z are raised: the bytes beside them in the code table are names of their own.
    xb::Symbol* at = xb::intern("NBK_@[");
    EXPECT_EQ(xb::find_symbol("nbk_@["), at);
    EXPECT_EQ(xb::find_symbol("NBK_`{"), nullptr);
    EXPECT_EQ(xb::find_symbol("NBK_@{"), nullptr);
    xb::Symbol* high = xb::intern("NBK_\xC6x");
    EXPECT_EQ(xb::find_symbol("nbk_\xC6X"), high);
}

Value nb_first(xb::Args& a) { return Value("first " + a.text_or(0, "")); }
Value nb_second(xb::Args& a) { return Value("second " + a.text_or(0, "")); }

TEST(NameBinding, FunctionRegisteredAnew) {
    auto e = xb::Expr::compile("NBF_FN('x')");
    EXPECT_EQ(show(e), "E:undefined function: NBF_FN");
    EXPECT_EQ(show("nbf_fn", {Value("y")}), "E:undefined function: NBF_FN");
    xb::register_function("NBF_FN", nb_first);
    EXPECT_EQ(show(e), "C:\"first x\"");
    EXPECT_EQ(show("nbf_fn", {Value("y")}), "C:\"first y\"");
    xb::register_function("nbf_fn", nb_second);
    EXPECT_EQ(show(e), "C:\"second x\"");
    EXPECT_EQ(show("NBF_FN", {Value("y")}), "C:\"second y\"");
    xb::register_function("NBF_FN", nullptr);
    EXPECT_EQ(show(e), "E:undefined function: NBF_FN");
    EXPECT_EQ(show("nbf_fn"), "E:undefined function: NBF_FN");
}

class AreaBinding : public ::testing::Test {
protected:
    void SetUp() override {
        dir = xbtest::scratch_dir();
        xbtest::make_table(dir + "/one.dbf", {{"NBX", 'C', 4}, {"NBY", 'N', 3}},
                           {{Value("x1"), Value(11.0, 0)}});
        xbtest::make_table(dir + "/two.dbf", {{"NBZ", 'C', 4}, {"NBY", 'N', 3}, {"NBX", 'C', 4}},
                           {{Value("z2"), Value(22.0, 0), Value("x2")}});
    }
    void TearDown() override { xb::close_all_areas(); }
    void open(int area, const std::string& file, const std::string& alias) {
        xb::select_area(area);
        xb::UseOptions o;
        o.alias = alias;
        ASSERT_TRUE(xb::use_table(dir + "/" + file, o));
    }
    std::string dir;
};

TEST_F(AreaBinding, TableClosedAndAnotherOpenedUnderTheAlias) {
    xb::Frame f;
    xb::declare_private("nbz", Value("memvar"));
    auto by_alias = xb::Expr::compile("nbt->nbx + STR(nbt->nby, 3)");
    auto bare = xb::Expr::compile("nbx + '/' + nbz");
    auto field_of = xb::Expr::compile("FIELD->nbx");
    auto put = xb::Expr::compile("nbt->nbx := 'w'");

    open(1, "one.dbf", "nbt");
    EXPECT_EQ(show(by_alias), "C:\"x1   11\"");
    EXPECT_EQ(show(bare), "C:\"x1  /memvar\"");  // NBZ is no field of one.dbf
    EXPECT_EQ(show(field_of), "C:\"x1  \"");
    xb::WorkArea& a = xb::current_area();
    EXPECT_EQ(a.field_pos("nby"), 2);
    EXPECT_EQ(a.field_pos(" NBX "), 1);
    EXPECT_EQ(a.field_pos("nbz"), 0);
    EXPECT_EQ(xb::find_area("NBT"), &a);

    // The same area, another table under the same alias, its fields in another order.
    open(1, "two.dbf", "nbt");
    EXPECT_EQ(show(by_alias), "C:\"x2   22\"");
    EXPECT_EQ(show(bare), "C:\"x2  /z2  \"");  // now a field
    EXPECT_EQ(show(field_of), "C:\"x2  \"");
    EXPECT_EQ(a.field_pos("nby"), 2);
    EXPECT_EQ(a.field_pos("nbx"), 3);
    EXPECT_EQ(a.field_pos("NbZ"), 1);
    EXPECT_EQ(a.field_pos(xb::intern("NBZ")), 1);
    EXPECT_EQ(a.get("nbx").text(), "x2  ");

    // Another area takes the alias: the old one is closed, another file opened elsewhere.
    xb::close_area();
    EXPECT_EQ(xb::find_area("nbt"), nullptr);
    EXPECT_EQ(xb::find_area("nbt"), nullptr);  // asked again: still none
    EXPECT_EQ(xb::area_number("NBT"), 0);
    EXPECT_EQ(show(by_alias), "E:alias does not exist: NBT");
    EXPECT_EQ(show(bare), "E:variable does not exist: NBX");  // no table selected
    open(4, "one.dbf", "nbt");
    EXPECT_EQ(xb::area_number("nbt"), 4);  // none before, found now
    open(1, "two.dbf", "nbo");
    xb::select_area(1);
    EXPECT_EQ(xb::find_area(" nbt ")->number(), 4);
    EXPECT_EQ(xb::area_number("NBT"), 4);
    EXPECT_EQ(show(by_alias), "C:\"x1   11\"");
    EXPECT_EQ(show(bare), "C:\"x2  /z2  \"");  // area 1 is selected
    xb::WorkArea& four = xb::area_at(4);
    ASSERT_TRUE(four.rlock());
    EXPECT_EQ(show(put), "C:\"w\"");
    EXPECT_EQ(four.get("NBX").text(), "w   ");
    EXPECT_EQ(xb::area_at(1).get("nbx").text(), "x2  ");
    four.unlock_all();
}

TEST_F(AreaBinding, FieldsByNameAndBySymbolAgree) {
    open(2, "two.dbf", "nbw");
    xb::WorkArea& a = xb::current_area();
    for (const auto& fi : a.fields()) {
        EXPECT_EQ(a.field_pos(fi.name), a.field_pos(fi.sym));
        EXPECT_EQ(a.field_pos(fi.name), a.file().field_index(fi.name) + 1);
    }
    for (const char* none : {"", "NB", "NBXX", "NBY ", "N BY"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(a.field_pos(none), std::string_view(none) == "NBY " ? 2 : 0);
    }
    EXPECT_EQ(a.field_pos(xb::intern("NBV_NOFIELD")), 0);
    EXPECT_THROW(a.get("nbv_nofield"), xb::Error);
}

}  // namespace

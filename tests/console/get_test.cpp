// GET objects and READ on the virtual console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "xb/codepage.h"
#include "xb/con/get.h"
#include "xb/con/virtual.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "table_builder.h"

using namespace xb::con;
using xb::Value;

namespace {

struct ReadCase {
    const char* name;
    Value initial;
    const char* picture;
    const char* keys;
    Value expected;       // value after the READ
    const char* shown;    // the field on screen after the READ (right-trimmed row from col 10)
};

class GetTest : public ::testing::Test {
protected:
    VirtualConsole vc;
    xb::Frame frame;
};

// A READ that goes round without reading a key never ends: the tests of refused values stop the program
// with SIGALRM after a while instead of hanging.
struct HangGuard {
    HangGuard() { ::alarm(60); }
    ~HangGuard() { ::alarm(0); }
};

std::string field_text(const VirtualConsole& vc, int row) {
    std::string r = vc.row_text(row);
    return r.size() > 10 ? r.substr(10) : "";
}

}  // namespace

TEST_F(GetTest, EditingRulesOfPictures) {
    const ReadCase cases[] = {
        {"overwrite text", Value("Nowak     "), "", "Kowalski{Enter}", Value("Kowalski  "), "Kowalski"},
        {"partial overwrite", Value("Nowak     "), "", "Z{Enter}", Value("Zowak     "), "Zowak"},
        {"upper case function", Value("     "), "@!", "abc{Enter}", Value("ABC  "), "ABC"},
        {"upper case template", Value("    "), "!X!X", "abcd", Value("AbCd"), "AbCd"},
        {"first key clears", Value("old text"), "@K", "ne{Enter}", Value("ne      "), "ne"},
        {"moving first keeps", Value("old text"), "@K", "{Right}x{Enter}", Value("oxd text"), "oxd text"},
        {"R keeps literals out", Value("12345"), "@R 99-999", "98765", Value("98765"), "98-765"},
        {"literal skipped", Value("12345"), "@R 99-999", "{Right}{Right}7{Enter}", Value("12745"), "12-745"},
        {"digits only", Value("    "), "9999", "a1b2{Enter}", Value("12  "), "12"},
        {"letters only", Value("    "), "AAAA", "a1b2{Enter}", Value("ab  "), "ab"},
        {"alphanumeric", Value("    "), "NNNN", "a-1{Enter}", Value("a1  "), "a1"},
        {"backspace and delete", Value("abcdef"), "", "{End}{Bs}{Home}{Del}{Enter}", Value("bcdf  "), "bcdf"},
        {"clear to end", Value("abcdef"), "", "{Right}{Right}{Ctrl+Y}{Enter}", Value("ab    "), "ab"},
        {"insert mode", Value("abcdef"), "", "{Ins}XY{Ins}{Enter}", Value("XYabcd"), "XYabcd"},
        {"undo in field", Value("abcd"), "", "xy{Ctrl+U}{Enter}", Value("abcd"), "abcd"},
        {"typing out moves on", Value("ab"), "", "xy", Value("xy"), "xy"},
        {"number replaced", Value::number(5), "999", "42{Enter}", Value::number(42), " 42"},
        {"number with decimals", Value::number(0, 2), "999.99", "12.5{Enter}", Value::number(12.5, 2), " 12.50"},
        {"number negative", Value::number(0, 2), "999.99", "-3.25", Value::number(-3.25, 2), " -3.25"},
        {"number moving first edits", Value::number(123), "999", "{Right}7{Enter}", Value::number(173), "173"},
        {"number without picture", Value::number(7), "", "12{Enter}", Value::number(12), "        12"},
        {"logical yes/no", Value(false), "Y", "t", Value(true), "Y"},
        {"logical T/F", Value(true), "", "n", Value(false), "F"},
        {"logical refuses others", Value(true), "", "x{Enter}", Value(true), "T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xb::declare_private("pole", c.initial);
        cls();
        vc.keys(c.keys);
        GetList gl{Get::on_var(3, 10, "pole", c.picture)};
        read_modal(gl);
        EXPECT_EQ(vc.pending(), 0u);
        vc.clear_keys();
        EXPECT_EQ(xb::canonical(xb::get_var("pole")), xb::canonical(c.expected));
        EXPECT_EQ(field_text(vc, 3), c.shown);
        read_insert(false);
    }
}

TEST_F(GetTest, UpperCaseKnowsThePolishLettersOfTheScreenCodePage) {
    auto saved = xb::cp::screen_codepage();
    xb::cp::set_screen_codepage(xb::cp::CodePage::CP852);
    xb::declare_private("pole", "    ");
    vc.keys("{#165}{#136}a{Enter}");  // ą ł a
    GetList gl{Get::on_var(1, 10, "pole", "@!")};
    read_modal(gl);
    EXPECT_EQ(xb::get_var("pole").text(), "\xA4\x9D" "A ");
    EXPECT_EQ(vc.row_utf8(1), "          ĄŁA");
    // Typed as UTF-8 text.
    vc.type("żół").keys("{Enter}");
    read_modal(gl);
    EXPECT_EQ(vc.row_utf8(1), "          ŻÓŁ");
    xb::cp::set_screen_codepage(saved);
}

TEST_F(GetTest, NavigationBetweenFields) {
    xb::declare_private("a", "aaa");
    xb::declare_private("b", "bbb");
    xb::declare_private("c", "ccc");
    auto make = [] {
        return GetList{Get::on_var(1, 10, "a"), Get::on_var(2, 10, "b"), Get::on_var(3, 10, "c")};
    };
    // Down, Down, Up, then type into b; Enter through the last field ends the READ.
    vc.keys("{Down}{Down}{Up}X{Enter}{Enter}");
    GetList gl = make();
    EXPECT_TRUE(read_modal(gl));
    EXPECT_EQ(xb::get_var("b").text(), "Xbb");
    EXPECT_EQ(vc.pending(), 0u);
    // Up on the first field stays there; Down on the last stays there (READEXIT off).
    vc.keys("{Up}1{Down}{Down}{Down}{Down}3{Ctrl+W}");
    gl = make();
    EXPECT_TRUE(read_modal(gl));
    EXPECT_EQ(xb::get_var("a").text(), "1aa");
    EXPECT_EQ(xb::get_var("c").text(), "3cc");
    // PgDn keeps the edit of the current field.
    vc.keys("Q{PgDn}");
    gl = make();
    read_modal(gl);
    EXPECT_EQ(xb::get_var("a").text(), "Qaa");
    // Esc drops the edit of the current field; fields left before keep theirs.
    vc.keys("Z{Down}Y{Esc}");
    gl = make();
    EXPECT_TRUE(read_modal(gl));
    EXPECT_EQ(xb::get_var("a").text(), "Zaa");
    EXPECT_EQ(xb::get_var("b").text(), "Xbb");
    EXPECT_EQ(last_key(), K_ESC);
    EXPECT_EQ(vc.row_text(2), "          Xbb");
    // Nothing changed: READ answers false.
    vc.keys("{Esc}");
    gl = make();
    EXPECT_FALSE(read_modal(gl));
    // READEXIT on: Down on the last field ends the READ.
    read_exit(true);
    vc.keys("{Down}{Down}{Down}");
    gl = make();
    read_modal(gl);
    EXPECT_EQ(vc.pending(), 0u);
    read_exit(false);
    // Start at a given field; Ctrl+Home goes to the first.
    vc.keys("k{Ctrl+Home}m{Ctrl+W}");
    gl = make();
    read_modal(gl, 1);
    EXPECT_EQ(xb::get_var("b").text(), "kbb");
    EXPECT_EQ(xb::get_var("a").text(), "maa");
}

TEST_F(GetTest, ValidKeepsTheCursorAndWhenSkips) {
    xb::declare_private("kwota", Value::number(0));
    xb::declare_private("opis", "    ");
    xb::declare_private("flaga", "x");
    GetList gl{Get::on_var(1, 10, "kwota", "999"), Get::on_var(2, 10, "flaga"), Get::on_var(3, 10, "opis")};
    int valid_calls = 0;
    gl[0]->valid = [&](Get& g) {
        ++valid_calls;
        return g.var_get().num() > 0;
    };
    gl[1]->when = [](Get&) { return false; };
    // Enter with 0 is refused; 5 passes; the WHEN-false field is skipped both ways.
    vc.keys("{Enter}5{Enter}ab{Up}{Up}{Esc}");
    read_modal(gl);
    EXPECT_EQ(valid_calls, 3);  // 0 refused, 5 accepted, then Up from opis back into kwota and Esc
    EXPECT_EQ(xb::get_var("kwota").num(), 5);
    EXPECT_EQ(xb::get_var("opis").text(), "ab  ");
    EXPECT_EQ(xb::get_var("flaga").text(), "x");
    // Enter on the field before a last field that WHEN refuses ends the READ; Down there stays.
    xb::declare_private("p1", "ab");
    xb::declare_private("p2", "b");
    GetList g3{Get::on_var(6, 10, "p1"), Get::on_var(7, 10, "p2")};
    g3[1]->when = [](Get&) { return false; };
    vc.keys("{Enter}");
    read_modal(g3);
    EXPECT_EQ(vc.pending(), 0u);
    vc.keys("{Down}x");
    EXPECT_THROW(read_modal(g3), KeysExhausted);  // still in p1 after Down
    EXPECT_EQ(vc.row_text(6), "          xb");
    // A VALID block (given by name data) gets the GET object.
    xb::declare_private("pole", "aa");
    GetList g2{Get::on_var(5, 10, "pole")};
    std::string seen;
    g2[0]->valid_block = Value(make_block([&](std::span<const Value> args) {
        seen = args[0].object()->send("VARGET", {}).text();
        return Value(seen != "xa");
    }));
    vc.keys("x{Enter}{Home}y{Enter}");
    read_modal(g2);
    EXPECT_EQ(seen, "ya");
    EXPECT_EQ(xb::get_var("pole").text(), "ya");
    // A field typed full and refused stays open for the keys that follow.
    int refused = 0;
    g2[0]->valid_block = Value(make_block([&](std::span<const Value> args) {
        bool ok = args[0].object()->send("VARGET", {}).text() != "zz";
        refused += !ok;
        return Value(ok);
    }));
    vc.keys("zz{Home}q{Enter}");
    read_modal(g2);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(xb::get_var("pole").text(), "qz");
}

TEST_F(GetTest, ScrollingFieldShowsAWindowOfTheBuffer) {
    xb::declare_private("dlugi", std::string(20, ' '));
    GetList gl{Get::on_var(4, 10, "dlugi", "@S5")};
    vc.keys("abcdefg");
    EXPECT_THROW(read_modal(gl), KeysExhausted);  // stopped while editing
    EXPECT_EQ(vc.row_text(4), "          defg");  // the cursor stands on the blank after g
    EXPECT_EQ(vc.cursor_col(), 14);
    vc.keys("{Home}");
    EXPECT_THROW(read_modal(gl), KeysExhausted);
    EXPECT_EQ(vc.row_text(4), "");  // a fresh READ: the value was never assigned
    vc.keys("abcdefg{Home}");
    EXPECT_THROW(read_modal(gl), KeysExhausted);
    EXPECT_EQ(vc.row_text(4), "          abcde");
    EXPECT_EQ(vc.cursor_col(), 10);
    vc.keys("xyz1234567{Enter}");
    read_modal(gl);
    EXPECT_EQ(xb::get_var("dlugi").text(), "xyz1234567          ");
    EXPECT_EQ(vc.row_text(4), "          xyz12");
}

TEST_F(GetTest, DateFieldTypedInTheDisplayFormAndBadDatesRefused) {
    HangGuard guard;
    xb::declare_private("data", Value::date(0));
    Value target = Value::date(xb::ymd_to_jd(2024, 3, 15));
    std::string shown = display_text(target), digits;
    for (char c : shown)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    GetList gl{Get::on_var(2, 10, "data")};
    vc.keys(digits);  // typed full: the field is left by itself
    read_modal(gl);
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(xb::get_var("data").jd(), target.jd());
    EXPECT_EQ(vc.row_text(2), "          " + shown);
    // 99 in every digit position is no date: the field does not let go; Esc leaves it as it was.
    vc.keys(std::string(digits.size(), '9') + "{Enter}{Esc}");
    read_modal(gl);
    EXPECT_EQ(vc.pending(), 0u);
    EXPECT_EQ(xb::get_var("data").jd(), target.jd());
    EXPECT_EQ(last_key(), K_ESC);
}

namespace {

// The date format of the case tables below, whatever the program set before.
struct DateFormat {
    std::string saved = xb::date_format();
    explicit DateFormat(const char* f) { xb::set_date_format(f); }
    ~DateFormat() { xb::set_date_format(saved); }
};

}  // namespace

// Values that a field cannot take, read through READ: each is refused with the runtime's
// message, the cursor stays in the field, and the key after it is answered (a correction is
// taken, Esc leaves with the value as it was).  Typed full or left with Enter, Down, Ctrl+W.
TEST_F(GetTest, ImpossibleValuesAreRefusedAndTheNextKeyIsAnswered) {
    HangGuard guard;
    DateFormat format("dd.mm.yyyy");
    const Value before = Value::date(xb::ymd_to_jd(2001, 5, 6));
    struct Case {
        const char* typed;  // the keys that give the impossible value and try to leave
        const char* shown;  // the field on the screen while the message shows
    } dates[] = {
        {"31021990", "31.02.1990"},           // 31 February
        {"29022023", "29.02.2023"},           // 29 February of a common year
        {"29021900", "29.02.1900"},           // 1900 was a common year
        {"00002000", "00.00.2000"},           // day and month 0
        {"99999999", "99.99.9999"},           // nothing fits
        {"31042024", "31.04.2024"},           // April has 30 days
        {"32012024", "32.01.2024"},           // no month has 32 days
        {"{Ctrl+Y}1203{Enter}", "12.03."},    // half a date
        {"{Right*2}13{Down}", "06.13.2001"},  // month 13, left with Down
        {"3102{Ctrl+W}", "31.02.2001"},       // left with Ctrl+W
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.typed);
        // The refusal: the message, the cursor in the field, the READ still waiting for a key.
        xb::declare_private("data", before);
        cls();
        GetList gl{Get::on_var(5, 10, "data"), Get::on_var(6, 10, "data")};
        vc.keys(c.typed);
        EXPECT_THROW(read_modal(gl), KeysExhausted);
        EXPECT_EQ(vc.row_utf8(0), std::string(60, ' ') + " Nieprawidłowa data");
        EXPECT_EQ(vc.row_text(5), "          " + std::string(c.shown));
        EXPECT_EQ(vc.cursor_row(), 5);
        EXPECT_GE(vc.cursor_col(), 10);
        EXPECT_LT(vc.cursor_col(), 20);
        EXPECT_EQ(xb::get_var("data").jd(), before.jd());
        // The next key is answered: the message goes, the correction is taken, the next field
        // is reached.  (The stopped READ left its message on the screen: cleared first.)
        vc.clear_keys();
        cls();
        vc.keys(std::string(c.typed) + "{Home}{Ctrl+Y}24122024X");
        EXPECT_THROW(read_modal(gl), KeysExhausted);
        EXPECT_EQ(vc.row_text(0), "");
        EXPECT_EQ(vc.cursor_row(), 6);
        EXPECT_EQ(xb::get_var("data").jd(), xb::ymd_to_jd(2024, 12, 24));
        // Esc leaves at once, the value as it was.
        xb::set_var("data", before);
        vc.clear_keys();
        cls();
        vc.keys(std::string(c.typed) + "{Enter}{Esc}");
        read_modal(gl);
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(last_key(), K_ESC);
        EXPECT_EQ(xb::get_var("data").jd(), before.jd());
        EXPECT_EQ(vc.row_text(0), "");
        EXPECT_EQ(vc.row_text(5), "          06.05.2001");
    }
}

// A table field takes only the numbers its width can hold: a wider one is refused with the
// runtime's message and the field keeps its value; a correction is written.
TEST_F(GetTest, NumbersTooWideForTheFieldAreRefused) {
    HangGuard guard;
    xbtest::ScratchWorkspace ws;
    xb::install_workarea_hooks();
    std::string path = xbtest::make_table(ws.dir() + "/kwoty.dbf",
                                          {{"KWOTA", 'N', 5, 2}, {"ILE", 'N', 3, 0}, {"OPIS", 'C', 4}},
                                          {{Value(1.5, 2), Value(7), Value("abcd")}});
    xb::UseOptions o;
    o.shared = false;
    ASSERT_TRUE(xb::use_table(path, o));
    xb::WorkArea& w = xb::current_area();
    w.go_to(1);
    struct Case {
        const char* field;
        const char* picture;
        const char* typed;  // a value too wide, typed full or left with Enter
        const char* fixed;  // the keys after the refusal
        double expected;    // the field afterwards
    } cases[] = {
        {"kwota", "9999.99", "9999.99", "{Home}{Ctrl+Y}12.5{Enter}", 12.5},  // N(5,2) holds 99.99
        {"kwota", "9999.99", "-999{Enter}", "{Home}{Ctrl+Y}-9.9{Enter}", -9.9},  // nor -999.00
        {"ile", "99999", "12345", "{Home}{Ctrl+Y}999{Enter}", 999},            // N(3,0) holds 999
        {"ile", "@K 99999", "-100{Enter}", "{Home}{Ctrl+Y}-99{Enter}", -99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        Value before = w.get(c.field);
        cls();
        GetList gl{Get::on_field(3, 10, "", c.field, c.picture)};
        vc.keys(c.typed);
        EXPECT_THROW(read_modal(gl), KeysExhausted);
        EXPECT_NE(vc.row_utf8(0).find(" Wartość nie mieści się w polu"), std::string::npos) << vc.row_utf8(0);
        EXPECT_EQ(vc.cursor_row(), 3);
        EXPECT_EQ(xb::canonical(w.get(c.field)), xb::canonical(before));
        vc.clear_keys();
        cls();
        vc.keys(std::string(c.typed) + c.fixed);
        read_modal(gl);
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(vc.row_text(0), "");
        EXPECT_DOUBLE_EQ(w.get(c.field).num(), c.expected);
        // Esc after the refusal leaves the field as it was.
        before = w.get(c.field);
        vc.keys(std::string(c.typed) + "{Enter}{Esc}");
        read_modal(gl);
        EXPECT_EQ(vc.pending(), 0u);
        EXPECT_EQ(xb::canonical(w.get(c.field)), xb::canonical(before));
    }
    xb::close_area();
}

// Pictures that cannot show or hold a value: nothing loops, every key is answered.  A number
// wider than its picture shows as stars and is replaced by what is typed; literals and letters
// the template refuses are passed over; a field typed full and refused by VALID waits for keys.
TEST_F(GetTest, PicturesThatCannotHoldTheValueAnswerEveryKey) {
    HangGuard guard;
    struct Case {
        const char* name;
        Value initial;
        const char* picture;
        const char* keys;
        Value expected;
    } cases[] = {
        {"number wider than the picture", Value::number(12345), "999", "{Enter}", Value::number(12345)},
        {"number wider, retyped", Value::number(12345), "999", "42{Enter}", Value::number(42)},
        {"digits only refuse letters", Value("    "), "9999", "abcd12{Enter}", Value("12  ")},
        {"letters only refuse digits", Value("    "), "@A", "1234ab{Enter}", Value("ab  ")},
        {"literals of @R are skipped", Value("12345"), "@R 99-999", "9-8-7-6-5", Value("98765")},
        {"a full field refused by VALID", Value("ab"), "", "zz{Home}q{Enter}", Value("qz")},
        {"a logical takes only its letters", Value(true), "Y", "xq1n", Value(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xb::declare_private("pole", c.initial);
        cls();
        GetList gl{Get::on_var(3, 10, "pole", c.picture)};
        gl[0]->valid = [](Get& g) { return !(g.var_get().is_text() && g.var_get().text() == "zz"); };
        vc.keys(c.keys);
        read_modal(gl);
        EXPECT_EQ(vc.pending(), 0u);
        vc.clear_keys();
        EXPECT_EQ(xb::canonical(xb::get_var("pole")), xb::canonical(c.expected));
    }
}

namespace {
// Fields of one record, reached the way the table layer's expression hooks reach them.
class FakeRecord : public xb::WorkAreaHooks {
public:
    std::map<std::string, Value> fields;
    int writes = 0;
    bool get_field(const xb::Symbol* alias, const xb::Symbol* field, Value& out) override {
        auto it = fields.find(key(alias, field));
        if (it == fields.end()) return false;
        out = it->second;
        return true;
    }
    bool put_field(const xb::Symbol* alias, const xb::Symbol* field, const Value& v) override {
        auto it = fields.find(key(alias, field));
        if (it == fields.end()) return false;
        it->second = v;
        ++writes;
        return true;
    }
    int select_for_eval(const Value&) override { return 0; }
    void restore_area(int) override {}
    static std::string key(const xb::Symbol* a, const xb::Symbol* f) {
        return (a ? a->name() : std::string("*")) + "." + f->name();
    }
};
}  // namespace

TEST_F(GetTest, FieldGetWritesThroughWhenTheFieldIsLeft) {
    FakeRecord rec;
    rec.fields["*.NAZWISKO"] = Value("Nowak   ");
    rec.fields["MAIN.KWOTA"] = Value(xb::Number{10, 8, 2});
    xb::set_workarea_hooks(&rec);
    GetList gl{Get::on_field(1, 10, "", "nazwisko"), Get::on_field(2, 10, "main", "kwota", "99999.99")};
    std::string seen_in_valid;
    gl[1]->valid = [&](Get&) {
        Value v;
        rec.get_field(nullptr, xb::intern("NAZWISKO"), v);
        seen_in_valid = v.text();
        return true;
    };
    vc.keys("Lis{Enter}250{Enter}");
    read_modal(gl);
    EXPECT_EQ(seen_in_valid, "Lisak   ");  // written when the first field was left
    EXPECT_EQ(rec.fields["MAIN.KWOTA"].num(), 250);
    EXPECT_EQ(rec.fields["MAIN.KWOTA"].number_info().width, 8);  // the field keeps its width
    EXPECT_EQ(rec.writes, 2);
    // An unknown field is a clear error, not a crash.
    EXPECT_THROW(Get::on_field(3, 10, "", "brak"), xb::Error);
    xb::set_workarea_hooks(nullptr);
    EXPECT_THROW(Get::on_field(3, 10, "", "nazwisko"), xb::Error);
}

TEST_F(GetTest, ActiveGetSetKeyAndReadKill) {
    xb::declare_private("okres", "      ");
    xb::declare_private("inne", "  ");
    GetList gl{Get::on_var(1, 10, "okres"), Get::on_var(2, 10, "inne")};
    // F2 picks a value into the active field, as a month list does.
    set_key(K_F2, Value(make_block([](std::span<const Value> args) {
        GetRef g = get_active();
        EXPECT_TRUE(g);
        EXPECT_EQ(args[2].as_text(), "okres");
        g->var_put(Value("202403"));
        g->update_buffer();
        return Value();
    })));
    vc.keys("{F2}{Enter}");
    EXPECT_THROW(read_modal(gl), KeysExhausted);
    EXPECT_EQ(xb::get_var("okres").text(), "202403");
    EXPECT_EQ(vc.row_text(1), "          202403");
    EXPECT_EQ(get_active(), nullptr);
    // READKILL from a key block ends the READ.
    set_key(K_F3, Value(make_block([](std::span<const Value>) {
        read_kill(true);
        return Value();
    })));
    vc.keys("{F3}");
    read_modal(gl);
    EXPECT_EQ(vc.pending(), 0u);
    set_key(K_F2, Value());
    set_key(K_F3, Value());
}

TEST_F(GetTest, FunctionsByName) {
    xb::declare_private("x", "abc");
    xb::declare_private("n", Value::number(1));
    Value g1 = xb::call("GETNEW", {2, 4, Value(), "x", "@!"});
    Value blockval = Value(make_block([](std::span<const Value> args) {
        if (!args.empty()) xb::set_var("n", args[0]);
        return xb::get_var("n");
    }));
    Value g2 = xb::call("GETNEW", {3, 4, blockval, "n", "99"});
    ASSERT_TRUE(g1.is_object());
    EXPECT_EQ(g1.object()->class_name(), "GET");
    EXPECT_EQ(g1.object()->send("NAME", {}).text(), "x");
    EXPECT_EQ(g2.object()->send("BUFFER", {}).text(), " 1");
    Value list = Value::array({g1, g2});
    vc.keys("z{Enter}7{Enter}");
    EXPECT_TRUE(xb::call("READMODAL", {list}).logical());
    EXPECT_EQ(xb::get_var("x").text(), "Zbc");
    EXPECT_EQ(xb::get_var("n").num(), 7);
    EXPECT_TRUE(xb::call("UPDATED").logical());
    EXPECT_TRUE(xb::call("GETACTIVE").is_nil());
    EXPECT_FALSE(xb::call("READINSERT", {true}).logical());
    EXPECT_TRUE(xb::call("READINSERT").logical());
    xb::call("READINSERT", {false});
    EXPECT_THROW(xb::call("READMODAL", {Value::array({Value(1)})}), xb::Error);
    // __GET places the field at the cursor and shows it.
    set_pos(6, 2);
    Value g3 = xb::call("__GET", {Value(), "x", ""});
    EXPECT_EQ(vc.row_text(6), "  Zbc");
    EXPECT_EQ(g3.object()->send("ROW", {}).num(), 6);
}

TEST_F(GetTest, LongRandomEditingKeepsTheBufferWhole) {
    // Many edits in a fixed pseudo-random order: the buffer keeps its length, the cursor stays
    // in it and the value keeps its type (run under the sanitizers, this finds stray indexes).
    struct Case {
        Value value;
        const char* picture;
    } cases[] = {
        {Value("Kowalski  "), ""},     {Value("12345"), "@R 99-999"},
        {Value::number(12.5, 2), "999.99"}, {Value::number(-7), ""},
        {Value(std::string(30, ' ')), "@S8"}, {Value("ab"), "@K!"},
        {Value(true), "Y"},            {Value("x"), "@A"},
        {Value::date(xb::ymd_to_jd(2024, 2, 29)), ""}, {Value(""), ""},
        {Value::number(0, 2), "@Z 9,999.99"},
    };
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + xb::canonical(c.value));
        xb::declare_private("pole", c.value);
        GetRef g = Get::on_var(5, 10, "pole", c.picture);
        g->set_focus();
        size_t len = g->buffer().size();
        for (int i = 0; i < 400; ++i) {
            switch (next() % 11) {
                case 0: g->left(); break;
                case 1: g->right(); break;
                case 2: g->home(); break;
                case 3: g->end(); break;
                case 4: g->back_space(); break;
                case 5: g->del(); break;
                case 6: g->del_end(); break;
                case 7: g->undo(); break;
                default: {
                    static const char keys[] = "0123456789.-aZ ty!,";
                    g->type_char(uint8_t(keys[next() % (sizeof keys - 1)]), next() % 2 == 0);
                }
            }
            ASSERT_EQ(g->buffer().size(), len);
            if (len > 0) {
                ASSERT_GE(g->pos(), 0);
                ASSERT_LT(g->pos(), int(len));
            }
        }
        Value v;
        if (!g->bad_date()) {
            v = g->buffer_value();
            EXPECT_EQ(v.type_letter(), c.value.type_letter());
        }
        g->kill_focus();
    }
}

TEST_F(GetTest, EmptyListReadsNothing) {
    GetList none;
    EXPECT_FALSE(read_modal(none));
    EXPECT_EQ(vc.pending(), 0u);
}

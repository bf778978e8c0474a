// TBrowse, DBEDIT and ACHOICE on the virtual console.
#include <gtest/gtest.h>

#include "scoped_function.h"
#include "xb/con/browse.h"
#include "xb/con/virtual.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"

using namespace xb::con;
using xb::Value;

namespace {

// A list of rows behind skip/top/bottom blocks, as an array browse has.
struct ListSource {
    std::vector<std::string> rows;
    long cur = 0;
    void attach(TBrowse& b) {
        b.skip = [this](long n) {
            long to = std::clamp(cur + n, 0L, long(rows.size()) - 1);
            long moved = to - cur;
            cur = to;
            return moved;
        };
        b.go_top_block = [this] { cur = 0; };
        b.go_bottom_block = [this] { cur = long(rows.size()) - 1; };
    }
};

std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("Wiersz " + std::to_string(i));
    return v;
}

}  // namespace

TEST(TBrowseTest, DrawsRowsMovesAndHighlights) {
    VirtualConsole vc;
    set_color("W/N,N/W");
    ListSource src{numbered(12)};
    TBrowse b(2, 0, 8, 39);  // heading + separator + 5 data rows
    src.attach(b);
    b.head_sep = "-";
    auto name = TBColumn::make("Nazwa", [&] { return Value(src.rows[size_t(src.cur)]); });
    name->width = 10;
    b.add_column(name);
    b.add_column(TBColumn::make("Nr", [&] { return Value(int(src.cur + 1)); }));
    auto line = [](int n) {
        std::string s = "Wiersz " + std::to_string(n);
        s.resize(11, ' ');
        std::string num = std::to_string(n);
        return s + std::string(10 - num.size(), ' ') + num;
    };
    b.stabilize();
    EXPECT_EQ(b.row_count(), 5);
    EXPECT_EQ(vc.row_text(2), "Nazwa      Nr");
    EXPECT_EQ(vc.row_text(3), std::string(40, '-'));
    EXPECT_EQ(vc.row_text(4), line(1));
    EXPECT_EQ(vc.row_text(8), line(5));
    EXPECT_EQ(vc.color_at(4, 0), "N/W");   // the current cell is highlighted
    EXPECT_EQ(vc.color_at(4, 12), "W/N");  // the other column of the row is not
    EXPECT_EQ(src.cur, 0);                 // the data stays on the current row
    b.down();
    b.down();
    b.stabilize();
    EXPECT_EQ(b.row_pos(), 3);
    EXPECT_EQ(src.cur, 2);
    EXPECT_EQ(vc.color_at(6, 0), "N/W");
    EXPECT_EQ(vc.color_at(4, 0), "W/N");
    EXPECT_EQ(vc.cursor_row(), 6);
    // Page down keeps the cursor row; the last page ends on the last row.
    b.page_down();
    b.stabilize();
    EXPECT_EQ(src.cur, 7);
    EXPECT_EQ(vc.row_text(4), line(6));
    b.page_down();
    b.stabilize();
    EXPECT_EQ(src.cur, 11);
    EXPECT_EQ(b.row_pos(), 5);
    EXPECT_EQ(vc.row_text(8), line(12));
    b.down();
    EXPECT_TRUE(b.hit_bottom());
    b.stabilize();
    EXPECT_EQ(src.cur, 11);
    // Top and bottom.
    b.go_top();
    b.stabilize();
    EXPECT_EQ(vc.row_text(4), line(1));
    b.up();
    EXPECT_TRUE(b.hit_top());
    b.go_bottom();
    b.stabilize();
    EXPECT_EQ(b.row_pos(), 5);
    EXPECT_EQ(vc.row_text(4), line(8));
    b.page_up();
    b.stabilize();
    EXPECT_EQ(src.cur, 6);
    // Moving by column.
    b.right_();
    b.stabilize();
    EXPECT_EQ(b.col_pos(), 2);
    EXPECT_EQ(vc.color_at(4 + b.row_pos() - 1, 12), "N/W");
    EXPECT_EQ(vc.cursor_col(), 11);
}

TEST(TBrowseTest, FewerRowsThanTheWindowAndColourBlocks) {
    VirtualConsole vc;
    ListSource src{{"a", "bb", "ccc"}};
    TBrowse b(0, 0, 5, 19);
    src.attach(b);
    b.color_text = "W/N,N/W,R/N,W+/R";
    auto c = TBColumn::make("", [&] { return Value(src.rows[size_t(src.cur)]); });
    c->width = 6;
    c->color_block = [](const Value& v) { return v.text() == "bb" ? std::pair{3, 4} : std::pair{1, 2}; };
    b.add_column(c);
    b.go_bottom();
    b.stabilize();
    EXPECT_EQ(b.row_pos(), 3);  // only three rows exist
    EXPECT_EQ(vc.text(), "a\nbb\nccc");
    EXPECT_EQ(vc.color_at(1, 0), "R/N");
    b.up();
    b.stabilize();
    EXPECT_EQ(vc.color_at(1, 0), "W+/R");
}

// The data moved under the browse (a record added, a seek) to one of the last records while the
// cursor was on the first row: the window still shows as many rows as there are, the earlier
// records above the current one, never empty rows below it with records hidden above.
TEST(TBrowseTest, AWindowWithRoomNeverHidesEarlierRows) {
    VirtualConsole vc;
    ListSource src{numbered(12)};
    TBrowse b(0, 0, 4, 19);  // five data rows
    src.attach(b);
    b.add_column(TBColumn::make("", [&] { return Value(src.rows[size_t(src.cur)]); }));
    struct Case {
        long to;       // the record moved to
        int row_pos;   // the row it is shown on
        const char* top;
    } cases[] = {{11, 5, "Wiersz 8"}, {10, 4, "Wiersz 8"}, {7, 1, "Wiersz 8"}, {0, 1, "Wiersz 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        b.set_row_pos(1);
        src.cur = c.to;
        b.refresh_all();
        b.stabilize();
        EXPECT_EQ(b.row_pos(), c.row_pos);
        EXPECT_EQ(src.cur, c.to);
        EXPECT_EQ(vc.row_text(0), c.top) << vc.text();
    }
}

TEST(TBrowseTest, ColumnsScrollAndFreeze) {
    VirtualConsole vc;
    ListSource src{{"x"}};
    TBrowse b(0, 0, 2, 19);
    src.attach(b);
    for (int i = 1; i <= 6; ++i) {
        auto c = TBColumn::make("K" + std::to_string(i), [i] { return Value(std::string(5, char('0' + i))); });
        b.add_column(c);
    }
    b.col_sep = "|";
    b.freeze = 1;
    b.stabilize();
    EXPECT_EQ(vc.row_text(1), "11111|22222|33333");
    b.set_col_pos(5);
    b.stabilize();
    EXPECT_EQ(vc.row_text(1), "11111|44444|55555");
    EXPECT_EQ(vc.row_text(0), "K1    K4    K5");  // separators belong to the data rows
    b.pan_home();
    b.stabilize();
    EXPECT_EQ(vc.row_text(1), "11111|22222|33333");
    EXPECT_TRUE(b.apply_key(K_CTRL_END));
    EXPECT_FALSE(b.apply_key('x'));
    b.stabilize();
    EXPECT_EQ(vc.row_text(1), "11111|55555|66666");
}

TEST(TBrowseTest, ObjectsByName) {
    VirtualConsole vc;
    Value b = xb::call("TBROWSENEW", {0, 0, 3, 30});
    long pos = 0;
    Value skip(make_block([&](std::span<const Value> a) {
        long n = long(a[0].as_int());
        long to = std::clamp(pos + n, 0L, 2L);
        long moved = to - pos;
        pos = to;
        return Value(moved);
    }));
    b.object()->send("_SKIPBLOCK", std::vector<Value>{skip});
    Value col = xb::call("TBCOLUMNNEW", {"Poz", Value(make_block([&](std::span<const Value>) { return Value(int(pos)); }))});
    b.object()->send("ADDCOLUMN", std::vector<Value>{col});
    b.object()->send("_HEADSEP", std::vector<Value>{Value("=")});
    EXPECT_TRUE(b.object()->send("STABILIZE", {}).logical());
    EXPECT_EQ(vc.row_text(2), "         0");
    b.object()->send("DOWN", {});
    b.object()->send("STABILIZE", {});
    EXPECT_EQ(b.object()->send("ROWPOS", {}).num(), 2);
    EXPECT_EQ(pos, 1);
    EXPECT_THROW(b.object()->send("NOSUCH", {}), xb::Error);
}

// ---- DBEDIT on a small fake table reached by the table functions' names -------------------------

namespace {

struct FakeTable {
    std::vector<std::string> names;
    long recno = 1;
    bool eof = false, bof = false;
};
FakeTable* g_table = nullptr;

Value F_DBSKIP(xb::Args& a) {
    FakeTable& t = *g_table;
    long n = long(a.int_or(0, 1)), last = long(t.names.size());
    t.bof = false;
    if (n > 0) {
        t.recno += n;
        if (t.recno > last) {
            t.recno = last + 1;
            t.eof = true;
        }
    } else if (n < 0) {
        t.recno += n;
        t.eof = last == 0;
        if (t.recno < 1) {
            t.recno = 1;
            t.bof = true;
        }
    }
    return {};
}
Value F_DBGOTOP(xb::Args&) {
    g_table->recno = 1;
    g_table->eof = g_table->names.empty();
    g_table->bof = false;
    return {};
}
Value F_DBGOBOTTOM(xb::Args&) {
    g_table->recno = std::max<long>(long(g_table->names.size()), 1);
    g_table->eof = g_table->names.empty();
    return {};
}
Value F_EOF(xb::Args&) { return Value(g_table->eof); }
Value F_BOF(xb::Args&) { return Value(g_table->bof); }
Value F_RECNO(xb::Args&) { return Value(g_table->recno); }
Value F_FCOUNT(xb::Args&) { return Value(1); }
Value F_FIELDNAME(xb::Args&) { return Value("NAZWISKO"); }
Value F_FIELDGET(xb::Args&) {
    FakeTable& t = *g_table;
    if (t.eof) return Value(std::string(10, ' '));
    std::string s = t.names[size_t(t.recno - 1)];
    s.resize(10, ' ');
    return Value(s);
}

std::vector<std::pair<int, int>> g_calls;  // (mode, column) seen by the user function
std::vector<int> g_answers;                // answers to give, then 1

Value F_WYB(xb::Args& a) {
    g_calls.emplace_back(int(a.int_or(0, -1)), int(a.int_or(1, -1)));
    if (int(a.int_or(0, -1)) == DE_EXCEPT && last_key() == K_ENTER) return Value(0);
    if (int(a.int_or(0, -1)) == DE_EXCEPT && last_key() == 'd') {
        // Delete the current record and ask for a redraw.
        g_table->names.erase(g_table->names.begin() + (g_table->recno - 1));
        if (g_table->recno > long(g_table->names.size())) g_table->recno = long(g_table->names.size());
        return Value(2);
    }
    if (!g_answers.empty()) {
        int r = g_answers.front();
        g_answers.erase(g_answers.begin());
        return Value(r);
    }
    return Value(1);
}

class DbeditTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* names[] = {"DBSKIP", "DBGOTOP", "DBGOBOTTOM", "EOF", "BOF", "RECNO",
                               "FCOUNT", "FIELDNAME", "FIELDGET", "F_WYB"};
        xb::NativeFn fns[] = {F_DBSKIP, F_DBGOTOP, F_DBGOBOTTOM, F_EOF, F_BOF, F_RECNO,
                              F_FCOUNT, F_FIELDNAME, F_FIELDGET, F_WYB};
        for (size_t i = 0; i < std::size(names); ++i) {
            saved_.emplace_back(names[i], xb::find_function(names[i]));
            xb::register_function(names[i], fns[i]);
        }
        g_table = &table_;
        g_calls.clear();
        g_answers.clear();
    }
    void TearDown() override {
        for (auto& [n, f] : saved_) xb::register_function(n, f);
        g_table = nullptr;
    }
    VirtualConsole vc;
    FakeTable table_{{"Adamski", "Borowski", "Cieslak", "Dudek", "Zawada"}};
    std::vector<std::pair<std::string, xb::NativeFn>> saved_;
};

}  // namespace

TEST_F(DbeditTest, UserFunctionModesAndAnswers) {
    DbeditOptions o;
    o.top = 1;
    o.left = 0;
    o.bottom = 6;
    o.right = 30;
    o.user_function = "F_WYB";
    o.headings = {"Nazwisko"};
    // Idle, down to the last row, one more (hits the bottom), a key the browse does not handle
    // (then idle again), Enter.  Typed-ahead keys get no idle call.
    vc.keys("{Wait}{Down*4}{Down}x{Wait}{Enter}");
    EXPECT_TRUE(dbedit(o));
    EXPECT_EQ(table_.recno, 5);
    EXPECT_EQ(vc.row_text(1), "Nazwisko");
    EXPECT_EQ(vc.row_text(2), "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
    EXPECT_EQ(vc.row_text(3), "Borowski");
    EXPECT_EQ(vc.row_text(6), "Zawada");
    std::vector<std::pair<int, int>> expected = {
        {DE_IDLE, 1}, {DE_HITBOTTOM, 1}, {DE_EXCEPT, 1}, {DE_IDLE, 1}, {DE_EXCEPT, 1}};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(DbeditTest, RedrawAfterAChangeAndEmptyTable) {
    DbeditOptions o;
    o.top = 0;
    o.bottom = 5;
    o.right = 30;
    o.user_function = "F_WYB";
    o.headings = {"Nazwisko"};
    o.head_seps = {"-"};
    vc.keys("{Down}d{Enter}");
    dbedit(o);
    EXPECT_EQ(vc.row_text(3), "Cieslak");  // Borowski is gone, the rows moved up
    EXPECT_EQ(vc.row_text(2), "Adamski");
    // The record pointer off the end (as after deleting the last record): back on the last one.
    table_.recno = long(table_.names.size()) + 1;
    table_.eof = true;
    g_calls.clear();
    vc.keys("{Enter}");
    dbedit(o);
    EXPECT_EQ(table_.recno, long(table_.names.size()));
    EXPECT_EQ(g_calls.front().first, DE_EXCEPT);
    // An empty table: the user function hears DE_EMPTY and ends the browse.
    table_.names.clear();
    F_DBGOTOP(*std::make_unique<xb::Args>());
    g_calls.clear();
    g_answers = {0};
    dbedit(o);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls[0].first, DE_EMPTY);
}

TEST_F(DbeditTest, WithoutAUserFunctionEnterEnds) {
    F_DBGOTOP(*std::make_unique<xb::Args>());
    vc.keys("{PgDn}{Ctrl+PgUp}{Down}{Down}q{Esc}");
    Value r = xb::call("DBEDIT", {0, 0, 10, 40});
    EXPECT_TRUE(r.logical());
    EXPECT_EQ(table_.recno, 3);
    EXPECT_EQ(vc.row_text(0), "NAZWISKO");
    EXPECT_EQ(vc.pending(), 0u);
}

TEST_F(DbeditTest, ColumnsAreExpressionTexts) {
    F_DBGOTOP(*std::make_unique<xb::Args>());
    cls();
    vc.keys("{Down}{Enter}");
    Value cols = Value::array({"UPPER(FIELDGET(1))", "RECNO() * 10"});
    Value heads = Value::array({"Nazwisko", "Nr"});
    xb::call("DBEDIT", {0, 0, 6, 40, cols, Value(), Value(), heads, "-", "|"});
    EXPECT_EQ(vc.row_text(0), "Nazwisko   Nr");  // separators belong to the data rows
    EXPECT_EQ(vc.row_text(1), std::string(41, '-'));
    EXPECT_EQ(vc.row_text(2), "ADAMSKI   |        10");
    EXPECT_EQ(vc.row_text(3), "BOROWSKI  |        20");
    EXPECT_EQ(table_.recno, 2);
    // A column text that does not compile is reported, not shown as garbage.
    EXPECT_THROW(xb::call("DBEDIT", {0, 0, 6, 40, Value::array({"FIELDGET(1"})}), xb::Error);
}

// ---- ACHOICE ------------------------------------------------------------------------------------

namespace {
std::vector<std::tuple<int, int, int>> g_ac_calls;
Value F_AC(xb::Args& a) {
    g_ac_calls.emplace_back(int(a.int_or(0, -1)), int(a.int_or(1, -1)), int(a.int_or(2, -1)));
    if (a.int_or(0, -1) != AC_EXCEPT) return Value(AC_CONT);
    switch (last_key()) {
        case K_ENTER: return Value(AC_SELECT);
        case K_ESC: return Value(AC_ABORT);
        default: return Value(AC_GOTO);
    }
}
}  // namespace

TEST(AchoiceTest, KeysSelectableFlagsAndLetters) {
    VirtualConsole vc;
    set_color("W/N,N/W,,,B/N");
    std::vector<std::string> items = {"Jeden", "Dwa", "Trzy", "Cztery", "Piec", "Szesc", "Siedem"};
    struct Case {
        const char* keys;
        int result;
    } cases[] = {
        {"{Enter}", 1}, {"{Down}{Down}{Enter}", 3}, {"{Esc}", 0}, {"{Down}{Up}{Up}{Enter}", 1},
        {"{Ctrl+PgDn}{Enter}", 7}, {"{PgDn}{Enter}", 5}, {"s{Enter}", 6}, {"ss{Enter}", 7},
        {"sss{Enter}", 6}, {"{Right}", 0}, {"C{Enter}", 4}, {"{End}{Enter}", 7},
        {"{End}{Home}{Enter}", 1}, {"{Ctrl+End}{Enter}", 4}, {"{End}{Ctrl+Home}{Enter}", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        vc.keys(c.keys);
        EXPECT_EQ(achoice(2, 10, 5, 20, items), c.result);
        EXPECT_EQ(vc.pending(), 0u);
        vc.clear_keys();
    }
    // The window shows four items; the current one in the enhanced colour.
    vc.keys("{Down}{Down}{Down}{Down}{Esc}");
    achoice(2, 10, 5, 20, items);
    EXPECT_EQ(vc.row_text(2), "          Dwa");
    EXPECT_EQ(vc.row_text(5), "          Piec");
    EXPECT_EQ(vc.color_at(5, 10), "N/W");
    // Items that may not be chosen are skipped and shown in the unselected colour.
    AchoiceOptions o;
    o.selectable = Value::array({true, false, false, true, true, true, true});
    vc.keys("{Down}{Enter}");
    EXPECT_EQ(achoice(2, 10, 5, 20, items, o), 4);
    EXPECT_EQ(vc.color_at(3, 10), "B/N");
    vc.keys("d{Enter}");  // Dwa may not be chosen
    EXPECT_EQ(achoice(2, 10, 5, 20, items, o), 1);
    o.selectable = Value(false);
    EXPECT_EQ(achoice(2, 10, 5, 20, items, o), 0);
    // An empty text ends the list.
    cls();
    vc.keys("{Ctrl+PgDn}{Enter}");
    EXPECT_EQ(achoice(2, 10, 5, 20, {"Jeden", "Dwa", "", "Trzy"}), 2);
    EXPECT_EQ(vc.row_text(4), "");
}

TEST(AchoiceTest, UserFunctionByName) {
    VirtualConsole vc;
    xbtest::ScopedFunction user_fn("F_AC", F_AC);
    g_ac_calls.clear();
    vc.keys("{Wait}{Up}{Up}t{Wait}{Enter}");
    Value items = Value::array({"Alfa", "Beta", "Tango"});
    Value r = xb::call("ACHOICE", {1, 1, 3, 10, items, true, "F_AC", 2});
    EXPECT_EQ(r.num(), 3);
    std::vector<std::tuple<int, int, int>> expected = {
        {AC_IDLE, 2, 1}, {AC_HITTOP, 1, 0}, {AC_EXCEPT, 1, 0}, {AC_IDLE, 3, 2}, {AC_EXCEPT, 3, 2}};
    EXPECT_EQ(g_ac_calls, expected);
}

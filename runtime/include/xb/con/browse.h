// Browses: a TBrowse-like object with columns, the table browse DBEDIT, and ACHOICE.
//
//     auto b = std::make_shared<xb::con::TBrowse>(2, 1, 20, 78);
//     b->skip = [&](long n) { ... return moved; };        // or xb::con::TBrowse::db(...)
//     b->go_top = ...; b->go_bottom = ...;
//     b->add_column(xb::con::TBColumn::make("Nazwisko", [] { return field("NAZWISKO"); }));
//     for (;;) { b->stabilize(); int k = xb::con::inkey(0); if (!b->apply_key(k)) break; }
//
//     xb::con::dbedit({2, 1, 20, 78}, columns, "F_WYB");   // user function called by name
//     int n = xb::con::achoice(5, 10, 12, 40, items);        // 0 on Esc
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xb/con/console.h"
#include "xb/value.h"

namespace xb::con {

class TBColumn : public Object {
public:
    TBColumn(std::string heading, std::function<Value()> block);
    static std::shared_ptr<TBColumn> make(std::string heading, std::function<Value()> block) {
        return std::make_shared<TBColumn>(std::move(heading), std::move(block));
    }
    // A column from a block (evaluated without arguments).
    static std::shared_ptr<TBColumn> from_block(std::string heading, Value block);

    std::string heading;   // ";" splits it into lines
    std::string footing;
    std::function<Value()> block;
    Value block_value;     // the block as given by name data (for the BLOCK message)
    int width = 0;         // 0: from the heading and the first value shown
    std::string picture;
    std::string col_sep, head_sep, foot_sep;  // empty: the browse's
    // Colour pair numbers (1-based, into the browse's colour string) for normal and highlighted.
    int color_normal = 1, color_highlight = 2;
    // Gives the pair numbers for a value ({normal, highlighted}); a block gives an array.
    std::function<std::pair<int, int>(const Value&)> color_block;
    Value color_block_value;

    std::string cell_text(const Value& v) const;
    std::string class_name() const override { return "TBCOLUMN"; }
    Value send(std::string_view message, std::span<const Value> args) override;
};
using TBColumnRef = std::shared_ptr<TBColumn>;

class TBrowse : public Object, public std::enable_shared_from_this<TBrowse> {
public:
    TBrowse(int top, int left, int bottom, int right);
    // Data through the table functions by name (DBSKIP, DBGOTOP, DBGOBOTTOM, EOF, BOF).
    static std::shared_ptr<TBrowse> db(int top, int left, int bottom, int right);

    int top, left, bottom, right;
    std::string color_text;  // empty: the current SETCOLOR
    std::string head_sep, col_sep = " ", foot_sep;
    int freeze = 0;
    bool auto_lite = true;
    // Moves the data by n rows and returns how far it got.
    std::function<long(long)> skip;
    std::function<void()> go_top_block, go_bottom_block;

    void add_column(TBColumnRef c);
    void insert_column(int pos, TBColumnRef c);  // 1-based
    TBColumnRef get_column(int pos) const;       // 1-based
    void set_column(int pos, TBColumnRef c);
    void del_column(int pos);
    int col_count() const { return int(columns_.size()); }

    int row_pos() const { return row_pos_; }  // 1-based
    int col_pos() const { return col_pos_; }
    void set_row_pos(int r);
    void set_col_pos(int c);
    int row_count() const;
    bool hit_top() const { return hit_top_; }
    bool hit_bottom() const { return hit_bottom_; }
    bool stable() const { return stable_; }

    void up();
    void down();
    void page_up();
    void page_down();
    void go_top();
    void go_bottom();
    void left_();
    void right_();
    void home();
    void end();
    void pan_left();
    void pan_right();
    void pan_home();
    void pan_end();
    void refresh_all();
    void refresh_current();
    void invalidate();
    // Draws what is out of date, leaves the data on the current row and the cursor on the
    // current cell; returns true (the whole browse is drawn in one call).
    bool stabilize();
    void force_stable() { stabilize(); }
    void hilite();
    void dehilite();
    // The usual moves by key (Up, Down, PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn, Left, Right, Home,
    // End, Ctrl+Left, Ctrl+Right, Ctrl+Home, Ctrl+End); false for other keys.
    bool apply_key(int key);

    std::string class_name() const override { return "TBROWSE"; }
    Value send(std::string_view message, std::span<const Value> args) override;

private:
    struct Layout {
        std::vector<int> cols;  // column indexes shown, left to right
        std::vector<int> x;     // screen column of each
    };
    Layout layout();
    void fix_widths();
    int heading_lines() const;
    bool has_footing() const;
    int data_top() const;
    Attr pair_attr(int n) const;
    void draw_row(int screen_row, bool has_data, bool current, const Layout& lay);
    void draw_frame(const Layout& lay);
    long do_skip(long n);

    std::vector<TBColumnRef> columns_;
    int row_pos_ = 1, col_pos_ = 1;
    int left_visible_ = 1;  // first non-frozen column shown
    bool hit_top_ = false, hit_bottom_ = false, stable_ = false;
    bool highlighted_ = true;
};
using TBrowseRef = std::shared_ptr<TBrowse>;

// DBEDIT modes and answers of the user function.
enum DbeditMode { DE_IDLE = 0, DE_HITTOP = 1, DE_HITBOTTOM = 2, DE_EMPTY = 3, DE_EXCEPT = 4 };
enum DbeditAnswer { DE_ABORT = 0, DE_CONT = 1, DE_REFRESH = 2 };

struct DbeditOptions {
    int top = 0, left = 0, bottom = -1, right = -1;  // -1: MAXROW / MAXCOL
    // Column expressions (texts compiled by the macro compiler, or blocks); empty: every
    // field of the selected table.
    std::vector<Value> columns;
    std::string user_function;  // called by name with (mode, column); empty: none
    std::vector<std::string> pictures, headings, head_seps, col_seps, foot_seps, footings;
};
// DBEDIT: browses the selected table through the table functions by name.  Without a user
// function Enter and Esc end it.  Returns true.
bool dbedit(const DbeditOptions& opt);

// ACHOICE modes and answers of the user function.
enum AchoiceMode { AC_IDLE = 0, AC_HITTOP = 1, AC_HITBOTTOM = 2, AC_EXCEPT = 3, AC_NOITEM = 4 };
enum AchoiceAnswer { AC_ABORT = 0, AC_SELECT = 1, AC_CONT = 2, AC_GOTO = 3 };

struct AchoiceOptions {
    // Selectable: true/false for all items, or one logical (or expression text) per item.
    Value selectable = Value(true);
    std::string user_function;  // called by name with (mode, item, relative row)
    int initial = 1;            // 1-based item
    int initial_row = 0;        // row in the window
};
// ACHOICE: returns the number of the chosen item, 0 when left with Esc (or Left/Right without
// a user function).  An empty text ends the list of items.
int achoice(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const AchoiceOptions& opt = {});

}  // namespace xb::con

// TBrowse and its columns, DBEDIT and ACHOICE.
#include "xb/con/browse.h"

#include <algorithm>
#include <cctype>

#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"

namespace xb::con {

namespace {

std::string upper_msg(std::string_view m) {
    std::string s(m);
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(';', start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

std::string fit(std::string s, int width) {
    s.resize(size_t(std::max(width, 0)), ' ');
    return s;
}

Value eval_value_block(const Value& b) {
    if (!b.is_block()) return {};
    return b.block()->eval({});
}

}  // namespace

// ---- columns ------------------------------------------------------------------------------------

TBColumn::TBColumn(std::string heading_, std::function<Value()> block_)
    : heading(std::move(heading_)), block(std::move(block_)) {}

std::shared_ptr<TBColumn> TBColumn::from_block(std::string heading, Value b) {
    auto c = make(std::move(heading), [b] { return eval_value_block(b); });
    c->block_value = b;
    return c;
}

std::string TBColumn::cell_text(const Value& v) const {
    if (!picture.empty()) return transform(v, picture);
    return display_text(v);
}

Value TBColumn::send(std::string_view message, std::span<const Value> args) {
    std::string m = upper_msg(message);
    Value arg = args.empty() ? Value() : args[0];
    if (m == "HEADING") return Value(heading);
    if (m == "FOOTING") return Value(footing);
    if (m == "WIDTH") return Value(width);
    if (m == "PICTURE") return Value(picture);
    if (m == "BLOCK") return block_value;
    if (m == "COLSEP") return Value(col_sep);
    if (m == "HEADSEP") return Value(head_sep);
    if (m == "DEFCOLOR") return Value::array({Value(color_normal), Value(color_highlight)});
    if (m == "COLORBLOCK") return color_block_value;
    if (m == "_HEADING") return Value(heading = arg.as_text());
    if (m == "_FOOTING") return Value(footing = arg.as_text());
    if (m == "_WIDTH") return Value(width = int(arg.as_int()));
    if (m == "_PICTURE") return Value(picture = arg.as_text());
    if (m == "_COLSEP") return Value(col_sep = arg.as_text());
    if (m == "_HEADSEP") return Value(head_sep = arg.as_text());
    if (m == "_FOOTSEP") return Value(foot_sep = arg.as_text());
    if (m == "_BLOCK") {
        block_value = arg;
        block = [arg] { return eval_value_block(arg); };
        return arg;
    }
    if (m == "_DEFCOLOR") {
        if (arg.is_array() && arg.arr()->items.size() >= 2) {
            color_normal = int(arg.arr()->items[0].as_int(1));
            color_highlight = int(arg.arr()->items[1].as_int(2));
        }
        return arg;
    }
    if (m == "_COLORBLOCK") {
        color_block_value = arg;
        if (arg.is_block()) {
            color_block = [arg](const Value& v) -> std::pair<int, int> {
                Value a[1] = {v};
                Value r = arg.block()->eval(a);
                if (r.is_array() && r.arr()->items.size() >= 2)
                    return {int(r.arr()->items[0].as_int(1)), int(r.arr()->items[1].as_int(2))};
                return {1, 2};
            };
        } else {
            color_block = nullptr;
        }
        return arg;
    }
    return Object::send(message, args);
}

// ---- the browse ---------------------------------------------------------------------------------

TBrowse::TBrowse(int top_, int left_, int bottom_, int right_)
    : top(top_), left(left_), bottom(bottom_), right(right_) {}

std::shared_ptr<TBrowse> TBrowse::db(int top, int left, int bottom, int right) {
    auto b = std::make_shared<TBrowse>(top, left, bottom, right);
    b->skip = [](long n) -> long {
        long moved = 0;
        if (n == 0) {
            xb::call("DBSKIP", {0});
            return 0;
        }
        if (n > 0) {
            while (moved < n) {
                xb::call("DBSKIP", {1});
                if (xb::call("EOF").as_logical()) {
                    xb::call("DBSKIP", {-1});
                    break;
                }
                ++moved;
            }
        } else {
            while (moved > n) {
                xb::call("DBSKIP", {-1});
                if (xb::call("BOF").as_logical()) break;
                --moved;
            }
        }
        return moved;
    };
    b->go_top_block = [] { xb::call("DBGOTOP"); };
    b->go_bottom_block = [] { xb::call("DBGOBOTTOM"); };
    return b;
}

void TBrowse::add_column(TBColumnRef c) {
    columns_.push_back(std::move(c));
    stable_ = false;
}

void TBrowse::insert_column(int pos, TBColumnRef c) {
    pos = std::clamp(pos, 1, col_count() + 1);
    columns_.insert(columns_.begin() + (pos - 1), std::move(c));
    stable_ = false;
}

TBColumnRef TBrowse::get_column(int pos) const {
    if (pos < 1 || pos > col_count()) return nullptr;
    return columns_[size_t(pos - 1)];
}

void TBrowse::set_column(int pos, TBColumnRef c) {
    if (pos < 1 || pos > col_count()) return;
    columns_[size_t(pos - 1)] = std::move(c);
    stable_ = false;
}

void TBrowse::del_column(int pos) {
    if (pos < 1 || pos > col_count()) return;
    columns_.erase(columns_.begin() + (pos - 1));
    col_pos_ = std::clamp(col_pos_, 1, std::max(col_count(), 1));
    stable_ = false;
}

void TBrowse::set_row_pos(int r) {
    row_pos_ = std::clamp(r, 1, std::max(row_count(), 1));
    stable_ = false;
}

void TBrowse::set_col_pos(int c) {
    col_pos_ = std::clamp(c, 1, std::max(col_count(), 1));
    stable_ = false;
}

int TBrowse::heading_lines() const {
    size_t n = 0;
    for (const auto& c : columns_) n = std::max(n, split_lines(c->heading).size());
    return int(n);
}

bool TBrowse::has_footing() const {
    return std::any_of(columns_.begin(), columns_.end(), [](const TBColumnRef& c) { return !c->footing.empty(); });
}

int TBrowse::data_top() const { return top + heading_lines() + (head_sep.empty() || heading_lines() == 0 ? 0 : 1); }

int TBrowse::row_count() const {
    int foot = 0;
    if (has_footing()) {
        size_t n = 0;
        for (const auto& c : columns_) n = std::max(n, split_lines(c->footing).size());
        foot = int(n) + (foot_sep.empty() ? 0 : 1);
    }
    return std::max(bottom - foot - data_top() + 1, 0);
}

Attr TBrowse::pair_attr(int n) const {
    std::string colour_text = color_text.empty() ? set_color() : color_text;
    Attr def = n == 2 ? color_attr(CLR_ENHANCED) : color_attr(CLR_STANDARD);
    return pick_pair(colour_text, std::max(n, 1) - 1, def);
}

long TBrowse::do_skip(long n) { return skip ? skip(n) : 0; }

void TBrowse::fix_widths() {
    for (auto& c : columns_) {
        if (c->width > 0) continue;
        size_t w = 0;
        for (const auto& l : split_lines(c->heading)) w = std::max(w, l.size());
        for (const auto& l : split_lines(c->footing)) w = std::max(w, l.size());
        if (c->block) w = std::max(w, c->cell_text(c->block()).size());
        c->width = int(std::max<size_t>(w, 1));
    }
}

TBrowse::Layout TBrowse::layout() {
    Layout lay;
    int n = col_count();
    int fr = std::clamp(freeze, 0, n);
    left_visible_ = std::clamp(left_visible_, fr + 1, std::max(n, fr + 1));
    if (col_pos_ > fr && col_pos_ < left_visible_) left_visible_ = col_pos_;
    auto build = [&] {
        lay = Layout{};
        int x = left;
        auto place = [&](int i) {
            const auto& c = columns_[size_t(i)];
            int sep = lay.cols.empty() ? 0 : int((c->col_sep.empty() ? col_sep : c->col_sep).size());
            if (!lay.cols.empty() && x + sep + c->width - 1 > right) return false;
            x += sep;
            lay.cols.push_back(i);
            lay.x.push_back(x);
            x += c->width;
            return true;
        };
        for (int i = 0; i < fr; ++i)
            if (!place(i)) return;
        for (int i = left_visible_ - 1; i < n; ++i)
            if (!place(i)) return;
    };
    build();
    // Bring the current column into view.
    while (col_pos_ > fr && std::find(lay.cols.begin(), lay.cols.end(), col_pos_ - 1) == lay.cols.end() &&
           left_visible_ < col_pos_) {
        ++left_visible_;
        build();
    }
    return lay;
}

void TBrowse::draw_row(int sr, bool has_data, bool current, const Layout& lay) {
    Attr standard = pair_attr(1);
    put_text(sr, left, std::string(size_t(right - left + 1), ' '), standard);
    for (size_t k = 0; k < lay.cols.size(); ++k) {
        const auto& c = columns_[size_t(lay.cols[k])];
        if (k > 0) {
            const std::string& sep = c->col_sep.empty() ? col_sep : c->col_sep;
            put_text(sr, lay.x[k] - int(sep.size()), sep, standard);
        }
        int w = std::min(c->width, right - lay.x[k] + 1);
        Value v = has_data && c->block ? c->block() : Value();
        std::string text = has_data ? fit(c->cell_text(v), w) : std::string(size_t(w), ' ');
        int normal = c->color_normal, high = c->color_highlight;
        if (has_data && c->color_block) std::tie(normal, high) = c->color_block(v);
        bool hl = current && highlighted_ && auto_lite && lay.cols[k] == col_pos_ - 1;
        put_text(sr, lay.x[k], text, pair_attr(hl ? high : normal));
    }
}

void TBrowse::draw_frame(const Layout& lay) {
    Attr standard = pair_attr(1);
    int hl = heading_lines();
    int width = right - left + 1;
    for (int line = 0; line < hl; ++line) {
        put_text(top + line, left, std::string(size_t(width), ' '), standard);
        for (size_t k = 0; k < lay.cols.size(); ++k) {
            const auto& c = columns_[size_t(lay.cols[k])];
            auto lines = split_lines(c->heading);
            std::string t = line < int(lines.size()) ? lines[size_t(line)] : "";
            put_text(top + line, lay.x[k], fit(t, std::min(c->width, right - lay.x[k] + 1)), standard);
        }
    }
    auto sep_row = [&](int r, const std::string& sep, bool foot) {
        if (sep.empty()) return;
        char fill = sep.back();
        put_text(r, left, std::string(size_t(width), fill), standard);
        for (size_t k = 1; k < lay.cols.size(); ++k) {
            const auto& c = columns_[size_t(lay.cols[k])];
            const std::string& own = foot ? c->foot_sep : c->head_sep;
            const std::string& s = own.empty() ? sep : own;
            const std::string& cs = c->col_sep.empty() ? col_sep : c->col_sep;
            if (s.size() >= 2 && s.size() >= cs.size())
                put_text(r, lay.x[k] - int(cs.size()), s.substr(0, cs.size()), standard);
        }
    };
    if (hl > 0) sep_row(top + hl, head_sep, false);
    if (has_footing()) {
        int fl = 0;
        for (const auto& c : columns_) fl = std::max(fl, int(split_lines(c->footing).size()));
        int first = bottom - fl + 1;
        if (!foot_sep.empty()) sep_row(first - 1, foot_sep, true);
        for (int line = 0; line < fl; ++line) {
            put_text(first + line, left, std::string(size_t(width), ' '), standard);
            for (size_t k = 0; k < lay.cols.size(); ++k) {
                const auto& c = columns_[size_t(lay.cols[k])];
                auto lines = split_lines(c->footing);
                std::string t = line < int(lines.size()) ? lines[size_t(line)] : "";
                put_text(first + line, lay.x[k], fit(t, std::min(c->width, right - lay.x[k] + 1)), standard);
            }
        }
    }
}

bool TBrowse::stabilize() {
    if (columns_.empty()) {
        stable_ = true;
        return true;
    }
    int rows = row_count();
    if (rows <= 0) {
        stable_ = true;
        return true;
    }
    if (!stable_) {
        disp_begin();
        fix_widths();
        Layout lay = layout();
        row_pos_ = std::clamp(row_pos_, 1, rows);
        // The current record keeps its row, unless the records after it end before the window
        // does: then the rows above it take the earlier records, so that a window with room never
        // hides them (after an insert, a deletion or a seek near the end).
        long ahead = do_skip(rows - row_pos_);
        if (ahead) do_skip(-ahead);
        long back = -do_skip(-long(std::max(row_pos_ - 1, rows - 1 - int(ahead))));
        row_pos_ = 1 + int(back);
        int at = 0;
        bool more = true;
        for (int r = 0; r < rows; ++r) {
            if (r > 0 && more) {
                if (do_skip(1) == 1)
                    at = r;
                else
                    more = false;
            }
            draw_row(data_top() + r, more, r == row_pos_ - 1, lay);
        }
        do_skip(long(row_pos_ - 1 - at));
        draw_frame(lay);
        // The cursor on the current cell.
        auto it = std::find(lay.cols.begin(), lay.cols.end(), col_pos_ - 1);
        int x = it == lay.cols.end() ? left : lay.x[size_t(it - lay.cols.begin())];
        set_pos(data_top() + row_pos_ - 1, x);
        stable_ = true;
        disp_end();
    }
    return true;
}

void TBrowse::up() {
    hit_top_ = hit_bottom_ = false;
    if (do_skip(-1) == 0)
        hit_top_ = true;
    else if (row_pos_ > 1)
        --row_pos_;
    stable_ = false;
}

void TBrowse::down() {
    hit_top_ = hit_bottom_ = false;
    if (do_skip(1) == 0)
        hit_bottom_ = true;
    else if (row_pos_ < row_count())
        ++row_pos_;
    stable_ = false;
}

void TBrowse::page_down() {
    hit_top_ = hit_bottom_ = false;
    int rows = row_count();
    long got = do_skip(rows);
    if (got == 0)
        hit_bottom_ = true;
    else if (got < rows)
        row_pos_ = std::min(rows, row_pos_ + int(got));
    stable_ = false;
}

void TBrowse::page_up() {
    hit_top_ = hit_bottom_ = false;
    int rows = row_count();
    long got = -do_skip(-rows);
    if (got == 0)
        hit_top_ = true;
    else if (got < rows)
        row_pos_ = std::max(1, row_pos_ - int(got));
    stable_ = false;
}

void TBrowse::go_top() {
    hit_top_ = hit_bottom_ = false;
    if (go_top_block) go_top_block();
    row_pos_ = 1;
    stable_ = false;
}

void TBrowse::go_bottom() {
    hit_top_ = hit_bottom_ = false;
    if (go_bottom_block) go_bottom_block();
    row_pos_ = std::max(row_count(), 1);
    stable_ = false;
}

void TBrowse::left_() {
    if (col_pos_ > 1) --col_pos_;
    stable_ = false;
}

void TBrowse::right_() {
    if (col_pos_ < col_count()) ++col_pos_;
    stable_ = false;
}

void TBrowse::home() {
    Layout lay = layout();
    if (!lay.cols.empty()) col_pos_ = lay.cols.front() + 1;
    stable_ = false;
}

void TBrowse::end() {
    Layout lay = layout();
    if (!lay.cols.empty()) col_pos_ = lay.cols.back() + 1;
    stable_ = false;
}

void TBrowse::pan_left() {
    if (left_visible_ > freeze + 1) {
        --left_visible_;
        Layout lay = layout();
        if (std::find(lay.cols.begin(), lay.cols.end(), col_pos_ - 1) == lay.cols.end() && !lay.cols.empty())
            col_pos_ = lay.cols.back() + 1;
    }
    stable_ = false;
}

void TBrowse::pan_right() {
    Layout lay = layout();
    if (!lay.cols.empty() && lay.cols.back() < col_count() - 1) {
        ++left_visible_;
        if (col_pos_ > freeze && col_pos_ < left_visible_) col_pos_ = left_visible_;
    }
    stable_ = false;
}

void TBrowse::pan_home() {
    col_pos_ = 1;
    left_visible_ = freeze + 1;
    stable_ = false;
}

void TBrowse::pan_end() {
    col_pos_ = std::max(col_count(), 1);
    stable_ = false;
}

void TBrowse::refresh_all() { stable_ = false; }
void TBrowse::refresh_current() { stable_ = false; }
void TBrowse::invalidate() { stable_ = false; }
void TBrowse::hilite() {
    highlighted_ = true;
    stable_ = false;
    stabilize();
}
void TBrowse::dehilite() {
    highlighted_ = false;
    stable_ = false;
    stabilize();
}

bool TBrowse::apply_key(int key) {
    switch (key) {
        case K_UP: up(); return true;
        case K_DOWN: down(); return true;
        case K_PGUP: page_up(); return true;
        case K_PGDN: page_down(); return true;
        case K_CTRL_PGUP: go_top(); return true;
        case K_CTRL_PGDN: go_bottom(); return true;
        case K_LEFT: left_(); return true;
        case K_RIGHT: right_(); return true;
        case K_HOME: home(); return true;
        case K_END: end(); return true;
        case K_CTRL_LEFT: pan_left(); return true;
        case K_CTRL_RIGHT: pan_right(); return true;
        case K_CTRL_HOME: pan_home(); return true;
        case K_CTRL_END: pan_end(); return true;
        default: return false;
    }
}

Value TBrowse::send(std::string_view message, std::span<const Value> args) {
    std::string m = upper_msg(message);
    Value arg = args.empty() ? Value() : args[0];
    Value self(std::static_pointer_cast<Object>(shared_from_this()));
    using Action = void (TBrowse::*)();
    static const std::pair<const char*, Action> actions[] = {
        {"UP", &TBrowse::up},           {"DOWN", &TBrowse::down},
        {"PAGEUP", &TBrowse::page_up},  {"PAGEDOWN", &TBrowse::page_down},
        {"GOTOP", &TBrowse::go_top},    {"GOBOTTOM", &TBrowse::go_bottom},
        {"LEFT", &TBrowse::left_},      {"RIGHT", &TBrowse::right_},
        {"HOME", &TBrowse::home},       {"END", &TBrowse::end},
        {"PANLEFT", &TBrowse::pan_left}, {"PANRIGHT", &TBrowse::pan_right},
        {"PANHOME", &TBrowse::pan_home}, {"PANEND", &TBrowse::pan_end},
        {"REFRESHALL", &TBrowse::refresh_all}, {"REFRESHCURRENT", &TBrowse::refresh_current},
        {"INVALIDATE", &TBrowse::invalidate}, {"HILITE", &TBrowse::hilite},
        {"DEHILITE", &TBrowse::dehilite}, {"FORCESTABLE", &TBrowse::force_stable},
        {"CONFIGURE", &TBrowse::invalidate},
    };
    for (const auto& [name, fn] : actions)
        if (m == name) {
            (this->*fn)();
            return self;
        }
    if (m == "STABILIZE") return Value(stabilize());
    if (m == "STABLE") return Value(stable_);
    if (m == "HITTOP") return Value(hit_top_);
    if (m == "HITBOTTOM") return Value(hit_bottom_);
    if (m == "ROWPOS") return Value(row_pos_);
    if (m == "COLPOS") return Value(col_pos_);
    if (m == "ROWCOUNT") return Value(row_count());
    if (m == "COLCOUNT") return Value(col_count());
    if (m == "FREEZE") return Value(freeze);
    if (m == "COLORSPEC") return Value(color_text);
    if (m == "HEADSEP") return Value(head_sep);
    if (m == "COLSEP") return Value(col_sep);
    if (m == "FOOTSEP") return Value(foot_sep);
    if (m == "NTOP") return Value(top);
    if (m == "NLEFT") return Value(left);
    if (m == "NBOTTOM") return Value(bottom);
    if (m == "NRIGHT") return Value(right);
    if (m == "GETCOLUMN") {
        auto c = get_column(int(arg.as_int()));
        return c ? Value(std::static_pointer_cast<Object>(c)) : Value();
    }
    auto column_arg = [](const Value& v) -> TBColumnRef {
        if (!v.is_object()) throw Error(ErrCode::Arg, "argument error", "TBColumn expected");
        auto c = std::dynamic_pointer_cast<TBColumn>(v.object());
        if (!c) throw Error(ErrCode::Arg, "argument error", "TBColumn expected");
        return c;
    };
    if (m == "ADDCOLUMN") {
        add_column(column_arg(arg));
        return self;
    }
    if (m == "INSCOLUMN") {
        insert_column(int(arg.as_int()), column_arg(args.size() > 1 ? args[1] : Value()));
        return self;
    }
    if (m == "SETCOLUMN") {
        set_column(int(arg.as_int()), column_arg(args.size() > 1 ? args[1] : Value()));
        return self;
    }
    if (m == "DELCOLUMN") {
        del_column(int(arg.as_int()));
        return self;
    }
    if (m == "_ROWPOS") {
        set_row_pos(int(arg.as_int()));
        return arg;
    }
    if (m == "_COLPOS") {
        set_col_pos(int(arg.as_int()));
        return arg;
    }
    if (m == "_FREEZE") {
        freeze = int(arg.as_int());
        stable_ = false;
        return arg;
    }
    if (m == "_COLORSPEC") return Value(color_text = arg.as_text());
    if (m == "_HEADSEP") return Value(head_sep = arg.as_text());
    if (m == "_COLSEP") return Value(col_sep = arg.as_text());
    if (m == "_FOOTSEP") return Value(foot_sep = arg.as_text());
    if (m == "_AUTOLITE") return Value(auto_lite = arg.as_logical(true));
    if (m == "_SKIPBLOCK") {
        skip = arg.is_block() ? std::function<long(long)>([arg](long n) {
            Value a[1] = {Value(n)};
            return long(arg.block()->eval(a).as_int());
        })
                              : nullptr;
        return arg;
    }
    if (m == "_GOTOPBLOCK") {
        go_top_block = arg.is_block() ? std::function<void()>([arg] { arg.block()->eval({}); }) : nullptr;
        return arg;
    }
    if (m == "_GOBOTTOMBLOCK") {
        go_bottom_block = arg.is_block() ? std::function<void()>([arg] { arg.block()->eval({}); }) : nullptr;
        return arg;
    }
    return Object::send(message, args);
}

// ---- DBEDIT -------------------------------------------------------------------------------------

namespace {

const std::string& pick(const std::vector<std::string>& v, size_t i, const std::string& def) {
    if (v.empty()) return def;
    return i < v.size() ? v[i] : (v.size() == 1 ? v[0] : def);
}

}  // namespace

bool dbedit(const DbeditOptions& opt) {
    int bottom = opt.bottom < 0 ? max_row() : opt.bottom;
    int right = opt.right < 0 ? max_col() : opt.right;
    auto b = TBrowse::db(opt.top, opt.left, bottom, right);
    b->head_sep = "\xCD\xD1\xCD";
    b->col_sep = " \xB3 ";
    if (!opt.head_seps.empty()) b->head_sep = opt.head_seps[0];
    if (!opt.col_seps.empty()) b->col_sep = opt.col_seps[0];
    if (!opt.foot_seps.empty()) b->foot_sep = opt.foot_seps[0];
    const std::string none;

    std::vector<std::pair<std::string, std::function<Value()>>> cols;
    if (opt.columns.empty()) {
        int n = int(xb::call("FCOUNT").as_int());
        for (int i = 1; i <= n; ++i)
            cols.emplace_back(xb::call("FIELDNAME", {i}).as_text(), [i] { return xb::call("FIELDGET", {i}); });
    } else {
        for (const Value& c : opt.columns) {
            if (c.is_block()) {
                cols.emplace_back(c.block()->text(), [c] { return eval_value_block(c); });
            } else if (c.is_text()) {
                auto e = Expr::compile(c.text());
                cols.emplace_back(c.text(), [e] { return e->eval(); });
            } else {
                throw Error(ErrCode::Arg, "argument error", "DBEDIT column must be an expression text");
            }
        }
    }
    for (size_t i = 0; i < cols.size(); ++i) {
        auto col = TBColumn::make(opt.headings.empty() ? cols[i].first : pick(opt.headings, i, none), cols[i].second);
        col->picture = pick(opt.pictures, i, none);
        col->footing = pick(opt.footings, i, none);
        if (opt.col_seps.size() > 1) col->col_sep = pick(opt.col_seps, i, none);
        if (opt.head_seps.size() > 1) col->head_sep = pick(opt.head_seps, i, none);
        if (opt.foot_seps.size() > 1) col->foot_sep = pick(opt.foot_seps, i, none);
        b->add_column(col);
    }

    bool udf = !opt.user_function.empty();
    auto call_udf = [&](int mode) -> int {
        Value r = xb::call(opt.user_function, {mode, b->col_pos()});
        b->refresh_all();  // the function may have moved the record or changed data
        return int(r.as_int(DE_CONT));
    };
    // After each key the user function hears once how things stand: the table is empty, the
    // last move hit the top or the bottom, or (when no key is waiting) nothing happens.
    bool report = true, moved = false;
    for (;;) {
        // Off the end (the last record was deleted, a seek failed): back to the last record; a
        // table with no record to show stays at its end and is empty.
        bool empty = false;
        if (xb::call("EOF").as_logical()) {
            xb::call("DBSKIP", {-1});
            empty = xb::call("EOF").as_logical();
            b->refresh_all();
        }
        b->stabilize();
        if (udf && report) {
            report = false;
            int mode = -1;
            if (empty)
                mode = DE_EMPTY;
            else if (moved && b->hit_top())
                mode = DE_HITTOP;
            else if (moved && b->hit_bottom())
                mode = DE_HITBOTTOM;
            else if (next_key() == 0)
                mode = DE_IDLE;
            moved = false;
            if (mode >= 0) {
                int ans = call_udf(mode);
                if (ans == DE_ABORT) return true;
                continue;
            }
        }
        int key = inkey(0);
        report = true;
        if (key == 0) continue;
        if (run_key_binding(key)) {
            b->refresh_all();
            continue;
        }
        if (b->apply_key(key)) {
            moved = true;
            continue;
        }
        if (!udf) {
            if (key == K_ENTER || key == K_ESC) return true;
            continue;
        }
        int ans = call_udf(DE_EXCEPT);
        if (ans == DE_ABORT) return true;
    }
}

// ---- ACHOICE ------------------------------------------------------------------------------------

int achoice(int top, int left, int bottom, int right, const std::vector<std::string>& items,
            const AchoiceOptions& opt) {
    // An empty text ends the list, as the runtime's ACHOICE has it.
    int n = int(std::find(items.begin(), items.end(), std::string()) - items.begin());
    std::vector<bool> can(size_t(n), true);
    if (opt.selectable.is_logical()) {
        std::fill(can.begin(), can.end(), opt.selectable.logical());
    } else if (opt.selectable.is_array()) {
        const auto& a = opt.selectable.arr()->items;
        for (int i = 0; i < n && i < int(a.size()); ++i) {
            const Value& s = a[size_t(i)];
            if (s.is_logical())
                can[size_t(i)] = s.logical();
            else if (s.is_text())
                can[size_t(i)] = eval_text(s.text()).as_logical(true);
        }
    }
    int rows = std::max(bottom - top + 1, 1);
    int width = std::max(right - left + 1, 1);
    bool udf = !opt.user_function.empty();
    auto next_sel = [&](int from, int step) {
        for (int i = from; i >= 0 && i < n; i += step)
            if (can[size_t(i)]) return i;
        return -1;
    };
    int cur = std::clamp(opt.initial - 1, 0, std::max(n - 1, 0));
    if (n == 0 || next_sel(0, 1) < 0) {
        if (udf) xb::call(opt.user_function, {AC_NOITEM, 0, 0});
        return 0;
    }
    if (!can[size_t(cur)]) {
        int f = next_sel(cur, 1);
        cur = f >= 0 ? f : next_sel(cur, -1);
    }
    int first = std::clamp(cur - opt.initial_row, 0, std::max(n - rows, 0));
    if (cur < first) first = cur;
    if (cur >= first + rows) first = cur - rows + 1;

    auto draw = [&] {
        disp_begin();
        for (int r = 0; r < rows; ++r) {
            int i = first + r;
            std::string text = i < n ? fit(items[size_t(i)], width) : std::string(size_t(width), ' ');
            Attr a = i == cur ? color_attr(CLR_ENHANCED)
                     : (i < n && !can[size_t(i)]) ? color_attr(CLR_UNSELECTED)
                                                  : color_attr(CLR_STANDARD);
            put_text(top + r, left, text, a);
        }
        set_pos(top + cur - first, left);
        disp_end();
    };
    auto go = [&](int i) {
        if (i < 0) return;
        cur = i;
        if (cur < first) first = cur;
        if (cur >= first + rows) first = cur - rows + 1;
    };
    auto letter_search = [&](int key) {
        if (key < 32 || key > 255) return;
        auto low = [](int c) { return c < 128 ? std::tolower(c) : c; };
        int k = low(key);
        for (int step = 1; step <= n; ++step) {
            int i = (cur + step) % n;
            const std::string& t = items[size_t(i)];
            size_t p = t.find_first_not_of(' ');
            if (can[size_t(i)] && p != std::string::npos && low(static_cast<unsigned char>(t[p])) == k) {
                go(i);
                return;
            }
        }
    };

    bool hit_top = false, hit_bottom = false, report = true;
    for (;;) {
        draw();
        if (udf && report) {
            report = false;
            int mode = hit_top ? AC_HITTOP : hit_bottom ? AC_HITBOTTOM : next_key() == 0 ? AC_IDLE : -1;
            hit_top = hit_bottom = false;
            if (mode >= 0) {
                int ans = int(xb::call(opt.user_function, {mode, cur + 1, cur - first}).as_int(AC_CONT));
                if (ans == AC_ABORT) return 0;
                if (ans == AC_SELECT) return cur + 1;
                if (ans == AC_GOTO) letter_search(last_key());
                continue;
            }
        }
        int key = inkey(0);
        report = true;
        if (key == 0) continue;
        if (run_key_binding(key)) continue;
        switch (key) {
            case K_UP: {
                int p = next_sel(cur - 1, -1);
                if (p < 0) hit_top = true; else go(p);
                continue;
            }
            case K_DOWN: {
                int p = next_sel(cur + 1, 1);
                if (p < 0) hit_bottom = true; else go(p);
                continue;
            }
            case K_PGUP: {
                if (next_sel(cur - 1, -1) < 0) {
                    hit_top = true;
                    continue;
                }
                int target = std::max(cur - rows, 0);
                int p = next_sel(target, 1);
                if (p < 0 || p >= cur) p = next_sel(target, -1);
                if (p < 0) p = next_sel(0, 1);
                first = std::max(first - rows, 0);
                go(p);
                continue;
            }
            case K_PGDN: {
                if (next_sel(cur + 1, 1) < 0) {
                    hit_bottom = true;
                    continue;
                }
                int target = std::min(cur + rows, n - 1);
                int p = next_sel(target, -1);
                if (p < 0 || p <= cur) p = next_sel(target, 1);
                if (p < 0) p = next_sel(n - 1, -1);
                first = std::min(first + rows, std::max(n - rows, 0));
                go(p);
                continue;
            }
            case K_CTRL_PGUP: case K_HOME: go(next_sel(0, 1)); continue;
            case K_CTRL_PGDN: case K_END: go(next_sel(n - 1, -1)); continue;
            case K_CTRL_HOME: {
                int p = next_sel(first, 1);
                if (p >= 0 && p < first + rows) go(p);
                continue;
            }
            case K_CTRL_END: {
                int p = next_sel(std::min(first + rows - 1, n - 1), -1);
                if (p >= first) go(p);
                continue;
            }
            default: break;
        }
        if (!udf) {
            if (key == K_ENTER) return cur + 1;
            if (key == K_ESC || key == K_LEFT || key == K_RIGHT) return 0;
            letter_search(key);
            continue;
        }
        int ans = int(xb::call(opt.user_function, {AC_EXCEPT, cur + 1, cur - first}).as_int(AC_CONT));
        if (ans == AC_ABORT) return 0;
        if (ans == AC_SELECT) return cur + 1;
        if (ans == AC_GOTO) letter_search(key);
    }
}

// ---- functions by name --------------------------------------------------------------------------

namespace {

std::vector<std::string> texts_of(const Value& v) {
    std::vector<std::string> out;
    if (v.is_text()) out.push_back(v.text());
    if (v.is_array())
        for (const Value& e : v.arr()->items) out.push_back(e.as_text());
    return out;
}

Value TBROWSENEW(Args& a) {
    auto b = std::make_shared<TBrowse>(int(a.int_or(0, 0)), int(a.int_or(1, 0)), int(a.int_or(2, max_row())),
                                       int(a.int_or(3, max_col())));
    return Value(std::static_pointer_cast<Object>(b));
}

Value TBROWSEDB(Args& a) {
    auto b = TBrowse::db(int(a.int_or(0, 0)), int(a.int_or(1, 0)), int(a.int_or(2, max_row())),
                         int(a.int_or(3, max_col())));
    return Value(std::static_pointer_cast<Object>(b));
}

Value TBCOLUMNNEW(Args& a) {
    return Value(std::static_pointer_cast<Object>(TBColumn::from_block(a.text_or(0, ""), a[1])));
}

// DBEDIT(top, left, bottom, right, columns, user function, pictures, headings, heading
// separators, column separators, footing separators, footings)
Value DBEDIT(Args& a) {
    DbeditOptions o;
    o.top = int(a.int_or(0, 0));
    o.left = int(a.int_or(1, 0));
    o.bottom = int(a.int_or(2, -1));
    o.right = int(a.int_or(3, -1));
    if (a[4].is_array()) o.columns = a[4].arr()->items;
    o.user_function = a.text_or(5, "");
    o.pictures = texts_of(a[6]);
    o.headings = texts_of(a[7]);
    o.head_seps = texts_of(a[8]);
    o.col_seps = texts_of(a[9]);
    o.foot_seps = texts_of(a[10]);
    o.footings = texts_of(a[11]);
    return Value(dbedit(o));
}

// ACHOICE(top, left, bottom, right, items, selectable, user function, initial item, window row)
Value ACHOICE(Args& a) {
    std::vector<std::string> items;
    if (!a[4].is_array()) throw Error(ErrCode::Arg, "argument error", "ACHOICE needs an array of items");
    for (const Value& v : a[4].arr()->items) items.push_back(v.as_text());
    AchoiceOptions o;
    if (a[5].is_logical() || a[5].is_array()) o.selectable = a[5];
    o.user_function = a.text_or(6, "");
    o.initial = int(a.int_or(7, 1));
    o.initial_row = int(a.int_or(8, 0));
    return Value(achoice(int(a.int_or(0, 0)), int(a.int_or(1, 0)), int(a.int_or(2, max_row())),
                         int(a.int_or(3, max_col())), items, o));
}

const Registrar reg{{
    {"TBROWSENEW", TBROWSENEW, FN_BUILTIN},
    {"TBROWSEDB", TBROWSEDB, FN_BUILTIN},
    {"TBCOLUMNNEW", TBCOLUMNNEW, FN_BUILTIN},
    {"DBEDIT", DBEDIT, FN_BUILTIN},
    {"ACHOICE", ACHOICE, FN_BUILTIN},
}};

}  // namespace

}  // namespace xb::con

// The common library's list screens (see lists.h), drawn with the updater's screen kit.
#include "lists.h"

#include <algorithm>
#include <cctype>

#include "patch/kolor.h"
#include "patch/zastepcz.h"
#include "screens.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"

namespace suite {

namespace con = xb::con;

namespace {

int int_of(const xb::Value& v, int def) {
    return patch::opt_int(v).value_or(def);
}

std::string text_of(const xb::Value& v) {
    return v.is_text() ? v.text() : std::string();
}

std::vector<std::string> texts_of(const xb::Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& e : v.arr()->items) out.push_back(e.is_text() ? e.text() : std::string());
    return out;
}

int lower_byte(int c) {
    return c < 128 ? std::tolower(c) : c;
}

}  // namespace

// ---- MENU
// --------------------------------------------------------------------------------------------

int menu(const std::vector<std::string>& items, int row, int col, int def,
         const std::string& key_function, const std::string& title) {
    ScreenDevice device;
    int n = int(items.size());
    std::vector<std::string> shown;
    int width = int(patch::display_text(patch::trim(title)).size());
    for (const auto& it : items) {
        shown.push_back(patch::display_text(it));
        width = std::max(width, int(shown.back().size()));
    }
    width = std::min(width, con::max_col() - 1);
    int height = std::max(n, 1) + 2;
    if (row <= 0 && col <= 0) {
        row = (con::max_row() + 1 - height) / 2;
        col = (con::max_col() + 1 - (width + 2)) / 2;
    }
    row = std::clamp(row, 0, std::max(0, con::max_row() - height + 1));
    col = std::clamp(col, 0, std::max(0, con::max_col() - width - 1));

    int cur_row = con::row(), cur_col = con::col();
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(36);
    std::string ekr = patch::ROZWIN(title.empty() ? -1 : -2, row, col, row + height - 1,
                                    col + width + 1, title, 36);
    const std::string normal = patch::K_NORM(0, 36), high = patch::K_SET_KOLOR(0, 36, 3);
    bool udf = !key_function.empty();

    int cur = std::clamp(def, 1, std::max(n, 1));
    auto draw = [&] {
        for (int i = 1; i <= n; ++i) {
            std::string s = shown[size_t(i - 1)];
            s.resize(size_t(width), ' ');
            put_at(row + i, col + 1, s, i == cur ? high : normal);
        }
        con::set_pos(row + cur, col + 1);
    };
    auto search = [&](int key) {
        if (key < 32 || key > 255 || n == 0) return;
        for (int step = 1; step <= n; ++step) {
            int i = (cur - 1 + step) % n + 1;
            const std::string& t = shown[size_t(i - 1)];
            size_t p = t.find_first_not_of(' ');
            if (p != std::string::npos &&
                lower_byte(static_cast<unsigned char>(t[p])) == lower_byte(key)) {
                cur = i;
                return;
            }
        }
    };

    int result = 0;
    bool report = true, hit_top = false, hit_bottom = false;
    for (;;) {
        if (n == 0) break;
        draw();
        if (udf && report) {
            report = false;
            int mode = hit_top ? 1 : hit_bottom ? 2 : con::next_key() == 0 ? 0 : -1;
            hit_top = hit_bottom = false;
            if (mode >= 0) {
                int ans = int(xb::call(key_function, {xb::Value(mode), xb::Value(cur)}).as_int(2));
                if (ans == 0) break;
                if (ans == 1) {
                    result = cur;
                    break;
                }
                if (ans == 3) search(con::last_key());
                continue;
            }
        }
        int key = con::inkey(0);
        report = true;
        if (key == 0) continue;
        if (con::run_key_binding(key)) continue;
        switch (key) {
            case con::K_UP:
                if (cur > 1)
                    --cur;
                else if (udf)
                    hit_top = true;
                else
                    cur = n;
                continue;
            case con::K_DOWN:
                if (cur < n)
                    ++cur;
                else if (udf)
                    hit_bottom = true;
                else
                    cur = 1;
                continue;
            case con::K_HOME:
            case con::K_PGUP:
            case con::K_CTRL_PGUP:
                cur = 1;
                continue;
            case con::K_END:
            case con::K_PGDN:
            case con::K_CTRL_PGDN:
                cur = n;
                continue;
            default:
                break;
        }
        if (udf) {
            int ans = int(xb::call(key_function, {xb::Value(3), xb::Value(cur)}).as_int(2));
            if (ans == 0) break;
            if (ans == 1) {
                result = cur;
                break;
            }
            if (ans == 3) search(key);
            report = false;  // the key function has heard this key
            continue;
        }
        if (key == con::K_ENTER) {
            result = cur;
            break;
        }
        if (key == con::K_ESC) break;
        search(key);
    }
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    con::set_pos(cur_row, cur_col);
    con::set_cursor(shape);
    return result;
}

// ---- E_DBEDIT
// ----------------------------------------------------------------------------------------

void table_browse(const BrowseLayout& layout) {
    auto b = con::TBrowse::db(layout.top, layout.left, layout.bottom, layout.right);
    b->head_sep = layout.head_sep;
    b->col_sep = layout.col_sep;
    b->foot_sep = layout.foot_sep;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        auto e = xb::Expr::compile(layout.columns[i]);
        std::string heading = i < layout.headings.size() ? layout.headings[i] : layout.columns[i];
        std::string picture = i < layout.pictures.size() ? layout.pictures[i] : std::string();
        // The library's own TRANSFORM: "!" upper-cases Polish letters too.
        auto c = con::TBColumn::make(heading, [e, picture] {
            xb::Value v = e->eval();
            if (picture.empty()) return v;
            return xb::call("E_TRANSFOR", {v, xb::Value(picture)});
        });
        b->add_column(c);
    }
    bool udf = !layout.key_function.empty();
    auto recno = [] { return xb::current_area().used() ? xb::current_area().recno() : 0u; };
    // The key function's answer: 0 ends; 2 draws every row again; otherwise only a record
    // that the function moved to makes the rows be drawn again.
    auto ask = [&](int mode) -> bool {
        uint32_t before = recno();
        int ans = int(
            xb::call(layout.key_function, {xb::Value(mode), xb::Value(b->col_pos())}).as_int(1));
        if (ans == 0) return false;
        if (ans == 2 || recno() != before)
            b->refresh_all();
        else
            b->refresh_current();
        return true;
    };
    bool report = true, moved = false;
    for (;;) {
        if (xb::call("EOF").as_logical()) {
            xb::call("DBSKIP", {xb::Value(-1)});
            b->refresh_all();
        }
        b->stabilize();
        if (udf && report) {
            report = false;
            int mode = moved && b->hit_top()      ? 1
                       : moved && b->hit_bottom() ? 2
                       : con::next_key() == 0     ? 0
                                                  : -1;
            moved = false;
            if (mode >= 0) {
                if (!ask(mode)) return;
                continue;
            }
        }
        int key = con::inkey(0);
        report = true;
        if (key == 0) continue;
        if (con::run_key_binding(key)) {
            con::set_last_key(key);
            b->refresh_all();
            if (udf && !ask(4)) return;
            continue;
        }
        if (key == con::K_ENTER || key == con::K_CTRL_W) return;
        if (b->apply_key(key)) {
            moved = true;
            continue;
        }
        if (!udf) {
            if (key == con::K_ESC) return;
            continue;
        }
        if (!ask(4)) return;
    }
}

// ---- the option editor
// -----------------------------------------------------------------------------

bool edit_option(int row, int col, bool value) {
    ScreenDevice device;
    const std::string high = patch::K_SET_KOLOR(0, 0, 3), normal = patch::K_NORM(0);
    for (;;) {
        put_at(row, col, value ? "Tak" : "Nie", high);
        con::set_pos(row, col);
        int k = con::inkey(0);
        switch (k) {
            case ' ':
            case '+':
            case '-':
                value = !value;
                continue;
            case 't':
            case 'T':
                value = true;
                continue;
            case 'n':
            case 'N':
                value = false;
                continue;
            default:
                break;
        }
        put_at(row, col, value ? "Tak" : "Nie", normal);
        return value;
    }
}

bool next_option(int& option, int count) {
    int k = con::last_key();
    count = std::max(count, 1);
    switch (k) {
        case con::K_UP:
        case con::K_SH_TAB:
            option = option > 1 ? option - 1 : count;
            return false;
        case con::K_DOWN:
        case con::K_TAB:
            option = option < count ? option + 1 : 1;
            return false;
        case con::K_ENTER:
            if (option >= count) return true;
            ++option;
            return false;
        case con::K_HOME:
            option = 1;
            return false;
        case con::K_END:
            option = count;
            return false;
        case con::K_PGDN:
        case con::K_CTRL_W:
        case con::K_F10:
        case con::K_ESC:
            return true;
        default:
            return false;
    }
}

namespace {

// ---- the registered forms
// ------------------------------------------------------------------------------

// MENU(items, row, column, default line, five further arguments, key function, title)
xb::Value MENU(xb::Args& a) {
    return xb::Value(menu(texts_of(a[0]), int_of(a[1], 0), int_of(a[2], 0), int_of(a[3], 1),
                          text_of(a[9]), text_of(a[10])));
}

// E_DBEDIT(top, left, bottom, right, expressions, key function, pictures, headings, heading
// separator, column separator, footing separator)
xb::Value E_DBEDIT(xb::Args& a) {
    BrowseLayout s;
    s.top = int_of(a[0], 0);
    s.left = int_of(a[1], 0);
    s.bottom = int_of(a[2], con::max_row());
    s.right = int_of(a[3], con::max_col());
    s.columns = texts_of(a[4]);
    s.key_function = text_of(a[5]);
    s.pictures = texts_of(a[6]);
    s.headings = texts_of(a[7]);
    if (a[8].is_text()) s.head_sep = a[8].text();
    if (a[9].is_text()) s.col_sep = a[9].text();
    if (a[10].is_text()) s.foot_sep = a[10].text();
    if (s.columns.empty())
        throw xb::Error(xb::ErrCode::Arg, "argument error", "E_DBEDIT: no columns");
    table_browse(s);
    return xb::Value(true);
}

// WYBOR_OP(row, column, @logical)
xb::Value WYBOR_OP(xb::Args& a) {
    bool v = edit_option(int_of(a[0], 0), int_of(a[1], 0), a[2].as_logical(false));
    a.set_ref(2, xb::Value(v));
    return xb::Value(v);
}

// INC_OPCJE(@option, count) -> true when the editing ends
xb::Value INC_OPCJE(xb::Args& a) {
    int option = int_of(a[0], 1);
    bool end = next_option(option, int_of(a[1], 1));
    a.set_ref(0, xb::Value(option));
    return xb::Value(end);
}

// CLEAR_KEYBOARD(): empties the keyboard buffer.
xb::Value CLEAR_KEYBOARD(xb::Args&) {
    con::clear_typeahead();
    return {};
}

// E_INKEY(seconds): INKEY that waits (0: without limit).
xb::Value E_INKEY(xb::Args& a) {
    return xb::Value(con::inkey(a.num_or(0, 0)));
}

const xb::Registrar reg{{
    {"MENU", MENU},
    {"E_DBEDIT", E_DBEDIT},
    {"WYBOR_OP", WYBOR_OP},
    {"INC_OPCJE", INC_OPCJE},
    {"CLEAR_KEYBOARD", CLEAR_KEYBOARD},
    {"E_INKEY", E_INKEY},
}};

}  // namespace
}  // namespace suite

// The common library's menu of lines and keyboard helpers (see lists.h), drawn with the
// updater's screen kit.
#include "lists.h"

#include <algorithm>
#include <cctype>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/memvar.h"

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

// ---- MENU -------------------------------------------------------------------------------

int menu(const std::vector<std::string>& items, int row, int col, int def,
         const std::string& key_function, const std::string& title,
         const std::vector<bool>& enabled, const xb::Value& live, const std::string& colours) {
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
    patch::ColorState saved_colours = patch::K_SET_ZESTAW(36);
    std::string ekr = patch::ROZWIN(title.empty() ? -1 : -2, row, col, row + height - 1,
                                    col + width + 1, title, 36);
    // The caller's colour string, part by part (standard, enhanced, border, background,
    // unselected); what it leaves out comes from the set.
    auto part = [&](size_t k, const std::string& def) {
        size_t from = 0;
        for (size_t i = 0; i < k && from != std::string::npos; ++i) {
            from = colours.find(',', from);
            if (from != std::string::npos) ++from;
        }
        if (from == std::string::npos || from > colours.size()) return def;
        std::string p = colours.substr(from, colours.find(',', from) - from);
        return p.empty() ? def : p;
    };
    const std::string normal = part(0, patch::K_SET_KOLOR(0, 36, 1)),
                      high = part(1, patch::K_SET_KOLOR(0, 36, 3));
    bool udf = !key_function.empty();

    // A line whose enabled flag is false is drawn apart and the cursor never rests on it.
    const std::string off = part(4, patch::K_SET_KOLOR(0, 36, 7));
    auto can = [&](int i) { return i < 1 || size_t(i) > enabled.size() || enabled[size_t(i - 1)]; };
    bool any = false;
    for (int i = 1; i <= n; ++i) any = any || can(i);
    // The next line from i in the direction step that may take the cursor; i when none.
    auto next = [&](int i, int step) {
        if (!any) return i;
        for (int j = i; j >= 1 && j <= n; j += step)
            if (can(j)) return j;
        return i;
    };
    int cur = std::clamp(def, 1, std::max(n, 1));
    if (!can(cur)) cur = next(cur, 1) != cur ? next(cur, 1) : next(cur, -1);
    auto draw = [&] {
        for (int i = 1; i <= n; ++i) {
            std::string s = shown[size_t(i - 1)];
            s.resize(size_t(width), ' ');
            put_at(row + i, col + 1, s, i == cur ? high : can(i) ? normal : off);
        }
        con::set_pos(row + cur, col + 1);
    };
    // The key function may have changed the caller's lines (a mark put or taken away).
    auto refresh = [&] {
        if (!live.is_array() || live.arr()->items.size() != size_t(n)) return;
        for (int i = 0; i < n; ++i) {
            const xb::Value& e = live.arr()->items[size_t(i)];
            shown[size_t(i)] = patch::display_text(e.is_text() ? e.text() : std::string());
        }
    };
    auto search = [&](int key) {
        if (key < 32 || key > 255 || n == 0) return;
        for (int step = 1; step <= n; ++step) {
            int i = (cur - 1 + step) % n + 1;
            if (!can(i)) continue;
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
                refresh();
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
                if (cur > 1 && can(next(cur - 1, -1)))
                    cur = next(cur - 1, -1);
                else if (udf)
                    hit_top = true;
                else
                    cur = next(n, -1);
                continue;
            case con::K_DOWN:
                if (cur < n && can(next(cur + 1, 1)))
                    cur = next(cur + 1, 1);
                else if (udf)
                    hit_bottom = true;
                else
                    cur = next(1, 1);
                continue;
            case con::K_HOME:
            case con::K_PGUP:
            case con::K_CTRL_PGUP:
                cur = next(1, 1);
                continue;
            case con::K_END:
            case con::K_PGDN:
            case con::K_CTRL_PGDN:
                cur = next(n, -1);
                continue;
            default:
                break;
        }
        if (udf) {
            int ans = int(xb::call(key_function, {xb::Value(3), xb::Value(cur)}).as_int(2));
            refresh();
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
    patch::K_SET_ZESTAW(saved_colours);
    con::set_pos(cur_row, cur_col);
    con::set_cursor(shape);
    return result;
}

namespace {

// ---- the registered forms ----------------------------------------------------------------

// MENU(items, row, column, default line, NIL, 0, 0, enabled flags, NIL, key function, title
// [, colours]): a logical array as the eighth argument gives the lines that may be chosen.
xb::Value MENU(xb::Args& a) {
    std::vector<bool> enabled;
    if (a[7].is_array())
        for (const auto& e : a[7].arr()->items) enabled.push_back(!e.is_logical() || e.logical());
    // The colours: a pair {set, colour string} or the colour string alone.
    std::string colours = text_of(a[11]);
    if (a[11].is_array() && a[11].arr()->items.size() >= 2) colours = text_of(a[11].arr()->items[1]);
    return xb::Value(menu(texts_of(a[0]), int_of(a[1], 0), int_of(a[2], 0), int_of(a[3], 1),
                          text_of(a[9]), text_of(a[10]), enabled, a[0], colours));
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
    {"CLEAR_KEYBOARD", CLEAR_KEYBOARD},
    {"E_INKEY", E_INKEY},
}};

}  // namespace
}  // namespace suite

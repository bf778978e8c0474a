// MENU, the common library's menu of lines (see lists.h), drawn with the updater's screen kit.
//
// The window is the kit's (closed by ZWIN with the screen under it), its lines are written
// cell by cell in the normal and highlighted colours of set 36, and the caller's colours,
// cursor position and shape come back when the menu ends.
#include "lists.h"

#include <algorithm>
#include <cctype>

#include "patch/kolor.h"
#include "patch/zastepcz.h"
#include "screens.h"
#include "xb/con/console.h"
#include "xb/function.h"

namespace suite {

namespace con = xb::con;

namespace {

// The letter a line is found by: its first character that is not a blank, ASCII letters
// without regard to case.
int first_letter(const std::string& line) {
    size_t p = line.find_first_not_of(' ');
    if (p == std::string::npos) return -1;
    int c = static_cast<unsigned char>(line[p]);
    return c < 128 ? std::tolower(c) : c;
}

}  // namespace

int menu(const std::vector<std::string>& items, int row, int col, int def,
         const std::string& key_function, const std::string& title) {
    const int n = int(items.size());
    if (n == 0) return 0;
    ScreenDevice device;
    std::vector<std::string> shown;
    std::string heading = patch::display_text(patch::trim(title));
    int width = int(heading.size()) + 2;
    for (const auto& it : items) {
        shown.push_back(patch::display_text(it));
        width = std::max(width, int(shown.back().size()));
    }
    width = std::clamp(width, 1, con::max_col() - 1);
    const int height = n + 2;
    if (row <= 0) row = std::max(0, (con::max_row() + 1 - height) / 2);
    if (col <= 0) col = std::max(0, (con::max_col() + 1 - (width + 2)) / 2);
    row = std::clamp(row, 0, std::max(0, con::max_row() - height));
    col = std::clamp(col, 0, std::max(0, con::max_col() - width - 2));
    const int rows_shown = std::min(n, con::max_row() - row - 1);

    int cur_row = con::row(), cur_col = con::col();
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(36);
    std::string ekr = patch::ROZWIN(-2, row, col, row + rows_shown + 1, col + width + 1, title, 36);
    const std::string normal = patch::K_NORM(0, 36), high = patch::K_SET_KOLOR(0, 36, 3);
    const bool udf = !key_function.empty();

    int cur = def >= 1 && def <= n ? def : 1;
    int first = 1;  // the line shown at the top of the window
    auto draw = [&] {
        if (cur < first) first = cur;
        if (cur >= first + rows_shown) first = cur - rows_shown + 1;
        for (int r = 0; r < rows_shown; ++r) {
            int i = first + r;
            std::string s = shown[size_t(i - 1)];
            s.resize(size_t(width), ' ');
            put_at(row + 1 + r, col + 1, s, i == cur ? high : normal);
        }
        con::refresh();
    };
    auto search = [&](int key) {
        int want = key < 128 ? std::tolower(key) : key;
        for (int step = 1; step <= n; ++step) {
            int i = (cur - 1 + step) % n + 1;
            if (first_letter(shown[size_t(i - 1)]) == want) {
                cur = i;
                return;
            }
        }
    };
    // The key function's answer; true when the menu ends (result set).
    int result = 0;
    auto ask = [&](int mode) {
        int ans = int(xb::call(key_function, {xb::Value(mode), xb::Value(cur)}).as_int(2));
        if (ans == 0) return true;
        if (ans == 1) {
            result = cur;
            return true;
        }
        if (ans == 3) search(con::last_key());
        return false;
    };

    bool report = true, hit_top = false, hit_bottom = false;
    for (;;) {
        draw();
        if (udf && report) {
            report = false;
            int mode = hit_top ? 1 : hit_bottom ? 2 : con::next_key() == 0 ? 0 : -1;
            hit_top = hit_bottom = false;
            if (mode >= 0) {
                if (ask(mode)) break;
                continue;
            }
        }
        int key = con::inkey(0);
        report = true;
        if (key == 0 || con::run_key_binding(key)) continue;
        bool moved = true;
        switch (key) {
            case con::K_UP:
                if (cur > 1) --cur;
                else if (udf) hit_top = true;
                else cur = n;
                break;
            case con::K_DOWN:
                if (cur < n) ++cur;
                else if (udf) hit_bottom = true;
                else cur = 1;
                break;
            case con::K_HOME:
            case con::K_PGUP:
            case con::K_CTRL_PGUP: cur = 1; break;
            case con::K_END:
            case con::K_PGDN:
            case con::K_CTRL_PGDN: cur = n; break;
            default: moved = false; break;
        }
        if (moved) continue;
        if (udf) {
            report = false;  // the key function hears this key now
            if (ask(3)) break;
            continue;
        }
        if (key == con::K_ENTER) {
            result = cur;
            break;
        }
        if (key == con::K_ESC) break;
        if (key >= 32 && key <= 255) search(key);
    }
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    con::set_pos(cur_row, cur_col);
    con::set_cursor(shape);
    return result;
}

namespace {

std::vector<std::string> texts_of(const xb::Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& e : v.arr()->items) out.push_back(e.is_text() ? e.text() : std::string());
    return out;
}

std::string text_of(const xb::Value& v) { return v.is_text() ? v.text() : std::string(); }

// MENU(items, row, column, default line, five further arguments, key function, title): the
// further arguments (enabled flags, colours among them) are accepted and not used.
xb::Value MENU(xb::Args& a) {
    return xb::Value(menu(texts_of(a[0]), patch::opt_int(a[1]).value_or(0), patch::opt_int(a[2]).value_or(0),
                          patch::opt_int(a[3]).value_or(1), patch::trim(text_of(a[9])), text_of(a[10])));
}

const xb::Registrar reg{{{"MENU", MENU}}};

}  // namespace
}  // namespace suite

// FEKRAN, FORMATKA and MFKONIEC: the suite's main screen with the module's menu, and the
// boundary every menu entry runs in.
#include "fekran.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/expr.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/path.h"
#include "xb/workarea.h"
#include "xzovant.h"

namespace suite {

namespace con = xb::con;

namespace {

// The module whose main screen is up (FORMATKA's title).
std::string& current_module() {
    // A function-local static keeps the module name for the whole run; main_screen sets it before
    // the form is drawn, so draw_form shows the module that FEKRAN was given, including when it is
    // called through FORMATKA from the form block.
    static std::string m;
    return m;
}

constexpr const char* kMainHelp = "Enter-wybo`r  Strzal`ki-przejs`cie  Esc,F10-koniec pracy";
constexpr const char* kLeaveQuestion = "Czy zakon`czyc` prace` z programem?";

// Each byte is passed to toupper as unsigned char, so bytes above 127 are valid arguments rather
// than negative values.
std::string upper_ascii(std::string_view s) {
    std::string r(s);
    for (auto& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Blanks, tabs and line ends off both sides.
std::string trim_ws(std::string_view s) {
    // For example, "  abc \r" becomes "abc", and a line of blanks only becomes empty; removing
    // "\r" lets menu files with CR LF line ends parse like files with LF alone.
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

// These are the identifier rules that called_functions uses: a name starts with a letter or
// underscore and continues with letters, digits or underscores.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The work areas in use, by number and the serial of the table open there.  Areas above
// kAreasWatched are not watched (the suite's programs use far fewer).
constexpr int kAreasWatched = 255;
// The area number is paired with the serial of its table, so closing a table in an area and
// opening another one there during an entry gives an unequal pair, and that table counts as the
// entry's own.
struct OpenArea {
    int number;
    uint64_t serial;
    bool operator==(const OpenArea&) const = default;
};
std::vector<OpenArea> open_areas() {
    std::vector<OpenArea> v;
    for (int n = 1; n <= kAreasWatched; ++n) {
        xb::WorkArea& a = xb::area_at(n);
        if (a.used()) v.push_back({n, a.serial()});
    }
    return v;
}

// What an entry may leave changed, taken before it runs and put back after it.
class EntryBoundary {
public:
    // Every state is captured together when run_entry builds the boundary, just before the entry's
    // expression is compiled and run.
    EntryBoundary()
        : screen_(con::save_screen()),
          row_(con::row()),
          col_(con::col()),
          shape_(con::set_cursor()),
          colours_(patch::K_SET_ZESTAW(0)),
          keys_(con::save_keys()),
          status_(save_status()),
          disp_(con::disp_count()),
          printer_device_(con::device_is_printer()),
          area_(xb::current_area_number()),
          areas_(open_areas()) {}

    // After a failure: the tables the entry opened are closed, every lock is released.
    void clean_up_tables() {
        // An area is left alone only when both its number and its serial match the snapshot; every
        // other used area is closed.
        for (int n = 1; n <= kAreasWatched; ++n) {
            xb::WorkArea& a = xb::area_at(n);
            if (!a.used()) continue;
            OpenArea now{n, a.serial()};
            if (std::find(areas_.begin(), areas_.end(), now) != areas_.end()) continue;
            // Close failures are swallowed so that one bad table neither stops the remaining
            // closes nor skips the restore that run_entry calls next.
            try {
                a.close();
            } catch (const std::exception&) {
                // A table that cannot be closed cleanly is left to the next close.
            }
        }
        try {
            // This releases locks in all areas, including tables that were already open before the
            // entry ran.
            xb::unlock_all_areas();
        } catch (const std::exception&) {
        }
    }

    void restore() {
        while (con::disp_count() > disp_) con::disp_end();
        con::set_device_printer(printer_device_);
        con::restore_keys(keys_);
        patch::K_SET_ZESTAW(colours_);
        restore_status(status_);
        // The whole screen is put back after the colours and status, so that the saved picture,
        // and not a redraw, is what shows.
        con::rest_screen(0, 0, con::max_row(), con::max_col(), screen_);
        con::set_pos(row_, col_);
        con::set_cursor(shape_);
        try {
            // A failure to reselect the saved area is ignored, so the cursor and screen stay
            // restored whatever happens here.
            xb::select_area(area_);
        } catch (const std::exception&) {
        }
    }

private:
    std::string screen_;
    int row_, col_, shape_;
    patch::ColorState colours_;
    con::KeyBindings keys_;
    StatusState status_;
    // This is the display-batch depth at the snapshot, which restore unwinds back to.
    int disp_;
    bool printer_device_;
    int area_;
    std::vector<OpenArea> areas_;
};

std::string today_text() {
    int y, m, d;
    xb::jd_to_ymd(xb::today_jd(), y, m, d);
    char buf[16];
    // The date is printed as two-digit day, two-digit month and four-digit year, separated by
    // dots; that is 10 characters plus the terminator, well inside the 16-byte buffer.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    return buf;
}

// This is true only when every function the expression calls is registered. It is used to dim
// entries that cannot run; run_entry repeats the check and refuses such entries with a message.
bool entry_available(const MenuEntry& e) {
    for (const auto& name : called_functions(e.expression))
        if (!xb::function_exists(name)) return false;
    return true;
}

// ---- the menu bar and its pull-downs ---------------------------------------------------------------

constexpr int kBarRow = 1;

struct BarLayout {
    std::vector<int> col;
    std::vector<std::string> text;  // display text, cut to fit
};

BarLayout layout_bar(const Menu& menu) {
    BarLayout l;
    int count = int(menu.bar.size());
    if (count == 0) return l;
    int width = con::max_col() + 1;
    // Each label gets an even share of the line less three columns, but never less than 3. With 80
    // columns and 4 items, room = 79/4 − 3 = 16, so "Parametry programu" (18 characters) is cut to
    // 16 and the next item starts at 1 + 16 + 3 = 20.
    int room = std::max(3, (width - 1) / count - 3);
    int c = 1;
    for (const auto& item : menu.bar) {
        std::string t = patch::display_text(patch::trim(item.label));
        if (int(t.size()) > room) t.resize(size_t(room));
        l.col.push_back(c);
        l.text.push_back(" " + t + " ");
        c += int(t.size()) + 3;
    }
    return l;
}

void draw_bar(const Menu& menu, const BarLayout& l, int sel) {
    con::disp_begin();
    std::string normal = patch::K_SET_KOLOR(0, 36, 7);
    put_at(kBarRow, 0, std::string(size_t(con::max_col() + 1), ' '), normal);
    for (size_t i = 0; i < l.col.size(); ++i) {
        const MenuBarItem& item = menu.bar[i];
        // Group items are never dimmed; a single-entry item is dimmed when its expression calls an
        // unregistered function.
        bool available = item.group || entry_available(item.entries.front());
        std::string colour = int(i) == sel ? patch::K_SET_KOLOR(0, 36, 3)
                             : available   ? normal
                                           : patch::K_SET_KOLOR(0, 36, 1);
        put_at(kBarRow, l.col[i], l.text[i], colour);
    }
    con::disp_end();
}

// The next item whose label starts with a letter, after `from` (wrapping); -1 when none.
template <class Labels>
int find_by_letter(const Labels& labels, int from, int key) {
    // The search begins after `from` and wraps around, so pressing one letter repeatedly cycles
    // through the items that begin with it. With n = 4 and from = 2, it checks 3, 0, 1 and then 2
    // last. Keys outside 32..255 match nothing.
    int n = int(labels.size());
    if (key < 32 || key > 255 || n == 0) return -1;
    char want = char(std::tolower(key));
    for (int step = 1; step <= n; ++step) {
        int i = (from + step) % n;
        std::string t = patch::trim(patch::display_text(labels[size_t(i)]));
        if (!t.empty() && char(std::tolower(static_cast<unsigned char>(t[0]))) == want) return i;
    }
    return -1;
}

// Closed means Esc was pressed; Left and Right ask menu_loop to move to the neighbouring bar item;
// Leave ends the whole menu.
enum class PullDownEnd { Closed, Left, Right, Leave };

bool is_leave_key(int k) { return k == con::K_F10 || k == con::alt_key('X'); }

// `item` is read as the starting highlight and written back as the last one, so the position
// survives running entries while the pull-down stays open.
PullDownEnd pull_down(const MenuBarItem& group, int bar_col, int& item) {
    ScreenDevice device;
    const auto& entries = group.entries;
    int n = int(entries.size());
    std::vector<std::string> labels;
    size_t w = 10;
    for (const auto& e : entries) {
        labels.push_back(e.label);
        w = std::max(w, patch::display_text(patch::trim(e.label)).size());
    }
    int max_width = con::max_col() + 1 - 4;
    // The label width is at least 10, plus a frame and a blank on each side; for example, a
    // longest label of 20 gives a box 24 columns wide.
    int width = std::min(int(w), max_width) + 4;  // frame and a blank on each side
    // At least one row is shown, so an empty group still has room for its placeholder. Longer
    // groups scroll inside at most max_row − 5 rows.
    int shown = std::clamp(n, 1, con::max_row() - 5);
    int top = kBarRow + 1, bottom = top + shown + 1;
    // The box is pushed left so that it stays on screen: with 80 columns, width 24 and a bar
    // column of 70, left becomes 56.
    int left = std::clamp(bar_col, 0, con::max_col() + 1 - width), right = left + width - 1;
    std::string box = patch::ROZWIN(1, top, left, bottom, right, "", 36);

    std::string normal = patch::K_SET_KOLOR(0, 36, 7), dim = patch::K_SET_KOLOR(0, 36, 1),
                hi = patch::K_SET_KOLOR(0, 36, 3);
    // An empty group clamps the highlight to 0.
    item = std::clamp(item, 0, std::max(n - 1, 0));
    int first = 0;
    PullDownEnd end = PullDownEnd::Closed;
    for (;;) {
        if (item < first) first = item;
        // The scroll window follows the highlight; for example, with 5 shown rows, item 7 and
        // first 0, first becomes 3.
        if (item >= first + shown) first = item - shown + 1;
        con::disp_begin();
        for (int r = 0; r < shown; ++r) {
            int i = first + r;
            std::string t = i < n ? " " + patch::display_text(patch::trim(entries[size_t(i)].label)) : "";
            // Each row is padded or cut to the inside width, so a shorter label overwrites the
            // whole row.
            t.resize(size_t(width - 2), ' ');
            std::string colour = i == item ? hi : (i < n && entry_available(entries[size_t(i)])) ? normal : dim;
            put_at(top + 1 + r, left + 1, t, colour);
        }
        if (n == 0) put_at(top + 1, left + 1, patch::display_text(" (brak pozycji)"), dim);
        con::disp_end();

        int k = con::inkey(0);
        if (k == con::K_ESC) break;
        if (k == con::K_LEFT) {
            end = PullDownEnd::Left;
            break;
        }
        if (k == con::K_RIGHT) {
            end = PullDownEnd::Right;
            break;
        }
        if (is_leave_key(k)) {
            end = PullDownEnd::Leave;
            break;
        }
        // In an empty group only Esc, Left, Right and the leave keys act.
        if (n == 0) continue;
        switch (k) {
            // Up and Down wrap around at the ends of the list.
            case con::K_UP: item = item > 0 ? item - 1 : n - 1; break;
            case con::K_DOWN: item = item < n - 1 ? item + 1 : 0; break;
            case con::K_HOME:
            case con::K_PGUP: item = 0; break;
            case con::K_END:
            case con::K_PGDN: item = n - 1; break;
            case con::K_ENTER:
                // The entry's screens are drawn over the bar and the desktop alone: the pull-down
                // is put away while it runs (its lines would show between the entry's windows)
                // and drawn again after it.
                patch::ZWIN(box);
                run_entry(entries[size_t(item)]);
                box = patch::ROZWIN(1, top, left, bottom, right, "", 36);
                break;
            default: {
                int i = find_by_letter(labels, item, k);
                if (i >= 0) item = i;
            }
        }
    }
    // The box is removed on every way out, so menu_loop redraws only the bar.
    patch::ZWIN(box);
    return end;
}

// Only Esc asks for confirmation; F10 and Alt-X leave at once (see is_leave_key).
bool confirm_leave() {
    ScreenDevice device;
    return patch::DECYZJA(true, kLeaveQuestion);
}

void report_menu_problems(const std::string& file, bool found, const Menu& menu) {
    if (!found) {
        FileInMessage f = file_in_message(file);
        message_window(xb::Value::array({xb::Value("Brak pliku menu:"), xb::Value(f.name), xb::Value(f.folder)}));
        return;
    }
    if (menu.bad_lines.empty()) return;
    std::string numbers;
    // At most 12 line numbers are listed; for example, 14 bad lines give the first 12 followed by
    // ", ...".
    for (size_t i = 0; i < menu.bad_lines.size() && i < 12; ++i)
        numbers += (i ? ", " : "") + std::to_string(menu.bad_lines[i]);
    if (menu.bad_lines.size() > 12) numbers += ", ...";
    FileInMessage f = file_in_message(file);
    message_window(xb::Value::array({xb::Value("Pominie`to bl`e`dne wiersze pliku menu:"),
                                     xb::Value(f.name), xb::Value(numbers), xb::Value(f.folder)}));
}

}  // namespace

// ---- the menu file -------------------------------------------------------------------------------

Menu parse_menu(std::string_view text) {
    Menu menu;
    // `group` is −1 until the first bracket line. `number` counts every physical line, including
    // blank and comment lines, so bad_lines match the file's own numbering.
    int group = -1;
    int number = 0;
    size_t start = 0;
    // Using `<=` lets a final line without a newline be read; text that ends in a newline yields
    // one extra empty line, which is then skipped.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view raw = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++number;
        std::string line = trim_ws(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            std::string label = trim_ws(line.substr(1, line.size() - 2));
            // A line such as "[]" or "[  ]" is reported as bad rather than creating an unnamed
            // group.
            if (label.empty()) {
                menu.bad_lines.push_back(number);
                continue;
            }
            menu.bar.push_back({label, true, {}});
            group = int(menu.bar.size()) - 1;
            continue;
        }
        // The line is split at the first '|', so an expression may itself contain '|'. For
        // example, "Rejestr PPK|PPK(1)" gives label "Rejestr PPK" and expression "PPK(1)"; a line
        // with no '|' is bad.
        size_t bar = line.find('|');
        std::string label = bar == std::string::npos ? "" : trim_ws(line.substr(0, bar));
        std::string expr = bar == std::string::npos ? "" : trim_ws(line.substr(bar + 1));
        if (label.empty() || expr.empty()) {
            menu.bad_lines.push_back(number);
            continue;
        }
        // Once a group has started, every later entry belongs to the last group up to the end of
        // the file; entries before any group become bar items of their own with the same label.
        if (group >= 0)
            menu.bar[size_t(group)].entries.push_back({label, expr});
        else
            menu.bar.push_back({label, false, {{label, expr}}});
    }
    return menu;
}

std::string menu_file(std::string_view module) {
    const xb::Value* inst = xb::find_var("_path_inst");
    std::string dir = inst && inst->is_text() ? patch::trim(inst->text()) : std::string();
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    // For example, _path_inst "inst" and module " ppk" give "inst\MENU\PPK.MNU"; when _path_inst
    // is unset or not text, the result is "MENU\PPK.MNU".
    return dir + "MENU\\" + upper_ascii(patch::trim(module)) + ".MNU";
}

std::vector<std::string> called_functions(std::string_view s) {
    std::vector<std::string> names;
    size_t i = 0;
    char prev = 0;  // the last character that is not a blank, before the current token
    while (i < s.size()) {
        char c = s[i];
        // Quoted text is skipped whole, so a name inside a string literal is never reported; an
        // unclosed quote ends the scan.
        if (c == '"' || c == '\'') {
            size_t end = s.find(c, i + 1);
            i = end == std::string_view::npos ? s.size() : end + 1;
            prev = c;
            continue;
        }
        // For example, `PPK(1) + o:Run() + LEN ("a(b")` yields PPK and LEN: Run follows ':' and
        // the quoted text is skipped. Blanks between a name and "(" are allowed.
        if (ident_start(c)) {
            size_t j = i;
            while (j < s.size() && ident_char(s[j])) ++j;
            size_t k = j;
            while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
            // A name before "(" is a call, unless it is a method (after ":").
            if (k < s.size() && s[k] == '(' && prev != ':') {
                std::string name = upper_ascii(s.substr(i, j - i));
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
            prev = s[j - 1];
            i = j;
            continue;
        }
        // A number is consumed together with any letters and dots attached to it, so the letters
        // after a digit are never read as a name.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < s.size() && (ident_char(s[i]) || s[i] == '.')) ++i;
            prev = '0';
            continue;
        }
        if (c != ' ' && c != '\t') prev = c;
        ++i;
    }
    return names;
}

// ---- running an entry ------------------------------------------------------------------------------

bool run_entry(const MenuEntry& entry) {
    // The check runs before the boundary is built, so a refused entry changes nothing but shows
    // its message.
    for (const auto& name : called_functions(entry.expression)) {
        if (!xb::function_exists(name)) {
            message_window(xb::Value("Funkcja " + name + "() nie jest jeszcze doste`pna"));
            return false;
        }
    }
    EntryBoundary boundary;
    std::string failure;
    try {
        xb::Frame frame;  // what the entry assigns without declaring it is its own
        xb::Expr::compile(entry.expression)->eval();
    } catch (const con::KeysExhausted&) {
        throw;
    } catch (const std::exception& e) {
        failure = e.what();
        // An exception with an empty message is recorded as "?" so that an empty `failure` always
        // means success.
        if (failure.empty()) failure = "?";
    }
    if (failure.empty()) {
        // On success, tables the entry opened stay open; only the screen and its related state
        // come back.
        boundary.restore();
        return true;
    }
    // Tables are closed before restore reselects the saved area.
    boundary.clean_up_tables();
    boundary.restore();
    message_lines({patch::display_text("Bl`a`d w czasie wykonywania operacji:"),
                   patch::display_text(patch::trim(entry.label)), failure,
                   patch::display_text("Operacja zostal`a przerwana.")});
    return false;
}

// ---- the main screen -------------------------------------------------------------------------------

namespace {

void draw_form() {
    ScreenDevice device;
    patch::K_CLEAR(0, 32);
    std::string colour = patch::K_SET_KOLOR(0, 34, 7);
    int width = con::max_col() + 1;
    std::string title = " " + patch::display_text("System Korvina - program ") +
                        upper_ascii(current_module());
    std::string date = today_text() + " ";
    std::string line = title;
    // The title is padded or cut so that the date ends at the right edge; at 80 columns the
    // 11-character date leaves 69 columns for the title.
    line.resize(size_t(std::max(0, width - int(date.size()))), ' ');
    line += date;
    line.resize(size_t(width), ' ');
    put_at(0, 0, line, colour);
    std::string status = patch::display_text(current_status());
    status.resize(size_t(width), ' ');
    put_at(con::max_row(), 0, status, colour);
}

}  // namespace

namespace {

// The menu loop on a drawn main screen; returns when the user leaves.
void menu_loop(const Menu& menu) {
    BarLayout l = layout_bar(menu);
    int count = int(menu.bar.size());
    int sel = 0, item = 0;
    // `open` asks the next pass to open the selected item's pull-down; it is set only by Enter or
    // Down on a group.
    bool open = false;
    for (;;) {
        draw_bar(menu, l, sel);
        if (open && count > 0 && menu.bar[size_t(sel)].group) {
            PullDownEnd end = pull_down(menu.bar[size_t(sel)], l.col[size_t(sel)], item);
            if (end == PullDownEnd::Leave) break;
            if (end == PullDownEnd::Closed) {
                open = false;
                continue;
            }
            sel = end == PullDownEnd::Left ? (sel + count - 1) % count : (sel + 1) % count;
            item = 0;
            continue;
        }
        open = false;
        int k = con::inkey(0);
        if (is_leave_key(k)) break;
        if (k == con::K_ESC) {
            if (confirm_leave()) break;
            continue;
        }
        // With an empty bar, only Esc and the leave keys act.
        if (count == 0) continue;
        switch (k) {
            case con::K_LEFT: sel = (sel + count - 1) % count; break;
            case con::K_RIGHT: sel = (sel + 1) % count; break;
            case con::K_HOME: sel = 0; break;
            case con::K_END: sel = count - 1; break;
            case con::K_ENTER:
            case con::K_DOWN:
                if (menu.bar[size_t(sel)].group) {
                    open = true;
                    item = 0;
                } else {
                    // A single-entry bar item runs at once, without a pull-down.
                    run_entry(menu.bar[size_t(sel)].entries.front());
                }
                break;
            default: {
                std::vector<std::string> labels;
                for (const auto& b : menu.bar) labels.push_back(b.label);
                int i = find_by_letter(labels, sel, k);
                if (i >= 0) sel = i;
            }
        }
    }
}

// The main screen: the status line's key help, the form (the block, or FORMATKA's drawing),
// then `before_menu` (messages about the menu file) and the menu loop.
template <class F>
void main_screen(std::string_view module, const Menu& menu, const xb::Value& form_block, F before_menu) {
    // The module is stored before the form is drawn, so a FORMATKA call inside the block sees it.
    current_module() = patch::trim(module);
    StatusState outer = save_status();
    show_status(kMainHelp);
    // The cursor shape in force before is kept and put back after the loop, together with the
    // outer status line.
    int shape = con::set_cursor(0);
    if (form_block.is_block())
        xb::eval_block(form_block);
    else
        draw_form();
    // This runs after the form, so messages about the menu file appear over the drawn main screen.
    before_menu();
    menu_loop(menu);
    restore_status(outer);
    con::set_cursor(shape);
}

}  // namespace

void run_main_screen(std::string_view module, const Menu& menu, const xb::Value& form_block) {
    // Callers that build a menu in code get no message about a menu file.
    main_screen(module, menu, form_block, [] {});
}

namespace {

// FEKRAN(module, block): the main screen of the module until the user leaves.  The block draws
// the screen's form (it calls FORMATKA).
xb::Value FEKRAN(xb::Args& a) {
    std::string module = a[0].as_text("viadur");
    std::string file = menu_file(module);
    std::ifstream in(xb::host_path(file), std::ios::binary);
    Menu menu;
    // A missing file leaves the menu empty; the user still gets the main screen, the message and a
    // bar on which only Esc, F10 and Alt-X act.
    bool found = bool(in);
    if (found) {
        std::ostringstream text;
        text << in.rdbuf();
        menu = parse_menu(text.str());
    }
    // A message about the menu file stands over the drawn main screen.
    main_screen(module, menu, a[1], [&] { report_menu_problems(file, found, menu); });
    return {};
}

// FORMATKA(): the main screen's form: the desktop, the title line, the status line.
xb::Value FORMATKA(xb::Args&) {
    draw_form();
    return {};
}

// MFKONIEC(): closes the main screen: default colours, a blank screen, the cursor at the top
// left in its normal shape.
xb::Value MFKONIEC(xb::Args&) {
    // The status line goes back to a default-constructed state, not to the one saved before
    // FEKRAN.
    restore_status(StatusState{});
    con::set_color("");
    con::cls();
    con::set_pos(0, 0);
    con::set_cursor(1);
    return {};
}

// Menu entries can run these three names only because they are registered here; run_entry and
// entry_available look names up among the registered functions.
const xb::Registrar reg{{
    {"FEKRAN", FEKRAN},
    {"FORMATKA", FORMATKA},
    {"MFKONIEC", MFKONIEC},
}};

}  // namespace
}  // namespace suite

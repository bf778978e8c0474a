// Windows, messages, the status line, capitalisation, arrow characters, the month picker and
// the screen object of the common library, on the updater's screen kit.
#include "screens.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "months.h"
#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "xb/codepage.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xzovant.h"

namespace suite {

namespace con = xb::con;

namespace {

// The lines of a message as display texts: a text is one line, an array gives one line per
// element (other values become empty lines).
std::vector<std::string> display_lines(const xb::Value& v) {
    std::vector<std::string> lines;
    if (v.is_array()) {
        for (const auto& item : v.arr()->items)
            lines.push_back(item.is_text() ? patch::display_text(item.text()) : std::string());
    } else if (v.is_text()) {
        lines.push_back(patch::display_text(v.text()));
    }
    return lines;
}

xb::Value lines_value(const std::vector<std::string>& lines) {
    std::vector<xb::Value> items;
    for (const auto& l : lines) items.emplace_back(l);
    return xb::Value::array(std::move(items));
}

// The widest line a message window shows: the screen's width less the frame, the margins and a
// column on each side (74 on an 80-column screen).
int message_width() { return std::max(10, con::max_col() + 1 - 6); }

// A message window at a given top-left corner (0: centred in that direction; kept on the
// screen): the layout of the kit's message window, a title row, a blank row, the lines, the
// bottom frame.  A line wider than the screen allows is wrapped over as many lines as it needs.
// A note (`titled` false) has a plain frame in place of the title row: it stays open under the
// messages of the work it announces, and a second "Uwaga !" would show above each of them.
std::string positioned_message(std::vector<std::string> lines, int row, int col, bool wait,
                               bool titled = true) {
    if (lines.empty()) lines.emplace_back();
    lines = patch::wrap_lines(lines, message_width());
    int w = 0;
    for (const auto& l : lines) w = std::max(w, int(l.size()));
    int max_lines = con::max_row() - 2;
    if (int(lines.size()) > max_lines) lines.resize(size_t(max_lines));
    int n = int(lines.size());
    int height = n + 3, width = w + 4;
    // 0 centres in that direction.
    if (row <= 0) row = (con::max_row() + 1 - height) / 2;
    if (col <= 0) col = (con::max_col() + 1 - width) / 2;
    row = std::clamp(row, 0, con::max_row() + 1 - height);
    col = std::clamp(col, 0, std::max(0, con::max_col() + 1 - width));

    int cur_row = con::row(), cur_col = con::col();
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(38);
    patch::K_NORM();
    std::string ekr = titled ? patch::ROZWIN(2, row, col, row + height - 1, col + width - 1, "Uwaga !")
                             : patch::ROZWIN(1, row, col, row + height - 1, col + width - 1);
    for (int i = 0; i < n; ++i) {
        const std::string& s = lines[size_t(i)];
        put_at(row + 2 + i, col + 2 + (w - int(s.size())) / 2, s);
    }
    if (wait) {
        con::inkey(0);
        patch::ZWIN(ekr);
    }
    patch::K_SET_ZESTAW(colours);
    con::set_pos(cur_row, cur_col);
    con::set_cursor(shape);
    return ekr;
}

std::string show_message(const xb::Value& v, int row, int col, bool wait) {
    ScreenDevice screen;
    // A message with a line longer than the kit's window holds is wrapped, never cut.
    bool wide = false;
    for (const auto& l : display_lines(v)) wide = wide || l.size() > 74;
    if (row <= 0 && col <= 0 && !wide) {
        // The kit's message window; it works on a copy of the lines.
        xb::Value shown = v.is_array() ? lines_value(display_lines(v))
                          : v.is_text() ? xb::Value(patch::display_text(v.text()))
                                        : v;
        return patch::KOM(shown, 38, wait);
    }
    return positioned_message(display_lines(v), row, col, wait);
}

// ---- the status line state -----------------------------------------------------------------------

struct StatusLine {
    std::string current;
    std::vector<std::string> previous;  // the most recent last
};
StatusLine& status() {
    static StatusLine s;
    return s;
}
constexpr size_t kStatusDepth = 64;

void draw_status(const std::string& text) {
    int r = con::max_row();
    std::string shown = patch::display_text(text);
    shown.resize(size_t(con::max_col() + 1), ' ');
    put_at(r, 0, shown, patch::K_SET_KOLOR(0, 34, 7));
}

}  // namespace

ScreenDevice::ScreenDevice() : printer_(con::set_device_printer(false)) {}
ScreenDevice::~ScreenDevice() { con::set_device_printer(printer_); }

void put_at(int row, int col, std::string_view bytes, std::string_view colour) {
    con::Attr a = con::color_attr();
    if (!colour.empty()) a = con::pick_pair(colour, con::CLR_STANDARD, a);
    con::put_text(row, col, bytes, a);
    con::refresh();
}

std::string open_window(double kind, int top, int left, int bottom, int right, const xb::Value& title,
                        std::optional<int> colour_set) {
    std::string t = title.is_text() ? title.text() : std::string();
    ScreenDevice screen;
    return patch::ROZWIN(kind, top, left, bottom, right, t, colour_set);
}

void message_window(const xb::Value& text_or_lines, int row, int col) {
    show_message(text_or_lines, row, col, true);
}

std::string note_window(const xb::Value& text_or_lines, int row, int col) {
    return positioned_message(display_lines(text_or_lines), row, col, false, false);
}

void message_lines(const std::vector<std::string>& lines) { patch::KOM(lines_value(lines), 38, true); }

// ---- status line -------------------------------------------------------------------------------------

std::string status_message(int number) {
    switch (number) {
        case 1: return "Esc-wyjs`cie";
        case 2: return "Enter-wybo`r  Esc-rezygnacja";
        case 3: return "F10-zapis  Esc-rezygnacja";
        case 5: return "Strzal`ki-wybo`r pola  Enter-zatwierdzenie  F10-zapis  Esc-rezygnacja";
        case 34: return "Enter-wybo`r  Esc-rezygnacja";
        case 38: return "Spacja-zmiana  Enter,strzal`ki-naste`pna opcja  F10-zapis  Esc-rezygnacja";
        case 44: return "Strzal`ki,PgUp,PgDn-przegla`danie  Esc-wyjs`cie";
        case 45: return "Strzal`ki,PgUp,PgDn-przegla`danie  Esc-wyjs`cie";
        case 308: return "Enter-naste`pne pole  Ctrl+W-zatwierdzenie  Esc-rezygnacja";
        case 309: return "Enter-edycja  F3-status  F4-nazwisko  Ctrl+F2-kasowanie  F9-urlop  Esc-wyjs`cie";
        case 310: return "Ins-dopisanie  F4-nazwa  Del-usunie`cie  Enter-poprawa  Esc-wyjs`cie";
        case 312: return "Ins-dodanie danych  Del-usunie`cie  Enter-zmiana numeru  Esc-wyjs`cie";
        case 313: return "Ins-zaznaczenie  Enter-wybo`r  Esc-wyjs`cie";
        case 320: return "Enter-wpisanie  Del-kasowanie kodu  Ctrl+W-zapis  Esc-rezygnacja";
        case 319: return "Enter-wybo`r  Esc-wyjs`cie";
        default: return "";
    }
}

std::string show_status(std::string_view text) {
    StatusLine& s = status();
    std::string before = s.current;
    s.previous.push_back(s.current);
    if (s.previous.size() > kStatusDepth) s.previous.erase(s.previous.begin());
    s.current = std::string(text);
    draw_status(s.current);
    return before;
}

void restore_status() {
    StatusLine& s = status();
    if (s.previous.empty()) {
        s.current.clear();
    } else {
        s.current = s.previous.back();
        s.previous.pop_back();
    }
    draw_status(s.current);
}

const std::string& current_status() { return status().current; }

StatusState save_status() { return {status().current, status().previous}; }

void restore_status(const StatusState& st) {
    status().current = st.current;
    status().previous = st.previous;
    draw_status(st.current);
}

// ---- texts ---------------------------------------------------------------------------------------------

std::string capitalised(std::string_view text) {
    xb::cp::CodePage cp = coding(data_coding_number());
    std::string s = xb::cp::lower(text, cp);
    if (!s.empty()) s[0] = char(xb::cp::upper(static_cast<unsigned char>(s[0]), cp));
    return s;
}

// ---- month picker --------------------------------------------------------------------------------------

int first_pickable_month() { return month_value(1900, 1); }
int last_pickable_month() { return month_value(2399, 12); }

namespace {

// The month of the working date (qyr_data; today while the suite has set none).
int working_month() {
    const xb::Value* d = xb::find_var("qyr_data");
    return month_value_of_date(d && d->is_date() && d->jd() != 0 ? d->jd() : xb::today_jd());
}

// The picker of both forms: `value` is a month value; with `relative_to` (a month value) the
// distance from it is shown beside the month.
bool run_month_picker(int row, int col, int& value, bool framed, std::optional<int> relative_to) {
    ScreenDevice device;
    int v = value;
    // 0 is what a caller's month variable holds before any choice (12.2399 would be no choice
    // of a clerk's), as is a number outside the range: the picker opens at the working month.
    if (v == 0 || v < last_pickable_month() || v > first_pickable_month()) v = working_month();

    int cur_row = con::row(), cur_col = con::col();
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(38);
    patch::K_NORM();

    // The frame and " < mm.yyyy > ", and " -12 " for a relative month.
    const int kWidth = relative_to ? 18 : 13;
    if (col <= 0) {  // no column: centred, in its window
        framed = true;
        col = (con::max_col() + 1 - kWidth) / 2;
    }
    std::string saved;
    int vrow, vcol;
    if (framed) {
        int top = std::clamp(row, 0, con::max_row() - 2);
        int left = std::clamp(col, 0, con::max_col() - kWidth + 1);
        saved = patch::ROZWIN(-1, top, left, top + 2, left + kWidth - 1, "Miesia`c", 38);
        vrow = top + 1;
        vcol = left + 1;
    } else {
        vrow = std::clamp(row, 0, con::max_row());
        vcol = std::clamp(col, 0, con::max_col() - (kWidth - 2) + 1);
        saved = con::save_screen(vrow, vcol, vrow, vcol + kWidth - 3);
    }
    std::string hi = patch::K_BOLD(0, 38);

    bool accepted = false;
    for (;;) {
        int y, m;
        month_of(v, y, m);
        char buf[32];
        if (relative_to)
            std::snprintf(buf, sizeof buf, "\x18 %02d.%04d \x19 %+4d", m, y, v - *relative_to);
        else
            std::snprintf(buf, sizeof buf, "\x18 %02d.%04d \x19", m, y);
        put_at(vrow, vcol, buf, hi);
        int k = con::inkey(0);
        if (k == con::K_ENTER) {
            accepted = true;
            break;
        }
        if (k == con::K_ESC) break;
        switch (k) {
            case con::K_UP:
            case '+': v -= 1; break;
            case con::K_DOWN:
            case '-': v += 1; break;
            case con::K_PGUP: v -= 12; break;
            case con::K_PGDN: v += 12; break;
            default: break;
        }
        v = std::clamp(v, last_pickable_month(), first_pickable_month());
    }

    if (framed)
        patch::ZWIN(saved);
    else
        con::rest_screen(vrow, vcol, vrow, vcol + kWidth - 3, saved);
    patch::K_SET_ZESTAW(colours);
    con::set_pos(cur_row, cur_col);
    con::set_cursor(shape);
    if (accepted) value = v;
    return accepted;
}

}  // namespace

bool pick_month(int row, int col, int& value, bool framed) {
    return run_month_picker(row, col, value, framed, std::nullopt);
}

bool pick_relative_month(int row, int col, int& distance) {
    int now = month_value_of_date(xb::today_jd());
    long long start = (long long)now + distance;
    int v = start >= last_pickable_month() && start <= first_pickable_month() ? int(start) : now;
    if (!run_month_picker(row, col, v, true, now)) return false;
    distance = v - now;
    return true;
}

// ---- rights ------------------------------------------------------------------------------------------

int operator_rights() {
    const char* env = std::getenv("VIADUR_RIGHTS");
    if (!env || !*env) return 3;
    std::string s = patch::trim(env);
    if (s == "1" || s == "2" || s == "3") return s[0] - '0';
    return 1;
}

bool rights_refused(int level, const xb::Value& message) {
    if (level < 1) return false;
    level = std::min(level, 3);
    if (operator_rights() >= level) return false;
    if (message.is_text() || message.is_array())
        message_window(message);
    else
        message_window(xb::Value("Brak uprawnien` do wykonania tej operacji !"));
    return true;
}

namespace {

// ---- the registered forms ---------------------------------------------------------------------------

int int_arg(const xb::Value& v, int def = 0) { return patch::opt_int(v).value_or(def); }

// _ROZWIN(kind, top, left, bottom, right, title, colour set) -> saved-window text
xb::Value _ROZWIN(xb::Args& a) {
    return xb::Value(open_window(a[0].is_number() ? a[0].num() : 0, int_arg(a[1]), int_arg(a[2]), int_arg(a[3]),
                                 int_arg(a[4]), a[5], patch::opt_int(a[6])));
}

// KOM3(text or lines [, row, column, n]): n is the caller's message number; the window waits
// for a key whatever it is, so that no message goes unread.
xb::Value KOM3(xb::Args& a) {
    message_window(a[0], int_arg(a[1]), int_arg(a[2]));
    return {};
}

// KOM4(text or lines [, row, column]) -> saved-window text of the open note
xb::Value KOM4(xb::Args& a) { return xb::Value(note_window(a[0], int_arg(a[1]), int_arg(a[2]))); }

// STATLINE(text | number | -1 [, lFlag]) -> the line shown before.  A number other than -1 is a
// numbered message (status_message); the second argument is accepted and has no effect.
xb::Value STATLINE(xb::Args& a) {
    if (a[0].is_number()) {
        int n = int(a[0].as_int());
        if (n == -1) {
            std::string before = current_status();
            restore_status();
            return xb::Value(before);
        }
        return xb::Value(show_status(status_message(n)));
    }
    return xb::Value(show_status(a[0].as_text()));
}

// UNICHR(code) -> the screen character of a code: 24, 25, 27, 26 are the arrows up, down,
// left, right of the screen's glyphs.  Codes outside 0..255 give "".
xb::Value UNICHR(xb::Args& a) {
    long long c = a[0].as_int(-1);
    if (c < 0 || c > 255) return xb::Value("");
    return xb::Value(std::string(1, char(c)));
}

// Z_DUZEJ(text) -> the text capitalised
xb::Value Z_DUZEJ(xb::Args& a) {
    if (!a[0].is_text()) return a[0];
    return xb::Value(capitalised(a[0].text()));
}

// WYB_OKRESU(row, column, @month [, lRelative]) -> true when a month was accepted.  Without
// the fourth argument the month is a month value, picked in place; with true it is a relative
// month (months before the current one), picked in a small window.
xb::Value WYB_OKRESU(xb::Args& a) {
    bool ok;
    int v;
    if (a[3].as_logical(false)) {
        double d = a[2].as_num(0);
        v = d > -1e6 && d < 1e6 ? int(d) : 0;
        ok = pick_relative_month(int_arg(a[0]), int_arg(a[1]), v);
    } else {
        v = a[2].is_number() ? int(a[2].as_int()) : -1;
        ok = pick_month(int_arg(a[0]), int_arg(a[1]), v, false);
    }
    if (ok) a.set_ref(2, xb::Value(v));
    return xb::Value(ok);
}

// BLOKADA(level [, message]) -> true when the operator lacks the right
xb::Value BLOKADA(xb::Args& a) { return xb::Value(rights_refused(int_arg(a[0], 3), a[1])); }

// ---- the screen object -------------------------------------------------------------------------------

// The suite's font-screen object: NEW gives the object itself; OKNOSTART(title) opens the
// program window, which on a terminal means its title (given back when the terminal closes);
// TITLE gives the title back.
class FontScreen : public xb::Object, public std::enable_shared_from_this<FontScreen> {
public:
    std::string class_name() const override { return "TFONTEKRAN"; }
    xb::Value send(std::string_view message, std::span<const xb::Value> args) override {
        std::string m = patch::trim(message);
        for (auto& c : m) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (m == "NEW") return self();
        if (m == "OKNOSTART") {
            title_ = !args.empty() && args[0].is_text() ? args[0].text() : std::string();
            con::set_window_title(xb::cp::to_utf8(patch::display_text(title_), xb::cp::screen_codepage()));
            return self();
        }
        if (m == "TITLE") return xb::Value(title_);
        return xb::Object::send(message, args);
    }

private:
    xb::Value self() { return xb::Value(xb::ObjectRef(shared_from_this())); }
    std::string title_;
};

// TFONTEKRAN() -> a new screen object
xb::Value TFONTEKRAN(xb::Args&) { return xb::Value(xb::ObjectRef(std::make_shared<FontScreen>())); }

const xb::Registrar reg{{
    {"_ROZWIN", _ROZWIN},
    {"KOM3", KOM3},
    {"KOM4", KOM4},
    {"STATLINE", STATLINE},
    {"UNICHR", UNICHR},
    {"Z_DUZEJ", Z_DUZEJ},
    {"WYB_OKRESU", WYB_OKRESU},
    {"BLOKADA", BLOKADA},
    {"TFONTEKRAN", TFONTEKRAN},
}};

}  // namespace
}  // namespace suite

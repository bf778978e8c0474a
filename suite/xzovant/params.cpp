// WYBOR_OP, READ_PAR, INC_OPCJE and _LEN: the fields of the suite's parameter screens.
//
// A choice shows its value as a text and changes it by Space, the arrows or its F2 list; an
// edit is a READ of one field.  Both end on the keys that move between options or leave the
// screen, and the screen's loop asks INC_OPCJE where the last key leads.  The value of an edit
// reaches the caller's variable as soon as the field is left with a change, so that a
// validation block reading the variable sees what was typed.
#include "params.h"

#include <algorithm>
#include <cmath>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "screens.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/stdfn.h"

namespace suite {

namespace con = xb::con;

namespace {

const std::vector<std::string>& yes_no() {
    static const std::vector<std::string> t{"Tak", "Nie"};
    return t;
}

// The texts a value is chosen from: the given ones, or "Tak"/"Nie" for a logical without them.
const std::vector<std::string>& choices(const xb::Value& value, const std::vector<std::string>& texts) {
    return texts.empty() && value.is_logical() ? yes_no() : texts;
}

// 1-based position of the value among n choices; 0 when it has none (a number outside the
// list, a fraction, another type).  A logical is 1 for true and 2 for false.
int position_of(const xb::Value& v, size_t n) {
    if (v.is_logical()) return v.logical() ? 1 : 2;
    if (v.is_number()) {
        double d = v.num();
        if (d >= 1 && d <= double(n) && d == std::floor(d)) return int(d);
    }
    return 0;
}

xb::Value value_at(const xb::Value& old, int pos) {
    if (old.is_logical()) return xb::Value(pos == 1);
    return xb::Value(pos);
}

size_t widest(const std::vector<std::string>& texts) {
    size_t w = 0;
    for (const auto& t : texts) w = std::max(w, t.size());
    return w;
}

bool ends_choice(int k) {
    switch (k) {
        case con::K_ENTER: case con::K_UP: case con::K_DOWN: case con::K_TAB: case con::K_SH_TAB:
        case con::K_PGUP: case con::K_PGDN: case con::K_CTRL_HOME: case con::K_CTRL_W:
        case con::K_F10: case con::K_ESC:
            return true;
        default:
            return false;
    }
}

// The F2 list: the choices in a framed list under the value (above it when there is no room);
// the chosen position, or 0 when the list was left with Esc.
int pick_from_list(int row, int col, const std::vector<std::string>& items, int pos) {
    int n = int(items.size());
    if (n == 0) return 0;
    int w = std::max<int>(int(widest(items)), 1);
    std::vector<std::string> shown;
    for (const auto& t : items) {
        std::string s = t;
        s.resize(size_t(w), ' ');  // an empty text would end the list
        shown.push_back(s);
    }
    int h = std::min(n, 10);
    int top = row + 1;
    if (top + h + 1 > con::max_row() - 1) top = std::max(0, row - h - 2);
    int left = std::clamp(col - 1, 0, std::max(0, con::max_col() - w - 1));
    ScreenDevice device;
    patch::ColorState colours = patch::K_SET_ZESTAW(36);
    std::string ekr = patch::ROZWIN(1, top, left, top + h + 1, left + w + 1, "", 36);
    con::AchoiceOptions o;
    o.initial = std::max(pos, 1);
    int got = con::achoice(top + 1, left + 1, top + h, left + w, shown, o);
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    return got;
}

// Puts back the READ settings a field changed, also when the READ ends by an error.
struct ReadSettings {
    bool read_exit;
    int cursor;
    bool f10_bound = false;
    ~ReadSettings() {
        con::read_exit(read_exit);
        con::set_cursor(cursor);
        if (f10_bound) con::set_key(con::K_F10, xb::Value());
    }
};

}  // namespace

std::string option_text(const xb::Value& value, const std::vector<std::string>& texts) {
    const auto& list = choices(value, texts);
    if (list.empty()) return xb::transform(value, "");
    int pos = position_of(value, list.size());
    std::string s = pos ? list[size_t(pos - 1)] : std::string();
    s.resize(widest(list), ' ');
    return s;
}

void show_option(int row, int col, const xb::Value& value, const std::vector<std::string>& texts) {
    ScreenDevice device;
    con::put_text(row, col, option_text(value, texts), con::color_attr(con::CLR_UNSELECTED));
    con::refresh();
}

void show_value(int row, int col, const xb::Value& value, std::string_view picture) {
    ScreenDevice device;
    con::Get g(row, col, "", [value] { return value; }, [](const xb::Value&) {}, std::string(picture));
    g.display();
}

bool choose_option(int row, int col, xb::Value& value, const std::vector<std::string>& texts) {
    ScreenDevice device;
    const auto& list = choices(value, texts);
    const xb::Value original = value;
    int shape = con::set_cursor(0);
    con::Attr enhanced = con::color_attr(con::CLR_ENHANCED);
    con::Attr unselected = con::color_attr(con::CLR_UNSELECTED);
    auto draw = [&](con::Attr a) {
        con::put_text(row, col, option_text(value, texts), a);
        con::refresh();
    };
    int n = int(list.size());
    for (;;) {
        draw(enhanced);
        int k = con::inkey(0);
        if (ends_choice(k)) break;
        int pos = position_of(value, size_t(n));
        switch (k) {
            case con::K_SPACE:
            case con::K_RIGHT:
            case '+':
                if (n) value = value_at(value, pos >= n ? 1 : pos + 1);
                break;
            case con::K_LEFT:
            case '-':
                if (n) value = value_at(value, pos <= 1 ? n : pos - 1);
                break;
            case con::K_F2:
                if (int got = pick_from_list(row, col, list, pos); got > 0) value = value_at(value, got);
                break;
            default:
                con::run_key_binding(k);
                break;
        }
    }
    draw(unselected);
    con::set_cursor(shape);
    return xb::canonical(value) != xb::canonical(original);
}

bool read_parameter(int row, int col, std::function<xb::Value()> get,
                    std::function<void(const xb::Value&)> set, std::string_view picture,
                    std::function<bool(con::Get&)> valid) {
    ScreenDevice device;
    auto g = std::make_shared<con::Get>(row, col, "READ_PAR", std::move(get), std::move(set),
                                        std::string(picture));
    g->valid = valid;
    ReadSettings settings{con::read_exit(true), con::set_cursor(con::read_insert() ? 2 : 1)};
    // F10 ends the edit as Ctrl+W does (the value is taken when it passes the validation),
    // unless the caller has bound the key itself.
    if (!con::get_key(con::K_F10).is_block()) {
        std::weak_ptr<con::Get> weak = g;
        con::set_key(con::K_F10, xb::Value(con::make_block(
                                     [weak](std::span<const xb::Value>) {
                                         auto f = weak.lock();
                                         if (!f || f->bad_date()) return xb::Value();
                                         if (f->changed()) f->assign();
                                         if (!f->valid || f->valid(*f))
                                             con::read_kill(true);
                                         else
                                             f->update_buffer();
                                         return xb::Value();
                                     },
                                     "{|| READ_PAR F10 }")));
        settings.f10_bound = true;
    }
    con::GetList list{g};
    return con::read_modal(list);
}

bool read_parameter(int row, int col, xb::Value& value, std::string_view picture,
                    std::function<bool(con::Get&)> valid) {
    return read_parameter(
        row, col, [&value] { return value; }, [&value](const xb::Value& v) { value = v; }, picture,
        std::move(valid));
}

bool next_option(int& option, int count, int mode) {
    bool round = mode == 3;
    int k = con::last_key();
    if (count < 1) return true;
    option = std::clamp(option, 1, count);
    switch (k) {
        case con::K_ESC:
        case con::K_CTRL_W:
        case con::K_F10:
            return true;
        case con::K_UP:
        case con::K_SH_TAB:
            if (option > 1)
                --option;
            else if (round)
                option = count;
            return false;
        case con::K_PGUP:
        case con::K_CTRL_HOME:
            option = 1;
            return false;
        case con::K_PGDN:
            option = count;
            return false;
        case con::K_ENTER:
            if (option < count) {
                ++option;
                return false;
            }
            if (round) {
                option = 1;
                return false;
            }
            return true;
        default:
            if (k == con::K_DOWN || k == con::K_TAB || (k >= 32 && k <= 255)) {
                if (option < count)
                    ++option;
                else if (round)
                    option = 1;
            }
            return false;
    }
}

std::string label_width(std::string_view label, int number, const xb::Value& widths) {
    std::string shown = patch::display_text(label);
    if (widths.is_array() && number >= 1 && size_t(number) <= widths.arr()->items.size())
        widths.arr()->items[size_t(number - 1)] = xb::Value(int(shown.size()) + 2);
    return shown;
}

namespace {

// ---- the registered forms ---------------------------------------------------------------------------

std::vector<std::string> texts_of(const xb::Value& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const auto& t : v.arr()->items) out.push_back(t.as_text());
    return out;
}

int int_of(const xb::Value& v, int def = 0) { return patch::opt_int(v).value_or(def); }

// WYBOR_OP(row, column, @variable [, aTexts]) -> true when the value changed
xb::Value WYBOR_OP(xb::Args& a) {
    xb::Value v = a[2];
    bool changed = choose_option(int_of(a[0]), int_of(a[1]), v, texts_of(a[3]));
    a.set_ref(2, v);
    return xb::Value(changed);
}

// READ_PAR(row, column, @variable, picture [, bValid]) -> true when the value changed.  The
// validation block gets the GET object; only .F. keeps the user in the field.
xb::Value READ_PAR(xb::Args& a) {
    std::function<bool(con::Get&)> valid;
    if (a[4].is_block()) {
        xb::Value block = a[4];
        valid = [block](con::Get& g) {
            xb::Value self(std::static_pointer_cast<xb::Object>(g.shared_from_this()));
            xb::Value r = block.block()->eval(std::span<const xb::Value>(&self, 1));
            return !(r.is_logical() && !r.logical());
        };
    }
    bool changed = read_parameter(
        int_of(a[0]), int_of(a[1]), [&a] { return a[2]; }, [&a](const xb::Value& v) { a.set_ref(2, v); },
        a.text_or(3, ""), valid);
    return xb::Value(changed);
}

// INC_OPCJE(@option, count [, mode]) -> true when the user leaves the screen
xb::Value INC_OPCJE(xb::Args& a) {
    int option = int_of(a[0], 1);
    bool leave = next_option(option, int_of(a[1], 1), int_of(a[2]));
    a.set_ref(0, xb::Value(option));
    return xb::Value(leave);
}

// _LEN(label, number, @aWidths) -> the label as it is shown
xb::Value _LEN(xb::Args& a) {
    return xb::Value(label_width(a.text_or(0, ""), int_of(a[1]), a[2]));
}

const xb::Registrar reg{{
    {"WYBOR_OP", WYBOR_OP},
    {"READ_PAR", READ_PAR},
    {"INC_OPCJE", INC_OPCJE},
    {"_LEN", _LEN},
}};

}  // namespace
}  // namespace suite

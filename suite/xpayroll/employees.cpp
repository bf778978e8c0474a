// WYB_PRAC: the payroll library's employee picker.
//
// A framed list of the employee table `main` (number, surname, first name), ordered by name
// when the caller's `lok_alfa` (else the suite's `qyr_alfa`) is true and by number otherwise.
// Typing looks the employee up (the beginning of the surname, or the number), Backspace takes
// the last character back, Enter chooses, Esc gives up.  Moves are seeks and skips of the
// order, so a company of any size opens at once.
#include <algorithm>
#include <string>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xpayroll.h"
#include "xzovant/browse.h"
#include "xzovant/screens.h"

namespace suite {

namespace con = xb::con;

namespace {

bool by_name() {
    for (const char* n : {"lok_alfa", "qyr_alfa"}) {
        const xb::Value* v = xb::find_var(n);
        if (v && v->is_logical()) return v->logical();
    }
    return false;
}

std::string key_form(const std::string& s) {
    if (xb::function_exists("_PL")) return xb::call("_PL", {xb::Value(s)}).as_text();
    return s;
}

std::string right_aligned(const std::string& digits, size_t width) {
    std::string d = digits.substr(0, width);
    return std::string(width - d.size(), ' ') + d;
}

}  // namespace

// The employee picked in `main` (its number), or "" when the user gave up or the table is
// empty.  `start`: the number to start on (else the first employee).  row, col: the window's
// top-left corner; negative values centre it.
std::string pick_employee(const std::string& start, int row, int col) {
    xb::WorkArea* m = xb::find_area("main");
    if (!m || !m->used()) {
        message_window(xb::Value("Baza pracowniko`w nie jest otwarta !"));
        return {};
    }
    // The selected area comes back; main stays on the employee chosen.
    struct Selected {
        int n = xb::current_area_number();
        ~Selected() { xb::select_area(n); }
    } selected;
    xb::select_area(m->number());
    int order = m->order_index();
    bool alfa = by_name();
    std::string nr = patch::trim(start);
    m->set_order(1);
    if (nr.empty() || !m->seek(xb::Value(right_aligned(nr, 5)))) m->go_top();
    m->set_order(alfa ? 2 : 1);
    if (nr.empty()) m->go_top();
    if (m->eof()) {
        m->set_order(order);
        message_window(xb::Value("Baza pracowniko`w jest pusta !"));
        return {};
    }

    constexpr int kHeight = 18, kWidth = 56;
    int top = row < 0 ? std::max(0, (con::max_row() - 1 - kHeight) / 2) : row;
    int left = col < 0 ? (con::max_col() + 1 - kWidth) / 2 : col;
    top = std::clamp(top, 0, std::max(0, con::max_row() - 2 - kHeight));
    left = std::clamp(left, 0, std::max(0, con::max_col() - kWidth));
    int search_row = con::max_row() - 1;
    std::string row23 = con::save_screen(search_row, 0, search_row, con::max_col());
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(35);
    std::string ekr = patch::ROZWIN(-2, top, left, top + kHeight, left + kWidth - 1, "Wybierz pracownika", 35);
    patch::K_NORM();
    show_status("Enter-wybo`r  Esc-rezygnacja  litery/cyfry-szukanie");

    auto b = std::make_shared<con::TBrowse>(top + 1, left + 1, top + kHeight - 1, left + kWidth - 2);
    b->head_sep = "\xC4\xC2\xC4";
    b->col_sep = " \xB3 ";
    b->skip = [](long n) { return scope_skip(n, ""); };
    b->go_top_block = [] { scope_top(""); };
    b->go_bottom_block = [] { scope_bottom(""); };
    auto field = [m](const char* name) {
        return [m, name] { return m->eof() ? xb::Value("") : m->get(name); };
    };
    b->add_column(con::TBColumn::make("Nr", field("nr_prac")));
    b->add_column(con::TBColumn::make("Nazwisko", field("nazwisko")));
    b->add_column(con::TBColumn::make(patch::display_text("Imie`"), field("imie")));

    std::string szuk, result;
    for (;;) {
        stabilize(*b);
        show_pattern(szuk, alfa ? "Nazwisko" : "Numer");
        int k = con::inkey(0);
        if (browse_move(k, *b)) continue;
        if (k == con::K_ENTER) {
            if (!m->eof()) result = m->get("nr_prac").as_text();
            break;
        }
        if (k == con::K_ESC) break;
        if (k == con::K_BS || (k >= 32 && k <= 255)) {
            if (k == con::K_BS) {
                if (!szuk.empty()) szuk.pop_back();
            } else {
                szuk += char(k);
            }
            std::string key = alfa ? key_form(szuk) : right_aligned(patch::trim(szuk), 5);
            m->seek(xb::Value(key), true);
            if (m->eof()) m->go_bottom();
            b->refresh_all();
        }
    }

    restore_status();
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    con::rest_screen(search_row, 0, search_row, con::max_col(), row23);
    con::set_cursor(shape);
    uint32_t chosen = m->recno();
    m->set_order(order);
    if (!result.empty()) m->go_to(chosen);
    return result;
}

namespace {

// WYB_PRAC(nr, row, column) -> the chosen employee's number, "" when the choice was given up
xb::Value WYB_PRAC(xb::Args& a) {
    return xb::Value(pick_employee(a.text_or(0, ""), int(a.int_or(1, -1)), int(a.int_or(2, -1))));
}

const xb::Registrar reg{{{"WYB_PRAC", WYB_PRAC}}};

}  // namespace
}  // namespace suite

// The payroll library's services of the personnel screens: the yes/no question MY_DECYZJA, the
// character replacement CHARREPL, the list index mover PRZESUNIECIE, the widths S_NAG and
// DAJ_DL_S, the leave conversion PRZEL_ETAT, the name check SPRPUSTE, the hour-based leave test
// CZY_U_WYPOCZ and the dictionary picker POBSLOWO.
//
// Rules chosen for this stand-in:
// - Annual leave is kept in hours (as minutes) when the suite's variable `wz_url_godz` is true;
//   then the five annual-leave fields of MAIN_2 (u_nom_1, u_bp_1, u_bdp_1, u_zp_1, u_zdp_1) are
//   hour-based and every other field is not.
// - An employee's working-time fraction is the value (`wart` / 1000) of the dictionary entry
//   that the employee's employment data (KDR_ZATR, field WYMIAR) name, when both are open and
//   found; otherwise the employee counts as full-time.
// - The width of a dictionary column: the KEDU code 20, the mnemonic 10, the name 40 (the
//   widths of those fields of SLOWNIK).
#include <algorithm>
#include <string>
#include <vector>

#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant/screens.h"

namespace suite {

namespace {

namespace con = xb::con;

std::string upper_trim(const std::string& s) {
    std::string u = patch::trim(s);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// MY_DECYZJA(default, question, row, column [, comment lines]) -> true for yes.  The window is
// centred (the row and column are accepted).
xb::Value MY_DECYZJA(xb::Args& a) {
    return xb::Value(patch::DECYZJA(a[0].as_logical(false), a[1].as_text(), a[4]));
}

// CHARREPL(characters, text, replacements): every character of the first text found in the
// second is replaced by the replacement at its position (the last one when there are fewer).
xb::Value CHARREPL(xb::Args& a) {
    if (!a[1].is_text()) return a[1];
    std::string from = a[0].as_text(), to = a[2].as_text(), s = a[1].text();
    if (to.empty()) return xb::Value(s);
    for (auto& c : s) {
        size_t p = from.find(c);
        if (p != std::string::npos) c = to[std::min(p, to.size() - 1)];
    }
    return xb::Value(std::move(s));
}

// PRZESUNIECIE(n, @index, length) -> how far the index moved, within 1 .. length.
xb::Value PRZESUNIECIE(xb::Args& a) {
    long long n = a.int_or(0, 0), len = a.int_or(2, 0);
    long long idx = a.int_or(1, 0);
    if (len < 1) return xb::Value(0);
    long long from = std::clamp(idx, 1LL, len);
    long long to = std::clamp(from + n, 1LL, len);
    a.set_ref(1, xb::Value(double(to), 0));
    return xb::Value(double(to - from), 0);
}

// S_NAG(heading) -> the width of a column heading: its longest ";"-separated line.
xb::Value S_NAG(xb::Args& a) {
    std::string h = a[0].as_text();
    size_t best = 0, start = 0;
    for (;;) {
        size_t p = h.find(';', start);
        size_t len = (p == std::string::npos ? h.size() : p) - start;
        best = std::max(best, len);
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return xb::Value(double(best), 0);
}

// DAJ_DL_S(kind) -> the display width of a dictionary column.
xb::Value DAJ_DL_S(xb::Args& a) {
    std::string k = patch::trim(a[0].as_text());
    return xb::Value(k == "3" ? 20 : k == "2" ? 10 : 40);
}

// The working-time fraction of the employee `main` stands on.
double employee_fraction() {
    xb::WorkArea* m = xb::find_area("main");
    xb::WorkArea* z = xb::find_area("kdr_zatr");
    xb::WorkArea* sl = xb::find_area("sl");
    if (!m || !m->used() || m->eof() || !z || !z->used() || !sl || !sl->used()) return 1;
    xb::AreaGuard guard;
    guard.keep("kdr_zatr");
    guard.keep("sl");
    if (z->field_pos("wymiar") == 0 || z->order_count() == 0) return 1;
    z->set_order(1);
    if (!z->seek(m->get("nr_prac"))) return 1;
    std::string kod = z->get("wymiar").as_text();
    if (sl->order_count() == 0) return 1;
    sl->set_order(1);
    if (patch::trim(kod).empty() || !sl->seek(xb::Value(kod))) return 1;
    double w = sl->get("wart").as_num(0) / 1000;
    return w > 0 ? w : 1;
}

// PRZEL_ETAT(minutes of a working day) -> the minutes of the employee's working day, by which
// a leave amount kept in minutes is divided to give days.
xb::Value PRZEL_ETAT(xb::Args& a) {
    double v = a.num_or(0, 480) * employee_fraction();
    return xb::Value(v > 0 ? v : 480.0, 2);
}

// SPRPUSTE(value, kind, value before) -> false (with a message) for an empty surname (kind 1)
// or first name (kind 3).
xb::Value SPRPUSTE(xb::Args& a) {
    if (!a[0].empty()) return xb::Value(true);
    message_window(xb::Value(a[1].as_int(1) == 3 ? "Imie` pracownika nie mox`e byc` puste !"
                                                 : "Nazwisko pracownika nie mox`e byc` puste !"));
    return xb::Value(false);
}

// CZY_U_WYPOCZ(alias, field) -> true when the field is annual leave kept in hours (minutes).
xb::Value CZY_U_WYPOCZ(xb::Args& a) {
    const xb::Value* godz = xb::find_var("wz_url_godz");
    if (!godz || !godz->is_logical() || !godz->logical()) return xb::Value(false);
    if (upper_trim(a[0].as_text()) != "MAIN_2") return xb::Value(false);
    std::string f = upper_trim(a[1].as_text());
    for (const char* n : {"U_NOM_1", "U_BP_1", "U_BDP_1", "U_ZP_1", "U_ZDP_1"})
        if (f == n) return xb::Value(true);
    return xb::Value(false);
}

// POBSLOWO(row, column, rows, letter, lFlag, abbreviation, lFlag2) -> the code chosen from the
// dictionary of the letter (its entries: the codes that begin with it, the heading code, whose
// last character is blank, left out), starting on the entry `sl` stands on; the suite's empty
// code `pustykod` (or "") when the user gave up or the dictionary has no entry.  `sl` is left
// on the chosen entry.
xb::Value POBSLOWO(xb::Args& a) {
    xb::WorkArea* sl = xb::find_area("sl");
    const xb::Value* pusty = xb::find_var("pustykod");
    xb::Value nothing = pusty && pusty->is_text() ? *pusty : xb::Value("");
    std::string letter = a[3].as_text().substr(0, 1);
    if (!sl || !sl->used() || letter.empty()) return nothing;
    int selected = xb::current_area_number();
    uint32_t start = sl->eof() ? 0 : sl->recno();
    int order = sl->order_index();
    sl->set_order(1);
    std::vector<uint32_t> recs;
    std::vector<std::string> items;
    std::string title;
    for (sl->seek(xb::Value(letter), true); !sl->eof(); sl->skip(1)) {
        std::string kod = sl->get("kod").as_text();
        if (kod.empty() || kod[0] != letter[0]) break;
        if (kod.back() == ' ') {
            if (title.empty()) title = patch::trim(sl->get("nazwa").as_text());
            continue;
        }
        recs.push_back(sl->recno());
        items.push_back(kod + " " + xb::padr(sl->get("skrot").as_text(), 10) + " " +
                        xb::padr(patch::trim(sl->get("nazwa").as_text()), 40));
    }
    xb::Value result = nothing;
    if (!recs.empty()) {
        int first = 1;
        for (size_t i = 0; i < recs.size(); ++i)
            if (recs[i] == start) first = int(i) + 1;
        int h = std::clamp(int(a.int_or(2, 10)), 3, con::max_row() - 4);
        h = std::min(h, int(recs.size()));
        const int w = 56;
        int top = std::clamp(int(a.int_or(0, 10)), 1, con::max_row() - h - 2);
        int left = std::clamp(int(a.int_or(1, 40)) - w / 2, 0, con::max_col() - w - 1);
        ScreenDevice device;
        patch::ColorState colours = patch::K_SET_ZESTAW(36);
        std::string ekr = patch::ROZWIN(-2, top - 1, left, top + h, left + w + 1, title, 36);
        show_status("Enter-wybo`r  Esc-rezygnacja");
        con::AchoiceOptions o;
        o.initial = first;
        int got = con::achoice(top, left + 1, top + h - 1, left + w, items, o);
        restore_status();
        patch::ZWIN(ekr);
        patch::K_SET_ZESTAW(colours);
        if (got > 0) {
            sl->go_to(recs[size_t(got - 1)]);
            result = sl->get("kod");
        }
    } else if (start) {
        sl->go_to(start);
    }
    sl->set_order(order);  // the record stays
    xb::select_area(selected);
    return result;
}

const xb::Registrar reg{{
    {"MY_DECYZJA", MY_DECYZJA},
    {"CHARREPL", CHARREPL},
    {"PRZESUNIECIE", PRZESUNIECIE},
    {"S_NAG", S_NAG},
    {"DAJ_DL_S", DAJ_DL_S},
    {"PRZEL_ETAT", PRZEL_ETAT},
    {"SPRPUSTE", SPRPUSTE},
    {"CZY_U_WYPOCZ", CZY_U_WYPOCZ},
    {"POBSLOWO", POBSLOWO},
}};

}  // namespace
}  // namespace suite

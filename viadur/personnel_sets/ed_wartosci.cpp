// The personnel data-item editor's item rows and values: access to an item row's elements, the
// display text of an item (WAR_TAB) and of a cell of a multi-valued table (WAR_BAZA), the
// reading and saving of the payroll-backed values of the employee (ODCZYT_DP, ZAPIS_DP), the
// range check of an entered number (POPRAWNY_Z), the one-field read that the entries share, and
// the panel of additional data (DANE_DODATKOWE, registered; nothing in the editor draws it).
//
// Decisions:
// - The range check treats every pair of bounds alike: both 0 accepts any number up to
//   2,000,000,000; an upper bound of 0 is "no upper bound"; otherwise the value must lie
//   between the bounds.  Negative bounds are therefore checked too.
// - A payroll input value that its writer stored (result 0) counts as saved: the row's value
//   read is set to it, so a second save without a new reading writes nothing again.  Every
//   failed writer is reported (item code and result), not only the last one.
// - A cell of a multi-valued table knows its column from its own block (each column sets
//   `nr_kolumny` before it asks WAR_BAZA), so a browse that draws single cells shows the right
//   values.
// - An archived item's month range is kept within the months the archive record holds.
// - The panel of additional data takes the caller's `liczba_s` and `tbl`: without `liczba_s` it
//   shows as many rows as `tbl` names, without `tbl` none but the status; a name that is no
//   field of MAIN, or a code not in the dictionary, leaves its row blank; each text is fitted to
//   the panel's 14 columns and rows below the screen are not drawn.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "personnel_sets/ed_danych.h"
#include "common/ekrany.h"
#include "common/tabele.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/expr.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur::ed {

namespace con = xb::con;

namespace {


bool logical_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_logical() && v->logical();
}

std::vector<xb::Value>* array_var(const char* name) {
    xb::Value* v = xb::find_var(name);
    return v && v->is_array() ? &v->arr()->items : nullptr;
}

}  // namespace

Status::~Status() {
    if (shown_) lib("STATLINE", {-1});
}

void Status::show(int n) {
    if (shown_) lib("STATLINE", {-1});
    lib("STATLINE", {n, false});
    shown_ = true;
}

xb::Value el(const xb::Value& row, size_t i) {
    if (!row.is_array() || i < 1 || i > row.arr()->items.size()) return {};
    return row.arr()->items[i - 1];
}

void set_el(const xb::Value& row, size_t i, xb::Value v) {
    if (!row.is_array() || i < 1 || i > row.arr()->items.size()) return;
    row.arr()->items[i - 1] = std::move(v);
}

bool full_row(const xb::Value& row) { return el(row, 2).as_num(0) > 0; }
int table_code(const xb::Value& row) { return int(el(row, 1).as_int(0)); }
std::string field_of(const xb::Value& row) { return xb::alltrim(el(row, 10).is_text() ? el(row, 10).text() : ""); }
std::string alias_of(const xb::Value& row) { return xb::alltrim(el(row, 9).is_text() ? el(row, 9).text() : ""); }

xb::Value field_value(const xb::Value& row) {
    xb::WorkArea* w = xb::find_area(alias_of(row));
    std::string f = field_of(row);
    if (!w || !w->used() || f.empty() || w->field_pos(f) == 0) return {};
    return w->get(f);
}

std::string picture_of(const xb::Value& row) {
    xb::Value p = el(row, 5);
    if (!p.is_text() || xb::alltrim(p.text()).empty()) return "";
    try {
        xb::Value v = xb::eval_text(p.text());
        return v.is_text() ? v.text() : "";
    } catch (const xb::Error&) {
        return "";  // a picture expression that does not evaluate: no picture
    }
}

bool read_field(const con::GetRef& g) {
    int shape = con::set_cursor(con::read_insert() ? 2 : 1);
    xb::Value ins = con::get_key(con::K_INS);
    con::set_key(con::K_INS, xb::Value(con::make_block(
                                  [](std::span<const xb::Value>) {
                                      bool on = !con::read_insert();
                                      con::read_insert(on);
                                      con::set_cursor(on ? 2 : 1);
                                      return xb::Value();
                                  },
                                  "{|| insert mode }")));
    con::GetList list{g};
    try {
        con::read_modal(list);
    } catch (...) {
        con::set_key(con::K_INS, ins);
        con::set_cursor(shape);
        throw;
    }
    con::set_key(con::K_INS, ins);
    con::set_cursor(shape);
    return con::last_key() != con::K_ESC;
}

std::string status_name(double status) {
    const xb::Value* names = xb::find_var("tstatus");
    const xb::Value* offset = xb::find_var("wskstatus");
    if (!names || !names->is_array()) return "";
    long long i = (long long)status + (offset ? offset->as_int(0) : 0);
    if (i < 1 || size_t(i) > names->arr()->items.size()) return "";
    return xb::alltrim(names->arr()->items[size_t(i) - 1].as_text());
}

// ---- value texts ------------------------------------------------------------------------------

namespace {

// The dictionary text of a coded value: the record's KEDU code, mnemonic or name by the
// dictionary column; blanks (empty value) or question marks of the column's width otherwise.
std::string dictionary_text(const xb::Value& row, const xb::Value& value, bool seek_empty) {
    std::string kind = el(row, 14).as_text();
    int width = int(lib("DAJ_DL_S", {xb::Value(kind)}).as_int(40));
    std::string v = value.is_text() ? value.text() : std::string();
    bool empty = xb::alltrim(v).empty();
    if (empty && !seek_empty) return std::string(size_t(width), ' ');
    if (!v.empty() && static_cast<unsigned char>(v[0]) == 255 && !seek_empty) return std::string(size_t(width), ' ');
    xb::WorkArea* sl = xb::find_area("sl");
    std::string letter = el(row, 15).as_text().substr(0, 1);
    if (sl && sl->used() && !empty) {
        xb::AreaGuard guard;
        guard.keep("sl");
        xb::select_area(sl->number());
        sl->set_order(1);
        if (sl->seek(xb::Value(v)) && !letter.empty() && sl->get("kod").as_text().substr(0, 1) == letter) {
            std::string t = xb::alltrim(kind) == "3" ? sl->get("kod_kedu").as_text()
                          : xb::alltrim(kind) == "2" ? sl->get("mnemo").as_text()
                                                     : sl->get("nazwa").as_text();
            return disp(t);
        }
    }
    return std::string(size_t(width), empty ? ' ' : '?');
}

std::string value_text(const xb::Value& v) {
    if (v.is_date()) return xb::dtoc(v.jd());
    if (v.is_number()) return xb::str(v);
    if (v.is_logical()) return v.logical() ? "T" : "N";
    return v.is_text() ? v.text() : std::string();
}

}  // namespace

xb::Value war_tab(const xb::Value& row, const xb::Value* el_tablicy) {
    xb::AreaGuard guard;
    const bool multi = el_tablicy != nullptr;
    xb::Value value;
    std::string vacation;
    if (full_row(row)) {
        value = multi ? *el_tablicy : field_value(row);
        if (lib("CZY_U_WYPOCZ", {xb::Value(alias_of(row)), xb::Value(field_of(row))}).as_logical(false)) {
            vacation = picture_of(row);
            if (vacation.empty()) vacation = "999:99";
            const xb::Value* r = xb::find_var("wz_roz_ur");
            if (r && r->is_number() && r->as_int() == 1 && vacation.find(':') != std::string::npos)
                vacation = vacation.substr(0, vacation.find(':'));
        }
    }
    const bool dict = el(row, 13).as_logical(false), wiele = el(row, 16).as_logical(false);
    xb::Value text;
    if (!full_row(row)) {
        text = el(row, 9);
    } else if (!dict && (multi || !wiele)) {
        text = el(row, 11).as_text() == "L" ? xb::Value(value.as_logical(false) ? "T" : "N") : value;
    } else if (dict && (multi || !wiele)) {
        text = xb::Value(dictionary_text(row, value, false));
    } else {
        xb::WorkArea* w = xb::find_area(alias_of(row));
        xb::WorkArea* m = xb::find_area("main");
        bool has = w && w->used() && m && m->used() && w->field_pos("nr_prac") && !w->eof() &&
                   w->get("nr_prac").as_text() == m->get("nr_prac").as_text();
        text = xb::Value(has ? disp("wedl`ug listy") : std::string("brak danych"));
    }
    if (!vacation.empty()) {
        text = na_godziny(value.as_num(0), xb::Value(vacation), xb::Value());
    } else if (std::string p = picture_of(row); !p.empty() && (!full_row(row) || !wiele)) {
        if (!text.is_nil() && !text.is_array()) text = xb::Value(xb::transform(text, p));
    }
    std::string t = value_text(text);
    if (t.size() < 40) t.resize(40, ' ');
    return xb::Value(t);
}

xb::Value war_baza() {
    std::vector<xb::Value>* cols = array_var("dane_w");
    std::vector<xb::Value>* dane = array_var("dane");
    if (!cols || cols->empty() || !dane) return xb::Value("");
    long long n = xb::find_var("nr_kolumny") ? xb::find_var("nr_kolumny")->as_int(0) + 1 : 1;
    if (n < 1 || size_t(n) > cols->size()) n = 1;
    xb::set_var("nr_kolumny", xb::Value(double(n), 0));
    long long pos = (*cols)[size_t(n) - 1].as_int(0);
    if (pos < 1 || size_t(pos) > dane->size()) return xb::Value("");
    xb::Value row = (*dane)[size_t(pos) - 1];
    xb::Value value = field_value(row);
    if (el(row, 13).as_logical(false)) return xb::Value(dictionary_text(row, value, true));
    if (std::string p = picture_of(row); !p.empty() && !value.is_nil()) return xb::Value(xb::transform(value, p));
    if (value.is_logical()) return xb::Value(value.logical() ? "T" : "N");
    return value;
}

// ---- payroll-backed values --------------------------------------------------------------------

void odczyt_dp() {
    xb::AreaGuard guard;
    xb::Frame frame;
    xb::declare_private("we_sym", xb::Value::array({}));
    xb::declare_private("we_w1", xb::Value::array({}));
    xb::declare_private("r_arch", xb::Value::array({}));
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    xb::set_var("blokada", xb::Value(!lib("_REC_LOCK").as_logical(false)));
    std::string nr = m.get("nr_prac").as_text();
    std::vector<xb::Value>* dane = array_var("dane");
    if (!dane) return;
    long long loaded = 0;
    if (logical_var("dane_pw") && xb::find_area("dane_we")) {
        xb::select_area(area("dane_we").number());
        loaded = lib("POB_PR_WE", {xb::Value(nr)}).as_int(0);
    }
    xb::WorkArea* arch = logical_var("dane_pa") ? xb::find_area("archiw") : nullptr;
    for (const auto& row : *dane) {
        if (table_code(row) == 3) {
            set_el(row, 9, xb::Value(0));
            set_el(row, 10, xb::Value(0));
        } else if (table_code(row) == 4) {
            set_el(row, 9, xb::Value(0.0, 2));
            if (!arch || !arch->used()) continue;
            xb::select_area(arch->number());
            std::string kod = el(row, 8).as_text();
            if (!arch->seek(xb::Value(nr + kod))) continue;
            xb::Frame inner;
            bool kwota = false;
            if (xb::WorkArea* dp = xb::find_area("daneplac"); dp && dp->used()) {
                xb::AreaGuard g2;
                g2.keep("daneplac");
                dp->set_order(2);
                kwota = dp->seek(xb::Value(kod)) && dp->get("kwota_p").as_logical(false);
            }
            xb::declare_private("dplac_kod", xb::Value::array({xb::Value(kod)}));
            xb::declare_private("dplac_kwota", xb::Value::array({xb::Value(kwota)}));
            lib("POB_RC_AR", {xb::Value("r_arch")});
            const xb::Value* r = xb::find_var("r_arch");
            double sum = 0;
            long long from = el(row, 6).as_int(0), to = el(row, 7).as_int(0);
            if (r && r->is_array())
                for (long long z = from; z >= to; --z)
                    if (z + 1 >= 1 && size_t(z + 1) <= r->arr()->items.size())
                        sum += r->arr()->items[size_t(z)].as_num(0);
            set_el(row, 9, xb::Value(sum, 2));
        }
    }
    if (logical_var("dane_pw")) {
        std::vector<xb::Value>* sym = array_var("we_sym");
        std::vector<xb::Value>* val = array_var("we_w1");
        for (long long z = 0; sym && val && z < loaded && size_t(z) < sym->size() && size_t(z) < val->size(); ++z)
            for (const auto& row : *dane)
                if (table_code(row) == 3 && el(row, 8).as_text() == (*sym)[size_t(z)].as_text()) {
                    set_el(row, 9, (*val)[size_t(z)]);
                    set_el(row, 10, (*val)[size_t(z)]);
                    break;
                }
    }
}

void zapis_dp() {
    xb::AreaGuard guard;
    xb::WorkArea& m = area("main");
    xb::select_area(m.number());
    lib("_REC_LOCK");
    std::string nr = m.get("nr_prac").as_text();
    std::vector<xb::Value>* dane = array_var("dane");
    std::vector<std::string> failures;
    if (dane && xb::find_area("dane_we")) {
        xb::select_area(area("dane_we").number());
        for (const auto& row : *dane) {
            if (table_code(row) != 3) continue;
            xb::Value now = el(row, 9), read = el(row, 10);
            if (now.as_num(0) == read.as_num(0)) continue;
            xb::Value kod = el(row, 8);
            long long r;
            if (read.as_num(0) == 0)
                r = lib("SAV_SKL", {kod, xb::Value(""), xb::Value(nr), now}).as_int(0);
            else if (now.as_num(0) == 0)
                r = lib("DEL_SKL", {kod, xb::Value(""), xb::Value(nr), read}).as_int(0);
            else
                r = lib("CHG_SKL", {kod, xb::Value(""), xb::Value(nr), now, xb::Value(), xb::Value(), false, true}).as_int(0);
            if (r == 0)
                set_el(row, 10, now);  // saved: a second save does not write it again
            else
                failures.push_back("Wynik: " + xb::str(xb::Value(double(r), 0), 2) + "  (skl`adnik " + kod.as_text() + ")");
        }
    }
    if (!failures.empty()) {
        std::vector<xb::Value> lines;
        for (auto& f : failures) lines.emplace_back(f);
        lib("KOM3", {xb::Value::array(std::move(lines)), 0, 0, 3});
        lib("E_INKEY", {0});
    }
    xb::select_area(m.number());
    m.unlock_all();
}

// ---- range check ------------------------------------------------------------------------------

bool poprawny_z(const xb::Value& wartosc, const xb::Value& dolny, const xb::Value& gorny) {
    int shape = con::set_cursor(0);
    struct Restore {
        int shape;
        ~Restore() { con::set_cursor(shape); }
    } restore{shape};
    int last = con::last_key();
    if (last == con::K_UP || last == con::K_DOWN) return false;
    if (!wartosc.is_number()) return true;
    double v = wartosc.num(), d = dolny.as_num(0), g = gorny.as_num(0);
    if (v > 2000000000.0) {
        lib("KOM3", {xb::Value("Zbyt dux`a wartos`c` liczby !"), 0, 0, 3});
        return false;
    }
    auto bound = [](double b) { return xb::ltrim(xb::str(xb::Value(b, 2), 18)); };
    bool ok;
    std::string second;
    if (d == 0 && g == 0) {
        ok = true;
    } else if (g == 0) {
        ok = v >= d;
        second = "Minimalna poprawna wartos`c` : " + bound(d);
    } else {
        ok = v >= d && v <= g;
        second = "Wartos`c` poprawna: " + bound(d) + " ... " + bound(g);
    }
    if (!ok &&
        lib("MY_DECYZJA", {false, xb::Value("Czy chcesz s`wiadomie przekroczyc` zakres?"), 0, 0,
                           xb::Value::array({xb::Value("Wartos`c` spoza zakresu !"), xb::Value(second)})})
            .as_logical(false))
        return true;  // crossed knowingly
    lib("STATLINE", {5, false});
    return ok;
}

// ---- the panel of additional data ----------------------------------------------------------

void dane_dodatkowe(int wiersz, int kolumna) {
    xb::AreaGuard guard;
    xb::WorkArea* sl = xb::find_area("sl");
    xb::WorkArea* m = xb::find_area("main");
    if (!sl || !sl->used()) return;
    guard.keep("sl");
    xb::select_area(sl->number());
    const xb::Value* t = xb::find_var("tbl");
    const std::vector<xb::Value>* names = t && t->is_array() ? &t->arr()->items : nullptr;
    const xb::Value* ls = xb::find_var("liczba_s");
    long long n = ls && ls->is_number() ? ls->as_int(0) : names ? (long long)names->size() : 0;
    n = std::max(0LL, std::min(n, 99LL));
    const int col = kolumna + 2;
    auto at = [&](long long i) { return wiersz + 2 + 3 * int(i); };  // the row of line i (0: status)
    auto put = [&](long long i, const std::string& bytes) {
        if (at(i) < 0 || at(i) > con::max_row() || col < 0 || col > con::max_col()) return;
        say_bytes(at(i), col, bytes);
    };
    for (long long i = 0; i <= n; ++i) put(i, std::string(14, ' '));
    lib("K_BOLD");
    if (m && m->used() && !m->eof() && m->field_pos("status"))
        put(0, fit(disp(status_name(m->get("status").as_num(0))), 14));
    for (long long i = 1; i <= n; ++i) {
        if (!names || size_t(i) > names->size() || !m || !m->used() || m->eof()) continue;
        std::string field = xb::alltrim((*names)[size_t(i - 1)].as_text());
        if (field.empty() || m->field_pos(field) == 0) continue;
        sl->set_order(1);
        if (!sl->seek(m->get(field))) continue;
        put(i, fit(disp(sl->get("nazwa").as_text()), 14));
    }
    lib("K_NORM");
}

namespace {

xb::Value DANE_DODATKOWE(xb::Args& a) {
    dane_dodatkowe(int(a.int_or(0, 0)), int(a.int_or(1, 0)));
    return {};
}

const xb::Registrar reg{{{"DANE_DODATKOWE", DANE_DODATKOWE}}};

}  // namespace

}  // namespace viadur::ed

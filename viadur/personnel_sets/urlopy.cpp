// Vacation items of the personnel data-item editor: the entry of one leave amount of MAIN_2
// (EDYCJA_URL), which also moves the balance that depends on it; the conversions between the
// stored minutes of hour-based annual leave and the shown hours (NA_GODZINY, NA_MINUTY); the
// entry's checks (POPR_CZAS, POPRAWNA_DU, ROZMIAR_POLA); the loader of a leave kind's field
// names (LADUJ_ZM) and the leave-kind code of a MAIN_2 field (ZW_KOD).
//
// Decisions:
// - Esc in the entry stores nothing (and moves no balance).
// - In the whole-hours form an hour-based amount is shown without its minutes; the minutes of
//   the stored amount are kept: an unchanged entry writes nothing, and a changed one replaces
//   the hours and keeps the stored minutes past the full hour.
// - The outstanding-leave limit compares like with like: minutes for an hour-based item, days
//   (as entered) for a day-based one.
// - A leave kind without a record of its balance ("BDP") moves no balance.
#include <cmath>
#include <string>

#include "personnel_sets/ed_danych.h"
#include "common/ekrany.h"
#include "common/tabele.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur::ed {

namespace con = xb::con;

namespace {


int roz_ur() {
    const xb::Value* v = xb::find_var("wz_roz_ur");
    return v && v->is_number() ? int(v->as_int()) : 1;
}

std::string without_blanks(std::string s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

double main2(const char* field) {
    xb::WorkArea* w = xb::find_area("main_2");
    if (!w || !w->used() || w->field_pos(field) == 0) return 0;
    return w->get(field).as_num(0);
}

const char* const kKinds[] = {"NOM", "ZDP", "ZP", "BDP", "BP"};
const char* const kKindVars[] = {"zm_nom", "zm_zdp", "zm_zp", "zm_bdp", "zm_bp"};

// The position (1-based) of a leave-kind code in `symb_ua`; 0 when it is not there.
int position_in_symb_ua(const std::string& kod) {
    const xb::Value* s = xb::find_var("symb_ua");
    if (!s || !s->is_array()) return 0;
    const auto& items = s->arr()->items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].is_text() && items[i].text() == kod) return int(i) + 1;
    return 0;
}

}  // namespace

xb::Value na_godziny(double minutes, const xb::Value& picture, const xb::Value& flag) {
    bool with_minutes = flag.is_logical() ? flag.logical() : roz_ur() == 2;
    double hours = std::trunc(minutes / 60);
    double value = with_minutes ? hours * 100 + std::trunc(std::fmod(minutes, 60)) : hours;
    if (!picture.is_text() || picture.text().empty()) return xb::Value(value, 0);
    std::string t = xb::transform(xb::Value(value, 0), picture.text());
    for (auto& c : t)
        if (c == ' ') c = '0';
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '0' || i + 1 == t.size() || t[i + 1] == ':') break;
        t[i] = ' ';
    }
    return xb::Value(t);
}

double na_minuty(const xb::Value& shown) {
    double value = 0;
    if (shown.is_text()) {
        std::string s = shown.text(), hours = s, mins;
        size_t colon = s.find(':');
        if (colon != std::string::npos) {
            hours = s.substr(0, colon);
            mins = s.substr(colon + 1);
            for (auto& c : mins)
                if (c == ' ') c = '0';
        }
        value = xb::val(without_blanks(hours) + mins).as_num(0);
    } else {
        value = shown.as_num(0);
    }
    if (roz_ur() == 2) return std::trunc(value / 100) * 60 + std::trunc(std::fmod(value, 100));
    return std::trunc(value) * 60;
}

bool popr_czas(const xb::Value& value, const std::string& picture, bool force) {
    if (!(roz_ur() == 2 || force) || picture.find(':') == std::string::npos) return true;
    std::string t = value.is_text() ? value.text() : std::string();
    std::string last = t.size() >= 2 ? t.substr(t.size() - 2) : t;
    if (xb::val(without_blanks(last)).as_num(0) > 60) {
        lib("KOM3", {xb::Value("Z`le wprowadzona wartos`c` dla minut !")});
        return false;
    }
    return true;
}

bool poprawna_du(const std::string& field, double value) {
    if (value < 0) {
        lib("KOM3", {xb::Value("Wprowadzona liczba dni urlopu nie mox`e byc` ujemna !"), 0, 0, 3});
        return false;
    }
    if (upper(xb::alltrim(field)) == "U_ZP_1") {
        double whole = main2("u_zdp_1") + main2("u_zp_1");
        if (value > whole) {
            lib("KOM3", {xb::Value("Cal`kowita liczba dni urlopu zalegl`ego wynosi " +
                                   xb::ltrim(xb::str(xb::Value(whole, 0), 3, 0))),
                         0, 0, 3});
            return false;
        }
    }
    return true;
}

bool rozmiar_pola(double n, int width) {
    return int(without_blanks(xb::str(xb::Value(n, n == std::trunc(n) ? 0 : 2))).size()) <= width;
}

std::string zw_kod(const std::string& atr) {
    std::string result = " XX";
    const xb::Value* kadr = xb::find_var("_path_kadr");
    std::string dir = kadr && kadr->is_text() ? kadr->text() : std::string();
    xb::WorkArea* u = xb::find_area("urlopy");
    if (!lib("FILE", {xb::Value(dir + "urlopy.dbf")}).as_logical(false) || !u || !u->used()) return result;
    int kept = xb::current_area_number();
    xb::select_area(u->number());
    std::string want = without_blanks(atr);
    for (u->go_top(); !u->eof(); u->skip(1))
        if (xb::alltrim(u->get("n_bazy").as_text()) == "MAIN_2" && without_blanks(u->get("n_pola").as_text()) == want) {
            result = u->get("kod_sl").as_text();
            break;
        }
    xb::select_area(kept);
    return result;
}

namespace {

// LADUJ_ZM(position): the field names of the leave kind at that position of `symb_ua`.
void laduj_zm(int position) {
    xb::WorkArea* u = xb::find_area("urlopy");
    const xb::Value* s = xb::find_var("symb_ua");
    if (!u || !u->used() || !s || !s->is_array() || position < 1 || size_t(position) > s->arr()->items.size())
        return;
    std::string kod = s->arr()->items[size_t(position) - 1].as_text();
    int kept = xb::current_area_number();
    xb::select_area(u->number());
    int order = u->order_index();
    u->set_order(2);
    for (size_t i = 0; i < 5; ++i) {
        std::string rodzaj = kKinds[i];
        rodzaj.resize(3, ' ');
        if (u->seek(xb::Value(kod + rodzaj))) xb::set_var(kKindVars[i], u->get("n_pola"));
    }
    for (const char* v : kKindVars) {
        const xb::Value* cur = xb::find_var(v);
        xb::set_var(v, xb::Value(xb::alltrim(cur && cur->is_text() ? cur->text() : std::string())));
    }
    u->set_order(order);
    xb::select_area(kept);
}

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

// Moves the balance that depends on the edited field by `change` (the table's record locked).
void move_balance(xb::WorkArea& w, const std::string& field, double change) {
    std::string f = upper(field), balance;
    double sign = 0;
    if (f == "U_NOM_1") {
        balance = "u_bdp_1", sign = 1;
    } else if (f == "U_BP_1") {
        balance = "u_bdp_1", sign = -1;
    } else if (f == "U_ZP_1") {
        balance = "u_zdp_1", sign = -1;
    } else {
        std::string kod = zw_kod(field);
        int pos = position_in_symb_ua(kod);
        xb::set_var("nr_ascan", xb::Value(pos));
        if (pos <= 0) return;
        std::string rodzaj = xb::alltrim(area("urlopy").get("rodzaj").as_text());
        laduj_zm(pos);
        if (rodzaj == "NOM") sign = 1;
        if (rodzaj == "BP") sign = -1;
        balance = text_var("zm_bdp");
    }
    if (sign == 0 || balance.empty() || w.field_pos(balance) == 0) return;
    double now = w.get(balance).as_num(0) + sign * change;
    if (rozmiar_pola(now, 8)) w.put(balance, xb::Value(now, 2));
}

}  // namespace

void edycja_url(const xb::Value& row, int wiersz, int kolumna) {
    int kept = xb::current_area_number();
    xb::Frame frame;
    for (const char* v : kKindVars) xb::declare_private(v, xb::Value(""));
    Status status(5);
    std::string field = field_of(row);
    set_el(row, 10, xb::Value(field));
    std::string alias = alias_of(row);
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used() || w->field_pos(field) == 0) return;

    std::string pict = picture_of(row);
    if (pict.empty()) pict = "999";
    if (roz_ur() == 1 && pict.find(':') != std::string::npos) pict = pict.substr(0, pict.find(':'));
    double stored = w->get(field).as_num(0);
    bool hours = lib("CZY_U_WYPOCZ", {xb::Value(alias), xb::Value(field)}).as_logical(false);
    xb::Value shown = hours ? na_godziny(stored, xb::Value(pict), xb::Value()) : xb::Value(stored, 2);
    const xb::Value offered = shown;

    con::put_text(wiersz, kolumna, std::string(40, ' '), con::color_attr());
    auto g = std::make_shared<con::Get>(wiersz, kolumna, "dana_kadrowa", [&shown] { return shown; },
                                        [&shown](const xb::Value& v) { shown = v; }, "@K " + pict);
    g->valid = [pict, field, hours](con::Get& f) {
        xb::Value v = f.var_get();
        return popr_czas(v, pict) && poprawna_du(field, hours ? na_minuty(v) : v.as_num(0));
    };
    if (!read_field(g)) return;  // Esc stores nothing
    if (xb::canonical(shown) == xb::canonical(offered)) return;
    double value = hours ? na_minuty(shown) : shown.as_num(0);
    if (hours && roz_ur() != 2) value += std::fmod(stored, 60);  // the minutes past the hour stay

    xb::select_area(w->number());
    if (lib("_REC_LOCK").as_logical(false)) {
        double change = value - w->get(field).as_num(0);
        move_balance(*w, field, change);
        w->put(field, xb::Value(value, 2));
        w->skip(0);
        w->commit();
        w->unlock(w->recno());
    }
    xb::select_area(kept);
}

namespace {

xb::Value NA_GODZINY(xb::Args& a) { return na_godziny(a.num_or(0, 0), a[1], a[2]); }
xb::Value NA_MINUTY(xb::Args& a) { return xb::Value(na_minuty(a[0]), 0); }
xb::Value POPR_CZAS(xb::Args& a) { return xb::Value(popr_czas(a[0], a.text_or(1, ""), a[2].as_logical(false))); }
xb::Value ROZMIAR_POLA(xb::Args& a) { return xb::Value(rozmiar_pola(a.num_or(0, 0), int(a.int_or(1, 0)))); }
xb::Value LADUJ_ZM(xb::Args& a) {
    laduj_zm(int(a.int_or(0, 0)));
    return {};
}
xb::Value ZW_KOD(xb::Args& a) { return xb::Value(zw_kod(a.text_or(0, ""))); }

const xb::Registrar reg{{
    {"NA_GODZINY", NA_GODZINY},
    {"NA_MINUTY", NA_MINUTY},
    {"POPR_CZAS", POPR_CZAS},
    {"ROZMIAR_POLA", ROZMIAR_POLA},
    {"LADUJ_ZM", LADUJ_ZM},
    {"ZW_KOD", ZW_KOD},
}};

}  // namespace

}  // namespace viadur::ed

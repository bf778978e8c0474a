// The personnel data-item editor ED_DANYCH: for one employee at a time, the items of one
// personnel data set (`kod_zestawu`) with their values; the user edits the current item, walks
// to other employees, changes the status (F3), corrects the names (F4), clears a dictionary
// item (Del) and looks at the leave converted to days (F9).  Nothing in the program opens it:
// it is registered by name for the suite, and whoever opens it provides the open tables,
// relations and variables it works on (main, main_2, zestawy, zest_dk, dane_kd, bazy_kd,
// daneplac, kedumain, sl, dane_we, archiw, urlopy; kod_zestawu, czy_pseudo, symb_ua, wz_nomin,
// wz_roz_ur, tstatus, wskstatus, _path_kadr).
//
// Decisions:
// - An archived payroll item (table code 4) cannot be entered: Enter and Ctrl+F2 refuse it as
//   an item that may not be edited.
// - An empty set shows an empty list (row index 0); the keys that edit do nothing on it.
// - More payroll input items than the 500 places of the payroll code arrays: the arrays grow to
//   the number of items.
// - When the set has no payroll input item (so no payroll save releases the employee's lock),
//   the employee's locks are released before every move to another employee and at the end.
// - A digit or letter that starts an entry is put back into the keyboard only when the entry
//   really starts, so a refused key does not leak into the next input.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "personnel_sets/ed_danych.h"
#include "common/ekrany.h"
#include "common/tabele.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "personnel_sets/zestawy.h"

namespace viadur::ed {

namespace con = xb::con;

namespace {


// True only when the variable exists, holds a logical and that logical is true; a missing variable
// or one of another type counts as false, so the dane_pw, dane_pa, czy_pseudo and blokada checks
// stay false until something sets them to true.
bool logical_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_logical() && v->logical();
}

// The private array "dane" must already be declared, as ED_DANYCH does before the editor runs;
// every item row lives here and the browse reads it through idx_.
std::vector<xb::Value>& dane() { return xb::find_var("dane")->arr()->items; }

con::Attr bold_attr(std::optional<int> set = {}) {
    xb::Value c = set ? lib("K_BOLD", {0, *set}) : lib("K_BOLD", {0});
    return con::pick_pair(c.as_text(), con::CLR_STANDARD, con::color_attr());
}

con::Attr colour_attr(std::initializer_list<xb::Value> args) {
    return con::pick_pair(lib("K_SET_KOLOR", args).as_text(), con::CLR_STANDARD, con::color_attr());
}

// The item row of the set item zest_dk stands on (dane_kd and bazy_kd related to it).
xb::Value item_row(xb::WorkArea& dk, xb::WorkArea& bk) {
    const int kod_b = int(dk.get("kod_b").as_int(0));
    std::string nazwa = disp(dk.get("nazwa").as_text());
    std::vector<xb::Value> e;
    e.push_back(xb::Value(kod_b));
    e.push_back(dk.get("dlugosc"));
    // Rows have two layouts. For kod_b 3 and 4 there are ten elements: the payroll code (the first
    // two characters of kod_dk) is at 8, and zeros fill 9 and 10. Every other row has sixteen
    // elements: the dictionary flag is at 13 and the multi-value flag at 16, which edit and
    // clear_dictionary read.
    if (kod_b == 3 || kod_b == 4) {
        e.push_back(xb::Value(nazwa));
        e.push_back(dk.get("edycja"));
        e.push_back(dk.get("szablon"));
        e.push_back(dk.get("zakres_d"));
        e.push_back(dk.get("zakres_g"));
        e.push_back(xb::Value(dk.get("kod_dk").as_text().substr(0, 2)));
        e.push_back(xb::Value(0));
        e.push_back(xb::Value(0));
    } else {
        // Element 3 is the shown name, with semicolons turned into spaces; element 8 keeps the
        // name as disp returned it.
        e.push_back(lib("CHARREPL", {xb::Value(";"), xb::Value(nazwa), xb::Value(" ")}));
        e.push_back(dk.get("edycja"));
        e.push_back(dk.get("szablon"));
        e.push_back(dk.get("zakres_d"));
        e.push_back(dk.get("zakres_g"));
        e.push_back(xb::Value(nazwa));
        // When bazy_kd stands at end of file the base is empty and element 16 (several values) is
        // false.
        e.push_back(bk.eof() ? xb::Value("") : bk.get("baza"));
        e.push_back(xb::Value(xb::alltrim(dk.get("atrybut").as_text())));
        e.push_back(dk.get("typ"));
        e.push_back(dk.get("po_kropce"));
        e.push_back(dk.get("slownik"));
        e.push_back(dk.get("typ_sl"));
        e.push_back(dk.get("kod_slow"));
        e.push_back(xb::Value(!bk.eof() && bk.get("wiele").as_logical(false)));
    }
    return xb::Value::array(std::move(e));
}

// The payroll item codes of the set's input items, sorted, with their amount flags.
void payroll_codes() {
    // Each code carries its amount flag as a last character, so one sort orders the codes and
    // keeps each flag with its code; e.g. "AB" with kwota_p true is stored as "ABT".
    std::vector<std::string> codes;
    xb::WorkArea* dp = xb::find_area("daneplac");
    for (const auto& row : dane()) {
        if (table_code(row) != 3) continue;
        std::string kod = el(row, 8).as_text();
        bool kwota = false;
        if (dp && dp->used()) {
            xb::AreaGuard g;
            g.keep("daneplac");
            if (dp->order_count() >= 2) dp->set_order(2);
            // A code not found in daneplac, or an unused daneplac, gives the flag false.
            kwota = dp->seek(xb::Value(kod)) && dp->get("kwota_p").as_logical(false);
        }
        codes.push_back(kod + (kwota ? "T" : "F"));
    }
    std::sort(codes.begin(), codes.end());
    // The arrays keep at least 500 places. With 3 codes they hold 500 places and the other 497
    // stay NIL; with 620 codes they grow to 620. maxfaceta follows the same size.
    const size_t size = std::max<size_t>(500, codes.size());
    xb::set_var("maxfaceta", xb::Value(double(size), 0));
    std::vector<xb::Value> kod(size), kwota(size), dlug(size, xb::Value(false));
    for (size_t i = 0; i < codes.size(); ++i) {
        // The flag character is split off again: "ABT" gives kwota true and kod "AB".
        kwota[i] = xb::Value(codes[i].back() == 'T');
        kod[i] = xb::Value(codes[i].substr(0, codes[i].size() - 1));
    }
    xb::declare_private("dplac_kod", xb::Value::array(std::move(kod)));
    xb::declare_private("dplac_kwota", xb::Value::array(std::move(kwota)));
    xb::declare_private("dplac_dlug", xb::Value::array(std::move(dlug)));
}

// One run of the editor over the employee that main stands on. It loads the set's items into dane,
// then loops on keys until Esc or Ctrl+W, and saves or releases the employee before each move and
// at the end.
class Editor {
public:
    void run();

private:
    // The payroll values are read whenever the set has payroll input items (dane_pw) or archived
    // payroll items (dane_pa).
    void read() {
        if (logical_var("dane_pw") || logical_var("dane_pa")) odczyt_dp();
    }
    // Only input items are written back; archived ones are read only.
    void save() {
        if (logical_var("dane_pw"))
            zapis_dp();
        else
            m_->unlock_all();  // nothing else releases the employee's lock
    }
    void draw_screen();
    void header();
    void name_edit();
    void clear_dictionary();
    void leave_conversion();
    void edit(int key);
    bool edit_right();
    // Precondition: 1 <= idx_ <= len_. Each caller checks this first, because idx_ is 0 for an
    // empty set.
    xb::Value& current_row() { return dane()[size_t(idx_) - 1]; }

    // The main work area, taken in run; all employee moves go through it.
    xb::WorkArea* m_ = nullptr;
    con::TBrowseRef b_;
    // idx_ is the 1-based current item (0 on an empty set). len_ is the item count, fixed once the
    // set is loaded.
    int idx_ = 0, len_ = 0;
    Status status_;
};

// Rewrites only the employee fields after a move to another employee. The number and the status
// first get blanked over their widths (5 and 14 characters) so a shorter new value leaves no
// remains.
void Editor::header() {
    lib("K_BOLD", {-1, 38});
    say_bytes(3, 21, "     ");
    say_bytes(3, 21, xb::ltrim(m_->get("nr_prac").as_text()));
    if (logical_var("czy_pseudo") && m_->field_pos("nr_pseudo")) say_bytes(5, 20, m_->get("nr_pseudo").as_text());
    say_bytes(3, 40, std::string(14, ' '));
    say_bytes(3, 40, disp(status_name(m_->get("status").as_num(0))));
    say_bytes(4, 13, m_->get("nazwisko").as_text());
    say_bytes(4, 44, m_->get("imie").as_text());
    lib("K_NORM");
}

// Draws the full frame: the employee box, the set-name box and the list box. header then refreshes
// only the values inside it.
void Editor::draw_screen() {
    lib("_ROZWIN", {1, 2, 1, 5, 57, xb::Value(), 38});
    con::Attr bold = bold_attr();
    auto label_value = [&](int r, int c, const char* label, const std::string& value) {
        std::string l = disp(label);
        say_bytes(r, c, l);
        con::put_text(r, c + int(l.size()), value, bold);
    };
    label_value(3, 3, "Numer pracownika: ", xb::ltrim(m_->get("nr_prac").as_text()));
    label_value(3, 32, "Status: ", disp(status_name(m_->get("status").as_num(0))));
    label_value(4, 3, "Nazwisko: ", m_->get("nazwisko").as_text());
    label_value(4, 38, "Imie`: ", m_->get("imie").as_text());  // the first name at column 44
    if (logical_var("czy_pseudo") && m_->field_pos("nr_pseudo"))
        label_value(5, 3, "Numer dodatkowy: ", m_->get("nr_pseudo").as_text());
    lib("_ROZWIN", {1, 2, 56, 5, 78, xb::Value(), 38});
    say_text(3, 58, "Nazwa zestawu: ");
    // The set's name is cut to 20 characters to fit the right-hand box.
    con::put_text(4, 58, disp(area("zestawy").get("nazwa").as_text()).substr(0, 20), bold);
    lib("_ROZWIN", {1, 6, 1, 21, 78, xb::Value(), 35});
    lib("K_SET_ZESTAW", {35});
}

// The right is checked on the set's kod_zs followed by "e"; e.g. kod_zs 12 gives the code "12e".
bool Editor::edit_right() {
    std::string code = xb::alltrim(xb::str(area("zestawy").get("kod_zs"))) + "e";
    if (lib("SPR_UPRAW", {xb::Value(code), xb::Value("z"), xb::Value::array({})}).as_logical(false)) return true;
    lib("KOM3", {xb::Value("Brak uprawnien` do edycji")});
    return false;
}

// Handles Enter, the key -21 and a digit or letter on the current item. Payroll items, vacation
// items, plain items, dictionary items and multi-value items each go to their own input routine.
void Editor::edit(int key) {
    if (idx_ < 1 || idx_ > len_) return;
    if (!edit_right()) return;
    xb::Value row = current_row();
    const bool editable = el(row, 4).as_logical(false);
    // Archived payroll items (table code 4) are always refused. Items that are not editable are
    // refused for every key except -21, which goes on after the warning below.
    if (table_code(row) == 4 || (!editable && key != -21)) {
        lib("KOM3", {xb::Value("Edycja wybranej danej kadrowej jest zabroniona !"), 0, 0, 3});
        return;
    }
    if (!editable)
        lib("KOM3", {xb::Value::array({xb::Value("Edycja tego pola z zal`ox`enia nie jest przeznaczona do edycji."),
                                       xb::Value("Dokonuja`c jej - nalex`y byc` s`wiadomym wykonywanej operacji.")}),
                     0, 0, 0});
    // Payroll items are refused while the private blokada, which ED_DANYCH declares false, is
    // true.
    if (table_code(row) == 3 && logical_var("blokada")) {
        lib("KOM3", {xb::Value("Blokada danych pl`acowych przez innego ux`ytkownika"), 0, 0, 3});
        return;
    }
    // The cursor position is taken before anything is pushed back into the keyboard and is passed
    // to the input routines.
    const int r = con::row(), c = con::col();
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) {
        int k = key;
        // An item whose element 11 (typ) is "L" gets its starting letter in upper case; e.g. 'y'
        // becomes 'Y'.
        if (full_row(row) && el(row, 11).as_text() == "L") k = std::toupper(k);
        con::put_key(k);
    }
    // Payroll items store the result of the input in element 9 of the row.
    if (table_code(row) == 3) {
        set_el(row, 9, e_danej_j(row, r, c));
        status_.show(309);
        b_->refresh_current();
        return;
    }
    const bool wiele = el(row, 16).as_logical(false), dict = el(row, 13).as_logical(false);
    // Neither a dictionary item nor a multi-value item: a plain input. A vacation field gets its
    // own routine and a redraw of the whole list, the rest only a redraw of the current line.
    if (!wiele && !dict) {
        bool vacation = false;
        if (table_code(row) == 2) {
            std::string f = field_of(row);
            std::string upper_f = f;
            for (auto& ch : upper_f) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            // A field counts as vacation when its name starts with "U_" in any case, e.g.
            // "u_nom_1", or when its zw_kod code is one of the texts in symb_ua.
            vacation = upper_f.rfind("U_", 0) == 0;
            if (!vacation)
                if (const xb::Value* s = xb::find_var("symb_ua"); s && s->is_array()) {
                    std::string kod = zw_kod(f);
                    for (const auto& e : s->arr()->items) vacation = vacation || (e.is_text() && e.text() == kod);
                }
        }
        if (vacation) {
            edycja_url(row, r, c);
            status_.show(309);
            b_->refresh_all();
        } else {
            e_danej_j(row, r, c);
            status_.show(309);
            b_->refresh_current();
        }
    } else if (!wiele) {
        e_danej_j(row);
        status_.show(309);
        b_->refresh_current();
    } else {
        e_danej_w(idx_);
        b_->refresh_all();
        status_.show(309);
    }
}

void Editor::clear_dictionary() {
    if (idx_ < 1 || idx_ > len_) return;
    if (!edit_right()) return;
    xb::Value row = current_row();
    // Only full rows that are dictionary items and not multi-value can be cleared; for any other
    // row Del does nothing.
    if (!full_row(row) || el(row, 16).as_logical(false) || !el(row, 13).as_logical(false)) return;
    xb::AreaGuard guard;
    xb::WorkArea* w = xb::find_area(alias_of(row));
    if (w && w->used() && w->field_pos(field_of(row))) {
        xb::select_area(w->number());
        // The field is set to three spaces only when the record lock succeeds. The write is then
        // committed and the lock released at once.
        if (lib("_REC_LOCK").as_logical(false)) {
            w->put(field_of(row), xb::Value("   "));
            w->skip(0);
            w->commit();
            w->unlock_all();
        }
    }
    b_->refresh_current();
}

// F4: edits the surname and first name in place on row 4. When either one changes, the value it
// had before is kept in kedumain under the employee's number.
void Editor::name_edit() {
    const xb::Value naz = m_->get("nazwisko"), im = m_->get("imie");
    xb::set_var("_naz", naz);
    xb::set_var("_im", im);
    xb::WorkArea* m = m_;
    const std::string colour = lib("K_SET_KOLOR", {0, 38}).as_text();
    // Each Get checks its input through SPRPUSTE with a kind (1 for the surname, 3 for the first
    // name) and the value it had before the edit.
    auto field = [&](int col, const char* name, int kind, const xb::Value& before) {
        auto g = std::make_shared<con::Get>(4, col, std::string("main->") + name, [m, name] { return m->get(name); },
                                            [m, name](const xb::Value& v) { m->put(name, v); });
        g->color = colour;
        g->valid = [kind, before](con::Get& f) {
            return xb::call("SPRPUSTE", {f.var_get(), kind, before}).as_logical(false);
        };
        return g;
    };
    con::GetList list{field(13, "nazwisko", 1, naz), field(44, "imie", 3, im)};
    // The cursor shape follows the insert mode (2 in insert, 1 otherwise) and is restored after
    // the read.
    int shape = con::set_cursor(con::read_insert() ? 2 : 1);
    con::read_modal(list);
    con::set_cursor(shape);
    m_->commit();
    // A change is detected by comparing canonical forms of the values before and after the edit.
    const bool naz_changed = xb::canonical(m_->get("nazwisko")) != xb::canonical(naz);
    const bool im_changed = xb::canonical(m_->get("imie")) != xb::canonical(im);
    if (naz_changed || im_changed) {
        xb::WorkArea* k = xb::find_area("kedumain");
        if (k && k->used()) {
            xb::AreaGuard guard;
            xb::select_area(k->number());
            if (k->order_count()) k->set_order(1);
            bool held;
            // The employee's kedumain record is locked when found; otherwise a blank record is
            // appended and given the employee's number. The old names are written only when one of
            // the two succeeded, and only the one that changed.
            if (k->seek(m_->get("nr_prac"))) {
                held = lib("_REC_LOCK").as_logical(false);
            } else {
                held = lib("_APPE_BLAN").as_logical(false);
                if (held) k->put("nr_prac", m_->get("nr_prac"));
            }
            if (held) {
                if (naz_changed) k->put("old_naz", naz);
                if (im_changed) k->put("old_imie", im);
            }
            k->commit();
            k->unlock_all();
        }
    }
    const con::Attr shown = colour_attr({0, 38, 7});
    con::put_text(4, 13, m_->get("nazwisko").as_text(), shown);
    con::put_text(4, 44, m_->get("imie").as_text(), shown);
}

// F9: the main_2 leave hours are divided by the length of a working day in minutes converted
// through PRZEL_ETAT, and the results are shown as days.
void Editor::leave_conversion() {
    const xb::Value* nomin = xb::find_var("wz_nomin");
    xb::Value wz = nomin ? *nomin : xb::Value("");
    double day;
    std::string formula;
    // With a zero hint the day is 480 minutes, which the formula shows as 480/60 = 8.
    if (xb::val(wz.is_text() ? wz.text() : xb::str(wz)).as_num(0) == 0) {
        day = 480;
        lib("KOM3", {xb::Value::array({xb::Value("Podpowiedz` liczby nominalnych godzin pracy jest ro`wna 0.00."),
                                       xb::Value("Do przeliczenia na dni zostanie przyje`ta wartos`c` 8.00.")}),
                     xb::Value(), xb::Value(), 3});
        formula = "(liczba godz./(8 * etat))";
    } else {
        day = na_minuty(wz);
        const xb::Value* r = xb::find_var("wz_roz_ur");
        // With wz_roz_ur equal to 1 the converted value is divided by 100 before use; e.g. 45000
        // becomes 450, shown as 7.50 hours.
        if (r && r->is_number() && r->as_int() == 1) day /= 100;
        formula = "(liczba godz./(" + xb::str(xb::round_value(day / 60, 2), 5, 2) + " * etat))";
    }
    double etat = lib("PRZEL_ETAT", {xb::Value(day, 2)}).as_num(day);
    // A zero from PRZEL_ETAT falls back to the day itself, so the division below never divides by
    // zero.
    if (etat == 0) etat = day;
    xb::WorkArea* m2 = xb::find_area("main_2");
    auto line = [&](const char* label, const char* field) {
        // A field that main_2 lacks, or an unused main_2, shows 0.00.
        double v = m2 && m2->used() && m2->field_pos(field) ? m2->get(field).as_num(0) : 0;
        return xb::Value(std::string(label) + xb::str(xb::Value(v / etat, 2), 6, 2));
    };
    lib("KOM3", {xb::Value::array({xb::Value("Przeliczenie na dni urlopu wypoczynkowego:"), xb::Value(formula), xb::Value(""),
                                   line("Dni urlopu nominalnego:            ", "u_nom_1"),
                                   line("Dni urlopu biex`a`cego do pobrania:  ", "u_bdp_1"),
                                   line("Dni urlopu biex`a`cego pobranego:    ", "u_bp_1"),
                                   line("Dni urlopu zalegl`ego do pobrania:  ", "u_zdp_1"),
                                   line("Dni urlopu zalegl`ego pobranego:    ", "u_zp_1")})});
}

void Editor::run() {
    m_ = &area("main");
    xb::WorkArea& z = area("zestawy");
    xb::WorkArea& zd = area("zest_dk");
    xb::WorkArea& dk = area("dane_kd");
    xb::WorkArea& bk = area("bazy_kd");
    // dane_kd on order 2 serves the relation from zest_dk on kod_dk, so item_row reads the item
    // that the current set entry names.
    xb::select_area(dk.number());
    dk.set_order(2);
    xb::select_area(zd.number());
    zd.set_relation(dk.number(), xb::Condition::from(xb::Value("kod_dk")));
    const xb::Value* kz = xb::find_var("kod_zestawu");
    // The set code comes from the variable kod_zestawu when it exists; otherwise it comes from the
    // current zestawy record.
    const double kod = kz ? kz->as_num(0) : z.get("kod_zs").as_num(0);
    // The loop starts at the set's key and stops at the first entry of another set, so it relies
    // on zest_dk's order keeping a set's entries together.
    for (zd.seek(xb::Value(klucz_zs(kod))); !zd.eof() && zd.get("kod_zs").as_num() == kod; zd.skip(1)) {
        xb::Value row = item_row(dk, bk);
        // Any payroll input item turns on dane_pw and any archived payroll item turns on dane_pa;
        // both stay on for the whole run.
        if (table_code(row) == 3) xb::set_var("dane_pw", xb::Value(true));
        if (table_code(row) == 4) xb::set_var("dane_pa", xb::Value(true));
        dane().push_back(row);
    }
    xb::select_area(m_->number());
    if (logical_var("dane_pw")) payroll_codes();
    read();
    len_ = int(dane().size());
    // An empty set leaves idx_ at 0, so the columns show blanks and the editing keys return at
    // once.
    idx_ = len_ ? 1 : 0;

    xb::Value ekran = lib("_ROZWIN", {2, 0, 0, 22, 79, xb::Value("Edycja zestawu danych"), 32});
    status_.show(309);
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    draw_screen();

    b_ = std::make_shared<con::TBrowse>(7, 2, 20, 77);
    b_->head_sep = "\xC4\xC2\xC4";
    b_->col_sep = " \xB3 ";
    b_->go_top_block = [this] { idx_ = len_ ? 1 : 0; };
    b_->go_bottom_block = [this] { idx_ = len_; };
    // Moves within 1..len_ and returns the steps actually taken. From idx_ 3 with len_ 5, a skip
    // of 10 lands on 5 and returns 2; an empty list returns 0.
    b_->skip = [this](long n) {
        if (len_ < 1) return 0L;
        long from = std::clamp<long>(idx_, 1, len_), to = std::clamp<long>(from + n, 1, len_);
        idx_ = int(to);
        return to - from;
    };
    // The two columns fill the list's 76 columns: the name in 33, the value in 40.
    auto name = con::TBColumn::make(disp("Nazwa danej kadrowej"), [this] {
        return xb::Value(fit(idx_ ? el(current_row(), 3).as_text() : std::string(), 33));
    });
    name->width = 33;
    auto value = con::TBColumn::make(disp("Wartos`c` danej"), [this] {
        return xb::Value(fit(idx_ ? war_tab(current_row()).as_text() : std::string(), 40));
    });
    value->width = 40;
    b_->add_column(name);
    b_->add_column(value);
    b_->set_col_pos(2);
    b_->go_top();

    auto redraw = [this] { b_->refresh_all(); };
    try {
        for (bool done = false; !done;) {
            xb::select_area(m_->number());
            // The browse is stabilized in full before each key is read.
            while (!b_->stabilize()) {
            }
            int key = int(lib("E_INKEY", {0}).as_int());
            xb::select_area(m_->number());
            bool moved_key = false;
            switch (key) {
                case con::K_DOWN: b_->down(); break;
                case con::K_PGDN: b_->page_down(); break;
                case con::K_CTRL_PGDN: b_->go_bottom(); break;
                case con::K_UP: b_->up(); break;
                case con::K_PGUP: b_->page_up(); break;
                case con::K_CTRL_PGUP: b_->go_top(); break;
                // Moving right saves first. On the last employee the pointer steps back from end
                // of file, and nothing is read again or redrawn.
                case con::K_RIGHT:
                    moved_key = true;
                    save();
                    m_->skip(1);
                    if (m_->eof()) {
                        m_->skip(-1);
                    } else {
                        read();
                        redraw();
                    }
                    break;
                case con::K_LEFT:
                case con::K_HOME:
                case con::K_CTRL_LEFT:
                    moved_key = true;
                    // At the top nothing is saved. When a step left runs off the top after the
                    // save, the data shown stay as they were, without a new read.
                    if (m_->bof()) break;
                    save();
                    if (key == con::K_LEFT) {
                        m_->skip(-1);
                        if (m_->bof()) break;
                    } else if (key == con::K_HOME) {
                        m_->go_top();
                    } else {
                        // Ctrl+Left jumps 50 employees back and Ctrl+Right 50 forward; past the
                        // end the pointer returns to the last employee.
                        m_->skip(-50);
                    }
                    read();
                    redraw();
                    break;
                case con::K_END:
                    moved_key = true;
                    save();
                    m_->go_bottom();
                    read();
                    redraw();
                    break;
                case con::K_CTRL_RIGHT:
                    moved_key = true;
                    save();
                    m_->skip(50);
                    if (m_->eof()) m_->skip(-1);
                    read();
                    redraw();
                    break;
                case con::K_F3:
                    // A true result from BLOKADA refuses the change, so zmiana_stat runs only on
                    // false; the whole list is redrawn only when it reports a change.
                    if (!lib("BLOKADA", {2, xb::Value("Operator nie posiada uprawnien` do zmiany statusu pracownika !")})
                             .as_logical(false)) {
                        if (zmiana_stat()) redraw();
                    }
                    status_.show(309);
                    break;
                case con::K_F4:
                    // The names are edited only when the current main record can be locked.
                    if (lib("_REC_LOCK").as_logical(false)) name_edit();
                    break;
                case con::K_DEL: clear_dictionary(); break;
                case con::K_F9: leave_conversion(); break;
                // Leaving saves or releases the current employee, just like a move to another one.
                case con::K_ESC:
                case con::K_CTRL_W:
                    done = true;
                    save();
                    break;
                default:
                    // Enter, -21 and alphanumeric keys go to edit, which pushes a starting
                    // character back into the keyboard only once the entry is allowed.
                    if (key == con::K_ENTER || key == -21 || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') ||
                        (key >= 'a' && key <= 'z'))
                        edit(key);
                    break;
            }
            // After any move key the header is rewritten, even when the pointer did not change.
            if (moved_key) header();
        }
    } catch (...) {
        lib("K_SET_ZESTAW", {kolor});  // the windows stay for the error's report
        throw;
    }
    lib("ZWIN", {ekran});
    lib("K_SET_ZESTAW", {kolor});
}

}  // namespace

// ED_DANYCH(): the editor over the opener's environment; NIL.
xb::Value ED_DANYCH(xb::Args&) {
    const int obszar = xb::current_area_number();
    // Each of these five areas must be open and in use; the first one missing is reported and NIL
    // is returned before any variable is declared.
    for (const char* alias : {"main", "zestawy", "zest_dk", "dane_kd", "bazy_kd"})
        if (!xb::find_area(alias) || !xb::find_area(alias)->used()) {
            lib("KOM3", {xb::Value("Brak otwartego zbioru " + std::string(alias) + " - edycja danych niemox`liwa"), 0, 0, 3});
            return {};
        }
    {
        // The frame scopes the editor's private variables, which exist only for this run.
        xb::Frame frame;
        xb::declare_private("dane", xb::Value::array({}));
        xb::declare_private("blokada", xb::Value(false));
        xb::declare_private("opis_we", xb::Value(""));
        xb::declare_private("dane_pw", xb::Value(false));
        xb::declare_private("dane_pa", xb::Value(false));
        xb::declare_private("parwe", xb::Value(""));
        // The default size of the payroll code arrays; payroll_codes raises it when the set has
        // more input items.
        xb::declare_private("maxfaceta", xb::Value(500));
        xb::declare_private("_naz", xb::Value(""));
        xb::declare_private("_im", xb::Value(""));
        // On an error the area that was current on entry is selected again before the error passes
        // on; the same happens at the normal end.
        try {
            Editor().run();
        } catch (...) {
            xb::select_area(obszar);
            throw;
        }
    }
    xb::select_area(obszar);
    return {};
}

namespace {
const xb::Registrar reg{{{"ED_DANYCH", ED_DANYCH}}};
}  // namespace

}  // namespace viadur::ed

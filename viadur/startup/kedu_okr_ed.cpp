// KEDU_OKR (continued): the period browse OKR_BROWSE with its detail pane (SHOW_OKR) and the
// period editor (EDYCJA_OKR) with its name check (UNIK_NAME) and month list (WYBOR_OKRESU).
//
// The browse lists KEDU_OKR by name (order 2, keyed on the key form _PL of the name), limited
// to the names that begin with the selection; adding and editing go through the editor, which
// writes under the suite's locks.  The suite's library calls go by name, as the program is
// bound to them.
//
// Decisions:
// - A period that payroll-component links (KEDUPLAC) still name is not deleted: the browse
//   says how many links name it.  Its code would otherwise be handed out again to a new
//   period, and the links would silently take that period's months.
// - The search of typed letters always seeks the key form of the text (the order is keyed on
//   it), also when the cursor stands in the column "Rok k.".
// - When the current selection has no period left (its last one was deleted), the selection is
//   dropped and the whole dictionary shown; the question "Czy dodac` nowy okres ?" comes only for
//   an empty dictionary.
// - Ctrl+F3 searches the columns within the current selection.
// - An absolute bound whose month is outside 1 to 12 shows the month's number where the
//   month's name would stand.  The detail pane's label lines end one column short of the
//   pane's frame, so that they do not cover it.
// - The editor keeps the name as stored (no display conversion) and writes it as typed.  The
//   duplicate check seeks the key form of the name, and runs again when the period is
//   written, under the lock that the writing holds.  A new period takes its code and is
//   appended only then, under the file lock.  When the lock, the append or the second check
//   fails, the user is told and comes back to the form with what was typed; when no code is
//   left by then, the two lines of the exhausted dictionary are shown and nothing is written.
// - SEMAF_F and the record unlock are called only by an edit, which holds them.
// - An edit or a deletion looks at the period again once it holds the record's lock and
//   compares it with what the detail pane showed: a period that another station changed or
//   deleted meanwhile is neither edited nor deleted; the clerk is told so.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/ekrany.h"
#include "startup/kedu_okr.h"
#include "common/tabele.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace con = xb::con;

namespace {

bool decyzja(const char* question, const char* comment = nullptr) {
    return lib_ok("DECYZJA", {true, xb::Value(question), xb::Value(), xb::Value(),
                              comment ? xb::Value(comment) : xb::Value()});
}

int year_of_work_date() {
    const xb::Value* d = xb::find_var("qyr_data");
    int y, m, dd;
    xb::jd_to_ymd(d && d->is_date() && d->jd() ? d->jd() : xb::today_jd(), y, m, dd);
    return y;
}

// The integer part (E_INT) and the remainder of year / 10, as a special bound reads its year.
double type_of(double rok) { return std::trunc(rok / 10); }
double shift_of(double rok) { return std::fmod(rok, 10); }

// The month-name list: the suite's month names capitalised and centred in 13 characters.
std::vector<std::string> month_names() {
    std::vector<std::string> out;
    const xb::Value* t = xb::find_var("tab_mies");
    for (size_t i = 1; i <= 12; ++i) {
        std::string name = std::to_string(i);
        if (t && t->is_array() && t->arr()->items.size() >= i && t->arr()->items[i - 1].is_text())
            name = disp(lib("Z_DUZEJ", {t->arr()->items[i - 1]}).as_text());
        out.push_back(xb::padc(name, 13));
    }
    return out;
}

std::vector<std::string> kind_texts() {
    std::vector<std::string> t;
    for (int k = kAbsolute; k <= kSpecial; ++k) t.push_back(disp(kind_text(k)));
    return t;
}

int fields_of_kind(int kind) { return kind == kRelative ? 1 : kind == kSpecial ? 3 : 2; }

// The five label lines of a period at origin (y, x), each padded to `width`.
void draw_labels(int y, int x, int kind1, int kind2, int width) {
    say_bytes(y + 2, x + 1, fit(disp("Nazwa okresu:"), size_t(width)));
    say_bytes(y + 3, x + 1, fit(disp("Rodzaj kodowania:"), size_t(width)));
    say_bytes(y + 4, x + 1, fit(disp(kind_label(kind1)), size_t(width)));
    say_bytes(y + 5, x + 1, fit(disp("Rodzaj kodowania:"), size_t(width)));
    say_bytes(y + 6, x + 1, fit(disp(kind_label(kind2)), size_t(width)));
}

// The values of one bound on its row, in the current colours.
void draw_bound(int row, int x, int kind, double rok, double mies, const std::vector<std::string>& months) {
    auto num = [row](int col, double v, const char* pict) { con::say(row, col, xb::Value(v, 0), pict); };
    switch (kind) {
        case kAbsolute:
            num(x + 6, rok, "9999");
            if (mies >= 1 && mies <= 12 && mies == std::floor(mies))
                say_bytes(row, x + 20, months[size_t(mies) - 1]);
            else
                say_bytes(row, x + 20, xb::padc(xb::alltrim(xb::transform(xb::Value(mies, 0), "999")), 13));
            break;
        case kRelative:
            num(x + 10, mies, "999");
            break;
        case kMixed:
            num(x + 6, rok, "9999");
            num(x + 20, mies, "999");
            break;
        default:
            say_bytes(row, x + 18, xb::padc(disp(special_type_text(int(type_of(rok)))), 10));
            num(x + 50, shift_of(rok), "9");
            num(x + 71, mies, "99");
            break;
    }
}

// ---- the detail pane -------------------------------------------------------------------------------

// SHOW_OKR: the current period in the detail pane (origin row 14, column 3).
void show_okr() {
    const int y = 14, x = 3;
    xb::WorkArea& k = area("kedu_okr");
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    std::vector<std::string> months = month_names();
    double rp = k.get("rok_p").as_num(), mp = k.get("mies_p").as_num();
    double rk = k.get("rok_k").as_num(), mk = k.get("mies_k").as_num();
    int k1 = kod_okresu(rp, mp), k2 = kod_okresu(rk, mk);
    lib("K_NORM");
    draw_labels(y, x, k1, k2, 74);
    lib("K_BOLD");
    say_bytes(y + 2, x + 15, disp(k.get("nazwa_okr").as_text()));
    say_bytes(y + 3, x + 19, disp(kind_text(k1)));
    draw_bound(y + 4, x, k1, rp, mp, months);
    say_bytes(y + 5, x + 19, disp(kind_text(k2)));
    draw_bound(y + 6, x, k2, rk, mk, months);
    lib("K_SET_ZESTAW", {kolor});
}

// ---- the period editor -----------------------------------------------------------------------------

// UNIK_NAME: true when the name may be used by the period `rec` (0 for a new one).
bool unik_name(const std::string& nazwa, uint32_t rec) {
    if (xb::alltrim(nazwa).empty()) {
        lib("KOM3", {xb::Value("Nazwa okresu nie mox`e byc` pusta!")});
        return false;
    }
    bool dup = false;
    {
        xb::AreaGuard guard("kedu_okr");
        xb::WorkArea& k = xb::current_area();
        k.set_order(2);
        std::string key = key_form(fit(nazwa, 30));
        if (k.seek(xb::Value(key)))
            for (; !k.eof() && k.current_key().compare(0, key.size(), key) == 0; k.skip(1))
                if (k.recno() != rec && !k.deleted()) {
                    dup = true;
                    break;
                }
    }
    if (dup)
        message({"W bazie okreso`w istnieje jux` okres o nazwie", "\"" + xb::alltrim(fit(nazwa, 30)) + "\"",
                 "Zmien` nazwe` wprowadzanego okresu na inna`!"});
    return !dup;
}

// WYBOR_OKRESU: the month list of a relative-month field (F2): the picker on the field's
// value until a month within the range is chosen or the user gives up.
bool wybor_okresu(int min_zakres, int max_zakres) {
    xb::Value own = con::get_key(con::K_F2);
    con::set_key(con::K_F2, xb::Value());  // the list cannot be opened twice
    if (con::GetRef g = con::get_active()) {
        auto cell = std::make_shared<xb::Value>(xb::Value(int(std::clamp(g->buffer_value().as_num(0), -1e6, 1e6))));
        bool esc = false;
        for (;;) {
            call_with_ref("WYB_OKRESU", {g->row - 12, g->col + 1, xb::Value(), true}, 2, cell);
            esc = con::last_key() == con::K_ESC;
            double m = cell->as_num(0);
            if (esc || (m >= min_zakres && m <= max_zakres)) break;
            message({"Brak mox`liwos`ci wybrania tego miesia`ca.", "Zostal` przekroczony zakres wyboru miesie`cy!"});
        }
        if (!esc) {
            g->var_put(*cell);
            g->update_buffer();
        }
    }
    con::set_key(con::K_F2, own);
    return true;
}

// One bound being edited: its row, its kind and its pair.
struct Bound {
    int row;
    xb::Value kind;
    xb::Value rok, mies;
    bool start;
};

class PeriodEditor {
public:
    PeriodEditor(bool nowy, uint32_t rec) : nowy_(nowy), rec_(rec) {}

    // Loads the record being edited.
    void load(xb::WorkArea& k) {
        nazwa_ = xb::Value(fit(k.get("nazwa_okr").as_text(), 30));
        b1_.rok = xb::Value(k.get("rok_p").as_num(), 0);
        b1_.mies = xb::Value(k.get("mies_p").as_num(), 0);
        b2_.rok = xb::Value(k.get("rok_k").as_num(), 0);
        b2_.mies = xb::Value(k.get("mies_k").as_num(), 0);
        b1_.kind = xb::Value(kod_okresu(b1_.rok.num(), b1_.mies.num()));
        b2_.kind = xb::Value(kod_okresu(b2_.rok.num(), b2_.mies.num()));
    }

    // Runs the form until it is saved or left; true when the period was written.
    bool run();

private:
    enum class Save { Written, Again, Abandon };

    int count() const { return 3 + fields_of_kind(kind(b1_)) + fields_of_kind(kind(b2_)); }
    static int kind(const Bound& b) { return int(b.kind.as_int(kAbsolute)); }
    void edit_field(int opcja);
    void edit_kind(Bound& b);
    void edit_bound_field(Bound& b, int i);
    void redraw(Bound& b);
    Save save();
    void write(xb::WorkArea& k);

    bool nowy_;
    uint32_t rec_;
    const int y_ = 12, x_ = 2;
    xb::Value nazwa_{std::string(30, ' ')};
    Bound b1_{12 + 4, xb::Value(kAbsolute), xb::Value(year_of_work_date()), xb::Value(1), true};
    Bound b2_{12 + 6, xb::Value(kAbsolute), xb::Value(year_of_work_date()), xb::Value(1), false};
    std::vector<std::string> months_ = month_names();
    int opcja_ = 1;
};

void PeriodEditor::redraw(Bound& b) {
    int k = kind(b);
    say_bytes(b.row, x_ + 1, fit(disp(kind_label(k)), 75));
    lib("K_SET_KOLOR", {-1, 38, 5});
    double rok = b.rok.as_num(), mies = b.mies.as_num();
    switch (k) {
        case kAbsolute:
            if (mies < 1 || mies > 12) mies = 1;
            if (rok < 1800 || rok > 2099) rok = year_of_work_date();
            break;
        case kRelative:
            if (mies < -99 || mies > 99) mies = 0;
            rok = 0;
            break;
        case kMixed:
            if (rok < 1800 || rok > 2099) rok = year_of_work_date();
            break;
        default:
            break;
    }
    b.rok = xb::Value(rok, 0);
    b.mies = xb::Value(mies, 0);
    draw_bound(b.row, x_, k, rok, mies, months_);
    lib("K_NORM");
}

void PeriodEditor::edit_kind(Bound& b) {
    wybor_op(b.row - 1, x_ + 19, b.kind, kind_texts());
    redraw(b);
}

void PeriodEditor::edit_bound_field(Bound& b, int i) {
    int row = b.row;
    switch (kind(b)) {
        case kAbsolute:
        case kMixed:
            if (i == 1) {
                read_par(row, x_ + 6, b.rok, "9999");
            } else if (kind(b) == kMixed) {
                read_par(row, x_ + 20, b.mies, "999");
            } else {
                double m = b.mies.as_num();
                if (m < 1 || m > 12 || m != std::floor(m)) b.mies = xb::Value(1);
                wybor_op(row, x_ + 20, b.mies, months_);
            }
            break;
        case kRelative: {
            // F2 opens the month list for the time of the field.
            xb::Value own = con::get_key(con::K_F2);
            con::set_key(con::K_F2, xb::Value(con::make_block(
                                        [](std::span<const xb::Value>) { return xb::Value(wybor_okresu(-99, 99)); },
                                        "{|| WYBOR_OKRESU(-99, 99) }")));
            std::string first = b.start ? "Wprowadzana wielkos`c` musi zawierac` sie`"
                                        : "Wprowadzana wielkosc musi zawierac` sie`";
            try {
                read_par(row, x_ + 10, b.mies, "999", [first](const xb::Value& v) {
                    std::vector<xb::Value> lines{xb::Value(first), xb::Value("w zakresie od -99 do 99!")};
                    return spr_zakres(v, xb::Value(-99), xb::Value(99), xb::Value::array(std::move(lines)));
                });
            } catch (...) {
                con::set_key(con::K_F2, own);
                throw;
            }
            con::set_key(con::K_F2, own);
            break;
        }
        default: {
            double rok = b.rok.as_num();
            if (i == 1) {
                double t = type_of(rok);
                xb::Value temp(t > 3 || t < 1 ? 1.0 : t, 0);
                wybor_op(row, x_ + 18, temp, {disp(" kwartal`  "), disp(" po`l`rocze "), "   rok    "});
                b.rok = xb::Value(temp.as_num() * 10 + shift_of(rok), 0);
            } else if (i == 2) {
                xb::Value temp(shift_of(rok), 0);
                read_par(row, x_ + 50, temp, "9");
                b.rok = xb::Value(type_of(rok) * 10 + temp.as_num(), 0);
            } else {
                read_par(row, x_ + 71, b.mies, "99");
            }
            break;
        }
    }
}

void PeriodEditor::edit_field(int opcja) {
    int n1 = fields_of_kind(kind(b1_));
    if (opcja == 1)
        read_par(y_ + 2, x_ + 15, nazwa_, std::string(30, 'X'),
                 [this](const xb::Value& v) { return unik_name(v.as_text(), nowy_ ? 0 : rec_); });
    else if (opcja == 2)
        edit_kind(b1_);
    else if (opcja <= 2 + n1)
        edit_bound_field(b1_, opcja - 2);
    else if (opcja == 3 + n1)
        edit_kind(b2_);
    else
        edit_bound_field(b2_, opcja - 3 - n1);
}

void PeriodEditor::write(xb::WorkArea& k) {
    k.put("nazwa_okr", nazwa_);
    k.put("rok_p", b1_.rok);
    k.put("mies_p", b1_.mies);
    k.put("rok_k", b2_.rok);
    k.put("mies_k", b2_.mies);
}

PeriodEditor::Save PeriodEditor::save() {
    xb::WorkArea& k = area("kedu_okr");
    if (!nowy_) {
        if (!unik_name(nazwa_.as_text(), rec_)) return Save::Again;
        k.go_to(rec_);
        write(k);
        lib("_DB_UNLOCK", {0});
        lib("SEMAF_F");
        return Save::Written;
    }
    if (!lib_ok("_FILE_LOCK")) return Save::Again;  // the library said why
    if (!unik_name(nazwa_.as_text(), 0)) {
        lib("_DB_UNLOCK", {2});
        return Save::Again;
    }
    std::string kod = ost_kod_okr();
    if (kod == exhausted_code()) {
        lib("_DB_UNLOCK", {2});
        message({"Brak mox`liwosci dodania nowego okresu do sl`ownika!", "Wyczerpana ilos`c` pozycji bazy KEDU_OKR."});
        return Save::Abandon;
    }
    if (!lib_ok("_APPE_BLAN", {false})) {
        lib("_DB_UNLOCK", {2});
        return Save::Again;
    }
    k.put("kod_okr", xb::Value(kod));
    write(k);
    lib("_DB_UNLOCK", {2});
    return Save::Written;
}

bool PeriodEditor::run() {
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    xb::Value okno = lib("_ROZWIN", {-2, y_, x_ - 1, y_ + 7, x_ + 76,
                                     xb::Value(nowy_ ? "Nowy okres" : "Edycja okresu"), 38});
    lib("K_NORM");
    lib("STATLINE", {xb::Value("F2-Lista,Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja")});
    draw_labels(y_, x_, kind(b1_), kind(b2_), 75);
    Save result = Save::Abandon;
    for (;;) {
        for (;;) {
            edit_field(opcja_);
            if (inc_opcje(opcja_, count(), 3)) break;
        }
        if (con::last_key() == con::K_ESC) {
            result = Save::Abandon;
            break;
        }
        result = save();
        if (result != Save::Again) break;
    }
    lib("ZWIN", {okno});
    lib("K_SET_ZESTAW", {kolor});
    lib("STATLINE", {-1});
    if (result != Save::Written && !nowy_) {
        lib("_DB_UNLOCK", {0});
        lib("SEMAF_F");
    }
    return result == Save::Written;
}

}  // namespace

bool edycja_okr(bool czy_nowy, const ShownRow& shown_row) {
    xb::WorkArea& k = area("kedu_okr");
    xb::select_area(k.number());
    if (!czy_nowy) {
        if (k.eof()) return true;  // nothing to edit
        if (!lib_ok("SEMAF_T", {true})) return true;
        uint32_t rec = k.recno();
        // The period the screen showed: the caller's, else the record as read now.
        const ShownRow shown = shown_row.empty() ? ShownRow(k) : shown_row;
        if (!lib_ok("_REC_LOCK", {xb::Value(double(rec), 0)})) {
            lib("SEMAF_F");
            return true;
        }
        try {
            if (row_still_shown(k, shown)) {
                PeriodEditor ed(false, rec);
                ed.load(k);
                ed.run();  // releases what it holds
                return true;
            }
        } catch (...) {
            lib("_DB_UNLOCK", {0});
            lib("SEMAF_F");
            throw;
        }
        lib("_DB_UNLOCK", {0});
        lib("SEMAF_F");
        return true;
    }
    if (ost_kod_okr() == exhausted_code()) {
        message({"Brak mox`liwosci dodania nowego okresu do sl`ownika!", "Wyczerpana ilos`c` pozycji bazy KEDU_OKR."});
        return true;
    }
    PeriodEditor ed(true, 0);
    ed.run();
    return true;
}

// ---- the period browse -------------------------------------------------------------------------------

namespace {

// The number of payroll-component links (KEDUPLAC) that name a period code.
long links_of(const std::string& kod) {
    int selected = xb::current_area_number();
    bool own = !lib_ok("_TEST_OPEN", {xb::Value("KEDUPLAC")});
    if (own && !lib_ok("_OPEN_SET", {xb::Value("KEDUPLAC"), xb::Value("S")})) return -1;
    long n = 0;
    {
        xb::AreaGuard guard("keduplac");
        xb::WorkArea& w = xb::current_area();
        for (w.go_top(); !w.eof(); w.skip(1))
            if (!w.deleted() && w.get("kod_okr").as_text() == kod) ++n;
    }
    if (own) lib("_CLOSE_SET", {xb::Value("KEDUPLAC")});
    xb::select_area(selected);
    return n;
}

class PeriodBrowse {
public:
    explicit PeriodBrowse(xb::WorkArea& k) : k_(k) {}
    void run();

private:
    std::string prefix() const { return us_war_.empty() ? std::string() : key_form(us_war_); }
    bool in_scope() {
        if (k_.eof()) return false;
        std::string p = prefix();
        return k_.current_key().compare(0, p.size(), p) == 0;
    }
    void build();
    void remove();
    void selection();
    void search(int key);

    xb::WorkArea& k_;
    con::TBrowseRef b_;
    xb::Value bv_;  // the browse as a value, for the library's browse services
    std::vector<xb::Value> blocks_;
    std::vector<xb::Value> headings_;
    std::string us_war_, wwar_;
    ShownRow shown_;  // the period the detail pane shows, as it showed it
};

void PeriodBrowse::build() {
    b_ = std::make_shared<con::TBrowse>(3, 2, 13, 77);
    bv_ = xb::Value(std::static_pointer_cast<xb::Object>(b_));
    b_->head_sep = "\xC4\xC2\xC4";
    b_->col_sep = " \xB3 ";
    b_->skip = [this](long n) { return long(lib("DO_REKORDU", {xb::Value(double(n), 0), xb::Value(prefix())}).as_int()); };
    b_->go_top_block = [this] { lib("NA_GORE", {xb::Value(prefix())}); };
    b_->go_bottom_block = [this] { lib("NA_DOL", {xb::Value(prefix())}); };
    xb::WorkArea* k = &k_;
    auto column = [&](const char* heading, std::function<xb::Value()> value) {
        auto shown = [k, value] { return k->eof() ? xb::Value("") : value(); };
        b_->add_column(con::TBColumn::make(disp(heading), shown));
        blocks_.emplace_back(con::make_block([shown](std::span<const xb::Value>) { return shown(); }));
        headings_.emplace_back(heading);
    };
    column("Nazwa", [k] { return xb::Value(disp(k->get("nazwa_okr").as_text())); });
    column("Rok p.", [k] { return k->get("rok_p"); });
    column("Mies.p.", [k] { return k->get("mies_p"); });
    column("Rok k.", [k] { return k->get("rok_k"); });
    column("Mies.k.", [k] { return k->get("mies_k"); });
}

void PeriodBrowse::remove() {
    if (!lib_ok("SEMAF_T", {true})) return;
    try {
        if (lib_ok("_REC_LOCK", {xb::Value(double(k_.recno()), 0)})) {
            if (!row_still_shown(k_, shown_)) {
                lib("_DB_UNLOCK", {0});
                b_->refresh_all();
                lib("SEMAF_F");
                return;
            }
            long links = links_of(k_.get("kod_okr").as_text());
            if (links != 0) {
                lib("_DB_UNLOCK", {0});
                if (links > 0)
                    message({"Nie mox`na usuna`c` tego okresu:",
                             "wskazuja` go powia`zania skl`adniko`w pl`acowych (" + std::to_string(links) + ")."});
            } else {
                k_.delete_record();
                lib("_DB_UNLOCK", {0});
                if (b_->skip(1) == 0 && b_->skip(-1) == 0) b_->go_top_block();
                if (!k_.eof() && k_.deleted()) b_->go_top_block();
                b_->refresh_all();
            }
        }
    } catch (...) {
        lib("SEMAF_F");
        throw;
    }
    lib("SEMAF_F");
}

void PeriodBrowse::selection() {
    xb::Value okno = lib("_ROZWIN", {-2, 8, 3, 11, 75, xb::Value("Selekcja"), 38});
    lib("K_NORM", {-1, 38});
    std::string label = disp("Warunek selekcji:");
    say_bytes(10, 5, label);
    xb::Value warunek(fit(us_war_, 50));
    auto g = std::make_shared<con::Get>(
        10, 5 + int(label.size()) + 1, "warunek", [&warunek] { return warunek; },
        [&warunek](const xb::Value& v) { warunek = v; });
    lib("STATLINE", {xb::Value("Enter/Ctrl_W-Potwierdzenie,Esc-Rezygnacja")});
    int shape = con::set_cursor(1);
    con::GetList list{g};
    con::read_modal(list);
    con::set_cursor(shape);
    lib("STATLINE", {-1});
    lib("K_NORM");
    if (con::last_key() != con::K_ESC) {
        uint32_t rec = k_.eof() ? 0 : k_.recno();
        std::string wanted = xb::alltrim(warunek.as_text());
        std::string key = key_form(wanted);
        k_.seek(xb::Value(key), true);
        if (!k_.eof() && k_.current_key().compare(0, key.size(), key) == 0) {
            us_war_ = wanted;
            wwar_.clear();
            b_->go_top_block();
        } else {
            lib("KOM3", {xb::Value("Brak danych spel`niaja`cych podany warunek selekcji !"), 0, 0, 3});
            if (rec)
                k_.go_to(rec);
            else
                b_->go_top_block();
        }
        b_->refresh_all();
    }
    lib("ZWIN", {okno});
}

void PeriodBrowse::search(int key) {
    if (key == con::K_BS) {
        if (!wwar_.empty()) wwar_.pop_back();
    } else if (key == con::K_F10) {
        wwar_.clear();
    } else {
        wwar_ += char(key);
    }
    k_.seek(xb::Value(key_form(us_war_ + wwar_)), true);
    if (!in_scope()) b_->go_bottom_block();  // past the selection's last name
    b_->refresh_all();
}

void PeriodBrowse::run() {
    build();
    b_->go_top_block();
    bool insert = false;
    for (;;) {
        xb::select_area(k_.number());  // the list's scope moves work in the selected area
        if (lib_ok("DBSTABILIZE", {bv_}))
            lib("DAJ_WZORZEC", {xb::Value(us_war_ + wwar_), xb::Value("Wg nazwy okresu")});
        show_okr();
        shown_ = ShownRow(k_);
        if (k_.eof() && !us_war_.empty()) {
            us_war_.clear();
            wwar_.clear();
            b_->go_top_block();
            b_->refresh_all();
            continue;
        }
        if (k_.eof() && !insert) {
            if (!decyzja("Czy dodac` nowy okres ?", "Sl`ownik okreso`w jest pusty.")) break;
            insert = true;
        }
        int key;
        if (insert) {
            key = con::K_INS;
            insert = false;
        } else {
            if (lib_ok("IFDELFRESH", {bv_})) continue;
            key = con::inkey(0);
            if (lib_ok("OBS_OBIEKT", {key, bv_})) continue;
        }
        if (key == con::K_ESC || key == con::K_CTRL_W || lib_ok("K_CLOSE", {key})) break;
        switch (key) {
            case con::K_ENTER:
            case con::K_F4:
                if (!k_.eof() && decyzja("Czy dokonac` edycji wpisu do sl`ownika okreso`w ?")) {
                    edycja_okr(false, shown_);
                    if (!in_scope()) b_->go_top_block();
                    b_->refresh_all();
                }
                break;
            case con::K_DEL:
                if (!k_.eof() && lib_ok("DECYZJA", {true, xb::Value("Czy chcesz usuna`c` opis okresu ?"), 0, 0}))
                    remove();
                break;
            case con::K_INS:
                if ((k_.eof() && b_->stable()) || decyzja("Czy dodac` nowy wpis do sl`ownika okreso`w ?")) {
                    edycja_okr(true);
                    if (!in_scope()) b_->go_top_block();
                    b_->refresh_all();
                }
                break;
            case con::K_LEFT: b_->left_(); break;
            case con::K_RIGHT: b_->right_(); break;
            case con::K_HOME: b_->home(); break;
            case con::K_END:
                b_->end();
                wwar_.clear();
                break;
            case con::K_F3: selection(); break;
            case -22:  // Ctrl+F3
                if (lib_ok("SZUK_LIN", {xb::Value::array(blocks_), xb::Value::array(headings_), xb::Value(prefix())}))
                    b_->refresh_all();
                break;
            default:
                if ((key >= 32 && key <= 255) || key == con::K_BS || key == con::K_F10) {
                    search(key);
                } else {
                    k_.skip(0);
                    b_->refresh_all();
                }
                break;
        }
    }
}

}  // namespace

xb::Value OKR_BROWSE(xb::Args&) {
    int shape = con::set_cursor(0);
    xb::AreaGuard guard;
    bool zamknij = false;
    if (!lib_ok("_TEST_OPEN", {xb::Value("KEDU_OKR")})) {
        if (!lib_ok("_OPEN_SET", {xb::Value("KEDU_OKR"), xb::Value("S")})) {
            con::set_cursor(shape);
            return {};
        }
        zamknij = true;
    } else {
        guard.keep("kedu_okr");
    }
    xb::Value kolor = lib("K_SET_ZESTAW", {35});
    lib("K_NORM");
    xb::Value outer = lib("_ROZWIN", {-2, 0, 0, 22, 79, xb::Value("Sl`ownik danych okresowych"), 32});
    lib("_ROZWIN", {1, 2, 1, 14, 78, xb::Value(), 35});
    lib("_ROZWIN", {1, 15, 1, 21, 78, xb::Value(), 38});
    lib("K_SET_ZESTAW", {35});
    lib("STATLINE", {xb::Value("F3-selekcja,Enter/Ctrl+W-Potwierdzenie,Esc-Rezygnacja")});
    int search_row = con::max_row() - 1;
    std::string row23 = con::save_screen(search_row, 0, search_row, con::max_col());

    xb::WorkArea& k = area("kedu_okr");
    xb::select_area(k.number());
    k.set_order(2);
    try {
        PeriodBrowse(k).run();
    } catch (...) {
        if (zamknij) lib("_CLOSE_SET", {xb::Value("KEDU_OKR")});
        throw;
    }

    if (zamknij) lib("_CLOSE_SET", {xb::Value("KEDU_OKR")});
    lib("K_SET_ZESTAW", {kolor});
    lib("STATLINE", {-1});
    con::rest_screen(search_row, 0, search_row, con::max_col(), row23);
    lib("ZWIN", {outer});
    con::set_cursor(shape);
    return {};
}

namespace {
const xb::Registrar reg{{{"OKR_BROWSE", OKR_BROWSE}}};
}  // namespace

}  // namespace viadur

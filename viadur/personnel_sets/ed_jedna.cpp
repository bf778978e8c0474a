// The single-value entry of the personnel data-item editor (E_DANEJ_J): a dictionary-coded item
// through the payroll library's picker, any other item typed into one input field whose picture
// and validation follow from the item's definition.  In edit mode the value goes straight into
// the field of the item's table (under the record's lock); in add mode (a column of a row being
// composed) and for a payroll input item the new value is returned.  A change of a surname,
// first name, birth date, NIP, PESEL or identity document is first recorded in KEDUMAIN, in the
// column that SPR_ATR names.
//
// Decisions:
// - Esc in the field stores nothing and records nothing in KEDUMAIN.
// - An empty surname or first name is refused before anything is recorded in KEDUMAIN.
// - Down and Up do nothing while the field is read; their earlier bindings come back after it.
// - The header's first name is redrawn where the editor's header shows it (row 4, column 44).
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


// Uppercases byte by byte; each char goes through unsigned char first, because std::toupper is
// undefined for negative values other than EOF.
std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Yields "" when the variable is absent or holds no text, so callers can treat "no document field
// configured" as an empty name.
std::string trimmed_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? upper(xb::alltrim(v->text())) : std::string();
}

// Expects an already uppercased field name. Table code 1 tracks surname and first name. Code 2
// tracks NIP, PESEL, birth date and the two document fields named by kdu_dok1/kdu_dok2. An empty
// document name never matches, and every other code tracks nothing.
bool kedu_tracked(int code, const std::string& f) {
    if (code == 1) return f == "NAZWISKO" || f == "IMIE";
    if (code != 2) return false;
    if (f == "NR_NIP" || f == "NR_PESEL" || f == "DATA_UR") return true;
    std::string d1 = trimmed_var("kdu_dok1"), d2 = trimmed_var("kdu_dok2");
    return (!d1.empty() && f == d1) || (!d2.empty() && f == d2);
}

// Records the old value of a tracked field in the employee's KEDUMAIN record.
void record_old_value(const std::string& field, const xb::Value& old) {
    // Both KEDUMAIN and MAIN must be open, or nothing is recorded at all.
    xb::WorkArea* k = xb::find_area("kedumain");
    xb::WorkArea* m = xb::find_area("main");
    if (!k || !k->used() || !m || !m->used()) return;
    xb::AreaGuard guard;
    xb::select_area(k->number());
    // Order 1 is used for the seek by employee number, but only when the table has an index.
    if (k->order_count()) k->set_order(1);
    xb::Value nr = m->get("nr_prac");
    bool held;
    // An existing KEDUMAIN record is locked. Otherwise a blank one is appended and given the
    // employee number. When neither succeeds, held stays false and only the commit and unlock run.
    if (k->seek(nr)) {
        held = lib("_REC_LOCK").as_logical(false);
    } else {
        held = lib("_APPE_BLAN").as_logical(false);
        if (held) k->put("nr_prac", nr);
    }
    // The column is empty for an untracked field, and a column the table lacks is skipped rather
    // than written.
    std::string column = spr_atr(field);
    if (held && !column.empty() && k->field_pos(column)) k->put(column, old);
    k->commit();
    k->unlock_all();
}

// In add mode the result is the picked code, or el_tablicy unchanged when nothing is picked. In
// edit mode the code goes straight into the item's field and the result is NIL.
xb::Value dictionary_entry(const xb::Value& row, const xb::Value& work, const xb::Value* el_tablicy) {
    xb::Value result = el_tablicy ? *el_tablicy : xb::Value();
    xb::WorkArea* sl = xb::find_area("sl");
    // Only the first character of element 15 counts as the dictionary letter; an empty one is
    // reported as a missing dictionary.
    std::string letter = el(row, 15).as_text().substr(0, 1);
    if (!sl || !sl->used() || letter.empty()) {
        lib("KOM3", {xb::Value("Brak elemento`w sl`ownika !"), 0, 0, 3});
        return result;
    }
    int kept = xb::current_area_number();
    xb::select_area(sl->number());
    sl->set_order(1);
    std::string v = work.is_text() ? work.text() : std::string();
    // The current value belongs to this dictionary only when it starts with the dictionary's
    // letter.
    bool own = !v.empty() && v[0] == letter[0];
    auto entry_found = [&] {
        // Found means an exact seek hit whose kod does not end in a blank.
        return sl->seek(xb::Value(v)) && !sl->get("kod").as_text().empty() && sl->get("kod").as_text().back() != ' ';
    };
    auto dictionary_empty = [&] {
        // Soft-seeks the letter, then steps one record on. The dictionary is empty when that step
        // hits EOF or a code with another letter.
        sl->seek(xb::Value(letter), true);
        sl->skip(1);
        return sl->eof() || sl->get("kod").as_text().substr(0, 1) != letter;
    };
    std::string skrot;
    bool empty;
    if (own && entry_found()) {
        skrot = sl->get("skrot").as_text();
        empty = false;
    } else {
        empty = dictionary_empty();
    }
    if (empty) {
        lib("KOM3", {xb::Value("Brak elemento`w sl`ownika !"), 0, 0, 3});
        xb::select_area(kept);
        return result;
    }
    // A second entry_found call re-seeks the current value so the picker opens on it. Otherwise
    // the area is placed at the first key at or after letter + " !".
    if (!(own && entry_found())) sl->seek(xb::Value(letter + " !"), true);
    xb::Value code = lib("POBSLOWO", {10, 40, 10, xb::Value(letter), false, xb::Value(skrot), true});
    const xb::Value* pusty = xb::find_var("pustykod");
    // A blank code or one equal to pustykod counts as no choice.
    bool chosen = code.is_text() && !xb::alltrim(code.text()).empty() &&
                  !(pusty && pusty->is_text() && pusty->text() == code.text());
    if (chosen) {
        if (el_tablicy) {
            result = code;
        } else if (xb::WorkArea* w = xb::find_area(alias_of(row)); w && w->used() && w->field_pos(field_of(row))) {
            xb::select_area(w->number());
            if (lib("_REC_LOCK").as_logical(false)) {
                w->put(field_of(row), code);
                w->skip(0);
                w->commit();
                w->unlock_all();
            }
        }
    }
    // Restores the area selected on entry; the early return above happens before any selection
    // change.
    xb::select_area(kept);
    return result;
}

// A key binding that does nothing (SLEPA) for the time of an object.
class DeadKeys {
public:
    // The previous Down/Up bindings are saved here and put back by the destructor, so they return
    // on every path out of the scope. The block pads its arguments to four, missing ones NIL,
    // before calling SLEPA.
    DeadKeys() : down_(con::get_key(con::K_DOWN)), up_(con::get_key(con::K_UP)) {
        xb::Value dead(con::make_block([](std::span<const xb::Value> a) {
            std::vector<xb::Value> args(a.begin(), a.end());
            args.resize(4);
            return xb::call("SLEPA", {args[0], args[1], args[2], args[3]});
        }, "{|p, l, v, x| SLEPA(p, l, v, x) }"));
        con::set_key(con::K_DOWN, dead);
        con::set_key(con::K_UP, dead);
    }
    ~DeadKeys() {
        con::set_key(con::K_DOWN, down_);
        con::set_key(con::K_UP, up_);
    }

private:
    xb::Value down_, up_;
};

}  // namespace

// Trims and uppercases the name, so case and padding don't matter. The first document field maps
// to old_dow and the second to old_pasz; any other name yields "".
std::string spr_atr(const std::string& atr) {
    std::string f = upper(xb::alltrim(atr));
    if (f == "NAZWISKO") return "old_naz";
    if (f == "IMIE") return "old_imie";
    if (f == "DATA_UR") return "old_ur";
    if (f == "NR_NIP") return "old_nip";
    if (f == "NR_PESEL") return "old_pesel";
    std::string d1 = trimmed_var("kdu_dok1"), d2 = trimmed_var("kdu_dok2");
    if (!d1.empty() && f == d1) return "old_dow";
    if (!d2.empty() && f == d2) return "old_pasz";
    return "";
}

// Add mode and rows that are not full return the entered value, a logical item converted back to
// true/false. Edit mode stores the value and returns NIL.
xb::Value e_danej_j(const xb::Value& row, std::optional<int> wiersz, std::optional<int> kolumna,
                    const xb::Value* el_tablicy, bool czyszczenie) {
    const bool add = el_tablicy != nullptr;
    const bool full = full_row(row);
    const bool logical = full && el(row, 11).as_text() == "L";
    const int code = table_code(row);
    const std::string field = upper(field_of(row));
    xb::Value work;
    if (full) {
        work = add ? *el_tablicy : field_value(row);
        if (logical) work = xb::Value(work.as_logical(false) ? "T" : "N");
    } else {
        // For a payroll row, element 9 holds the current value.
        work = el(row, 9);
    }
    // Dictionary-coded items never reach the input field; the picker handles both modes.
    if (full && el(row, 13).as_logical(false)) return dictionary_entry(row, work, el_tablicy);

    xb::WorkArea* m = xb::find_area("main");
    const bool have_main = m && m->used();
    // The header values are captured before the edit, so the redraw at the end runs only when one
    // of them really changed.
    const xb::Value naz0 = have_main ? m->get("nazwisko") : xb::Value(), imie0 = have_main ? m->get("imie") : xb::Value();
    const int r = wiersz.value_or(con::row()), c = kolumna.value_or(con::col());
    bool accepted;
    {
        DeadKeys dead;
        lib("STATLINE", {xb::Value("Enter-Potwierdzenie,Esc-Rezygnacja,Ctrl_Y-Kasowanie zawartos`ci pola")});
        // Blanks 40 columns at the field position before the read, in edit mode only and unless
        // czyszczenie is false.
        if (!add && czyszczenie) con::put_text(r, c, std::string(40, ' '), con::color_attr());
        const std::string tmpl = picture_of(row);
        const double width = el(row, 2).as_num(0);
        const bool wiele = full && !add && el(row, 16).as_logical(false);
        // group is false only for an edited multi-valued personnel item, which gets neither
        // scrolling nor the PESEL/NIP checks.
        const bool group = add || !full || !wiele;
        xb::Value lo = el(row, 6), hi = el(row, 7);
        std::function<bool(con::Get&)> range = [lo, hi](con::Get& g) { return poprawny_z(g.var_get(), lo, hi); };
        std::string pict;
        std::function<bool(con::Get&)> valid = range;
        if (!tmpl.empty()) {
            // A width over 40 scrolls inside 40 columns. For example, width 60 with template "X"
            // gives "@KS40 X".
            if (group && width > 40) {
                pict = "@KS40 " + tmpl;
            } else {
                pict = "@K " + tmpl;
                // The PESEL/NIP checks replace the range check only when a template exists and the
                // width is at most 40.
                if (group && code == 2 && field == "NR_PESEL")
                    valid = [](con::Get& g) { return xb::call("VPESEL", {g.var_get(), 2}).as_logical(false); };
                else if (group && code == 2 && field == "NR_NIP")
                    valid = [](con::Get& g) { return xb::call("VNIP", {g.var_get(), 2}).as_logical(false); };
            }
        } else if (logical) {
            pict = "@A !";
            valid = [](con::Get& g) {
                std::string v = g.var_get().as_text();
                return v == "T" || v == "N";
            };
        } else if (width > 40 && (!wiele || add)) {
            pict = "@KS40";
        } else {
            pict = "@K";
        }
        // The Get reads and writes `work` through these closures, so `work` must outlive the read.
        auto g = std::make_shared<con::Get>(r, c, "dana_kadrowa", [&work] { return work; },
                                            [&work](const xb::Value& v) { work = v; }, pict);
        g->valid = valid;
        // False when Esc ended the read.
        accepted = read_field(g);
        lib("STATLINE", {-1});
    }
    // These values are returned whether or not the read was accepted.
    if (add || !full) {
        if (logical) return xb::Value(work.as_text() == "T");
        return work;
    }

    // Edit mode: store the value.
    if (!accepted) return {};
    if (code == 1 && (field == "NAZWISKO" || field == "IMIE") && xb::alltrim(work.as_text()).empty()) {
        lib("KOM3", {xb::Value("Modyfikowana dana kadrowa musi byc` wypel`niona !"), 0, 0, 3});
        return {};
    }
    xb::Value stored = logical ? xb::Value(work.as_text() == "T") : work;
    xb::Value old = field_value(row);
    // Recording needs czy_kedu to be a logical true, a tracked field and a change in canonical
    // form.
    const xb::Value* kedu = xb::find_var("czy_kedu");
    if (kedu && kedu->is_logical() && kedu->logical() && kedu_tracked(code, field) &&
        xb::canonical(old) != xb::canonical(stored))
        record_old_value(field, old);
    {
        xb::AreaGuard guard;
        xb::WorkArea* w = xb::find_area(alias_of(row));
        if (w && w->used() && w->field_pos(field)) {
            xb::select_area(w->number());
            if (lib("_REC_LOCK").as_logical(false)) {
                w->put(field, stored);
                // A birth date edited in MAIN_2 is mirrored into MAIN under MAIN's own lock. Only
                // MAIN's current record is unlocked, and the item's area is selected again
                // afterwards.
                if (upper(alias_of(row)) == "MAIN_2" && field == "DATA_UR" && have_main) {
                    xb::select_area(m->number());
                    if (lib("_REC_LOCK").as_logical(false)) {
                        m->put("data_ur", stored);
                        m->commit();
                        m->unlock(m->recno());
                    }
                    xb::select_area(w->number());
                }
                // skip(0) comes before the commit, as on the other write paths.
                w->skip(0);
                w->commit();
                w->unlock_all();
            }
        }
    }
    // Warns when the dismissal falls in qyr_data's year but not on 31 December. qy stays 0 without
    // a usable qyr_data, so any real year then fails the match.
    if (code == 1 && field == "DATA_ZWOL" && stored.is_date() && stored.jd()) {
        const xb::Value* q = xb::find_var("qyr_data");
        int y, mo, d, qy = 0, qm, qd;
        xb::jd_to_ymd(stored.jd(), y, mo, d);
        if (q && q->is_date() && q->jd()) xb::jd_to_ymd(q->jd(), qy, qm, qd);
        if (y == qy && !(mo == 12 && d == 31))
            lib("KOM3", {xb::Value::array({xb::Value("Jes`li pracownik otrzyma wynagrodzenie po dacie zwolnienia,"),
                                           xb::Value("nalex`y zmienic` kod tytul`u ubezpieczenia umowy o prace`"),
                                           xb::Value("na kod po ustaniu tytul`u do ubezpieczen`!")}),
                         0, 0, 8});
    }
    // Surname is redrawn at row 4, column 13, and first name at column 44, in bold.
    if (have_main && (xb::canonical(m->get("nazwisko")) != xb::canonical(naz0) ||
                      xb::canonical(m->get("imie")) != xb::canonical(imie0))) {
        lib("K_BOLD", {-1, 38});
        say_bytes(4, 13, m->get("nazwisko").as_text());
        say_bytes(4, 44, m->get("imie").as_text());
        lib("K_NORM");
    }
    return {};
}

namespace {

// A missing or non-text argument is treated as "".
xb::Value SPR_ATR(xb::Args& a) { return xb::Value(spr_atr(a.text_or(0, ""))); }

// Makes SPR_ATR callable by name through xb::call.
const xb::Registrar reg{{{"SPR_ATR", SPR_ATR}}};

}  // namespace

}  // namespace viadur::ed

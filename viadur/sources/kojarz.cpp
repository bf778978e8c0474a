// KOJARZ: the form-field link editor.  A browse of the in-use form fields of KEDUDANE (order 5,
// by the key form of the name) ties each field to a personnel datum (OBSLUZ_KS, WYB_KD with its
// handler KDR_KEDU), to a dictionary-coded field of the employee record (WYB_SL, RODZ_SL) or to
// a payroll item (OBSLUZ_PL); Del unlinks.  The former special links (LACZ_DOKI, LACZ_DATY) use
// the same picker to set the document and date parameters of the parameter store.
//
// Decisions:
// - The row lock that Enter and Del take is released (and the row written) as soon as the
//   dialog ends, so that other users can link the row again while the editor stays open.
// - Enter and Del compare the row, once they hold its lock, with the row as the browse showed
//   it (row_still_shown): a row another station changed or deleted meanwhile is told and
//   neither edited nor deleted.
// - Del on "03---3" / "03---4" empties `kdu_dok1` / `kdu_dok2` (the readers take an empty name
//   as no field) rather than releasing them, so that they stay readable.
// - A save of the parameter store re-reads it first and writes only the parameters this
//   dialog changed (save_parameter_keys of the start-up), so a value another copy saved
//   meanwhile stays.
// - LACZ_DOKI and LACZ_DATY test the right level 3 as the editors do, and open the editor's
//   tables themselves when they are called outside it.
// - A field with no link starts the personnel picker at the item named like the field by a
//   soft seek (the nearest name), at the first item when no name follows.
#include "sources/kojarz.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/ekrany.h"
#include "common/tabele.h"
#include "startup/viadur.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "catalog/catalog.h"

namespace viadur {

namespace con = xb::con;

// ---- shared helpers -----------------------------------------------------------------------------

std::string text_var_of(std::string_view name) {
    // A variable that does not exist gives the empty text just as one holding a number or an array
    // does, so callers need no separate existence check.
    const xb::Value* v = xb::find_var(name);
    return v && v->is_text() ? v->text() : std::string();
}

// Both a missing variable and a non-number give `def`; `def` is also handed to as_int as its own
// fallback, so the caller's default holds on every path.
long long int_var_of(std::string_view name, long long def) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_number() ? v->as_int(def) : def;
}

// An alias that is unknown and one that is known but closed both raise NoAlias with the alias as
// the detail, so every caller may use the returned reference without testing it.
xb::WorkArea& area_of(std::string_view alias) {
    xb::WorkArea* w = xb::find_area(alias);
    if (!w || !w->used()) throw xb::Error(xb::ErrCode::NoAlias, "work area not in use", std::string(alias));
    return *w;
}

// Unlike text_var_of this does not check the type: whatever the field holds is converted by
// as_text.
std::string field_text(xb::WorkArea& w, const char* f) { return w.get(f).as_text(); }

namespace {

// The colour of the row 23 search line, shared by prompt23, type_ahead and DAJ_23 so that the
// prompt, the label and the typed text keep one colour.
xb::Value colour33() { return lib("K_SET_KOLOR", {0, 33}); }

// Row 23: a prompt fitted to 60 characters in the search line's colour.
void prompt23(std::string_view text) { say_in(23, 0, fit(disp(text), 60), colour33()); }

// Passes the text and width to the registered ROWNAJ_L; the browse columns use it at 14 (O_RODZ),
// 10 (O_TYP) and 8 (O_SL), and the kedudane panel at 49 for its description.
std::string rownaj(std::string_view text, int width) {
    return lib("ROWNAJ_L", {xb::Value(text), width}).as_text();
}


// MENU(items, row, column, default, six NIL, title).
int menu(std::vector<std::string> items, int row, int col, const char* title, int def = 1) {
    std::vector<xb::Value> v(items.begin(), items.end());
    xb::Args a{xb::Value::array(v), row, col, def};
    a.at(10) = xb::Value(title);
    return int(xb::call("MENU", a).as_int(0));
}


// The blanks of a field's width.
std::string blanks_of(xb::WorkArea& w, const char* f) {
    // field_pos is 1-based with 0 for an unknown field, hence p - 1 for the index; an unknown
    // field yields the empty text.
    int p = w.field_pos(f);
    return std::string(p ? size_t(w.fields()[size_t(p - 1)].len) : 0, ' ');
}

// Writes the five link fields of the current kedudane row.
void write_link(const std::string& kod_danej, const std::string& kod_sl, const std::string& n_bazy,
                const std::string& n_pola) {
    // Empty base and field names are written as blanks of the field's width; the two codes are
    // written exactly as given, which is why callers clear them with "   ". Callers reach this
    // with the kedudane row locked (Enter or Del in POL_KEDU).
    xb::WorkArea& k = area_of("kedudane");
    k.put("kod_danej", xb::Value(kod_danej));
    k.put("kod_sl", xb::Value(kod_sl));
    k.put("n_bazy", xb::Value(n_bazy.empty() ? blanks_of(k, "n_bazy") : n_bazy));
    k.put("n_pola", xb::Value(n_pola.empty() ? blanks_of(k, "n_pola") : n_pola));
}
// Callers pass "  " for no dictionary kind, or the kind code RODZ_SL returned.
void write_kind(const std::string& slownik) { area_of("kedudane").put("slownik", xb::Value(slownik)); }

}  // namespace

// Example: with "KOW" stored, key 'A' stores "KOWA" and seeks key_form("KOWA"). Backspace on
// "KOWA" stores "KOW" but shows "KOW " so the erased character is overwritten; F10 shows 60 blanks
// to wipe the line. Backspace on an empty text still seeks and returns true.
bool type_ahead(int key, std::string_view var) {
    std::string s = text_var_of(var);
    std::string shown;
    if (key >= 32 && key <= 174) {
        s += char(key);
        shown = s;
    } else if (key == con::K_BS) {
        if (!s.empty()) s.pop_back();
        shown = s + " ";
    } else if (key == con::K_F10) {
        s.clear();
        shown = std::string(60, ' ');
    } else {
        return false;
    }
    // The text is stored before the seek, which acts on whatever area is selected: POL_KEDU
    // selects kedudane and KDR_KEDU selects dane_kd before they call this.
    xb::set_var(var, xb::Value(s));
    xb::current_area().seek(xb::Value(key_form(s)), true);
    con::keyboard(std::string(1, '\0'));
    say_in(23, 16, shown, colour33());
    return true;
}

// Redraws the label across 60 columns and then the current search text from column 16; the pickers
// call it after their menus, whose prompts overwrite row 23.
xb::Value DAJ_23(xb::Args&) {
    xb::Value c = colour33();
    say_in(23, 0, fit("Tekst szukania: ", 60), c);
    say_in(23, 16, text_var_of("szukanie"), c);
    return {};
}

namespace {

// ---- texts ------------------------------------------------------------------------------------

xb::Value O_RODZ(xb::Args& a) {
    // The codes KS, PL, ZS and PO have names; any other code, or an argument that is not text,
    // gives the 14-column result of an empty text, so the browse column keeps its width.
    std::string r = a[0].is_text() ? a[0].text() : std::string();
    const char* t = r == "KS" ? "Torva/sl`ownik" : r == "PL" ? "Pl`ace-nieokr." : r == "ZS" ? "Benvora"
                    : r == "PO" ? "Pl`ace okres." : "";
    return xb::Value(rownaj(disp(t), 14));  // a column of the browse: shown as it stands
}

// Maps the field type letters C, N, L and D; dane_kd_panel reaches this through lib. An unknown
// letter still yields 10 columns.
xb::Value O_TYP(xb::Args& a) {
    std::string r = a[0].is_text() ? a[0].text() : std::string();
    const char* t = r == "C" ? "Znakowy" : r == "N" ? "Numeryczny" : r == "L" ? "Logiczny" : r == "D" ? "Data" : "";
    return xb::Value(rownaj(t, 10));
}

// For each dictionary kind: the code stored in kedudane->slownik, the RODZ_SL menu text and the
// short name O_SL shows. The order of kKinds is the menu order, so RODZ_SL's choice n maps to
// kKinds[n - 1].
struct DictKind {
    const char* kind;
    const char* menu;
    const char* shortname;
};
const DictKind kKinds[] = {{"SK", "Kod ZUS", "kod ZUS"},
                           {"SS", "Skro`t sl`owa", "skro`t"},
                           {"SN", "Nazwa sl`owa", "nazwa"},
                           {"SM", "Pel`ny opis", "opis"},
                           {"SF", "Funkcja sl`ownikowa", "funkcja"}};

// An unlinked row's kind "  ", or any unknown code, gives 8 columns of the empty text.
xb::Value O_SL(xb::Args& a) {
    std::string r = a[0].is_text() ? a[0].text() : std::string();
    for (const auto& k : kKinds)
        if (r == k.kind) return xb::Value(rownaj(disp(k.shortname), 8));
    return xb::Value(rownaj("", 8));
}

// Goes through the registered O_SL by name rather than calling it directly, and takes the result
// as text.
std::string o_sl(const std::string& kind) { return lib("O_SL", {xb::Value(kind)}).as_text(); }

// ---- the tables of the editor -------------------------------------------------------------------

// Opens "KEDUDANE | MAIN | SLOWNIK | BAZY_KD | DANE_KD" with the relations and filters the
// editor works with, and the payroll items in their order by code.  Returns the previous
// order of daneplac, or -1 when the set could not be opened.
int open_link_tables() {
    // A failed open returns -1 before any area or order is touched, so the caller has nothing to
    // undo.
    if (!lib_ok("_OPEN_SET", {xb::Value("KEDUDANE | MAIN | SLOWNIK | BAZY_KD | DANE_KD"), xb::Value("SSSSS")}))
        return -1;
    int order = 0;
    // Only when DANEPLAC succeeds are the payroll items' previous order remembered and order 2
    // set; otherwise 0 is returned, and close_link_tables later sets order 0 if daneplac is open.
    if (lib_ok("DANEPLAC", {20})) {
        xb::WorkArea& d = area_of("daneplac");
        order = d.order_index();
        d.set_order(2);
    }
    // The relations keep bazy_kd and sl on the rows of the current dane_kd entry, which the
    // picker's "bazy_kd->opis" column and dane_kd_panel read; the filter drops entries whose
    // atrybut is empty.
    xb::WorkArea& dk = area_of("dane_kd");
    xb::select_area(dk.number());
    dk.clear_relations();
    dk.set_relation(area_of("bazy_kd").number(), xb::Condition::from(xb::Value("dane_kd->kod_b")));
    dk.set_relation(area_of("sl").number(), xb::Condition::from(xb::Value("dane_kd->kod_slow")));
    lib("CMFILTER", {xb::Value("! empty (dane_kd->atrybut)")});
    dk.go_top();
    // The sl relation on kod_sl supplies the dictionary name for kedudane_panel. The filter is set
    // and the area positioned while order 2 controls, and only then is order 5 set for the browse.
    xb::WorkArea& k = area_of("kedudane");
    xb::select_area(k.number());
    k.clear_relations();
    k.set_relation(area_of("sl").number(), xb::Condition::from(xb::Value("kedudane->kod_sl")));
    k.set_order(2);
    lib("CMFILTER", {xb::Value("kedudane->rodzaj > 'DZ' .AND. czy_pok")});
    k.go_top();
    k.set_order(5);
    // 0 here also means DANEPLAC could not be opened; only -1 marks a failed set.
    return order;
}

// Each step first checks that its area is open, so this also runs safely after a partial open or
// after a picker has closed areas. Relations and filters are cleared before the set is closed.
void close_link_tables(int daneplac_order) {
    if (xb::WorkArea* d = xb::find_area("daneplac"); d && d->used()) d->set_order(daneplac_order);
    if (xb::WorkArea* dk = xb::find_area("dane_kd"); dk && dk->used()) {
        xb::select_area(dk->number());
        dk->clear_relations();
        lib("CMFILTER", {xb::Value("")});
    }
    if (xb::WorkArea* k = xb::find_area("kedudane"); k && k->used()) {
        xb::select_area(k->number());
        k->clear_relations();
        lib("CMFILTER", {xb::Value("")});
    }
    lib("_CLOSE_SET", {xb::Value("KEDUDANE")});
}

// The column separator that both browses pass to E_DBEDIT.
const char* const kSeparator = "\xC4\xC2\xC4";

// The kedudane row as the browse showed it.
BrowsedRow g_shown;

// Writes the kedudane row's change and releases its lock.
void release_row() {
    // Does nothing when kedudane is not open. The commit comes before the row is recorded, so the
    // next Enter or Del compares against what this editor wrote and does not report its own change
    // as another station's. The unlock is skipped at end of file.
    xb::WorkArea* k = xb::find_area("kedudane");
    if (!k || !k->used()) return;
    k->commit();
    g_shown.drawn(*k);  // the row as this editor left it
    if (!k->eof()) k->unlock(k->recno());
}

// ---- the form-field link editor -------------------------------------------------------------------

xb::Value KOJARZ(xb::Args&) {
    // AreaGuard restores the work areas on exit. Frame scopes the privates, which stay visible to
    // the functions E_DBEDIT calls by name: kedudane_panel reads xk and y, and type_ahead keeps
    // its text in szukanie.
    xb::AreaGuard guard;
    xb::Frame frame;
    xb::declare_private("pict", xb::Value::array_of_size(3));
    xb::declare_private("nagl", xb::Value::array_of_size(3));
    xb::declare_private("pola", xb::Value::array_of_size(3));
    xb::declare_private("xk", 17);
    xb::declare_private("y", 1);
    xb::declare_private("szukanie", "");
    // With these values the browse fills rows 3 to 16 and the panel sits on rows 19 and 20 (xk +
    // 2, xk + 3).
    const int xk = 17, y = 1, xp = 2;
    // When BLOKADA refuses level 3 the editor returns before opening any table or window.
    if (lib_ok("BLOKADA", {3})) return {};
    // Clears the remembered row so that a row from an earlier run of the editor is never compared.
    g_shown.forget();
    int daneplac_order = open_link_tables();
    // No window is open yet, so returning here leaves nothing behind.
    if (daneplac_order < 0) return {};

    int shape = con::set_cursor(0);
    xb::Value okno = lib("_ROZWIN", {-2, 0, 0, 22, 79, xb::Value("Pol`a`czenie danych podstawowych"), 32});
    // Row 23 is saved before DAJ_23 draws the search line over it; finish restores it.
    std::string row23 = con::save_screen(23, 0, 23, 79);
    lib("DAJ_23");
    lib("_ROZWIN", {1, xk, y, 21, 79 - y, xb::Value(), 38});
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    say_text(xk + 3, y + 1, "Sl`ownik:");
    say_text(xk + 3, y + 54, "Dl`ugos`c`:");
    lib("K_SET_ZESTAW", {35});
    xb::Value okno2 = lib("_ROZWIN", {1, xp, y, xk, 79 - y, xb::Value(), 35});
    xb::Value pict = xb::Value::array({xb::Value(std::string(50, 'X')), xb::Value(std::string(14, 'X')), xb::Value("X")});
    // The third column shows chr(17) for a row that has either code linked, and a blank when both
    // are empty.
    xb::Value nagl = xb::Value::array({xb::Value(disp("Nazwa danej")), xb::Value(disp("Pochodzenie")), xb::Value(disp("pol`."))});
    xb::Value pola = xb::Value::array(
        {xb::Value("_p (kedudane->nazwa)"), xb::Value("o_rodz (kedudane->rodzaj)"),
         xb::Value("iif ( empty (kedudane->kod_danej) .AND. empty (kedudane->kod_sl), \" \", chr (17) )")});
    xb::set_var("pict", pict);
    xb::set_var("nagl", nagl);
    xb::set_var("pola", pola);
    lib("STATLINE", {xb::Value("Enter-Wskazanie danej, Del-Odl`a`czenie, Esc/Ctrl_W-Wyjs`cie")});
    // Undoes the set-up in reverse (inner window, outer window, colour set, row 23, cursor,
    // tables) and resets qyr_zestaw. It runs on a normal end and, through the catch below, before
    // an exception is rethrown.
    auto finish = [&] {
        lib("ZWIN", {okno2});
        lib("ZWIN", {okno});
        lib("K_SET_ZESTAW", {kolor});
        con::rest_screen(23, 0, 23, 79, row23);
        con::set_cursor(shape);
        close_link_tables(daneplac_order);
        xb::set_var("qyr_zestaw", 0);
    };
    try {
        // E_DBEDIT calls POL_KEDU by name for every key while the browse covers rows 3 to 16.
        xb::select_area(area_of("kedudane").number());
        lib("E_DBEDIT", {xp + 1, y + 1, xk - 1, 78 - y, pola, xb::Value("pol_kedu"), pict, nagl, xb::Value(kSeparator)});
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return {};
}

// The information panel of the editor for the current kedudane row.
void kedudane_panel() {
    // The defaults 17 and 1 match KOJARZ's privates, so the panel lands on the same rows when the
    // variables are not visible.
    const int xk = int(int_var_of("xk", 17)), y = int(int_var_of("y", 1));
    xb::WorkArea& k = area_of("kedudane");
    // Any kind other than KS is looked up as a payroll item in daneplac, and only when daneplac is
    // open; otherwise the label is drawn with an empty description.
    bool personnel = field_text(k, "rodzaj") == "KS";
    std::string kod = field_text(k, "kod_danej");
    std::string opis;
    if (!xb::alltrim(kod).empty()) {
        if (personnel) {
            xb::WorkArea& dk = area_of("dane_kd");
            // The order is restored after the lookup in order 2, but dane_kd stays on the row the
            // seek found.
            int order = dk.order_index();
            dk.set_order(2);
            dk.seek(xb::Value(kod));
            opis = field_text(dk, "nazwa");
            dk.set_order(order);
        } else if (xb::WorkArea* d = xb::find_area("daneplac"); d && d->used()) {
            d->seek(xb::Value(kod));
            opis = field_text(*d, "skrot") + " - " + xb::alltrim(field_text(*d, "nazw1")) + " " +
                   xb::alltrim(field_text(*d, "nazw2")) + " " + xb::alltrim(field_text(*d, "nazw3"));
        }
        // Padded to 49 columns so that a shorter description overwrites the previous row's text
        // from column y + 15.
        opis = rownaj(opis, 49);
        say_in(xk + 2, y + 1, disp(personnel ? "Dana kadrowa:" : "Dana pl`acowa:"), lib("K_SET_KOLOR", {0, 38}));
    } else {
        say_in(xk + 2, y + 1, std::string(61, ' '), lib("K_SET_KOLOR", {0, 38}));
    }
    lib("K_BOLD", {-1, 38});
    say_bytes(xk + 2, y + 15, disp(opis));
    // sl already stands on the dictionary of kod_sl through the relation; the kind is shown in
    // angle brackets through O_SL. With no dictionary, 26 blanks clear the place.
    if (!xb::alltrim(field_text(k, "kod_sl")).empty()) {
        xb::WorkArea& sl = area_of("sl");
        say_bytes(xk + 3, y + 10, disp(field_text(sl, "nazwa")) + "< " + o_sl(field_text(k, "slownik")) + " >");
    } else {
        say_bytes(xk + 3, y + 10, std::string(26, ' '));
    }
    // The length goes after the label KOJARZ drew at column y + 54.
    con::say(xk + 3, y + 62, k.get("dlugosc"));
    lib("K_NORM");
}

// Del: unlinks the current row under its lock.
void unlink_row() {
    // The row is recorded as shown before the lock is taken, so a change another station makes
    // while we wait for the lock is still found by the comparison.
    xb::WorkArea& k = area_of("kedudane");
    xb::select_area(k.number());
    if (k.eof()) return;
    const ShownRow shown = g_shown.at_key(k);
    // A refused lock returns at once: there is no lock to release and nothing has been written.
    if (!lib_ok("_REC_LOCK")) return;
    if (!row_still_shown(k, shown)) {
        release_row();
        return;
    }
    // Only a confirmed question changes the row; on either answer release_row writes the row and
    // drops the lock.
    if (lib_ok("DECYZJA", {true, xb::Value("Czy odl`a`czyc` wskazana` dana` ?"), 0, 0})) {
        std::string id = field_text(k, "id_pola");
        // Each id clears only its own parameter, 10 blanks wide, and saves only that key.
        if (id == "03---3") {
            xb::set_var("kdu_dok1", std::string(10, ' '));
            save_parameter_keys({"kdu_dok1"});
        } else if (id == "03---4") {
            xb::set_var("kdu_dok2", std::string(10, ' '));
            save_parameter_keys({"kdu_dok2"});
        }
        xb::select_area(k.number());
        // Both codes become three blanks, the base and field names blanks of their widths, and the
        // kind two blanks.
        write_link("   ", "   ", "", "");
        write_kind("  ");
    }
    release_row();
}

// The mode defaults to -1 when missing. Modes other than 0 and 4 return 2. Mode 0 returns 0 on
// Ctrl+W and 1 otherwise, and mode 4 dispatches the key; Esc returns 0 in mode 4.
xb::Value POL_KEDU(xb::Args& a) {
    int mode = int(a.int_or(0, -1));
    int key = con::last_key();
    xb::WorkArea& k = area_of("kedudane");
    // The panel is redrawn on every call, before any mode test, so it always follows the row under
    // the cursor.
    kedudane_panel();
    xb::select_area(k.number());
    // In mode 4 the row is not recorded again, so Enter and Del compare against the row as it was
    // drawn before the key.
    if (mode != 4) g_shown.drawn(k);
    if (mode == 0) return xb::Value(key == con::K_CTRL_W ? 0 : 1);
    if (mode != 4) return xb::Value(2);
    switch (key) {
        case con::K_ENTER: {
            const ShownRow shown = g_shown.at_key(k);
            if (!k.eof() && lib_ok("_REC_LOCK")) {
                std::string rodzaj = field_text(k, "rodzaj");
                try {
                    // Clearing the kind runs neither picker, while the lock is still released
                    // below.
                    if (!row_still_shown(k, shown)) rodzaj.clear();  // told; nothing changed
                    if (rodzaj == "KS") lib("OBSLUZ_KS");
                    else if (rodzaj == "PL") lib("OBSLUZ_PL");
                } catch (...) {
                    // The lock is released and the row written even when a picker raises.
                    release_row();
                    throw;
                }
                release_row();
            }
            // The pickers select other areas; kedudane is selected again before control goes back
            // to the browse.
            xb::select_area(k.number());
            return xb::Value(2);
        }
        case con::K_F3: lib("LACZ_SPEC"); return xb::Value(2);
        case con::K_ESC: return xb::Value(0);
        case con::K_DEL: unlink_row(); return xb::Value(2);
        // Any other key goes to the type-ahead; its false for keys it ignores is not used, and the
        // browse goes on.
        default: type_ahead(key); return xb::Value(2);
    }
}

// ---- the personnel-datum picker ------------------------------------------------------------------

xb::Value OBSLUZ_KS(xb::Args&) {
    // Choice 1 opens the personnel picker for a form field (kind 0), choice 2 the dictionary
    // picker; 0 (no choice) does nothing. The result is always true.
    prompt23("Wskax` rodzaj danej");
    int n = menu({"Kadrowa", "Sl`ownikowa pl`acowa"}, 10, 30, "Wybierz rodzaj");
    lib("DAJ_23");
    if (n == 1) lib("WYB_KD", {0});
    else if (n == 2) lib("WYB_SL");
    return xb::Value(true);
}

// The kind in a[0] selects the link: 0 a form field, 1 and 2 the documents, 3 and 4 the dates. It
// and czyj_dok in a[1] become privates because store_pick, reached through KDR_KEDU by name, reads
// them; non-numbers give 0 and 1.
xb::Value WYB_KD(xb::Args& a) {
    xb::AreaGuard guard;
    xb::Frame frame;
    xb::declare_private("_rodzaj", a[0].is_number() ? a[0] : xb::Value(0));
    xb::declare_private("czyj_dok", a[1].is_number() ? a[1] : xb::Value(1));
    xb::declare_private("xk", 17);
    xb::declare_private("y", 1);
    xb::declare_private("szukanie", "");
    const int xk = 17, y = 1;
    const long long rodzaj = a[0].is_number() ? a[0].as_int(0) : 0;

    xb::WorkArea& k = area_of("kedudane");
    xb::WorkArea& dk = area_of("dane_kd");
    xb::select_area(dk.number());
    // A linked field's datum is found by its code in order 2; setting order 1 afterwards keeps
    // that record, so the browse opens on it.
    std::string kod = field_text(k, "kod_danej");
    dk.set_order(2);
    if (!xb::alltrim(kod).empty()) dk.seek(xb::Value(kod));
    dk.set_order(1);
    if (xb::alltrim(kod).empty()) {
        dk.seek(xb::Value(key_form(field_text(k, "nazwa"))), true);
        if (dk.eof()) dk.go_top();
    }
    std::string title;
    // Only kinds 0 to 2 have a title; the date kinds 3 and 4 open with an empty one.
    if (rodzaj == 0)
        title = "Pol`a`czenie danej form.: \"" + xb::alltrim(field_text(k, "nazwa")) + "\" z dana` kadrowa`";
    else if (rodzaj == 1)
        title = "Pol`a`czenie serii i nr dowodu osobistego z dana` kadrowa`";
    else if (rodzaj == 2)
        title = "Pol`a`czenie serii i nr paszportu z dana` kadrowa`";

    xb::Value okno = lib("_ROZWIN", {-2, 0, 0, 22, 79, xb::Value(title), 32});
    std::string row23 = con::save_screen(23, 0, 23, 79);
    say_in(23, 0, fit("Tekst szukania: ", 60), colour33());
    lib("_ROZWIN", {1, xk, y, 21, 79 - y, xb::Value(), 38});
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    say_text(xk + 2, y + 1, "Typ danej i dl`ugos`c`:");
    say_text(xk + 2, y + 39, "Czy wielokrotna ?");
    say_text(xk + 3, y + 1, "Czy sl`ownikowa ?");
    say_text(xk + 3, y + 22, "Sl`ownik:");
    say_text(xk + 3, y + 48, "Rodzaj nazwy:");
    lib("K_SET_ZESTAW", {35});
    xb::Value okno2 = lib("_ROZWIN", {1, 2, y, xk, 79 - y, xb::Value(), 35});
    xb::Value pict = xb::Value::array({xb::Value(std::string(40, 'X')), xb::Value(std::string(27, 'X'))});
    xb::Value nagl = xb::Value::array({xb::Value(disp("Nazwa danej")), xb::Value(disp("Kategoria danej"))});
    xb::Value pola = xb::Value::array({xb::Value("_p (dane_kd->nazwa)"), xb::Value("_p (bazy_kd->opis)")});
    lib("STATLINE", {xb::Value("Enter-Wybo`r, Esc/Ctrl_W-Wyjs`cie")});
    auto finish = [&] {
        lib("ZWIN", {okno2});
        lib("ZWIN", {okno});
        lib("K_SET_ZESTAW", {kolor});
        con::rest_screen(23, 0, 23, 79, row23);
        lib("STATLINE", {-1});
    };
    try {
        xb::select_area(dk.number());
        lib("E_DBEDIT", {3, y + 1, xk - 1, 78 - y, pola, xb::Value("kdr_kedu"), pict, nagl, xb::Value(kSeparator)});
    } catch (...) {
        finish();
        throw;
    }
    finish();
    guard.keep("dane_kd");  // the picker leaves dane_kd where the browse left it, in order 1
    dk.set_order(1);
    return xb::Value(true);
}

// Example: type "N", length 10 and 2 decimals show "Numeryczny" in 10 columns, then " 10.2". With
// 0 decimals two blanks take the place of ".2", so the text keeps its width.
void dane_kd_panel() {
    const int xk = int(int_var_of("xk", 17)), y = int(int_var_of("y", 1));
    xb::WorkArea& dk = area_of("dane_kd");
    xb::WorkArea& bz = area_of("bazy_kd");
    lib("K_BOLD", {-1, 38});
    long long po = dk.get("po_kropce").as_int(0);
    std::string typ = lib("O_TYP", {dk.get("typ")}).as_text() + " " + xb::str(dk.get("dlugosc"), 2) +
                      (po == 0 ? std::string("  ") : "." + xb::str(dk.get("po_kropce"), 1));
    say_bytes(xk + 2, y + 22, typ);
    // bazy_kd is on the category of the current datum through the relation set in
    // open_link_tables.
    say_bytes(xk + 2, y + 57, bz.get("wiele").as_logical(false) ? "TAK" : "NIE");
    bool slow = dk.get("slownik").as_logical(false);
    say_bytes(xk + 3, y + 18, slow ? "TAK" : "NIE");
    // The dictionary's name in the 14 columns before the label "Rodzaj nazwy:".
    say_bytes(xk + 3, y + 32, slow ? fit(disp(field_text(area_of("sl"), "nazwa")), 14) : std::string(14, ' '));
    // The name length is shown only for dictionary data; otherwise 6 blanks clear it.
    say_bytes(xk + 3, y + 62, slow ? disp(dk.get("mnemo").as_logical(false) ? "Dl`uga " : "Kro`tka") : std::string(6, ' '));
    lib("K_NORM");
}

// Enter in the personnel picker: the pick by the kind of link.
void store_pick() {
    // Reads the privates of the WYB_KD that opened the browse. Kind 0 writes into the kedudane row
    // POL_KEDU locked; for dictionary data the kind comes from the RODZ_SL menu, whose empty
    // result on no choice is written as it is.
    xb::WorkArea& dk = area_of("dane_kd");
    xb::WorkArea& bz = area_of("bazy_kd");
    long long rodzaj = int_var_of("_rodzaj", 0);
    std::string kod = field_text(dk, "kod_dk"), atrybut = field_text(dk, "atrybut");
    bool wiele = bz.get("wiele").as_logical(false);
    bool own = int_var_of("czyj_dok", 1) == 1;
    switch (rodzaj) {
        case 0: {
            std::string kod_slow = field_text(dk, "kod_slow"), baza = field_text(bz, "baza");
            bool slow = dk.get("slownik").as_logical(false);
            xb::select_area(area_of("kedudane").number());
            write_link(kod, kod_slow, baza, atrybut);
            write_kind(slow ? lib("RODZ_SL").as_text() : std::string("  "));
            break;
        }
        case 1:
        case 2: {
            // A datum of a multi-valued category is not stored for a document, and nothing is
            // said.
            if (wiele) break;
            // Kind 1 gives 1 for the own document and 3 otherwise; kind 2 gives 2 or 4. Example:
            // kind 2 with czyj_dok 2 sets kdu_dok4 and kdu_kod4.
            std::string n = std::to_string(rodzaj == 1 ? (own ? 1 : 3) : (own ? 2 : 4));
            xb::set_var("kdu_dok" + n, xb::Value(atrybut));
            xb::set_var("kdu_kod" + n, xb::Value(kod));
            save_parameter_keys({"kdu_dok" + n, "kdu_kod" + n});
            break;
        }
        case 3:
        case 4: {
            std::string n = rodzaj == 3 ? "1" : "2";
            // Kind 3 sets the parameters numbered 1 and kind 4 those numbered 2; the value is the
            // trimmed base and attribute joined, for example "X" and "Y " give "X->Y".
            xb::set_var("kdu_dat" + n, xb::Value(xb::alltrim(field_text(bz, "baza")) + "->" + xb::alltrim(atrybut)));
            xb::set_var("kdu_kdat" + n, xb::Value(kod));
            save_parameter_keys({"kdu_dat" + n, "kdu_kdat" + n});
            break;
        }
        default: break;
    }
}

// Enter stores at most one pick and always ends the browse with 0, as Esc does; at end of file
// nothing is stored. Every other key in mode 4 goes to the type-ahead on dane_kd.
xb::Value KDR_KEDU(xb::Args& a) {
    int mode = int(a.int_or(0, -1));
    int key = con::last_key();
    dane_kd_panel();
    xb::select_area(area_of("dane_kd").number());
    if (mode == 0) return xb::Value(key == con::K_CTRL_W ? 0 : 1);
    if (mode != 4) return xb::Value(2);
    if (key == con::K_ENTER) {
        if (!area_of("dane_kd").eof()) store_pick();
        return xb::Value(0);
    }
    if (key == con::K_ESC) return xb::Value(0);
    type_ahead(key);
    return xb::Value(2);
}

// ---- the dictionary link picker ----------------------------------------------------------------------

xb::Value RODZ_SL(xb::Args&) {
    // Returns the kind code of the chosen item, or the empty text when the menu gives no choice.
    prompt23("Wybierz rodzaj informacji sl`ownikowej");
    std::vector<std::string> items;
    for (const auto& k : kKinds) items.emplace_back(k.menu);
    int n = menu(items, 10, 30, "Wybierz rodzaj");
    lib("DAJ_23");
    return xb::Value(n >= 1 && n <= 5 ? std::string(kKinds[n - 1].kind) : std::string());
}

// z is the number of dictionaries and i0 the offset of the first one among the MAIN indexes; the
// privates win over the suite's layout. With no dictionaries the clerk is told and nothing is
// opened.
xb::Value WYB_SL(xb::Args&) {
    xb::AreaGuard guard;
    const int x = 13, y = 17;
    suite::MainLayout layout = suite::main_layout();
    int z = int(int_var_of("z_indeks", layout.z_indeks)), i0 = int(int_var_of("i_indeks", layout.i_indeks));
    if (z <= 0) {
        lib("KOM3", {xb::Value("Brak slowniko`w zwia`zanych z pracownikami !"), 0, 0, 3});
        return {};
    }
    // The window grows with the count but stops at row 20: z = 3 gives x1 = 17, z = 10 gives 20
    // instead of 24.
    const int x1 = std::min(x + z + 1, 20);
    xb::WorkArea& sl = area_of("sl");
    xb::select_area(sl.number());
    xb::Value kolor = lib("K_SET_ZESTAW", {36});
    xb::Value okno = lib("_ROZWIN", {-2, x, y, x1 + 1, 79 - y, xb::Value("Wskax` sl`ownik"), 36});
    std::vector<std::string> shown, codes, names;
    {
        // sl's order and record are restored after the scan, so sl stands again where the relation
        // from kedudane put it.
        int order = sl.order_index();
        uint32_t rec = sl.recno();
        sl.set_order(2);
        for (int i = 1; i <= z; ++i) {
            std::string name = lib("_INDEX_NAME", {xb::Value("MAIN"), i + i0}).as_text();
            // The characters of the index name after the first three are sought in sl's order 2; a
            // name of three characters or fewer seeks the empty text.
            sl.seek(xb::Value(name.size() > 3 ? name.substr(3) : std::string()));
            shown.push_back(disp(field_text(sl, "skrot") + " - " + field_text(sl, "nazwa")));
            codes.push_back(field_text(sl, "kod"));
            names.push_back(name);
        }
        sl.set_order(order);
        sl.go_to(rec);
    }
    lib("STATLINE", {34});
    prompt23("Wskax` sl`ownik");
    int n = con::achoice(x + 2, y + 2, x1, 78 - y, shown);
    lib("DAJ_23");
    // A choice outside 1 to z (such as none) writes nothing. A hit links the dictionary code with
    // base "MAIN" and the index name as the field, and clears kod_danej.
    if (n >= 1 && n <= z) {
        xb::select_area(area_of("kedudane").number());
        write_link("   ", codes[size_t(n - 1)], "MAIN", names[size_t(n - 1)]);
        write_kind(lib("RODZ_SL").as_text());
    }
    lib("ZWIN", {okno});
    lib("K_SET_ZESTAW", {kolor});
    return {};
}

// ---- payroll link and the special links ---------------------------------------------------------------

xb::Value OBSLUZ_PL(xb::Args&) {
    // The field's name is centred on row 4: column 40 minus half its length, never below 0; a
    // 20-character name starts at column 30.
    xb::AreaGuard guard;
    prompt23("Wskax` dana` pl`acowa`");
    xb::Value okno = lib("_ROZWIN", {-2, 2, 2, 5, 77, xb::Value("Kojarzona dana pl`acowa"), 38});
    xb::WorkArea& k = area_of("kedudane");
    std::string name = disp(xb::alltrim(field_text(k, "nazwa")));
    say_in(4, std::max(0, 40 - int(name.size()) / 2), name, lib("K_BOLD", {0, 38}));
    // SEL_SKL returns a position in the array dplac_kod; the code is taken only when that array
    // exists and the position lies inside it.
    int n = int(lib("SEL_SKL", {7}).as_int(0));
    const xb::Value* codes = xb::find_var("dplac_kod");
    if (n > 0 && codes && codes->is_array() && size_t(n) <= codes->arr()->items.size()) {
        xb::select_area(k.number());
        write_link(codes->arr()->items[size_t(n - 1)].as_text(), "   ", "", "");
        write_kind("  ");
    }
    lib("DAJ_23");
    lib("ZWIN", {okno});
    return {};
}

// Only shows the message; F3 in POL_KEDU reaches it, and no link is changed.
xb::Value LACZ_SPEC(xb::Args&) {
    lib("KOM3", {xb::Value::array({xb::Value("Pol`a`czenie danych specjalnych (po nacis`nie`ciu klawisza F3)"),
                                   xb::Value("zostal`o zasta`pione zwykl`ym pol`aczeniem danych podstawowych."),
                                   xb::Value("W tabeli nalex`y wyszukac` interesuja`ce dane i dokonac` pol`a`czenia"),
                                   xb::Value("na zasadach analogicznych, jak dla danych podstawowych."),
                                   xb::Value("UWAGA: Do czasu ewentualnej zmiany, dotychczasowe pol`a`czenie"),
                                   xb::Value("danych specjalnych (dokonane po nacis`nie`ciu F3) jest nadal obowia`zuja`ce.")})});
    return {};
}

// The loop of LACZ_DOKI and LACZ_DATY: kinds first_kind and first_kind + 1 of the picker.
void special_links(const char* prompt, std::vector<std::string> items, int row, int col, const char* title,
                   const char* earlier, int first_kind, const xb::Value& czyj_dok) {
    // Tables are opened here only when dane_kd is not already open, and only those are closed
    // again, on a normal end and before an exception is rethrown.
    if (lib_ok("BLOKADA", {3})) return;
    xb::AreaGuard guard;
    xb::Frame frame;
    bool own_tables = !xb::find_area("dane_kd") || !area_of("dane_kd").used();
    int daneplac_order = 0;
    if (own_tables) {
        daneplac_order = open_link_tables();
        if (daneplac_order < 0) return;
    }
    if (!xb::find_var("szukanie")) xb::declare_private("szukanie", "");
    try {
        prompt23(prompt);
        for (int choice = 1; choice != 0;) {
            choice = menu(items, row, col, title);
            if (choice == 0) break;
            // The earlier code is the prefix joined with the choice, for example "kdu_kod" and 2
            // give kdu_kod2; an empty one skips the question and opens the picker at once.
            std::string kod = text_var_of(std::string(earlier) + std::to_string(choice));
            bool again = true;
            if (!xb::alltrim(kod).empty()) {
                xb::WorkArea& dk = area_of("dane_kd");
                int order = dk.order_index();
                dk.set_order(2);
                // dane_kd is sought in order 2 and its order restored, so the question can name
                // the datum linked before.
                dk.seek(xb::Value(kod));
                std::string name = xb::alltrim(field_text(dk, "nazwa"));
                dk.set_order(order);
                again = lib_ok("DECYZJA", {false, xb::Value("Czy dokonac` ponownego wskazania ?"), 0, 0,
                                           xb::Value("Poprzednio wskazano dana` kadrowa` \"" + name + "\"")});
            }
            // The picker's kind is choice + first_kind - 1: LACZ_DOKI opens kinds 1 and 2,
            // LACZ_DATY kinds 3 and 4. The loop repeats until the menu returns 0.
            if (again) lib("WYB_KD", {choice + first_kind - 1, czyj_dok});
        }
        lib("DAJ_23");
    } catch (...) {
        if (own_tables) close_link_tables(daneplac_order);
        throw;
    }
    if (own_tables) close_link_tables(daneplac_order);
}

// a[0] goes on as czyj_dok; when it is not a number WYB_KD takes 1, the own document.
xb::Value LACZ_DOKI(xb::Args& a) {
    special_links("Wskax` rodzaj dokumentu", {"Seria i nr dowodu osobistego", "Seria i nr paszportu"}, 10, 25,
                  "Wybierz rodzaj dokumentu", "kdu_kod", 1, a[0]);
    return {};
}

// Passes NIL, so czyj_dok becomes 1 in WYB_KD; store_pick does not read it for kinds 3 and 4.
xb::Value LACZ_DATY(xb::Args&) {
    special_links("Wskax` rodzaj daty", {"Data zgl`oszenia czl`onka rodziny", "Data wyrejestrowania czl`onka rodziny"},
                  10, 20, "Wybierz rodzaj daty", "kdu_kdat", 3, xb::Value());
    return {};
}

// The lib calls and the handler names given to E_DBEDIT reach these functions through the names
// registered here.
const xb::Registrar reg{{
    {"KOJARZ", KOJARZ},
    {"POL_KEDU", POL_KEDU},
    {"O_RODZ", O_RODZ},
    {"OBSLUZ_KS", OBSLUZ_KS},
    {"WYB_KD", WYB_KD},
    {"KDR_KEDU", KDR_KEDU},
    {"O_TYP", O_TYP},
    {"WYB_SL", WYB_SL},
    {"RODZ_SL", RODZ_SL},
    {"O_SL", O_SL},
    {"DAJ_23", DAJ_23},
    {"OBSLUZ_PL", OBSLUZ_PL},
    {"LACZ_SPEC", LACZ_SPEC},
    {"LACZ_DOKI", LACZ_DOKI},
    {"LACZ_DATY", LACZ_DATY},
}};

}  // namespace
}  // namespace viadur

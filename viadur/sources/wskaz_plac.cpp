// WSKAZ_PLAC: the payroll-component link editor.  A browse of the KEDUPLAC rows of the current
// company and branch (p_przds, p_zkld) under an information box; its handler POL_PLAC adds
// (Ins), edits one field (Enter, by the column), deletes (Del) and copies another branch's
// links (F8, ZCZYT_INF with the pickers WB_PRZ / WB_PK).  The field pickers are WB_PLAC (payroll
// item), WB_OKR with POL_OKR (pattern period), WB_KDU (component code), O_KOR (correction) and
// the kind-of-code choice.
//
// Decisions:
// - A payroll item is written into a link only under the installation's semaphore (SEMAF_T),
//   after the test that the company and branch do not link it yet has run again there, so two
//   users adding the same item cannot both succeed.
// - The row locks that Ins, Enter and Del take are released (and the row written) when the
//   action ends.
// - Enter and Del compare the row, once they hold its lock, with the row as the browse showed
//   it (row_still_shown): a row another station changed or deleted meanwhile is told and
//   neither edited nor deleted.
// - Enter, Del and Ins settle a copy of links that stopped half-way since the editor opened
//   before they change a link (and look again once they hold the row): when one was left, the
//   change is not made and the clerk is told what became of the copy, and sees the links as
//   they are now before deciding again (a change made on the links shown beside a stopped copy
//   would leave the branch with neither its old links nor the copies).  F8 reads the source
//   links under the file lock of its copy, after the settling, so that it copies one state of
//   the source branch also while another station copies into it.
// - Ins is handled as a key the browse hands over (it is, also in an empty list); it is not
//   taken again from the idle call that follows with the same last key.
// - The period picker lists the periods by name and its typed text finds a period by name
//   (order 2 of KEDU_OKR); it starts on the row's period, found by code, and gives KEDU_OKR
//   back in its order by code.
// - The picker takes a period only under the installation's semaphore (SEMAF_T, which the
//   period editor's deletion holds while it counts the links of the period) and the period's
//   record lock, and only once the period is seen there as the picker showed it
//   (row_still_shown): a period deleted or changed at another station meanwhile is told, the
//   link keeps its period and the picker closes.  The link is written before the semaphore is
//   released, so a deletion that comes after it counts it and keeps the period.
// - The copy keeps the source links in memory (no work table), copies `rodz_kod` too, lists
//   only the branches of the chosen company, and replaces the target links under the table's
//   file lock as one step with a journal of its own (kopia_pol.h): the copies are appended and
//   made durable first and the old links deleted after, and a copy that stopped anywhere is
//   finished or undone by the next opening of the editor or of the RNA components before they
//   read the links, so the branch has its old links or all the copies, never both.  When the
//   file lock cannot be had (another user holds a row of KEDUPLAC), nothing is changed.
#include <string>
#include <vector>

#include "common/ekrany.h"
#include "common/tabele.h"
#include "sources/kojarz.h"
#include "sources/kopia_pol.h"
#include "xb/con/console.h"
#include "xb/error.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace viadur {

namespace con = xb::con;

namespace {

const char* const kSeparator = "\xC4\xC2\xC4";
const char* const kFilter = "keduplac->przeds == p_przds .AND. keduplac->zaklad == p_zkld";
const char* const kHelp = "Enter-Wskazanie danej, Ins-Dodanie, Del-Kasowanie, F8-Kopiowanie, Esc/Ctrl_W-Wyjs`cie";

struct Component {
    const char* code;
    const char* text;
};
const Component kComponents[] = {{"11", "Wynagrodzenie zasadnicze"},
                                 {"12", "Wynagr.za prace` w godz. nadliczbowych"},
                                 {"21", "Premia miesie`czna"},
                                 {"22", "Premia kwartalna"},
                                 {"31", "Skl`. wynagr. przysl`uguja`ce za okresy roczne"},
                                 {"32", "Skl`. wynagr. wypl`acane jednorazowo"},
                                 {"50", "Inne skl`adniki wynagrodzenia"}};

// The keduplac row as the browse showed it.
BrowsedRow g_shown;
// The period under the period picker's cursor as the picker showed it.
BrowsedRow g_period;

// Writes the keduplac row's change and releases its lock.
void release_row() {
    xb::WorkArea* k = xb::find_area("keduplac");
    if (!k || !k->used()) return;
    k->commit();
    g_shown.drawn(*k);  // the row as this editor left it
    if (!k->eof()) k->unlock(k->recno());
}

xb::Value DAJ_KKEDU(xb::Args& a) {
    std::string kod = a[0].is_text() ? a[0].text() : std::string();
    std::string text = kod + " - ";
    for (const auto& c : kComponents)
        if (kod == c.code) text += c.text;
    return lib("ROWNAJ_L", {xb::Value(text), 50});
}

// A problem of the copy's settling, in the message window.
void told(const std::string& text) {
    lib("KOM3", {xb::Value(text), 0, 0, 3});
}

// Before a change of a link: a copy of links that stopped half-way since the editor opened is
// settled first.  True when none was left; else false (told): the links are no longer those the
// clerk saw (the copy was finished or undone now, or its journal set aside), or the copy cannot
// be settled now.  The area's locks are released when a copy was left.
bool no_copy_left(xb::WorkArea& k) {
    LeftCopy left = LeftCopy::None;
    const bool ok = settle_link_copy(k, kEditorSettles, told, &left);
    if (left == LeftCopy::None) return true;
    if (ok) {
        const char* what =
            left == LeftCopy::Finished ? "Przerwane kopiowanie pozycji zostal`o dokon`czone"
            : left == LeftCopy::Undone ? "Przerwane kopiowanie pozycji zostal`o wycofane"
                                       : "Dziennik przerwanego kopiowania pozycji odl`ox`ono";
        told(std::string(what) + " - sprawdz` pozycje i powto`rz zmiane`.");
    }
    xb::select_area(k.number());
    return false;
}

// A copy that stopped since the row was locked (between the settling and the lock): the row is
// let go and the copy settled (told).  True when one was there.
bool copy_came_between(xb::WorkArea& k) {
    if (!look_at_links(k).journal) return false;
    release_row();
    no_copy_left(k);
    return true;
}

// ---- the pickers of one field ---------------------------------------------------------------------

xb::Value WB_PLAC(xb::Args&) {
    xb::AreaGuard guard;
    std::string row23 = con::save_screen(23, 0, 23, 79);
    say_in(23, 0, fit(disp("Wskax` dana` pl`acowa`"), 60), lib("K_SET_KOLOR", {0, 33}));
    int nr = int(lib("SEL_SKL", {7}).as_int(0));
    const xb::Value* codes = xb::find_var("dplac_kod");
    const xb::Value* names = xb::find_var("dplac_skrot");
    if (nr > 0 && (!codes || !codes->is_array() || size_t(nr) > codes->arr()->items.size())) nr = 0;
    if (nr > 0) {
        std::string kod = codes->arr()->items[size_t(nr - 1)].as_text();
        std::string skrot = names && names->is_array() && size_t(nr) <= names->arr()->items.size()
                                ? names->arr()->items[size_t(nr - 1)].as_text() : std::string();
        xb::WorkArea& k = area_of("keduplac");
        xb::select_area(k.number());
        uint32_t rec = k.recno();
        int order = k.order_index();
        // The test and the write go under the semaphore, so that no other copy links the same
        // item between them.
        if (!lib_ok("SEMAF_T", {true})) {
            nr = 0;
        } else {
            k.set_order(2);
            std::string key = text_var_of("p_przds") + text_var_of("p_zkld") + kod;
            bool taken = k.seek(xb::Value(key)) && k.recno() != rec;
            k.go_to(rec);
            if (taken) {
                lib("KOM3", {xb::Value("Dana \"" + xb::alltrim(skrot) + "\" jest jux` na lis`cie !"), 0, 0, 3});
                nr = 0;
            } else {
                k.put("kod_pl", xb::Value(kod));
                k.commit();
            }
            k.set_order(order);
            lib("SEMAF_F");
        }
    }
    con::rest_screen(23, 0, 23, 79, row23);
    lib("STATLINE", {xb::Value(kHelp)});
    return xb::Value(nr != 0);
}

xb::Value WB_OKR(xb::Args&) {
    xb::Value kolor = lib("K_SET_ZESTAW", {36});
    xb::AreaGuard guard;
    xb::Frame frame;
    xb::declare_private("pict", xb::Value::array({xb::Value(std::string(30, 'X'))}));
    xb::declare_private("nagl", xb::Value::array({xb::Value(disp("Nazwa okresu"))}));
    xb::declare_private("pola", xb::Value::array({xb::Value("padr( _p ( kedu_okr->nazwa_okr ), 30 )")}));
    xb::Value okno = lib("_ROZWIN", {-1, 7, 23, 19, 56, xb::Value(), 36});
    xb::WorkArea& o = area_of("kedu_okr");
    xb::select_area(o.number());
    lib("STATLINE", {xb::Value("Enter-Wskazanie okresu, Esc/Ctrl_W-Wyjs`cie")});
    int order = o.order_index();
    o.set_order(1);
    if (!o.seek(area_of("keduplac").get("kod_okr"))) o.go_top();
    o.set_order(2);  // the list by name, where the typed text finds a name
    g_period.forget();
    auto finish = [&] {
        o.set_order(order);
        lib("STATLINE", {-1});
        lib("ZWIN", {okno});
    };
    try {
        lib("E_DBEDIT", {8, 25, 18, 55, xb::get_var("pola"), xb::Value("pol_okr"), xb::get_var("pict"),
                         xb::get_var("nagl"), xb::Value(kSeparator)});
    } catch (...) {
        finish();
        lib("K_SET_ZESTAW", {kolor});
        throw;
    }
    finish();
    lib("K_SET_ZESTAW", {kolor});
    return {};
}

// Takes the period under the cursor into the keduplac row (which the caller holds locked),
// under the semaphore and the period's lock, once the period is seen to be as the picker showed
// it.  The picker's answer: 0 (it closes) when the period was taken or was deleted or changed
// meanwhile (told, nothing written), 1 (it stays) when the semaphore or the lock was refused
// (told by the library).
int take_period() {
    xb::WorkArea& o = area_of("kedu_okr");
    if (o.eof()) return 0;
    const ShownRow shown = g_period.at_key(o);
    if (!lib_ok("SEMAF_T", {true})) return 1;
    int answer = 1;
    try {
        xb::select_area(o.number());
        if (lib_ok("_REC_LOCK")) {
            answer = 0;
            const auto locked = o.recno();  // the lock goes wherever the check leaves the area
            if (row_still_shown(o, shown)) {
                xb::WorkArea& k = area_of("keduplac");
                k.put("kod_okr", o.get("kod_okr"));
                k.commit();  // seen by a deletion that waits for the semaphore
            }
            o.unlock(locked);
        }
    } catch (...) {
        o.unlock_all();
        lib("SEMAF_F");
        throw;
    }
    lib("SEMAF_F");
    xb::select_area(o.number());
    return answer;
}

xb::Value POL_OKR(xb::Args& a) {
    int mode = int(a.int_or(0, -1));
    int key = con::last_key();
    xb::WorkArea& o = area_of("kedu_okr");
    xb::select_area(o.number());
    if (mode != 4) g_period.drawn(o);
    if (mode == 0) {
        if (key != con::K_CTRL_W) return xb::Value(1);
        return xb::Value(take_period());
    }
    if (mode != 4) return xb::Value(1);
    if (key == con::K_ENTER) return xb::Value(take_period());
    if (key == con::K_ESC) return xb::Value(0);
    type_ahead(key);
    return xb::Value(1);
}

xb::Value WB_KDU(xb::Args&) {
    std::string kod = field_text(area_of("keduplac"), "kod_kedu");
    int def = 1;
    if (!xb::alltrim(kod).empty()) {
        def = 0;
        for (int i = 0; i < 7; ++i)
            if (kod == kComponents[i].code) def = i + 1;
    }
    std::vector<xb::Value> items;
    for (const auto& c : kComponents) items.emplace_back(std::string(c.code) + " - " + c.text);
    xb::Args args{xb::Value::array(items), 10, 15, def};
    args.at(10) = xb::Value("Wybierz rodzaj skl`adnika");
    int n = int(xb::call("MENU", args).as_int(0));
    if (n >= 1 && n <= 7) area_of("keduplac").put("kod_kedu", xb::Value(kComponents[n - 1].code));
    return xb::Value(true);
}

xb::Value O_KOR(xb::Args&) {
    bool yes = lib_ok("DECYZJA", {true, xb::Value("Czy korygowac` wzorcowy okres o date` zatr. i zwolnienia ?"), 0, 0});
    area_of("keduplac").put("czy_kor", xb::Value(yes));
    return {};
}

// The kind-of-code choice (not callable by name).
void wb_rodz_kod() {
    xb::WorkArea& k = area_of("keduplac");
    int def = field_text(k, "rodz_kod") == "1" ? 2 : 1;
    int n = int(lib("_ALERT", {xb::Value("Wybierz rodzaj kodu dla danej okresowej."),
                               xb::Value::array({xb::Value("Umowa-kod1"), xb::Value("Umowa-kod2")}), def, false,
                               false, false, false, false})
                    .as_int(0));
    if (n == 1 || n == 2) k.put("rodz_kod", xb::Value(n == 1 ? "0" : "1"));
}

// ---- copying another branch's links ------------------------------------------------------------------

xb::Value WB_PRZ(xb::Args& a) {
    xb::Value kolor = lib("K_SET_ZESTAW", {35});
    xb::AreaGuard guard;
    xb::Frame frame;
    a.declare_params({"rodzaj"});
    const bool company = a[0].is_number() && a[0].as_int(0) == 1;
    xb::declare_private("pict", xb::Value::array({xb::Value(std::string(10, 'X')), xb::Value(std::string(50, 'X'))}));
    xb::declare_private("nagl", xb::Value::array({xb::Value(disp("Skro`t")), xb::Value(disp("Nazwa"))}));
    xb::declare_private("pola", xb::Value::array({xb::Value("_p ( skrot )"), xb::Value("_p ( nazwa )")}));
    xb::declare_private("zwrot", "");
    xb::WorkArea& t = area_of(company ? "przeds" : "zaklad");
    xb::select_area(t.number());
    // The branches of the chosen company only (the branch table is ordered by company and
    // branch).
    std::string firma = text_var_of("pp");
    if (!company) {
        t.set_order(1);
        t.set_scope(0, xb::Value(firma));
        t.set_scope(1, xb::Value(firma));
        t.go_top();
    }
    xb::Value okno = lib("_ROZWIN", {-2, 6, 5, 19, 74, xb::Value(company ? "Wybierz przedsie`biorstwo" : "Wybierz zakl`ad"), 35});
    lib("STATLINE", {xb::Value("Enter-wybo`r, Esc/Ctrl_W-Wyjs`cie")});
    auto finish = [&] {
        if (!company) t.clear_scopes();
        lib("STATLINE", {-1});
        lib("ZWIN", {okno});
        lib("K_SET_ZESTAW", {kolor});
    };
    try {
        lib("E_DBEDIT", {8, 6, 18, 73, xb::get_var("pola"), xb::Value("wb_pk"), xb::get_var("pict"),
                         xb::get_var("nagl"), xb::Value(kSeparator)});
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return xb::Value(text_var_of("zwrot"));
}

void take_choice() {
    bool company = int_var_of("rodzaj", 0) == 1;
    xb::WorkArea& t = area_of(company ? "przeds" : "zaklad");
    if (!t.eof()) xb::set_var("zwrot", t.get(company ? "przeds" : "zaklad"));
}

xb::Value WB_PK(xb::Args& a) {
    int mode = int(a.int_or(0, -1));
    int key = con::last_key();
    if (mode == 4) {
        if (key == con::K_ENTER) take_choice();
        return xb::Value(key == con::K_ENTER || key == con::K_ESC ? 0 : 1);
    }
    if (mode == 0 && key == con::K_CTRL_W) {
        take_choice();
        return xb::Value(0);
    }
    return xb::Value(1);
}

xb::Value ZCZYT_INF(xb::Args&) {
    xb::AreaGuard guard;
    guard.keep("przeds");
    guard.keep("zaklad");
    xb::Frame frame;
    xb::declare_private("pp", "");
    xb::declare_private("zz", "");
    xb::set_var("pp", lib("WB_PRZ", {1}));
    if (text_var_of("pp").empty()) return {};
    xb::set_var("zz", lib("WB_PRZ", {2}));
    const std::string pp = text_var_of("pp"), zz = text_var_of("zz");
    if (zz.empty()) return {};
    xb::WorkArea& k = area_of("keduplac");
    xb::select_area(k.number());
    lib("CMFILTER", {xb::Value("")});
    try {
        int order = k.order_index();
        k.set_order(1);
        // The source links are read under the copy's own file lock (kopia_pol.h).
        copy_branch_links(k, text_var_of("p_przds"), text_var_of("p_zkld"), pp, zz);
        k.set_order(order);
    } catch (...) {
        k.unlock_all();
        xb::select_area(k.number());
        lib("CMFILTER", {xb::Value(kFilter)});
        throw;
    }
    xb::select_area(k.number());
    lib("CMFILTER", {xb::Value(kFilter)});
    k.go_top();
    return {};
}

// ---- the editor ------------------------------------------------------------------------------------

// A company or branch name as the box shows it: through _P, cut to 61 characters and " ..."
// when longer than 65.
std::string box_name(std::string_view name) {
    std::string d = disp(name);
    return d.size() > 65 ? d.substr(0, 61) + " ..." : d;
}

void plac_box() {
    xb::WorkArea& d = area_of("daneplac");
    lib("K_BOLD", {-1, 38});
    std::string nazwa = xb::alltrim(field_text(d, "nazw1")) + " " + xb::alltrim(field_text(d, "nazw2")) + " " +
                        xb::alltrim(field_text(d, "nazw3"));
    size_t width = size_t(d.fields()[size_t(d.field_pos("nazw1") - 1)].len + d.fields()[size_t(d.field_pos("nazw2") - 1)].len +
                          d.fields()[size_t(d.field_pos("nazw3") - 1)].len - 1);
    say_bytes(18, 16, fit(disp(nazwa), width));
    say_bytes(19, 17, fit(disp(lib("DAJ_KKEDU", {area_of("keduplac").get("kod_kedu")}).as_text()), 50));
    say_bytes(20, 66, area_of("keduplac").get("czy_kor").as_logical(false) ? "Tak" : "Nie");
    lib("K_NORM");
}

// Ins: a new link of the current company and branch, filled by the pickers in turn; removed
// again when no payroll item is chosen for it.
void add_link(xb::WorkArea& k) {
    if (!no_copy_left(k)) return;
    xb::select_area(k.number());
    if (!lib_ok("_APPE_BLAN")) return;
    if (look_at_links(k).journal) {  // a copy stopped before the new row was locked
        k.delete_record();
        copy_came_between(k);
        return;
    }
    try {
        k.put("przeds", xb::Value(text_var_of("p_przds")));
        k.put("zaklad", xb::Value(text_var_of("p_zkld")));
        k.commit();
        if (lib_ok("WB_PLAC")) {
            lib("WB_OKR");
            lib("WB_KDU");
            lib("O_KOR");
            wb_rodz_kod();
        } else {
            xb::select_area(k.number());
            k.delete_record();
        }
    } catch (...) {
        // An interrupted addition leaves no row without its payroll item.
        if (!k.eof() && xb::alltrim(field_text(k, "kod_pl")).empty()) k.delete_record();
        release_row();
        throw;
    }
    release_row();
}

int edit_field(xb::WorkArea& k, int column) {
    if (k.eof() || field_text(k, "przeds") != text_var_of("p_przds") || field_text(k, "zaklad") != text_var_of("p_zkld")) {
        lib("KOM3", {xb::Value("Wprowadz` pozycje ( klawisz Ins lub F8 ) !"), 0, 0, 3});
        return 1;
    }
    if (!no_copy_left(k)) return 2;
    const ShownRow shown = g_shown.at_key(k);
    if (!lib_ok("_REC_LOCK")) return 1;
    if (!row_still_shown(k, shown)) {
        release_row();
        return 2;
    }
    if (copy_came_between(k)) return 2;
    try {
        switch (column) {
            case 1: lib("WB_PLAC"); break;
            case 2: lib("WB_OKR"); break;
            case 3: lib("WB_KDU"); break;
            case 4: lib("O_KOR"); break;
            case 5: wb_rodz_kod(); break;
            default: break;
        }
    } catch (...) {
        release_row();
        throw;
    }
    release_row();
    return 2;
}

xb::Value POL_PLAC(xb::Args& a) {
    int mode = int(a.int_or(0, -1));
    int column = int(a.int_or(1, 1));
    int key = con::last_key();
    xb::WorkArea& k = area_of("keduplac");
    plac_box();
    xb::select_area(k.number());
    if (mode != 4) g_shown.drawn(k);
    if (mode == 0) return xb::Value(key == con::K_CTRL_W ? 0 : 1);
    if (mode != 4) return xb::Value(1);
    switch (key) {
        case con::K_INS: add_link(k); break;
        case con::K_ENTER: return xb::Value(edit_field(k, column));
        case con::K_F8:
            if (!lib_ok("DECYZJA", {true, xb::Value("Czy skopiowac` informacje z innego zakl`adu ?"), 0, 0,
                                    xb::Value("Przed operacja` pozycje dla biex`a`cego zakl`adu zostana` wykasowane.")}))
                return xb::Value(1);
            lib("ZCZYT_INF");
            break;
        case con::K_ESC: return xb::Value(0);
        case con::K_DEL: {
            if (k.eof()) return xb::Value(1);
            if (!no_copy_left(k)) return xb::Value(2);
            const ShownRow shown = g_shown.at_key(k);
            if (!lib_ok("_REC_LOCK")) return xb::Value(1);
            if (!row_still_shown(k, shown)) {
                release_row();
                return xb::Value(2);
            }
            if (copy_came_between(k)) return xb::Value(2);
            bool yes =
                lib_ok("DECYZJA", {true, xb::Value("Czy skasowac` wskazana` dana` ?"), 0, 0});
            xb::select_area(k.number());
            if (yes) k.delete_record();
            release_row();
            return xb::Value(yes ? 2 : 1);
        }
        default: return xb::Value(1);
    }
    xb::select_area(k.number());
    return xb::Value(2);
}

xb::Value WSKAZ_PLAC(xb::Args&) {
    xb::AreaGuard guard;
    xb::Frame frame;
    xb::declare_private("pict", xb::Value::array_of_size(5));
    xb::declare_private("nagl", xb::Value::array_of_size(5));
    xb::declare_private("pola", xb::Value::array_of_size(5));
    xb::declare_private("xk", 14);
    xb::declare_private("y", 1);
    xb::declare_private("szukanie", "");
    if (lib_ok("BLOKADA", {3})) return {};
    g_shown.forget();
    if (!lib_ok("_OPEN_SET", {xb::Value("KEDUPLAC | KEDU_OKR | PRZEDS | ZAKLAD"), xb::Value("SSSS")})) return {};
    // The browse shows the payroll items' names: without their table it does not start.
    if (!lib_ok("DANEPLAC", {20})) {
        lib("_CLOSE_SET", {xb::Value("KEDUPLAC")});
        return {};
    }
    // A copy of links that stopped half-way is finished or undone before the links are shown.
    bool whole = false;
    try {
        whole = settle_link_copy(area_of("keduplac"), kEditorSettles, told);
    } catch (...) {
        lib("_CLOSE_SET", {xb::Value("KEDUPLAC")});
        throw;
    }
    if (!whole) {
        lib("_CLOSE_SET", {xb::Value("KEDUPLAC")});
        return {};
    }
    xb::WorkArea& d = area_of("daneplac");
    const int daneplac_order = d.order_index();
    d.set_order(2);
    xb::WorkArea& k = area_of("keduplac");
    xb::select_area(k.number());
    k.clear_relations();
    k.set_relation(d.number(), xb::Condition::from(xb::Value("keduplac->kod_pl")));
    k.set_relation(area_of("kedu_okr").number(), xb::Condition::from(xb::Value("keduplac->kod_okr")));
    lib("CMFILTER", {xb::Value(kFilter)});
    k.go_top();

    int shape = con::set_cursor(0);
    xb::Value okno = lib("_ROZWIN", {-2, 0, 0, 22, 79, xb::Value("Pol`a`czenie danych pl`acowych"), 32});
    std::string row23 = con::save_screen(23, 0, 23, 79);
    lib("_ROZWIN", {1, 14, 1, 21, 78, xb::Value(), 38});
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    const char* labels[] = {"Przeds.:", "Zakl`ad:", "Dana pl`acowa:", "Kod skl`adnika:",
                            "Czy korygowac` wzorcowy okres o date` zatrudnienia i zwolnienia ?"};
    for (int i = 0; i < 5; ++i) say_text(16 + i, 2, labels[i]);
    xb::Value bold = lib("K_BOLD", {0});
    say_in(16, 11, box_name(text_var_of("p_nazwa_p")), bold);
    say_in(17, 11, box_name(text_var_of("p_nazwa_z")), bold);
    lib("K_SET_ZESTAW", {35});
    xb::Value okno2 = lib("_ROZWIN", {1, 2, 1, 14, 78, xb::Value(), 35});
    xb::Value pict = xb::Value::array({xb::Value(std::string(11, 'X')), xb::Value(std::string(30, 'X')), xb::Value("XX"),
                                       xb::Value("XXX"), xb::Value("XXXXXXXXXX")});
    xb::Value nagl = xb::Value::array({xb::Value(disp("Nazwa danej")), xb::Value(disp("Nazwa okresu")), xb::Value(disp("Kod")),
                                       xb::Value(disp("Korekta")), xb::Value(disp("Rodzaj kodu"))});
    xb::Value pola = xb::Value::array({xb::Value("_p ( daneplac->skrot )"), xb::Value("_p ( kedu_okr->nazwa_okr )"),
                                       xb::Value("keduplac->kod_kedu"), xb::Value("iif( keduplac->czy_kor, \"Tak\", \"Nie\" )"),
                                       xb::Value("iif( keduplac->rodz_kod == \"1\", \"umowa-kod2\", \"umowa-kod1\" )")});
    xb::set_var("pict", pict);
    xb::set_var("nagl", nagl);
    xb::set_var("pola", pola);
    lib("STATLINE", {xb::Value(kHelp)});
    auto finish = [&] {
        lib("ZWIN", {okno2});
        lib("ZWIN", {okno});
        lib("K_SET_ZESTAW", {kolor});
        con::rest_screen(23, 0, 23, 79, row23);
        con::set_cursor(shape);
        if (xb::WorkArea* dp = xb::find_area("daneplac"); dp && dp->used()) dp->set_order(daneplac_order);
        if (xb::WorkArea* kp = xb::find_area("keduplac"); kp && kp->used()) {
            xb::select_area(kp->number());
            kp->clear_relations();
            lib("CMFILTER", {xb::Value("")});
        }
        lib("_CLOSE_SET", {xb::Value("KEDUPLAC")});
        xb::set_var("qyr_zestaw", 0);
    };
    try {
        xb::select_area(k.number());
        lib("E_DBEDIT", {3, 2, 13, 77, pola, xb::Value("pol_plac"), pict, nagl, xb::Value(kSeparator)});
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return {};
}

const xb::Registrar reg{{
    {"WSKAZ_PLAC", WSKAZ_PLAC},
    {"POL_PLAC", POL_PLAC},
    {"DAJ_KKEDU", DAJ_KKEDU},
    {"WB_PLAC", WB_PLAC},
    {"WB_OKR", WB_OKR},
    {"POL_OKR", POL_OKR},
    {"WB_KDU", WB_KDU},
    {"O_KOR", O_KOR},
    {"ZCZYT_INF", ZCZYT_INF},
    {"WB_PRZ", WB_PRZ},
    {"WB_PK", WB_PK},
}};

}  // namespace
}  // namespace viadur

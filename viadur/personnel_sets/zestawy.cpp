// Personnel data sets (ZESTAW_D): the data-set list in its three modes (maintenance, viewing,
// choosing a set for a caller), the deletion of a set, the set editor with its header screen
// (name and visibility) and item screen, and the operations that change a set's item list: the
// item chooser, the removal of an item and the move of an item to another position.
//
// The tables are the suite's ZESTAWY (sets), ZEST_DK (items of a set), DANE_KD (data items) and
// BAZY_KD (their categories).  The modules share the privates `rodzaj_op` and `ilosc_zest`
// (declared by the list) and `max_dk` (declared by the set editor).
//
// Decisions:
// - The set code enters the item keys as a 2-character number, so a new set needs a code from
//   1 to 99: when none is free, the new set is refused with a message before its header.
// - In viewing mode (2) the tables are open shared and nothing is locked, so the item screen of
//   a set without items does not open the item chooser (which writes): it shows the empty list.
// - The removal of an item finds the item that follows it by a soft seek of the removed key
//   (not by stepping back and forth, which skips an item when the removed one is the first of
//   the file), and after the renumbering comes back to the set's new last item by a soft seek
//   too, so that it never lands on another set's item.
// - The item screen of maintenance numbers the set's items 1..n again, in their order, before
//   it shows or appends anything, when their positions are not 1..n without gaps or repeats: a
//   removal or a move consists of several record writes, and one that stopped half-way (a kill,
//   a power cut) leaves a gap, a repeat or an item parked at 0.  The next item added then takes
//   n + 1.  The viewing mode (tables shared) shows the positions as they are.
// - A move parks the item at 0 and shifts the items between its old and its new position one by
//   one in position order, starting next to the position it left (whatever their record order),
//   so that no write gives two items one position: the renumbering of a set whose move stopped
//   orders ties by record, which would swap two items the clerk did not move.
// - The set name scrolls in 25 columns of the header window (the name field is wider than the
//   window).
// - Each screen pushes its status line once and takes it back when it ends; showing a message
//   again replaces its own line.
// - The header editor at the cursor (MODYFIKACJA, which no screen calls) refuses a name another
//   set bears, as the header screen does, writes under the record lock, and writes nothing when
//   the entry is left with Esc (the record keeps what it holds).
// - The header screen and the header editor at the cursor compare the set, once they hold its
//   lock, with the set as it stood when the edit began (row_still_shown): a set another station
//   changed or deleted meanwhile is told and nothing is written.  The item list is edited with
//   the set tables held by this station alone (opened exclusively), so no other station changes
//   an item meanwhile.
// - The colour block of BDAJKKK counts a set-item table that is not open as standing at its end.
#include "personnel_sets/zestawy.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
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

namespace viadur {

namespace con = xb::con;

namespace {



int int_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v && v->is_number() ? int(v->as_int()) : 0;
}
void add_to_var(const char* name, int by) { xb::set_var(name, xb::Value(int_var(name) + by)); }

int max_dk() { return int_var("max_dk"); }
int mode() { return int_var("rodzaj_op"); }

const char* const kNothingToList[] = {"Nie zdefiniowano zestawo`w danych kadrowych !",
                                      "(lub brak doste`pnych zestawo`w danych dla operatora)"};

void nothing_to_list() {
    lib("KOM3", {xb::Value::array({xb::Value(kNothingToList[0]), xb::Value(kNothingToList[1])}), 0, 0, 3});
}

using ed::Status;

// A browse of the set screens: the separators and the moves within the records whose key begins with
// a prefix of the selected table's current order.
con::TBrowseRef make_browse(int top, int left, int bottom, int right, std::function<std::string()> prefix) {
    auto b = std::make_shared<con::TBrowse>(top, left, bottom, right);
    b->head_sep = "\xC4\xC2\xC4";
    b->col_sep = " \xB3 ";
    b->skip = [prefix](long n) {
        return long(lib("DO_REKORDU", {xb::Value(double(n), 0), xb::Value(prefix())}).as_int());
    };
    b->go_top_block = [prefix] { lib("NA_GORE", {xb::Value(prefix())}); };
    b->go_bottom_block = [prefix] { lib("NA_DOL", {xb::Value(prefix())}); };
    return b;
}

// Down, PgDn, Ctrl+PgDn, Up, PgUp, Ctrl+PgUp; false for any other key.
bool row_move(con::TBrowse& b, int key) {
    switch (key) {
        case con::K_DOWN: b.down(); return true;
        case con::K_PGDN: b.page_down(); return true;
        case con::K_CTRL_PGDN: b.go_bottom(); return true;
        case con::K_UP: b.up(); return true;
        case con::K_PGUP: b.page_up(); return true;
        case con::K_CTRL_PGUP: b.go_top(); return true;
        default: return false;
    }
}

int read_key() { return int(lib("E_INKEY", {0}).as_int()); }

void stabilize(con::TBrowse& b) {
    while (!b.stabilize()) {
    }
}

std::string str3(double np) { return xb::str(xb::Value(np, 0), 3); }

// The relation of a parent area to a child, by a key worked out on the parent's record.
void relate(xb::WorkArea& parent, xb::WorkArea& child, std::function<xb::Value()> key, std::string text) {
    xb::Condition c;
    c.text = std::move(text);
    c.block = xb::Value(con::make_block([key](std::span<const xb::Value>) { return key(); }, c.text));
    parent.set_relation(child.number(), c);
}

void relate_items(xb::WorkArea& dk, xb::WorkArea& bk) {
    bk.set_order(1);  // by kod_b
    relate(dk, bk, [&dk] { return dk.get("kod_b"); }, "kod_b");
}
void relate_set_items(xb::WorkArea& zd, xb::WorkArea& dk) {
    dk.set_order(2);  // by kod_dk
    relate(zd, dk, [&zd] { return zd.get("kod_dk"); }, "kod_dk");
}

// The display form of an item's name: ";" stands for a blank.
std::string item_name(xb::WorkArea& dk) {
    return lib("CHARREPL", {xb::Value(";"), xb::Value(disp(dk.get("nazwa").as_text())), xb::Value(" ")}).as_text();
}

}  // namespace

std::string klucz_zs(double kod_zs) { return xb::str(xb::Value(kod_zs, 0), 2); }

int nowy_kod_zs() {
    xb::WorkArea& z = area("zestawy");
    z.set_order(2);
    z.go_top();
    int code = 1;
    for (; !z.eof(); z.skip(1)) {
        if (z.get("kod_zs").as_int() != code) break;
        ++code;
    }
    return code;
}

// ---- deleting a set -------------------------------------------------------------------------

void usuniecie() {
    int kept = xb::current_area_number();
    xb::WorkArea& z = area("zestawy");
    xb::WorkArea& zd = area("zest_dk");
    double kod = z.get("kod_zs").as_num();
    xb::select_area(zd.number());
    int order = zd.order_index();
    zd.set_order(2);
    for (zd.seek(xb::Value(kod, 0)); !zd.eof() && zd.get("kod_zs").as_num() == kod; zd.skip(1)) zd.delete_record();
    zd.set_order(order);
    xb::select_area(z.number());
    z.delete_record();
    z.skip(1);
    if (z.eof()) z.skip(-1);
    add_to_var("ilosc_zest", -1);
    xb::select_area(kept);
}

// ---- removing and moving an item ------------------------------------------------------------

namespace {

// The items of a set in order 1 (by position, equal positions by record), as record numbers.
std::vector<uint32_t> set_items(xb::WorkArea& zd, double kod) {
    std::vector<uint32_t> recs;
    zd.set_order(1);
    for (zd.seek(xb::Value(klucz_zs(kod)), true); !zd.eof() && zd.get("kod_zs").as_num() == kod;
         zd.skip(1))
        recs.push_back(zd.recno());
    return recs;
}

}  // namespace

void usun_danej() {
    xb::WorkArea& zd = xb::current_area();
    double set = area("zestawy").get("kod_zs").as_num();
    int order = zd.order_index();
    zd.set_order(1);
    std::string key = klucz_zs(zd.get("kod_zs").as_num()) + str3(zd.get("np").as_num());
    zd.delete_record();
    // The item that followed: the first key after the removed one (it is hidden now).
    zd.seek(xb::Value(key), true);
    for (; !zd.eof() && zd.get("kod_zs").as_num() == set; zd.skip(1))
        zd.put("np", xb::Value(zd.get("np").as_num() - 1, 0));
    zd.skip(0);
    zd.seek(xb::Value(key), true);
    if (zd.eof() || zd.get("kod_zs").as_num() != set) zd.skip(-1);  // the set's new last item
    add_to_var("max_dk", -1);
    zd.set_order(order);
}

bool zmiana_np() {
    xb::WorkArea& zd = xb::current_area();
    int row = con::row(), col = con::col();
    double p_np = zd.get("np").as_num();
    xb::Value n_np(p_np, 0);
    double set = area("zestawy").get("kod_zs").as_num();
    uint32_t rec = zd.recno();
    Status status(5);
    {
        auto g = std::make_shared<con::Get>(row, col, "n_np", [&n_np] { return n_np; },
                                            [&n_np](const xb::Value& v) { n_np = v; });
        g->valid = [](con::Get& f) {
            double v = f.var_get().as_num(0);
            return v >= 1 && v <= max_dk();
        };
        ed::read_field(g);
    }
    double to = n_np.as_num(p_np);
    if (to == p_np || to < 1 || to > max_dk()) return false;
    // The items between the two positions, in position order, as they stand before the move.
    std::vector<std::pair<uint32_t, double>> between;
    for (uint32_t r : set_items(zd, set)) {
        zd.go_to(r);
        const double np = zd.get("np").as_num();
        if (r != rec && (to < p_np ? np >= to && np < p_np : np > p_np && np <= to))
            between.emplace_back(r, np);
    }
    // Each one written before the next: the moved item parked at 0 (ahead of all), then the
    // items between shifted one by one from the end next to the freed position (down from the
    // old position's neighbour when the item moves up, up from it when it moves down), so that
    // each shift takes a free position: after any single write no two items share a position
    // and the others stand in their order, for the next opening to number.
    auto put_np = [&](uint32_t r, double np) {
        zd.go_to(r);
        zd.put("np", xb::Value(np, 0));
        zd.skip(0);
    };
    put_np(rec, 0);
    if (to < p_np)
        for (auto it = between.rbegin(); it != between.rend(); ++it)
            put_np(it->first, it->second + 1);
    else
        for (const auto& [r, np] : between) put_np(r, np - 1);
    put_np(rec, to);
    return true;
}

// ---- the item chooser -----------------------------------------------------------------------

void wybor() {
    int kept = xb::current_area_number();
    xb::WorkArea& kept_area = xb::current_area();
    int kept_order = kept_area.used() ? kept_area.order_index() : 0;
    xb::WorkArea& z = area("zestawy");
    xb::WorkArea& zd = area("zest_dk");
    xb::WorkArea& dk = area("dane_kd");
    const double kod_zs = z.get("kod_zs").as_num();
    const std::string prefix2 = klucz_zs(kod_zs);
    Status status(313);

    const int top = 8, height = 13, width = 70, left = (80 - width) / 2, bottom = top + height - 1,
              right = left + width - 1;
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    xb::Value okno = lib("_ROZWIN", {-2, top - 1, left, bottom, right, xb::Value("Wskax` dane do zestawu"), 38});

    int zd_order = zd.order_index();
    zd.set_order(3);
    relate(dk, zd, [prefix2, &dk] { return xb::Value(prefix2 + dk.get("kod_dk").as_text()); },
           "STR(" + xb::alltrim(prefix2) + ",2) + kod_dk");
    int dk_order = dk.order_index();
    dk.set_order(3);
    xb::select_area(dk.number());
    dk.go_top();

    auto b = make_browse(top + 1, left + 1, bottom - 1, right - 1, [] { return std::string(); });
    std::string colours;
    for (int pair : {1, 3, 7, 3}) {
        if (!colours.empty()) colours += ",";
        colours += lib("K_SET_KOLOR", {0, 38, pair}).as_text();
    }
    b->color_text = colours;
    auto in_set = [&zd] { return !zd.eof(); };
    // The two columns fill the window's 68 columns: the name in 40, the category in 25.
    auto column = [&](const char* heading, int width, std::function<std::string()> value) {
        auto c = con::TBColumn::make(disp(heading), [&dk, value, width] {
            return xb::Value(fit(dk.eof() ? std::string() : value(), size_t(width)));
        });
        c->width = width;
        c->color_block = [in_set](const xb::Value&) { return in_set() ? std::pair{3, 4} : std::pair{1, 2}; };
        b->add_column(c);
    };
    column("Nazwa danej", 40, [&dk] { return item_name(dk); });
    column("Kategoria danej", 25, [] {
        xb::WorkArea& bk = area("bazy_kd");
        return bk.eof() ? std::string() : disp(bk.get("opis").as_text());
    });
    b->go_top();

    std::string text;
    lib("DAJ_WZORZEC", {xb::Value(text), xb::Value("Tekst do szukania ")});
    // On an error the windows stay as they are (the error's report comes over them).
    auto finish = [&](bool screen) {
        dk.clear_relations();
        dk.set_order(dk_order);
        zd.set_order(zd_order);
        xb::select_area(kept);
        if (kept_area.used()) kept_area.set_order(kept_order);
        if (screen) lib("ZWIN", {okno});
        lib("K_SET_ZESTAW", {kolor});
    };
    try {
        for (bool done = false; !done;) {
            xb::select_area(dk.number());
            stabilize(*b);
            int key = read_key();
            if (row_move(*b, key)) continue;
            if (key == con::K_ENTER || key == con::K_INS) {
                if (dk.eof()) continue;  // no item to toggle
                if (!in_set()) {
                    xb::select_area(zd.number());
                    if (zd.append_blank()) {
                        add_to_var("max_dk", 1);
                        zd.put("np", xb::Value(max_dk()));
                        zd.put("kod_zs", xb::Value(kod_zs, 0));
                        zd.put("kod_dk", dk.get("kod_dk"));
                        zd.commit();
                    }
                    xb::select_area(dk.number());
                    dk.skip(0);
                } else {
                    xb::select_area(zd.number());
                    usun_danej();
                    xb::select_area(dk.number());
                    dk.skip(0);
                }
                b->refresh_all();
            } else if (key == con::K_ESC || key == con::K_CTRL_W) {
                if (max_dk() > 0) {
                    done = true;
                } else if (lib_ok("MY_DECYZJA", {true, xb::Value("Czy usuna`c` zestaw danych kadrowych?"), 0, 0})) {
                    xb::select_area(z.number());
                    z.delete_record();
                    z.skip(1);
                    add_to_var("ilosc_zest", -1);
                    xb::select_area(dk.number());
                    done = true;
                } else {
                    status.show(313);
                }
            } else if ((key >= 32 && key <= 254) || key == con::K_BS) {
                if (key == con::K_BS) {
                    if (text.empty())
                        lib("TONE", {1200, 3});
                    else
                        text.pop_back();
                } else {
                    text += char(key);
                }
                lib("DAJ_WZORZEC", {xb::Value(text), xb::Value("Tekst do szukania ")});
                dk.seek(xb::Value(key_form(text)), true);
                if (dk.eof()) dk.skip(-1);
                b->refresh_all();
            }
        }
    } catch (...) {
        finish(false);
        throw;
    }
    finish(true);
}

// ---- the set editor --------------------------------------------------------------------------

namespace {

// Whether a name may be given to a set: `own` is the edited set's record (0 for a new set).
bool name_free(xb::WorkArea& z, const std::string& name, uint32_t own) {
    z.set_order(1);
    bool ok = true;
    if (z.seek(xb::Value(key_form(name)))) {
        if (!own) {
            ok = false;
        } else {
            for (; !z.eof(); z.skip(1)) {
                bool same = z.get("nazwa").as_text() == name;
                if (!same) break;
                if (z.recno() != own) {
                    ok = false;
                    break;
                }
            }
        }
    }
    if (own) z.go_to(own);
    return ok;
}

// The semaphore and the record lock of the set whose header is edited, released in that order.
struct HeaderLocks {
    bool semaphore = false, lock = false;
    ~HeaderLocks() { release(); }
    void release() {
        if (semaphore) lib("SEMAF_F");
        if (lock) lib("_DB_UNLOCK", {0});
        semaphore = lock = false;
    }
};

// The header screen: true when a new set was created (it is then the current set).
bool header_screen(bool nowy, bool tornak) {
    xb::WorkArea& z = area("zestawy");
    if (nowy && nowy_kod_zs() > kMaxSetCode) {
        z.set_order(1);
        lib("KOM3", {xb::Value("Nie mox`na dodac` zestawu: wykorzystano wszystkie kody (1 - 99) !"), 0, 0, 3});
        return false;
    }
    z.set_order(1);
    const int width_name = int(z.get("nazwa").as_text().size());
    Status status(308);
    xb::Value okno = lib("_ROZWIN", {-2, 17, 14, 21, 70, xb::Value("Wprowadz` dane"), 38});
    xb::Value kolor = lib("K_SET_ZESTAW", {38});
    lib("K_NORM", {-1, 38});
    auto close = [&] {
        lib("ZWIN", {okno});
        lib("K_SET_ZESTAW", {kolor});
    };
    say_text(19, 16, "Podaj nazwe` zestawu danych:");
    say_text(20, 16, "Widoczny w: ");

    HeaderLocks locks;
    uint32_t own = 0;
    xb::Value nazwa(std::string(size_t(width_name), ' '));
    xb::Value poziom(2);
    if (!nowy) {
        if (z.eof()) {
            close();
            return false;
        }
        own = z.recno();
        const ShownRow shown(z);  // the set as the list showed it
        if (!lib_ok("SEMAF_T", {false})) {
            close();
            return false;
        }
        locks.semaphore = true;
        if (!lib_ok("_REC_LOCK", {xb::Value(double(own), 0)})) {
            locks.release();
            close();
            return false;
        }
        locks.lock = true;
        if (!row_still_shown(z, shown)) {  // changed or deleted at another station meanwhile
            locks.release();
            close();
            return false;
        }
        nazwa = xb::Value(fit(z.get("nazwa").as_text(), size_t(width_name)));
        poziom = xb::Value(z.get("poziom_up").as_int() == 1 ? 1 : 2);
    }

    // The name scrolls in the window's 25 columns when the table's field is wider.
    const std::string name_picture = (width_name > 25 ? "@S25 " : "") + std::string(size_t(width_name), 'X');
    int opcja = 1;
    try {
        for (;;) {
            for (;;) {
                if (opcja == 1) {
                    read_par(19, 44, nazwa, name_picture,
                             [](const xb::Value& v) { return !xb::alltrim(v.as_text()).empty(); });
                } else if (tornak) {
                    wybor_op(20, 28, poziom, {" TORNAK ", " TORVA  "});
                } else {
                    xb::Value one(1);
                    wybor_op(20, 28, one, {" TORVA  "});
                }
                if (inc_opcje(opcja, 2, 0)) break;
            }
            int key = con::last_key();
            // Esc cancels (the library's closing keys include it; for this screen it is the way out).
            if (key == con::K_ESC || !(key == con::K_ENTER || key == con::K_CTRL_W || lib_ok("K_CLOSE", {key}))) {
                locks.release();
                close();
                return false;
            }
            std::string name = fit(nazwa.as_text(), size_t(width_name));
            if (xb::alltrim(name).empty()) {
                opcja = 1;
                continue;
            }
            if (!name_free(z, name, own)) {
                lib("KOM3", {xb::Value("Zestaw o podanej nazwie jux` istnieje !"), 0, 0, 3});
                lib("CLEAR_KEYBOARD");
                continue;
            }
            int level = tornak && poziom.as_int() == 1 ? 1 : 2;
            if (!nowy) {
                z.go_to(own);
                z.put("nazwa", xb::Value(name));
                z.put("poziom_up", xb::Value(level));
                z.commit();
                locks.release();
                close();
                return false;
            }
            close();
            int code = nowy_kod_zs();
            if (code > kMaxSetCode || !z.append_blank()) {
                z.set_order(1);
                lib("KOM3", {xb::Value("Nie mox`na dodac` zestawu: wykorzystano wszystkie kody (1 - 99) !"), 0, 0, 3});
                return false;
            }
            add_to_var("ilosc_zest", 1);
            z.put("nazwa", xb::Value(name));
            z.put("kod_zs", xb::Value(code));
            z.put("poziom_up", xb::Value(level));
            z.commit();
            z.skip(0);
            z.set_order(1);
            return true;
        }
    } catch (...) {
        lib("K_SET_ZESTAW", {kolor});
        throw;
    }
}

int count_items(xb::WorkArea& zd, double kod) { return int(set_items(zd, kod).size()); }

}  // namespace

int renumber_items(double kod) {
    xb::WorkArea& zd = area("zest_dk");
    const int order = zd.order_index();
    const std::vector<uint32_t> recs = set_items(zd, kod);
    const int n = int(recs.size());
    auto np_of = [&](int i) {
        zd.go_to(recs[size_t(i)]);
        return zd.get("np").as_num();
    };
    auto put_np = [&](int i) {
        zd.put("np", xb::Value(double(i + 1), 0));
        zd.skip(0);  // written before the next one
    };
    bool changed = false;
    // Raised from the last item back, then lowered from the first on: after every single write
    // the items still stand in the same order, so that a stop in the middle leaves the order
    // for the next opening to number.
    for (int i = n - 1; i >= 0; --i)
        if (np_of(i) < i + 1) {
            put_np(i);
            changed = true;
        }
    for (int i = 0; i < n; ++i)
        if (np_of(i) > i + 1) {
            put_np(i);
            changed = true;
        }
    if (changed) zd.commit();
    zd.set_order(order);
    return n;
}

namespace {

void item_screen(bool nowy) {
    const int op = mode();
    xb::WorkArea& z = area("zestawy");
    xb::WorkArea& zd = area("zest_dk");
    xb::WorkArea& dk = area("dane_kd");
    xb::WorkArea& bk = area("bazy_kd");
    Status status;
    if (!nowy) status.show(op == 1 ? 312 : 45);
    xb::select_area(dk.number());
    xb::select_area(zd.number());
    relate_set_items(zd, dk);

    xb::Value outer = lib("_ROZWIN", {2, 0, 0, 22, 79, xb::Value("Edycja zestawu danych"), 32});
    lib("_ROZWIN", {1, 2, 1, 21, 78, xb::Value(), 35});
    xb::Value kolor = lib("K_SET_ZESTAW", {35});

    const double kod = z.get("kod_zs").as_num();
    const std::string klucz = klucz_zs(kod);
    xb::set_var("klucz", xb::Value(klucz));
    auto b = make_browse(3, 2, 20, 77, [klucz] { return klucz; });
    // The columns fill the window's 76 columns: the position in 5, the name in 40, the category
    // in 25.
    auto number = con::TBColumn::make(disp("Numer"), [&zd] {
        return xb::Value(zd.eof() ? std::string(5, ' ') : xb::padl(xb::str(zd.get("np")), 5));
    });
    number->width = 5;
    auto name = con::TBColumn::make(disp("Nazwa danej kadrowej"), [&zd, &dk] {
        return xb::Value(fit(zd.eof() || dk.eof() ? std::string() : item_name(dk), 40));
    });
    name->width = 40;
    auto category = con::TBColumn::make(disp("Nazwa kategorii"), [&zd, &dk, &bk] {
        return xb::Value(fit(zd.eof() || dk.eof() || bk.eof() ? std::string() : disp(bk.get("opis").as_text()), 25));
    });
    category->width = 25;
    b->add_column(number);
    b->add_column(name);
    b->add_column(category);
    zd.set_order(1);
    if (!nowy) {
        xb::set_var("max_dk", xb::Value(op == 1 ? renumber_items(kod) : count_items(zd, kod)));
        zd.seek(xb::Value(klucz), true);
    }
    auto relate_again = [&] {
        relate_items(dk, bk);
        relate_set_items(zd, dk);
        xb::select_area(zd.number());
        zd.seek(xb::Value(klucz), true);
        b->go_top();
        b->refresh_all();
    };
    auto choose = [&] {
        zd.clear_relations();
        wybor();
        xb::select_area(zd.number());
        if (max_dk() == 0) return false;  // the chooser deleted the set
        status.show(312);
        relate_again();
        return true;
    };
    auto finish = [&](bool screen) {
        if (op == 1) zd.pack();
        if (screen) lib("ZWIN", {outer});
        lib("K_SET_ZESTAW", {kolor});
    };
    try {
        b->go_top();
        for (bool done = false; !done;) {
            xb::select_area(zd.number());
            int key = 0;
            if (max_dk() == 0 && op == 1) {
                if (!choose()) key = con::K_ESC;
            } else {
                stabilize(*b);
                key = read_key();
            }
            if (row_move(*b, key)) continue;
            switch (key) {
                case con::K_INS:
                    if (op == 1 && !choose()) done = true;
                    break;
                case con::K_DEL:
                    if (op != 1 || zd.eof() || max_dk() == 0) break;
                    usun_danej();
                    if (max_dk() == 0 &&
                        lib_ok("MY_DECYZJA", {true, xb::Value("Czy usuna`c` zestaw danych ?"), 0, 0})) {
                        xb::select_area(z.number());
                        z.delete_record();
                        z.skip(1);
                        if (z.eof()) z.skip(-1);
                        add_to_var("ilosc_zest", -1);
                        xb::select_area(zd.number());
                        done = true;
                    } else {
                        b->refresh_all();
                    }
                    break;
                case con::K_ENTER:
                    if (op != 1 || zd.eof()) break;
                    if (zmiana_np()) b->refresh_all();
                    status.show(312);
                    break;
                case con::K_ESC: done = true; break;
                default: break;
            }
        }
    } catch (...) {
        finish(false);
        throw;
    }
    finish(true);
}

}  // namespace

void edycja(bool dopisanie, bool czy_nowy) {
    xb::Frame frame;
    xb::declare_private("max_dk", xb::Value(0));
    xb::declare_private("klucz", xb::Value(""));
    xb::WorkArea& z = area("zestawy");
    int kept = xb::current_area_number();
    int kept_order = z.order_index();
    const bool tornak = lib_ok("FILE", {xb::Value("exe\\tornak.exe")});
    bool items = !dopisanie;
    if (dopisanie) items = header_screen(czy_nowy, tornak) && czy_nowy;
    if (items) item_screen(dopisanie && czy_nowy);
    xb::select_area(kept);
    z.set_order(kept_order ? kept_order : 1);
}

// ---- the header editor at the cursor and the colour block -----------------------------------

bool modyfikacja(int co_modyfikowac) {
    xb::WorkArea* zp = xb::find_area("zestawy");
    if (!zp || !zp->used() || zp->eof()) return false;
    xb::WorkArea& z = *zp;
    xb::AreaGuard guard;
    xb::select_area(z.number());
    const uint32_t own = z.recno();
    const ShownRow shown(z);  // the set as it stood when its value was offered
    const int row = con::row(), col = con::col();
    const bool name = co_modyfikowac == 1;
    const size_t width = z.get("nazwa").as_text().size();
    xb::Value value = name ? xb::Value(fit(z.get("nazwa").as_text(), width))
                           : xb::Value(double(z.get("poziom_up").as_int(0)), 0);
    std::string picture = "9";
    if (name) {
        picture = std::string(width, 'X');
        int room = con::max_col() + 1 - col;
        if (room > 0 && size_t(room) < width) picture = "@S" + std::to_string(room) + " " + picture;
    }
    Status status(5);
    for (;;) {
        auto g = std::make_shared<con::Get>(row, col, "wartosc", [&value] { return value; },
                                            [&value](const xb::Value& v) { value = v; }, picture);
        g->valid = [name](con::Get& f) {
            xb::Value v = f.var_get();
            if (name) return !xb::alltrim(v.as_text()).empty();
            double d = v.as_num(-1);
            return d >= 0 && d <= 2;
        };
        if (!ed::read_field(g)) return false;  // Esc: the record keeps what it holds
        if (!name) break;
        bool free = name_free(z, fit(value.as_text(), width), own);
        z.go_to(own);
        if (free) break;
        lib("KOM3", {xb::Value("Zestaw o podanej nazwie jux` istnieje !"), 0, 0, 3});
        lib("CLEAR_KEYBOARD");
    }
    z.go_to(own);
    if (!lib_ok("_REC_LOCK", {xb::Value(double(own), 0)})) return false;  // told by the lock
    // Changed or deleted at another station while the value was typed: nothing is written.
    if (!row_still_shown(z, shown)) {
        lib("_DB_UNLOCK", {0});
        return false;
    }
    if (name)
        z.put("nazwa", xb::Value(fit(value.as_text(), width)));
    else
        z.put("poziom_up", xb::Value(double(value.as_int(0)), 0));
    z.commit();
    lib("_DB_UNLOCK", {0});
    return true;
}

xb::Value bdajkkk() {
    xb::WorkArea* zd = xb::find_area("zest_dk");
    const bool out = !zd || !zd->used() || zd->eof();
    return xb::Value(con::make_block(
        [out](std::span<const xb::Value>) {
            return out ? xb::Value::array({xb::Value(1), xb::Value(2)}) : xb::Value::array({xb::Value(3), xb::Value(4)});
        },
        "{|| aColours }"));
}

// ---- the data-set list ----------------------------------------------------------------------

xb::Value ZESTAW_D(xb::Args& a) {
    xb::Frame frame;
    int op = a[0].is_number() ? int(a[0].as_int()) : 1;
    if (op != 2 && op != 3) op = 1;
    xb::declare_private("rodzaj_op", xb::Value(op));
    xb::declare_private("ilosc_zest", xb::Value(0));
    int kept = xb::current_area_number();
    xb::Value kolor = lib("K_SET_ZESTAW", {36});
    if (op == 1 && lib_ok("BLOKADA", {3})) {
        lib("K_SET_ZESTAW", {kolor});
        return {};
    }
    if (op != 3) {
        if (!lib_ok("_OPEN", {xb::Value("BAZY_KD | DANE_KD | ZESTAWY | ZEST_DK"), xb::Value(op == 1 ? "SSEE" : "SSSS")})) {
            lib("K_SET_ZESTAW", {kolor});
            return {};
        }
        relate_items(area("dane_kd"), area("bazy_kd"));
    } else if (!xb::find_area("zestawy") || !xb::find_area("zestawy")->used()) {
        lib("K_SET_ZESTAW", {kolor});
        return {};  // mode 3 works on the caller's tables
    }
    xb::WorkArea& z = area("zestawy");
    xb::select_area(z.number());
    if (op != 1) {
        xb::Condition c;
        c.text = "poziom_up <= QYRUPRAWN()";
        xb::WorkArea* zp = &z;
        c.block = xb::Value(con::make_block(
            [zp](std::span<const xb::Value>) {
                return xb::Value(zp->get("poziom_up").as_num() <= lib("QYRUPRAWN").as_num(0));
            },
            c.text));
        z.set_filter(c);
    }
    z.set_order(1);
    int n = 0;
    for (z.go_top(); !z.eof(); z.skip(1)) ++n;
    xb::set_var("ilosc_zest", xb::Value(n));

    xb::Value result(true);
    std::optional<xb::Value> okno;
    std::unique_ptr<Status> status;
    auto end = [&](bool screen) {
        if (op == 1) {
            xb::select_area(z.number());
            z.pack();
        }
        if (op != 3) {
            lib("_CLOSE_SET", {xb::Value("BAZY_KD")});
        } else {
            // The caller's set table stays in order 1 on the set under the cursor, with the
            // rights filter still set.
            xb::select_area(z.number());
            z.set_order(1);
            xb::select_area(kept);
        }
        status.reset();
        if (okno && screen) lib("ZWIN", {*okno});
        lib("K_SET_ZESTAW", {kolor});
    };
    try {
        if (op != 1 && n == 0) {
            nothing_to_list();
            result = xb::Value(false);
        } else {
            const int list_status = op == 2 ? 319 : 310;
            if (op != 3) status = std::make_unique<Status>(list_status);
            const int top = 8, height = 13, width = op == 1 ? 46 : 31, left = (80 - width) / 2 - 1,
                      right = left + width - 1;
            okno = lib("_ROZWIN", {-2, top - 1, left, top + height - 1, right, xb::Value("Wybierz zestaw"), 36});
            auto b = make_browse(top + 1, left + 1, top + height - 2, left + width - 2, [] { return std::string(); });
            const size_t width_name = z.get("nazwa").as_text().size();
            b->add_column(con::TBColumn::make(disp("Nazwa zestawu danych"), [&z, width_name] {
                return xb::Value(fit(z.eof() ? "" : disp(z.get("nazwa").as_text()), width_name));
            }));
            if (op == 1)
                b->add_column(con::TBColumn::make(disp("Widoczny w:"), [&z] {
                    if (z.eof()) return xb::Value(std::string(14, ' '));
                    return xb::Value(z.get("poziom_up").as_int() == 1 ? "TORVA i TORNAK" : "TORVA         ");
                }));
            if (op == 3) {
                const xb::Value* want = xb::find_var("kod_zestawu");
                z.set_order(2);
                bool found = want && want->is_number() && z.seek(xb::Value(want->as_num(), 0));
                z.set_order(1);
                if (!found) z.go_top();
            } else {
                z.go_top();
            }
            for (bool done = false; !done;) {
                xb::select_area(z.number());
                stabilize(*b);
                int key = read_key();
                if (row_move(*b, key)) continue;
                const int count = int_var("ilosc_zest");
                switch (key) {
                    case con::K_RIGHT:
                        if (op == 1) b->right_();
                        break;
                    case con::K_LEFT:
                        if (op == 1) b->left_();
                        break;
                    case con::K_HOME:
                        if (op == 1) b->home();
                        break;
                    case con::K_END:
                        if (op == 1) b->end();
                        break;
                    case con::K_CTRL_HOME:
                        if (op == 1) b->pan_home();
                        break;
                    case con::K_INS:
                        if (op != 1) break;
                        edycja(true, true);
                        status->show(310);
                        b->refresh_all();
                        break;
                    case con::K_F4:
                        if (op != 1 || count == 0 || z.eof()) break;
                        edycja(true, false);
                        status->show(310);
                        b->refresh_all();
                        break;
                    case con::K_DEL:
                        if (op != 1) break;
                        if (count == 0 || z.eof()) {
                            nothing_to_list();
                        } else if (lib_ok("MY_DECYZJA", {false, xb::Value("Czy usuna`c` zestaw danych ?"), 0, 0})) {
                            usuniecie();
                            b->refresh_all();
                        }
                        break;
                    case con::K_ENTER:
                        if (count == 0 || z.eof()) {
                            nothing_to_list();
                        } else if (op == 3) {
                            std::string code = xb::alltrim(xb::str(z.get("kod_zs")));
                            if (lib_ok("SPR_UPRAW", {xb::Value(code), xb::Value("z"), xb::Value::array({})})) {
                                xb::set_var("kod_zestawu", z.get("kod_zs"));
                                done = true;
                            } else {
                                lib("KOM3", {xb::Value("Brak uprawnien` do zestawu")});
                            }
                        } else {
                            edycja(false, false);
                            status->show(op == 1 ? 310 : 319);
                            b->refresh_all();
                        }
                        break;
                    case con::K_ESC:
                    case con::K_CTRL_W:
                        result = xb::Value(false);
                        done = true;
                        break;
                    default: break;
                }
            }
        }
    } catch (...) {
        end(false);  // the windows stay for the error's report
        throw;
    }
    end(true);
    return result;
}

namespace {

// MODYFIKACJA(co_modyfikowac): 1 the current set's name, anything else its level; NIL.
xb::Value MODYFIKACJA(xb::Args& a) {
    modyfikacja(a[0].is_number() ? int(a[0].as_int()) : 0);
    return {};
}

// BDAJKKK() -> a block of the colour pair {1, 2} (zest_dk at its end now) or {3, 4}.
xb::Value BDAJKKK(xb::Args&) { return bdajkkk(); }

const xb::Registrar reg{{{"ZESTAW_D", ZESTAW_D}, {"MODYFIKACJA", MODYFIKACJA}, {"BDAJKKK", BDAJKKK}}};

}  // namespace

}  // namespace viadur

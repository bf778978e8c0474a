// OBS_MAIN: the editor of an employee's previous identification data (ED_MAIN), one KEDUMAIN
// row per employee: previous PESEL, NIP, identity card, passport, surname, first name and date
// of birth.  The declaration field functions read the row by seeking the employee's number.
//
// Decisions:
// - Two stations choosing one employee who has no row make one row: the seek and the append
//   share a lock (take_row), and the row is added with its employee number in one write.
// - The row is locked before it is shown and stays locked until the copies are written, so no
//   other station changes or deletes it while the screen shows it; one that did so between the
//   seek and the lock is told (row_still_shown) and the screen does not open.
// - The fields are edited as copies and written when the screen is left; what was typed in a
//   field that was left (also before Esc) is written, Esc drops only the field being edited.
#include "startup/obs_main.h"

#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "common/ekrany.h"
#include "common/tabele.h"
#include "xb/con/console.h"
#include "xb/con/get.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"
#include "xzovant/xzovant.h"

namespace viadur {

namespace con = xb::con;

namespace {

struct Field {
    const char* name;
    const char* label;
};
const Field kFields[] = {
    {"old_pesel", "Poprzedni nr PESEL:"},
    {"old_nip", "Poprzedni nr NIP:"},
    {"old_dow", "Poprzedni nr dowodu osobistego:"},
    {"old_pasz", "Poprzedni nr paszportu:"},
    {"old_naz", "Poprzednie nazwisko:"},
    {"old_imie", "Poprzednie imie`:"},
    {"old_ur", "Poprzednia data urodzenia:"},
};

// The employee's row, current and locked: found, or made now, before anything is typed.  The
// seek and the append happen under the lock file beside KEDUMAIN (held for those moments only,
// so that the rows of other employees stay free to edit): a station that waited for it seeks
// again and finds the row the other made.  The new row is added with its nr_prac in one write.
// A row that another station changed or deleted between the seek and the lock is told and not
// edited (row_still_shown).  False, after a message, when the row cannot be made or locked.
bool take_row(xb::WorkArea& k, const xb::Value& nr, const xb::Value& nr_prac) {
    const suite::TableDef* t = suite::find_table("KEDUMAIN");
    std::string lock_path = t ? suite::table_path(*t) : std::string("KEDUMAIN.DBF");
    lock_path.replace(lock_path.size() - 4, 4, ".LCK");
    LockFile making(lock_path);
    if (!making.held()) {
        message({"Inne stanowisko dopisuje teraz dane pracownika - spro`buj ponownie za chwile`."});
        return false;
    }
    if (k.seek(nr)) {
        const ShownRow found(k);  // the row as the seek found it, before its lock
        if (!xb::call("_REC_LOCK").as_logical(false)) return false;
        if (row_still_shown(k, found)) return true;
        xb::call("_DB_UNLOCK", {0});
        return false;
    }
    if (k.append_blank({{"nr_prac", nr_prac}})) {
        k.commit();
        return true;
    }
    message({"Nie mox`na dopisac` rekordu do zbioru " + k.alias() + " - spro`buj ponownie"});
    return false;
}

}  // namespace

xb::Value ED_MAIN(xb::Args&) {
    xb::AreaGuard guard;  // the work area of the caller with its order comes back
    const int y = 3, xp = 4;
    xb::declare_private("y", y);
    xb::declare_private("nr_pracusia", "");
    const xb::Value* alfa = xb::find_var("qyr_alfa");
    xb::declare_private("lok_alfa", alfa ? *alfa : xb::Value());

    if (xb::call("BLOKADA", {1}).as_logical(false)) return {};
    if (!xb::call("_OPEN_SET", {xb::Value("MAIN | KEDUMAIN | SLOWNIK "), xb::Value("SSS")}).as_logical(false))
        return {};
    auto close_set = [] { xb::call("_CLOSE_SET", {xb::Value("MAIN")}); };
    try {
        xb::Value nr = xb::call("WYB_PRAC", {xb::get_var("nr_pracusia"), -1, -1});
        xb::set_var("nr_pracusia", nr);
        if (!nr.is_text() || xb::alltrim(nr.text()).empty()) {
            close_set();
            return {};
        }
        xb::WorkArea& m = area("main");
        xb::WorkArea& k = area("kedumain");
        xb::select_area(k.number());
        if (!take_row(k, nr, m.get("nr_prac"))) {
            close_set();
            return {};
        }
        const uint32_t rec = k.recno();

        // The copies, from the row.
        std::vector<xb::Value> copies, originals;
        for (const auto& f : kFields) copies.push_back(k.get(f.name));
        originals = copies;

        xb::Value ekran = xb::call("_ROZWIN", {-2, 0, 0, 22, 79, xb::Value("Edycja nieaktualnych danych pracownika"), 32});
        xb::Value kolor = xb::call("K_SET_ZESTAW", {38});
        xb::call("STATLINE", {xb::Value("Enter-Edycja, Esc/Ctrl_W-Wyjs`cie")});
        xb::Value okno = xb::call("_ROZWIN", {-1, xp, y, xp + 14, 79 - y, xb::Value("Poprzednie dane identyfikacyjne"), 38});
        say_text(xp + 2, y + 2, "Pracownik: ");
        std::string kto = xb::alltrim(m.get("nazwisko").as_text()) + " " +
                          xb::alltrim(m.get("imie").as_text()) + "     Nr " + m.get("nr_prac").as_text();
        con::put_text(xp + 2, y + 14, kto,
                      con::pick_pair(xb::call("K_BOLD", {0, 38}).as_text(), con::CLR_STANDARD, con::color_attr()));
        con::GetList gets;
        for (size_t i = 0; i < std::size(kFields); ++i) {
            int row = xp + 4 + int(i);
            std::string label = disp(kFields[i].label);
            say_bytes(row, y + 2, label);
            xb::Value* c = &copies[i];
            gets.push_back(std::make_shared<con::Get>(row, y + 3 + int(label.size()), kFields[i].name,
                                                      [c] { return *c; },
                                                      [c](const xb::Value& v) { *c = v; }));
        }
        say_text(xp + 12, y + 2, "Uwaga! Dane, kto`rych poprzednia wartos`c` nie ro`x`ni sie` ");
        say_text(xp + 13, y + 2, "od aktualnej - moga` pozostac` puste.");
        int shape = con::set_cursor(con::read_insert() ? 2 : 1);
        con::read_modal(gets);
        con::set_cursor(shape);

        xb::call("ZWIN", {okno});
        xb::call("ZWIN", {ekran});
        xb::call("K_SET_ZESTAW", {kolor});
        xb::call("STATLINE", {-1});

        // What was changed goes into the row.
        xb::select_area(k.number());
        k.go_to(rec);
        for (size_t i = 0; i < copies.size(); ++i)
            if (xb::canonical(copies[i]) != xb::canonical(originals[i])) k.put(kFields[i].name, copies[i]);
        xb::call("_DB_UNLOCK", {0});
    } catch (...) {
        close_set();
        throw;
    }
    close_set();
    return {};
}

namespace {
const xb::Registrar reg{{{"ED_MAIN", ED_MAIN}}};
}  // namespace

}  // namespace viadur

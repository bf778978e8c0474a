// The payroll library's services of the registers: the payroll base tables and their
// relations, the choice of an employee group and the payroll screens' two colour modes.
//
// An employee group is one value of a dictionary of SLOWNIK (header row: the dictionary's
// letter and two blanks) for which MAIN has an order "SL_" + the dictionary's short name: the
// order that lists the employees of one value together (docs/data-model.md, MAIN).
#include <string>
#include <vector>

#include "updkit/kolor.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xzovant/lists.h"
#include "xzovant/screens.h"
#include "xzovant/xzovant.h"

namespace suite {

namespace {

using patch::trim;

// OTWARCIE_BW(mode): opens the payroll base tables (DANEPLAC, ARCHIW, DANE_WE, NIEOBEC) as
// the set "DANEPLAC", each in the given mode ("S" shared, "E" exclusive); false when one
// cannot be opened (then none of those it opened stays open).
xb::Value OTWARCIE_BW(xb::Args& a) {
    std::string mode = a[0].is_text() && !a[0].text().empty() ? a[0].text().substr(0, 1) : "S";
    return xb::Value(open_set("DANEPLAC | ARCHIW | DANE_WE | NIEOBEC", std::string(4, mode[0])));
}

// ZAKLADANIE_REL(): the payroll relations of the open tables: each archived datum to the
// definition of its payroll item (ARCHIW into DANEPLAC by the item code).
xb::Value ZAKLADANIE_REL(xb::Args&) {
    xb::WorkArea* ar = xb::find_area("archiw");
    xb::WorkArea* dp = xb::find_area("daneplac");
    if (ar && ar->used() && dp && dp->used())
        ar->set_relation(dp->number(), xb::Condition::from(xb::Value("LEFT(kod_danej, 2)")));
    return xb::Value(true);
}

struct Choice {
    std::string code;   // kod of SLOWNIK
    std::string label;  // what the menu shows
};

// OKR_GRUPY(row, column, width, lFlag) -> "" when nothing was chosen, else the text of an
// array whose first element is the chosen dictionary code ({"D01"}).  First the dictionary,
// then its value; Esc in either gives "" (LASTKEY 27).
xb::Value OKR_GRUPY(xb::Args& a) {
    int row = int(a.int_or(0, 0)), col = int(a.int_or(1, 0));
    xb::WorkArea* sl = xb::find_area("sl");
    xb::WorkArea* main = xb::find_area("main");
    if (!sl || !sl->used() || !main || !main->used()) return xb::Value("");
    std::vector<Choice> dictionaries, values;
    {
        xb::AreaGuard guard("sl");
        sl->set_order(1);
        for (sl->go_top(); !sl->eof(); sl->skip(1)) {
            std::string kod = sl->get("kod").as_text();
            if (kod.size() < 3 || kod.substr(1, 2) != "  ") continue;
            std::string tag = "SL_" + trim(sl->get("skrot").as_text());
            if (main->order_by_tag(tag) == 0) continue;
            dictionaries.push_back({kod, trim(sl->get("nazwa").as_text())});
        }
    }
    if (dictionaries.empty()) {
        message_window(
            xb::Value("Brak grup pracowniczych (sl`owniko`w z indeksem pracowniko`w) !"));
        return xb::Value("");
    }
    std::vector<std::string> items;
    for (const auto& d : dictionaries) items.push_back(" " + d.label + " ");
    int d = menu(items, row, col, 1, {}, " Grupa pracownicza ");
    if (d == 0) return xb::Value("");
    const std::string letter = dictionaries[size_t(d - 1)].code.substr(0, 1);
    {
        xb::AreaGuard guard("sl");
        sl->set_order(1);
        sl->seek(xb::Value(letter));
        for (; !sl->eof(); sl->skip(1)) {
            std::string kod = sl->get("kod").as_text();
            if (kod.substr(0, 1) != letter) break;
            if (kod.substr(1, 2) == "  ") continue;
            values.push_back(
                {kod, trim(sl->get("skrot").as_text()) + " - " + trim(sl->get("nazwa").as_text())});
        }
    }
    if (values.empty()) {
        message_window(xb::Value("Sl`ownik nie ma jeszcze ux`adnej pozycji !"));
        return xb::Value("");
    }
    items.clear();
    for (const auto& v : values) items.push_back(" " + v.label + " ");
    int v = menu(items, row + 1, col + 2, 1, {}, " " + dictionaries[size_t(d - 1)].label + " ");
    if (v == 0) return xb::Value("");
    return xb::Value("{\"" + values[size_t(v - 1)].code + "\"}");
}

// INV() and NORM(): the payroll screens' inverse colours and back to the normal ones, of the
// current colour set.
xb::Value INV(xb::Args&) {
    return xb::Value(patch::K_INV(-1));
}
xb::Value NORM(xb::Args&) {
    return xb::Value(patch::K_NORM(-1));
}

const xb::Registrar reg{{
    {"OTWARCIE_BW", OTWARCIE_BW},
    {"ZAKLADANIE_REL", ZAKLADANIE_REL},
    {"OKR_GRUPY", OKR_GRUPY},
    {"INV", INV},
    {"NORM", NORM},
}};

}  // namespace
}  // namespace suite

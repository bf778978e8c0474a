// The payroll library's payroll items: DANEPLAC (the item table under the alias daneplac) and
// SEL_SKL (the item picker).
//
// SEL_SKL lists every item of the table (deleted ones hidden, as the suite works) by code and
// fills the program-wide arrays `dplac_kod` and `dplac_skrot` with the codes and short names
// of the lines it offered, in their order; its result is the number of the line chosen, so
// that the caller reads the item as dplac_kod[n].  Its argument (which columns the payroll
// screens show) does not change the list.
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "updkit/kolor.h"
#include "updkit/zastepcz.h"
#include "xb/con/browse.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/workarea.h"
#include "xpayroll.h"
#include "xzovant/screens.h"
#include "xzovant/xzovant.h"

namespace suite {

namespace con = xb::con;

bool open_payroll_items() {
    if (xb::area_number("daneplac") > 0) return true;
    const TableDef* t = find_table("DANEPLAC");
    if (!t) return false;
    int selected = xb::current_area_number();
    bool ok = open_table(*t, true);  // a table of its own: no set's closing takes it away
    xb::select_area(selected);
    return ok;
}

int pick_payroll_item() {
    if (!open_payroll_items()) return 0;
    std::vector<xb::Value> codes, names;
    std::vector<std::string> lines;
    {
        xb::AreaGuard guard("daneplac");
        xb::WorkArea& d = xb::current_area();
        d.set_order(2);  // by code
        for (d.go_top(); !d.eof(); d.skip(1)) {
            std::string kod = d.get("kod").as_text(), skrot = d.get("skrot").as_text();
            codes.emplace_back(kod);
            names.emplace_back(skrot);
            lines.push_back(kod + "  " + skrot + "  " + d.get("nazw1").as_text());
        }
    }
    for (const char* n : {"dplac_kod", "dplac_skrot"})
        if (!xb::find_var(n)) xb::declare_public(n, xb::Value());
    xb::set_var("dplac_kod", xb::Value::array(codes));
    xb::set_var("dplac_skrot", xb::Value::array(names));
    if (lines.empty()) {
        message_window(xb::Value("Brak danych pl`acowych !"));
        return 0;
    }

    ScreenDevice device;
    const int top = 6, left = 12, bottom = 20, right = 67;
    int shape = con::set_cursor(0);
    patch::ColorState colours = patch::K_SET_ZESTAW(35);
    std::string ekr = patch::ROZWIN(-2, top, left, bottom, right, "Dane pl`acowe", 35);
    patch::K_NORM();
    show_status(status_message(2));
    for (auto& l : lines) l.resize(size_t(right - left - 1), ' ');  // an empty text ends the list
    int chosen = con::achoice(top + 1, left + 1, bottom - 1, right - 1, lines);
    restore_status();
    patch::ZWIN(ekr);
    patch::K_SET_ZESTAW(colours);
    con::set_cursor(shape);
    return chosen;
}

namespace {

// DANEPLAC(n): makes the payroll item table available under the alias daneplac (opened
// shared when it is not open); the selected area stays.  False when it cannot be opened.
xb::Value DANEPLAC(xb::Args&) { return xb::Value(open_payroll_items()); }

// SEL_SKL(n): the number of the item picked in dplac_kod / dplac_skrot, 0 when none was.
xb::Value SEL_SKL(xb::Args&) { return xb::Value(pick_payroll_item()); }

const xb::Registrar reg{{{"DANEPLAC", DANEPLAC}, {"SEL_SKL", SEL_SKL}}};

}  // namespace
}  // namespace suite

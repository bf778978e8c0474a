// The Posnet driver library fiscal_posnet: the entries the fiscal API forwards to the Posnet
// printer family in driver mode (prefix DW).  Most answer with fixed results; the definition
// entries keep the drawer, the cash position and the two footer lines in the driver state `tab`,
// which lives as long as the process; the error entries keep the family's last error.  The
// device commands run POSNETDR.EXE (through the library) with these command codes and
// arguments after the common part of the line (program, code, port, speed, time-out field):
//
//   entry           code           arguments
//   DWDISPCONS      "1"            "s1" (letters turned from the suite's coding into coding 2)
//   DWDRAWEROP      "2"            none (the drawer number is not sent)
//   DWSHIFTEND      "5"            none
//   DW_PSN_ZMIANA   "6"            "shift name, 8 characters" "cashier"
//   DWGETLASTT      "7"            the last-receipt file's name
//   DW_PSN_KASA     "8" / "9" / "10"   state / cash in, cash out: the amount in grosze, no sign
//   DWDISPCLOCK     "12"           abcdefgh.ijk
//
// The library calls back the fiscal-printer library build of its family, fiscal_df30 (L2M, the
// runner and the error log); the imports are bound to that build by its version node.
//
// Decisions:
// - A footer definition that is not a text counts as an empty one (two blank lines).
// - The grosze of a cash-box amount are rounded to whole grosze (0.29 sends 29, 2.30 sends 230,
//   where cutting the product off gave 28 and 229).
// - The texts put between quotes on a command line (display text, shift name, cashier) have a
//   double quote replaced by an apostrophe and control characters by blanks, so that a text
//   cannot end its word and shift the program's arguments.
#include <cmath>

#include "common/api.h"
#include "common/commands.h"
#include "common/driver.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"

namespace {
fiskal::PosnetState tab;
}  // namespace

FISCAL_DRIVER_ENTRIES(DW, tab, '\xC0', L2M, 2, 40)

// DWDEFFOOTE(cFoot): the two footer lines, 40 characters each, from the first 80 characters
// converted for the device and filled up with blanks.
FISCAL_ENTRY(DWDEFFOOTE) {
    std::string foot = a[0].as_text();
    std::string text = fiskal::convert_for_device(L2M, xb::left(foot, 80));
    if (foot.size() < 80) text += xb::space(80 - (long long)foot.size());
    tab.foot_line1 = xb::Value(xb::left(text, 40));
    tab.foot_line2 = xb::Value(xb::right(text, 40));
    return xb::Value(0);
}

// DW_FOOTLINE(): {"Kasjer: " + cashier number in 3 + " " + cashier name, footer line 1, 2}.
FISCAL_ENTRY(DW_FOOTLINE) {
    std::string cashier =
        "Kasjer: " + xb::str(tab.cashier_no, 3) + " " + tab.cashier_name.as_text();
    return xb::Value::array({xb::Value(cashier), tab.foot_line1, tab.foot_line2});
}

// ---- device commands ---------------------------------------------------------------------------

namespace {

using fiskal::command::result;
using fiskal::command::run;
const fiskal::command::Family posnet_family;
const char kTestVersion[] = "Wersja testowa bez uruchamiania drukarki fiskalnej";

std::string quoted(const std::string& text) {
    return "\"" + fiskal::quoted_field(text) + "\"";
}

void journal(const char* text) {
    fiskal::suite("RAPORT", {xb::Value(8528), xb::Value(text)});
}

}  // namespace

// DWSHIFTEND(): the daily report (end of shift), code "5".
FISCAL_ENTRY(DWSHIFTEND) {
    if (fiskal::test_mode()) {
        fiskal::test_mode_message({kTestVersion, "Zakon`czenie zmiany (tu: raport dobowy)"});
        return xb::Value(0);
    }
    return result(run(posnet_family, "5"));
}

// DWDRAWEROP(nNr): opens the drawer (code "2", no number sent) when nNr is above 0; zwrot, the
// caller's or a private of this entry, tells whether it worked.
FISCAL_ENTRY(DWDRAWEROP) {
    xb::Frame frame;
    xb::set_var("zwrot", xb::Value(true));
    if (a[0].is_number() && a[0].num() > 0) {
        if (fiskal::test_mode()) {
            fiskal::test_mode_message({kTestVersion, "Otwarcie szuflady"}, false);
            xb::set_var("zwrot", xb::Value(true));
        } else {
            xb::set_var("zwrot", xb::Value(run(posnet_family, "2")));
        }
    }
    return result(xb::get_var("zwrot").as_logical());
}

// DWGETLASTT(@nLast): the number of the last receipt, code "7".
FISCAL_ENTRY(DWGETLASTT) {
    return fiskal::command::last_receipt(a, posnet_family);
}

// DW_PSN_KASA(ile): the cash box: its state for 0, cash in above 0, cash out below 0 (złoty),
// between journal markers (event 8528).  The amount itself chooses the operation (0.004 is cash
// in, of 0 grosze).
FISCAL_ENTRY(DW_PSN_KASA) {
    double g = a[0].as_num() * 100;
    const char* what = g == 0 ? "stan" : g > 0 ? "wplata" : "wyplata";
    journal((std::string(what) + " - start").c_str());
    xb::Value out(0);
    if (fiskal::test_mode()) {
        std::string amount = xb::alltrim(xb::str(xb::Value::number(g, 2), 13, 2));
        fiskal::test_mode_message({kTestVersion, g == 0  ? std::string("Stan kasetki")
                                                 : g > 0 ? "Wpl`ata do kasetki: " + amount
                                                         : "Wypl`ata z kasetki: " + amount});
    } else if (g == 0) {
        out = result(run(posnet_family, "8"));
    } else {
        xb::Value grosze =
            fiskal::suite("E_ROUND", {xb::Value::number(std::fabs(g)), xb::Value(0)});
        std::string digits = fiskal::command::number_text(xb::Value::number(grosze.as_num(), 0));
        out = result(run(posnet_family, g > 0 ? "9" : "10", " " + digits));
    }
    journal((std::string(what) + " - koniec").c_str());
    return out;
}

// DW_PSN_ZMIANA(naz_zmiany, kasjer): the shift change, done as the daily report (code "6").
FISCAL_ENTRY(DW_PSN_ZMIANA) {
    if (fiskal::test_mode()) {
        fiskal::test_mode_message(
            {kTestVersion, "RAport dobowy (tu: zakon`czenie zmiany)",
             "Nazwa zmiany: " + a[0].as_text(), "Kasjer: \"" + a[1].as_text() + "\""},
            true, 5);
        return xb::Value(0);
    }
    std::string shift = fiskal::convert_for_device(L2M, xb::padr(xb::alltrim(a[0].as_text()), 8));
    std::string cashier = fiskal::convert_for_device(L2M, xb::alltrim(a[1].as_text()));
    return result(run(posnet_family, "6", " " + quoted(shift) + " " + quoted(cashier)));
}

// DWDISPCONS(s1, s2): shows s1 on the display (code "1"); s2 is not used.
FISCAL_ENTRY(DWDISPCONS) {
    if (fiskal::test_mode()) {
        fiskal::test_mode_message(
            {kTestVersion, "Wys`wietlanie napisu:", "\"" + a[0].as_text() + "\""});
        return xb::Value(0);
    }
    const xb::Value* pol = xb::find_var("p_pol");
    xb::Value text = fiskal::suite(
        "_RT", {xb::Value(a[0].as_text()), fiskal::suite("DAJ_POL", {pol ? *pol : xb::Value()}),
                fiskal::suite("DAJ_POL", {xb::Value(2)})});
    return result(run(posnet_family, "1", " " + quoted(text.as_text())));
}

// DWDISPCLOCK(): the clock and date on the display (code "12").
FISCAL_ENTRY(DWDISPCLOCK) {
    std::string line = fiskal::command::line("12", " abcdefgh.ijk");
    if (fiskal::test_mode()) {
        fiskal::test_mode_message({kTestVersion, "Wys`wietlanie zegara i daty"});
        return xb::Value(0);
    }
    return result(fiskal::command::run_line(posnet_family, line));
}

// DW_PSN_END(): ends a cash-box operation: clears the started flag and KOD_BLEDU; no value.
FISCAL_ENTRY(DW_PSN_END) {
    if (tab.started.as_logical()) {
        xb::Frame frame;
        tab.started = xb::Value(false);
        xb::set_var("KOD_BLEDU", xb::Value(0));
    }
    return {};
}

// The Elzab driver library fiscal_elzab: the entries the fiscal API forwards to the Elzab
// printer family in driver mode (prefix CW).  Most answer with fixed results; the definition
// entries keep the drawer, the cash position and the coded footer lines in the driver state
// `tab`, which lives as long as the process; the error entries keep the family's last error.
//
// The device commands run ELZABDR.EXE (through the library) from FISK, or from FISK\MERA30 when
// the program variant `eprdrelzab` is exactly "MER30": the daily report (code "5"), the drawer
// (code "2" and the drawer number) and the last receipt number (code "7" and the last-receipt
// file's name).  CW_DRPARAM reads the device information itself (command "3"), as the library's
// WD_DRPARAM does, with the marker "───NIM───" (code page 852) for what the file did not give.
//
// The library calls back the fiscal-printer library build of its family, fiscal_fp60 (L2M,
// WD_STAWKA, the runner and the error log), bound to that build by its version node.
//
// Footer definition: a text read at fixed positions after conversion for the device:
//
//   positions  1-2 cashier-line code     3-4, 5-6, 7-8, 9-10 line codes 1 to 4
//   position  11   not read             12-43, 44-75, 76-107, 108-139 line texts 1 to 4
//
// Footer list: {line code, text} per line: the cashier line (code 6) when the cashier-line code
// is 6, then each line code in turn: 17 gives the receipt number under code 13, 18 the payment
// form of the sales document (naglowek's forma_plat, padded to 32) under code 3, any other
// non-zero code its own line text; blank texts give no line.
//
// Decisions: a footer definition that is not a text counts as an empty one; the payment form
// reads as blank (no line) when the sales program has no naglowek open.
#include "common/api.h"
#include "common/commands.h"
#include "common/devinfo.h"
#include "common/driver.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"
#include "xb/workarea.h"

namespace {

fiskal::ElzabState tab;

std::string payment_form() {
    xb::WorkArea* nag = xb::find_area("naglowek");
    if (!nag || !nag->used() || nag->field_pos("forma_plat") == 0) return "";
    return nag->get("forma_plat").as_text();
}

std::string number_text(double v) {
    return xb::alltrim(xb::str(xb::Value::number(v)));
}

}  // namespace

FISCAL_DRIVER_ENTRIES(CW, tab, ' ', L2M, 6, 38)

FISCAL_ENTRY(CWDISPCONS) {
    return xb::Value(0);
}
FISCAL_ENTRY(CWDISPCLOCK) {
    return xb::Value(0);
}
FISCAL_ENTRY(CFDISPCLOCK) {
    return xb::Value(0);
}
FISCAL_ENTRY(CW_PSN_KASA) {
    return xb::Value(1);
}
FISCAL_ENTRY(CW_PSN_ZMIANA) {
    return xb::Value(1);
}

// CWDEFFOOTE(cFoot): the cashier-line code, four line codes and four line texts.
FISCAL_ENTRY(CWDEFFOOTE) {
    std::string text = fiskal::convert_for_device(L2M, a[0].as_text());
    tab.cashier_code = xb::Value(xb::substr(text, 1, 2));
    for (int i = 0; i < 4; ++i) {
        tab.line_code[i] = xb::Value(xb::substr(text, 3 + 2 * i, 2));
        tab.line_text[i] = xb::Value(xb::substr(text, 12 + 32 * i, 32));
    }
    return xb::Value(0);
}

// CW_FOOTLINE(cNrParFir): the footer list of the receipt with that number.
FISCAL_ENTRY(CW_FOOTLINE) {
    xb::Value list = xb::Value::array();
    auto add = [&](double code, const std::string& text) {
        if (code != 0 && !xb::Value(text).empty())
            list.arr()->items.push_back(
                xb::Value::array({xb::Value(number_text(code)), xb::Value(text)}));
    };
    std::string cashier = xb::alltrim(xb::alltrim(xb::str(tab.cashier_no, 3)) + " " +
                                      xb::alltrim(tab.cashier_name.as_text()));
    if (fiskal::code_value(tab.cashier_code) == 6) add(6, cashier);
    for (int i = 0; i < 4; ++i) {
        double code = fiskal::code_value(tab.line_code[i]);
        if (code == 17)
            add(13, xb::alltrim(a[0].as_text()));
        else if (code == 18)
            add(3, xb::padr(xb::alltrim(payment_form()), 32));
        else
            add(code, xb::alltrim(tab.line_text[i].as_text()));
    }
    return list;
}

// CW_FORPL(@cFormaPl): the text of the last line defined with code 18, as stored.
FISCAL_ENTRY(CW_FORPL) {
    bool found = false;
    a.set_ref(0, xb::Value(""));
    for (int i = 0; i < 4; ++i)
        if (fiskal::code_value(tab.line_code[i]) == 18) {
            a.set_ref(0, tab.line_text[i]);
            found = true;
        }
    return xb::Value(found);
}

// ---- device commands ---------------------------------------------------------------------------

namespace {

using fiskal::command::result;
using fiskal::command::run;
const char kTestVersion[] = "Wersja testowa bez uruchamiania drukarki fiskalnej";
const char kPrinter[] = "Drukarka ELZAB FP-600/Omega";

}  // namespace

// CWSHIFTEND(eprdrelzab): the daily report (end of shift), code "5".
FISCAL_ENTRY(CWSHIFTEND) {
    if (fiskal::test_mode()) {
        fiskal::test_mode_message({kTestVersion, "Zakon`czenie zmiany (tu: raport dobowy)"});
        return xb::Value(0);
    }
    return result(run({true, a[0]}, "5"));
}

// CWDRAWEROP(nNr, eprdrelzab): opens drawer nNr (code "2" and the number) when nNr is above 0;
// zwrot, the caller's or a private of this entry, tells whether it worked.
FISCAL_ENTRY(CWDRAWEROP) {
    xb::Frame frame;
    xb::set_var("zwrot", xb::Value(true));
    if (a[0].is_number() && a[0].num() > 0) {
        std::string number = fiskal::command::number_text(a[0]);
        if (fiskal::test_mode()) {
            fiskal::test_mode_message({kPrinter, kTestVersion, "Otwarcie szuflady nr " + number},
                                      false);
            xb::set_var("zwrot", xb::Value(true));
        } else {
            xb::set_var("zwrot", xb::Value(run({true, a[1]}, "2", " " + number)));
        }
    }
    return result(xb::get_var("zwrot").as_logical());
}

// CWGETLASTT(@nLast, eprdrelzab): the number of the last receipt, code "7".
FISCAL_ENTRY(CWGETLASTT) {
    return fiskal::command::last_receipt(a, {true, a[1]});
}

// CW_DRPARAM(@data_czas, ..., @maxKasjer, eprdrelzab): the device information (command "3").
FISCAL_ENTRY(CW_DRPARAM) {
    static const fiskal::DeviceInfoStyle style{
        "\xC4\xC4\xC4NIM\xC4\xC4\xC4",
        false,
        [] { return xb::Value(family_charset()); },
        false,
        {kPrinter, kTestVersion, "Odczyt parametro`w drukarki"}};
    return fiskal::read_device_info(a, style);
}

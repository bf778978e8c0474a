// The API layer of the fiscal-printer library: the start of the device (FDSTART), and the
// dispatch of footer lines, character set and errors to the printer family's driver library.
//
// Each entry reads the build's printer-family symbol once and compares it exactly with "DF301"
// (Posnet family: fiscal_posnet, entries DW...) and "FP600" (Elzab family: fiscal_elzab, entries
// CW...); it calls at most one callee, passes the arguments on by value and hands the callee's
// result back unchanged.  The driver entries are bound by their version nodes to the driver
// libraries this build was linked against.  The footer, character-set and error dispatch do not
// ask the driver mode: the driver error array of the family is kept in direct mode too.
//
// Decisions: in a build without a family (fiscal_twrx) WD_FOOTLINE gives an empty footer list
// and WD_CHAR an empty character set, which is what their callers expect to receive, instead of
// the number -3.
#include "common/api.h"
#include "common/fiscal.h"
#include "fiskwind.h"

extern "C" xb::Value DDSTART(xb::Args&);
extern "C" xb::Value CFSTART(xb::Args&);

namespace fiskal::win {

xb::Value family_parse_error(const xb::Value& text, const xb::Value& device_code) {
    xb::Args a{text};
    std::string code = fiskal::device_code(device_code);
    if (is_collector(code)) return KL_PISZERR(a);
    if (posnet_family()) return DW_PISZERR(a);
    if (elzab_family()) return CW_PISZERR(a);
    return xb::Value(-3);
}

xb::Value family_record_error(const xb::Value& code, const xb::Value& text,
                              const xb::Value& details, const xb::Value& device_code) {
    xb::Args a{code, text, details};
    if (is_collector(fiskal::device_code(device_code))) return KL_ERRWPR(a);
    if (posnet_family()) return DW_ERRWPR(a);
    if (elzab_family()) return CW_ERRWPR(a);
    return xb::Value(-3);
}

}  // namespace fiskal::win

using namespace fiskal::win;

// FDSTART(cId, nPortNo, nSzybkosc, nTimeout, nSysOp): starts the printer of the build's family
// and sets the port parameters.  A mode above 1 starts the family's driver and, when it
// accepts (0), stores the caller's numeric port parameters, which switches the driver mode on;
// any other mode resets the port parameters to 1, 9600, 5, 1 (direct mode) and calls the
// family's direct-mode start.
FISCAL_ENTRY(FDSTART) {
    xb::Value result(-3);
    double mode = a[4].is_number() ? a[4].num() : 1;
    xb::Args start = fiskal::pass_on(a, 2);
    if (mode > 1) {
        if (posnet_family())
            result = DWSTART(start);
        else if (elzab_family())
            result = CWSTART(start);
        if (result.is_number() && result.num() == 0)
            set_port_parameters(xb::Value::array({a[1], a[2], a[3], a[4]}));
    } else {
        set_port_parameters(xb::Value::array({xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(1)}));
        if (posnet_family())
            result = DDSTART(start);
        else if (elzab_family())
            result = CFSTART(start);
    }
    return result;
}

// WD_FOOTLINE(cNrParFir): the footer list of the receipt from the family's driver (the Posnet
// driver takes no receipt number).
FISCAL_ENTRY(WD_FOOTLINE) {
    if (posnet_family()) {
        xb::Args none;
        return DW_FOOTLINE(none);
    }
    if (elzab_family()) {
        xb::Args pass = fiskal::pass_on(a, 1);
        return CW_FOOTLINE(pass);
    }
    return xb::Value::array();
}

// WD_CHAR(): the characters the family's printers accept.
FISCAL_ENTRY(WD_CHAR) {
    xb::Args none;
    if (posnet_family()) return DW_CHAR(none);
    if (elzab_family()) return CW_CHAR(none);
    return xb::Value("");
}

// WD_PISZERR(cErrTxt, ckodslo): an error text into the driver error array of the family, or of
// the collector library for a collector's device code.
FISCAL_ENTRY(WD_PISZERR) { return family_parse_error(a[0], a[1]); }

// WD_ERRWPR(nKod, cBlad, cOpis, ckodslo): an error code with its texts into the driver error
// array of the family, or of the collector library for a collector's device code.
FISCAL_ENTRY(WD_ERRWPR) { return family_record_error(a[0], a[1], a[2], a[3]); }

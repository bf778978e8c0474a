// The Posnet driver library fiscal_posnet: the entries the fiscal API forwards to the Posnet
// printer family in driver mode (prefix DW).  Most answer with fixed results; the definition
// entries keep the drawer, the cash position and the two footer lines in the driver state `tab`,
// which lives as long as the process; the error entries keep the family's last error.
//
// The library calls back the fiscal-printer library build of its family, fiscal_df30, for the
// device conversion of texts (L2M); the import is bound to that build by its version node.
//
// Decisions: a footer definition that is not a text counts as an empty one (two blank lines).
#include "common/api.h"
#include "common/driver.h"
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
    std::string cashier = "Kasjer: " + xb::str(tab.cashier_no, 3) + " " + tab.cashier_name.as_text();
    return xb::Value::array({xb::Value(cashier), tab.foot_line1, tab.foot_line2});
}

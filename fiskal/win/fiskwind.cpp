// The driver core of the fiscal-printer library: the printer-family symbol, the port parameters
// that carry the driver mode, and the conversions of texts and tax rates for the device.
//
// The tables an operation reads are the sales program's; those it has not opened are opened for
// the operation alone (OperationTables) and closed again, never the sales program's own.
//
// Port parameters `_df_parport`: {port number, speed, time-out, mode}, 1, 9600, 5, 1 when the
// library is loaded, one set per loaded build, kept for the life of the process.  Only numbers
// are ever stored.  The driver mode is on while the mode is greater than 1.
//
// Decisions:
// - DF_PARPORT with something that is not an array stores nothing and returns the stored
//   values; a shorter array counts its missing elements as not numbers.
// - WD_STAWKA writes a rate that does not fit five characters (100.00 and more) in full rather
//   than as asterisks; every rate a device reports fits.
// - L2M of something that is not a text gives the empty text (it always returns a text).
#include "fiskwind.h"

#include "common/fiscal.h"
#include "xb/memvar.h"
#include "xb/stdfn.h"

namespace fiskal::win {
namespace {

PortParameters& stored() {
    static PortParameters p{xb::Value(1), xb::Value(9600), xb::Value(5), xb::Value(1)};
    return p;
}

}  // namespace

const PortParameters& port_parameters() {
    return stored();
}

PortParameters set_port_parameters(const xb::Value& array) {
    PortParameters old = stored();
    if (array.is_array()) {
        const auto& items = array.arr()->items;
        for (size_t i = 0; i < 4 && i < items.size(); ++i)
            if (items[i].is_number()) stored()[i] = items[i];
    }
    return old;
}

bool driver_mode() {
    return stored()[3].num() > 1;
}

std::string text_var(const char* name) {
    const xb::Value* v = xb::find_var(name);
    return v ? v->as_text() : "";
}

double e_round(double v, int decimals) {
    return fiskal::suite("E_ROUND", {xb::Value::number(v), xb::Value(decimals)}).as_num();
}

OperationTables::OperationTables(std::initializer_list<const char*> tables) {
    for (const char* table : tables) {
        if (fiskal::suite("_TEST_OPEN", {xb::Value(table)}).as_logical()) continue;
        if (!fiskal::suite("_OPEN_SET", {xb::Value(table), xb::Value("S")}).as_logical()) {
            ok_ = false;
            close();
            return;
        }
        opened_.push_back(table);
    }
}

OperationTables::~OperationTables() {
    close();
}

void OperationTables::close() {
    for (const auto& table : opened_) fiskal::suite("_CLOSE_ONLY", {xb::Value(table)});
    opened_.clear();
}

}  // namespace fiskal::win

using namespace fiskal::win;

// _DFSYMBOL(): the printer-family symbol of the build.
FISCAL_ENTRY(_DFSYMBOL) {
    return xb::Value(family_symbol());
}

// DF_PARPORT(aParPort): stores the numeric elements and returns the old port parameters.
FISCAL_ENTRY(DF_PARPORT) {
    PortParameters old = set_port_parameters(a[0]);
    return xb::Value::array({old[0], old[1], old[2], old[3]});
}

// WD_DRFIS(): true in driver mode.
FISCAL_ENTRY(WD_DRFIS) {
    return xb::Value(driver_mode());
}

// WD_OK_WIN(ckodslo): whether this build serves a fiscal printer under the device code.
FISCAL_ENTRY(WD_OK_WIN) {
    bool ok = a[0].is_text() && a[0].text() == fiskal::kPrinterCode &&
              xb::contains(family_symbol(), "DF301|FP600");
    return xb::Value(ok);
}

// CHANGELAT(@s, kier): converts the Polish letters of s in place between coding 2 and the
// program's coding p_pol (kier true, the default: from coding 2; false: into coding 2, except
// for coding 4).  False for NIL, true otherwise.
FISCAL_ENTRY(CHANGELAT) {
    bool towards_program = a[1].as_logical(true);
    if (a[0].is_nil()) return xb::Value(false);
    const xb::Value* pol = xb::find_var("p_pol");
    if (pol && pol->is_number() && pol->num() != 2) {
        xb::Value two = fiskal::suite("DAJ_POL", {xb::Value(2)});
        xb::Value own = fiskal::suite("DAJ_POL", {*pol});
        if (towards_program)
            a.set_ref(0, fiskal::suite("_RT", {a[0], two, own}));
        else if (pol->num() != 4)
            a.set_ref(0, fiskal::suite("_RT", {a[0], own, two}));
    }
    return xb::Value(true);
}

// WD_STAWKA(cStawka): the program's text of a tax rate the device gives in hundredths
// (99999 "ZW", -1 "NZ", 2300 "23.00").
FISCAL_ENTRY(WD_STAWKA) {
    double v = xb::val(a[0].as_text()).num();
    if (v == 99999) return xb::Value("ZW");
    if (v == -1) return xb::Value("NZ");
    xb::Value rate = fiskal::suite("E_ROUND", {xb::Value::number(v / 100, 2), xb::Value(2)});
    std::string text = xb::str(rate, 5, 2);
    if (text.find('*') != std::string::npos) text = xb::str(rate, 20, 2);
    return xb::Value(xb::alltrim(text));
}

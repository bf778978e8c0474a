// What the two driver libraries (fiscal_posnet, fiscal_elzab) have in common: the driver state
// with its error array, the entries that answer without a device, and the printers' character
// set.  Each library keeps one DriverState for the life of the process (its `tab`) and defines
// its shared entries with FISCAL_DRIVER_ENTRIES; the footer definition, the footer lines and
// the device commands are its own.
//
//     namespace { fiskal::PosnetState tab; }
//     FISCAL_DRIVER_ENTRIES(DW, tab, '\xC0', L2M, 2, 40)   // DWBEGINTIC ... DW_PISZERR
//
// The entries do not test the kind of their arguments beyond what keeps them safe: a number
// expected where something else comes counts as 0, a text expected counts as "".
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "fiscal.h"
#include "xb/function.h"
#include "xb/value.h"

namespace fiskal {

// The driver error array: the last error of the printer family, until the next one.
struct ErrorArray {
    xb::Value code{0};
    xb::Value group{""};
    xb::Value detail{""};

    // CW_ERRWPR / DW_ERRWPR (nKod, cBlad, cOpis): each argument of the right kind replaces its
    // field (the texts without their CR LF pairs); the others leave it.  Returns true.
    xb::Value record(const xb::Value& kod, const xb::Value& blad, const xb::Value& opis);
    // CW_PISZERR / DW_PISZERR: reads an error text "#code:group;detail" (CR LF pairs removed,
    // anything before the "#" ignored).  A text without that form leaves the code 1000 with
    // "Błędny format opisu błędu" and returns false.
    bool parse(const xb::Value& text);
};

// The driver state both families keep (the common fields of `tab`).
struct DriverState {
    xb::Value drawer_name{""};
    xb::Value cash_pos{1};
    xb::Value cashier_no{0};
    xb::Value cashier_name{""};  // at most 28 characters, converted for the device
    xb::Value started{false};
    ErrorArray error;
};

// The Posnet driver state: two footer lines of 40 characters.
struct PosnetState : DriverState {
    xb::Value foot_line1{" "};
    xb::Value foot_line2{" "};
};

// The Elzab driver state: the cashier-line code and four coded footer lines.
struct ElzabState : DriverState {
    xb::Value cashier_code{" 0"};
    std::array<xb::Value, 4> line_code{xb::Value(" 0"), xb::Value(" 0"), xb::Value(" 0"),
                                       xb::Value(" 0")};
    std::array<xb::Value, 4> line_text{xb::Value(" "), xb::Value(" "), xb::Value(" "),
                                       xb::Value(" ")};
};

// The conversion of Polish letters for the device (L2M of the family's library build).
using TextFn = xb::Value (*)(xb::Args&);
std::string convert_for_device(TextFn l2m, const std::string& text);

// The characters the printers of a family accept: 113 bytes that differ only in byte 112.
std::string driver_charset(char byte112);

// The numeric value of a configured two-character code (leading blanks skipped, 0 when it does
// not begin with a number).
double code_value(const xb::Value& v);

namespace driver {

xb::Value par_maxsh(xb::Args& a);                          // il_zmian := 0
xb::Value def_drawe(DriverState& s, xb::Args& a);          // the drawer's name
xb::Value par_drawe(xb::Args& a);                          // name and highest number of a drawer
xb::Value par_plu(xb::Args& a, const std::string& charset);
xb::Value par_pos(xb::Args& a, const std::string& charset);
xb::Value def_pos(DriverState& s, xb::Args& a, TextFn l2m);  // records the cash position
xb::Value par_foote(xb::Args& a, int lines, int length, const std::string& charset);
xb::Value par_messa(const ErrorArray& e, xb::Args& a);     // the group and detail texts

}  // namespace driver
}  // namespace fiskal

// The entries both driver libraries define alike, under their prefix P (DW or CW), over their
// state STATE, with byte 112 of their character set, their L2M and their footer limits.
#define FISCAL_DRIVER_ENTRIES(P, STATE, BYTE112, L2M_FN, FOOT_LINES, FOOT_LEN)                \
    namespace {                                                                               \
    const std::string& family_charset() {                                                    \
        static const std::string s = fiskal::driver_charset(BYTE112);                        \
        return s;                                                                            \
    }                                                                                         \
    }                                                                                         \
    FISCAL_ENTRY(P##BEGINTIC) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##ENDTICKE) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##STORNOTI) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##BEGINSHI) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##GETTIME) { return xb::Value(1); }                                        \
    FISCAL_ENTRY(P##GETDATE) { return xb::Value(1); }                                        \
    FISCAL_ENTRY(P##GETVERSI) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##GETCOEFF) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##GETTAX) { return xb::Value(1); }                                         \
    FISCAL_ENTRY(P##PARLIBVE) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##STATMODE) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##STATSHIF) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##STATRECE) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##STATNOPA) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##LINETICK) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##PARDEFPL) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##BEDEFPLU) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##ENDDEFPL) { return xb::Value(1); }                                       \
    FISCAL_ENTRY(P##DEFPLU) { return xb::Value(1); }                                         \
    FISCAL_ENTRY(P##_PSN_GLOS) { return xb::Value(1); }                                      \
    FISCAL_ENTRY(P##PARMAXSH) { return fiskal::driver::par_maxsh(a); }                       \
    FISCAL_ENTRY(P##DEFDRAWE) { return fiskal::driver::def_drawe(STATE, a); }                \
    FISCAL_ENTRY(P##PARDRAWE) { return fiskal::driver::par_drawe(a); }                       \
    FISCAL_ENTRY(P##PARPLU) { return fiskal::driver::par_plu(a, family_charset()); }         \
    FISCAL_ENTRY(P##PARPOS) { return fiskal::driver::par_pos(a, family_charset()); }         \
    FISCAL_ENTRY(P##DEFPOS) { return fiskal::driver::def_pos(STATE, a, L2M_FN); }            \
    FISCAL_ENTRY(P##PARFOOTE) {                                                              \
        return fiskal::driver::par_foote(a, FOOT_LINES, FOOT_LEN, family_charset());         \
    }                                                                                         \
    FISCAL_ENTRY(P##START) {                                                                 \
        STATE.started = xb::Value(true);                                                      \
        return xb::Value(0);                                                                  \
    }                                                                                         \
    FISCAL_ENTRY(P##_CHAR) { return xb::Value(family_charset()); }                           \
    FISCAL_ENTRY(P##ERROR) { return STATE.error.code; }                                      \
    FISCAL_ENTRY(P##PARMESSA) { return fiskal::driver::par_messa(STATE.error, a); }          \
    FISCAL_ENTRY(P##_ERRWPR) { return STATE.error.record(a[0], a[1], a[2]); }                \
    FISCAL_ENTRY(P##_PISZERR) { return xb::Value(STATE.error.parse(a[0])); }

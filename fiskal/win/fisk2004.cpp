// The API layer of the fiscal-printer library: the FD operations and the Posnet cash-box
// operations through which the sales programs drive a fiscal printer, the start of the device
// (FDSTART), and the dispatch of footer lines, character set and errors to the printer family's
// driver library.
//
// None of them talks to a device.  Each entry reads the build's printer-family symbol once and
// compares it exactly with "DF301" (Posnet family: fiscal_posnet, entries DW...) and "FP600"
// (Elzab family: fiscal_elzab, entries CW...); the driver mode (WD_DRFIS) is asked only once the
// symbol matched.  In driver mode the family's driver entry is called, otherwise the family's
// direct-mode entry of this library (DD..., CF..., which answer -3).  An entry calls at most one
// callee and hands its result back unchanged; -3 when nothing was called (the build without a
// family).  Parameters go on by position, as many as the callee declares, by value except those
// an operation returns through (its by-reference column below): the callee then gets the
// caller's variable when the caller passed one by reference.
//
//   operation     parameters (@ by reference)                       callees
//   FDGETTIME     @nHour, @nMinut                                   DWGETTIME DDGETTIME CW.. CF..
//   FDSHIFTEND    eprdrelzab            only CWSHIFTEND gets eprdrelzab; the others nothing
//   FDDRAWEROP    nNr, eprdrelzab       only CWDRAWEROP gets eprdrelzab, as its second argument
//   FDGETLASTT    @nLast, eprdrelzab    only CWGETLASTT gets eprdrelzab, as its second argument
//   FDPARDRAWE    nItem, @cName, @nMaxNr, nSysOp   chooses by nSysOp, not by the driver mode
//   PSN_END       none                  Posnet family only
//   PSN_GLOS, PSN_KASA, PSN_ZMIANA      no symbol test: DW_PSN_... in driver mode, else DD_PSN_...
//   FDPARHEADE, FDDEFHEADE, WD_HEADLINE -3 at once, in every build and mode
//
// The footer, character-set and error dispatch do not ask the driver mode: the driver error
// array of the family is kept in direct mode too.
//
// Decisions: FDPARDRAWE takes an nSysOp that is not a number for 1 (the direct-mode entry), as
// FDSTART does.
#include "common/api.h"
#include "common/fiscal.h"
#include "fiskwind.h"
#include "xb/memvar.h"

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
// driver takes no receipt number); -3 without a family.
FISCAL_ENTRY(WD_FOOTLINE) {
    if (posnet_family()) {
        xb::Args none;
        return DW_FOOTLINE(none);
    }
    if (elzab_family()) {
        xb::Args pass = fiskal::pass_on(a, 1);
        return CW_FOOTLINE(pass);
    }
    return xb::Value(-3);
}

// WD_CHAR(): the characters the family's printers accept; -3 without a family.
FISCAL_ENTRY(WD_CHAR) {
    xb::Args none;
    if (posnet_family()) return DW_CHAR(none);
    if (elzab_family()) return CW_CHAR(none);
    return xb::Value(-3);
}

// WD_PISZERR(cErrTxt, ckodslo): an error text into the driver error array of the family, or of
// the collector library for a collector's device code.
FISCAL_ENTRY(WD_PISZERR) { return family_parse_error(a[0], a[1]); }

// WD_ERRWPR(nKod, cBlad, cOpis, ckodslo): an error code with its texts into the driver error
// array of the family, or of the collector library for a collector's device code.
FISCAL_ENTRY(WD_ERRWPR) { return family_record_error(a[0], a[1], a[2], a[3]); }

// ---- the FD operations -------------------------------------------------------------------------

namespace {

struct Callees {
    xb::NativeFn posnet_driver, posnet_direct, elzab_driver, elzab_direct;
};

// The dispatch rule: the caller's first n arguments (n_elzab_driver for the Elzab driver entry)
// to the callee the symbol and the driver mode choose; -3 when the build has no family.
xb::Value dispatch(xb::Args& a, const Callees& c, size_t n, std::initializer_list<size_t> by_ref,
                   size_t n_elzab_driver) {
    const std::string& cdrukarka = family_symbol();
    if (cdrukarka == "DF301") {
        xb::Args pass = fiskal::pass_on(a, n, by_ref);
        return driver_mode() ? c.posnet_driver(pass) : c.posnet_direct(pass);
    }
    if (cdrukarka == "FP600") {
        bool driver = driver_mode();
        xb::Args pass = fiskal::pass_on(a, driver ? n_elzab_driver : n, by_ref);
        return driver ? c.elzab_driver(pass) : c.elzab_direct(pass);
    }
    return xb::Value(-3);
}

}  // namespace

#define FISCAL_CALLEES(suffix) Callees{DW##suffix, DD##suffix, CW##suffix, CF##suffix}
// An operation that follows the rule with n parameters, the listed ones by reference.
#define FD_OPERATION(entry, suffix, n, ...) \
    FISCAL_ENTRY(entry) { return dispatch(a, FISCAL_CALLEES(suffix), n, {__VA_ARGS__}, n); }

FD_OPERATION(FDDISPCONS, DISPCONS, 2)                     // s1, s2
FD_OPERATION(FDBEGINTIC, BEGINTIC, 1)                     // nTotal
FD_OPERATION(FDENDTICKET, ENDTICKE, 15)                   // nRP, nRK, nNr, nKZ1, cKZ1, ... cKlient
FD_OPERATION(FDSTORNOTI, STORNOTI, 0)                     //
FD_OPERATION(FDBEGINSHI, BEGINSHI, 1)                     // cHeader
FD_OPERATION(FDPARMAXSH, PARMAXSH, 1, 0)                  // @il_zmian
FD_OPERATION(FDDEFDRAWE, DEFDRAWE, 2)                     // nItem, nPortNo
FD_OPERATION(FDGETTIME, GETTIME, 2, 0, 1)                 // @nHour, @nMinut
FD_OPERATION(FDGETDATE, GETDATE, 3, 0, 1, 2)              // @nYear, @nMonth, @nDay
FD_OPERATION(FDGETVERSI, GETVERSI, 2, 0, 1)               // @nVer, @nSubVer
FD_OPERATION(FDGETCOEFF, GETCOEFF, 2, 0, 1)               // @nOdzysk, @nNieOdzysk
FD_OPERATION(FDGETTAX, GETTAX, 6, 0, 1, 2, 3, 4, 5)       // @nA ... @nF
FD_OPERATION(FDPARLIBVE, PARLIBVE, 3, 0, 1, 2)            // @nVer, @nSubVer, @cName
FD_OPERATION(FDPARPLU, PARPLU, 3, 0, 1, 2)                // @nMaxPlu, @nMaxLen, @cSetChar
FD_OPERATION(FDSTATMODE, STATMODE, 1, 0)                  // @nFlag
FD_OPERATION(FDSTATSHIF, STATSHIF, 1, 0)                  // @nFlag
FD_OPERATION(FDSTATRECE, STATRECE, 1, 0)                  // @nFlag
FD_OPERATION(FDSTATNOPA, STATNOPA, 1, 0)                  // @nFlag
FD_OPERATION(FDPARPOS, PARPOS, 4, 0, 1, 2, 3)             // @nMaxCashNo, @nMaxCashier, @nLen, ...
FD_OPERATION(FDLINETICKET, LINETICK, 7)                   // nPlu, cName, cTax, cUnit, nPrice, ...
FD_OPERATION(FDDEFPOS, DEFPOS, 3)                         // nCashNo, nCashier, cName
FD_OPERATION(FDPARDEFPL, PARDEFPL, 0)                     //
FD_OPERATION(FDBEDEFPLU, BEDEFPLU, 0)                     //
FD_OPERATION(FDENDDEFPL, ENDDEFPL, 0)                     //
FD_OPERATION(FDDEFPLU, DEFPLU, 3)                         // nNr, cName, cTax
FD_OPERATION(FDERROR, ERROR, 0)                           //
FD_OPERATION(FDPARMESSA, PARMESSA, 3, 1, 2)               // nCode, @cGroupMes, @cDetailMes
FD_OPERATION(FDPARFOOTE, PARFOOTE, 3, 0, 1, 2)            // @nMaxLines, @nLength, @cSetofChar
FD_OPERATION(FDDEFFOOTE, DEFFOOTE, 1)                     // cFoot
FD_OPERATION(FDDISPCLOCK, DISPCLOCK, 0)                   //

// FDSHIFTEND(eprdrelzab): the daily report; only the Elzab driver gets the program variant.
FISCAL_ENTRY(FDSHIFTEND) { return dispatch(a, FISCAL_CALLEES(SHIFTEND), 0, {}, 1); }

// FDDRAWEROP(nNr, eprdrelzab): opens drawer nNr; the Elzab driver also gets the variant.
FISCAL_ENTRY(FDDRAWEROP) { return dispatch(a, FISCAL_CALLEES(DRAWEROP), 1, {}, 2); }

// FDGETLASTT(@nLast, eprdrelzab): the number of the last receipt; the Elzab driver also gets
// the variant.
FISCAL_ENTRY(FDGETLASTT) { return dispatch(a, FISCAL_CALLEES(GETLASTT), 1, {0}, 2); }

// FDPARDRAWE(nItem, @cName, @nMaxNr, nSysOp): the name and highest number of a drawer, from the
// driver library for nSysOp 2 and 3 (above 1, at most 3) and from the direct-mode entry for 1
// and every other value, whatever the driver mode.
FISCAL_ENTRY(FDPARDRAWE) {
    const std::string& cdrukarka = family_symbol();
    double sysop = a[3].is_number() ? a[3].num() : 1;
    if (sysop < 1 || sysop > 3) sysop = 1;
    xb::Args pass = fiskal::pass_on(a, 3, {1, 2});
    if (cdrukarka == "DF301") return sysop > 1 ? DWPARDRAWE(pass) : DDPARDRAWE(pass);
    if (cdrukarka == "FP600") return sysop > 1 ? CWPARDRAWE(pass) : CFPARDRAWE(pass);
    return xb::Value(-3);
}

// Header parameters, header lines and the header line: not available in any build or mode.
FISCAL_ENTRY(FDPARHEADE) { return xb::Value(-3); }
FISCAL_ENTRY(FDDEFHEADE) { return xb::Value(-3); }
FISCAL_ENTRY(WD_HEADLINE) { return xb::Value(-3); }

// PSN_END(): ends a Posnet cash-box operation; the Posnet family only.
FISCAL_ENTRY(PSN_END) {
    if (family_symbol() != "DF301") return xb::Value(-3);
    xb::Args none;
    return driver_mode() ? DW_PSN_END(none) : DD_PSN_END(none);
}

// PSN_GLOS(wlacz), PSN_KASA(ile), PSN_ZMIANA(naz_zmiany, kasjer): the Posnet sound switch, cash
// box and shift change, in every build (no symbol test).
FISCAL_ENTRY(PSN_GLOS) {
    xb::Args pass = fiskal::pass_on(a, 1);
    return driver_mode() ? DW_PSN_GLOS(pass) : DD_PSN_GLOS(pass);
}
FISCAL_ENTRY(PSN_KASA) {
    xb::Args pass = fiskal::pass_on(a, 1);
    return driver_mode() ? DW_PSN_KASA(pass) : DD_PSN_KASA(pass);
}
FISCAL_ENTRY(PSN_ZMIANA) {
    xb::Args pass = fiskal::pass_on(a, 2);
    return driver_mode() ? DW_PSN_ZMIANA(pass) : DD_PSN_ZMIANA(pass);
}

// The direct-mode entries of the fiscal-printer library and the device conversion L2M.
//
// The library does not talk to a device itself: for each operation of each printer family it
// exports a direct-mode entry (DD for the Posnet family, CF for the Elzab family, DD_PSN_ for the
// Posnet cash-box operations) that the FD dispatch calls while the driver mode is off.  Every
// one accepts the parameters of its operation, reads and assigns none of them (those passed by
// reference keep the caller's values), calls nothing and answers -3: not available.  The
// parameters of each are those of its FD operation, listed beside it (@ for by reference).
#include "common/fiscal.h"

#define FISCAL_DIRECT(name) \
    FISCAL_ENTRY(name) { return xb::Value(-3); }
#define FISCAL_DIRECT_PAIR(suffix) \
    FISCAL_DIRECT(DD##suffix)      \
    FISCAL_DIRECT(CF##suffix)

FISCAL_DIRECT_PAIR(DISPCONS)   // s1, s2
FISCAL_DIRECT_PAIR(BEGINTIC)   // nTotal
FISCAL_DIRECT_PAIR(ENDTICKE)   // nRP, nRK, nNr, nKZ1, cKZ1, ..., nKaucja, cKaucja, cInfo, cKlient
FISCAL_DIRECT_PAIR(STORNOTI)   // none
FISCAL_DIRECT_PAIR(BEGINSHI)   // cHeader
FISCAL_DIRECT_PAIR(PARMAXSH)   // @il_zmian
FISCAL_DIRECT_PAIR(SHIFTEND)   // none
FISCAL_DIRECT_PAIR(DEFDRAWE)   // nItem, nPortNo
FISCAL_DIRECT_PAIR(DRAWEROP)   // nNr
FISCAL_DIRECT_PAIR(PARDRAWE)   // nItem, @cName, @nMaxNr
FISCAL_DIRECT_PAIR(GETTIME)    // @nHour, @nMinut
FISCAL_DIRECT_PAIR(GETDATE)    // @nYear, @nMonth, @nDay
FISCAL_DIRECT_PAIR(GETVERSI)   // @nVer, @nSubVer
FISCAL_DIRECT_PAIR(GETCOEFF)   // @nOdzysk, @nNieOdzysk
FISCAL_DIRECT_PAIR(GETLASTT)   // @nLast
FISCAL_DIRECT_PAIR(GETTAX)     // @nA, @nB, @nC, @nD, @nE, @nF
FISCAL_DIRECT_PAIR(PARLIBVE)   // @nVer, @nSubVer, @cName
FISCAL_DIRECT_PAIR(PARPLU)     // @nMaxPlu, @nMaxLen, @cSetChar
FISCAL_DIRECT_PAIR(STATMODE)   // @nFlag
FISCAL_DIRECT_PAIR(STATSHIF)   // @nFlag
FISCAL_DIRECT_PAIR(STATRECE)   // @nFlag
FISCAL_DIRECT_PAIR(STATNOPA)   // @nFlag
FISCAL_DIRECT_PAIR(PARPOS)     // @nMaxCashNo, @nMaxCashier, @nLen, @setOfChar
FISCAL_DIRECT_PAIR(LINETICK)   // nPlu, cName, cTax, cUnit, nPrice, nIlosc, nValue
FISCAL_DIRECT_PAIR(DEFPOS)     // nCashNo, nCashier, cName
FISCAL_DIRECT_PAIR(PARDEFPL)   // none
FISCAL_DIRECT_PAIR(BEDEFPLU)   // none
FISCAL_DIRECT_PAIR(ENDDEFPL)   // none
FISCAL_DIRECT_PAIR(DEFPLU)     // nNr, cName, cTax
FISCAL_DIRECT_PAIR(ERROR)      // none
FISCAL_DIRECT_PAIR(PARMESSA)   // nCode, @cGroupMes, @cDetailMes
FISCAL_DIRECT_PAIR(START)      // cId, nPortNo
FISCAL_DIRECT_PAIR(PARFOOTE)   // @nMaxLines, @nLength, @cSetofChar
FISCAL_DIRECT_PAIR(DEFFOOTE)   // cFoot
FISCAL_DIRECT_PAIR(DISPCLOCK)  // none
FISCAL_DIRECT(DD_PSN_END)      // none
FISCAL_DIRECT(DD_PSN_GLOS)     // wlacz
FISCAL_DIRECT(DD_PSN_KASA)     // ile
FISCAL_DIRECT(DD_PSN_ZMIANA)   // naz_zmiany, kasjer

// L2M(cString): the text with the Polish letters of coding 2 replaced by those of coding 1 (the
// device texts of the driver libraries); the length is kept and cString is not changed.
FISCAL_ENTRY(L2M) {
    if (!a[0].is_text()) return xb::Value("");
    return fiskal::suite("_RT", {a[0], fiskal::suite("DAJ_POL", {xb::Value(2)}),
                                 fiskal::suite("DAJ_POL", {xb::Value(1)})});
}

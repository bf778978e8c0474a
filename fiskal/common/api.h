// The entries the fiscal libraries import from each other by name (each bound, through its
// version node, to the library it was linked against: docs/fiscal.md, "Fiscal libraries").
//
//   fiscal_posnet  imports WD_GETPROG, WD_RUNLINK, DOSERROPIS, WDERRZAPIS, L2M from fiscal_df30
//   fiscal_elzab   imports the same and WD_STAWKA from fiscal_fp60
//   the builds     import the DW entries of fiscal_posnet, the CW entries of fiscal_elzab and
//                  KL_SLODAN, KL_PISZERR, KL_ERRWPR of fiscal_kl
#pragma once

#include "xb/function.h"
#include "xb/value.h"

// The operations every family serves under its prefix: DW (Posnet driver), CW (Elzab driver),
// DD and CF (the library's own direct-mode entries).  The FD operation of each is named in
// fisk2004.cpp.
#define FISCAL_FAMILY_OPERATIONS(X)                                                              \
    X(DISPCONS) X(BEGINTIC) X(ENDTICKE) X(STORNOTI) X(BEGINSHI) X(PARMAXSH) X(SHIFTEND)          \
    X(DEFDRAWE) X(DRAWEROP) X(PARDRAWE) X(GETTIME) X(GETDATE) X(GETVERSI) X(GETCOEFF)            \
    X(GETLASTT) X(GETTAX) X(PARLIBVE) X(PARPLU) X(STATMODE) X(STATSHIF) X(STATRECE) X(STATNOPA)  \
    X(PARPOS) X(LINETICK) X(DEFPOS) X(PARDEFPL) X(BEDEFPLU) X(ENDDEFPL) X(DEFPLU) X(ERROR)       \
    X(PARMESSA) X(START) X(PARFOOTE) X(DEFFOOTE) X(DISPCLOCK)

#define FISCAL_DECLARE_FAMILY_OPERATION(suffix) \
    xb::Value DW##suffix(xb::Args&);            \
    xb::Value CW##suffix(xb::Args&);            \
    xb::Value DD##suffix(xb::Args&);            \
    xb::Value CF##suffix(xb::Args&);

extern "C" {

// ---- exports of the fiscal-printer library that the drivers call back -------------------------
xb::Value WD_GETPROG(xb::Args&);
xb::Value WD_RUNLINK(xb::Args&);
xb::Value DOSERROPIS(xb::Args&);
xb::Value WDERRZAPIS(xb::Args&);
xb::Value L2M(xb::Args&);
xb::Value WD_STAWKA(xb::Args&);

// ---- the family operations (driver and direct-mode entries) ------------------------------------
FISCAL_FAMILY_OPERATIONS(FISCAL_DECLARE_FAMILY_OPERATION)

// The Posnet cash-box operations: the Posnet driver's and the direct-mode entries.
xb::Value DW_PSN_END(xb::Args&);
xb::Value DW_PSN_GLOS(xb::Args&);
xb::Value DW_PSN_KASA(xb::Args&);
xb::Value DW_PSN_ZMIANA(xb::Args&);
xb::Value DD_PSN_END(xb::Args&);
xb::Value DD_PSN_GLOS(xb::Args&);
xb::Value DD_PSN_KASA(xb::Args&);
xb::Value DD_PSN_ZMIANA(xb::Args&);

// ---- other driver entries the fiscal-printer library calls ------------------------------------
xb::Value DW_FOOTLINE(xb::Args&);
xb::Value CW_FOOTLINE(xb::Args&);
xb::Value DW_CHAR(xb::Args&);
xb::Value CW_CHAR(xb::Args&);
xb::Value DW_PISZERR(xb::Args&);
xb::Value CW_PISZERR(xb::Args&);
xb::Value DW_ERRWPR(xb::Args&);
xb::Value CW_ERRWPR(xb::Args&);

// ---- the collector library fiscal_kl ------------------------------------------------------------
xb::Value KL_SLODAN(xb::Args&);
xb::Value KL_PISZERR(xb::Args&);
xb::Value KL_ERRWPR(xb::Args&);
}

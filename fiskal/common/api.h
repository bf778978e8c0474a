// The entries the fiscal libraries import from each other by name (each bound, through its
// version node, to the library it was linked against: docs/architecture.md, "Fiscal libraries").
//
//   fiscal_posnet  imports WD_GETPROG, WD_RUNLINK, DOSERROPIS, WDERRZAPIS, L2M from fiscal_df30
//   fiscal_elzab   imports the same and WD_STAWKA from fiscal_fp60
//   the builds     import the DW entries of fiscal_posnet, the CW entries of fiscal_elzab and
//                  KL_SLODAN, KL_PISZERR, KL_ERRWPR of fiscal_kl
#pragma once

#include "xb/function.h"
#include "xb/value.h"

extern "C" {

// ---- exports of the fiscal-printer library that the drivers call back -------------------------
xb::Value WD_GETPROG(xb::Args&);
xb::Value WD_RUNLINK(xb::Args&);
xb::Value DOSERROPIS(xb::Args&);
xb::Value WDERRZAPIS(xb::Args&);
xb::Value L2M(xb::Args&);
xb::Value WD_STAWKA(xb::Args&);

// ---- driver entries the fiscal-printer library calls ------------------------------------------
xb::Value DWSTART(xb::Args&);
xb::Value CWSTART(xb::Args&);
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

// Field functions of the insured persons' registration, change and deregistration forms (ZUA,
// ZZA, ZWUA, ZIUA): the insurance and deregistration boxes and their change-or-correction
// marker, the section I boxes chosen in the export dialogs, the filling date, the health-fund
// code, the registered address, the payer's start date, the deregistration data check, and
// the working-time fraction.  The form data names them in KEDUDANE's `procedura`; the XML
// writer's block rule calls WYREJ_Z_UB("W") directly.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// ZM_KOR_UB: the change ("1") or correction ("2") marker linked to a field id, else " ".
std::string zm_kor_ub(const xb::Value& ident);
// WYREJ_Z_UB: "W" (the dates ktore_ub needs are there), "D" (the date), "K" (the code).
xb::Value wyrej_z_ub(const xb::Value& co_spr);
// DAJ_ETAT: the number a working-time text stands for ("  1  2" is 0.5).
xb::Value daj_etat(const xb::Value& etat);
// DATA_WYPELN keeps the filling date for the life of the program; a new program run starts
// without one (used by the tests).
void forget_filling_date();

// ---- by name -----------------------------------------------------------------------------------
xb::Value ZGL_SP_ZD(xb::Args& a);
xb::Value ZGL_SPOL(xb::Args& a);
xb::Value ZGL_ZDR(xb::Args& a);
xb::Value WYREJ_SP_ZD(xb::Args& a);
xb::Value WYREJ_SPOL(xb::Args& a);
xb::Value WYREJ_ZDR(xb::Args& a);
xb::Value ZM_KOR_UB(xb::Args& a);
xb::Value DANE_ORG_BOX(xb::Args& a);
xb::Value DATA_WYPELN(xb::Args& a);
xb::Value KASA_CH(xb::Args& a);
xb::Value ZAST_AD(xb::Args& a);
xb::Value DATA_ROZP(xb::Args& a);
xb::Value WYREJ_Z_UB(xb::Args& a);
xb::Value CZY_ULAMEK(xb::Args& a);
xb::Value DAJ_ETAT(xb::Args& a);

}  // namespace viadur

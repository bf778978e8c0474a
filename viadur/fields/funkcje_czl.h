// The family-member walk of the ZCNA form: O_CZLONKU moves the family-member table to the next
// member to report and gives the report kind, CZY_ZC_A tells whether and how the member the
// table stands on is reported, DATA_CZLONKA gives the member's registration or deregistration
// date.  The form data names them in KEDUDANE's `procedura`; both document writers call
// O_CZLONKU(symb_form) before the member loop and read FAZA_ZC_A (0 start, 1 walking, 2 ended,
// -2 nobody to report) to end it.
#pragma once

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// O_CZLONKU: "1" (registration) or "2" (deregistration) of the next member, "" when the walk
// is over; sets FAZA_ZC_A.
xb::Value o_czlonku(const xb::Value& sym);
// CZY_ZC_A: "0", "1" or "2" for the member the family-member table stands on.
xb::Value czy_zc_a(const xb::Value& symb);

// ---- by name -----------------------------------------------------------------------------------
xb::Value O_CZLONKU(xb::Args& a);
xb::Value CZY_ZC_A(xb::Args& a);
xb::Value DATA_CZLONKA(xb::Args& a);

}  // namespace viadur

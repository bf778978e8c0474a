// Run services of the declaration exports: the declaration identifier (DAJ_NUMER, kept in the
// run variable kedu_ident), the replacing of old output files before a run writes new ones
// (USUN_DEKL) and the page number of the forms (NUMER_STRONY).  Both writers call DAJ_NUMER and
// USUN_DEKL directly before the first document; form data may name DAJ_NUMER and NUMER_STRONY.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// DAJ_NUMER(czy_wprowadzanie, _rap, czy_roczna, czesc): with the dialog when the first argument is
// .T.; the identifier as a number (czesc 0), two digits (1) or the settlement's "yyyy-mm" (2).
xb::Value daj_numer(const xb::Value& czy_wprowadzanie, const xb::Value& rap = {},
                    const xb::Value& czy_roczna = {}, const xb::Value& czesc = {});

// ---- by name -----------------------------------------------------------------------------------
xb::Value DAJ_NUMER(xb::Args& a);
xb::Value USUN_DEKL(xb::Args& a);
xb::Value NUMER_STRONY(xb::Args& a);

}  // namespace viadur

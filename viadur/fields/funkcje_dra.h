// Field functions of the payer's settlement declaration DRA that cover many employees: the sum
// of a payroll datum over the employee range of the run (SUMUJ_DRA), the number of active
// insured persons in it (ILE_UBEZP), the number of employees with an accident at work in the
// year before the settlement year (DAJ_L_POSZK) and the full-time equivalents (ILE_ETATOW, 0).
// The form data names them in KEDUDANE's `procedura`; the writers evaluate the DRA fields once
// per run, outside their own walk over the employees.
#pragma once

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- by name -----------------------------------------------------------------------------------
xb::Value SUMUJ_DRA(xb::Args& a);
xb::Value ILE_UBEZP(xb::Args& a);
xb::Value DAJ_L_POSZK(xb::Args& a);
xb::Value ILE_ETATOW(xb::Args& a);

}  // namespace viadur

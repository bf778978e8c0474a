// The main function of viadur and its initialisation.
#pragma once

#include "xb/function.h"

namespace viadur {

// MAIN: declares the program-wide variables, loads the parameters and runs the suite's main
// screen until the user leaves it; returns 0.
xb::Value MAIN(xb::Args& a);
// TOTAL_VIA: the suite's company and payroll context and the parameter store; returns true.
xb::Value TOTAL_VIA(xb::Args& a);

// The program-wide variables with their defaults, declared as privates of the current frame
// (MAIN's), in the order MAIN declares them.
void declare_program_variables();
// Restores "kedupar" from the installation directory when it exists and maps the names the
// memory file cut to 10 characters back to the full parameter names.  A damaged store changes
// nothing: it is told with KOM3 (tell_damaged) or raised as xb::Error.
void restore_parameters(bool tell_damaged = true);

}  // namespace viadur

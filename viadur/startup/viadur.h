// The main function of viadur and its initialisation.
#pragma once

#include <string>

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
// The three parameters a restore brought back under the names cut to 10 characters are
// copied to their full names and the short names released.
void map_short_parameter_names();
// The parameter store: _path_inst + "kedupar" + the memory-file extension.
std::string parameter_store();
// Saves every variable "kdu*" to the parameter store; false (after a message) when the file
// cannot be written.
bool save_parameters();

}  // namespace viadur

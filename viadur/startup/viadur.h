// The main function of viadur and its initialisation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/memfile.h"

namespace viadur {

// Makes the installation in `dir` (a relative one taken from the current folder) the program's:
// its paths (absolute) and the current folder, as the suite starts its programs in their
// installation, so that what the program looks for or writes beside itself (the modules'
// memory files, the work and record files, folder parameters given relative) is found in the
// installation whatever folder it was started from.  False, with the system's reason in `why`,
// when the folder cannot be entered (nothing is set then).
bool enter_installation(const std::string& dir, std::string* why);

// MAIN: declares the program-wide variables, loads the parameters and runs the suite's main
// screen until the user leaves it; returns 0.
xb::Value MAIN(xb::Args& a);
// TOTAL_VIA: the suite's company and payroll context and the parameter store; returns true.
xb::Value TOTAL_VIA(xb::Args& a);

// The program-wide variables with their defaults, declared as privates of the current frame
// (MAIN's), in the order MAIN declares them.
void declare_program_variables();
// Restores "kedupar" from the installation directory additively when it exists; the names the
// memory file cut to 10 characters come back under those names.  A damaged store changes
// nothing: it is told with KOM3 (tell_damaged) or raised as xb::Error.
void restore_parameter_store(bool tell_damaged = true);
// restore_parameter_store, then the cut names mapped back to the full parameter names.
void restore_parameters(bool tell_damaged = true);
// The three parameters a restore brought back under the names cut to 10 characters are
// copied to their full names and the short names released.
void map_short_parameter_names();
// The parameter store: _path_inst + "kedupar" + the memory-file extension.
std::string parameter_store();
// Writes the named program parameters (full names) into the parameter store, the way every
// screen that changes parameters saves them.  Under the store's lock (a lock file beside it,
// held while the store is read and rewritten) the store is read again and only these names take
// this run's values, so that what another workstation saved meanwhile stays.  A store that does
// not exist yet is made from every "kdu*" variable.  A damaged store keeps the values that can
// still be read; the damaged file is first copied beside it ("kedupar.bad", or "kedupar.b01" and
// on when that is taken) and the user is told the copy's name.  False, after a message, when
// the lock is not granted in time, the store cannot be read or the copy not made (nothing is
// written then), or the store cannot be written.  as_read: for names a screen shows and the
// clerk did not change, the value the screen read when it opened; such a name that the store
// holds with another value by then (another station saved it while the screen was open) keeps
// the store's value, and this run's variable of that name takes it too.
bool save_parameter_keys(const std::vector<std::string>& names,
                         const std::vector<xb::MemEntry>& as_read = {});
// The entries of a memory file's bytes that can still be read: the whole, sound entries from
// the start up to the first damaged one.
std::vector<xb::MemEntry> readable_parameter_entries(std::string_view bytes);

}  // namespace viadur

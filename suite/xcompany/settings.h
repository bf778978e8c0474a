// The suite's settings that its libraries keep in public variables for every program: the
// employee-list options, the status names of employees, the employee master's layout and the
// key-code variables.
#pragma once

namespace suite {

// Declares the settings as publics with the suite's defaults; a setting that already exists (a
// program or a test set it before) keeps its value.
//
//   p_status     .F.   employee lists show active employees only when true
//   p_beep       1     sound setting; 3 sounds on the edges of lists
//   qyrconfig    ""    the installed edition ("QOR" and "TORNAK" change some list rules)
//   main_const         the number of MAIN's standard fields (from the catalogue)
//   tstatus            names of the employee statuses, 20 characters each, in the data's coding
//   wskstatus    1     the element of tstatus that names status 0
//   esc 27, del 7, backspace 8, f4 -3, right 4   the key codes by name
void declare_suite_settings();

}  // namespace suite

// The demo installation: a small, realistic company that viadur opens when it is not pointed at
// an installation of its own, and that the tests and benchmarks build their fixtures from.
//
// Layout of an installation folder:
//
//     <dir>/               _path_inst: companies, taxpayers, form definitions, KEDU periods,
//                          personnel-data definitions, the menu (MENU/VIADUR.MNU)
//     <dir>/FIRMA01/       _path_firma, _path_plac, _path_kadr: employees, branches, payroll
//                          archive, absences, dictionary, the payroll's "closed" memory file
//     <dir>/SPEC/          _path_spec: the suite's special files
//
// Texts are stored in the suite's Polish coding (Mazovia).
#pragma once

#include <cstdint>
#include <string>

namespace suite {

struct DemoOptions {
    // Employees of the company: the hand-made dozen when 12 or fewer, generated ones beyond.
    int employees = 12;
    // The day the demo is made for: the last closed payroll month is the month before it.
    int32_t today = 0;  // 0: the system date
};

// Creates the installation in dir (made when missing).  Raises xb::Error when a file cannot be
// written.
void create_demo_installation(const std::string& dir, const DemoOptions& opt = {});

// True when dir holds an installation (its companies table).
bool is_installation(const std::string& dir);

// Declares the suite's directory variables (_path_inst, _path_firma, _path_plac, _path_kadr,
// _path_spec) as publics for the installation in dir.
void set_installation_paths(const std::string& dir);

// Checksums of the Polish identifiers, for the demo and the tests.
bool valid_pesel(const std::string& pesel);
bool valid_nip(const std::string& nip);    // 10 digits, dashes allowed
bool valid_regon(const std::string& regon);  // 9 or 14 digits
std::string pesel_for(int year, int month, int day, int serial, bool female);

}  // namespace suite

// The stand-in of the suite's payroll library.
#pragma once

#include <cstdint>
#include <string>

namespace suite {

// closed_dat of the payroll's "closed" memory file in _path_plac (0 when there is none).
int32_t closed_date();
// A month's value from an archive record's packed fields: the current month (and any later one)
// from mies_biez, closed months from wartosci (4 characters each, the last closed month first),
// older months 0.  With no closed month every month reads mies_biez.
double archive_value(int month, const std::string& mies_biez, const std::string& wartosci,
                     int decimals, int32_t closed);

// WYB_PRAC: the employee picker over the open table `main`; the chosen employee's number (main
// stands on that employee), or "" when the user gave up or there is none.  `start`: the number
// to start on; row, col: the window's top-left corner, negative values centre it.
std::string pick_employee(const std::string& start, int row, int col);

}  // namespace suite

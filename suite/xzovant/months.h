// Month values and date helpers of the common library.
//
// A month value is the suite's number for a month.  Month values count backwards: a month value
// plus 1 is the month before.  They are counted from December 2399 (month value 0):
//
//     month value = 12 * 2400 - 1 - (12 * year + month - 1)
//
// so January 2024 is 4511 and December 2023 is 4512.
#pragma once

#include <cstdint>

namespace suite {

int month_value(int year, int month);
// The month value a number holds, when it is one (a whole number of the years 1 to 9999); a
// damaged value (huge, not finite) is none.
bool month_value_from(double v, int& out);
void month_of(int value, int& year, int& month);
// The first day of the month of a month value, as a day number.
int32_t month_first_day(int value);
// The month value of the month a date lies in.
int month_value_of_date(int32_t jd);
// A date moved by n months; the day is kept, or the month's last day when it is shorter.
int32_t add_months(int32_t jd, int n);
int32_t first_of_month(int32_t jd);
int32_t last_of_month(int32_t jd);

}  // namespace suite

// Packed monthly values of the payroll archive.
//
// The archive keeps each month's value of a payroll datum in 4 characters.  The record's
// `sk_plac` is the number of decimals the values of that record carry (2 for amounts, 0 for
// counts and for amounts too large for hundredths).  The value times 10^sk_plac, a whole number,
// is written in base 223 with the digits being the bytes 33 to 255 (most significant first),
// offset by half the range so that negative values fit:
//
//     stored = value * 10^sk_plac + 223^4 / 2        (0 <= stored < 223^4)
//
// A field of blanks (or shorter than 4 characters) reads as 0.  The range is about
// ±1,236,000,000 units: ±12 million with hundredths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suite {

// The 4 characters of a value, or nothing when it does not fit the range.
std::optional<std::string> encode4(double value, int decimals);
// The value of 4 packed characters.
double decode4(std::string_view packed, int decimals);

}  // namespace suite

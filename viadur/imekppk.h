// The PPK file run (IMEKPPK), its record writer (PISZFACPPK) and the value and output helpers
// that the PPK and NFZ export files share (DAJ_KADROWA, NIP_SZABLON, FORMAT_LICZBY,
// DOPISZ_POZYCJE).
//
//     xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});   // contribution file, format 17
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- field conventions of the PPK records
// The year in four positions, month and day in two digits: "2024-03-05"; an empty date gives
// "   0-00-00".
std::string ppk_date_text(int32_t jd);
// An amount without blanks with the decimals it carries ("1234.50", "0"); comma: a decimal comma.
std::string ppk_amount_text(const xb::Value& v, bool comma = false);
// The 18 Polish letters of the suite's coding turned into Windows-1250; nothing else changes.
std::string ppk_to_1250(const std::string& text);
// NIP_SZABLON: with dashes (XXX-XXX-XX-XX) or without them.
std::string nip_szablon(const std::string& nip, bool myslnik = true);
// FORMAT_LICZBY: the whole part right-aligned in width-3 positions, "," and two decimals; a
// whole part wider than its positions widens the text rather than being cut.
std::string format_liczby(double liczba, int dlugosc);

xb::Value IMEKPPK(xb::Args& a);
xb::Value PISZFACPPK(xb::Args& a);
xb::Value DAJ_KADROWA(xb::Args& a);
xb::Value NIP_SZABLON(xb::Args& a);
xb::Value FORMAT_LICZBY(xb::Args& a);
xb::Value DOPISZ_POZYCJE(xb::Args& a);

}  // namespace viadur

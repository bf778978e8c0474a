// The PPK file run (IMEKPPK) and its record writers (PISZFACPPK, and CZYTFACPPK for the import
// kinds); the helpers it shares with the NFZ file are in nfz_pomoc.h.
//
//     xb::call("IMEKPPK", {xb::Value(22), xb::Value(17)});   // contribution file, format 17
#pragma once

#include <string>

#include "xb/function.h"
#include "ppk_nfz_files/nfz_pomoc.h"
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

xb::Value IMEKPPK(xb::Args& a);
xb::Value PISZFACPPK(xb::Args& a);
xb::Value CZYTFACPPK(xb::Args& a);

}  // namespace viadur

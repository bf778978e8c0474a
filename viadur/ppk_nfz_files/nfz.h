// The NFZ contribution file: the run NFZ (from viadur's menu) and its line writer PISZ_FACETA,
// whose insured line the PPK file run's import kinds write too.
//
//     xb::call("NFZ");                       // the whole run, dialogs included
#pragma once

#include <optional>
#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// The insured line ("#3;" and 16 fields, in the data's coding, without CR LF) of the current
// employee (main, main_2 related) for the archive month, or nothing when the deductible part
// is 0 or below.  A written line adds 1 to Liczba_Rekordow and its amounts to suma_skladek and
// suma_obnizek when the caller declared them.  May raise ExportBreak (WARTOSC).
std::optional<std::string> nfz_insured_line(const xb::Value& miesarch);

xb::Value NFZ(xb::Args& a);
xb::Value PISZ_FACETA(xb::Args& a);

}  // namespace viadur

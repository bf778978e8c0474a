// KEDU period bounds and the RNA remuneration components of an employee: the bound decoder
// OKRES_KEDU, the work table skladnik (DAJ_SKLADN, WYWAL_SKL) and the field functions of the
// repeated RNA component block (RNA_KOD, RNA_OKR_OD, RNA_OKR_DO, RNA_KWOTA).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xb/function.h"

namespace viadur {

// The bound (year, month) of a period for the archive month value `arch`, as the first day of
// its month (start) or the last day (end); 0 (the empty date) when it is no valid month.
int32_t decode_bound(double year, double month, int arch, bool start);
bool daj_skladn(int ktory);
void wywal_skl();
std::string skladnik_file();

// For tests: a function DAJ_SKLADN runs after each reading of the links, before its second look
// at them (an empty function: none), so that a test makes another station's write fall there.
struct RnaTestHooks {
    std::function<void()> between_looks;
};
RnaTestHooks& test_hooks();

xb::Value OKRES_KEDU(xb::Args& a);
xb::Value DAJ_SKLADN(xb::Args& a);
xb::Value WYWAL_SKL(xb::Args& a);
xb::Value RNA_KOD(xb::Args& a);
xb::Value RNA_OKR_OD(xb::Args& a);
xb::Value RNA_OKR_DO(xb::Args& a);
xb::Value RNA_KWOTA(xb::Args& a);

}  // namespace viadur

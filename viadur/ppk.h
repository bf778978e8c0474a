// Services of the PPK register used by the other modules: the names of employee statuses.
#pragma once

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// The name of an employee status code: element wskstatus + code of the suite's array tstatus,
// 20 blanks when that indexes no element (or the array is not there).
xb::Value tstatus_name(const xb::Value& status);

xb::Value _TSTATUS(xb::Args& a);

}  // namespace viadur

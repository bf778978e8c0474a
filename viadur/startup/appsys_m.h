// The program's start-up hook and the hooks the suite's libraries call by name.
#pragma once

#include "xb/function.h"

namespace viadur {

xb::Value APPSYS(xb::Args& a);
xb::Value INI_ZNAKI(xb::Args& a);

}  // namespace viadur

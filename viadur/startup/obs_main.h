// OBS_MAIN: the editor of an employee's previous identification data.
#pragma once

#include "xb/function.h"

namespace viadur {

// ED_MAIN: menu entry; the user picks an employee and enters the previous data; NIL.
xb::Value ED_MAIN(xb::Args& a);

}  // namespace viadur

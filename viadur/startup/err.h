// The run report of the declaration exports: one line per problem, shown and erased at the end;
// and the runtime's notices to the clerk (an index built anew after a change was cut short).
#pragma once

#include <string>

#include "xb/function.h"

namespace viadur {

bool rap_add(const std::string& line);
void rap_end();

// Installs the runtime's notice hook: each notice becomes a line of the run report while one is
// being written, else a message window.
void install_notices();

xb::Value RAP_ADD(xb::Args& a);
xb::Value RAP_END(xb::Args& a);

}  // namespace viadur

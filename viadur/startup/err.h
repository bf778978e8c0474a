// The run report of the declaration exports: one line per problem, shown and erased at the end.
#pragma once

#include <string>

#include "xb/function.h"

namespace viadur {

bool rap_add(const std::string& line);
void rap_end();

xb::Value RAP_ADD(xb::Args& a);
xb::Value RAP_END(xb::Args& a);

}  // namespace viadur

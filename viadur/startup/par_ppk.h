// PAR_PPK: the PPK-parameter screen.
#pragma once

#include "xb/function.h"

namespace viadur {

// PAR_PPK: menu entry; edits kdu_dirppk and kdu_nrpppk and saves the parameter store; NIL.
xb::Value PAR_PPK(xb::Args& a);

}  // namespace viadur

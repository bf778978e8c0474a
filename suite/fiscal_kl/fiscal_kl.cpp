// The stand-in of the suite's collector driver library fiscal_kl: what the fiscal-printer
// library imports from it by name (C names, version node FISCAL_KL).
//
// - KL_SLODAN(NIL, 7, aplikacja, nprogram): the file name of a collector's communication
//   program, from the `aplikacja` field of the collector table: the name trimmed, with ".EXE"
//   added when it has no extension; "" for an empty name.
// - KL_PISZERR(cErrTxt) and KL_ERRWPR(nKod, cBlad, cOpis): take a collector's error; the
//   stand-in has no collector to report it for, so it only answers true, the value the
//   fiscal-printer library hands back to its caller.
#include <string>

#include "xb/function.h"
#include "xb/stdfn.h"
#include "xb/value.h"

extern "C" xb::Value KL_SLODAN(xb::Args& a) {
    std::string name = xb::alltrim(a[2].as_text());
    if (!name.empty() && name.find('.') == std::string::npos) name += ".EXE";
    return xb::Value(name);
}

extern "C" xb::Value KL_PISZERR(xb::Args&) { return xb::Value(true); }

extern "C" xb::Value KL_ERRWPR(xb::Args&) { return xb::Value(true); }

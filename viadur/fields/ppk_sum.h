// The field functions that serve the PPK register and the PPK file run: the PPK contribution
// sums of an employee (SASKLADKI) and the date-entry popup (EDDATE).
//
//     skl_dla_um := 1                     // the caller's private: 1 all, 2 employment, 3 mandate
//     SASKLADKI("P")                      // are the contribution ids linked to numbers?
//     SASKLADKI("S")                      // ppkkpu, ppkkdu, ppkkpp, ppkkdp of the employee
//     d := EDDATE(d, "Podaj date` zgl`oszenia:")   // LASTKEY() 27: abandoned
#pragma once

#include <optional>
#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// SASKLADKI(co_spr): "P" checks the links of the contract kinds of skl_dla_um, "S" sets the
// caller's sums ppkkpu, ppkkdu, ppkkpp, ppkkdp for the current employee; see ppk_sum.cpp.
bool saskladki(const std::string& co_spr);
xb::Value SASKLADKI(xb::Args& a);

// EDDATE(eddata, dat_opis, zm_w, zm_k, niepusta): one date in a small framed window.  The
// result is the date accepted, or eddata as it was after Esc; LASTKEY() is 27 after Esc and
// after an empty date the user confirmed.
xb::Value eddate(const xb::Value& eddata, const std::string& dat_opis, int zm_w = 0, int zm_k = 0,
                 bool niepusta = false);
xb::Value EDDATE(xb::Args& a);

}  // namespace viadur

// Field functions of the settlement reports' repeated blocks: the contribution and base sums
// of a block (SUMA_SKLADEK, SUMA_PODSTAW, SUMA_ZASILKOW), the generic ids that stand for a
// field of whichever RCA or RZA block is being written (SUMY_PD_SK), and the insurance-title
// code parts of the title blocks (KOD_TYT_UB).  The form data names them in KEDUDANE's
// `procedura`; the document writers and the base check call the sums directly.
#pragma once

#include <optional>
#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// SUMA_SKLADEK(ktory, czy_obniz): the contributions of RCA block ktory (1 to 5).
xb::Value suma_skladek(const xb::Value& ktory, const xb::Value& czy_obniz = {});
// SUMA_PODSTAW(ktory): the contribution bases of a block, by mode.
xb::Value suma_podstaw(const xb::Value& ktory, const xb::Value& czy_obniz = {});
// SUMY_PD_SK(idpol): the value of a generic id in the block being written.
xb::Value sumy_pd_sk(const xb::Value& idpol);

// The generic ids of the RPA report are answered after those of RCA and RZA by the RPA field
// functions, which install their answer here: given the id as received and the current block
// (trimmed, in capitals), the value, or nothing when the id is not one of theirs.  Without an
// answer installed the RPA ids are unknown ids.  Installing nullptr removes it.
using GenericIdAnswer = std::optional<xb::Value> (*)(const std::string& id,
                                                     const std::string& block);
void set_rpa_generic_ids(GenericIdAnswer answer);

// ---- by name -----------------------------------------------------------------------------------
xb::Value SUMA_SKLADEK(xb::Args& a);
xb::Value SUMA_PODSTAW(xb::Args& a);
xb::Value SUMA_ZASILKOW(xb::Args& a);
xb::Value SUMY_PD_SK(xb::Args& a);
xb::Value KOD_TYT_UB(xb::Args& a);

}  // namespace viadur

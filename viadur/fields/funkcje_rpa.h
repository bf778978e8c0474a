// Field functions of the RPA report: a teacher's periods of the month in the run variable
// t_dan_wiel (D_WIEL) with the breaks cut out of them (D_WIEL_NBC, XAREMOVE), the RPA generic
// ids that SUMY_PD_SK answers after those of RCA and RZA (amounts, excess amounts, years, month
// sums, teacher periods), the group markers of the teacher periods (F_WZ_01, PISZ_PKT), the
// teacher tests (CZY_NAUCZYCIEL, CZY_KARTA_NAUCZYCIELA), section III (RPA_III) and the joined
// surname (SCAL_NAZWISKO).  The form data names them in KEDUDANE's `procedura`; the XML writer
// calls the teacher tests and XAREMOVE directly.
#pragma once

#include <optional>
#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// ---- C++ entries -------------------------------------------------------------------------------
// D_WIEL(_id_pola, _msc, _rok): builds t_dan_wiel for the employee main stands on.
bool d_wiel(const std::string& id_pola, int msc, int rok);
// D_WIEL_NBC(_prac, _msc, _rok): cuts the employee's breaks of the month out of t_dan_wiel.
bool d_wiel_nbc(const std::string& prac, int msc, int rok);
// XAREMOVE(atab, odkad_poz, ile_poz): removes elements from an array in place.
void xaremove(const xb::Value& atab, const xb::Value& odkad_poz, const xb::Value& ile_poz);
// The RPA generic ids (installed into SUMY_PD_SK): the value of an id in a block, or nothing
// when the id is not an RPA id.
std::optional<xb::Value> rpa_generic_id(const std::string& id, const std::string& block);
xb::Value czy_nauczyciel();
xb::Value czy_karta_nauczyciela();

// ---- by name -----------------------------------------------------------------------------------
xb::Value D_WIEL(xb::Args& a);
xb::Value D_WIEL_NBC(xb::Args& a);
xb::Value XAREMOVE(xb::Args& a);
xb::Value F_WZ_01(xb::Args& a);
xb::Value PISZ_PKT(xb::Args& a);
xb::Value CZY_NAUCZYCIEL(xb::Args& a);
xb::Value CZY_KARTA_NAUCZYCIELA(xb::Args& a);
xb::Value RPA_III(xb::Args& a);
xb::Value SCAL_NAZWISKO(xb::Args& a);

}  // namespace viadur

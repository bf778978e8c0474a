// The RSA work table of one employee and month: its creation (ROB_RSA), filling (LADUJ_RSA)
// from the absences, the code dictionary and the unpaid-absence calendar, its row writers, the
// absence-class tests over the "zas.zus" lists and the final merge of rows.
#pragma once

#include <string>
#include <string_view>

#include "xb/function.h"

namespace viadur {

// ---- typed forms (C++ callers) ------------------------------------------------------------------

bool rob_rsa();
bool laduj_rsa(bool czy_rga);
// Closes tmp_rsa and erases its file (the end of a declaration run; the file is otherwise
// recreated for the next employee under the same name).
void drop_rsa_table();
// The file of the work table: the process-unique name with ".DBF".
std::string rsa_table_file();
// The absence-code lists of "zas.zus" as privates of the caller's frame, unless a caller has
// loaded them; a missing or damaged file is told once per run (the lists then match nothing).
void load_absence_lists();

bool czy_do_rsa(std::string_view kod);
bool czy_ch_zus(std::string_view kod);
bool czy_mac(std::string_view kod);
bool czy_ch_zk(std::string_view kod);
bool czy_um_dod(std::string_view kod);
bool czy_nb(std::string_view kod);
bool czy_nbrga(std::string_view kod);
std::string kod_ch(std::string_view tekst);

// The module-private merge of tmp_rsa and its contract class.
void POLACZ_WPISY();
std::string DAJ_RODZAJ(std::string_view ciag);

// ---- by name ----------------------------------------------------------------------------------

xb::Value ROB_RSA(xb::Args& a);
xb::Value LADUJ_RSA(xb::Args& a);
xb::Value PISZ_RSA(xb::Args& a);
xb::Value PISZ_KDR(xb::Args& a);
xb::Value KOD_CH(xb::Args& a);
xb::Value CZY_DO_RSA(xb::Args& a);
xb::Value CZY_CH_ZUS(xb::Args& a);
xb::Value CZY_MAC(xb::Args& a);
xb::Value CZY_CH_ZK(xb::Args& a);
xb::Value CZY_UM_DOD(xb::Args& a);
xb::Value CZY_NB(xb::Args& a);
xb::Value CZY_NBRGA(xb::Args& a);

}  // namespace viadur

// The PPK register's entry and its summary printout, and the status names that the other
// modules use.
//
//     PPK(1)          the participant browse until the user leaves it
//     PPK(2) .. (6)   the export menu of the contribution, correction, declaration, transfer and
//                     anonymisation files
//     ZEST_PPK(n)     the PPK summary: 0 every employee, 1 under 18, 2 aged 18 to 54, 3 aged
//                     55 to 69, 4 aged 70 and over (the age on 31 March 2023)
//
// The entry owns, for as long as it runs, the six PPK code tables (t_inst_ppk, t_at_ppk,
// t_proc_ppk, t_typ_dekl, t_typ_tran, t_typ_anon), the archive month kedu_m_arch and the
// tables it opened; everything reached from it reads them by name.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// The name of an employee status code: element wskstatus + code of the suite's array tstatus,
// 20 blanks when that indexes no element (or the array is not there).
xb::Value tstatus_name(const xb::Value& status);
xb::Value _TSTATUS(xb::Args& a);

// The six code tables, as the entry declares them: each an array of rows.
xb::Value ppk_institutions();       // t_inst_ppk {code, name, NIP}
xb::Value ppk_transfer_agents();    // t_at_ppk {code, name}
xb::Value ppk_processes();          // t_proc_ppk {code, name}
xb::Value ppk_declaration_kinds();  // t_typ_dekl {code, label, kind text}
// t_typ_tran {code, text, product name, short text}; the product name follows the suite
// variant (OKRESL_SYSTEM): "ZOVANT" for 1, "Korvina" for 2 and 3, "" otherwise.
xb::Value ppk_transfer_kinds(const std::string& product);
xb::Value ppk_anonymisation_kinds();  // t_typ_anon {code, message, code text, short text}
// The process of an import kind as the import menu names it (11 " Nadanie uczestnikowi numeru
// ewidencji PPK ", 12 " Zwrot s`rodko`w"); "" for other kinds.  The journal names an import run
// by it.
std::string ppk_import_process(int kind);

xb::Value PPK(xb::Args& a);
xb::Value ZCZYT_KDU(xb::Args& a);
xb::Value PPK_SKL(xb::Args& a);

xb::Value ZEST_PPK(xb::Args& a);
xb::Value INI_DRUK(xb::Args& a);
xb::Value _DRUKUJ_(xb::Args& a);
xb::Value _ROB_TYTUL(xb::Args& a);
xb::Value _STRTRAN(xb::Args& a);
std::string strtran_chars(std::string lancuch, const std::string& t1, const std::string& t2);

// PARZESTPPK(t_par): the summary settings (eight logicals, see ppk.cpp) in their window, with
// the memory file "par_zppk" of the payroll directory.  Esc leaves t_par as it was.
void parzestppk(const xb::Value& t_par);
xb::Value PARZESTPPK(xb::Args& a);
xb::Value _DLEN(xb::Args& a);

}  // namespace viadur

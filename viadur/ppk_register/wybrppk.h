// The participant browse of the PPK register and everything reached from it: the browse
// (WYB_PRPPK) and its menu entry (WYBPRPPK), the key function (F_WYB_PR), searches, groups,
// help and the panel of additional fields, the PPK status changes (PPK_ZMIEN and the Alt keys),
// the PPK information panel (POK_INF_PPK, F_ALT_M) and the export and import menus
// (PPK_EKSPORT, WybAgTran, PPK_IMPORT).
//
// Every function here is registered under its name: the suite's browse and menu call the key
// functions by name, and the functions read the browse's private variables (pol_y, pol_x,
// wym_y, wym_x, old_kol, pnr, first_in, ...) by name, as the register's entry declares them.
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"
#include "xb/workarea.h"

namespace viadur {

// The group code of "all employees" in kod_sw.
inline constexpr const char* kWszyscy = "wszyscy";

xb::Value WYB_PRPPK(xb::Args& a);
xb::Value WYBPRPPK(xb::Args& a);
xb::Value AktKlDbedit(xb::Args& a);
xb::Value F_WYB_PR(xb::Args& a);

xb::Value POK_INF(xb::Args& a);
xb::Value WSKAZ_GRUPY(xb::Args& a);
xb::Value DAJ_KRYTERIUM(xb::Args& a);
xb::Value WPROW_NR_NAZ(xb::Args& a);
xb::Value POMOC_PR(xb::Args& a);

// PPK_ZMIEN(letter): the status change of the current MAIN record ("N" mark for registration,
// "T" clear, "R" resignation, "W" registration, resumption or date edit, "A" automatic
// re-enrolment).  Returns true.
bool ppk_zmien(const std::string& letter);
// The participant browse tells the status changes which employee it shows: the current MAIN
// record whenever it has drawn it (shown_by_browse), and that it shows none (its start and end:
// shown_by_browse_ends).  A change compares the record, under its lock, with the employee as the
// browse drew it; one made without the browse, or for a key that came before the browse drew its
// row, with the employee as the change began.
void shown_by_browse(xb::WorkArea& m);
void shown_by_browse_ends();
xb::Value PPK_ZMIEN(xb::Args& a);
xb::Value F_ALT_R(xb::Args& a);
xb::Value F_ALT_W(xb::Args& a);
xb::Value F_ALT_A(xb::Args& a);

// The archive month (a month value) the PPK panel shows and reads its values for: kedu_m_arch
// once a month has been chosen; before that (0) the payroll's current month: the first month
// not closed, or the working date's month when no month is closed.  The PPK files take their
// year and month from it when no month has been chosen.
int ppk_panel_month();
xb::Value POK_INF_PPK(xb::Args& a);
xb::Value F_ALT_M(xb::Args& a);

// PPK_EKSPORT(_rodz): the export-format menu of the file kind of option _rodz (1 to 6).
void ppk_eksport(int rodz);
xb::Value PPK_EKSPORT(xb::Args& a);
xb::Value WybAgTran(xb::Args& a);
xb::Value PPK_IMPORT(xb::Args& a);

// Draws the browse's criterion line again after a command: the group in force with the names
// of its dictionary and value.
void redraw_criterion();

// Starts the PPK file run IMEKPPK(kind, format) (imekppk.cpp); when no function of that name is
// registered the user is told so, as the menu tells it for entries that are not there.
void run_file_run(int kind, int format);

}  // namespace viadur

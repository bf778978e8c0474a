// The KEDU text writer's module.  What it holds so far: the name-order work table slow_tmp that
// both declaration drivers (and the XML document writer) walk for a group range.
//
//     viadur::rub_tymcz(base);                 // create slow_tmp with its name order
//     ... seek a group key in main, count it with liczba_rekordow(key),
//     viadur::wyp_tymcz(key, count);           // append the group's employees
//     ... walk slow_tmp in name order, main->goto(slow_tmp->rekord) ...
//     viadur::usun_tymcz(base);                // close and erase it
#pragma once

#include <string>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// RUB_TYMCZ: creates slow_tmp (NAZWISKO C20, IMIE C12, REKORD N7) under the base name, opens it
// exclusively in a new work area with the order "_pl( nazwisko + imie )"; false after the
// message "Brak mox`liwos`ci utworzenia bazy tymczasowej !".  The selected area stays selected.
bool rub_tymcz(const std::string& nazwa);
// LICZBA_REKORDOW: the keys equal to klucz in the controlling order of the selected area;
// scopes and record come back as they were.
long liczba_rekordow(const xb::Value& klucz);
// WYP_TYMCZ: appends to slow_tmp the employees of the selected employee table, from its current
// record on, whose group key (the text of `indeks` evaluated on the record) equals slowo.
void wyp_tymcz(const xb::Value& slowo, const xb::Value& ile_prac);
// USUN_TYMCZ: closes slow_tmp and erases its data and index files.
void usun_tymcz(const std::string& nazwa);

xb::Value RUB_TYMCZ(xb::Args& a);
xb::Value LICZBA_REKORDOW(xb::Args& a);
xb::Value WYP_TYMCZ(xb::Args& a);
xb::Value USUN_TYMCZ(xb::Args& a);

// Both form choices: for a group range of one key (tabl names an array of exactly one non-empty
// text), sets the run's kod_skl_wyp to the payout component code of that key's dictionary row
// in `sl` (wart, a 4-byte little-endian integer, divided by 1000); a key not found keeps it.
// The order and record of `sl` come back.
void kod_wyplaty_grupy(const xb::Value& tabl);

}  // namespace viadur

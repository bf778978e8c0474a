// Personnel data sets: the menu entry ZESTAW_D (the data-set list in its three modes), the set
// editor (header screen and item screen) and the operations on a set's item list.
#pragma once

#include <string>

#include "xb/function.h"

namespace viadur {

// The highest set code: the set code enters the item keys as a 2-character number.
inline constexpr int kMaxSetCode = 99;

// ZESTAW_D(mode): 1 maintenance, 2 viewing, 3 choosing into the caller's `kod_zestawu`.
xb::Value ZESTAW_D(xb::Args& a);

// The operations below work on the tables ZESTAW_D opened (aliases zestawy, zest_dk, dane_kd,
// bazy_kd) and on its privates `rodzaj_op`, `ilosc_zest` and the set editor's `max_dk`.

// Deletes the current set (zestawy) and its items; lowers `ilosc_zest`.
void usuniecie();
// The set editor: dopisanie and czy_nowy true a new set; dopisanie alone the current set's
// header; neither the current set's items.
void edycja(bool dopisanie, bool czy_nowy);
// The item chooser of the current set.
void wybor();
// Removes the item zest_dk stands on and closes the gap in the positions.
void usun_danej();
// Numbers the items of the set `kod` 1..n again in their order when their positions are not
// 1..n without gaps or repeats (a removal or a move that stopped half-way, an item left parked
// at 0); returns n.  zest_dk keeps its order; where it stands afterwards is not kept.
int renumber_items(double kod);
// Moves the item zest_dk stands on to the position typed at the cursor; true when it moved.
bool zmiana_np();
// The code a new set gets: the lowest code from 1 up that no set bears (zestawy open; its
// order changes to 2).  May exceed kMaxSetCode.
int nowy_kod_zs();
// STR(code, 2): the set code as it enters the item keys.
std::string klucz_zs(double kod_zs);
// MODYFIKACJA: edits at the cursor the current set's name (co_modyfikowac 1; not empty, not
// another set's) or its level (otherwise; 0 to 2) and writes it under the record lock; true when
// it was written.
bool modyfikacja(int co_modyfikowac);
// BDAJKKK: a block that gives {1, 2} when zest_dk stood at its end at the time of this call and
// {3, 4} otherwise, decided once.
xb::Value bdajkkk();

}  // namespace viadur

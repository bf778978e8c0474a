// KEDU_OKR: the KEDU period record, the period code and the coding of a period bound.
#pragma once

#include <string>

#include "common/tabele.h"
#include "xb/function.h"

namespace viadur {

// Kinds of a bound (year, month), by the first rule that fits: year 0 relative, year 39 or
// below special, month 0 or below mixed, otherwise absolute.
enum BoundKind { kAbsolute = 1, kRelative = 2, kMixed = 3, kSpecial = 4 };

int kod_okresu(double rok, double mies);
// The next free period code: character 28 followed by one of 32 .. 254; exhausted_code() when
// none is free.  kedu_okr must be open; its order and record and the selected area come back.
std::string ost_kod_okr();
std::string exhausted_code();
// od <= zmienna <= _do; otherwise shows komunikat (lines) with KOM3 and gives false.
bool spr_zakres(const xb::Value& zmienna, const xb::Value& od, const xb::Value& do_,
                const xb::Value& komunikat);

// Texts of the period display: the kind text of a kind (1 to 4), the label line of a kind, the
// name of a special bound's type (year / 10).
std::string kind_text(int kind);
std::string kind_label(int kind);
std::string special_type_text(int type);

// The period editor: a new period (true) or the current KEDU_OKR record (false), written under
// the suite's locks when the form is left by any key but Esc.  Returns true.  shown: the period
// as the caller showed it (empty: as it stands now); an edit of a record that another station
// changed or deleted since then is refused with a message (row_still_shown).
bool edycja_okr(bool czy_nowy, const ShownRow& shown = {});
// OKR_BROWSE: the period browse (menu entry); NIL.
xb::Value OKR_BROWSE(xb::Args& a);

xb::Value KOD_OKRESU(xb::Args& a);
xb::Value OST_KOD_OKR(xb::Args& a);
xb::Value SPR_ZAKRES(xb::Args& a);

}  // namespace viadur

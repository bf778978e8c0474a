// KODY: the installer of the insurance-title variants.
#pragma once

#include <string>

#include "xb/function.h"

namespace viadur {

// DOLOZ_KOD(ktory): menu entry for variant 2 to 5; installs it, or removes it after a
// question when it is completely installed.  True when the tables cannot be opened, else NIL.
xb::Value DOLOZ_KOD(xb::Args& a);
// SPRAWDZ_FORM: the digits of the completely installed variants, in the order "2345"
// (keduform must be open).
std::string sprawdz_form();
// INSTAL_KOD: installs (true) or removes (false) variant ktory ("2" to "5") in the open
// keduform and kedudane, and shows the closing message.
void instal_kod(const std::string& ktory, bool czy_instalacja);

}  // namespace viadur

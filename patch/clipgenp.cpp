// The colour generation of the start-up module: blinking off, so that "*" on a background gives
// one of sixteen background colours.  The suite's screen font with frame glyphs of its own is
// not part of the updater; CZY_NOWY reports that with 0.
#include "kolor.h"
#include "xb/con/console.h"

namespace patch {

bool NOWY_GEN() {
    xb::con::set_blink(false);
    return true;
}

void STARY_GEN() {
    xb::con::set_cursor(0);
    xb::con::set_blink(false);
}

int CZY_NOWY() { return 0; }

xb::Value NOWY_GEN(xb::Args&) { return xb::Value(NOWY_GEN()); }

xb::Value STARY_GEN(xb::Args&) {
    STARY_GEN();
    return {};
}

xb::Value CZY_NOWY(xb::Args&) { return xb::Value(CZY_NOWY()); }

namespace {
const xb::Registrar clipgenp_functions{{
    {"NOWY_GEN", NOWY_GEN},
    {"STARY_GEN", STARY_GEN},
    {"CZY_NOWY", CZY_NOWY},
}};
}  // namespace

}  // namespace patch

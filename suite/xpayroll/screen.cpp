// The payroll library's start-up screens: MAIN_SCR prepares the payroll screen, LAD_SCR opens
// the loading window that start-up closes with ZWIN once the data is loaded.
#include "xpayroll/screen.h"

#include "updkit/kolor.h"
#include "xb/con/console.h"
#include "xb/function.h"
#include "xb/value.h"
#include "xzovant/screens.h"

namespace suite {

void prepare_payroll_screen(bool clear) {
    patch::K_SET_ZESTAW(32);
    if (clear) patch::K_CLEAR(0, 32);
    xb::con::set_pos(0, 0);
}

std::string loading_window() { return note_window(xb::Value("Trwa l`adowanie danych...")); }

namespace {

xb::Value MAIN_SCR(xb::Args& a) {
    prepare_payroll_screen(a[0].as_logical(false));
    return {};
}

xb::Value LAD_SCR(xb::Args&) { return xb::Value(loading_window()); }

const xb::Registrar reg{{
    {"MAIN_SCR", MAIN_SCR},
    {"LAD_SCR", LAD_SCR},
}};

}  // namespace
}  // namespace suite

// The payroll library's start-up screens (also registered by name: MAIN_SCR, LAD_SCR).
#pragma once

#include <string>

namespace suite {

// MAIN_SCR(lClear): colour set 32 becomes current; with true the whole screen is cleared to the
// desktop.
void prepare_payroll_screen(bool clear);
// LAD_SCR(): opens the loading note "Trwa l`adowanie danych..." and returns its saved-window
// text for ZWIN.
std::string loading_window();

}  // namespace suite

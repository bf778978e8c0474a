// The common library's menu of lines (MENU) and keyboard helpers (CLEAR_KEYBOARD, E_INKEY).
//
//     int n = suite::menu({" Moventum ", " PKO Finat "}, 10, 6, 1, "", " Wybierz format ");
//
// The menu reports to a key function named by the caller, called by name with (mode, line):
// mode 0 at rest, 1 the top line, 2 the bottom line was hit, 3 a key the menu does not handle
// itself (Enter, Esc, letters, ...); answers 0 end without a choice, 1 choose the highlighted
// line, 2 go on, 3 look for the line that begins with the last key's letter.  Without a key
// function Enter chooses, Esc leaves and a letter moves to the next line beginning with it.
#pragma once

#include <string>
#include <vector>

#include "xb/value.h"

namespace suite {

// MENU: the lines (as stored; shown through `_P`) in a framed window in the menus' colour set
// 36 with its top-left corner at row, col (both 0 or below: centred), the line `def` (1-based)
// highlighted first.  Returns the line chosen, 0 when the menu was left without a choice.
// `enabled` (one flag per line; lines past its end count as enabled): a line whose flag is false
// is drawn in the unselected colour and the cursor passes over it.  `colours`: a colour string
// "standard,enhanced,,,unselected" (K_SPEC_MEN's form); empty parts, or none given, take the set's
// pairs 1, 3 and 7.  `live`: the caller's array of the lines,
// which a key function may change in place (marks); the lines are drawn again from it after every
// call of the key function.
int menu(const std::vector<std::string>& items, int row = 0, int col = 0, int def = 1,
         const std::string& key_function = {}, const std::string& title = {},
         const std::vector<bool>& enabled = {}, const xb::Value& live = {},
         const std::string& colours = {});

}  // namespace suite

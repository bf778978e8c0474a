// The common library's menu of lines (MENU).
//
//     int n = suite::menu({"Kadrowa", "Sl`ownikowa pl`acowa"}, 10, 30, 1, "", "Wybierz rodzaj");
//
// The lines and the title are given as stored and shown through `_P`.  With a key function
// (named by the caller, called by name with (mode, line): mode 0 at rest, 1 the top line, 2 the
// bottom line was hit, 3 a key the menu does not handle itself) the function decides: 0 end
// without a choice, 1 choose the highlighted line, 2 go on, 3 look for the line that begins
// with the last key's letter.  Without one, Enter chooses, Esc leaves, Up and Down run round
// and a letter moves to the next line beginning with it.
#pragma once

#include <string>
#include <vector>

namespace suite {

// MENU: the lines in a framed window in the menus' colour set 36 with its top-left corner at
// row, col (both 0 or below: centred), the line `def` (1-based; out of range: the first)
// highlighted first.  Returns the line chosen, 0 when the menu was left without a choice.
int menu(const std::vector<std::string>& items, int row = 0, int col = 0, int def = 1,
         const std::string& key_function = {}, const std::string& title = {});

}  // namespace suite

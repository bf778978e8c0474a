// The common library's list screens: the menu of lines (MENU), the table browse with a key
// function (E_DBEDIT), the yes/no option editor (WYBOR_OP, INC_OPCJE) and the keyboard helpers
// (CLEAR_KEYBOARD, E_INKEY).
//
//     int n = suite::menu({" Moventum ", " PKO Finat "}, 10, 6, 1, "", " Wybierz format ");
//
// Both list screens report to a key function named by the caller, called by name:
//   MENU:     (mode, line)   mode 0 at rest, 1 the top line, 2 the bottom line was hit, 3 a key
//             the menu does not handle itself (Enter, Esc, letters, ...); answers 0 end without
//             a choice, 1 choose the highlighted line, 2 go on, 3 look for the line that begins
//             with the last key's letter.  Without a key function Enter chooses, Esc leaves and
//             a letter moves to the next line beginning with it.
//   E_DBEDIT: (mode, column) mode 0 at rest (no key waiting), 1 the first, 2 the last record was
//             hit, 4 a key the browse does not handle itself; answers 0 end, 2 read and draw
//             the rows again, any other number go on.  The browse moves with the arrows,
//             PgUp/PgDn, Ctrl+PgUp/PgDn, Home/End and ends with Enter or Ctrl+W (the same key
//             code as Ctrl+End, which therefore does not move); every other key goes to
//             the key function, also a key bound with SET KEY (its block runs first).  Without
//             a key function Esc ends it too.
#pragma once

#include <string>
#include <vector>

#include "xb/value.h"

namespace suite {

// MENU: the lines (as stored; shown through `_P`) in a framed window in the menus' colour set
// 36 with its top-left corner at row, col (both 0 or below: centred), the line `def` (1-based)
// highlighted first.  Returns the line chosen, 0 when the menu was left without a choice.
int menu(const std::vector<std::string>& items, int row = 0, int col = 0, int def = 1,
         const std::string& key_function = {}, const std::string& title = {});

struct BrowseLayout {
    int top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::string> columns;  // expressions
    std::string key_function;
    std::vector<std::string> pictures, headings;
    std::string head_sep = "\xC4\xC2\xC4", col_sep = " \xB3 ", foot_sep;
};
// E_DBEDIT: browses the selected table; returns when the key function answers 0 (or the user
// presses Enter).
void table_browse(const BrowseLayout& layout);

// WYBOR_OP: shows a logical at row, col ("Tak"/"Nie") and lets the user change it: Space, "+"
// or "-" turn it over, "T" sets it, "N" clears it; any other key ends the editing of this
// option and stays LASTKEY.
bool edit_option(int row, int col, bool value);
// INC_OPCJE: moves the current option (1..count) by the last key: Up and Shift+Tab back,
// Down, Tab and Enter on (Enter on the last option ends), Home and End to the ends; true when
// the editing ends (Enter on the last option, PgDn, Ctrl+W, F10 or Esc).
bool next_option(int& option, int count);

}  // namespace suite

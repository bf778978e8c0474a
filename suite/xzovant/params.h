// The common library's fields of parameter screens: one value edited in place at a time, in a
// fixed order of options that the last key moves through.
//
//     int opcja = 1;
//     for (;;) {
//         if (opcja == 1) suite::choose_option(5, 40, zba, {});            // WYBOR_OP
//         else suite::read_parameter(6, 40, katalog, "@S36", nullptr);     // READ_PAR
//         if (suite::next_option(opcja, 2, 3)) break;                      // INC_OPCJE
//     }
//     bool cancelled = xb::con::last_key() == xb::con::K_ESC;
//
// Keys of a choice (WYBOR_OP): Space, Right and + take the next value, Left and - the one
// before (a logical toggles), F2 opens the list of values; Enter, Up, Down, Tab, Shift+Tab,
// PgUp, PgDn, Ctrl+Home, Ctrl+W, F10 and Esc end it.  An edit (READ_PAR) is a READ of one field
// whose Up and Down leave it; F10 ends it as Ctrl+W does.  Both show the value in the enhanced
// colour while it is edited and in the unselected colour of the current colours afterwards.
//
// The option mover (INC_OPCJE) reads the last key: Esc, Ctrl+W and F10 leave the screen; Up and
// Shift+Tab go to the option before; Down, Tab, Enter and a typed character (a field typed
// full) to the next; PgUp and Ctrl+Home to the first; PgDn to the last.  Mode 3 runs round at
// both ends; without it Up stays on the first option and Enter on the last leaves the screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/con/get.h"
#include "xb/value.h"

namespace suite {

// The text a choice shows for a value: a logical without texts "Tak" or "Nie"; a logical with
// two texts the first for true and the second for false; a number with texts the text at that
// position (blanks when there is none); every text padded to the longest one.
std::string option_text(const xb::Value& value, const std::vector<std::string>& texts);
// Draws a value as a choice or an edit shows it when it is not being edited (the unselected
// colour), without editing it.
void show_option(int row, int col, const xb::Value& value, const std::vector<std::string>& texts = {});
void show_value(int row, int col, const xb::Value& value, std::string_view picture = {});

// WYBOR_OP: lets the user change the value in place; returns true when it changed.  The texts
// are shown as given (callers pass display texts).
bool choose_option(int row, int col, xb::Value& value, const std::vector<std::string>& texts);

// READ_PAR: edits one value in place with a picture.  `get` and `set` reach the variable (set
// is called as soon as the field is left with a change, before the validation, so a validation
// reading the variable sees the new value); `valid` (may be empty) must pass before the field
// is left, except with Esc, which keeps the value it had.  Returns true when the value changed.
bool read_parameter(int row, int col, std::function<xb::Value()> get,
                    std::function<void(const xb::Value&)> set, std::string_view picture,
                    std::function<bool(xb::con::Get&)> valid);
// The same on a value held by the caller.
bool read_parameter(int row, int col, xb::Value& value, std::string_view picture,
                    std::function<bool(xb::con::Get&)> valid = {});

// INC_OPCJE: moves `option` (1..count) by the last key; true when the user leaves the screen.
bool next_option(int& option, int count, int mode = 0);

// _LEN: the displayed form of a label; records its width plus the gap before the value
// (two columns) in element `number` of `widths` (an array; other numbers record nothing).
std::string label_width(std::string_view label, int number, const xb::Value& widths);

}  // namespace suite

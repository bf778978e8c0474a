// Helpers the program's screens share: calls of the suite's screen functions that take a
// variable by reference, and output of fixed texts.
//
//     xb::Value zba = xb::get_var("KDU_BANKI");
//     viadur::wybor_op(3, 57, zba);                       // WYBOR_OP(3, 57, @zba)
//     viadur::read_par(12, 14, katalog, "@S47");          // READ_PAR(12, 14, @katalog, "@S47")
//     if (viadur::inc_opcje(opcja, 16, 3)) ...            // INC_OPCJE(@opcja, 16, 3)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xb/function.h"
#include "xb/value.h"

namespace viadur {

// Calls a function of the suite's libraries by name (the program is bound to them by name).
xb::Value lib(std::string_view name, std::initializer_list<xb::Value> args = {});
// The same, for a function that answers yes or no.
bool lib_ok(std::string_view name, std::initializer_list<xb::Value> args = {});
// The key form of a text for seeks (_PL).
std::string key_form(std::string_view text);

// Calls a library function by name with argument `ref` passed by reference to `cell`.
xb::Value call_with_ref(std::string_view name, std::vector<xb::Value> args, size_t ref, const xb::Cell& cell);

// WYBOR_OP(row, col, @var [, texts]).
bool wybor_op(int row, int col, xb::Value& var, const std::vector<std::string>& texts = {});
// READ_PAR(row, col, @var, picture [, valid]): `valid` sees the variable's new value (it is
// assigned before the validation runs) and keeps the user in the field by returning false.
bool read_par(int row, int col, xb::Value& var, const std::string& picture,
              std::function<bool(const xb::Value&)> valid = {});
// INC_OPCJE(@opcja, count [, mode]).
bool inc_opcje(int& opcja, int count, int mode = 0);
// _LEN(label, n, @were): the label as it is written; were[n] gets its width.
std::string len_label(std::string_view label, int n, const xb::Value& were);

// The displayed form of a fixed text (_P).
std::string disp(std::string_view text);
// Writes a fixed text (through _P) or data bytes at a position in the current colours.
void say_text(int row, int col, std::string_view text);
void say_bytes(int row, int col, std::string_view bytes);
// @ row, col SAY bytes COLOR colour: data bytes in a colour string (K_SET_KOLOR(0, ...)).
void say_in(int row, int col, std::string_view bytes, const xb::Value& colour);
// KOM3 with message lines.
void message(std::initializer_list<std::string> lines);
// A text padded with blanks or cut to a width.
std::string fit(std::string s, size_t width);

}  // namespace viadur

// The updater's two text scramblers.  They hide text from a casual look and protect nothing:
// method 2 has no key at all, and the keys of method 1 and of ZASZYFR are fixed in the program.
//
//     std::string blok = patch::A_KODUJ(plain, 2);       // the stored form of update scripts
//     std::string back = patch::A_DEKODUJ(blok, 2);      // == plain, in blocks of any size
//     std::string s = patch::ZASZYFR(xb::Value("abc"));  // "#", chr(3), 12 scrambled bytes
//     xb::Value v = patch::SZYFR(s);                      // "abc"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// The method a `metoda` argument selects: 1 unless it is a number from 1 to 2 other than 1.
int scrambler_method(const xb::Value& metoda);
// Method 1 (keyed; a character whose shifted code falls outside 1..255 becomes code 0 and the
// character itself) or method 2 (every code c becomes 255 - c).
std::string A_KODUJ(std::string_view ciag, int metoda = 1);
std::string A_DEKODUJ(std::string_view ciag, int metoda = 1);
// A number or a non-empty text as "$" or "#", the character of its length (1..80) and the
// scrambled text repeated to at least 11 characters; "" for anything else.
std::string ZASZYFR(const xb::Value& oryginal);
// The number or text of a ZASZYFR form, or of the older form (every code but the blank shifted
// by 131); "" for a value that is not a text or is empty.
xb::Value SZYFR(const xb::Value& oryginal);

// ---- the stored form of update scripts ---------------------------------------------------------
// The stored form of a plain update script ("updater -koduj"): method 2 of the text followed by
// one comment line with the CRC-32 of the text before it, ";crc=XXXXXXXX" and CR LF (a text
// whose last line has no end gets CR LF first, end-of-file marks (26) at its end are dropped).
// Older updaters read the sum line as a comment.
std::string stored_update_script(std::string_view plain);
// The sum line of a decoded (plain) script: None when its last line is no sum line (a script
// stored without one), Good when the sum matches the text before it, Bad when it does not.
enum class ScriptSum { None, Good, Bad };
ScriptSum script_sum(std::string_view plain);
// The plain text of a stored update script whose decoded text ends in a matching sum line: the
// text before that line, as stored_update_script was given it (with a CR LF it added after a
// last line without one, without end-of-file marks it dropped); nullopt for any other bytes.
std::optional<std::string> stored_script_text(std::string_view stored);

// Registers the scramblers by name (register_updater_library calls it).
void register_szyfruj_functions();

// ---- the registered forms -----------------------------------------------------------------------
xb::Value A_KODUJ(xb::Args& a);
xb::Value A_DEKODUJ(xb::Args& a);
xb::Value ZASZYFR(xb::Args& a);
xb::Value SZYFR(xb::Args& a);

}  // namespace patch

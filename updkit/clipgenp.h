// The updater's start-up module: colour generation (kolor.h declares it), check sums, the
// memory-file extension, the INI lookup of the suite's directory, closing a table's index orders,
// and the registration of the updater's library for update-script lines.
//
//     patch::register_updater_library();            // at the updater's start
//     patch::set_script_trees(dst_path, src_path);  // once the directories are known
//     xb::eval_text("COPYFILE(u_dst_path + 'a.txt', u_dst_path + 'b.txt', .F.)");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xb/codepage.h"
#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// Prepares the check-sum table; 0.
double E_CRC_TBL();
// The standard CRC-32 of bufor continued from suma (0 to start); suma may be given signed or
// unsigned, the result is 0 .. 2^32 - 1.
uint32_t E_CRC(double suma, std::string_view bufor);
// A memory-file name with ".xpf" in place of a ".mem" extension (the first dot of the file name
// proper; directories are not looked at).
std::string FMEMORXPF(std::string_view c_file);
// The value of a key of an INI file of the suite (see CZYTZMSR).
std::string XGETENV(std::string_view c_zm, std::string_view c_sekcja = "[Default]",
                    std::string_view c_plik = "FIRMA");
// Closes the index orders of the selected work area; true.
bool CLOSE_IND();

// The code page of a numbered Polish coding of the suite's data (1 Mazovia, 2 CP852, 3 ISO
// 8859-2, 4 Windows-1250; another number is 1).
xb::cp::CodePage numbered_coding(int number);
// The key form of a text for seeks and index keys (the suite's _PL): upper case, and each letter
// given a byte that sorts in the Polish order (A A, B C C' ... Z Z' Z.); digits, blanks and
// punctuation keep their bytes, which sort before every letter.  The length is kept.
std::string key_form(std::string_view text, xb::cp::CodePage cp);

// Registers every function of the updater's library by name: the kit's utilities, the table and
// screen wrappers and the scramblers, among them the ones that write, copy and erase.  Only the
// updater calls it (and xbeval --updater): the main program's stored expressions never reach
// them.  The screen kit's windows and dialogs register themselves when the library is loaded.
void register_updater_library();

xb::Value E_CRC_TBL(xb::Args& a);
xb::Value E_CRC(xb::Args& a);
xb::Value FMEMORXPF(xb::Args& a);
xb::Value XGETENV(xb::Args& a);
xb::Value CLOSE_IND(xb::Args& a);

}  // namespace patch

// For tools that load the library at run time (xbeval --updater): registers the library and
// sets the trees script lines may reach (target, source; either may be null).  Returns 0.
extern "C" int updkit_open_script_library(const char* target, const char* source);

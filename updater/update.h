// The updater program: its entry MAIN with the start-up settings and the command line, the
// source directory (USTAL_SRC) and the dialog that asks for the target directory (USTAL_DST).
//
//     updater                      the script "update.dat" of the current directory, the target
//                                  asked for (or taken from the suite's INI file)
//     updater -katalog DIR         DIR as the target, when it exists
//     updater -koduj IN OUT        writes the stored (scrambled) form of the plain script IN, or
//                                  the plain text of IN when IN is a stored script
//
// The build's product text decides the run mode: "Korvina" (mode 1) reads the stored script
// "update.dat" and asks for the target; a build whose product text is "Poprawka" (mode 2,
// -DUPDATER_PRODUCT=Poprawka) reads the plain script "update.ini" and installs into the
// directory it is started in.
#pragma once

#include <string>
#include <string_view>

#include "xb/function.h"
#include "xb/value.h"

namespace patch {

// The product text of this build and the run mode it gives (1 or 2).
std::string_view updater_product();
int updater_run_mode();

// The updater's own evaluation: registers by name the kit's library, the runtime's file
// functions that write (under the sandbox's path rule while a script runs), the engine's
// public functions, and the index-key function of the suite's tables (_PL, the key form of a
// text in the data's coding, the public p_pol: 1 Mazovia when not set, 2 CP852, 3 ISO 8859-2,
// 4 Windows-1250), so that a conversion can write and index those tables.  The program calls
// it at its start.
void register_updater_functions();

// The program's entry: akcja, plik1 and plik2 are the command-line texts ("" when missing).
// True only when the update was carried out and stamped (or "-koduj" wrote its file): a
// missing, unreadable or damaged script, a target not given, a failed section or a stamp that
// could not be written give false (the program's exit status 1).  Once a target is given the
// time stamp is written whatever the script's result.
bool MAIN(const std::string& akcja, const std::string& plik1, const std::string& plik2);
// The source directory: the current drive, ":\" and the current directory; a directory outside
// every drive (see xb/path.h) is given as its host path.
std::string USTAL_SRC();
// Asks for the target directory; "" when the user pressed Esc.  The answer exists when given.
std::string USTAL_DST();

xb::Value MAIN(xb::Args& a);
xb::Value USTAL_SRC(xb::Args& a);
xb::Value USTAL_DST(xb::Args& a);

}  // namespace patch
